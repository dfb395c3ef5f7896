#pragma once
// Where the program and the system keep things, and the environment.

#include <filesystem>
#include <optional>
#include <string>

namespace qv {

// The running executable (symbolic links resolved); empty when the system does not say.
std::filesystem::path executable_path();

// TMPDIR when set and not empty, else /tmp.
std::filesystem::path temp_dir();

// The value of an environment variable, even an empty one; none when unset.
std::optional<std::string> env_var(const char* name);

// True when the variable is set, whatever its value (empty too).
bool env_present(const char* name);

}  // namespace qv
