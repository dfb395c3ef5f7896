#pragma once
// The SSH key generator window's state and what its buttons do: a
// generation on a thread of its own, its outcome taken once a frame, and
// the pair saved as the private key file and its ".pub" beside it.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "tools/ssh_key.h"

namespace qv {

struct KeyGeneratorStatus {
    std::string text;
    bool ok = false;
};

// A default-made state is the window's fresh one, save for the comment
// that the Tools page fills in (default_key_comment).
struct KeyGeneratorState {
    KeyType key_type = KeyType::Ed25519;
    std::string comment;
    std::string passphrase;
    std::string passphrase_repeat;
    std::shared_ptr<KeyGenerationSlot> job;  // present exactly while a generation runs
    std::optional<GeneratedKeyPair> result;  // the pair on show
    std::optional<KeyGeneratorStatus> status;
};

// Takes the running generation's outcome when it has come: a pair replaces
// the one on show and clears the status; a failure becomes the status.
void apply_key_generation_result(KeyGeneratorState& state);

bool key_generation_running(const KeyGeneratorState& state);
// Byte for byte.
bool passphrases_differ(const KeyGeneratorState& state);
// The passphrases agree and nothing runs.
bool can_generate_key(const KeyGeneratorState& state);

// Starts `run_key_generation` with the form's values on a new detached
// thread; the pair on show goes at once, the status stays until the outcome.
// `repaint` is called by the thread when its outcome is ready.
void start_key_generation(KeyGeneratorState& state, std::function<void()> repaint);

// HOME/.ssh, created (mode 0700) when missing; none without HOME or with
// an empty one. A folder that cannot be made is still the start folder.
std::optional<std::filesystem::path> key_save_start_folder();

// "id_ed25519" / "id_rsa".
std::string_view suggested_key_file_name(KeyType type);

// The path with ".pub" appended to its last component.
std::filesystem::path public_key_path(const std::filesystem::path& private_key);

// Writes the private key at `path` with mode 0600 (also over an existing
// file) and the public line with a line feed beside it; each through a new
// file renamed into place. A failure on the ".pub" leaves the private key
// written. The error is the system's text.
Result<void> write_key_pair(const GeneratedKeyPair& pair, const std::filesystem::path& path);

// Asks where with the save dialog, writes both files and sets the status:
// "Saved {} and {}." or "Could not save: {}". A cancel changes nothing.
void save_key_pair(KeyGeneratorState& state);

}  // namespace qv
