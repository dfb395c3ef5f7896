/*
 * Draws one of three bodies, chosen by the tab's state, and pushes what the user did as requests
 * instead of carrying it out here. Connecting and Connected return early, so whatever remains is
 * drawn as closed. The live and the closed body share one terminal view, with callbacks built anew
 * for each call; they differ in whether keys reach it and how much of its output is used.
 */
#include "app/tab_body.h"

#include <imgui.h>

#include <cmath>
#include <utility>

#include "app/direct_keys.h"
#include "app/theme.h"
#include "app/ui.h"
#include "core/text.h"
#include "platform/window/fonts.h"

namespace qv {
namespace {

std::vector<std::uint8_t> as_bytes(const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

PanelRect opaque_rect(const term::TerminalViewOutput& out) {
    return PanelRect{ImVec2(out.opaque_x0, out.opaque_y0), ImVec2(out.opaque_x1, out.opaque_y1)};
}

}  // namespace

term::TerminalViewEnv terminal_env(const GuiContext& ctx) {
    term::TerminalViewEnv env;
    // ctx is captured by value, so the callback does not depend on the caller's reference staying
    // alive. The font is looked up at each call and is null while ctx has no fonts.
    env.font_for = [ctx](float size) -> ImFont* {
        const Fonts* fonts = ctx.fonts();
        return fonts ? fonts->mono_for(size) : nullptr;
    };
    env.repaint = [ctx](std::chrono::milliseconds delay) {
        if (delay.count() <= 0) {
            ctx.request_repaint();
        } else {
            ctx.request_repaint_after(delay);
        }
    };
    env.clipboard_text = []() -> std::optional<std::string> {
        const char* text = ImGui::GetClipboardText();
        // ImGui may return null here, and building a std::string from null is undefined.
        if (text == nullptr) return std::nullopt;
        return std::string(text);
    };
    env.copy_text = [](const std::string& text) { ImGui::SetClipboardText(text.c_str()); };
    return env;
}

void tab_body_label(const GuiContext& ctx, std::string_view text) {
    spinner(ctx);
    ImGui::SameLine();
    // Wrapped to the pane, whose width the user changes.
    ImGui::PushTextWrapPos(0.0f);
    text_unformatted(text);
    ImGui::PopTextWrapPos();
}

TabBodyLayout show_tab_body(const GuiContext& ctx, Tab& tab, bool active, std::vector<term::InputEvent>& events,
                            FrameRequests& requests) {
    TabBodyLayout layout;
    if (auto* connecting = tab.state.get_if<TabState::Connecting>()) {
        ImGui::Dummy(ImVec2(0, 20));
        tab_body_label(ctx, connecting->text);
        return layout;
    }
    if (tab.state.is<TabState::Connected>()) {
        // An inactive pane gets this empty list, which leaves the frame's events untouched for the
        // active one. It is a named vector so that the conditional below yields a reference to
        // events and not a copy.
        std::vector<term::InputEvent> none;
        term::TerminalViewOutput out =
            term::show_terminal(tab.terminal, active, active ? events : none, terminal_env(ctx));
        note_terminal_keyboard(tab.id, out.keyboard);
        if (!out.outgoing.empty()) requests.push(TabInputRequest{tab.id, as_bytes(out.outgoing)});
        GridSize grid{out.cols, out.rows};
        // sent_grid is only compared here, not updated, so the same grid is pushed again on a
        // later frame if the view still reports a resize and sent_grid has not caught up.
        if (out.resized && grid != tab.sent_grid) requests.push(TabResizeRequest{tab.id, grid});
        layout.opaque = opaque_rect(out);
        return layout;
    }
    const auto* closed = tab.state.get_if<TabState::Closed>();
    ImGui::Dummy(ImVec2(0, 12));
    ImGui::PushTextWrapPos(0.0f);
    coloured_text(closed ? closed->text : std::string(), rgb(colours::kRed));
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 8));
    if (ImGui::Button(std::string(tr("Reconnect", "Sambungkan ulang")).append("##reconnect").c_str())) {
        requests.push(ReconnectRequest{tab.id, clone_session(tab.session)});
    }
    // Reads the rectangle of the last item, so it has to come before the next Dummy.
    layout.reconnect = PanelRect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    ImGui::Dummy(ImVec2(0, 12));
    ImGui::Separator();
    std::vector<term::InputEvent> none;
    // Only the painted rectangle is taken from the output: keyboard, outgoing bytes and grid
    // changes of a closed tab go nowhere.
    layout.opaque = opaque_rect(term::show_terminal(tab.terminal, false, none, terminal_env(ctx)));
    return layout;
}

}  // namespace qv
