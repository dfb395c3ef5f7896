#pragma once
// What the update thread and the application state exchange (the updater's
// types), and the application's view of them.

#include <string>
#include <variant>

#include "updater/update_types.h"

namespace qv {

struct UpdateNone {};
struct UpdateAvailable {
    std::string version;
};
using UpdateState = std::variant<UpdateNone, UpdateAvailable>;

}  // namespace qv
