#pragma once
// The one request a frame of the session tree may raise (the tree, its
// menus and the empty area below it); it waits in the frame's requests
// (app/frame_requests.h), where a later one replaces it.

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "session/session.h"

namespace qv {

struct TreeAction {
    struct Connect {
        Session session;
    };
    struct Edit {
        Session session;
    };
    struct Duplicate {
        Session session;
    };
    struct Delete {
        std::string session_id;
    };
    struct NewSession {
        Protocol protocol = Protocol::Ssh;
        std::string folder;  // empty: the top level
    };
    struct NewFolder {
        std::string parent;  // empty: the top level
    };
    struct RenameFolder {
        std::string path;
    };
    struct DeleteFolder {
        std::string path;
    };
    struct MoveToFolder {
        std::string session_id;
        std::string folder;  // empty: the top level
    };
    using Variant =
        std::variant<Connect, Edit, Duplicate, Delete, NewSession, NewFolder, RenameFolder, DeleteFolder, MoveToFolder>;
    Variant value;

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(value);
    }
    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&value);
    }
};

}  // namespace qv
