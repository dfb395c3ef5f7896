#include "updater/https_get.h"

#include <curl/curl.h>
#include <strings.h>

#include <memory>
#include <mutex>
#include <string_view>

#include "core/text.h"
#include "core/utf8.h"

namespace qv {
namespace {

struct Transfer {
    std::string body;
    std::size_t max_body = 0;
    bool too_long = false;
    // The headers of an answer that is not passed on (not 1xx, not a
    // followed redirect) are complete: what fails after this is the body's.
    bool body_stage = false;
    bool location = false;  // the answer so far has a Location header
    CURL* handle = nullptr;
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
        curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status);
        const bool redirect = status >= 300 && status < 400 && t->location;
        t->body_stage = status >= 200 && !redirect;
    }
    return size * count;
}

struct CurlCleanup {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

std::string too_long_text(std::size_t max) {
    return trf("the answer is longer than {} bytes", "jawaban lebih panjang dari {} bita", max);
}

}  // namespace

void init_https_client() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::expected<std::string, HttpsFailure> https_get(const std::string& url, const HttpsGetOptions& options) {
    using Stage = HttpsFailure::Stage;
    init_https_client();
    std::unique_ptr<CURL, CurlCleanup> curl(curl_easy_init());
    if (!curl) return std::unexpected(HttpsFailure{Stage::Request, Error("curl_easy_init failed")});
    CURL* c = curl.get();

    Transfer t;
    t.max_body = options.limits.max_body;
    t.handle = c;
    char detail[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    // HTTPS only, also where a redirect points: never plain HTTP.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, options.limits.max_redirects);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options.ca_file) {
        curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file->c_str());
        curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    }
    // Directly: libcurl would otherwise take a proxy from the environment.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.limits.connect.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.limits.total.count()));
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.limits.max_body));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);

    const CURLcode code = curl_easy_perform(c);
    if (code != CURLE_OK) {
        if (t.too_long || code == CURLE_FILESIZE_EXCEEDED) {
            return std::unexpected(HttpsFailure{Stage::Body, Error(too_long_text(t.max_body))});
        }
        if (code == CURLE_UNSUPPORTED_PROTOCOL) {
            // Say where a redirect meant to go rather than libcurl's "not supported".
            char* target = nullptr;
            curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &target);
            if (target == nullptr) curl_easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &target);
            if (target != nullptr && url != target) {
                return std::unexpected(HttpsFailure{
                    Stage::Request, Error(trf("redirected to {}, which is not an HTTPS address",
                                              "dialihkan ke {}, yang bukan alamat HTTPS", std::string_view(target)))});
            }
        }
        std::string text = detail[0] != '\0' ? detail : curl_easy_strerror(code);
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
