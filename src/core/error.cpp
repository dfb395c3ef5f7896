/*
 * Turns errno values into Errors; given `what`, that becomes the message and the system's text its
 * cause.
 */
#include "core/error.h"

#include "core/os.h"

namespace qv {

std::string system_error_text(int err) { return os::error_text(err); }

Error errno_error(int err) { return Error(system_error_text(err)); }

Error errno_error(int err, std::string what) { return errno_error(err).context(std::move(what)); }

}  // namespace qv
