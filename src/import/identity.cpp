#include "import/identity.h"

#include <filesystem>
#include <system_error>

#include "core/utf8.h"

namespace qv {
namespace fs = std::filesystem;

std::optional<std::string> default_identity_file(std::string_view home) {
    for (const char* name : {"id_ed25519", "id_ecdsa", "id_rsa"}) {
        const fs::path path = fs::path(home) / ".ssh" / name;
        std::error_code ec;
        // status() follows links; any error counts as a missing file.
        if (fs::is_regular_file(fs::status(path, ec)) && !ec) return decode_utf8_lossy(path.string());
    }
    return std::nullopt;
}

}  // namespace qv
