#pragma once
// What the SFTP side of a tab reports (SftpEvent, inside SessionEvent::Sftp)
// and what the Files panel asks of it (SftpCommand, on the tab's command
// channel). The variants keep this order; ids come from one counter per tab
// shared by transfers and edits, and the worker only echoes them.
//
// Every error text is a context in the UI language at the moment of the
// failure, then the causes, joined by ": ".

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace qv {

// One entry of a remote folder listing.
struct RemoteEntry {
    // Seconds since 1970 (UTC) as the server sent them; none when it sent none.
    std::optional<std::uint64_t> modified;
    // As the server gives it (never "." or ".."): bytes, not always UTF-8.
    std::string name;
    // The listed folder, "/" and the name (no second "/").
    std::string path;
    // From the listing; 0 when the server gave none.
    std::uint64_t size = 0;
    // A folder, or a link whose target is a folder.
    bool is_folder = false;
    bool is_link = false;

    friend bool operator==(const RemoteEntry&, const RemoteEntry&) = default;
};

struct SftpEvent {
    // The worker runs; the browser starts in this folder.
    struct Ready {
        std::string start_folder;
    };
    // The Files panel cannot be offered on this connection, with why.
    struct Unavailable {
        std::string text;
    };
    // The whole folder, sorted; `path` as the List gave it.
    struct Listing {
        std::string path;
        std::vector<RemoteEntry> entries;
    };
    struct ListingFailed {
        std::string path;
        std::string text;
    };
    // Bytes copied so far and the expected size (0: not known).
    struct Progress {
        std::uint64_t id = 0;
        std::uint64_t done = 0;
        std::uint64_t total = 0;
    };
    // A download or upload has ended; no error on success.
    struct TransferFinished {
        std::uint64_t id = 0;
        std::optional<std::string> error;
    };
    // A MakeFolder, Delete or Rename succeeded: the folder to refresh and the message.
    struct Done {
        std::string folder;
        std::string text;
    };
    // A MakeFolder, Delete or Rename failed.
    struct Error {
        std::string text;
    };
    // The edit's copy is downloaded; the editor may open it.
    struct EditOpened {
        std::uint64_t id = 0;
    };
    // A saved change was uploaded (or not, with why).
    struct EditUploaded {
        std::uint64_t id = 0;
        std::optional<std::string> error;
    };
    // The edit could not download its file and has ended.
    struct EditFailed {
        std::uint64_t id = 0;
        std::string text;
    };

    using Variant = std::variant<Ready, Unavailable, Listing, ListingFailed, Progress, TransferFinished, Done, Error,
                                 EditOpened, EditUploaded, EditFailed>;
    Variant value;

    template <class T>
        requires std::is_constructible_v<Variant, T&&>
    SftpEvent(T&& v) : value(std::forward<T>(v)) {}

    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&value);
    }
};

struct SftpCommand {
    // List the entries of a remote folder.
    struct List {
        std::string path;
    };
    // Copy the remote file to the local path.
    struct Download {
        std::uint64_t id = 0;
        std::string remote_path;
        std::string local_path;
    };
    // Copy the local file into the remote folder under its own name.
    struct Upload {
        std::uint64_t id = 0;
        std::string local_path;
        std::string remote_folder;
    };
    struct MakeFolder {
        std::string path;
    };
    // A folder when is_folder, else a file.
    struct Delete {
        std::string path;
        bool is_folder = false;
    };
    // Both full remote paths.
    struct Rename {
        std::string from;
        std::string to;
    };
    // Download to local_path, then upload every saved change.
    struct Edit {
        std::uint64_t id = 0;
        std::string remote_path;
        std::string local_path;
    };
    struct StopEdit {
        std::uint64_t id = 0;
    };

    using Variant = std::variant<List, Download, Upload, MakeFolder, Delete, Rename, Edit, StopEdit>;
    Variant value;

    template <class T>
        requires std::is_constructible_v<Variant, T&&>
    SftpCommand(T&& v) : value(std::forward<T>(v)) {}
};

}  // namespace qv
