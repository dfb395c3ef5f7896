#include "app/direct_keys.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <vector>

#include "app/app.h"
#include "app/frame.h"
#include "app/help_menu.h"
#include "terminal/input.h"
#include "terminal/view/glfw_keys.h"

namespace qv {
namespace {

// The terminal that held the keyboard for its shell in the last frame, and
// the toolkit id it held it through (main thread only).
struct Holder {
    const ImGuiContext* context = nullptr;
    int frame = -1;
    std::uint64_t tab_id = 0;
    ImGuiID active_id = 0;
};
Holder g_holder;

bool with_alt(const KeyboardEvent& e) { return term::mods_from_glfw(e.mods).alt; }

// Keys the view acts on itself rather than sending them as they are.
bool view_takes(const term::InputEvent& e, const DirectKeysTarget& t) {
    if (e.kind != term::InputEvent::Kind::Key || !e.pressed) return false;
    using term::Key;
    if (term::is_find_shortcut(e.key, e.mods) || term::is_copy_shortcut(e.key, e.mods) ||
        term::is_paste_shortcut(e.key, e.mods))
        return true;
    const bool font_key = e.key == Key::Plus || e.key == Key::Equals || e.key == Key::Minus || e.key == Key::Num0;
    if (font_key && term::is_font_modifier(e.mods)) return true;
    if (t.find_open && e.key == Key::F3) return true;
    return t.selection && !e.mods.ctrl && !e.mods.alt && (e.key == Key::Enter || e.key == Key::Space);
}

// The tab of the active pane (the one shown, or the active side of a split).
template <class A>
auto* active_tab(A& app) {
    auto& tabs = app.panes.tabs;
    return tabs.empty() ? nullptr : &tabs[std::min(app.panes.active_tab, tabs.size() - 1)];
}

// The active tab when its terminal held the keyboard at the last frame and
// the toolkit still has it there.
const Tab* holding_tab(const App& app) {
    const ImGuiContext* context = ImGui::GetCurrentContext();
    if (context == nullptr || g_holder.context != context || g_holder.frame != ImGui::GetFrameCount()) return nullptr;
    if (g_holder.active_id == 0 || ImGui::GetActiveID() != g_holder.active_id) return nullptr;
    const Tab* tab = active_tab(app);
    if (tab == nullptr || tab->id != g_holder.tab_id || !tab->state.is<TabState::Connected>() || !tab->link) {
        return nullptr;
    }
    return tab;
}

}  // namespace

DirectKeysPlan plan_direct_keys(std::span<const KeyboardEvent> events, const DirectKeysTarget& target) {
    DirectKeysPlan plan;
    if (!target.shell_holds_keyboard || target.focus_may_move) return plan;
    for (std::size_t i = 0; i < events.size();) {
        // Meta: the character comes right after its key and goes with it.
        std::size_t n = 1;
        const KeyboardEvent& e = events[i];
        if (e.kind == KeyboardEvent::Kind::Key && e.action != GLFW_RELEASE && with_alt(e) && i + 1 < events.size() &&
            events[i + 1].kind == KeyboardEvent::Kind::Char && with_alt(events[i + 1])) {
            n = 2;
        }
        term::TerminalInputQueue queue;
        for (std::size_t k = i; k < i + n; ++k) {
            if (events[k].kind == KeyboardEvent::Kind::Key) {
                term::push_glfw_key(queue, events[k].key, events[k].action, events[k].mods);
            } else {
                term::push_glfw_char(queue, events[k].code_point, events[k].mods);
            }
        }
        const std::vector<term::InputEvent> unit = queue.take();
        if (std::any_of(unit.begin(), unit.end(), [&](const term::InputEvent& u) { return view_takes(u, target); })) {
            break;
        }
        plan.bytes += term::events_to_bytes(unit, target.bracketed_paste, target.application_cursor);
        plan.taken += n;
        i += n;
    }
    return plan;
}

void note_terminal_keyboard(std::uint64_t tab_id, bool held) {
    const ImGuiContext* context = ImGui::GetCurrentContext();
    if (held) {
        g_holder = Holder{context, ImGui::GetFrameCount(), tab_id, ImGui::GetActiveID()};
    } else if (g_holder.tab_id == tab_id && g_holder.context == context) {
        g_holder = Holder{};
    }
}

DirectKeysTarget direct_keys_target(const App& app) {
    DirectKeysTarget t;
    const Tab* tab = holding_tab(app);
    if (tab == nullptr) return t;
    t.shell_holds_keyboard = true;
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    // Between frames no popup is being drawn: any in the stack is open.
    t.focus_may_move = g.OpenPopupStack.Size > 0 || help_menu_was_open() || dialog_open(app) || g.NavMoveSubmitted ||
                       g.NavMoveForwardToNextFrame || g.NavNextActivateId != 0 || g.NavInitRequest ||
                       g.NavWindowingTarget != nullptr || (tab->terminal.find && tab->terminal.find->focus_request);
    t.find_open = tab->terminal.find.has_value();
    t.selection = tab->terminal.selection.has_value();
    t.bracketed_paste = tab->terminal.screen.bracketed_paste();
    t.application_cursor = tab->terminal.screen.application_cursor_keys();
    return t;
}

std::size_t send_direct_keys(App& app, std::span<const KeyboardEvent> events) {
    const DirectKeysPlan plan = plan_direct_keys(events, direct_keys_target(app));
    if (plan.taken == 0) return 0;
    if (!plan.bytes.empty()) {
        Tab* tab = active_tab(app);
        (void)tab->link->send_input(std::vector<std::uint8_t>(plan.bytes.begin(), plan.bytes.end()));
    }
    return plan.taken;
}

void install_direct_keys(App& app, const GuiContext& ctx) {
    ctx.set_keyboard_read_hook([&app](std::span<const KeyboardEvent> events) { return send_direct_keys(app, events); });
}

}  // namespace qv
