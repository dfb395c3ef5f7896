/*
 * Lists two folder trees and merges them into rows of differences on a detached thread, whose link
 * back to the window's state is a shared result slot. start_folder_compare passes copies of the
 * trimmed fields to run_folder_compare, which lists left, then right, merges the listings and
 * fills the slot. take_compare_outcome must be called until it finds the outcome there and moves
 * it into the state. File contents are read during the merge, and only for two regular files of
 * equal length.
 */
#include "tools/folder_compare.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "core/text.h"
#include "core/unicode.h"
#include "core/utf8.h"
#include "platform/fd.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Closes the folder on every way out of the listing loop, the entry limit's error included.
// closedir also closes the descriptor under the DIR.
class DirCloser {
public:
    explicit DirCloser(DIR* dir) : dir_(dir) {}
    ~DirCloser() {
        if (dir_ != nullptr) ::closedir(dir_);
    }
    DirCloser(const DirCloser&) = delete;
    DirCloser& operator=(const DirCloser&) = delete;

private:
    DIR* dir_;
};

// For showing only: a file named "a\b" becomes "a/b", the same text as file b in folder a.
std::string display_key(std::string_view raw) {
    std::string key = decode_utf8_lossy(raw);
    std::replace(key.begin(), key.end(), '\\', '/');
    return key;
}

// "/tmp" becomes "/tmp/", while "/" stays as it is.
std::string root_text(const fs::path& root) {
    std::string text = decode_utf8_lossy(root.native());
    if (text.empty() || text.back() != '/') text += '/';
    return text;
}

// A folder's descriptor. Below the root a link is never followed, also when
// an entry was swapped for one since it was listed; O_NONBLOCK keeps a FIFO
// swapped in from holding the open.
int open_folder(const fs::path& full, bool is_root) {
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;
    if (!is_root) flags |= O_NOFOLLOW;
    return ::open(full.c_str(), flags);
}

// Unknown comes only from kind_of_dirent; the listing settles it with a stat before using the
// kind.
enum class Kind { Folder, File, Special, Link, Unknown };

// Link can come out only if the mode was read without following links.
Kind kind_of_mode(mode_t mode) {
    if (S_ISDIR(mode)) return Kind::Folder;
    if (S_ISLNK(mode)) return Kind::Link;
    if (S_ISREG(mode)) return Kind::File;
    return Kind::Special;
}

Kind kind_of_dirent(unsigned char type) {
    switch (type) {
        case DT_DIR: return Kind::Folder;
        case DT_LNK: return Kind::Link;
        case DT_REG: return Kind::File;
        case DT_FIFO:
        case DT_SOCK:
        case DT_CHR:
        case DT_BLK: return Kind::Special;
        // Some file systems report DT_UNKNOWN for every entry, so this is an ordinary case and not
        // an error.
        default: return Kind::Unknown;
    }
}

// Fills the block from the descriptor until it is full or the file ends;
// -1 on a read error.
ssize_t fill_block(int fd, char* block, std::size_t size) {
    std::size_t have = 0;
    // read may return less than was asked before the end of the file. Without the loop, two equal
    // files read in different portions would look different to same_contents. A result below
    // `size` means the file ended.
    while (have < size) {
        const ssize_t n = ::read(fd, block + have, size - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(have);
}

// A regular file opened for reading, never through a link and never waiting
// (something swapped in since the listing is refused).
Fd open_regular(const fs::path& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) return fd;
    struct stat st {};
    // The check is made on the open descriptor, not the path, so the file examined is the file
    // that is read.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Fd();
    return fd;
}

// A file that cannot be opened or read counts as different. Two files of 100000 bytes are compared
// as 65536, then 34464 bytes, and the empty read on both sides then ends the loop with true; two
// empty files get there at once.
bool same_contents(const fs::path& a, const fs::path& b) {
    const Fd fa = open_regular(a);
    if (!fa) return false;
    const Fd fb = open_regular(b);
    if (!fb) return false;
    std::vector<char> ba(kCompareBlock), bb(kCompareBlock);
    for (;;) {
        const ssize_t na = fill_block(fa.get(), ba.data(), ba.size());
        const ssize_t nb = fill_block(fb.get(), bb.data(), bb.size());
        // Unequal counts also catch a file whose size changed after the listing.
        if (na < 0 || nb < 0 || na != nb) return false;
        if (na == 0) return true;
        if (std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(na)) != 0) return false;
    }
}

DiffStatus compare_files(const FolderEntry& l, const FolderEntry& r) {
    if (l.is_special || r.is_special) {
        // Never opened: a FIFO would wait for a writer, a device never end.
        const bool same = l.is_special && r.is_special && l.special_type == r.special_type && l.device == r.device;
        return same ? DiffStatus::Identical : DiffStatus::Different;
    }
    // The lengths from the listing settle most unequal pairs without opening either file.
    if (l.len != r.len) return DiffStatus::Different;
    return same_contents(l.path, r.path) ? DiffStatus::Identical : DiffStatus::Different;
}

// Whether a folder above `key` is one that exists on one side only.
bool under_skipped(const std::set<std::string, std::less<>>& skipped, std::string_view key) {
    // For "a/b/c" this looks up "a", then "a/b", but never the key itself. std::less<> lets the
    // set search by string_view without building a string.
    for (std::size_t slash = key.find('/'); slash != std::string_view::npos; slash = key.find('/', slash + 1)) {
        if (skipped.contains(key.substr(0, slash))) return true;
    }
    return false;
}

}  // namespace

Result<FolderTree> list_folder_tree(const fs::path& root, std::size_t limit) {
    FolderTree tree;
    std::vector<std::string> work{std::string()};
    // The empty path stands for the root. An explicit stack replaces recursion, so depth costs no
    // call stack, and the order of visits does not matter because the map sorts the entries.
    while (!work.empty()) {
        const std::string rel = std::move(work.back());
        work.pop_back();
        const bool is_root = rel.empty();
        const fs::path folder = is_root ? root : root / rel;
        Fd opened(open_folder(folder, is_root));
        if (!opened) {
            if (is_root) return fail(Error(root_text(root), {system_error_text(errno)}));
            continue;
        }
        // The descriptor passes to the DIR only on success, so release() has to wait until after
        // the null test.
        DIR* dir = ::fdopendir(opened.get());
        if (dir == nullptr) {
            if (is_root) return fail(Error(root_text(root), {system_error_text(errno)}));
            continue;
        }
        const int fd = opened.release();  // the DIR has it now
        DirCloser closer(dir);
        for (;;) {
            errno = 0;
            const dirent* e = ::readdir(dir);
            if (e == nullptr) break;  // the end, or an error that ends this folder
            const std::string_view name(e->d_name);
            if (name == "." || name == "..") continue;

            Kind kind = kind_of_dirent(e->d_type);
            struct stat st {};
            bool have_stat = false;
            // Folders and links need no stat; files need their length and special files their type
            // and device number. A known file whose stat fails stays listed with length 0, but an
            // entry of unknown kind is dropped.
            if (kind == Kind::Unknown || kind == Kind::File || kind == Kind::Special) {
                // Looked up relative to the open folder, so a rename of a parent folder meanwhile
                // does not lead elsewhere.
                have_stat = ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
                if (kind == Kind::Unknown) {
                    if (!have_stat) continue;
                    kind = kind_of_mode(st.st_mode);
                }
            }
            if (kind == Kind::Link) continue;

            std::string key = is_root ? std::string(name) : rel + "/" + std::string(name);
            FolderEntry entry;
            entry.key = display_key(key);
            entry.path = root / key;
            if (kind == Kind::Folder) {
                entry.is_folder = true;
                // Copied, not moved: the key is still needed for the map below.
                work.push_back(key);
            } else {
                entry.is_special = kind == Kind::Special;
                if (have_stat) {
                    if (entry.is_special) entry.special_type = st.st_mode & S_IFMT;
                    entry.len = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
                    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) entry.device = st.st_rdev;
                }
            }
            tree.insert_or_assign(std::move(key), std::move(entry));
            // Tested after the insert, so exactly `limit` entries pass and the next one fails the
            // whole listing.
            if (tree.size() > limit) {
                return fail(trf("More than {} entries under {}.", "Lebih dari {} entri di {}.", limit,
                                decode_utf8_lossy(root.native())));
            }
        }
    }
    return tree;
}

std::vector<DiffRow> compare_folder_trees(const FolderTree& left, const FolderTree& right) {
    std::vector<DiffRow> rows;
    // One-sided folders whose contents get no rows. A folder's key is a prefix of its contents'
    // keys and so sorts before them, but other keys can come between: "a", "a.txt", "a/b", since
    // "." sorts before "/". Remembering just the last folder would not do.
    std::set<std::string, std::less<>> skipped;
    auto l = left.begin();
    auto r = right.begin();
    while (l != left.end() || r != right.end()) {
        // Both maps are sorted the same way, so the smaller key exists on one side only. Neither
        // flag set means equal keys; both set cannot happen while the loop runs. Left {a, c} and
        // right {b, c} give a only left, b only right, and c compared.
        const bool take_left = r == right.end() || (l != left.end() && l->first < r->first);
        const bool take_right = l == left.end() || (r != right.end() && r->first < l->first);
        const std::string& key = take_left ? l->first : r->first;
        if (!under_skipped(skipped, key)) {
            if (take_left) {
                rows.push_back({l->second.key, DiffStatus::OnlyLeft});
                if (l->second.is_folder) skipped.insert(key);
            } else if (take_right) {
                rows.push_back({r->second.key, DiffStatus::OnlyRight});
                if (r->second.is_folder) skipped.insert(key);
            } else if (l->second.is_folder && r->second.is_folder) {
                // Compared entry by entry below.
            } else if (l->second.is_folder != r->second.is_folder) {
                rows.push_back({l->second.key, DiffStatus::Different});
            } else {
                rows.push_back({l->second.key, compare_files(l->second, r->second)});
            }
        }
        // Equal keys advance both sides. This also runs for skipped keys, or the loop would never
        // end.
        if (!take_right) ++l;
        if (!take_left) ++r;
    }
    return rows;
}

void run_folder_compare(const std::string& left, const std::string& right, const FolderCompareSlot& slot,
                        const std::function<void()>& repaint) {
    FolderCompareOutcome outcome = [&]() -> FolderCompareOutcome {
        auto l = list_folder_tree(fs::path(left));
        if (!l) return std::unexpected(std::move(l.error()));
        auto r = list_folder_tree(fs::path(right));
        if (!r) return std::unexpected(std::move(r.error()));
        return compare_folder_trees(*l, *r);
    }();
    // The outcome goes in before the repaint, so the frame it causes can find it.
    slot->put(std::move(outcome));
    if (repaint) repaint();
}

DiffCounts count_diff_rows(const std::vector<DiffRow>& rows) {
    DiffCounts c;
    for (const DiffRow& row : rows) {
        switch (row.status) {
            case DiffStatus::OnlyLeft: ++c.only_left; break;
            case DiffStatus::OnlyRight: ++c.only_right; break;
            case DiffStatus::Different: ++c.different; break;
            case DiffStatus::Identical: ++c.identical; break;
        }
    }
    return c;
}

bool can_start_compare(const FolderCompareState& state) {
    // `job` stays set until take_compare_outcome clears it, so a finished compare that was not
    // taken yet also blocks a new one.
    return !state.job && !trim_white_space(state.left).empty() && !trim_white_space(state.right).empty();
}

void start_folder_compare(FolderCompareState& state, std::function<void()> repaint) {
    if (!can_start_compare(state)) return;
    auto slot = make_result_slot<FolderCompareOutcome>();
    // Copies, because the fields may be edited while the thread works. The thread shares ownership
    // of the slot as well, so it may outlive the state.
    std::string left(trim_white_space(state.left));
    std::string right(trim_white_space(state.right));
    try {
        std::thread([left = std::move(left), right = std::move(right), slot, repaint = std::move(repaint)] {
            run_folder_compare(left, right, slot, repaint);
        }).detach();
    } catch (const std::system_error& e) {
        // No thread: the outcome says so in the next frame.
        slot->put(fail(Error(e.what())));
    }
    // Set after a failed thread start too: the error then reaches the state through
    // take_compare_outcome like any other.
    state.job = std::move(slot);
}

bool take_compare_outcome(FolderCompareState& state) {
    if (!state.job) return false;
    std::optional<FolderCompareOutcome> outcome = state.job->take();
    if (!outcome) return false;
    state.job.reset();
    if (*outcome) {
        // The outer optional says whether an outcome was there, the inner Result whether the
        // compare succeeded.
        state.rows = std::move(**outcome);
        state.error.reset();
    } else {
        state.error = outcome->error().display();
    }
    return true;
}

std::vector<const DiffRow*> visible_diff_rows(const std::vector<DiffRow>& rows, bool show_identical) {
    std::vector<const DiffRow*> shown;
    for (const DiffRow& row : rows) {
        // Counts the rows shown, so hidden identical ones do not use up the limit. The pointers
        // lead into `rows` and are invalid once that vector is replaced or changed.
        if (shown.size() >= kMaxDrawnDiffRows) break;
        if (row.status == DiffStatus::Identical && !show_identical) continue;
        shown.push_back(&row);
    }
    return shown;
}

std::string_view diff_status_text(DiffStatus status) {
    switch (status) {
        case DiffStatus::OnlyLeft: return tr("only left", "hanya kiri");
        case DiffStatus::OnlyRight: return tr("only right", "hanya kanan");
        case DiffStatus::Different: return tr("different", "berbeda");
        case DiffStatus::Identical: break;
    }
    return tr("identical", "sama");
}

}  // namespace qv
