/*
 * Names this user's private folder and opens it after checking what is really there. The order
 * matters: create, refuse a link, open, then check type, owner and mode on the descriptor, so that
 * a swap of the path in between cannot change what was checked.
 */
#include "platform/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "core/text.h"
#include "platform/paths.h"

namespace qv {
namespace fs = std::filesystem;

fs::path private_folder() { return temp_dir() / ("Quorvane-" + std::to_string(::geteuid())); }

Result<Fd> open_private_folder(const fs::path& folder) {
    const std::string name = folder.string();
    std::error_code ec;
    // The error is ignored on purpose: if a parent is still missing, the mkdir below fails and
    // reports it.
    fs::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return fail(errno_error(errno).context(trf("creating the folder {}", "membuat folder {}", name)));
    }
    struct stat st{};
    if (::lstat(folder.c_str(), &st) != 0) return fail(errno_error(errno).context(name));
    // O_NOFOLLOW would refuse a link as well; this check gives the clearer message.
    if (S_ISLNK(st.st_mode)) {
        return fail(trf("{} is a symbolic link, not a folder", "{} adalah tautan simbolik, bukan folder", name));
    }
    // No following of links, and what was checked is what is used.
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return fail(errno_error(errno).context(trf("opening the folder {}", "membuka folder {}", name)));
    if (::fstat(fd.get(), &st) != 0) return fail(errno_error(errno).context(name));
    if (!S_ISDIR(st.st_mode)) return fail(trf("{} is not a folder", "{} bukan folder", name));
    if (st.st_uid != ::geteuid()) {
        return fail(trf("the folder {} belongs to another user", "folder {} milik pengguna lain", name));
    }
    // Mode 0755 leaves 055 under the mask and is reset to 0700; 0700 leaves 0 and is not touched.
    if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) {
        return fail(errno_error(errno).context(trf("making the folder {} private", "menjadikan folder {} pribadi", name)));
    }
    return fd;
}

}  // namespace qv
