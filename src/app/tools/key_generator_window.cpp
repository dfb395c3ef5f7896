/*
 * Draws the SSH key generator window: the form, the Generate button, a status line and the
 * finished pair. show_key_generator_window takes up a finished generation, draws the body and
 * drops the state once the window is closed. The body works from top to bottom and hands the work
 * itself to the functions of tools/key_generator.h. While drawing, the helpers note positions and
 * flags in the shared g_layout, which the body clears first and last_key_generator_layout copies
 * out.
 */
#include "app/tools/key_generator_window.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "app/app.h"
#include "app/text_field.h"
#include "app/theme.h"
#include "app/tools/tool_window.h"
#include "core/text.h"
#include "platform/window/fonts.h"
#include "tools/key_generator.h"
#include "tools/tool_kind.h"

namespace qv {
namespace {

constexpr ToolWindowSize kDefaultSize{600, 420};
constexpr float kNoteSize = 11.5f;
constexpr float kFieldWidth = 300.0f;
constexpr float kMonoSize = 13.0f;

// Written without a lock while the body is drawn, so drawing and reading belong on one thread. It
// keeps the last body's values after the window has closed.
KeyGeneratorLayout g_layout;

// Describes the item submitted just before the call, so it must come before the next item is
// drawn.
PanelRect last_item() { return PanelRect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}; }

void note_text(const GuiContext& ctx, std::string_view text, bool wrap = false) {
    ScopedFont font(ctx, kNoteSize);
    ImGui::PushStyleColor(ImGuiCol_Text, rgb(colours::kMuted));
    // A wrap position of 0 means the right edge of the window's content; the pop below has the
    // same condition, to keep the stack even.
    if (wrap) ImGui::PushTextWrapPos(0.0f);
    text_unformatted(text);
    if (wrap) ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// ImGui hides what follows "##" but hashes the whole string, so the id also changes with the
// translated text.
std::string label(std::string_view text, std::string_view id) { return std::string(text) + "##" + std::string(id); }

// Opens a row and leaves the cursor in its second column, where the caller puts the field.
void form_label(std::string_view text) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    text_unformatted(text);
    ImGui::TableNextColumn();
}

void show_key_type_choice(KeyGeneratorState& state) {
    // The dot is drawn from the type as it was before the click, so it moves in the next frame.
    if (ImGui::RadioButton(label(tr("Ed25519 (recommended)", "Ed25519 (disarankan)"), "ed25519").c_str(),
                           state.key_type == KeyType::Ed25519)) {
        state.key_type = KeyType::Ed25519;
    }
    g_layout.ed25519 = last_item();
    ImGui::SameLine();
    if (ImGui::RadioButton(label(tr("RSA 4096 (old servers)", "RSA 4096 (server lama)"), "rsa").c_str(),
                           state.key_type == KeyType::Rsa4096)) {
        state.key_type = KeyType::Rsa4096;
    }
    g_layout.rsa = last_item();
}

void show_key_form(KeyGeneratorState& state) {
    // Cell padding on both sides: 12 points between the columns, 8 between rows.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6.0f, 4.0f));
    if (ImGui::BeginTable("##key-form", 2, ImGuiTableFlags_SizingFixedFit)) {
        form_label(tr("Type", "Jenis"));
        show_key_type_choice(state);
        form_label(tr("Comment", "Komentar"));
        g_layout.comment = text_field("##comment", state.comment, {.width = kFieldWidth}).box;
        form_label("Passphrase");
        g_layout.passphrase = text_field("##passphrase", state.passphrase,
                                         {.hint = tr("optional", "opsional"),
                                          .width = kFieldWidth,
                                          .flags = ImGuiInputTextFlags_Password})
                                  .box;
        form_label(tr("Repeat", "Ulangi"));
        g_layout.repeat =
            text_field("##repeat", state.passphrase_repeat, {.width = kFieldWidth, .flags = ImGuiInputTextFlags_Password})
                .box;
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

void show_generate_button(KeyGeneratorState& state, const GuiContext& ctx) {
    // Read once, before a click can change the state, so the recorded flag, the greying and the
    // click test agree within the frame.
    const bool enabled = can_generate_key(state);
    g_layout.generate_enabled = enabled;
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(label(tr("Generate", "Buat"), "generate").c_str());
    ImGui::EndDisabled();
    g_layout.generate = last_item();
    if (clicked && enabled) {
        // The callback may be called after this frame, so it holds its own copy of ctx.
        start_key_generation(state, [ctx] { ctx.request_repaint(); });
    }
    // Asked after the click was handled, so a generation started just above can show its spinner
    // at once.
    if (!key_generation_running(state)) return;
    ImGui::SameLine();
    spinner(ctx, ImGui::GetFrameHeight(), 3.0f);
    g_layout.spinner = true;
    // Follows the form's choice, not the type being made.
    if (state.key_type == KeyType::Rsa4096) {
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        note_text(ctx, tr("RSA takes a few seconds…", "RSA butuh beberapa detik…"));
        g_layout.rsa_note = true;
    }
}

void copy_public_key(KeyGeneratorState& state) {
    if (!state.result) return;
    // Takes the key from the result and not from the text box, so it has no line breaks in it.
    ImGui::SetClipboardText(state.result->public_key.c_str());
    state.status = KeyGeneratorStatus{std::string(tr("Public key copied.", "Public key disalin.")), true};
}

void show_key_result(KeyGeneratorState& state) {
    if (ImGui::Button(label(tr("Copy public key", "Salin public key"), "copy").c_str())) copy_public_key(state);
    g_layout.copy = last_item();
    ImGui::SameLine();
    // The click is kept in a variable so that the button's rectangle is noted before saving
    // starts.
    const bool save = ImGui::Button(label(tr("Save private key…", "Simpan private key…"), "save").c_str());
    g_layout.save = last_item();
    // The dialog holds the frame; the pair is kept while it is open.
    if (save) save_key_pair(state);
}

// The line broken into rows of `per_row` characters.
std::string wrap_rows(std::string_view text, std::size_t per_row) {
    // Breaks go in front of the second and later rows, so there is none at the end: "abcdefghij"
    // by 4 becomes "abcd", "efgh" and "ij" with two breaks, and 8 characters by 4 get one. Empty
    // text stays empty.
    std::string out;
    // An upper bound for the result: 10 characters by 4 reserve 10 + 2 + 1 = 13 and use 12. The
    // max only guards this division; the loop needs a per_row of at least 1 to move on, and the
    // caller passes 8 or more.
    out.reserve(text.size() + text.size() / std::max<std::size_t>(per_row, 1) + 1);
    for (std::size_t at = 0; at < text.size(); at += per_row) {
        if (at > 0) out += '\n';
        out.append(text.substr(at, per_row));
    }
    return out;
}

// The toolkit's text box has no soft wrap: it shows the line broken at its
// width, and what is copied out of it is the line again, without the breaks.
void show_public_key_box(const std::string& line, const GuiContext& ctx) {
    const Fonts* fonts = ctx.fonts();
    // Without fonts or a monospaced face the current font stays. It is pushed before the measuring
    // below, which depends on it.
    ImFont* mono = fonts != nullptr ? fonts->mono_for(kMonoSize) : nullptr;
    if (mono != nullptr) ImGui::PushFont(mono);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float height = ImGui::GetTextLineHeight() * 3.0f + style.FramePadding.y * 2.0f;
    // The scrollbar's width is always taken off, so the rows do not break differently when it
    // appears.
    const float inner = ImGui::GetContentRegionAvail().x - style.FramePadding.x * 2.0f - style.ScrollbarSize;
    // One character stands for all, as they are equally wide in a monospaced font; the floor of 1
    // keeps the division valid.
    const float advance = std::max(ImGui::CalcTextSize("M").x, 1.0f);
    // An inner width of 562 with an advance of 7 gives 80.3, cut to 80. The floor of 8 also keeps
    // a negative width, in a very narrow window, from being turned into an unsigned number.
    const auto per_row = static_cast<std::size_t>(std::max(inner / advance, 8.0f));
    static std::string shown;
    // Rebuilt in every frame, because the rows follow the window's width.
    shown = wrap_rows(line, per_row);
    // Read-only: the toolkit never writes into the text it is given.
    ImGui::InputTextMultiline("##public-key", shown.data(), shown.size() + 1, ImVec2(-FLT_MIN, height),
                              ImGuiInputTextFlags_ReadOnly);
    g_layout.public_key = last_item();
    const ImGuiIO& io = ImGui::GetIO();
    const int copy_key = ImGui::GetKeyIndex(ImGuiKey_C);
    // Runs after the text box, which has handled the same Ctrl+C by then and put its selection,
    // breaks included, on the clipboard. The text is read back and replaced only if it has a break
    // in it.
    if (ImGui::IsItemActive() && io.KeyCtrl && copy_key >= 0 && ImGui::IsKeyPressed(copy_key, false)) {
        if (const char* copied = ImGui::GetClipboardText(); copied != nullptr && std::strchr(copied, '\n')) {
            // Copied first, because the pointer belongs to the clipboard code and need not survive
            // the next write.
            std::string text(copied);
            std::erase(text, '\n');
            ImGui::SetClipboardText(text.c_str());
        }
    }
    if (mono != nullptr) ImGui::PopFont();
}

void show_result(KeyGeneratorState& state, const GuiContext& ctx) {
    // Needs a result; the body checks for one before it calls.
    const GeneratedKeyPair& pair = *state.result;
    ImGui::Separator();
    strong_text("Public key", ImGui::GetColorU32(ImGuiCol_Text));
    show_public_key_box(pair.public_key, ctx);
    std::string_view digits = pair.fingerprint;
    // Cuts the 7 characters of the prefix, so "SHA256:abc" is shown as "SHA256 abc"; a fingerprint
    // without it is shown whole.
    if (digits.starts_with("SHA256:")) digits.remove_prefix(7);
    g_layout.fingerprint_line = trf("SHA256 {}", "SHA256 {}", digits);
    note_text(ctx, g_layout.fingerprint_line);
    show_key_result(state);
    note_text(ctx,
              tr("Put the public key in ~/.ssh/authorized_keys on the server, then choose the private key in the "
                 "session (Authentication: Key).",
                 "Taruh public key di ~/.ssh/authorized_keys pada server, lalu pilih private key di sesi "
                 "(Autentikasi: Key)."),
              true);
}

}  // namespace

void show_key_generator_body(KeyGeneratorState& state, const GuiContext& ctx) {
    // The helpers set flags but do not clear them, so without this reset a spinner or warning from
    // an earlier frame would still be reported.
    g_layout = KeyGeneratorLayout{};
    g_layout.drawn = true;
    show_key_form(state);
    if (passphrases_differ(state)) {
        coloured_text(tr("The passphrases differ.", "Passphrase tidak sama."), rgb(colours::kRed));
        g_layout.differ_line = true;
    }
    show_generate_button(state, ctx);
    // Copying the key further down sets the status after this point, so that message appears in
    // the next frame.
    if (state.status) {
        // Paths and error causes can be longer than the window is wide.
        ImGui::PushTextWrapPos(0.0f);
        coloured_text(state.status->text, rgb(state.status->ok ? colours::kGreen : colours::kRed));
        ImGui::PopTextWrapPos();
        g_layout.status = state.status->text;
    }
    if (state.result) {
        g_layout.result_shown = true;
        show_result(state, ctx);
    }
}

void show_key_generator_window(App& app, const GuiContext& ctx) {
    if (!app.tools.key_generator_tool) return;
    // Comes before the body, so that a result it stores is drawn in this frame.
    apply_key_generation_result(*app.tools.key_generator_tool);
    bool open = true;
    if (begin_tool_window(ToolKind::KeyGenerator, tool_title(ToolKind::KeyGenerator), kDefaultSize, &open)) {
        show_key_generator_body(*app.tools.key_generator_tool, ctx);
    }
    // Called whatever begin_tool_window returned; the state is dropped after it, when nothing
    // draws from it any more.
    end_tool_window();
    // A generation still running finishes unseen; its slot goes with it.
    if (!open) app.tools.key_generator_tool.reset();
}

KeyGeneratorLayout last_key_generator_layout() { return g_layout; }

}  // namespace qv
