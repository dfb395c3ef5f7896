#include "tools/key_generator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "core/text.h"
#include "platform/dialogs.h"
#include "platform/paths.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

Error os_error(int err) { return Error(system_error_text(err)); }

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::string random_suffix() {
    std::array<std::uint8_t, 6> bytes{};
    (void)ssh_key_detail::system_random(bytes);  // a clash is caught by O_EXCL
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// A link to a regular file is followed, so a key kept elsewhere through a
// link is replaced where it lives; anything else at the path is replaced.
fs::path write_target(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    if (ec || ::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return path;
    return real;
}

// A new file beside the target, renamed over it once it is whole: the
// target is never seen half written, and never keeps the mode of an older
// file. `private_mode`: exactly 0600; else 0666 less the umask.
Result<void> write_file_replacing(const fs::path& path, std::string_view bytes, bool private_mode) {
    const fs::path target = write_target(path);
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fail(os_error(EISDIR));
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    fs::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 20 && fd < 0; ++attempt) {
        temp = folder / ("." + target.filename().string() + ".tmp-" + random_suffix());
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, private_mode ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) return fail(os_error(errno));
    }
    if (fd < 0) return fail(os_error(EEXIST));
    auto abandon = [&](int err) -> Result<void> {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return fail(os_error(err));
    };
    // The umask may take more than group and others' bits away.
    if (private_mode && ::fchmod(fd, 0600) != 0) return abandon(errno);
    if (auto r = write_all(fd, bytes); !r) {
        ::close(fd);
        ::unlink(temp.c_str());
        return r;
    }
    if (::fsync(fd) != 0) return abandon(errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return abandon(errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) return abandon(errno);
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        (void)::fsync(dir);  // the file is in place; a folder that cannot be synced changes nothing
        ::close(dir);
    }
    return {};
}

}  // namespace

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

void start_key_generation(KeyGeneratorState& state, std::function<void()> repaint) {
    KeyGenerationJob job{
        .key_type = state.key_type,
        .comment = state.comment,
        .passphrase = state.passphrase,
        .slot = make_result_slot<Result<GeneratedKeyPair>>(),
        .repaint = std::move(repaint),
    };
    auto slot = job.slot;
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
        if (::mkdir(folder.c_str(), 0700) == 0) (void)::chmod(folder.c_str(), 0700);
    }
    return folder;
}

std::string_view suggested_key_file_name(KeyType type) {
    return type == KeyType::Ed25519 ? "id_ed25519" : "id_rsa";
}

fs::path public_key_path(const fs::path& private_key) {
    fs::path out = private_key;
    out += ".pub";
    return out;
}

Result<void> write_key_pair(const GeneratedKeyPair& pair, const fs::path& path) {
    if (auto r = write_file_replacing(path, pair.private_key, true); !r) return r;
    return write_file_replacing(public_key_path(path), pair.public_key + "\n", false);
}

void save_key_pair(KeyGeneratorState& state) {
    if (!state.result) return;
    SaveDialogOptions options;
    options.file_name = std::string(suggested_key_file_name(state.result->key_type));
    if (auto folder = key_save_start_folder()) options.start_folder = *folder;
    auto chosen = save_file_dialog_checked(options);
    if (chosen && !*chosen) return;
    Result<void> written = chosen ? write_key_pair(*state.result, **chosen) : Result<void>(fail(chosen.error()));
    if (!written) {
        state.status = KeyGeneratorStatus{trf("Could not save: {}", "Gagal menyimpan: {}", written.error().display()),
                                          false};
        return;
    }
    const fs::path& path = **chosen;
    state.status = KeyGeneratorStatus{
        trf("Saved {} and {}.", "Tersimpan {} dan {}.", path.string(), public_key_path(path).string()), true};
}

}  // namespace qv
