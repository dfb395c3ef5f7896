#pragma once
// What the update thread and the application state exchange. The thread's
// work itself (checks, release service, change log) is the updater's.

#include <string>
#include <variant>
#include <vector>

namespace qv {

// One change-log entry.
struct Notes {
    std::string version;
    std::vector<std::string> lines_en;
    std::vector<std::string> lines_id;
};

namespace update_event {
struct Available {
    std::string version;
    std::vector<Notes> notes;
};
// After a manual check that found nothing newer.
struct UpToDate {};
struct Failed {
    std::string text;
    bool manual = false;
};
}  // namespace update_event

using UpdateEvent = std::variant<update_event::Available, update_event::UpToDate, update_event::Failed>;

// A manual check, asked for by the Help menu.
struct UpdateRequest {};

struct UpdateNone {};
struct UpdateAvailable {
    std::string version;
};
using UpdateState = std::variant<UpdateNone, UpdateAvailable>;

}  // namespace qv
