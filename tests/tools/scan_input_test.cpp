// The scanners' strict readers of port lists, address ranges and IPv4
// addresses, and the service names beside ports.

#include "tools/scan_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/language.h"

namespace qv {
namespace {

using Ports = std::vector<std::uint16_t>;

// Both ends are included, and a first above last gives an empty list. The counter is 32 bits wide
// because a 16-bit one would wrap from 65535 to 0 and never pass a last of 65535.
std::vector<std::uint16_t> range_of(std::uint16_t first, std::uint16_t last) {
    Ports out;
    for (std::uint32_t p = first; p <= last; ++p) out.push_back(static_cast<std::uint16_t>(p));
    return out;
}

// A null error marks a row that must parse, and only then is ports compared. In the failing rows
// ports stays empty and is not looked at.
struct PortCase {
    const char* text;
    Ports ports;        // when it parses
    const char* error;  // else the message
};

// Commas, semicolons and blanks separate pieces, and empty pieces are skipped. The result is
// sorted and free of duplicates: "22,22,20-23,21" gives 20, 21, 22, 23. A plus sign and leading
// zeros are accepted, so "+22" is 22 and "007" is 7.
TEST(ParsePortList, Table) {
    // A message quotes the whole offending piece, so "1-65536" is named in full and not just its
    // upper end. Text with nothing but separators has a message of its own. Numbers too long for
    // an integer are refused like other bad ports, and must not wrap round to a valid one.
    const PortCase cases[] = {
        {"22", {22}, nullptr},
        {"443, 80;22 8080", {22, 80, 443, 8080}, nullptr},
        {" ,; 22 ,, ;", {22}, nullptr},
        {"+22", {22}, nullptr},
        {"22,22,20-23,21", {20, 21, 22, 23}, nullptr},
        {"1-1024", range_of(1, 1024), nullptr},
        {"5-5", {5}, nullptr},
        {"+1 - +3", {}, "Not a port: -"},  // blanks around "-" make three pieces
        {"1-+3", {1, 2, 3}, nullptr},
        {"65535", {65535}, nullptr},
        {"007", {7}, nullptr},
        {"\u00a022\u00a0", {22}, nullptr},  // Unicode white space trimmed off a piece
        {"", {}, "No ports given."},
        {" ,;; , ", {}, "No ports given."},
        {"0", {}, "Not a port: 0"},
        {"65536", {}, "Not a port: 65536"},
        {"99999999999999999999", {}, "Not a port: 99999999999999999999"},
        {"http", {}, "Not a port: http"},
        {"+", {}, "Not a port: +"},
        {"22x", {}, "Not a port: 22x"},
        {"-22", {}, "Not a port: -22"},
        {"22-", {}, "Not a port: 22-"},
        {"0-10", {}, "Not a port: 0-10"},
        {"30-20", {}, "Not a port: 30-20"},
        {"1-65536", {}, "Not a port: 1-65536"},
        {"22\t80", {}, "Not a port: 22\t80"},  // a tab does not separate
        {"22\n80", {}, "Not a port: 22\n80"},
        {"22 x 0", {}, "Not a port: x"},  // the first bad piece decides
        {"1-2-3", {}, "Not a port: 1-2-3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = parse_port_list(c.text);
        if (c.error) {
            // An ASSERT, because error() may be read only when there is no value.
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().display(), c.error);
        } else {
            ASSERT_TRUE(r.has_value()) << r.error().display();
            EXPECT_EQ(*r, c.ports);
        }
    }
}

// Port lists have no cap, unlike address ranges, which stop at 4096. Both ends count, so 1 to
// 65535 gives 65535 ports, and port 0 is not among them.
TEST(ParsePortList, WholeRangeHasNoLimit) {
    auto r = parse_port_list("1-65535");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->size(), 65535u);
    EXPECT_EQ(r->front(), 1);
    EXPECT_EQ(r->back(), 65535);
}

// A null second member means the text must be refused. Accepted are exactly four decimal parts
// from 0 to 255, with no sign, blank or leading zero, though a single 0 is fine. Short and
// hexadecimal forms such as "127.1" and "0x7f.0.0.1", which some system parsers take, are refused
// here.
TEST(ParseStrictIpv4, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"192.168.1.10", "192.168.1.10"},
        {"0.0.0.0", "0.0.0.0"},
        {"255.255.255.255", "255.255.255.255"},
        {"10.0.0.0", "10.0.0.0"},
        {"192.168.01.1", nullptr},
        {"256.1.1.1", nullptr},
        {"1.2.3", nullptr},
        {"1.2.3.4.5", nullptr},
        {"1.2.3.", nullptr},
        {".1.2.3", nullptr},
        {"1..2.3", nullptr},
        {"+1.2.3.4", nullptr},
        {"1.2.3.-4", nullptr},
        {" 1.2.3.4", nullptr},
        {"1.2 .3.4", nullptr},
        {"0x7f.0.0.1", nullptr},
        {"127.1", nullptr},
        {"1.2.3.4x", nullptr},
        {"0001.2.3.4", nullptr},
        {"", nullptr},
        {"server.lan", nullptr},
    };
    for (const auto& [text, want] : cases) {
        SCOPED_TRACE(text);
        auto r = parse_strict_ipv4(text);
        if (want) {
            ASSERT_TRUE(r.has_value());
            // Writing the address out again shows that the four parts were kept in the right
            // order.
            EXPECT_EQ(r->to_string(), want);
        } else {
            EXPECT_FALSE(r.has_value());
        }
    }
}

// For a row that fails, first and last are null and count is 0; only the message is compared.
struct RangeCase {
    const char* text;
    const char* first;  // when it parses
    const char* last;
    std::size_t count;
    const char* error;  // else the message
};

TEST(ParseAddressRange, Table) {
    const RangeCase cases[] = {
        {"10.0.0.0/24", "10.0.0.1", "10.0.0.254", 254, nullptr},
        {"10.0.0.77/24", "10.0.0.1", "10.0.0.254", 254, nullptr},
        {"10.0.0.8/31", "10.0.0.8", "10.0.0.9", 2, nullptr},
        {"10.0.0.9/31", "10.0.0.8", "10.0.0.9", 2, nullptr},
        {"10.0.0.9/32", "10.0.0.9", "10.0.0.9", 1, nullptr},
        {"127.0.0.0/29", "127.0.0.1", "127.0.0.6", 6, nullptr},
        {"10.0.0.0/30", "10.0.0.1", "10.0.0.2", 2, nullptr},
        {"10.1.0.0/20", "10.1.0.1", "10.1.15.254", 4094, nullptr},
        {"10.0.0.0/+24", "10.0.0.1", "10.0.0.254", 254, nullptr},
        {"  10.0.0.0 / 24  ", "10.0.0.1", "10.0.0.254", 254, nullptr},
        {"10.0.0.0/15", nullptr, nullptr, 0, "Use a prefix from /16 to /32."},
        {"10.0.0.0/33", nullptr, nullptr, 0, "Use a prefix from /16 to /32."},
        {"10.0.0.0/0", nullptr, nullptr, 0, "Use a prefix from /16 to /32."},
        {"10.0.0.0/99999999999999999999", nullptr, nullptr, 0, "Use a prefix from /16 to /32."},
        {"10.0.0.0/16", nullptr, nullptr, 0, "At most 4096 addresses at a time."},
        {"10.0.0.0/19", nullptr, nullptr, 0, "At most 4096 addresses at a time."},
        {"10.0.0.0/-24", nullptr, nullptr, 0, "Not an address range: 10.0.0.0/-24"},
        {"10.0.0.0/", nullptr, nullptr, 0, "Not an address range: 10.0.0.0/"},
        {"10.0.0/24", nullptr, nullptr, 0, "Not an address range: 10.0.0/24"},
        {"lan/24", nullptr, nullptr, 0, "Not an address range: lan/24"},
        {"192.168.1.10-20", "192.168.1.10", "192.168.1.20", 11, nullptr},
        {"192.168.1.10 - +20", "192.168.1.10", "192.168.1.20", 11, nullptr},
        {"192.168.1.250-192.168.2.5", "192.168.1.250", "192.168.2.5", 12, nullptr},
        {"127.0.0.1-8", "127.0.0.1", "127.0.0.8", 8, nullptr},
        {"10.0.0.5-5", "10.0.0.5", "10.0.0.5", 1, nullptr},
        {"10.0.0.0-10.0.15.255", "10.0.0.0", "10.0.15.255", 4096, nullptr},
        {"10.0.0.0-10.0.16.0", nullptr, nullptr, 0, "At most 4096 addresses at a time."},
        {"192.168.1.20-10", nullptr, nullptr, 0, "Not an address range: 192.168.1.20-10"},
        {"192.168.1.10-256", nullptr, nullptr, 0, "Not an address range: 192.168.1.10-256"},
        {"192.168.1.10-", nullptr, nullptr, 0, "Not an address range: 192.168.1.10-"},
        {"192.168.1.10-192.168.1.", nullptr, nullptr, 0, "Not an address range: 192.168.1.10-192.168.1."},
        {"192.168.2.1-192.168.1.1", nullptr, nullptr, 0, "Not an address range: 192.168.2.1-192.168.1.1"},
        {"192.168.1.10", "192.168.1.10", "192.168.1.10", 1, nullptr},
        {" 192.168.1.10\t", "192.168.1.10", "192.168.1.10", 1, nullptr},
        {"192.168.01.1", nullptr, nullptr, 0, "Not an address range: 192.168.01.1"},
        {"router.lan", nullptr, nullptr, 0, "Not an address range: router.lan"},
        {"", nullptr, nullptr, 0, "Not an address range: "},
        {"   ", nullptr, nullptr, 0, "Not an address range: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = parse_address_range(c.text);
        if (c.error) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error().display(), c.error);
            continue;
        }
        ASSERT_TRUE(r.has_value()) << r.error().display();
        // Must stop the test on a mismatch, since front() and back() on an empty list are
        // undefined.
        ASSERT_EQ(r->size(), c.count);
        EXPECT_EQ(r->front().to_string(), c.first);
        EXPECT_EQ(r->back().to_string(), c.last);
        for (std::size_t i = 1; i < r->size(); ++i) ASSERT_EQ((*r)[i].to_uint(), (*r)[i - 1].to_uint() + 1);
    }
}

// One input for each of the five messages: ";" holds no port at all, /8 fails on the prefix, and
// /16 passes that and fails on the count. English is put back at the end because the tables in
// this file expect English texts.
TEST(ScanTexts, IndonesianMessages) {
    set_ui_language(UiLanguage::Indonesian);
    EXPECT_EQ(parse_port_list(";").error().display(), "Belum ada port.");
    EXPECT_EQ(parse_port_list("x").error().display(), "Bukan port: x");
    EXPECT_EQ(parse_address_range("x").error().display(), "Bukan rentang alamat: x");
    EXPECT_EQ(parse_address_range("10.0.0.0/8").error().display(), "Pakai prefix /16 sampai /32.");
    EXPECT_EQ(parse_address_range("10.0.0.0/16").error().display(), "Paling banyak 4096 alamat sekaligus.");
    set_ui_language(UiLanguage::English);
}

TEST(ServiceName, ThirtyNamedPortsAndNoOthers) {
    // Thirty ports but 29 names, as 5985 and 5986 share "winrm".
    const std::pair<std::uint16_t, const char*> named[] = {
        {21, "ftp"},      {22, "ssh"},         {23, "telnet"},    {25, "smtp"},        {53, "dns"},
        {80, "http"},     {110, "pop3"},       {135, "msrpc"},    {139, "netbios"},    {143, "imap"},
        {443, "https"},   {445, "smb"},        {465, "smtps"},    {587, "submission"}, {993, "imaps"},
        {995, "pop3s"},   {1433, "mssql"},     {1521, "oracle"},  {2049, "nfs"},       {3306, "mysql"},
        {3389, "rdp"},    {5432, "postgresql"}, {5900, "vnc"},    {5985, "winrm"},     {5986, "winrm"},
        {6379, "redis"},  {8080, "http-alt"},  {8443, "https-alt"}, {9200, "elasticsearch"}, {27017, "mongodb"},
    };
    std::size_t with_name = 0;
    // The counter is wider than a port so that the loop can end after 65535. Port 0 is tried as
    // well.
    for (std::uint32_t p = 0; p <= 65535; ++p) {
        if (!service_name(static_cast<std::uint16_t>(p)).empty()) ++with_name;
    }
    // The count and the table work together: with exactly 30 named ports, and these 30 each found
    // under the right name, no other port can have one.
    EXPECT_EQ(with_name, 30u);
    EXPECT_EQ(well_known_services().size(), 30u);
    for (const auto& [port, name] : named) EXPECT_EQ(service_name(port), name) << port;
    // A port without a name gives an empty string, which the count above relies on too.
    EXPECT_EQ(service_name(2222), "");
}

}  // namespace
}  // namespace qv
