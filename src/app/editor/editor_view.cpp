/*
 * Draws the session editor's form, its tunnel section and the folder dialog with immediate-mode
 * ImGui calls, writing edits straight into the state it is given. A frame runs top to bottom:
 * show_session_editor draws the form rows, then the tunnels for SSH, then the buttons, and hands
 * on the y where each part ended, because rows are placed by absolute screen position. Button
 * presses come back as flags for the caller to act on after drawing. Along the way the rectangles
 * of the controls are copied into a layout struct that starts empty, so a control not drawn keeps
 * an empty rectangle.
 */
#include "app/editor/editor_view.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string_view>

#include "app/editor/session_editor.h"
#include "app/text_field.h"
#include "app/theme.h"
#include "core/text.h"
#include "platform/platform_names.h"

namespace qv {
namespace {

// The folder field is 64 points narrower than the other fields (196 against 260), which leaves
// room for the Choose button beside it.
constexpr float kFieldWidth = 260.0f;
constexpr float kFolderFieldWidth = 196.0f;
constexpr float kPortWidth = 72.0f;
constexpr float kSizeWidth = 64.0f;
constexpr float kKindWidth = 96.0f;
constexpr float kTargetHostWidth = 130.0f;
constexpr float kFormColumnGap = 10.0f;
constexpr float kFormRowGap = 8.0f;
constexpr float kTunnelColumnGap = 6.0f;
constexpr float kTunnelRowGap = 4.0f;
constexpr float kChoicesMaxHeight = 320.0f;
constexpr float kDragSpeed = 0.25f;

// Reads ImGui's last item, so it has to follow its widget directly; an item drawn in between would
// be measured instead.
PanelRect last_item_rect() { return PanelRect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}; }

// ImGui takes the id from "###" onwards, so a button stays the same widget when its label changes
// with the language. The id still depends on the ID stack: buttons that share one, such as
// "remove" in the tunnel rows, need a PushID around them.
bool fixed_id_button(std::string_view label, std::string_view id) {
    std::string full(label);
    full += "###";
    full += id;
    return ImGui::Button(full.c_str());
}

// Applies to the item drawn just before the call. By default ImGui does not count a disabled item
// as hovered; the flags can lift that.
void hover_text(std::string_view text, ImGuiHoveredFlags flags = 0) {
    if (!ImGui::IsItemHovered(flags)) return;
    ImGui::BeginTooltip();
    text_unformatted(text);
    ImGui::EndTooltip();
}

// A text field of the form: its box is returned for the layout, and the note
// under a field that keeps its text is counted in.
PanelRect form_field(const char* id, std::string_view hint, std::string& text, float width,
                     SessionEditorLayout& layout, ImGuiInputTextFlags flags = 0) {
    const TextField field = text_field(id, text, {.hint = hint, .width = width, .flags = flags});
    if (field.kept) layout.kept_notes.push_back(field.note);
    return field.box;
}

// A drag value that stays within its range however it is changed: dragged,
// or typed after a click.
template <class T>
void clamped_drag(const char* id, T& value, int low, int high, float width) {
    // Limits the value before narrowing it to int: an unsigned 3000000000 becomes 2147483647
    // instead of a negative number. The result is written back only when drag_value reports a
    // change, so merely showing a value never alters it. `low` and `high` must fit in T, as 1 to
    // 65535 does for a 16-bit port.
    int v = static_cast<int>(std::min<std::int64_t>(value, std::numeric_limits<int>::max()));
    if (drag_value(id, v, low, high, width, kDragSpeed)) value = static_cast<T>(v);
}

// A clickable line that shows the text as it is (never read as a label).
bool selectable_text(std::string_view text, const char* id) {
    // The Selectable gets a bare id and the text is drawn over it, since ImGui would cut a folder
    // named "A##B" down to "A" if it were passed as the label. The cursor goes back to where the
    // Selectable left it, so drawing the text does not add a second line.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImVec2 size = text_size(text);
    const bool clicked = ImGui::Selectable(id, false, 0, ImVec2(size.x, 0.0f));
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(pos);
    text_unformatted(text);
    ImGui::SetCursorScreenPos(after);
    return clicked;
}

// Rows of a label column and a control column. Each row starts below the
// lowest item of the one before, `row_gap` further down.
class FormGrid {
public:
    // control_x_ is computed from left_, and members are initialised in the order they are
    // declared, so left_ must stay ahead of control_x_ in the list at the end of the class.
    FormGrid(float label_width, float column_gap, float row_gap)
        : left_(ImGui::GetCursorScreenPos().x),
          control_x_(left_ + label_width + column_gap),
          row_gap_(row_gap),
          top_(ImGui::GetCursorScreenPos().y) {}

    // Starts a row with its label, and leaves the cursor at the control.
    void label(std::string_view text, SessionEditorLayout& layout, bool is_text_control = false) {
        // Forgets the height of the row before, so this row's height comes from its own items
        // alone. The label is moved down by the frame padding to line up with the text inside a
        // framed control; a control that is plain text gets the same shift through
        // is_text_control.
        bottom_ = top_;
        ImGui::SetCursorScreenPos(ImVec2(left_, top_ + ImGui::GetStyle().FramePadding.y));
        if (!text.empty()) {
            text_unformatted(text);
            note_item();
        }
        // An empty label is recorded too, so the list has one entry per row, including the full
        // screen row with its "".
        layout.labels.emplace_back(text);
        ImGui::SetCursorScreenPos(
            ImVec2(control_x_, top_ + (is_text_control ? ImGui::GetStyle().FramePadding.y : 0.0f)));
    }
    // Counts the last item into the row's height.
    void note_item() { bottom_ = std::max(bottom_, ImGui::GetItemRectMax().y); }
    // Counts the last item by itself, so a row with one control needs no note_item of its own.
    // With a row bottom of 123 and a gap of 8, the next row starts at 131 and bottom() gives back
    // 123. Before any row has ended, bottom() would lie one gap above the start.
    void end_row() {
        note_item();
        top_ = bottom_ + row_gap_;
    }
    // The bottom of the last row.
    float bottom() const { return top_ - row_gap_; }
    float left() const { return left_; }

private:
    float left_, control_x_, row_gap_, top_, bottom_ = 0.0f;
};

// The cursor goes `gap` points below y, at the left edge x.
void place_below(float x, float y, float gap) { ImGui::SetCursorScreenPos(ImVec2(x, y + gap)); }

std::string_view protocol_hint(Protocol protocol) { return protocol == Protocol::Rdp ? "RDP" : "SSH"; }

// An empty group stands for the top level. The folder lines share the id "##choice", so the index
// is pushed to tell them apart. ImGui closes a popup when a Selectable in it is clicked, so
// nothing here closes it.
void show_folder_choices(std::string& group, const std::vector<std::string>& folders) {
    if (ImGui::Selectable((std::string(tr("(top level)", "(tingkat atas)")) + "###top_level").c_str())) group.clear();
    for (std::size_t i = 0; i < folders.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (selectable_text(folders[i], "##choice")) group = folders[i];
        ImGui::PopID();
    }
}

// The limit applies to the next window begun, so it must come right before BeginPopup, which drops
// it when the popup is closed. A list taller than 320 points scrolls.
void folder_choices_scroll(std::string& group, const std::vector<std::string>& folders) {
    ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, kChoicesMaxHeight));
    if (ImGui::BeginPopup("folder_choices")) {
        show_folder_choices(group, folders);
        ImGui::EndPopup();
    }
}

void show_folder_field(std::string& group, const std::vector<std::string>& folders, SessionEditorLayout& layout,
                       FormGrid& grid) {
    layout.folder = form_field("##folder", tr("optional, e.g. Production/Jakarta", "opsional, mis. Produksi/Jakarta"),
                               group, kFolderFieldWidth, layout);
    hover_text(tr("A / makes a subfolder: Production/Jakarta/Web", "Tanda / membuat subfolder: Produksi/Jakarta/Web"));
    grid.note_item();
    // Beside the box itself, also when a note below it is wider.
    ImGui::SetCursorScreenPos(ImVec2(layout.folder.max.x + ImGui::GetStyle().ItemSpacing.x, layout.folder.min.y));
    // OpenPopup and the BeginPopup in folder_choices_scroll must run at the same ID stack level,
    // or the name "folder_choices" would mean two different popups.
    if (fixed_id_button(tr("Choose", "Pilih"), "choose")) ImGui::OpenPopup("folder_choices");
    layout.choose = last_item_rect();
    grid.note_item();
    folder_choices_scroll(group, folders);
}

// Leaves the height field as the last item, which is the one the caller counts into its grid row.
void show_rdp_size(Session& draft, SessionEditorLayout& layout) {
    clamped_drag("##rdp_width", draft.rdp_width, 640, 7680, kSizeWidth);
    layout.rdp_width = last_item_rect();
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    text_unformatted("×");
    ImGui::SameLine();
    clamped_drag("##rdp_height", draft.rdp_height, 480, 4320, kSizeWidth);
    layout.rdp_height = last_item_rect();
}

void show_auth_choice(AuthMethod& auth, SessionEditorLayout& layout) {
    struct Choice {
        Bilingual label;
        const char* id;
        AuthMethod method;
        PanelRect SessionEditorLayout::*rect;
    };
    // The member pointer says which rectangle of the layout belongs to a choice, so one loop can
    // draw the buttons and record their places.
    static constexpr Choice kChoices[] = {
        {{"Password", "Kata sandi"}, "auth_password", AuthMethod::Password, &SessionEditorLayout::auth_password},
        {{"Key", "Kunci"}, "auth_key", AuthMethod::Key, &SessionEditorLayout::auth_key},
        {{"Agent", "Agent"}, "auth_agent", AuthMethod::Agent, &SessionEditorLayout::auth_agent},
    };
    bool first = true;
    for (const Choice& c : kChoices) {
        if (!first) ImGui::SameLine();
        first = false;
        const std::string label = std::string(c.label.get()) + "###" + c.id;
        // The choice is written at once. show_form_rows looks at it after this call, so the rows
        // below already match the new method in the same frame.
        if (ImGui::RadioButton(label.c_str(), auth == c.method)) auth = c.method;
        layout.*c.rect = last_item_rect();
    }
}

float widest(std::initializer_list<std::string_view> texts) {
    float w = 0.0f;
    for (std::string_view t : texts) w = std::max(w, text_size(t).x);
    return w;
}

// Any kind other than Dynamic reads as Local.
std::string_view kind_text(ForwardKind kind) { return kind == ForwardKind::Dynamic ? "SOCKS (-D)" : "Local (-L)"; }

// The body of an open combo. The ids after "###" do not depend on the visible text.
void tunnel_kind_combo(ForwardKind& kind) {
    for (ForwardKind k : {ForwardKind::Local, ForwardKind::Dynamic}) {
        const std::string label = std::string(kind_text(k)) + "###" + (k == ForwardKind::Local ? "local" : "socks");
        if (ImGui::Selectable(label.c_str(), kind == k)) kind = k;
    }
}

// Header and rows over fixed column positions; returns the row marked for removal.
std::optional<std::size_t> show_tunnel_row(std::vector<Forward>& forwards, SessionEditorLayout& layout) {
    const std::string_view h_type = tr("Type", "Jenis");
    const std::string_view h_local = tr("Local port", "Port lokal");
    const std::string_view h_target = tr("Target host (from the server)", "Host tujuan (dari server)");
    const std::string_view h_port = tr("Target port", "Port tujuan");
    const std::string_view any = tr("any, chosen by the program", "bebas, dipilih program");
    const std::string_view remove = tr("Remove", "Hapus");
    // The note "any, chosen by the program" widens the target column only when some row is a SOCKS
    // tunnel. This is measured before the rows are drawn, so a kind changed below affects the
    // column width from the next frame on.
    const bool any_socks = std::any_of(forwards.begin(), forwards.end(),
                                       [](const Forward& f) { return f.kind == ForwardKind::Dynamic; });
    const ImGuiStyle& style = ImGui::GetStyle();
    // 96 points, or enough for the longer kind beside the arrow in a wider font.
    const float kinds = widest({kind_text(ForwardKind::Local), kind_text(ForwardKind::Dynamic)});
    // Text, padding on both sides and a square for the arrow: with a text 80 wide, a padding of 4
    // and a frame height of 21 that is 109, which beats the minimum of 96.
    const float kind_width = std::max(kKindWidth, kinds + style.FramePadding.x * 2.0f + ImGui::GetFrameHeight());
    const float widths[5] = {
        std::max(kind_width, text_size(h_type).x),
        std::max(kPortWidth, text_size(h_local).x),
        std::max({kTargetHostWidth, text_size(h_target).x, any_socks ? text_size(any).x : 0.0f}),
        std::max(kPortWidth, text_size(h_port).x),
        text_size(remove).x + style.FramePadding.x * 2.0f,
    };
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    float x[5];
    x[0] = origin.x;
    // Each column starts after the one before plus the gap. With x[0] at 10 and widths of 109 and
    // 72, the next two columns start at 125 and 203.
    for (int c = 1; c < 5; ++c) x[c] = x[c - 1] + widths[c - 1] + kTunnelColumnGap;

    float top = origin.y;
    float bottom = top;
    // Captures `top` by reference, so the same lambda serves every row once the loop has moved
    // `top`. Plain text is lowered by the frame padding to sit level with the framed controls.
    auto at = [&](int column, bool text) {
        ImGui::SetCursorScreenPos(ImVec2(x[column], top + (text ? style.FramePadding.y : 0.0f)));
    };
    // `bottom` only grows and is not reset between rows. That works because every row starts below
    // it.
    auto note = [&] { bottom = std::max(bottom, ImGui::GetItemRectMax().y); };

    const std::string_view headers[4] = {h_type, h_local, h_target, h_port};
    for (int c = 0; c < 4; ++c) {
        ImGui::SetCursorScreenPos(ImVec2(x[c], top));
        coloured_text(headers[c], rgb(colours::kMuted));
        note();
    }

    std::optional<std::size_t> removed;
    for (std::size_t i = 0; i < forwards.size(); ++i) {
        top = bottom + kTunnelRowGap;
        Forward& f = forwards[i];
        TunnelRowLayout row;
        // Row ids follow the position in the list, so after a removal the rows behind it take over
        // the ids of their predecessors.
        ImGui::PushID(static_cast<int>(i));
        at(0, false);
        ImGui::SetNextItemWidth(kind_width);
        if (ImGui::BeginCombo("##kind", std::string(kind_text(f.kind)).c_str())) {
            tunnel_kind_combo(f.kind);
            ImGui::EndCombo();
        }
        row.kind = last_item_rect();
        note();
        at(1, false);
        clamped_drag("##local_port", f.local_port, 1, 65535, widths[1]);
        row.local_port = last_item_rect();
        note();
        // Reads the kind after the combo has run, so a switch shows the matching cells straight
        // away. The target host and port are left in the Forward while it is a SOCKS tunnel and
        // reappear when it is switched back to Local.
        if (f.kind == ForwardKind::Local) {
            at(2, false);
            row.target_host = form_field("##target_host", "localhost", f.target_host, kTargetHostWidth, layout);
            note();
            at(3, false);
            clamped_drag("##target_port", f.target_port, 1, 65535, widths[3]);
            row.target_port = last_item_rect();
            note();
        } else {
            at(2, true);
            coloured_text(any, rgb(colours::kMuted));
            note();
        }
        at(4, false);
        // Only notes the index. Erasing here would shift the list under the loop and leave `f`
        // referring to a different or destroyed element; show_editor_tunnels erases once the grid
        // is finished. The row is therefore still drawn and recorded in this frame.
        if (fixed_id_button(remove, "remove")) removed = i;
        row.remove = last_item_rect();
        note();
        ImGui::PopID();
        layout.tunnels.push_back(row);
    }
    place_below(origin.x, bottom, 0.0f);
    // ImGui needs an item after a cursor move for the window's content size to take the new
    // position in, so an empty one is submitted.
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
    return removed;
}

void show_form_rows(SessionEditor& editor, const std::vector<std::string>& folders, SessionEditorLayout& layout) {
    Session& d = editor.draft;
    const bool rdp = d.protocol == Protocol::Rdp;
    // Measures the labels of the current protocol, including those of rows that are hidden at the
    // moment, such as Size in full screen or Key file with a password. The control column then
    // stays put when such a choice changes.
    float label_width = widest({tr("Name", "Nama"), tr("Folder", "Folder"), tr("Host", "Host"), tr("Port", "Port"),
                                tr("User", "Pengguna")});
    if (rdp) {
        label_width = std::max(label_width, widest({tr("Display", "Tampilan"), tr("Size", "Ukuran")}));
    } else {
        label_width = std::max(label_width, widest({tr("Authentication", "Autentikasi"), tr("Key file", "Berkas kunci"),
                                                    tr("Passphrase", "Passphrase"), tr("Password", "Kata sandi")}));
    }
    FormGrid grid(label_width, kFormColumnGap, kFormRowGap);

    grid.label(tr("Name", "Nama"), layout);
    layout.name = form_field("##name", protocol_hint(d.protocol), d.name, kFieldWidth, layout);
    grid.end_row();

    grid.label(tr("Folder", "Folder"), layout);
    show_folder_field(d.group, folders, layout, grid);
    // Stretches the reported folder rectangle down to at least the bottom of the Choose button.
    // This has to wait until the button is drawn, since the button is placed from the same
    // rectangle.
    layout.folder.max.y = std::max(layout.folder.max.y, layout.choose.max.y);
    grid.end_row();

    grid.label(tr("Host", "Host"), layout);
    layout.host = form_field("##host", tr("host name or IP address", "nama host atau alamat IP"), d.host, kFieldWidth,
                             layout);
    grid.end_row();

    grid.label(tr("Port", "Port"), layout);
    clamped_drag("##port", d.port, 1, 65535, kPortWidth);
    layout.port = last_item_rect();
    grid.end_row();

    grid.label(tr("User", "Pengguna"), layout);
    layout.user = form_field("##user", "", d.username, kFieldWidth, layout);
    grid.end_row();

    if (rdp) {
        grid.label(tr("Display", "Tampilan"), layout, true);
        coloured_text(rdp_app_note().get(), rgb(colours::kMuted));
        layout.display_note = last_item_rect();
        grid.end_row();

        grid.label("", layout);
        const std::string full_screen = std::string(tr("Full screen", "Layar penuh")) + "###full_screen";
        ImGui::Checkbox(full_screen.c_str(), &d.rdp_fullscreen);
        layout.full_screen = last_item_rect();
        grid.end_row();

        // Tested after the checkbox, so the Size row comes and goes in the frame of the click. The
        // width and height stay in the draft while hidden.
        if (!d.rdp_fullscreen) {
            grid.label(tr("Size", "Ukuran"), layout);
            show_rdp_size(d, layout);
            grid.note_item();
            grid.end_row();
        }
    } else {
        grid.label(tr("Authentication", "Autentikasi"), layout);
        show_auth_choice(d.auth, layout);
        grid.end_row();
        // The passphrase and the password share editor.password, the id "##password" and
        // layout.password, so text typed for one method is still there after a switch to the
        // other. With Agent neither row is drawn, and the typed text is left as it is.
        if (d.auth == AuthMethod::Key) {
            grid.label(tr("Key file", "Berkas kunci"), layout);
            layout.key_file = form_field("##key_file", key_file_example(), d.key_path, kFieldWidth, layout);
            grid.end_row();
            grid.label(tr("Passphrase", "Passphrase"), layout);
            layout.password = form_field("##password", tr("leave empty if none", "kosongkan bila tidak ada"),
                                         editor.password, kFieldWidth, layout, ImGuiInputTextFlags_Password);
            grid.end_row();
        } else if (d.auth == AuthMethod::Password) {
            grid.label(tr("Password", "Kata sandi"), layout);
            const std::string hint = trf("kept in {}", "disimpan di {}", secret_store_name().get());
            layout.password = form_field("##password", hint, editor.password, kFieldWidth, layout,
                                         ImGuiInputTextFlags_Password);
            grid.end_row();
        }
    }
    // The cursor position is how the end of the form reaches show_session_editor, which reads it
    // back as the y to continue from.
    place_below(grid.left(), grid.bottom(), 0.0f);
}

}  // namespace

void show_editor_form(SessionEditor& editor, const std::vector<std::string>& folders, SessionEditorLayout& layout) {
    // One identity for every editor, so the fields keep theirs across drafts.
    ImGui::PushID("editor_form");
    show_form_rows(editor, folders, layout);
    ImGui::PopID();
}

void show_editor_tunnels(std::vector<Forward>& forwards, SessionEditorLayout& layout) {
    // Kept because the grid moves the cursor about by absolute position; the Add button returns to
    // this edge.
    const float left = ImGui::GetCursorScreenPos().x;
    coloured_text(tr("Opened while the session is connected, on this PC only (127.0.0.1).",
                     "Dibuka selama sesi tersambung, hanya di PC ini (127.0.0.1)."),
                  rgb(colours::kMuted));
    layout.tunnel_note = last_item_rect();
    if (!forwards.empty()) {
        ImGui::PushID("tunnel_grid");
        const std::optional<std::size_t> removed = show_tunnel_row(forwards, layout);
        ImGui::PopID();
        // The index was taken from this same list in this frame and nothing has been added since,
        // so it is in range.
        if (removed) forwards.erase(forwards.begin() + static_cast<std::ptrdiff_t>(*removed));
    }
    ImGui::SetCursorScreenPos(ImVec2(left, ImGui::GetCursorScreenPos().y));
    if (fixed_id_button(tr("Add tunnel", "Tambah tunnel"), "add_tunnel")) {
        // The new row starts filled in, local port 8080 to localhost port 80. The grid above is
        // already drawn, so the row appears in the next frame.
        forwards.push_back(Forward{ForwardKind::Local, 8080, "localhost", 80});
    }
    layout.add_tunnel = last_item_rect();
}

// The flags are only ever set to true here, so the caller has to pass in a fresh EditorButtons for
// each frame. A disabled button does not report clicks, so `save` cannot be set while the draft is
// invalid.
void show_editor_buttons(bool valid, EditorButtons& pressed, SessionEditorLayout& layout) {
    ImGui::BeginDisabled(!valid);
    if (fixed_id_button(tr("Save", "Simpan"), "save")) pressed.save = true;
    ImGui::EndDisabled();
    layout.save = last_item_rect();
    layout.save_enabled = valid;
    if (!valid) {
        // Must stay ahead of Cancel, because the tooltip belongs to the last item. Without
        // AllowWhenDisabled it would not appear, as Save is disabled exactly when there is
        // something to explain.
        hover_text(tr("Host and user are required, and every tunnel needs its ports and target host",
                      "Host dan pengguna wajib diisi, dan setiap tunnel perlu port dan host tujuan"),
                   ImGuiHoveredFlags_AllowWhenDisabled);
    }
    ImGui::SameLine();
    if (fixed_id_button(tr("Cancel", "Batal"), "cancel")) pressed.cancel = true;
    layout.cancel = last_item_rect();
}

SessionEditorLayout show_session_editor(SessionEditor& editor, const std::vector<std::string>& folders,
                                        EditorButtons& pressed) {
    SessionEditorLayout layout;
    const float left = ImGui::GetCursorScreenPos().x;
    show_editor_form(editor, folders, layout);
    float bottom = ImGui::GetCursorScreenPos().y;
    if (editor.draft.protocol == Protocol::Ssh) {
        place_below(left, bottom, 8.0f);
        auto& forwards = editor.draft.forwards;
        // The count is part of the title, but the id comes from "###tunnels". Without it, going
        // from (1) to (2) would make a new header that has lost its open state.
        const std::string title = fmt::format("Port forwarding ({})###tunnels", forwards.size());
        // Open the first time when there are tunnels; after that the user's choice holds.
        ImGui::SetNextItemOpen(!forwards.empty(), ImGuiCond_Once);
        layout.tunnels_open = ImGui::CollapsingHeader(title.c_str());
        layout.tunnels_header = last_item_rect();
        bottom = ImGui::GetItemRectMax().y;
        if (layout.tunnels_open) {
            place_below(left, bottom, ImGui::GetStyle().ItemSpacing.y);
            // Comes after place_below, which would otherwise put the cursor back at the outer left
            // edge. show_editor_tunnels takes the indented x as its own left edge.
            ImGui::Indent();
            show_editor_tunnels(forwards, layout);
            ImGui::Unindent();
            // The last item is now the Add tunnel button, the lowest one in the section.
            bottom = ImGui::GetItemRectMax().y;
        }
    }
    place_below(left, bottom, 10.0f);
    // The draft is checked after the form and the tunnels have been drawn, so Save already
    // reflects what was edited in this frame.
    show_editor_buttons(is_session_draft_valid(editor.draft), pressed, layout);
    return layout;
}

FolderDialogLayout show_folder_dialog(FolderDialog& dialog, FolderDialogButtons& pressed) {
    FolderDialogLayout layout;
    const float left = ImGui::GetCursorScreenPos().x;
    if (!dialog.parent.empty()) {
        coloured_text(trf("In {}", "Di dalam {}", dialog.parent), rgb(colours::kMuted));
        layout.parent_line = last_item_rect();
    }
    const TextField field = text_field("##folder_name", dialog.name,
                                       {.hint = tr("Folder name", "Nama folder"),
                                        .width = kFieldWidth,
                                        .flags = ImGuiInputTextFlags_EnterReturnsTrue,
                                        .keep_keyboard = true});
    // Enter in the field and the OK button set the same flag, so the window handles them alike.
    if (field.entered) pressed.ok = true;
    layout.field = field.box;
    layout.field_note = field.note;
    // Follows the lowest item so far, so that the buttons move down when an error line is shown.
    float bottom = ImGui::GetItemRectMax().y;
    if (dialog.error) {
        coloured_text(*dialog.error, rgb(colours::kRed));
        layout.error = last_item_rect();
        bottom = layout.error.max.y;
    }
    place_below(left, bottom, 8.0f);
    if (fixed_id_button(tr("OK", "OK"), "ok")) pressed.ok = true;
    layout.ok = last_item_rect();
    ImGui::SameLine();
    if (fixed_id_button(tr("Cancel", "Batal"), "cancel")) pressed.cancel = true;
    layout.cancel = last_item_rect();
    return layout;
}

}  // namespace qv
