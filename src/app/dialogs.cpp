/*
 * Draws the password prompt and the host-key question as ImGui windows and carries out what the
 * user chose. The body functions only record clicks, in two flags or an answer byte, and the
 * show_..._window functions act on them after ImGui::End. What is being asked lives outside the
 * windows: app.dialogs.pending_connect for the password, host_key_prompt in a tab for the key. A
 * window is drawn in each frame in which its optional is set, so taking the value out is what
 * closes it. The returned layouts hold screen rectangles measured while drawing.
 */
#include "app/dialogs.h"

#include <imgui.h>

#include <algorithm>
#include <optional>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "app/app.h"
#include "app/connect.h"
#include "app/fit_view.h"
#include "app/text_field.h"
#include "app/theme.h"
#include "core/text.h"
#include "platform/platform_names.h"
#include "platform/window/fonts.h"
#include "session/keychain.h"

namespace qv {
namespace {

constexpr float kMonoSize = 13.0f;
constexpr float kHintSize = 11.5f;

// The window takes its size from its contents and its place from centre_next_window in every
// frame, so moving, resizing and stored settings are all turned off.
constexpr ImGuiWindowFlags kDialogFlags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                          ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                                          ImGuiWindowFlags_NoSavedSettings;

// In screen coordinates, and about the item submitted last, so it has to be read before the next
// widget is drawn.
PanelRect last_item_rect() { return PanelRect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}; }

// Asks ImGui for the current window, so it belongs between Begin and End.
PanelRect current_window_rect() {
    const ImVec2 pos = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    return PanelRect{pos, ImVec2(pos.x + size.x, pos.y + size.y)};
}

// The next item starts exactly `gap` points below the last one.
void gap_after_last_item(float gap) {
    // An absolute cursor position takes the place of the style's item spacing, which would
    // otherwise add to the gap. The x stays where the cursor already was.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, ImGui::GetItemRectMax().y + gap));
}

// Pinned to the centre of the main window, so it cannot be dragged away.
void centre_next_window() {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The pivot of 0.5, 0.5 puts the window's middle, not its corner, on the point. It applies to
    // the next Begin, and again in each frame, so a window that grows with its contents stays
    // centred.
    ImGui::SetNextWindowPos(ImVec2(vp->WorkPos.x + vp->WorkSize.x * 0.5f, vp->WorkPos.y + vp->WorkSize.y * 0.5f),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
}

// The monospace font of the window, or the current one without fonts.
class ScopedMonoFont {
public:
    explicit ScopedMonoFont(const GuiContext& ctx) {
        const Fonts* fonts = ctx.fonts();
        // Missing fonts and a missing monospace face both end as a null pointer, which pushes
        // nothing.
        if (ImFont* f = fonts != nullptr ? fonts->mono_for(kMonoSize) : nullptr) {
            ImGui::PushFont(f);
            pushed_ = true;
        }
    }
    ~ScopedMonoFont() {
        if (pushed_) ImGui::PopFont();
    }
    // A copy would pop the same font a second time and unbalance ImGui's font stack.
    ScopedMonoFont(const ScopedMonoFont&) = delete;
    ScopedMonoFont& operator=(const ScopedMonoFont&) = delete;

private:
    bool pushed_ = false;
};

std::string joined_lines(const WrappedText& wrapped) {
    std::string out;
    for (const std::string& line : wrapped.lines) {
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

// Measures with the font that is current, so call it before switching to another font than the
// name is drawn in.
std::size_t name_lines_here() {
    return dialog_name_max_lines(ImGui::GetMainViewport()->WorkSize.y, ImGui::GetTextLineHeight());
}

// A button whose identity stays when the language changes its text.
bool fixed_id_button(std::string_view label, std::string_view id) {
    std::string full(label);
    // ImGui takes the identity only from "###" onwards: "Cancel###cancel" and "Batal###cancel" are
    // the same button, and the part from "###" is not shown.
    full += "###";
    full += id;
    return ImGui::Button(full.c_str());
}

}  // namespace

std::string password_prompt_label(const Session& session) {
    return fmt::format("{}@{}", session.username, fmt::format("{}:{}", session.host, session.port));
}

std::string host_key_heading(std::string_view title, std::string_view host_label) {
    return fmt::format("{} — {}", title, host_label);
}

WrappedText password_prompt_label_lines(const Session& session, const TextWidth& text_width, std::size_t max_lines) {
    return wrap_text(password_prompt_label(session), kPasswordPromptWidth, max_lines, text_width);
}

WrappedText host_key_heading_lines(std::string_view title, std::string_view host_label, const TextWidth& text_width,
                                   std::size_t max_lines) {
    // The bold copy sits one point to the right.
    return wrap_text(host_key_heading(title, host_label), kHostKeyBodyWidth - 1.0f, max_lines, text_width);
}

std::size_t dialog_name_max_lines(float viewport_height, float line_height) {
    // Written as negated comparisons so that NaN also ends here, as zero and negative heights do,
    // before the division and the cast.
    if (!(line_height > 0.0f) || !(viewport_height > 0.0f)) return 1;
    // A viewport 600 high with lines of 20 gives 600 * 0.5 / 20 = 15 lines. One 30 high gives
    // 0.75, which the cast cuts to 0 and max raises to 1.
    return std::max<std::size_t>(1, static_cast<std::size_t>(viewport_height * 0.5f / line_height));
}

std::string password_prompt_title() {
    std::string title(tr("Password", "Kata sandi"));
    title += "###password_prompt";
    return title;
}

std::string host_key_window_title(bool changed) {
    std::string title(changed ? tr("WARNING: host key changed", "PERINGATAN: host key berubah")
                              : tr("New server", "Server baru"));
    // Both titles share one identity, so ImGui sees the same window whichever question it shows.
    title += "###host_key";
    return title;
}

// The flags are only ever set here, never cleared, so a submit already requested by Enter in the
// field survives. The caller starts them at false.
void password_prompt_buttons(bool& submit_requested, bool& cancel_requested, PasswordPromptLayout* layout) {
    if (fixed_id_button(tr("Connect", "Sambungkan"), "connect")) submit_requested = true;
    if (layout != nullptr) layout->connect = last_item_rect();
    ImGui::SameLine();
    if (fixed_id_button(tr("Cancel", "Batal"), "cancel")) cancel_requested = true;
    if (layout != nullptr) layout->cancel = last_item_rect();
}

PasswordPromptLayout show_password_prompt(const Session& session, std::string& password, bool& remember,
                                          bool& submit_requested, bool& cancel_requested) {
    PasswordPromptLayout layout;
    layout.label_lines = password_prompt_label_lines(session, current_font_width(), name_lines_here());
    text_unformatted(joined_lines(layout.label_lines));
    layout.label = last_item_rect();
    // The hover test is about the last item, so it has to come before the field is drawn.
    if (layout.label_lines.cut && ImGui::IsItemHovered()) {
        full_text_tooltip(password_prompt_label(session));
        layout.tooltip = true;
    }
    gap_after_last_item(8.0f);

    // The field keeps the keyboard; once active its own text wins, and when a
    // newer connect replaces the request under it, it lets go and starts
    // again from the new request's empty text.
    const TextField field = text_field("##password", password,
                                       {.width = kPasswordPromptWidth,
                                        .flags = ImGuiInputTextFlags_Password | ImGuiInputTextFlags_EnterReturnsTrue,
                                        .keep_keyboard = true});
    // Enter in the field takes the same path as the Connect button.
    if (field.entered) submit_requested = true;
    layout.field = field.box;
    gap_after_last_item(6.0f);

    // The visible text depends on the language and the store's name; the suffix keeps the
    // checkbox's identity apart from both.
    const std::string remember_label = trf("Remember in {}", "Ingat di {}", secret_store_name().get()) + "###remember";
    ImGui::Checkbox(remember_label.c_str(), &remember);
    layout.remember = last_item_rect();
    gap_after_last_item(10.0f);

    password_prompt_buttons(submit_requested, cancel_requested, &layout);
    return layout;
}

void host_key_dialog_buttons(const HostKeyPrompt& prompt, std::uint8_t& answer, HostKeyDialogLayout* layout) {
    struct Choice {
        Bilingual label;
        const char* id;
        HostKeyDecision decision;
    };
    static constexpr Choice kNewKey[] = {
        {{"Trust and connect", "Percayai dan sambungkan"}, "trust", HostKeyDecision::TrustAndSave},
        {{"Connect once", "Sambungkan sekali"}, "once", HostKeyDecision::ConnectOnce},
        {{"Cancel", "Batal"}, "cancel", HostKeyDecision::Reject},
    };
    // A changed key has no choice to connect once: going on means replacing the saved key.
    // Disconnect stands first.
    static constexpr Choice kChangedKey[] = {
        {{"Disconnect", "Putuskan"}, "disconnect", HostKeyDecision::Reject},
        {{"Replace the saved key and connect", "Ganti host key tersimpan dan sambungkan"}, "replace",
         HostKeyDecision::TrustAndSave},
    };
    // The arrays differ in length, 3 and 2, so spans give the loop one type for both.
    std::span<const Choice> choices = prompt.changed ? std::span<const Choice>(kChangedKey) : std::span<const Choice>(kNewKey);
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        if (fixed_id_button(choices[i].label.get(), choices[i].id)) {
            // Without a press the answer keeps the value it came with, kNoHostKeyAnswer from
            // show_host_key_window.
            answer = static_cast<std::uint8_t>(choices[i].decision);
        }
        if (layout != nullptr) {
            // The layout has room for three buttons; a fourth choice in either table needs a
            // larger array there.
            layout->buttons[i] = last_item_rect();
            layout->button_count = static_cast<int>(i + 1);
        }
    }
}

HostKeyDialogLayout show_host_key_dialog(const GuiContext& ctx, const HostKeyPrompt& prompt, std::string_view title,
                                         std::uint8_t& answer) {
    HostKeyDialogLayout layout;
    // The body's left edge, kept for the fingerprint's width and for the button row at the end.
    const float left = ImGui::GetCursorScreenPos().x;
    // Sets the body's width without taking a row.
    const ImVec2 top = ImGui::GetCursorPos();
    ImGui::Dummy(ImVec2(kHostKeyBodyWidth, 0.0f));
    // Even an item of no height moves the cursor down by the item spacing; going back lets the
    // heading start at the top.
    ImGui::SetCursorPos(top);
    // The wrap position is local to the window, unlike the screen coordinates in left, and stays
    // in force until the pop below.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kHostKeyBodyWidth);

    layout.heading_lines = host_key_heading_lines(title, prompt.host_label, current_font_width(), name_lines_here());
    strong_text(joined_lines(layout.heading_lines), ImGui::GetColorU32(ImGuiCol_Text), kHostKeyBodyWidth);
    layout.heading = last_item_rect();
    if (layout.heading_lines.cut && ImGui::IsItemHovered()) {
        full_text_tooltip(host_key_heading(title, prompt.host_label));
        layout.tooltip = true;
    }
    gap_after_last_item(8.0f);

    if (prompt.changed) {
        coloured_text(tr("The server sent a different key from the one saved for it. Someone may be intercepting the "
                         "connection — or the server was reinstalled. Only continue if you know why the key changed.",
                         "Server mengirim host key yang berbeda dari yang tersimpan. Bisa jadi ada pihak yang menyadap "
                         "koneksi — atau server dipasang ulang. Lanjutkan hanya jika Anda tahu mengapa host key-nya "
                         "berubah."),
                      rgb(colours::kRed));
    } else {
        text_unformatted(tr("First connection to this server. Check that the fingerprint matches the server's before "
                            "trusting it:",
                            "Koneksi pertama ke server ini. Pastikan fingerprint-nya sama dengan milik server sebelum "
                            "memercayainya:"));
    }
    layout.message = last_item_rect();
    gap_after_last_item(8.0f);

    {
        // The block ends the monospace font before the gap and the hint, which has a font of its
        // own.
        ScopedMonoFont mono(ctx);
        text_unformatted(prompt.key_type);
        layout.key_type = last_item_rect();
        // The width left up to the body's right edge: with left at 100 and the cursor also at 100,
        // 100 + 440 - 100 = 440. A cursor further right gets that much less.
        strong_text(prompt.fingerprint, ImGui::GetColorU32(ImGuiCol_Text),
                    left + kHostKeyBodyWidth - ImGui::GetCursorScreenPos().x);
        layout.fingerprint = last_item_rect();
    }
    gap_after_last_item(4.0f);

    {
        ScopedFont small(ctx, kHintSize);
        coloured_text(tr("On the server: ssh-keygen -lf /etc/ssh/ssh_host_ed25519_key.pub",
                         "Di server: ssh-keygen -lf /etc/ssh/ssh_host_ed25519_key.pub"),
                      rgb(colours::kMuted));
        layout.hint = last_item_rect();
    }
    ImGui::PopTextWrapPos();
    gap_after_last_item(10.0f);

    ImGui::SetCursorScreenPos(ImVec2(left, ImGui::GetCursorScreenPos().y));
    host_key_dialog_buttons(prompt, answer, &layout);
    return layout;
}

void finish_password_prompt(App& app, const GuiContext& ctx, bool window_open, bool submit_requested,
                            bool cancel_requested) {
    if (!app.dialogs.pending_connect) return;
    // Submit is looked at first, so it wins if a cancel or a closed window comes in the same
    // frame.
    if (submit_requested) {
        // Moved out and reset before anything else happens, so one request opens one tab and the
        // next frame draws no prompt.
        PendingConnect pending = std::move(*app.dialogs.pending_connect);
        app.dialogs.pending_connect.reset();
        if (pending.remember) {
            // An empty password removes the stored one.
            auto stored = store_session_password(pending.session.id, pending.password);
            // A failed save is only reported in the status; the connect goes on with the typed
            // password.
            if (!stored) {
                set_status(app,
                           trf("Password not saved: {}", "Kata sandi tidak tersimpan: {}", stored.error().display()),
                           StatusKind::Error);
            }
        }
        // The moves come last because saving above still reads the session's id and the password.
        // An empty password is passed as a present, empty string, not as an absent one.
        open_ssh_tab(app, std::move(pending.session), std::move(pending.password), pending.mode, pending.tab_id, ctx);
    } else if (cancel_requested || !window_open) {
        app.dialogs.pending_connect.reset();
    }
}

void answer_host_key(Tab& tab, HostKeyDecision decision) {
    // The question is taken out below before the reply is sent, so a second call for the same
    // question does nothing.
    if (!tab.host_key_prompt) return;
    HostKeyPrompt prompt = std::move(*tab.host_key_prompt);
    tab.host_key_prompt.reset();
    // A handshake that has ended no longer listens; nothing to tell anyone.
    (void)std::move(prompt.reply).send(decision);
    if (decision != HostKeyDecision::Reject) {
        tab.state = TabState{TabState::Connecting{std::string(tr("Authenticating…", "Autentikasi…"))}};
    }
}

PasswordPromptLayout show_password_prompt_window(App& app, const GuiContext& ctx) {
    PasswordPromptLayout layout;
    if (!app.dialogs.pending_connect) return layout;
    // ImGui sets this to false when the title bar's close button is pressed.
    bool open = true;
    bool submit_requested = false;
    bool cancel_requested = false;
    centre_next_window();
    const std::string title = password_prompt_title();
    if (ImGui::Begin(title.c_str(), &open, kDialogFlags)) {
        PendingConnect& pending = *app.dialogs.pending_connect;
        layout = show_password_prompt(pending.session, pending.password, pending.remember, submit_requested,
                                      cancel_requested);
        layout.window = current_window_rect();
    }
    // ImGui wants End after every Begin, even one that returned false, so it stays outside the if.
    ImGui::End();
    // Runs only now because it may empty pending_connect, which the body edits through a
    // reference.
    finish_password_prompt(app, ctx, open, submit_requested, cancel_requested);
    return layout;
}

HostKeyDialogLayout show_host_key_window(App& app, const GuiContext& ctx) {
    HostKeyDialogLayout layout;
    // One question at a time: a later tab's waits until the earlier one is answered, then shows in
    // a following frame.
    auto it = std::find_if(app.panes.tabs.begin(), app.panes.tabs.end(),
                           [](const Tab& t) { return t.host_key_prompt.has_value(); });
    if (it == app.panes.tabs.end()) return layout;
    Tab& tab = *it;
    const std::string tab_title = tab.title;
    bool open = true;
    std::uint8_t answer = kNoHostKeyAnswer;
    centre_next_window();
    const std::string title = host_key_window_title(tab.host_key_prompt->changed);
    if (ImGui::Begin(title.c_str(), &open, kDialogFlags)) {
        layout = show_host_key_dialog(ctx, *tab.host_key_prompt, tab_title, answer);
        layout.window = current_window_rect();
    }
    ImGui::End();
    // Closing the window overrides a button pressed in the same frame, so it cannot end in
    // trusting the key.
    if (!open) answer = static_cast<std::uint8_t>(HostKeyDecision::Reject);
    // The question stays in the tab and is drawn again in the next frame. This works as long as no
    // HostKeyDecision has the value 255.
    if (answer == kNoHostKeyAnswer) return layout;
    answer_host_key(tab, static_cast<HostKeyDecision>(answer));
    return layout;
}

}  // namespace qv
