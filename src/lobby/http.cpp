// http.cpp -- a request's head read strictly, its path checked, the answers written.
#include "lobby/http.h"

#include <cstdio>
#include <cstring>

#include "lobby/digest.h"

namespace
{

bool is_tchar(uint8_t c)
{
    // strchr also finds the string's closing NUL, so without the test for 0 a NUL byte would pass
    // as a name character.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != 0 && strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

// ASCII letters only, whatever the locale; other bytes, those above 0x7F included, come back
// unchanged.
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// The first text is a slice of the request with no NUL of its own, hence its size; the second is a
// C string. Comparing the lengths first keeps a mere prefix from matching and keeps the loop
// inside the slice.
bool same_words(const char *a, size_t a_size, const char *b)
{
    size_t n = strlen(b);
    if (a_size != n)
        return false;
    for (size_t i = 0; i < n; i++)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// True when the comma-separated list holds this token (its parameters aside,
// and not at "q=0").
bool list_has(const char *v, size_t size, const char *token)
{
    size_t at = 0;
    while (at < size) {
        size_t end = at;
        while (end < size && v[end] != ',')
            end++;
        size_t a = at, b = end;
        while (a < b && (v[a] == ' ' || v[a] == '\t'))
            a++;
        size_t name_end = a;
        // The name ends at a semicolon or blank, so "gzip;q=0.5" and "gzip ; q=0.5" both give
        // "gzip".
        while (name_end < b && v[name_end] != ';' && v[name_end] != ' ' && v[name_end] != '\t')
            name_end++;
        if (same_words(v + a, name_end - a, token)) {
            // "q=0", "q=0.0" and the like refuse it.
            bool refused = false;
            // The bound i + 2 < b keeps the digit after "q=" inside this entry.
            for (size_t i = name_end; i + 2 < b; i++)
                if (lower(v[i]) == 'q' && v[i + 1] == '=') {
                    refused = v[i + 2] == '0';
                    // Refused lasts only while what follows is zeros, dots or spaces: "q=0.0"
                    // stays refused, while in "q=0.5" the 5 clears it and the token counts as
                    // present.
                    for (size_t j = i + 3; refused && j < b && v[j] != ';'; j++)
                        refused = v[j] == '0' || v[j] == '.' || v[j] == ' ';
                }
            if (!refused)
                return true;
        }
        // Steps over the comma. After the last entry end equals size, so at passes it and the loop
        // ends.
        at = end + 1;
    }
    return false;
}

// The digit's value, 0 to 15, or -1 for a character that is no hex digit, which callers must test
// before shifting.
int hex(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

const char *reason_of(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Content Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    }
    return "Error";
}

// The last entry of a comma-separated list, without the spaces around it.
void last_entry(const char *v, size_t size, const char **entry, size_t *entry_size)
{
    size_t at = size;
    while (at > 0 && v[at - 1] != ',')
        at--;
    size_t end = size;
    while (at < end && (v[at] == ' ' || v[at] == '\t'))
        at++;
    while (end > at && (v[end - 1] == ' ' || v[end - 1] == '\t'))
        end--;
    *entry = v + at;
    *entry_size = end - at;
}

} // namespace

// Works through the four numbers in one pass and writes ip only on success, so a refused text
// leaves the caller's value as it was.
bool http_ipv4_address(const char *text, size_t size, uint32_t *ip)
{
    uint32_t address = 0;
    size_t at = 0;
    for (int part = 0; part < 4; part++) {
        if (part > 0 && (at >= size || text[at++] != '.'))
            return false;
        size_t digits = 0;
        uint32_t n = 0;
        // Up to four digits are taken, one more than allowed, so that an overlong number is seen
        // and refused below while n stays at 9999 or less and cannot overflow.
        while (at < size && digits < 4 && text[at] >= '0' && text[at] <= '9') {
            n = n * 10 + static_cast<uint32_t>(text[at++] - '0');
            digits++;
        }
        if (digits == 0 || digits > 3 || n > 255 || (digits > 1 && text[at - digits] == '0'))
            return false;
        address = address << 8 | n;
    }
    if (at != size)
        return false;
    *ip = address;
    return true;
}

// Keeps nothing between calls: out is cleared and the bytes are read from the start each time, so
// after a 0 the caller passes the earlier bytes again with the new ones behind them. Bytes past
// head_size are not looked at.
int http_read_request(const uint8_t *bytes, size_t size, http_request *out)
{
    *out = http_request{};
    const char *text = reinterpret_cast<const char *>(bytes);
    size_t limit = size < http_head_max ? size : http_head_max;
    // The head's end: the first blank line.
    size_t end = 0;
    // i is the last of the four bytes compared, so i + 1 is the head's size with the blank line
    // included. An end of 0 means not found yet.
    for (size_t i = 3; i < limit && end == 0; i++)
        if (memcmp(text + i - 3, "\r\n\r\n", 4) == 0)
            end = i + 1;
    if (end == 0)
        return size >= http_head_max ? 431 : 0;
    out->head_size = end;

    // The request line.
    size_t at = 0;
    // From here on the head is known to end in CR LF CR LF. The scans below stop at a CR at the
    // latest, so reading text[at] after one of them stays within the head.
    while (at < end && text[at] >= 'A' && text[at] <= 'Z')
        at++;
    size_t method_size = at;
    if (method_size == 0 || text[at] != ' ')
        return 400;
    // Another method is only noted here and refused after the headers, so a malformed request gets
    // 400 even when its method would earn 405.
    bool get = method_size == 3 && memcmp(text, "GET", 3) == 0;
    bool head = method_size == 4 && memcmp(text, "HEAD", 4) == 0;
    out->target_at = ++at;
    while (at < end && bytes[at] > 0x20 && bytes[at] < 0x7F)
        at++;
    out->target_size = at - out->target_at;
    if (out->target_size == 0 || text[at] != ' ')
        return 400;
    at++;
    // Ten bytes are "HTTP/1.", one digit, CR and LF; the size test comes first so that the
    // comparisons stay inside the head.
    if (end - at < 10 || memcmp(text + at, "HTTP/1.", 7) != 0 ||
        (text[at + 7] != '0' && text[at + 7] != '1') || memcmp(text + at + 8, "\r\n", 2) != 0)
        return 400;
    // The version sets the default, which a Connection header below may change.
    out->keep_alive = text[at + 7] == '1';
    at += 10;

    bool connection_upgrade = false, upgrade_websocket = false, body = false;
    // Each pass takes one whole line with its CR LF, so at reaches end - 2, the blank line, when
    // the headers are done. A request without headers starts there.
    while (at + 2 < end) {
        size_t name = at;
        while (at < end && is_tchar(bytes[at]))
            at++;
        size_t name_size = at - name;
        if (name_size == 0 || text[at] != ':')
            return 400; // folded lines, a space before the colon, no name
        at++;
        while (text[at] == ' ' || text[at] == '\t')
            at++;
        size_t value = at;
        while (at < end && text[at] != '\r') {
            uint8_t c = bytes[at];
            // A bare LF is refused here as a control character; tabs and bytes from 0x80 up are
            // let through.
            if ((c < 0x20 && c != '\t') || c == 0x7F)
                return 400;
            at++;
        }
        // The value stopped at a CR, which must be followed by LF; a CR alone inside a value is
        // refused.
        if (at + 1 >= end || text[at + 1] != '\n')
            return 400;
        size_t value_end = at;
        while (value_end > value && (text[value_end - 1] == ' ' || text[value_end - 1] == '\t'))
            value_end--;
        const char *n = text + name, *v = text + value;
        size_t v_size = value_end - value;
        at += 2;

        if (same_words(n, name_size, "Connection")) {
            if (list_has(v, v_size, "close"))
                out->keep_alive = false;
            if (list_has(v, v_size, "keep-alive"))
                out->keep_alive = true;
            // Or-ed with what came before, since the header may be repeated with its tokens spread
            // over several lines.
            connection_upgrade = connection_upgrade || list_has(v, v_size, "upgrade");
        } else if (same_words(n, name_size, "Upgrade")) {
            upgrade_websocket = upgrade_websocket || list_has(v, v_size, "websocket");
        } else if (same_words(n, name_size, "Accept-Encoding")) {
            out->accepts_gzip = out->accepts_gzip || list_has(v, v_size, "gzip");
        } else if (same_words(n, name_size, "Sec-WebSocket-Key")) {
            // The exact length makes the copy below fit, and the array's last char stays the NUL
            // that clearing out put there. A second key is refused rather than chosen between.
            if (out->has_websocket_key || v_size != http_websocket_key_size)
                return 400;
            out->has_websocket_key = true;
            memcpy(out->websocket_key, v, v_size);
        } else if (same_words(n, name_size, "Sec-WebSocket-Version")) {
            // 0 means the header was absent, -1 that it named something other than 13.
            out->websocket_version = v_size == 2 && memcmp(v, "13", 2) == 0 ? 13 : -1;
        } else if (same_words(n, name_size, "X-Forwarded-For")) {
            // The proxy appends the address it was reached from: only the
            // last entry is its own, anything before it the client's say.
            const char *entry = nullptr;
            size_t entry_size = 0;
            last_entry(v, v_size, &entry, &entry_size);
            // A repeated header turns even a good first address into http_forwarded_bad and wipes
            // it. Testing again first also keeps the second one from being parsed into
            // forwarded_ip.
            bool again = out->forwarded != http_forwarded_none;
            if (!again && http_ipv4_address(entry, entry_size, &out->forwarded_ip)) {
                out->forwarded = http_forwarded_ok;
            } else {
                out->forwarded = http_forwarded_bad;
                out->forwarded_ip = 0;
            }
        } else if (same_words(n, name_size, "Content-Length")) {
            // Only the single character "0" counts as no body; "00" or an empty value is treated
            // as a body. Once set, body is not cleared by a later header.
            body = body || v_size != 1 || v[0] != '0';
        } else if (same_words(n, name_size, "Transfer-Encoding")) {
            body = true;
        }
    }
    // The method is judged before the body, so a POST with a body gets 405, not 413.
    if (!get && !head)
        return 405;
    if (body)
        return 413;
    out->method = get ? http_get : http_head;
    out->upgrade = connection_upgrade && upgrade_websocket;
    return 200;
}

bool http_file_path(const char *target, size_t size, char *out)
{
    if (size == 0 || target[0] != '/')
        return false;
    size_t n = 0;
    bool segment_start = true;
    // Starting at 1 drops the leading slash, which makes the name relative to the folder.
    for (size_t i = 1; i < size && target[i] != '?'; i++) {
        uint8_t c = static_cast<uint8_t>(target[i]);
        if (c == '/') {
            if (segment_start)
                return false; // an empty name: "//"
            out[n++] = '/';
            segment_start = true;
            // Checked after each write, so n is below http_path_max before the next one and there
            // is room left for the NUL.
            if (n >= http_path_max)
                return false;
            continue;
        }
        if (c == '%') {
            // Both digits must lie within the target; a cut-off escape such as "%4" at its end
            // yields -1 and is refused.
            int high = i + 2 < size ? hex(static_cast<uint8_t>(target[i + 1])) : -1;
            int low = i + 2 < size ? hex(static_cast<uint8_t>(target[i + 2])) : -1;
            if (high < 0 || low < 0)
                return false;
            // "%2e" gives 2 << 4 | 14 = 0x2E, a dot, which then meets the same checks as a plain
            // one. Decoding happens once: "%252e" becomes the literal text "%2e".
            c = static_cast<uint8_t>(high << 4 | low);
            i += 2;
            // A plain slash was handled above with its segment check; an escaped one would slip a
            // separator past it.
            if (c == '/')
                return false;
        } else if (c == '#') {
            return false;
        }
        if (c < 0x20 || c == 0x7F || c == '\\' || (segment_start && c == '.'))
            return false;
        out[n++] = static_cast<char>(c);
        segment_start = false;
        if (n >= http_path_max)
            return false;
    }
    // Still at a segment's start means the path was "/" or ended in a slash: "/a/" becomes
    // "a/index.html".
    if (segment_start) {
        const char index[] = "index.html";
        // sizeof index is 11 with its NUL, so n may be at most 502, which fills the 513 chars of
        // out exactly.
        if (n + sizeof index > http_path_max + 1)
            return false;
        memcpy(out + n, index, sizeof index);
        return true;
    }
    out[n] = '\0';
    return true;
}

const char *http_content_type(const char *path)
{
    static const char *const types[][2] = {
        {".html", "text/html; charset=utf-8"},      {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"}, {".wasm", "application/wasm"},
        {".data", "application/octet-stream"},      {".png", "image/png"},
        {".css", "text/css; charset=utf-8"},        {".json", "application/json"},
        {".ico", "image/vnd.microsoft.icon"},       {".svg", "image/svg+xml"},
        {".txt", "text/plain; charset=utf-8"},
    };
    const char *dot = strrchr(path, '.');
    const char *slash = strrchr(path, '/');
    // The dot must belong to the last name: in "a.b/c" it is the folder's, and the default type is
    // returned. Endings are compared with case, so ".PNG" gets the default too.
    if (dot && (!slash || dot > slash))
        for (const auto &t : types)
            if (strcmp(dot, t[0]) == 0)
                return t[1];
    return "application/octet-stream";
}

size_t http_file_head(const char *type, uint64_t length, bool gzip, bool keep_alive, char *out)
{
    // Vary goes out with the plain file as well as the gzip'd one, because a cache must know that
    // the answer depends on Accept-Encoding.
    int n = snprintf(out, 512,
                     "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %llu\r\n%s"
                     "Vary: Accept-Encoding\r\nCache-Control: no-cache\r\n"
                     "X-Content-Type-Options: nosniff\r\nConnection: %s\r\n\r\n",
                     type, static_cast<unsigned long long>(length),
                     gzip ? "Content-Encoding: gzip\r\n" : "", keep_alive ? "keep-alive" : "close");
    return n < 0 ? 0 : static_cast<size_t>(n);
}

size_t http_short_answer(int status, const char *body, bool head, char *out)
{
    // Content-Length counts the body even when head leaves it out, as a HEAD answer states what
    // GET would send. The body must be short enough for the whole to fit 512 with its NUL, since
    // snprintf returns the length of the full text.
    int n = snprintf(out, 512,
                     "HTTP/1.1 %d %s\r\nContent-Type: text/plain; charset=utf-8\r\n"
                     "Content-Length: %zu\r\n%sConnection: close\r\n\r\n%s",
                     status, reason_of(status), strlen(body),
                     status == 405 ? "Allow: GET, HEAD\r\n" : "", head ? "" : body);
    return n < 0 ? 0 : static_cast<size_t>(n);
}

bool http_websocket_key_ok(const char *key)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // 16 bytes make 22 base64 digits and two '='. The length is tested first, so that key[22] and
    // key[23] exist.
    if (strlen(key) != http_websocket_key_size || key[22] != '=' || key[23] != '=')
        return false;
    for (int i = 0; i < 22; i++)
        if (strchr(digits, key[i]) == nullptr || key[i] == '\0')
            return false;
    return true;
}

void http_websocket_accept(const char *key, char *out)
{
    static const char guid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    // The key's 24 characters are hashed as text, not decoded, followed by the GUID's 36; the - 1
    // leaves out its NUL, which would change the digest.
    uint8_t joined[http_websocket_key_size + sizeof guid - 1];
    memcpy(joined, key, http_websocket_key_size);
    memcpy(joined + http_websocket_key_size, guid, sizeof guid - 1);
    uint8_t digest[sha1_size];
    sha1(joined, sizeof joined, digest);
    // A 20-byte digest gives (20 + 2) / 3 * 4 = 28 characters, http_websocket_accept_size, and
    // then the NUL.
    base64_encode(digest, sizeof digest, out);
}

// The key is not checked here, and 24 characters are read from it, so it should have passed
// http_websocket_key_ok before.
size_t http_websocket_upgrade(const char *key, char *out)
{
    char accept[http_websocket_accept_size + 1];
    http_websocket_accept(key, accept);
    int n = snprintf(out, 256,
                     "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                     "Connection: Upgrade\r\nSec-WebSocket-Accept: %s\r\n\r\n",
                     accept);
    return n < 0 ? 0 : static_cast<size_t>(n);
}
