/*
 * Runs a key generation on a detached thread and saves the finished pair. start_key_generation
 * gives the thread copies of the form's values and a shared slot; apply_key_generation_result must
 * be called until it moves the outcome into the state, from where save_key_pair writes it. A
 * non-null `job` means a generation is running, so it is set only after the thread has started and
 * cleared when the outcome is taken.
 */
#include "tools/key_generator.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "core/text.h"
#include "platform/dialogs.h"
#include "platform/file_replace.h"
#include "platform/paths.h"

namespace qv {

namespace fs = std::filesystem;

void apply_key_generation_result(KeyGeneratorState& state) {
    if (!state.job) return;
    auto outcome = state.job->take();
    if (!outcome) return;
    state.job.reset();
    if (*outcome) {
        state.result = std::move(**outcome);
        state.status.reset();
    } else {
        state.status = KeyGeneratorStatus{outcome->error().display(), false};
    }
}

bool key_generation_running(const KeyGeneratorState& state) { return state.job != nullptr; }

bool passphrases_differ(const KeyGeneratorState& state) { return state.passphrase != state.passphrase_repeat; }

bool can_generate_key(const KeyGeneratorState& state) {
    return !passphrases_differ(state) && !key_generation_running(state);
}

// Does not consult can_generate_key; that check is the caller's.
void start_key_generation(KeyGeneratorState& state, std::function<void()> repaint) {
    KeyGenerationJob job{
        .key_type = state.key_type,
        .comment = state.comment,
        .passphrase = state.passphrase,
        .slot = make_result_slot<Result<GeneratedKeyPair>>(),
        .repaint = std::move(repaint),
    };
    // Taken before `job` is moved into the thread, which leaves its members unusable here.
    auto slot = job.slot;
    // The old pair goes first, so save_key_pair has nothing to write until the new one arrives.
    state.result.reset();
    try {
        std::thread(run_key_generation, std::move(job)).detach();
    } catch (const std::system_error& e) {
        state.status = KeyGeneratorStatus{
            Error(e.code().message()).context(std::string(tr("Could not start the generation",
                                                             "Pembuatan key tidak dapat dimulai"))).display(),
            false};
        return;
    }
    state.job = std::move(slot);
}

std::optional<fs::path> key_save_start_folder() {
    const auto home = env_var("HOME");
    if (!home || home->empty()) return std::nullopt;
    const fs::path folder = fs::path(*home) / ".ssh";
    std::error_code ec;
    if (!fs::exists(folder, ec)) {
        // The folder holds private keys: ssh wants it private, and a new one
        // starts that way (parents get the ordinary permissions).
        fs::create_directories(folder.parent_path(), ec);
        // mkdir's mode is reduced by the umask; chmod sets exactly 0700. It runs only if this call
        // made the folder, so an existing one keeps its permissions.
        if (::mkdir(folder.c_str(), 0700) == 0) (void)::chmod(folder.c_str(), 0700);
    }
    return folder;
}

std::string_view suggested_key_file_name(KeyType type) {
    return type == KeyType::Ed25519 ? "id_ed25519" : "id_rsa";
}

fs::path public_key_path(const fs::path& private_key) {
    fs::path out = private_key;
    // Appended, not swapped for an extension: "key.old" gives "key.old.pub".
    out += ".pub";
    return out;
}

Result<void> write_key_pair(const GeneratedKeyPair& pair, const fs::path& path) {
    // If the private key cannot be written, no public file is touched.
    if (auto r = replace_file_contents(path, pair.private_key, {.mode = ReplacedMode::Private}); !r) return r;
    return replace_file_contents(public_key_path(path), pair.public_key + "\n", {.mode = ReplacedMode::New});
}

void save_key_pair(KeyGeneratorState& state) {
    if (!state.result) return;
    SaveDialogOptions options;
    options.file_name = std::string(suggested_key_file_name(state.result->key_type));
    if (auto folder = key_save_start_folder()) options.start_folder = *folder;
    auto chosen = save_file_dialog_checked(options);
    // A dialog that worked but holds no path was cancelled, and the status stays as it was. A
    // dialog error goes on and is reported like a failed write.
    if (chosen && !*chosen) return;
    Result<void> written = chosen ? write_key_pair(*state.result, **chosen) : Result<void>(fail(chosen.error()));
    if (!written) {
        state.status = KeyGeneratorStatus{trf("Could not save: {}", "Gagal menyimpan: {}", written.error().display()),
                                          false};
        return;
    }
    // A path is certain here, since a dialog error has already returned through `written`.
    const fs::path& path = **chosen;
    state.status = KeyGeneratorStatus{
        trf("Saved {} and {}.", "Tersimpan {} dan {}.", path.string(), public_key_path(path).string()), true};
}

}  // namespace qv
