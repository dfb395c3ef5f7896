// The per-frame update: panels first (each takes its edge of the window),
// then the windows.

#include <imgui.h>

#include "app/about.h"
#include "app/app.h"
#include "app/help_menu.h"
#include "app/startup.h"
#include "app/status.h"
#include "app/theme.h"
#include "app/ui.h"

namespace qv {
namespace {

constexpr float kStripeHeight = 3.0f;
constexpr float kTopBarHeight = 76.0f;

void paint_accent_stripe(const PanelRect& rect) {
    begin_panel("##accent_stripe", rect, PanelFrame{});
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float third = rect.width() / 3.0f;
    const ImU32 colours[3] = {rgb(0x1B6EC2), rgb(0x1A8F53), rgb(0xD97206)};
    for (int i = 0; i < 3; ++i) {
        float x0 = rect.min.x + third * static_cast<float>(i);
        float x1 = i == 2 ? rect.max.x : rect.min.x + third * static_cast<float>(i + 1);
        list->AddRectFilled(ImVec2(x0, rect.min.y), ImVec2(x1, rect.max.y), colours[i]);
    }
    end_panel();
}

// The top bar: the toolbar's row. Its commands other than Help come with
// the toolbar itself.
void show_top_bar(App& app, const GuiContext& ctx, const PanelRect& rect, bool& check_updates_requested) {
    PanelFrame frame;
    frame.margin_left = frame.margin_right = 8.0f;
    frame.margin_top = frame.margin_bottom = 6.0f;
    frame.fill = rgb(colours::kPanel);
    frame.border = rgb(colours::kBorder);
    begin_panel("##top_bar", rect, frame);
    show_help_button(ctx, check_updates_requested, app.show_about);
    end_panel();
}

void show_central_area(const PanelRect& rect) {
    PanelFrame frame;
    frame.margin_left = frame.margin_right = frame.margin_top = frame.margin_bottom = 8.0f;
    frame.fill = rgb(colours::kPanel);
    begin_panel("##central", rect, frame);
    end_panel();
}

// The Help menu's "Check for updates…": the Updates window opens in its
// checking state and the update thread, if any, gets a manual request.
void start_manual_update_check(App& app) {
    app.show_updates = true;
    app.update_note.reset();
    app.update_checking = true;
    if (app.update_thread_started) (void)app.update_requests.send(UpdateRequest{});
}

}  // namespace

void update_frame(App& app, GuiContext& ctx) {
    PanelLayout layout = PanelLayout::main_viewport();
    paint_accent_stripe(layout.take_top(kStripeHeight));

    bool check_updates_requested = false;
    show_top_bar(app, ctx, layout.take_top(kTopBarHeight), check_updates_requested);
    if (check_updates_requested) start_manual_update_check(app);

    show_status_row(ctx, layout.take_bottom(status_bar_height(ctx)), app.status_text, app.status_kind,
                    app.store.sessions_path.string());
    show_central_area(layout.rest());

    if (app.show_about) {
        if (!app.about_icon) app.about_icon = ctx.picture(kAboutIconPicture);
        show_about_window(ctx, app.show_about, about_update_text(app.update_state), about_edition_label(),
                          app.about_icon);
    }
}

}  // namespace qv
