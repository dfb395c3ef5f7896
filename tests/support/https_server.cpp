/*
 * Runs a Python HTTPS server as a child process and works with it through files in a temporary
 * folder. The constructor writes the routes file, starts the server, waits for the port file and
 * then for a TCP connection. Changes to routes_ rewrite the whole routes file, and requests()
 * parses the request log afresh on each call. The certificates come from the openssl command and
 * are shared by all fixtures in the process.
 */
#include "https_server.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace qv::test {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

void openssl(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = run(argv);
    if (r.status != 0) throw std::runtime_error("openssl " + args.at(0) + " failed: " + r.out + r.err);
}

void make_ca(const fs::path& key, const fs::path& cert, const std::string& name) {
    // With -x509 the certificate is self-signed, and -nodes leaves the key unencrypted so that no
    // passphrase is asked for. CA:TRUE and keyCertSign are what let a verifier accept it as an
    // issuer.
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             key.string(), "-out", cert.string(), "-days", "3650", "-subj", "/CN=" + name, "-addext",
             "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
}

// The CA and the server certificate it signs are made once per test process.
const fs::path& cert_dir() {
    // A local static is initialized once even when several threads arrive together. If a step
    // throws, nothing is stored and the next call tries again from the start.
    static const std::unique_ptr<TempDir> dir = [] {
        auto d = std::make_unique<TempDir>("qv-https-certs");
        const fs::path& p = d->path();
        make_ca(p / "ca.key", p / "ca.pem", "Quorvane Test CA");
        make_ca(p / "other-ca.key", p / "other-ca.pem", "Unrelated Test CA");
        openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                 (p / "server.key").string(), "-out", (p / "server.csr").string(), "-subj", "/CN=127.0.0.1"});
        write_file(p / "server.ext",
                   "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                   "basicConstraints=critical,CA:FALSE\n"
                   "keyUsage=critical,digitalSignature\n"
                   "extendedKeyUsage=serverAuth\n"
                   "subjectKeyIdentifier=hash\n"
                   "authorityKeyIdentifier=keyid,issuer\n");
        // This needs ca.key and ca.pem from the first make_ca() call. -CAcreateserial makes the
        // serial number file, which a new CA does not have yet.
        openssl({"x509", "-req", "-in", (p / "server.csr").string(), "-CA", (p / "ca.pem").string(), "-CAkey",
                 (p / "ca.key").string(), "-CAcreateserial", "-days", "825", "-out", (p / "server.pem").string(),
                 "-extfile", (p / "server.ext").string()});
        return d;
    }();
    return dir->path();
}

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (char ch : s) {
        // Where char is signed, bytes from 0x80 up are negative and would count as control
        // characters below.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// The lambda takes unsigned char because std::tolower() is undefined for negative values other
// than EOF.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

HttpRoute HttpRoute::text(std::string body, int status) {
    HttpRoute r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

HttpRoute HttpRoute::json(std::string body, int status) {
    // with_header() returns a reference to the temporary from text(); returning by value copies
    // the route before that temporary is gone.
    return text(std::move(body), status).with_header("Content-Type", "application/json");
}

HttpRoute HttpRoute::redirect_to(std::string location, int status) {
    HttpRoute r;
    r.status = status;
    r.redirect = std::move(location);
    return r;
}

HttpRoute HttpRoute::file(std::string path_below_root) {
    HttpRoute r;
    r.body_file = std::move(path_below_root);
    return r;
}

// A second call with the same name replaces the value. Names are compared exactly here, so
// "Content-Type" and "content-type" would be two entries.
HttpRoute& HttpRoute::with_header(const std::string& name, const std::string& value) {
    headers[name] = value;
    return *this;
}

HttpRoute& HttpRoute::with_delay_ms(int ms) {
    delay_ms = ms;
    return *this;
}

HttpsServerFixture::HttpsServerFixture() : dir_("qv-https"), root_(dir_ / "www") {
    fs::create_directories(root_);
    const fs::path& certs = cert_dir();
    std::string python = find_program("python3");
    if (python.empty()) throw std::runtime_error("python3 is not installed");
    // Written before the start so that the routes file exists from the server's first request on,
    // even with no routes in it.
    write_routes();
    ChildOptions co;
    co.stdout_file = dir_ / "server.out";
    co.stderr_file = dir_ / "server.log";
    // Port 0: the server binds a free port itself and reports it, so there is no race.
    server_ = ChildProcess::start({python, std::string(QV_SUPPORT_DIR) + "/https_server.py", "--port", "0", "--cert",
                                   (certs / "server.pem").string(), "--key", (certs / "server.key").string(),
                                   "--root", root_.string(), "--routes", (dir_ / "routes.json").string(),
                                   "--port-file", (dir_ / "port").string(), "--request-log",
                                   (dir_ / "requests.log").string()},
                                  co);
    // The port file is polled every 10 ms for up to 20 seconds. An empty text means that no port
    // has been reported yet.
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (true) {
        std::string text = read_file(dir_ / "port");
        if (!text.empty()) {
            port_ = std::stoi(text);
            break;
        }
        // A server that died will never write its port, so this ends the wait at once and puts its
        // log in the error.
        if (!server_.running()) throw std::runtime_error("https_server.py exited:\n" + log());
        if (std::chrono::steady_clock::now() > deadline) {
            server_.stop();
            throw std::runtime_error("https_server.py did not report its port:\n" + log());
        }
        std::this_thread::sleep_for(10ms);
    }
    // A reported port does not yet prove that connections are accepted. The child is checked as
    // well, since a connection alone does not show that it is still alive.
    if (!wait_for_tcp(port_, 10s) || !server_.running())
        throw std::runtime_error("https_server.py does not accept connections:\n" + log());
}

HttpsServerFixture::~HttpsServerFixture() { stop(); }

void HttpsServerFixture::stop() { server_.stop(2s); }

std::string HttpsServerFixture::url(const std::string& path) const {
    // "a" becomes "/a" and an empty path "/". Nothing is percent-encoded, so the caller passes a
    // path that is already fit for a URL.
    std::string p = path.empty() || path.front() != '/' ? "/" + path : path;
    return "https://127.0.0.1:" + std::to_string(port_) + p;
}

fs::path HttpsServerFixture::ca_file() const { return cert_dir() / "ca.pem"; }
fs::path HttpsServerFixture::other_ca_file() const { return cert_dir() / "other-ca.pem"; }

void HttpsServerFixture::put_file(const std::string& path, const std::string& content) {
    // relative_path() drops a leading '/'. Without it, joining root_ with "/a.txt" would give
    // "/a.txt" itself, outside the served folder.
    fs::path p = root_ / fs::path(path).relative_path();
    fs::create_directories(p.parent_path());
    write_file(p, content);
}

void HttpsServerFixture::set_route(const std::string& path, const HttpRoute& route) {
    // The same rule for the slash as in url() and remove_route(), so "a" and "/a" are one key. An
    // existing route is replaced as a whole, not merged.
    routes_[path.empty() || path.front() != '/' ? "/" + path : path] = route;
    write_routes();
}

void HttpsServerFixture::remove_route(const std::string& path) {
    routes_.erase(path.empty() || path.front() != '/' ? "/" + path : path);
    write_routes();
}

void HttpsServerFixture::clear_routes() {
    routes_.clear();
    write_routes();
}

// Writes all routes as one JSON object keyed by path. Zero numbers and an empty redirect or
// body_file are left out, while body and headers are written even when empty: text("hi") at "/a"
// gives "/a": {"body": "hi", "status": 200, "headers": {}}.
void HttpsServerFixture::write_routes() const {
    std::string j = "{";
    bool first = true;
    for (const auto& [path, r] : routes_) {
        j += first ? "\n  " : ",\n  ";
        first = false;
        j += json_string(path) + ": {";
        j += "\"body\": " + json_string(r.body);
        if (r.status) j += ", \"status\": " + std::to_string(r.status);
        if (!r.redirect.empty()) j += ", \"redirect\": " + json_string(r.redirect);
        if (!r.body_file.empty()) j += ", \"body_file\": " + json_string(r.body_file);
        if (r.delay_ms) j += ", \"delay_ms\": " + std::to_string(r.delay_ms);
        j += ", \"headers\": {";
        bool first_header = true;
        for (const auto& [k, v] : r.headers) {
            j += (first_header ? "" : ", ") + json_string(k) + ": " + json_string(v);
            first_header = false;
        }
        j += "}}";
    }
    j += "\n}\n";
    // Renamed into place: the server reads the file on every request.
    fs::path tmp = dir_ / "routes.json.tmp";
    // The temporary file lies in the same folder, so the rename stays within one file system and
    // replaces the old file in one step. A reader sees the old routes or the new ones, never half
    // a file.
    write_file(tmp, j);
    fs::rename(tmp, dir_ / "routes.json");
}

std::vector<HttpRequestRecord> HttpsServerFixture::requests() const {
    std::vector<HttpRequestRecord> out;
    std::istringstream in(read_file(dir_ / "requests.log"));
    std::string line;
    while (std::getline(in, line)) {
        // A line holds the request and then its headers, split by tabs: "GET /a?x=1", tab, "Host:
        // h" gives method GET, target "/a?x=1" and headers["host"] = "h".
        std::vector<std::string> fields;
        std::string f;
        std::istringstream ls(line);
        while (std::getline(ls, f, '\t')) fields.push_back(f);
        if (fields.empty()) continue;
        HttpRequestRecord r;
        auto sp = fields[0].find(' ');
        // Without a space, the whole field becomes the method and the target stays empty.
        r.method = fields[0].substr(0, sp);
        r.target = sp == std::string::npos ? "" : fields[0].substr(sp + 1);
        for (size_t i = 1; i < fields.size(); ++i) {
            // Only the first ": " splits, so a value may contain another. Fields without one are
            // skipped, and of repeated headers the last one stays.
            auto colon = fields[i].find(": ");
            if (colon != std::string::npos) r.headers[lower(fields[i].substr(0, colon))] = fields[i].substr(colon + 2);
        }
        out.push_back(std::move(r));
    }
    return out;
}

std::string HttpsServerFixture::log() const { return read_file(dir_ / "server.log"); }

}  // namespace qv::test
