#pragma once
// The two windows that ask the user something for a connection: the
// password prompt of a waiting PendingConnect, and the host-key question of
// a tab. Both are drawn in the frame's pass over the windows and act right
// after they are drawn.

#include <cstdint>
#include <string>
#include <string_view>

#include "app/text_fit.h"
#include "app/ui.h"
#include "platform/window/window.h"
#include "session/session.h"
#include "ssh/messages.h"

namespace qv {

struct App;
struct Tab;

// The host-key answer byte before any button was pressed.
inline constexpr std::uint8_t kNoHostKeyAnswer = 255;

// The widths the two windows' bodies keep: the password field's, and the
// host-key question's least width.
inline constexpr float kPasswordPromptWidth = 260.0f;
inline constexpr float kHostKeyBodyWidth = 440.0f;

// Where the password prompt put its parts, for callers that want to know.
struct PasswordPromptLayout {
    PanelRect window, label, field, remember, connect, cancel;
    WrappedText label_lines;  // as drawn
    bool tooltip = false;     // a cut label shown whole beside the pointer
};

struct HostKeyDialogLayout {
    PanelRect window, heading, message, key_type, fingerprint, hint;
    WrappedText heading_lines;  // as drawn
    bool tooltip = false;
    // Left to right, as many as the prompt has (3 for a new key, 2 for a changed one).
    PanelRect buttons[3];
    int button_count = 0;
};

// "user@host:port".
std::string password_prompt_label(const Session& session);
// "title — host label", the host-key question's heading.
std::string host_key_heading(std::string_view title, std::string_view host_label);

// A long user or host name wraps within the body's width instead of
// widening the window; past max_lines (chosen so the buttons stay on the
// main window) the last line is cut with "…" and the whole text goes in a
// tooltip.
WrappedText password_prompt_label_lines(const Session& session, const TextWidth& text_width, std::size_t max_lines);
// The heading wraps within 440 points less the one the bold copy takes.
WrappedText host_key_heading_lines(std::string_view title, std::string_view host_label, const TextWidth& text_width,
                                   std::size_t max_lines);
// How many lines of line_height a name may take in a window over a main
// window viewport_height points high: half of it, at least one line.
std::size_t dialog_name_max_lines(float viewport_height, float line_height);
// The titles with their fixed window identities.
std::string password_prompt_title();
std::string host_key_window_title(bool changed);

// The body of the password prompt, edited in place.
PasswordPromptLayout show_password_prompt(const Session& session, std::string& password, bool& remember,
                                          bool& submit_requested, bool& cancel_requested);
// Connect and Cancel.
void password_prompt_buttons(bool& submit_requested, bool& cancel_requested, PasswordPromptLayout* layout = nullptr);

// The body of the host-key dialog; the buttons write a HostKeyDecision value
// into answer.
HostKeyDialogLayout show_host_key_dialog(const GuiContext& ctx, const HostKeyPrompt& prompt, std::string_view title,
                                         std::uint8_t& answer);
void host_key_dialog_buttons(const HostKeyPrompt& prompt, std::uint8_t& answer, HostKeyDialogLayout* layout = nullptr);

// What the prompt does after its window: Connect stores the password when
// asked (empty deletes) and opens the tab; Cancel or a closed window forget
// the request; otherwise it stays for the next frame.
void finish_password_prompt(App& app, const GuiContext& ctx, bool window_open, bool submit_requested,
                            bool cancel_requested);

// Takes the tab's question out, sends the decision (a handshake that is gone
// is ignored) and, unless it is Reject, shows the tab as authenticating.
void answer_host_key(Tab& tab, HostKeyDecision decision);

// The "Password" window while app.dialogs.pending_connect is present, then its action.
PasswordPromptLayout show_password_prompt_window(App& app, const GuiContext& ctx);

// The host-key window of the first tab, in tab order, with a waiting
// question, then its action. The close button answers Reject.
HostKeyDialogLayout show_host_key_window(App& app, const GuiContext& ctx);

}  // namespace qv
