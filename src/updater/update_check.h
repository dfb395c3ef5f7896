#pragma once
// The update check: the release service says which version is the newest;
// when that is newer than ours, the change log gives the notes of the
// versions in between. And the loop of the update thread around it.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/event_channel.h"
#include "updater/https_get.h"
#include "updater/update_types.h"

namespace qv {

// The two outside servers; not settings. Tests point both at a local server
// through update_service_at.
inline constexpr std::string_view kUpdateServiceHost = "api.quorvane.org";
inline constexpr std::string_view kDownloadHost = "unduh.quorvane.org";
inline constexpr std::string_view kReleasePath = "/api/aplikasi/quorvane-mac";
inline constexpr std::string_view kChangeLogPath = "/apps/quorvane/mac/changelog.json";

// How long the update thread waits for a request before its next automatic
// check, counted from the end of the last check.
inline constexpr std::chrono::seconds kUpdateInterval{21600};

struct UpdateService {
    std::string release_url;
    std::string change_log_url;
    // Trust this CA alone (tests); none: the system's authorities.
    std::optional<std::filesystem::path> ca_file;
    HttpsLimits limits;
};

// The fixed hosts with the fixed paths.
UpdateService default_update_service();
// Both paths on one origin ("https://127.0.0.1:8443"), for tests.
UpdateService update_service_at(std::string_view origin, std::optional<std::filesystem::path> ca_file);

// "Quorvane/1.1.20 (pembaruan)".
std::string update_user_agent();

// Asks the GUI for a frame; may be called from any thread.
using Repaint = std::function<void()>;

// One check. Sends Available, or UpToDate when manual, itself (each followed
// by a repaint); its error is the caller's to report. The error's texts are
// in the language set at the moment of the failure.
Result<void> check_for_update(bool manual, const EventSender<UpdateEvent>& events, const Repaint& repaint,
                              const UpdateService& service);

// The body of the update thread: an automatic check at once, then waits at
// most `interval` from the end of each check for a request; a timeout starts
// an automatic check, a request a manual one (requests are not merged), a
// closed request channel ends the loop. A failed check is sent as Failed
// with its manual flag, followed by a repaint.
using UpdateCheck = std::function<Result<void>(bool manual)>;
void run_update_loop(const EventSender<UpdateEvent>& events, EventReceiver<UpdateRequest>& requests,
                     const Repaint& repaint, const UpdateCheck& check, std::chrono::milliseconds interval);

}  // namespace qv
