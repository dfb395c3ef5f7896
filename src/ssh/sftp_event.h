#pragma once
// What the SFTP worker of a tab reports and what it is asked to do. Only the
// kinds the session task needs exist so far; the file browser adds the rest,
// in this order, when its worker is written (these may then move to src/sftp).

#include <string>
#include <utility>
#include <variant>

namespace qv {

struct SftpEvent {
    // The worker is up; the browser starts in this folder.
    struct Ready {
        std::string start_folder;
    };
    // The Files panel cannot be offered on this connection, with why.
    struct Unavailable {
        std::string text;
    };

    using Variant = std::variant<Ready, Unavailable>;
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

    using Variant = std::variant<List>;
    Variant value;

    template <class T>
        requires std::is_constructible_v<Variant, T&&>
    SftpCommand(T&& v) : value(std::forward<T>(v)) {}
};

}  // namespace qv
