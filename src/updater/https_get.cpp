#include "updater/https_get.h"

#include <curl/curl.h>
#include <strings.h>

#include <memory>
#include <string>
#include <string_view>

#include "core/text.h"
#include "core/utf8.h"
#include "platform/shared_library.h"

namespace qv {
namespace {

// libcurl, with the thirty-odd libraries it pulls in, is loaded by the first
// request rather than at exec: the window's start does not wait for it.
struct CurlApi {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
};

struct LoadedCurl {
    CurlApi api;
    std::string error;  // empty when loaded
};

const LoadedCurl& loaded_curl() {
    static const LoadedCurl loaded = [] {
        LoadedCurl l;
        SharedLibrary library("libcurl.so.4", "libcurl");
        CurlApi& a = l.api;
        library.bind("curl_global_init", a.global_init);
        library.bind("curl_easy_init", a.easy_init);
        library.bind("curl_easy_setopt", a.easy_setopt);
        library.bind("curl_easy_perform", a.easy_perform);
        library.bind("curl_easy_getinfo", a.easy_getinfo);
        library.bind("curl_easy_cleanup", a.easy_cleanup);
        library.bind("curl_easy_strerror", a.easy_strerror);
        l.error = library.error();
        // Once, before any transfer (libcurl 7.88 allows it on any thread).
        if (l.error.empty()) a.global_init(CURL_GLOBAL_DEFAULT);
        return l;
    }();
    return loaded;
}

struct Transfer {
    std::string body;
    std::size_t max_body = 0;
    bool too_long = false;
    // The headers of an answer that is not passed on (not 1xx, not a
    // followed redirect) are complete: what fails after this is the body's.
    bool body_stage = false;
    bool location = false;  // the answer so far has a Location header
    CURL* handle = nullptr;
    const CurlApi* curl = nullptr;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (t->body.size() + n > t->max_body) {
        t->too_long = true;
        return 0;  // libcurl ends the transfer with CURLE_WRITE_ERROR
    }
    t->body.append(data, n);
    return n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        t->body_stage = false;
        t->location = false;
    } else if (line.size() >= 9 && strncasecmp(line.data(), "location:", 9) == 0) {
        t->location = true;
    } else if (line == "\r\n" || line == "\n") {
        long status = 0;
        t->curl->easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status);
        const bool redirect = status >= 300 && status < 400 && t->location;
        t->body_stage = status >= 200 && !redirect;
    }
    return size * count;
}

struct CurlCleanup {
    void operator()(CURL* c) const { loaded_curl().api.easy_cleanup(c); }
};

std::string too_long_text(std::size_t max) {
    return trf("the answer is longer than {} bytes", "jawaban lebih panjang dari {} bita", max);
}

}  // namespace

void init_https_client() { (void)loaded_curl(); }

std::expected<std::string, HttpsFailure> https_get(const std::string& url, const HttpsGetOptions& options) {
    using Stage = HttpsFailure::Stage;
    const LoadedCurl& loaded = loaded_curl();
    if (!loaded.error.empty()) return std::unexpected(HttpsFailure{Stage::Request, Error(loaded.error)});
    const CurlApi& api = loaded.api;
    std::unique_ptr<CURL, CurlCleanup> curl(api.easy_init());
    if (!curl) return std::unexpected(HttpsFailure{Stage::Request, Error("curl_easy_init failed")});
    CURL* c = curl.get();

    Transfer t;
    t.max_body = options.limits.max_body;
    t.handle = c;
    t.curl = &api;
    char detail[CURL_ERROR_SIZE] = {};

    api.easy_setopt(c, CURLOPT_URL, url.c_str());
    api.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    api.easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
    api.easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
    api.easy_setopt(c, CURLOPT_HTTPGET, 1L);
    // HTTPS only, also where a redirect points: never plain HTTP.
    api.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    api.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    api.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    api.easy_setopt(c, CURLOPT_MAXREDIRS, options.limits.max_redirects);
    api.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    api.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options.ca_file) {
        api.easy_setopt(c, CURLOPT_CAINFO, options.ca_file->c_str());
        api.easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    // Directly: libcurl would otherwise take a proxy from the environment.
    api.easy_setopt(c, CURLOPT_PROXY, "");
    api.easy_setopt(c, CURLOPT_NOPROXY, "*");
    api.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.limits.connect.count()));
    api.easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.limits.total.count()));
    api.easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    api.easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.limits.max_body));
    api.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    api.easy_setopt(c, CURLOPT_WRITEDATA, &t);
    api.easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    api.easy_setopt(c, CURLOPT_HEADERDATA, &t);

    const CURLcode code = api.easy_perform(c);
    if (code != CURLE_OK) {
        if (t.too_long || code == CURLE_FILESIZE_EXCEEDED) {
            return std::unexpected(HttpsFailure{Stage::Body, Error(too_long_text(t.max_body))});
        }
        if (code == CURLE_UNSUPPORTED_PROTOCOL) {
            // Say where a redirect meant to go rather than libcurl's "not supported".
            char* target = nullptr;
            api.easy_getinfo(c, CURLINFO_REDIRECT_URL, &target);
            if (target == nullptr) api.easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &target);
            if (target != nullptr && url != target) {
                return std::unexpected(HttpsFailure{
                    Stage::Request, Error(trf("redirected to {}, which is not an HTTPS address",
                                              "dialihkan ke {}, yang bukan alamat HTTPS", std::string_view(target)))});
            }
        }
        std::string text = detail[0] != '\0' ? detail : api.easy_strerror(code);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        const bool body = t.body_stage && code != CURLE_OPERATION_TIMEDOUT && code != CURLE_HTTP_RETURNED_ERROR;
        return std::unexpected(HttpsFailure{body ? Stage::Body : Stage::Request, Error(text)});
    }
    if (!is_valid_utf8(t.body)) {
        const std::string_view text = tr("the answer is not UTF-8 text", "jawaban bukan teks UTF-8");
        return std::unexpected(HttpsFailure{Stage::Body, Error(std::string(text))});
    }
    return std::move(t.body);
}

}  // namespace qv
