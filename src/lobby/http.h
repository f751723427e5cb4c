// http.h -- the little of HTTP/1.1 the match server speaks on its TCP port: a request's head
// read and checked, its path made a file's name beneath the page's folder, the answers' heads,
// and the WebSocket handshake's accept key.  No sockets: the platform hands in the bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// A request's head (its line and headers, to the blank line) is at most this long.
constexpr size_t http_head_max = 8192;
// A file's name beneath the folder, decoded, is at most this long.
constexpr size_t http_path_max = 512;
// A WebSocket key is 16 bytes in base64; the accept key is 20.
constexpr size_t http_websocket_key_size = 24;
constexpr size_t http_websocket_accept_size = 28;

enum http_method : uint8_t {
    http_get = 1,
    http_head = 2,
};

// What a request's X-Forwarded-For says of the client a proxy took it from:
// nothing (no such header), an address (the last entry of the one header, an
// IPv4 address in dotted decimal), or nothing to trust (the header twice, or
// a last entry that is anything else: empty, IPv6, a name, "unknown", a port).
enum http_forwarded : uint8_t {
    http_forwarded_none = 0,
    http_forwarded_ok = 1,
    http_forwarded_bad = 2,
};

// What a request's head says, of what the server minds.
struct http_request {
    uint8_t method = 0;
    size_t head_size = 0; // the head's bytes, its blank line included
    size_t target_at = 0; // where the target lies in the bytes read
    size_t target_size = 0;
    bool keep_alive = false;   // HTTP/1.1 without "Connection: close"
    bool accepts_gzip = false; // Accept-Encoding names gzip (not at q=0)
    bool upgrade = false;      // "Upgrade: websocket" and "Connection: upgrade"
    int websocket_version = 0; // Sec-WebSocket-Version
    bool has_websocket_key = false;
    char websocket_key[http_websocket_key_size + 1] = {};
    uint8_t forwarded = http_forwarded_none; // X-Forwarded-For: whether it names an address
    uint32_t forwarded_ip = 0;               // and which, with forwarded http_forwarded_ok
};

// Reads a request's head from the first size bytes a connection sent,
// trusting nothing: a request line "METHOD TARGET HTTP/1.x" with a target of
// visible characters, then headers "Name: value", every line ending in CR
// LF, until a blank one.  Returns 0 while the head is not yet whole (and
// shorter than http_head_max), 200 when it is (out filled), or the status
// to refuse it with: 400 for anything malformed, 405 for a method other
// than GET and HEAD, 413 for a request with a body, 431 for a head longer
// than http_head_max.  X-Forwarded-For never refuses a request: what it says
// is noted in forwarded, for the caller to trust or not by who sent it.
int http_read_request(const uint8_t *bytes, size_t size, http_request *out);

// An IPv4 address in dotted decimal, the whole of the size bytes of text:
// four numbers of 0 to 255 between three dots, each one to three digits
// without a leading zero ("0" itself aside), into ip (host order).  False
// for anything else (a sign, a space, a fifth number, octal or hex, a port).
bool http_ipv4_address(const char *text, size_t size, uint32_t *ip);

// Makes a request's target (an absolute path, "/a/b.png?query") the name of
// a file beneath the page's folder, into out (http_path_max + 1 chars):
// percent-escapes decoded strictly, the query dropped, "/" and any name
// ending in "/" taken as its index.html.  Refuses (false) anything but an
// absolute path, a bad escape, a decoded NUL, control character, backslash
// or slash, an empty name between slashes, and a name that begins with a
// dot ("." and ".." among them), so that what it returns is names joined by
// slashes that each stay in their folder.
bool http_file_path(const char *target, size_t size, char *out);

// The Content-Type of a file by its name's ending.
const char *http_content_type(const char *path);

// The head of a 200 answer: a file of length bytes, its type, gzip'd or not,
// the connection kept or not.  Returns its length (out holds at least 512).
size_t http_file_head(const char *type, uint64_t length, bool gzip, bool keep_alive, char *out);

// A refusal or a plain answer: status, a short text body (left out for
// HEAD), and the connection closed after it.  Returns its length (out holds
// at least 512).
size_t http_short_answer(int status, const char *body, bool head, char *out);

// True for a Sec-WebSocket-Key that is 16 bytes in base64.
bool http_websocket_key_ok(const char *key);

// Sec-WebSocket-Accept for a key: base64(SHA-1(key + RFC 6455's GUID)),
// into out (http_websocket_accept_size + 1 chars).
void http_websocket_accept(const char *key, char *out);

// The 101 answer that makes the connection a WebSocket.  Returns its length
// (out holds at least 256).
size_t http_websocket_upgrade(const char *key, char *out);
