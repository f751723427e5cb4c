// fuzz_http.cpp -- any bytes as what a stranger sends the match server's TCP port before it
// knows what it speaks: the request reader, then the path check of whatever target it took.
//
// The reader must say "more" for every prefix of a head it takes whole, and
// take a head no longer than what it was given or than http_head_max; what
// the path check makes of a target must be names that stay in their folder.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lobby/http.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    http_request r;
    int status = http_read_request(data, size, &r);
    if (status != 0 && status != 200 && status != 400 && status != 405 && status != 413 &&
        status != 431)
        abort();
    if (status == 0 && size >= http_head_max)
        abort(); // a head that can never end is waited on
    if (status != 200)
        return 0;
    if (r.head_size > size || r.head_size > http_head_max ||
        r.target_at + r.target_size > r.head_size || r.target_size == 0)
        abort();
    http_request again;
    if (r.head_size > 1 && http_read_request(data, r.head_size - 1, &again) != 0)
        abort(); // a head cut short is one still coming
    if (r.has_websocket_key && strlen(r.websocket_key) != http_websocket_key_size)
        abort();
    if (r.forwarded > http_forwarded_bad ||
        (r.forwarded != http_forwarded_ok && r.forwarded_ip != 0))
        abort(); // an address noted where none is to be trusted

    char path[http_path_max + 1];
    if (!http_file_path(reinterpret_cast<const char *>(data + r.target_at), r.target_size, path))
        return 0;
    size_t n = strlen(path);
    if (n == 0 || n > http_path_max || path[0] == '/' || path[n - 1] == '/')
        abort();
    for (size_t i = 0; i < n; i++) {
        uint8_t c = static_cast<uint8_t>(path[i]);
        if (c < 0x20 || c == 0x7F || c == '\\' || (c == '.' && (i == 0 || path[i - 1] == '/')) ||
            (c == '/' && path[i + 1] == '/'))
            abort(); // a name that could leave its folder
    }
    http_content_type(path);
    return 0;
}
