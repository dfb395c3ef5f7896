#include "tools/scan_input.h"

#include <algorithm>
#include <string>

#include "core/numbers.h"
#include "core/text.h"
#include "core/unicode.h"

namespace qv {

namespace {

// Digits after one optional "+"; a value too big for 32 bits stays above
// every limit the callers check.
std::optional<std::uint64_t> parse_decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'), 1ull << 40);
    }
    return value;
}

std::unexpected<Error> not_a_port(std::string_view piece) { return fail(trf("Not a port: {}", "Bukan port: {}", piece)); }

std::unexpected<Error> not_a_range(std::string_view text) {
    return fail(trf("Not an address range: {}", "Bukan rentang alamat: {}", text));
}

constexpr std::array<WellKnownService, 30> kServices{{
    {21, "ftp"},         {22, "ssh"},         {23, "telnet"},     {25, "smtp"},      {53, "dns"},
    {80, "http"},        {110, "pop3"},       {135, "msrpc"},     {139, "netbios"},  {143, "imap"},
    {443, "https"},      {445, "smb"},        {465, "smtps"},     {587, "submission"}, {993, "imaps"},
    {995, "pop3s"},      {1433, "mssql"},     {1521, "oracle"},   {2049, "nfs"},     {3306, "mysql"},
    {3389, "rdp"},       {5432, "postgresql"}, {5900, "vnc"},     {5985, "winrm"},   {5986, "winrm"},
    {6379, "redis"},     {8080, "http-alt"},  {8443, "https-alt"}, {9200, "elasticsearch"}, {27017, "mongodb"},
}};

}  // namespace

Result<std::vector<std::uint16_t>> parse_port_list(std::string_view text) {
    std::vector<std::uint16_t> ports;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find_first_of(" ,;", start), text.size());
        const std::string_view piece = trim_white_space(text.substr(start, end - start));
        start = end + 1;
        if (piece.empty()) continue;
        const std::size_t dash = piece.find('-');
        if (dash == std::string_view::npos) {
            const auto port = parse_port(piece);
            if (!port || *port == 0) return not_a_port(piece);
            ports.push_back(*port);
            continue;
        }
        const auto first = parse_port(trim_white_space(piece.substr(0, dash)));
        const auto last = parse_port(trim_white_space(piece.substr(dash + 1)));
        if (!first || !last || *first == 0 || *first > *last) return not_a_port(piece);
        for (std::uint32_t p = *first; p <= *last; ++p) ports.push_back(static_cast<std::uint16_t>(p));
    }
    if (ports.empty()) return fail(std::string(tr("No ports given.", "Belum ada port.")));
    std::sort(ports.begin(), ports.end());
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    return ports;
}

std::optional<asio::ip::address_v4> parse_strict_ipv4(std::string_view text) {
    if (text.size() > 15) return std::nullopt;
    asio::ip::address_v4::bytes_type bytes{};
    std::size_t octet = 0;
    std::size_t pos = 0;
    while (true) {
        const std::size_t dot = std::min(text.find('.', pos), text.size());
        const std::string_view part = text.substr(pos, dot - pos);
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part.front() == '0')) return std::nullopt;
        unsigned value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value > 255 || octet == 4) return std::nullopt;
        bytes[octet++] = static_cast<unsigned char>(value);
        if (dot == text.size()) break;
        pos = dot + 1;
    }
    if (octet != 4) return std::nullopt;
    return asio::ip::address_v4(bytes);
}

Result<std::vector<asio::ip::address_v4>> parse_address_range(std::string_view raw) {
    const std::string_view text = trim_white_space(raw);
    std::uint32_t first = 0, last = 0;
    if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
        const auto address = parse_strict_ipv4(trim_white_space(text.substr(0, slash)));
        const auto bits = parse_decimal(trim_white_space(text.substr(slash + 1)));
        if (!address || !bits) return not_a_range(text);
        if (*bits < 16 || *bits > 32) return fail(std::string(tr("Use a prefix from /16 to /32.", "Pakai prefix /16 sampai /32.")));
        const std::uint32_t mask = *bits == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> *bits);
        first = address->to_uint() & mask;
        last = address->to_uint() | ~mask;
        if (*bits < 31) {
            ++first;  // the network and broadcast addresses are nobody's
            --last;
        }
    } else if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
        const auto from = parse_strict_ipv4(trim_white_space(text.substr(0, dash)));
        const std::string_view right = trim_white_space(text.substr(dash + 1));
        if (!from) return not_a_range(text);
        first = from->to_uint();
        if (right.find('.') != std::string_view::npos) {
            const auto to = parse_strict_ipv4(right);
            if (!to) return not_a_range(text);
            last = to->to_uint();
        } else {
            const auto octet = parse_decimal(right);
            if (!octet || *octet > 255) return not_a_range(text);
            last = (first & 0xFFFFFF00u) | static_cast<std::uint32_t>(*octet);
        }
    } else {
        const auto address = parse_strict_ipv4(text);
        if (!address) return not_a_range(text);
        first = last = address->to_uint();
    }
    if (last < first) return not_a_range(text);
    if (last - first >= kMaxScanAddresses) {
        return fail(trf("At most {} addresses at a time.", "Paling banyak {} alamat sekaligus.", kMaxScanAddresses));
    }
    std::vector<asio::ip::address_v4> addresses;
    addresses.reserve(last - first + 1);
    for (std::uint64_t a = first; a <= last; ++a) addresses.emplace_back(static_cast<std::uint32_t>(a));
    return addresses;
}

std::span<const WellKnownService> well_known_services() { return kServices; }

std::string_view service_name(std::uint16_t port) {
    const auto it = std::lower_bound(kServices.begin(), kServices.end(), port,
                                     [](const WellKnownService& s, std::uint16_t p) { return s.port < p; });
    return it != kServices.end() && it->port == port ? it->name : std::string_view();
}

}  // namespace qv
