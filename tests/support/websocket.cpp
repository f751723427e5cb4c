// websocket.cpp -- the tests' WebSocket client: blocking, masked, no more than they need.
#include "support/websocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "lobby/http.h"

namespace
{

// The steady clock, so that a change of the system's time cannot move a deadline.
int64_t ms_now()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Reads until the pending bytes hold n, or the deadline; false at the link's end or deadline.
bool fill(websocket_link *l, size_t n, int64_t end)
{
    while (l->pending.size() < n) {
        int64_t left = end - ms_now();
        if (left <= 0)
            return false;
        pollfd p = {l->in, POLLIN, 0};
        // Waits in slices of at most 50 ms and checks the deadline again after each; a failed poll
        // is retried the same way.
        if (poll(&p, 1, static_cast<int>(left < 50 ? left : 50)) != 1)
            continue;
        uint8_t buffer[4096];
        ssize_t got = read(l->in, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        // One read may bring more than n bytes; the surplus stays pending for the next call, which
        // may then need no read at all.
        l->pending.insert(l->pending.end(), buffer, buffer + got);
    }
    return true;
}

} // namespace

// The first byte is not checked, so a test can send any opcode, or a frame without FIN. The length
// takes the shortest of three forms, with 0x80 marking the payload as masked: 125 bytes give FD,
// 300 give FE 01 2C, and 65536 give FF and eight bytes, highest first.
std::vector<uint8_t> websocket_client_frame(uint8_t first, const std::vector<uint8_t> &payload,
                                            uint32_t mask)
{
    std::vector<uint8_t> f = {first};
    size_t n = payload.size();
    if (n < 126) {
        f.push_back(static_cast<uint8_t>(0x80 | n));
    } else if (n <= 0xFFFF) {
        f.push_back(0x80 | 126);
        f.push_back(static_cast<uint8_t>(n >> 8));
        f.push_back(static_cast<uint8_t>(n));
    } else {
        f.push_back(0x80 | 127);
        for (int i = 7; i >= 0; i--)
            f.push_back(static_cast<uint8_t>(static_cast<uint64_t>(n) >> (8 * i)));
    }
    uint8_t m[4] = {static_cast<uint8_t>(mask >> 24), static_cast<uint8_t>(mask >> 16),
                    static_cast<uint8_t>(mask >> 8), static_cast<uint8_t>(mask)};
    f.insert(f.end(), m, m + 4);
    // The mask's four bytes repeat along the payload, its highest byte first: payload[5] is
    // combined with m[1].
    for (size_t i = 0; i < n; i++)
        f.push_back(payload[i] ^ m[i & 3]);
    return f;
}

websocket_link tcp_link(uint8_t last, uint16_t port)
{
    websocket_link l;
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in self{}, server{};
    self.sin_family = server.sin_family = AF_INET;
    // A last of 2 gives 127.0.0.2. Binding before the connect fixes the address the server sees,
    // while the port is left to the kernel.
    self.sin_addr.s_addr = htonl(0x7F000000u | last);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr *>(&self), sizeof self) != 0 ||
        connect(fd, reinterpret_cast<sockaddr *>(&server), sizeof server) != 0) {
        close(fd);
        return l;
    }
    l.in = l.out = fd;
    return l;
}

bool link_write(const websocket_link &l, const std::vector<uint8_t> &bytes)
{
    // A write may take only part of the bytes, so the rest is offered again from at. An empty
    // vector succeeds without a write.
    size_t at = 0;
    while (at < bytes.size()) {
        ssize_t put = write(l.out, bytes.data() + at, bytes.size() - at);
        if (put <= 0)
            return false;
        at += static_cast<size_t>(put);
    }
    return true;
}

bool websocket_handshake(websocket_link *l, const std::string &path, std::string *head,
                         const std::string &more)
{
    // The same key goes into the request and into the accept value computed below, so the two must
    // stay one string.
    const char key[] = "dGhlIHNhbXBsZSBub25jZQ==";
    std::string request = "GET " + path +
                          " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                          "Connection: Upgrade\r\nSec-WebSocket-Key: " +
                          key + "\r\nSec-WebSocket-Version: 13\r\n" + more + "\r\n";
    head->clear();
    if (!link_write(*l, std::vector<uint8_t>(request.begin(), request.end())))
        return false;
    int64_t end = ms_now() + 5000;
    // Looks at one byte more each pass, so the head ends exactly at its blank line. Frames the
    // server sent right behind it stay in pending for websocket_next.
    for (size_t n = 1;; n++) {
        if (!fill(l, n, end))
            return false;
        std::string got(l->pending.begin(), l->pending.begin() + static_cast<long>(n));
        if (got.size() >= 4 && got.compare(got.size() - 4, 4, "\r\n\r\n") == 0) {
            *head = got;
            l->pending.erase(l->pending.begin(), l->pending.begin() + static_cast<long>(n));
            break;
        }
    }
    char accept[http_websocket_accept_size + 1];
    http_websocket_accept(key, accept);
    // rfind from position 0 tests only the start of the head. A refusal returns false too, but
    // leaves its head for the caller to read; head stays empty only if no blank line came.
    return head->rfind("HTTP/1.1 101 ", 0) == 0 &&
           head->find(std::string("\r\nSec-WebSocket-Accept: ") + accept + "\r\n") !=
               std::string::npos;
}

bool websocket_send(const websocket_link &l, const std::vector<uint8_t> &message)
{
    // 0x82 is FIN with opcode 2, a whole binary message in one frame.
    return link_write(l, websocket_client_frame(0x82, message));
}

bool websocket_next(websocket_link *l, int timeout_ms, uint8_t *opcode,
                    std::vector<uint8_t> *payload)
{
    // One deadline covers the header, the longer length and the payload together.
    int64_t end = ms_now() + timeout_ms;
    if (!fill(l, 2, end))
        return false;
    // Needs FIN set and the mask bit clear. A refused frame is not taken out of pending, so
    // another call meets it again.
    if ((l->pending[0] & 0x80) == 0 || (l->pending[1] & 0x80) != 0)
        return false;
    *opcode = l->pending[0] & 0x0F;
    size_t n = l->pending[1] & 0x7F, head = 2;
    if (n == 126) {
        if (!fill(l, 4, end))
            return false;
        // Bytes 01 2C give 300; with head at 4, the frame is complete at 304 pending bytes.
        n = static_cast<size_t>(l->pending[2] << 8 | l->pending[3]);
        head = 4;
    } else if (n == 127) {
        if (!fill(l, 10, end))
            return false;
        n = 0;
        for (int i = 0; i < 8; i++)
            n = n << 8 | l->pending[2 + i];
        head = 10;
        // Lengths above 16 MiB are refused here, before fill would try to gather them.
        if (n > (1u << 24))
            return false;
    }
    if (!fill(l, head + n, end))
        return false;
    payload->assign(l->pending.begin() + static_cast<long>(head),
                    l->pending.begin() + static_cast<long>(head + n));
    // The frame is removed only once it is complete, so after a deadline in the middle a later
    // call carries on with the same frame.
    l->pending.erase(l->pending.begin(), l->pending.begin() + static_cast<long>(head + n));
    return true;
}

void link_close(websocket_link *l)
{
    if (l->in >= 0)
        close(l->in);
    // A socket link has one descriptor in both fields and must close it once; a pipe pair has two.
    if (l->out >= 0 && l->out != l->in)
        close(l->out);
    l->in = l->out = -1;
}
