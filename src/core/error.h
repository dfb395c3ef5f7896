#pragma once
// Failures as values: an error has its message and the chain of causes that
// led to it. A user sees "message: cause: cause ...".

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

class Error {
public:
    Error() = default;
    explicit Error(std::string message) : message_(std::move(message)) {}
    Error(std::string message, std::vector<std::string> causes)
        : message_(std::move(message)), causes_(std::move(causes)) {}

    // The error of a library or the system, wrapped with what was being done:
    // Error("disk full").context("writing sessions.json").
    [[nodiscard]] Error context(std::string what) const& {
        Error e(std::move(what));
        e.causes_.reserve(causes_.size() + 1);
        e.causes_.push_back(message_);
        e.causes_.insert(e.causes_.end(), causes_.begin(), causes_.end());
        return e;
    }
    [[nodiscard]] Error context(std::string what) && {
        Error e(std::move(what));
        e.causes_.reserve(causes_.size() + 1);
        e.causes_.push_back(std::move(message_));
        for (auto& c : causes_) e.causes_.push_back(std::move(c));
        return e;
    }

    const std::string& message() const { return message_; }
    const std::vector<std::string>& causes() const { return causes_; }

    // The message followed by every cause, joined by ": ".
    std::string display() const {
        std::string out = message_;
        for (const auto& c : causes_) {
            out += ": ";
            out += c;
        }
        return out;
    }

    friend bool operator==(const Error&, const Error&) = default;

private:
    std::string message_;
    std::vector<std::string> causes_;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> fail(Error e) { return std::unexpected<Error>(std::move(e)); }

// Wraps the error of a result with a context text, leaving a value alone.
template <class T>
Result<T> with_context(Result<T> r, std::string what) {
    if (r) return r;
    return std::unexpected<Error>(std::move(r.error()).context(std::move(what)));
}

// strerror text of an errno value, as the system reports it.
std::string system_error_text(int err);

// An errno value as an error, its strerror text the message; with `what`,
// wrapped with what was being done: "cannot start ssh: No such file or directory".
Error errno_error(int err);
Error errno_error(int err, std::string what);

}  // namespace qv
