#pragma once
// One HTTPS GET over libcurl, blocking the calling thread: certificates
// checked, HTTPS only (redirects too), no proxy, limits on time and size.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/error.h"

namespace qv {

struct HttpsLimits {
    std::chrono::milliseconds connect{10'000};  // each attempt to open a connection
    std::chrono::milliseconds total{600'000};   // connecting to the last byte
    std::size_t max_body = 10'485'760;
    long max_redirects = 5;
};

struct HttpsGetOptions {
    std::string user_agent;
    // Trust this CA alone instead of the system's (tests).
    std::optional<std::filesystem::path> ca_file;
    HttpsLimits limits;
};

struct HttpsFailure {
    enum class Stage {
        Request,  // no connection, TLS, time-out, redirects, HTTP status 400 and above
        Body,     // the answer broke off, was too long or is not UTF-8
    };
    Stage stage = Stage::Request;
    Error error;
};

// Loads and sets up libcurl now rather than at the first https_get (which
// does it itself when needed); safe on any thread, once or more.
void init_https_client();

// The body of the final answer, as UTF-8 text.
std::expected<std::string, HttpsFailure> https_get(const std::string& url, const HttpsGetOptions& options);

}  // namespace qv
