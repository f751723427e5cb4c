// The match server's HTTP: requests read (whole, cut short, hostile), the address a proxy
// forwarded read strictly, paths made file names beneath the page's folder or refused, the
// types by name, and the answers' heads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace std::string_literals;

#include "lobby/http.h"

namespace
{

// Takes a std::string rather than a C string so that a head with a NUL inside reaches the reader
// at its full size. The result is the reader's own: 200 for a whole head, 0 while more bytes are
// needed, otherwise the status to refuse with.
int read_text(const std::string &s, http_request *r)
{
    return http_read_request(reinterpret_cast<const uint8_t *>(s.data()), s.size(), r);
}

// The lines hold what a reader could trip on: a query in the target, gzip second in a list and
// with a weight, and a value that ends in spaces and a tab. The last empty line ends the head, so
// browser.size() is also the head's size.
const std::string browser = "GET /softcourt.wasm?v=2 HTTP/1.1\r\n"
                            "Host: court.example\r\n"
                            "Accept-Encoding: br, gzip;q=0.8, deflate\r\n"
                            "User-Agent: a browser \t \r\n"
                            "\r\n";

} // namespace

// A browser's request read whole; every prefix of it is "more to come"; what follows its head
// (the next request) is left for later.
TEST(Http, ReadsARequestAndWaitsForTheRest)
{
    http_request r;
    // The start of a second request follows the first. It has no empty line yet, so a reader that
    // ran on past the first head would answer 0 or report a larger head_size.
    ASSERT_EQ(read_text(browser + "GET / HTTP/1.1\r\n", &r), 200);
    EXPECT_EQ(r.method, http_get);
    EXPECT_EQ(r.head_size, browser.size());
    // The target is told as an offset and a size into the bytes read, and still has its query;
    // cutting that off is left to http_file_path.
    EXPECT_EQ(browser.substr(r.target_at, r.target_size), "/softcourt.wasm?v=2");
    EXPECT_TRUE(r.keep_alive);
    EXPECT_TRUE(r.accepts_gzip);
    EXPECT_FALSE(r.upgrade);
    // The longest prefix lacks just the final newline. Even that must give 0 and not a 4xx, since
    // a head may arrive split at any byte.
    for (size_t n = 0; n < browser.size(); n++)
        EXPECT_EQ(read_text(browser.substr(0, n), &r), 0) << n;

    // HTTP/1.0 without a Connection header means close, where the HTTP/1.1 request above was kept
    // alive. A weight of zero is the client's way to rule a coding out, so gzip;q=0 must not count
    // as gzip, while gzip;q=0.8 above does.
    ASSERT_EQ(read_text("HEAD / HTTP/1.0\r\nAccept-Encoding: gzip;q=0, br\r\n\r\n", &r), 200);
    EXPECT_EQ(r.method, http_head);
    EXPECT_FALSE(r.keep_alive);
    EXPECT_FALSE(r.accepts_gzip);
    // Header names and these values are matched whatever their case.
    ASSERT_EQ(read_text("GET / HTTP/1.1\r\nconnection: Close\r\naccept-encoding: GZIP\r\n\r\n", &r),
              200);
    EXPECT_FALSE(r.keep_alive);
    EXPECT_TRUE(r.accepts_gzip);
    // Connection is a list here, so Upgrade has to be found as its second entry and not by
    // comparing the whole value.
    ASSERT_EQ(read_text("GET /ws HTTP/1.1\r\nUpgrade: WebSocket\r\nConnection: keep-alive, Upgrade"
                        "\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                        "Sec-WebSocket-Version: 13\r\n\r\n",
                        &r),
              200);
    EXPECT_TRUE(r.upgrade);
    EXPECT_TRUE(r.has_websocket_key);
    EXPECT_STREQ(r.websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
    EXPECT_EQ(r.websocket_version, 13);
}

// Hostile and broken heads, each refused with its status.
TEST(Http, RefusesWhatItShould)
{
    // Carries its own line end, so key + key in the table is the same header given twice, which is
    // refused even though both values agree.
    const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    // 405 is for a well-formed method that is not served, 400 for a malformed head: lower-case
    // "get" is 400 because methods are case-sensitive. 413 answers a request that announces a
    // body, 431 a head too large. The last row has no line end at all: at http_head_max bytes the
    // reader must refuse and not answer 0, or a caller would go on waiting for an end that cannot
    // fit.
    struct {
        std::string head;
        int status;
    } cases[] = {
        {"POST / HTTP/1.1\r\n\r\n", 405},
        {"DELETE /index.html HTTP/1.1\r\n\r\n", 405},
        {"get / HTTP/1.1\r\n\r\n", 400},
        {"GET  / HTTP/1.1\r\n\r\n", 400},
        {"GET / HTTP/2.0\r\n\r\n", 400},
        {"GET / HTTP/1.1 \r\n\r\n", 400},
        {"GET /\x01 HTTP/1.1\r\n\r\n", 400},
        {"GET /\xC3\xA9 HTTP/1.1\r\n\r\n", 400},
        {"GET / HTTP/1.1\n\n\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost : x\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: x\r\n folded\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: x\ny: z\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: a\0b\r\n\r\n"s, 400},
        {"GET / HTTP/1.1\r\nNoColon\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\n" + key + key + "\r\n", 400},
        {"GET / HTTP/1.1\r\nSec-WebSocket-Key: short\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", 413},
        {"GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 413},
        {"GET / HTTP/1.1\r\nX: " + std::string(http_head_max, 'a') + "\r\n\r\n", 431},
        {std::string(http_head_max, 'G'), 431},
    };
    for (const auto &c : cases) {
        http_request r;
        // Messages show the first 60 bytes, as two of the heads are http_head_max long or more.
        EXPECT_EQ(read_text(c.head, &r), c.status) << c.head.substr(0, 60);
    }
    http_request r;
    // A declared length of zero means no body, so it is taken where a length of 5 above gets 413.
    EXPECT_EQ(read_text("GET / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", &r), 200);
}

// X-Forwarded-For's last entry is what a proxy appended: read as an address only when it is
// one IPv4 address in dotted decimal in the one such header; anything else is noted as
// untrustworthy, and the request itself is still taken (the caller decides whom to trust).
TEST(Http, ReadsTheForwardedAddressStrictly)
{
    struct {
        std::string headers;
        uint8_t forwarded;
        uint32_t ip;
    } cases[] = {
        {"", http_forwarded_none, 0},
        {"X-Forwarded-For: 198.19.113.9\r\n", http_forwarded_ok, 0xC6137109},
        {"x-forwarded-for:198.19.100.7 \t\r\n", http_forwarded_ok, 0xC6136407},
        {"X-Forwarded-For: 198.18.0.1, 198.18.2.44\r\n", http_forwarded_ok, 0xC612022C},
        {"X-Forwarded-For: unknown,::1 , nonsense,\t0.0.0.0\r\n", http_forwarded_ok, 0},
        {"X-Forwarded-For: 255.255.255.255\r\n", http_forwarded_ok, 0xFFFFFFFF},
        {"X-Forwarded-For: " + std::string(7000, ',') + "1.2.3.4\r\n", http_forwarded_ok,
         0x01020304},
        // The proxy's own entry spoiled, or the header given twice: nothing to trust.
        {"X-Forwarded-For: 198.18.2.44, 198.18.0.1x\r\n", http_forwarded_bad, 0},
        {"X-Forwarded-For:\r\n", http_forwarded_bad, 0},
        {"X-Forwarded-For: 1.2.3.4,\r\n", http_forwarded_bad, 0},
        {"X-Forwarded-For: 1.2.3.4, \r\n", http_forwarded_bad, 0},
        {"X-Forwarded-For: ::1\r\n", http_forwarded_bad, 0},
        {"X-Forwarded-For: ::ffff:1.2.3.4\r\n", http_forwarded_bad, 0},
        {"X-Forwarded-For: 1.2.3.4:5678\r\n", http_forwarded_bad, 0},
        {"X-Forwarded-For: 1.2.3.4 5.6.7.8\r\n", http_forwarded_bad, 0},
        {"X-Forwarded-For: \"1.2.3.4\"\r\n", http_forwarded_bad, 0},
        {"X-Forwarded-For: 1.2.3.4;5\r\n", http_forwarded_bad, 0},
        {"X-Forwarded-For: unknown\r\n", http_forwarded_bad, 0},
        {"X-Forwarded-For: court.example\r\n", http_forwarded_bad, 0},
        {"X-Forwarded-For: 1.2.3.4\r\nX-Forwarded-For: 5.6.7.8\r\n", http_forwarded_bad, 0},
        {"X-Forwarded-For: junk\r\nX-Forwarded-For: 5.6.7.8\r\n", http_forwarded_bad, 0},
        {"X-Forwarded-For: 5.6.7.8\r\nX-Forwarded-For: junk\r\n", http_forwarded_bad, 0},
        // Other headers say nothing of it.
        {"X-Real-IP: 1.2.3.4\r\nForwarded: for=1.2.3.4\r\n", http_forwarded_none, 0},
        {"X-Forwarded-For-Real: 1.2.3.4\r\n", http_forwarded_none, 0},
    };
    for (const auto &c : cases) {
        http_request r;
        // Each row's headers bring their own line ends, so the final one here makes the empty line
        // that ends the head. The first row, with no headers, leaves just Host.
        std::string head = "GET /ws HTTP/1.1\r\nHost: court.example\r\n" + c.headers + "\r\n";
        // 200 is wanted for the bad rows too: a spoiled forwarded address does not fail the
        // request.
        ASSERT_EQ(read_text(head, &r), 200) << c.headers.substr(0, 80);
        EXPECT_EQ(r.forwarded, c.forwarded) << c.headers.substr(0, 80);
        EXPECT_EQ(r.forwarded_ip, c.ip) << c.headers.substr(0, 80);
    }
}

// Addresses in dotted decimal, strictly: what inet_aton would also take in octal, hex, fewer
// parts or with a trailing dot is refused, so that one address has one spelling.
TEST(Http, Ipv4AddressesHaveOneSpelling)
{
    struct {
        const char *text;
        bool ok;
        uint32_t ip;
    } cases[] = {
        {"127.0.0.1", true, 0x7F000001},
        {"0.0.0.0", true, 0},
        {"198.18.1.10", true, 0xC612010A},
        {"255.255.255.255", true, 0xFFFFFFFF},
        {"256.0.0.1", false, 0},
        {"1.2.3.999", false, 0},
        {"1.2.3.0255", false, 0},
        {"01.2.3.4", false, 0},
        {"1.2.3.00", false, 0},
        {"0x7f.0.0.1", false, 0},
        {"127.1", false, 0},
        {"2130706433", false, 0},
        {"1.2.3", false, 0},
        {"1.2.3.4.5", false, 0},
        {"1.2.3.4.", false, 0},
        {".1.2.3.4", false, 0},
        {"1..2.3", false, 0},
        {"1.2.3.-4", false, 0},
        {"+1.2.3.4", false, 0},
        {" 1.2.3.4", false, 0},
        {"1.2.3.4 ", false, 0},
        {"1.2.3.4:80", false, 0},
        {"1.2.3.4/32", false, 0},
        {"1.2.3.99999999999", false, 0},
        {"", false, 0},
        {"a.b.c.d", false, 0},
    };
    for (const auto &c : cases) {
        // Filled with a value no row expects, so that a call that returns true without writing the
        // address is caught, even for 0.0.0.0.
        uint32_t ip = 0xDEADBEEF;
        EXPECT_EQ(http_ipv4_address(c.text, strlen(c.text), &ip), c.ok) << c.text;
        // The address is compared on success alone; the 0 in the refused rows is filler and
        // promises nothing about what a refusal leaves in ip.
        if (c.ok) {
            EXPECT_EQ(ip, c.ip) << c.text;
        }
    }
    uint32_t ip = 0;
    EXPECT_FALSE(http_ipv4_address("1.2.3.4\0"s.data(), 8, &ip)) << "a NUL after it";
    EXPECT_TRUE(http_ipv4_address("1.2.3.45", 7, &ip)) << "only the size bytes are read";
    EXPECT_EQ(ip, 0x01020304u);
}

// Targets made file names beneath the folder, or refused: traversal however it is spelled,
// names that begin with a dot, NULs, backslashes and slashes escaped, bad escapes.
TEST(Http, FilePathsStayBeneathTheFolder)
{
    // Targets are as they stand in the request line: the query goes first, so the /../ behind the
    // question mark is harmless to softcourt.wasm, and escapes are undone before the name is
    // judged, so %2e%2e is refused just as .. is.
    struct {
        const char *target;
        const char *path; // null: refused
    } cases[] = {
        {"/", "index.html"},
        {"/index.html", "index.html"},
        {"/softcourt.wasm?v=1/../x", "softcourt.wasm"},
        {"/pics/", "pics/index.html"},
        {"/pics/ball%20one.png", "pics/ball one.png"},
        {"/a%2ab", "a*b"},
        {"/%41%42", "AB"},
        {"/a.b.c", "a.b.c"},
        {"/..", nullptr},
        {"/../etc/passwd", nullptr},
        {"/a/../../etc/passwd", nullptr},
        {"/%2e%2e/etc/passwd", nullptr},
        {"/%2E%2E%2Fetc", nullptr},
        {"/a%2f..%2f..%2fetc", nullptr},
        {"/.", nullptr},
        {"/./index.html", nullptr},
        {"/.git/config", nullptr},
        {"/a/.hidden", nullptr},
        {"/a\\..\\b", nullptr},
        {"/a%5c..%5cb", nullptr},
        {"/a%00.html", nullptr},
        {"/a%0a", nullptr},
        {"/a%7f", nullptr},
        {"/a%", nullptr},
        {"/a%4", nullptr},
        {"/a%zz", nullptr},
        {"/a%%41", nullptr},
        {"//etc/passwd", nullptr},
        {"/a//b", nullptr},
        {"/a#b", nullptr},
        {"index.html", nullptr},
        {"http://court.example/", nullptr},
        {"", nullptr},
    };
    for (const auto &c : cases) {
        // One byte more than http_path_max, for the NUL that ends the name.
        char out[http_path_max + 1];
        bool ok = http_file_path(c.target, strlen(c.target), out);
        EXPECT_EQ(ok, c.path != nullptr) << c.target;
        // Both are asked so that a row with the wrong outcome fails above without comparing
        // against null or reading an unwritten buffer.
        if (ok && c.path) {
            EXPECT_STREQ(out, c.path) << c.target;
        }
    }
    // The longest target taken is http_path_max bytes with its leading slash; one byte more is
    // refused.
    std::string longest = "/" + std::string(http_path_max - 1, 'a'), longer = longest + "a";
    char out[http_path_max + 1];
    EXPECT_TRUE(http_file_path(longest.data(), longest.size(), out));
    EXPECT_FALSE(http_file_path(longer.data(), longer.size(), out));
    // The target itself fits, at http_path_max - 3 bytes, but index.html adds 10: the name would
    // be http_path_max - 5 + 1 + 10, which is 6 over http_path_max.
    std::string folder = "/" + std::string(http_path_max - 5, 'a') + "/";
    EXPECT_FALSE(http_file_path(folder.data(), folder.size(), out)) << "no room for index.html";
}

// The ending after the last dot of the last path part decides, compared with its case: a.html/b
// has none, archive.tar.gz counts as gz, and a.HTML is not html. Whatever is not known goes out as
// plain bytes.
TEST(Http, TypesByName)
{
    const char *cases[][2] = {
        {"index.html", "text/html; charset=utf-8"},
        {"softcourt.js", "text/javascript; charset=utf-8"},
        {"softcourt.wasm", "application/wasm"},
        {"softcourt.data", "application/octet-stream"},
        {"pics/ball.png", "image/png"},
        {"a.css", "text/css; charset=utf-8"},
        {"a.json", "application/json"},
        {"favicon.ico", "image/vnd.microsoft.icon"},
        {"icon.svg", "image/svg+xml"},
        {"README", "application/octet-stream"},
        {"a.html/b", "application/octet-stream"},
        {"archive.tar.gz", "application/octet-stream"},
        {"a.HTML", "application/octet-stream"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(http_content_type(c[0]), c[1]) << c[0];
}

// The answers say what they carry; a refusal's body is left out for HEAD.
TEST(Http, AnswersHeads)
{
    char out[512];
    // The writers return how many bytes they put in out, and the string is made from that count,
    // not from a closing NUL.
    std::string head(out, http_file_head("application/wasm", 123456, true, true, out));
    EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_NE(head.find("\r\nContent-Length: 123456\r\n"), std::string::npos);
    EXPECT_NE(head.find("\r\nContent-Encoding: gzip\r\n"), std::string::npos);
    // The empty line right after Connection shows that the head ends there, ready for the file's
    // bytes.
    EXPECT_NE(head.find("\r\nConnection: keep-alive\r\n\r\n"), std::string::npos);
    head.assign(out, http_file_head("image/png", 0, false, false, out));
    EXPECT_EQ(head.find("Content-Encoding"), std::string::npos);
    EXPECT_NE(head.find("\r\nConnection: close\r\n\r\n"), std::string::npos);

    // The length counts the body with its newline, 18 bytes here. A 405 also has to name the
    // methods that are allowed.
    std::string refusal(out, http_short_answer(405, "GET and HEAD only\n", false, out));
    EXPECT_EQ(refusal, "HTTP/1.1 405 Method Not Allowed\r\nContent-Type: text/plain; "
                       "charset=utf-8\r\nContent-Length: 18\r\nAllow: GET, HEAD\r\n"
                       "Connection: close\r\n\r\nGET and HEAD only\n");
    // With the HEAD flag set the length is still that of the body left out, 9 bytes, and the
    // answer stops at the empty line.
    refusal.assign(out, http_short_answer(404, "not here\n", true, out));
    EXPECT_NE(refusal.find("Content-Length: 9\r\n"), std::string::npos);
    EXPECT_EQ(refusal.substr(refusal.size() - 4), "\r\n\r\n");

    char upgrade[256];
    // The accept value is computed from the client's key as RFC 6455 lays down; this key and its
    // answer are the worked example given there, so a browser would accept the same result.
    std::string up(upgrade, http_websocket_upgrade("dGhlIHNhbXBsZSBub25jZQ==", upgrade));
    EXPECT_EQ(up, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
                  "Upgrade\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
}
