/*
 * Draws the top row of commands from left to right and acts on each click while the row is being
 * drawn, by opening a dialog, replacing the store or pushing a request. Items are chained with
 * next_on_row or row_separator, so a command that is left out must also leave out its own gap.
 * draw_toolbar records where each part landed in a fresh ToolbarLayout; show_toolbar keeps that in
 * a function static, which last_toolbar_layout reads back.
 */
#include "app/toolbar.h"

#include <imgui.h>

#include <cmath>

#include "app/icons.h"
#include "app/new_session_menu.h"
#include "app/settings.h"
#include "app/theme.h"
#include "app/toolbar_button.h"
#include "core/text.h"
#include "import/flows.h"
#include "import/windows.h"
#include "session/store.h"

namespace qv {
namespace {


// The glyph is captured by value because the painter outlives this parameter.
GlyphPainter painted(GlyphIcon glyph) {
    return [glyph](ImDrawList* list, const PanelRect& box, ImU32 colour) {
        paint_glyph_icon(list, box, glyph, colour);
    };
}

// The next item on the same row, `extra` points further than the usual gap.
void next_on_row(float extra = 0.0f) { ImGui::SameLine(0.0f, ImGui::GetStyle().ItemSpacing.x + extra); }

// 4 points, a vertical line in 6 points of its own, 4 points.
PanelRect row_separator(float height) {
    // SameLine's spacing replaces the style's gap, so next_on_row adds ItemSpacing.x back in; the
    // real distance here is 4 points plus the usual gap.
    next_on_row(4.0f);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    // Reserves the room in the layout; a line drawn through the draw list takes none by itself.
    ImGui::Dummy(ImVec2(6.0f, height));
    const PanelRect r{min, ImVec2(min.x + 6.0f, min.y + height)};
    // Snapped so that a fractional cursor does not shift the line: min.x 100.4 gives floor(103.4)
    // + 0.5 = 103.5.
    const float x = std::floor(min.x + 3.0f) + 0.5f;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(x, r.min.y), ImVec2(x, r.max.y),
                                        ImGui::GetColorU32(ImGuiCol_Separator), 1.0f);
    // Leaves the cursor on the row, so the caller draws its next item without calling next_on_row.
    next_on_row(4.0f);
    return r;
}

}  // namespace

void reload_session_store(App& app) {
    // The right side is finished before the assignment, so the path is still the old store's; an
    // empty path takes the loader's default.
    app.store = app.store.sessions_path.empty() ? load_session_store() : load_session_store(app.store.sessions_path);
    set_status(app, trf("{} sessions reloaded.", "{} sesi dimuat ulang.", app.store.sessions.size()),
               StatusKind::Success);
}

ToolbarLayout draw_toolbar(App& app, const GuiContext& ctx) {
    ToolbarLayout layout;
    const bool has_tab = !app.panes.tabs.empty();

    ToolbarButtonResponse r =
        toolbar_button(ctx, painted(GlyphIcon::HeavyPlus), tr("SSH session", "Sesi SSH"),
                       tr("Create a new SSH session", "Buat sesi SSH baru"), rgb(colours::kOrange));
    layout.new_ssh = r.rect;
    if (r.clicked) open_new_session_draft(app.dialogs.editor, Protocol::Ssh);

    next_on_row();
    r = toolbar_button(ctx, painted(GlyphIcon::Desktop), tr("RDP session", "Sesi RDP"),
                       tr("Create a new RDP session", "Buat sesi RDP baru"), rgb(colours::kAccent));
    layout.new_rdp = r.rect;
    if (r.clicked) open_new_session_draft(app.dialogs.editor, Protocol::Rdp);
    // Read before r is reused; the separators follow the height of a real button.
    const float row_height = r.rect.height();

    layout.separators[0] = row_separator(row_height);

    if (has_tab) {
        r = toolbar_button(ctx, "✖", tr("Close", "Tutup"), tr("Close the active tab", "Tutup tab yang aktif"),
                           rgb(colours::kRed));
        layout.close = r.rect;
        // Only the active tab; its split partner stays.
        if (r.clicked) app.requests.push(CloseRequest{app.panes.active_tab, false});

        next_on_row();
        r = toolbar_button(ctx, painted(GlyphIcon::CircleArrow), tr("Reconnect", "Sambung ulang"),
                           tr("Disconnect and connect this tab again", "Putuskan lalu sambungkan lagi tab ini"),
                           rgb(colours::kGreen));
        layout.reconnect = r.rect;
        // has_tab only proves that the list is not empty; the index needs its own check, as
        // active_tab 2 with two tabs would read past the end.
        if (r.clicked && app.panes.active_tab < app.panes.tabs.size()) {
            const Tab& tab = app.panes.tabs[app.panes.active_tab];
            app.requests.push(ReconnectRequest{tab.id, clone_session(tab.session)});
        }
    }
    // Without a tab both separators stay, side by side.
    layout.separators[1] = row_separator(row_height);

    r = toolbar_button(ctx, painted(GlyphIcon::OpenFolder), tr("Reload", "Muat ulang"),
                       tr("Read sessions.json again", "Baca ulang sessions.json"), rgb(colours::kAccent));
    layout.reload = r.rect;
    // The store changes in the middle of the row, so the Export test below already sees the new
    // one: a reload that gives no sessions hides Export in this same frame.
    if (r.clicked) reload_session_store(app);

    next_on_row();
    r = toolbar_button(ctx, painted(GlyphIcon::Inbox), tr("Import", "Impor"),
                       tr("Import sessions from OpenSSH, PuTTY or MobaXterm",
                          "Impor sesi dari OpenSSH, PuTTY atau MobaXterm"),
                       rgb(colours::kOrange));
    layout.import = r.rect;
    if (r.clicked) app.dialogs.import_dialog = propose_default_imports(app.store);

    if (!app.store.sessions.empty()) {
        next_on_row();
        r = toolbar_button(ctx, painted(GlyphIcon::Outbox), tr("Export", "Ekspor"),
                           tr("Save sessions to a file another Quorvane can import",
                              "Simpan sesi ke berkas yang bisa diimpor Quorvane lain"),
                           rgb(colours::kOrange));
        layout.export_ = r.rect;
        if (r.clicked) app.dialogs.export_dialog = export_entries_for(app.store);
    }

    next_on_row();
    bool check_updates = false;
    // check_updates starts false in every frame, so the request is pushed only when this call sets
    // it.
    layout.help = show_help_button(ctx, check_updates, app.dialogs.show_about);
    if (check_updates) app.requests.push(CheckUpdatesRequest{});
    if (layout.help.items && layout.help.items->settings_error) {
        set_status(app, settings_save_failed_text(*layout.help.items->settings_error), StatusKind::Error);
    }

    next_on_row(12.0f);
    layout.quick_connect = draw_quick_connect(app, ctx);
    return layout;
}

namespace {

ToolbarLayout& stored_layout() {
    static ToolbarLayout layout;
    return layout;
}

}  // namespace

void show_toolbar(App& app, const GuiContext& ctx) {
    // The whole layout is replaced, so the rectangle of a command hidden since the last frame does
    // not linger.
    stored_layout() = draw_toolbar(app, ctx);
}

const ToolbarLayout& last_toolbar_layout() { return stored_layout(); }

}  // namespace qv
