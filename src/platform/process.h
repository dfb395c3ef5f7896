#pragma once
// Starting other programs: always an argument list, never a shell, so no text
// that reaches argv is ever interpreted.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace qv {

struct ProcessOptions {
    // Written to the child's stdin, which is then closed; none: stdin is /dev/null.
    std::optional<std::string> stdin_text;
    // Set in the child on top of our own environment (same name: replaced).
    std::map<std::string, std::string> env;
    // None: wait as long as it takes. On expiry the child and everything it
    // started in its process group are killed and the run is an error.
    std::optional<std::chrono::milliseconds> timeout;
};

struct ProcessOutput {
    int exit_code = -1;  // -1 when killed by a signal
    int signal = 0;      // the signal that ended it, 0 after a normal exit
    std::string out;
    std::string err;
};

// Runs argv[0] (a bare name is searched on PATH) to its end with stdout and
// stderr captured. Errors: an empty list, a program that cannot be started
// ("cannot start foo: No such file or directory"), the timeout
// ("running foo: timed out"). A non-zero exit is not an error: see exit_code.
// The run ends when the child has exited and its pipes are drained, even if a
// grandchild still holds them open.
Result<ProcessOutput> run_process(const std::vector<std::string>& argv,
                                  const ProcessOptions& options = {});

// Starts argv[0] in its own session without waiting for it, stdin, stdout and
// stderr on /dev/null. It leaves no zombie. A program that cannot be started
// is an error, as for run_process; what it does later is not reported.
Result<void> spawn_detached(const std::vector<std::string>& argv);

}  // namespace qv
