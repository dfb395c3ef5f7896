#include "tools/text_editor.h"

#include "core/text.h"
#include "core/utf8.h"
#include "platform/file_read.h"
#include "platform/file_replace.h"
#include "tools/tool_kind.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0;;) {
        const std::size_t hit = text.find(from, pos);
        if (hit == std::string_view::npos) {
            out.append(text.substr(pos));
            return out;
        }
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        pos = hit + from.size();
    }
}

}  // namespace

bool has_unsaved_changes(const TextEditorState& state) { return state.text != state.saved_text; }

std::string shown_file_name(const TextEditorState& state) {
    if (state.path) {
        const fs::path name = state.path->filename();
        if (!name.empty()) return decode_utf8_lossy(name.native());
    }
    return std::string(tr("untitled", "tanpa judul"));
}

std::string text_editor_title(const TextEditorState& state) {
    return trf("{} - {}{}", "{} - {}{}", tool_title(ToolKind::TextEditor), shown_file_name(state),
               has_unsaved_changes(state) ? " *" : "");
}

bool new_text_document(TextEditorState& state) {
    if (has_unsaved_changes(state)) return false;
    state = TextEditorState{};
    return true;
}

void open_text_file(TextEditorState& state, const fs::path& path) {
    auto content = read_regular_file(path, kMaxEditorFileBytes);
    if (!content) {
        if (content.error().failure == FileReadFailure::TooLarge) {
            state.status = EditorStatus{std::string(tr("Larger than 10 MB; too big for this editor.",
                                                       "Lebih dari 10 MB; terlalu besar untuk editor ini.")),
                                        false};
        } else {
            state.status = EditorStatus{content.error().cause(), false};
        }
        return;
    }
    std::string text = std::move(*content);
    if (!is_valid_utf8(text)) {
        state.status = EditorStatus{std::string(tr("Not a UTF-8 text file.", "Bukan berkas teks UTF-8.")), false};
        return;
    }
    const bool bom = text.size() > 2 && std::string_view(text).starts_with(kBom);
    if (bom) text.erase(0, kBom.size());
    const bool crlf = text.find("\r\n") != std::string::npos;
    if (crlf) text = replace_all(text, "\r\n", "\n");

    state.had_bom = bom;
    state.had_crlf = crlf;
    state.read_only = !fits_16_bit_text_field(text);
    state.read_only_view = state.read_only ? for_16_bit_text_field(text) : std::string();
    state.saved_text = text;
    state.text = std::move(text);
    state.path = path;
    state.status.reset();
}

std::string encode_text_for_save(std::string_view text, bool crlf, bool bom) {
    std::string out;
    if (bom) out.append(kBom);
    if (crlf) {
        out.append(replace_all(replace_all(text, "\r\n", "\n"), "\n", "\r\n"));
    } else {
        out.append(text);
    }
    return out;
}

void save_text_file(TextEditorState& state, const fs::path& path) {
    auto written = write_text_file(path, encode_text_for_save(state.text, state.had_crlf, state.had_bom));
    if (!written) {
        state.status = EditorStatus{trf("Could not save: {}", "Gagal menyimpan: {}", written.error().display()), false};
        return;
    }
    state.saved_text = state.text;
    state.status = EditorStatus{trf("Saved {}.", "Tersimpan {}.", decode_utf8_lossy(path.native())), true};
    state.path = path;
}

Result<void> write_text_file(const fs::path& path, std::string_view bytes) {
    return replace_file_contents(path, bytes, {.mode = ReplacedMode::Kept, .only_writable_file = true});
}

}  // namespace qv
