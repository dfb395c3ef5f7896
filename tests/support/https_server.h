#pragma once
// A local HTTPS server on 127.0.0.1 (tests/support/https_server.py) with a
// certificate from the fixture's own CA, for IP:127.0.0.1 and DNS:localhost.
// Serves the files put below root(); routes override single paths with a
// status, a body, headers, a redirect or a delay.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "child_process.h"

namespace qv::test {

struct HttpRoute {
    int status = 0;                              // 0: 200, or 302 with a redirect
    std::string body;                            // sent as is (text/plain unless a Content-Type header says otherwise)
    std::map<std::string, std::string> headers;  // extra response headers
    std::string redirect;                        // Location header
    std::string body_file;                       // a file below root() instead of body
    int delay_ms = 0;                            // waits before answering

    static HttpRoute text(std::string body, int status = 200);
    // Content-Type: application/json.
    static HttpRoute json(std::string body, int status = 200);
    static HttpRoute redirect_to(std::string location, int status = 302);
    // Serves root()/path_below_root.
    static HttpRoute file(std::string path_below_root);
    HttpRoute& with_header(const std::string& name, const std::string& value);
    HttpRoute& with_delay_ms(int ms);
};

struct HttpRequestRecord {
    std::string method;                          // "GET"
    std::string target;                          // "/path?query"
    std::map<std::string, std::string> headers;  // names in lower case
};

class HttpsServerFixture {
public:
    // Starts the server and waits until it listens. Throws std::runtime_error
    // with the server's log when it does not come up.
    HttpsServerFixture();
    HttpsServerFixture(const HttpsServerFixture&) = delete;
    HttpsServerFixture& operator=(const HttpsServerFixture&) = delete;
    ~HttpsServerFixture();

    int port() const { return port_; }
    // "https://127.0.0.1:PORT/path" (a leading '/' in path is optional).
    std::string url(const std::string& path = "/") const;
    // The CA certificate (PEM) that signed the server's certificate.
    std::filesystem::path ca_file() const;
    // A CA certificate (PEM) that signed nothing here: trusting only it fails.
    std::filesystem::path other_ca_file() const;
    // Files below this folder are served at their relative path.
    const std::filesystem::path& root() const { return root_; }
    // Writes root()/path (creating folders), served at "/path".
    void put_file(const std::string& path, const std::string& content);

    // Routes take effect for the next request.
    void set_route(const std::string& path, const HttpRoute& route);
    void remove_route(const std::string& path);
    void clear_routes();

    // Every request so far, oldest first.
    std::vector<HttpRequestRecord> requests() const;
    // The server's own log (one line per request, TLS handshake failures).
    std::string log() const;
    pid_t pid() const { return server_.pid(); }

    void stop();

private:
    void write_routes() const;

    TempDir dir_;
    std::filesystem::path root_;
    std::map<std::string, HttpRoute> routes_;
    int port_ = 0;
    ChildProcess server_;
};

}  // namespace qv::test
