#pragma once
// What the update thread reports to the user interface, and what it is asked.

#include <string>
#include <variant>
#include <vector>

namespace qv {

// One change-log entry: the version it describes and its lines in both
// languages.
struct Notes {
    std::string version;
    std::vector<std::string> lines_en;
    std::vector<std::string> lines_id;

    friend bool operator==(const Notes&, const Notes&) = default;
};

namespace update_event {
// A version newer than ours, with the notes of the versions up to it,
// newest first.
struct Available {
    std::string version;
    std::vector<Notes> notes;
    friend bool operator==(const Available&, const Available&) = default;
};
// After a manual check that found nothing newer.
struct UpToDate {
    friend bool operator==(const UpToDate&, const UpToDate&) = default;
};
struct Failed {
    std::string text;
    bool manual = false;
    friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace update_event

using UpdateEvent = std::variant<update_event::Available, update_event::UpToDate, update_event::Failed>;

// A manual check, asked for by the Help menu.
struct UpdateRequest {};

}  // namespace qv
