/*
 * Draws the remote files panel of the active tab anew each frame and records in a FilesPanelLayout
 * where its parts landed. Clicks change the tab's SftpBrowser directly, while native dialogs and
 * editor launches are noted in a Requests and run once everything is drawn. Commands for the
 * server collect in the browser's queue, and show_files_panel ends by handing that queue to the
 * tab's link through flush_sftp_queue.
 */
#include "app/files_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <filesystem>
#include <optional>
#include <utility>

#include "app/app.h"
#include "app/editor_setting.h"
#include "app/icons.h"
#include "app/tab_body.h"
#include "app/text_field.h"
#include "app/theme.h"
#include "core/text.h"
#include "core/utf8.h"
#include "platform/dialogs.h"
#include "platform/editor_launch.h"
#include "platform/platform_names.h"
#include "sftp/browser_actions.h"
#include "sftp/worker.h"

namespace qv {
namespace {
namespace fs = std::filesystem;

constexpr float kSmallSize = 11.5f;
constexpr float kSizeSize = 11.0f;
constexpr float kNameSize = 13.0f;
constexpr float kEditNameSize = 12.0f;
// The hit box, the vertical centring and the list clipper all use this height, so a row drawn at
// another height would break the scrolling.
constexpr float kRowHeight = 20.0f;
// A floor for show_ready: with 300 points left and 250 reserved for the sections below, the list
// still gets 80 rather than 50.
constexpr float kMinListHeight = 80.0f;
constexpr std::uint32_t kFolder = colours::kOrange;
constexpr std::uint32_t kHoverRow = colours::kPanel;
constexpr std::uint32_t kSelectedRow = colours::kSelection;

// ImGui remembers only the latest item, so this has to be called before anything else is
// submitted. The rectangle is in screen coordinates.
PanelRect last_item() { return PanelRect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}; }

// ImGui starts each new line at the window's own left edge, not at the panel's inner one, so this
// is called again before each part and changes x only.
void at_left(const PanelRect& inner) { ImGui::SetCursorScreenPos(ImVec2(inner.min.x, ImGui::GetCursorScreenPos().y)); }

// Wrapped text of one size and colour; the text is never a format string.
void sized_text(const GuiContext& ctx, std::string_view text, float size, std::uint32_t colour, float width) {
    ScopedFont font(ctx, size);
    ImGui::PushStyleColor(ImGuiCol_Text, rgb(colour));
    // The wrap position is relative to the window, unlike the screen positions used elsewhere
    // here. The minimum of 1 keeps it to the right of the cursor when the width is zero or
    // negative.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(1.0f, width));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

std::uint32_t tone_colour(LineTone tone) {
    switch (tone) {
        case LineTone::Green:
            return colours::kGreen;
        case LineTone::Red:
            return colours::kRed;
        case LineTone::Grey:
            // Grey leaves the switch for the shared return, which also gives a colour for a value
            // outside the enum.
            break;
    }
    return colours::kMuted;
}

// The font has no bold face: strong text is drawn twice, half a point apart.
void strong_text(const GuiContext& ctx, std::string_view text, float size, std::uint32_t colour) {
    ScopedFont font(ctx, size);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImVec2 extent = text_size(text);
    // The item is widened by the offset of the second copy, so its rectangle covers both.
    extent.x += 0.5f;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddText(at, rgb(colour), text.data(), text.data() + text.size());
    draw->AddText(ImVec2(at.x + 0.5f, at.y), rgb(colour), text.data(), text.data() + text.size());
    // Text put on the draw list takes no room in the layout. The Dummy reserves it and gives the
    // following hover test and last_item something to refer to.
    ImGui::Dummy(extent);
}

bool small_button(std::string_view label, const char* id, PanelRect* rect) {
    // What follows "##" is not shown but counts towards the ID, so the Cancel buttons of the name
    // line and of the delete question stay distinct though their labels are equal.
    const bool clicked = ImGui::SmallButton(std::string(label).append(id).c_str());
    if (rect) *rect = last_item();
    return clicked;
}

void tooltip_text(std::string_view text) {
    ImGui::BeginTooltip();
    text_unformatted(text);
    ImGui::EndTooltip();
}

// What the panel's parts asked for that runs after the list is drawn.
struct Requests {
    // Held by value, so the save dialog at the end of the frame does not depend on the entry still
    // being in the browser's list.
    std::optional<RemoteEntry> download;
    std::optional<EditorLaunch> launch;
    bool upload = false;
};

void show_sftp_opening(const GuiContext& ctx, const PanelRect& inner) {
    ImGui::Dummy(ImVec2(0, 10.0f));
    at_left(inner);
    ImGui::PushStyleColor(ImGuiCol_Text, rgb(colours::kMuted));
    tab_body_label(ctx, tr("Opening SFTP…", "Membuka SFTP…"));
    ImGui::PopStyleColor();
}

void show_files_toolbar(SftpBrowser& browser, const PanelRect& inner, Requests& requests, FilesPanelLayout& layout) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // The gap of 2 is counted again in the wrap test at the end of the loop, together with 28 for
    // the next button, so the numbers must change together. With the inner edge at 200, a button
    // ending at 170 lets the next one follow on the same line (170 + 2 + 28 = 200); one ending at
    // 171 sends it to the next line.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2.0f, style.ItemSpacing.y));
    const RemoteEntry* download = download_candidate(browser);
    layout.download_enabled = download != nullptr;
    const std::string upload_tip =
        trf("Upload — choose files, or drag them from {} onto the list", "Unggah — pilih berkas, atau seret dari {} ke daftar",
            file_manager_name().get());
    // Each entry points at the layout field that receives its rectangle, so the loop below can
    // draw and record the buttons alike.
    struct Button {
        IconKind kind;
        std::string tip;
        bool enabled;
        PanelRect* rect;
    };
    const Button buttons[] = {
        {IconKind::Up, std::string(tr("Up — parent folder", "Naik — folder induk")), true, &layout.up},
        {IconKind::Reload, std::string(tr("Reload", "Muat ulang")), true, &layout.reload},
        {IconKind::NewFolder, std::string(tr("New folder", "Folder baru")), true, &layout.new_folder},
        {IconKind::Upload, upload_tip, true, &layout.upload},
        {IconKind::Download,
         std::string(download ? tr("Download the selected file", "Unduh berkas yang dipilih")
                              : tr("Download — select a file first", "Unduh — pilih sebuah berkas dulu")),
         download != nullptr, &layout.download},
    };
    at_left(inner);
    for (std::size_t i = 0; i < std::size(buttons); ++i) {
        const Button& b = buttons[i];
        const IconButtonResponse r = icon_button(b.kind, b.tip, b.enabled);
        *b.rect = r.rect;
        if (r.clicked) {
            switch (b.kind) {
                case IconKind::Up:
                    navigate_up(browser);
                    break;
                case IconKind::Reload:
                    navigate(browser, browser.current_folder);
                    break;
                case IconKind::NewFolder:
                    // The name line sits above the list but is drawn after the toolbar, so it
                    // appears in this same frame.
                    browser.name_entry = NameEntry{NameEntry::NewFolder{}};
                    break;
                case IconKind::Upload:
                    requests.upload = true;
                    break;
                case IconKind::Download:
                    // The entry is copied here, because `download` is a pointer obtained from the
                    // browser that is not kept beyond this function.
                    if (download) requests.download = *download;
                    break;
                default:
                    break;
            }
        }
        // Wraps onto the next line when the next button would not fit.
        if (i + 1 < std::size(buttons) && r.rect.max.x + 2.0f + 28.0f <= inner.max.x) ImGui::SameLine();
    }
    ImGui::PopStyleVar();
}

// The name line; the command it makes goes after the delete question's.
std::optional<SftpCommand> show_name_entry(const GuiContext& ctx, SftpBrowser& browser, const PanelRect& inner,
                                           FilesPanelLayout& layout) {
    if (!browser.name_entry) return std::nullopt;
    ImGui::Dummy(ImVec2(0, 4.0f));
    at_left(inner);
    const bool rename = std::holds_alternative<NameEntry::Rename>(browser.name_entry->value);
    sized_text(ctx, rename ? tr("New name", "Nama baru") : tr("New folder name", "Nama folder baru"), kSmallSize,
               colours::kMuted, inner.width());
    at_left(inner);
    const TextField field = text_field("##files_name", browser.name_entry->text(),
                                       {.width = std::max(1.0f, inner.width()),
                                        .flags = ImGuiInputTextFlags_EnterReturnsTrue,
                                        .keep_keyboard = true});
    layout.name_field = field.box;
    layout.name_field_kept = field.kept;
    at_left(inner);
    bool save = field.entered;
    // The non-short-circuit |= matters: with ||, pressing Enter would skip drawing the button for
    // that frame.
    save |= small_button(tr("Save", "Simpan"), "##name_save", &layout.name_save);
    ImGui::SameLine();
    bool cancel = small_button(tr("Cancel", "Batal"), "##name_cancel", &layout.name_cancel);
    // The false turns off key repeat, so holding Escape counts once.
    cancel |= ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    // Save is tested before Cancel and wins when both arrive in one frame. The command is returned
    // rather than queued, so that show_ready can place it after the delete question has been
    // handled.
    if (save) return finish_name_entry(browser);
    if (cancel) browser.name_entry.reset();
    return std::nullopt;
}

void show_delete_confirm(const GuiContext& ctx, SftpBrowser& browser, const PanelRect& inner,
                         FilesPanelLayout& layout) {
    if (!browser.delete_confirm) return;
    ImGui::Dummy(ImVec2(0, 4.0f));
    at_left(inner);
    sized_text(ctx, delete_question(*browser.delete_confirm), kSmallSize, colours::kRed, inner.width());
    at_left(inner);
    if (small_button(tr("Delete", "Hapus"), "##delete_yes", &layout.delete_button)) {
        confirm_delete(browser);
        // Leaves before Cancel is drawn, so the question is answered once per frame and
        // layout.delete_cancel stays unset in the frame that confirms.
        return;
    }
    ImGui::SameLine();
    if (small_button(tr("Cancel", "Batal"), "##delete_no", &layout.delete_cancel)) browser.delete_confirm.reset();
}

void menu_tooltip(std::string_view text) {
    // ImGui reports a disabled item as not hovered unless this flag is given, and the "Not
    // installed" hint belongs to just such an item. The call must directly follow the menu item it
    // explains.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) tooltip_text(text);
}

void show_file_context_menu(SftpBrowser& browser, const RemoteEntry& entry, Requests& requests,
                            FilesPanelLayout& layout) {
    // Draws one menu item and records it. The ID suffix goes only to ImGui, while the layout gets
    // the visible label, which is moved away after its last use.
    auto item = [&](std::string label, const char* id, bool enabled) {
        const bool clicked = ImGui::MenuItem((label + id).c_str(), nullptr, false, enabled);
        layout.menu.push_back({std::move(label), enabled, last_item()});
        return clicked;
    };
    if (entry.is_folder) {
        if (item(std::string(tr("Open", "Buka")), "##menu_open", true)) navigate(browser, entry.path);
    } else {
        const bool vs_code = find_vs_code().has_value();
        const std::string every_save(
            tr("Every save is uploaded back to the server", "Setiap kali disimpan, berkas diunggah kembali ke server"));
        if (item(trf("Edit with {}", "Sunting dengan {}", editor_display_name(ExternalEditor::VsCode)),
                 "##menu_vscode", vs_code)) {
            // The choice is stored before the edit starts, and preferred_editor reads it back for
            // the next double click on a file.
            save_editor_setting(ExternalEditor::VsCode);
            requests.launch = start_remote_edit(browser, entry, ExternalEditor::VsCode);
        }
        menu_tooltip(vs_code ? every_save : std::string(tr("Not installed", "Tidak terpasang")));
        if (item(trf("Edit with {}", "Sunting dengan {}", editor_display_name(ExternalEditor::TextEdit)),
                 "##menu_text", true)) {
            save_editor_setting(ExternalEditor::TextEdit);
            requests.launch = start_remote_edit(browser, entry, ExternalEditor::TextEdit);
        }
        menu_tooltip(every_save);
        if (item(std::string(tr("Download", "Unduh")), "##menu_download", true)) requests.download = entry;
    }
    if (item(std::string(tr("Rename", "Ganti nama")), "##menu_rename", true)) {
        // The field starts with the current name. show_name_entry has already run in this frame,
        // so the line appears in the next one; the same holds for the delete question set below.
        browser.name_entry = NameEntry{NameEntry::Rename{entry, entry.name}};
    }
    ImGui::Separator();
    if (item(std::string(tr("Delete", "Hapus")), "##menu_delete", true)) browser.delete_confirm = entry;
}

void paint_glyph(ImDrawList* draw, ImVec2 box, bool folder) {
    if (folder) {
        // The folder spans 0 to 14 across and the file outline 2 to 12, so both are centred on 7
        // and the names line up. The folder's tab overlaps its body by one point, which leaves no
        // gap between them.
        draw->AddRectFilled(ImVec2(box.x, box.y + 1.0f), ImVec2(box.x + 14.0f, box.y + 11.0f), rgb(kFolder), 2.0f);
        draw->AddRectFilled(ImVec2(box.x, box.y - 1.0f), ImVec2(box.x + 6.0f, box.y + 2.0f), rgb(kFolder), 1.0f);
    } else {
        draw->AddRect(ImVec2(box.x + 2.0f, box.y), ImVec2(box.x + 12.0f, box.y + 12.0f), rgb(colours::kMuted), 1.5f, 0,
                      1.2f);
    }
}

void show_remote_file_row(const GuiContext& ctx, SftpBrowser& browser, const RemoteEntry& entry, bool parent,
                          int index, float width, Requests& requests, FilesPanelLayout& layout) {
    // Every row reuses the IDs "##row" and "##entry_menu"; the index pushed here keeps them apart.
    ImGui::PushID(index);
    // One invisible button over the full width takes the clicks, and the row is then painted on
    // top through the draw list. Its width is at least 1 because ImGui asserts on a zero size.
    ImGui::InvisibleButton("##row", ImVec2(std::max(1.0f, width), kRowHeight),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const bool hovered = ImGui::IsItemHovered();
    const PanelRect rect = last_item();
    layout.rows.push_back({entry.path, parent, rect});
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // The selection is kept as a path, not as an index, so it does not move to another file when
    // the order changes. The parent row is never shown as selected, and selection wins over hover.
    if (!parent && browser.selected == entry.path) {
        draw->AddRectFilled(rect.min, rect.max, rgb(kSelectedRow), 3.0f);
    } else if (hovered) {
        draw->AddRectFilled(rect.min, rect.max, rgb(kHoverRow), 3.0f);
    }
    paint_glyph(draw, ImVec2(rect.min.x + 4.0f, rect.min.y + (kRowHeight - 12.0f) * 0.5f), entry.is_folder);

    // The size first, so the name can stop short of it.
    float name_right = rect.max.x - 6.0f;
    // With the row's right edge at 300 and a size text 40 wide, the size starts at 254 and the
    // name is cut at 248. Folders and the parent row have no size, so their names may run to 294.
    if (!entry.is_folder && !parent) {
        ScopedFont font(ctx, kSizeSize);
        const std::string size = format_size(entry.size);
        const ImVec2 extent = text_size(size);
        const ImVec2 at(rect.max.x - 6.0f - extent.x, rect.min.y + (kRowHeight - extent.y) * 0.5f);
        draw->AddText(at, rgb(colours::kMuted), size.data(), size.data() + size.size());
        name_right = at.x - 6.0f;
    }
    {
        ScopedFont font(ctx, kNameSize);
        // The server's bytes, made drawable; the entry keeps them as they are.
        const std::string name = parent ? std::string("..") : for_16_bit_text_field(entry.name);
        const float h = ImGui::GetTextLineHeight();
        // The maximum keeps the clip rectangle from turning inside out when the row is narrower
        // than the size text. Passing true intersects it with the list's own clipping, so a row
        // scrolled half out of view does not paint outside.
        draw->PushClipRect(rect.min, ImVec2(std::max(rect.min.x, name_right), rect.max.y), true);
        draw->AddText(ImVec2(rect.min.x + 24.0f, rect.min.y + (kRowHeight - h) * 0.5f),
                      rgb(entry.is_link ? colours::kAccent : colours::kText), name.data(), name.data() + name.size());
        draw->PopClipRect();
    }
    if (hovered && !parent) tooltip_text(entry_tooltip(entry));
    if (!parent && ImGui::IsItemClicked(ImGuiMouseButton_Left)) browser.selected = entry.path;
    // This applies to the parent row as well: it is marked as a folder, so a double click on it
    // goes up one level.
    if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        if (entry.is_folder) {
            navigate(browser, entry.path);
        } else {
            requests.launch = start_remote_edit(browser, entry, preferred_editor());
        }
    }
    if (!parent && ImGui::BeginPopupContextItem("##entry_menu")) {
        show_file_context_menu(browser, entry, requests, layout);
        ImGui::EndPopup();
    }
    ImGui::PopID();
}

void show_remote_file_list(const GuiContext& ctx, SftpBrowser& browser, Requests& requests, FilesPanelLayout& layout) {
    const float width = ImGui::GetContentRegionAvail().x;
    // The placeholder is only for a load with nothing to show yet. While a folder with entries is
    // reloading, the entries at hand stay visible.
    if (browser.loading && browser.entries.empty()) {
        tab_body_label(ctx, "");
        layout.spinner = true;
        return;
    }
    const bool has_parent = browser.current_folder != "/";
    // Declared outside the loop because the rows take a reference to it.
    RemoteEntry up;
    if (has_parent) {
        up.name = "..";
        up.path = remote_parent_path(browser.current_folder);
        up.is_folder = true;
    }
    // In "/home" with 10 entries there are 11 rows: row 0 is ".." and row 1 is entries[0]. In "/"
    // there are 10 rows and row 0 is entries[0], hence the index shift below.
    const int count = static_cast<int>(browser.entries.size()) + (has_parent ? 1 : 0);
    // Only the rows in view are drawn: a folder may hold many thousands.
    ImGuiListClipper clipper;
    // The step is the row plus the spacing ImGui puts after it, for example 20 + 4 = 24. The
    // clipper computes the visible range from it, so a wrong step would show the wrong rows for a
    // scroll position.
    clipper.Begin(count, kRowHeight + ImGui::GetStyle().ItemSpacing.y);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const bool parent = has_parent && i == 0;
            const RemoteEntry& entry = parent ? up : browser.entries[static_cast<std::size_t>(i - (has_parent ? 1 : 0))];
            show_remote_file_row(ctx, browser, entry, parent, i, width, requests, layout);
        }
    }
    clipper.End();
    // Below the root this message appears under the ".." row, so the way up remains.
    if (browser.entries.empty() && !browser.loading) {
        sized_text(ctx, tr("Empty folder.", "Folder kosong."), kSmallSize, colours::kMuted, width);
    }
}

void separator(const PanelRect& inner) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The line is drawn by hand to end at the panel's inner edges, and it lies in the middle of
    // the 6 points reserved below.
    const float y = at.y + 3.0f;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(inner.min.x, y), ImVec2(inner.max.x, y),
                                        ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
    ImGui::Dummy(ImVec2(0, 6.0f));
}

// A heading and, when there is something to clear, its Clear button.
bool section_heading(const GuiContext& ctx, std::string_view heading, bool clearable, const char* id, PanelRect* clear) {
    strong_text(ctx, heading, kSmallSize, colours::kAccent);
    if (!clearable) return false;
    ImGui::SameLine();
    return small_button(tr("Clear", "Bersihkan"), id, clear);
}

void show_edit_row_buttons(const RemoteEdit& edit, const PanelRect& inner, std::optional<std::uint64_t>& stop,
                           std::optional<std::uint64_t>& open, FilesPanelLayout::EditRow& row) {
    const bool stopped = edit.state.stopped();
    // Open is offered only in these three states; in any other the button is not drawn and its
    // rectangle stays unset.
    const bool can_open = std::holds_alternative<RemoteEditState::Editing>(edit.state.value) ||
                          std::holds_alternative<RemoteEditState::Saved>(edit.state.value) ||
                          std::holds_alternative<RemoteEditState::UploadFailed>(edit.state.value);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float y = ImGui::GetCursorScreenPos().y;
    // The buttons are placed from the right edge leftwards. With the edge at 300, a Stop 40 wide
    // starts at 260; after a spacing of 8, an Open 44 wide starts at 208. Without Stop, Open moves
    // to the edge.
    float right = inner.max.x;
    // Must match the width SmallButton gives itself, the label plus the frame padding on both
    // sides, or the buttons would miss the right edge.
    auto button_width = [&](std::string_view label) { return text_size(label).x + style.FramePadding.x * 2.0f; };
    if (!stopped) {
        const std::string_view label = tr("Stop", "Berhenti");
        right -= button_width(label);
        ImGui::SetCursorScreenPos(ImVec2(right, y));
        // small_button stands first in the condition so that it is drawn whatever `stop` holds;
        // the first click recorded is kept.
        if (small_button(label, "##edit_stop", &row.stop) && !stop) stop = edit.id;
        right -= style.ItemSpacing.x;
    }
    if (can_open) {
        const std::string_view label = tr("Open", "Buka");
        right -= button_width(label);
        ImGui::SetCursorScreenPos(ImVec2(right, y));
        if (small_button(label, "##edit_open", &row.open) && !open) open = edit.id;
    }
}

void show_edit_row(const GuiContext& ctx, const RemoteEdit& edit, const PanelRect& inner,
                   std::optional<std::uint64_t>& stop, std::optional<std::uint64_t>& open, FilesPanelLayout& layout) {
    ImGui::PushID(static_cast<int>(edit.id));
    FilesPanelLayout::EditRow row;
    row.id = edit.id;
    at_left(inner);
    const float top = ImGui::GetCursorScreenPos().y;
    strong_text(ctx, for_16_bit_text_field(edit.name), kEditNameSize, colours::kText);
    row.name = last_item();
    if (ImGui::IsItemHovered()) {
        tooltip_text(fmt::format("{}\n{}", for_16_bit_text_field(edit.remote_path), editor_display_name(edit.editor)));
    }
    const float below = ImGui::GetCursorScreenPos().y;
    // Goes back up to the name's line, so the buttons share it with the name.
    ImGui::SetCursorScreenPos(ImVec2(inner.min.x, top));
    show_edit_row_buttons(edit, inner, stop, open, row);
    // A rectangle with no bottom edge means that button was not drawn. If the name's line ends at
    // 118 and the buttons reach 120 with a spacing of 4, the status line starts at 124, clear of
    // both.
    const float after_buttons = row.stop.max.y > 0 || row.open.max.y > 0
                                    ? std::max(row.stop.max.y, row.open.max.y) + ImGui::GetStyle().ItemSpacing.y
                                    : below;
    ImGui::SetCursorScreenPos(ImVec2(inner.min.x, std::max(below, after_buttons)));
    const ToneLine line = edit_status_line(edit);
    sized_text(ctx, line.text, kSizeSize, tone_colour(line.tone), inner.width());
    layout.edits.push_back(row);
    ImGui::PopID();
}

void show_edit_list(const GuiContext& ctx, SftpBrowser& browser, const PanelRect& inner, Requests& requests,
                    FilesPanelLayout& layout) {
    at_left(inner);
    // Looks at all edits, not just those shown, so Clear is offered even when the stopped ones are
    // older than the visible rows.
    const bool any_stopped =
        std::any_of(browser.edits.begin(), browser.edits.end(), [](const RemoteEdit& e) { return e.state.stopped(); });
    const bool clear = section_heading(ctx, tr("Editing", "Disunting"), any_stopped, "##edits_clear", &layout.edits_clear);
    // Clicks are only noted during the loop and carried out after it, because clearing or stopping
    // may change browser.edits while it is being iterated.
    std::optional<std::uint64_t> stop, open;
    std::size_t shown = 0;
    // Walks from the back, so the edits added last come first, and stops at kShownEdits.
    for (auto it = browser.edits.rbegin(); it != browser.edits.rend() && shown < kShownEdits; ++it, ++shown) {
        show_edit_row(ctx, *it, inner, stop, open, layout);
    }
    if (clear) clear_stopped_edits(browser);
    if (stop) stop_edit(browser, *stop);
    if (open) {
        // The edit is looked up again by id, since the list may have changed in the lines above;
        // if it is gone, nothing is launched.
        for (const RemoteEdit& e : browser.edits) {
            if (e.id == *open) requests.launch = EditorLaunch{e.editor, e.local_path, e.id};
        }
    }
}

void show_transfer_list(const GuiContext& ctx, SftpBrowser& browser, const PanelRect& inner,
                        FilesPanelLayout& layout) {
    at_left(inner);
    const bool any_finished = std::any_of(browser.transfers.begin(), browser.transfers.end(),
                                          [](const Transfer& t) { return !t.outcome.running(); });
    const bool clear =
        section_heading(ctx, tr("Transfer", "Transfer"), any_finished, "##transfers_clear", &layout.transfers_clear);
    std::size_t shown = 0;
    // As with the edits, the latest transfers come first, and Clear waits until the loop is over.
    for (auto it = browser.transfers.rbegin(); it != browser.transfers.rend() && shown < kShownTransfers;
         ++it, ++shown) {
        const Transfer& t = *it;
        at_left(inner);
        const ToneLine line = transfer_line(t);
        if (t.outcome.running()) {
            ImGui::PushID(static_cast<int>(t.id));
            ScopedFont font(ctx, kSizeSize);
            ImGui::ProgressBar(transfer_fraction(t), ImVec2(std::max(1.0f, inner.width()), 14.0f), "");
            const PanelRect bar = last_item();
            // The label over the bar, clipped to it.
            const ImVec2 extent = text_size(line.text);
            ImDrawList* draw = ImGui::GetWindowDrawList();
            draw->PushClipRect(bar.min, bar.max, true);
            draw->AddText(ImVec2(bar.min.x + 4.0f, bar.min.y + (bar.height() - extent.y) * 0.5f), rgb(colours::kText),
                          line.text.data(), line.text.data() + line.text.size());
            draw->PopClipRect();
            // Painting on the draw list adds no item, so this still asks about the progress bar.
            if (ImGui::IsItemHovered()) tooltip_text(line.text);
            layout.transfers.push_back({t.id, bar});
            ImGui::PopID();
        } else {
            sized_text(ctx, line.text, kSmallSize, tone_colour(line.tone), inner.width());
            layout.transfers.push_back({t.id, last_item()});
        }
    }
    if (clear) clear_finished_transfers(browser);
}

void show_ready(App& app, const GuiContext& ctx, SftpBrowser& browser, const PanelRect& inner,
                std::vector<fs::path> dropped, FilesPanelLayout& layout) {
    for (const fs::path& path : dropped) queue_upload(browser, path);
    Requests requests;

    ImGui::Dummy(ImVec2(0, 4.0f));
    show_files_toolbar(browser, inner, requests, layout);

    at_left(inner);
    const TextField path = text_field("##files_path", browser.path_text,
                                      {.width = std::max(1.0f, inner.width()),
                                       .flags = ImGuiInputTextFlags_EnterReturnsTrue});
    layout.path_field = path.box;
    // The field edits path_text in place; the browser goes there only on Enter.
    if (path.entered) navigate_to_typed_path(browser);

    std::optional<SftpCommand> named = show_name_entry(ctx, browser, inner, layout);
    show_delete_confirm(ctx, browser, inner, layout);
    if (named) browser.queue.push_back(std::move(*named));

    at_left(inner);
    // An error hides the notice, so one message at most takes up room here.
    if (browser.error) {
        sized_text(ctx, *browser.error, kSmallSize, colours::kRed, inner.width());
    } else if (browser.notice) {
        sized_text(ctx, *browser.notice, kSmallSize, colours::kGreen, inner.width());
    }
    ImGui::Dummy(ImVec2(0, 2.0f));

    at_left(inner);
    const float top = ImGui::GetCursorScreenPos().y;
    const float reserve = list_reserve(browser.transfers.size(), browser.edits.size());
    // The list gets what the lower sections leave: with the panel's bottom at 600, the list's top
    // at 200 and a reserve of 150, it is 250 high.
    const float height = std::max(kMinListHeight, inner.max.y - top - reserve);
    ImGui::BeginChild("##remote_files", ImVec2(std::max(1.0f, inner.width()), height), false);
    show_remote_file_list(ctx, browser, requests, layout);
    ImGui::EndChild();
    // After EndChild the last item is the whole child window, so this is the list's visible frame,
    // not its scrolled content.
    layout.list = last_item();

    if (app.sidebar.files_hovering) {
        layout.veil = true;
        ImDrawList* draw = ImGui::GetWindowDrawList();
        draw->AddRectFilled(layout.list.min, layout.list.max, rgb(colours::kDropFill, 235), 6.0f);
        ScopedFont font(ctx, 13.0f);
        const std::string hint = trf("Drop to upload to\n{}", "Lepas untuk mengunggah ke\n{}",
                                     for_16_bit_text_field(browser.current_folder));
        // Each line centred on its own.
        float y = (layout.list.min.y + layout.list.max.y) * 0.5f - text_size(hint).y * 0.5f;
        std::string_view rest = hint;
        while (true) {
            const std::size_t nl = rest.find('\n');
            const std::string_view line = rest.substr(0, nl);
            const ImVec2 extent = text_size(line);
            draw->AddText(ImVec2((layout.list.min.x + layout.list.max.x - extent.x) * 0.5f, y), rgb(colours::kAccent),
                          line.data(), line.data() + line.size());
            y += ImGui::GetTextLineHeight();
            // Must come before the next substr: on the last line nl is npos, nl + 1 wraps to 0,
            // and the loop would repeat that line forever.
            if (nl == std::string_view::npos) break;
            rest = rest.substr(nl + 1);
        }
    }

    if (!browser.edits.empty()) {
        at_left(inner);
        separator(inner);
        show_edit_list(ctx, browser, inner, requests, layout);
    }
    if (!browser.transfers.empty()) {
        at_left(inner);
        separator(inner);
        show_transfer_list(ctx, browser, inner, layout);
    }

    // The native dialogs block this frame until they are answered.
    if (requests.upload) {
        for (const fs::path& chosen : open_files_dialog(upload_dialog_options(browser))) queue_upload(browser, chosen);
    }
    if (requests.download) {
        // An empty result, when no target was chosen, queues nothing.
        if (auto chosen = save_file_dialog(download_dialog_options(browser, *requests.download))) {
            queue_download(browser, *requests.download, *chosen);
        }
    }
    // There is one slot for launches, so a frame opens at most one editor; a later request
    // replaces an earlier one.
    if (requests.launch) open_in_editor(browser, *requests.launch);
}

}  // namespace

void flush_sftp_queue(Tab& tab) {
    // The queue is emptied before the link is checked, so commands made without a link are dropped
    // rather than sent to a later connection. The rest go out in the order they were queued, and a
    // failed send is ignored.
    std::vector<SftpCommand> queued = std::exchange(tab.sftp.queue, {});
    if (!tab.link) return;
    for (auto& command : queued) (void)tab.link->sftp_commands.send(std::move(command));
}

FilesPanelLayout show_files_panel(App& app, const GuiContext& ctx, const PanelRect& inner) {
    FilesPanelLayout layout;
    if (app.panes.active_tab >= app.panes.tabs.size()) return layout;
    Tab& tab = app.panes.tabs[app.panes.active_tab];
    SftpBrowser& browser = tab.sftp;
    // Taken before the availability is known, so files dropped while SFTP is opening or
    // unavailable are discarded instead of being uploaded later, perhaps through another tab.
    std::vector<fs::path> dropped = std::exchange(app.sidebar.dropped_files, {});

    at_left(inner);
    sized_text(ctx, tab.title, kSmallSize, colours::kMuted, inner.width());
    if (browser.availability.opening()) {
        show_sftp_opening(ctx, inner);
    } else if (const std::string* why = browser.availability.unavailable_text()) {
        ImGui::Dummy(ImVec2(0, 10.0f));
        at_left(inner);
        sized_text(ctx, tr("Files are not available for this tab.", "Berkas tidak tersedia untuk tab ini."), kNameSize,
                   colours::kText, inner.width());
        at_left(inner);
        sized_text(ctx, *why, kSmallSize, colours::kMuted, inner.width());
    } else {
        show_ready(app, ctx, browser, inner, std::move(dropped), layout);
    }
    // Runs after the dialogs too, so whatever this frame queued is sent in the same frame.
    flush_sftp_queue(tab);
    return layout;
}

}  // namespace qv
