/*
 * Makes the paths of local edit copies and recognises them again later. make_edit_copy_path vets
 * the server's name, opens both parent folders as private ones and only then makes a fresh UUID
 * folder; the copy itself is not created here. edit_folder_of goes the other way and answers only
 * for paths of that same shape, so the two must change together.
 */
#include "sftp/edit_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/text.h"
#include "core/utf8.h"
#include "core/uuid.h"
#include "platform/private_folder.h"
#include "sftp/local_file.h"

namespace qv {
namespace fs = std::filesystem;

namespace {

// Lower-case hex only: the same UUID in capitals is refused. The length check comes first because
// the fixed indexes below rely on it; index 14 is the version digit and index 19 the variant.
bool is_uuid_v4(const std::string& s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return s[14] == '4' && (s[19] == '8' || s[19] == '9' || s[19] == 'a' || s[19] == 'b');
}

}  // namespace

fs::path edit_root() { return private_folder() / "edit"; }

Error unsafe_name_error(std::string_view name) {
    return Error(trf("the server's name cannot be used as a local file name: {}",
                     "nama dari server tidak bisa dipakai sebagai nama berkas lokal: {}", decode_utf8_lossy(name)));
}

Result<std::string> local_name_for(std::string_view remote_name) {
    if (!is_safe_local_name(remote_name)) return fail(unsafe_name_error(remote_name));
    return std::string(remote_name);
}

Result<fs::path> make_edit_copy_path(std::string_view remote_name) {
    const Bilingual context{"preparing the local copy", "menyiapkan salinan lokal"};
    auto name = local_name_for(remote_name);
    if (!name) return fail(name.error().context(std::string(context.get())));
    // Both levels are checked: ours, a real folder, closed to others.
    for (const fs::path& level : {private_folder(), edit_root()}) {
        auto fd = open_private_folder(level);
        if (!fd) return fail(fd.error().context(std::string(context.get())));
    }
    for (int attempt = 0; attempt < 10; ++attempt) {
        const fs::path folder = edit_root() / new_uuid_v4();
        // mkdir fails on a path that exists, so success means the folder is new and belongs to
        // this edit alone. Only a name clash is worth another UUID.
        if (::mkdir(folder.c_str(), 0700) == 0) return folder / *name;
        if (errno != EEXIST) {
            return fail(errno_error(errno, trf("creating the folder {}", "membuat folder {}", folder.string()))
                            .context(std::string(context.get())));
        }
    }
    return fail(errno_error(EEXIST, std::string(context.get())));
}

std::optional<fs::path> edit_folder_of(const fs::path& local_path) {
    if (!local_path.has_parent_path()) return std::nullopt;
    const fs::path folder = local_path.parent_path();
    if (folder.parent_path() != edit_root()) return std::nullopt;
    if (!is_uuid_v4(folder.filename().string())) return std::nullopt;
    return folder;
}

}  // namespace qv
