// stranger.cpp -- ENet's connect request, its acknowledgement and its messages, byte for byte from
// a plain UDP socket, for the tests of what a host does with strangers.
#include "support/stranger.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace
{

// ENet's protocol, as far as a stranger speaks it (all numbers big-endian).
constexpr uint16_t no_peer = 0xFFF;
constexpr uint16_t sent_time_flag = 0x8000;
constexpr uint8_t acknowledge_flag = 0x80;
constexpr uint8_t command_acknowledge = 1, command_connect = 2, command_verify_connect = 3,
                  command_send_reliable = 6, command_send_unreliable = 7, command_send_fragment = 8;
constexpr uint8_t reliable_channel = 1; // the game's handshake channel
constexpr size_t fragment_bytes = 1200;
// Each command's size without its data, by its number.
constexpr size_t command_size[13] = {0, 8, 48, 44, 8, 4, 6, 8, 24, 8, 12, 16, 24};

void put16(std::vector<uint8_t> *d, uint32_t v)
{
    d->push_back(static_cast<uint8_t>(v >> 8));
    d->push_back(static_cast<uint8_t>(v));
}

void put32(std::vector<uint8_t> *d, uint32_t v)
{
    put16(d, v >> 16);
    put16(d, v & 0xFFFF);
}

uint16_t get16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// CRC-32 as ENet's checksum takes it (zlib's), of the whole datagram.
uint32_t crc32_of(const std::vector<uint8_t> &d)
{
    uint32_t c = 0xffffffffu;
    for (uint8_t byte : d) {
        c ^= byte;
        for (int k = 0; k < 8; k++)
            c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xffffffffu;
}

// Every datagram a host takes carries ENet's checksum after its header:
// computed with the connection's number in its place (0 for a knock), as
// ENet computes it, so that the host reads the stranger's datagrams as it
// would a real client's.  d holds the header and four bytes for the sum.
void send_datagram(const stranger &s, std::vector<uint8_t> d)
{
    bool knock = (get16(d.data()) & no_peer) == no_peer;
    for (int i = 0; i < 4; i++)
        d[4 + i] = knock ? 0 : s.key[i];
    uint32_t sum = crc32_of(d);
    for (int i = 0; i < 4; i++)
        d[4 + i] = static_cast<uint8_t>(sum >> (24 - 8 * i));
    // A full socket buffer loses the datagram, as the network would.
    sendto(s.fd, d.data(), d.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr *>(&s.host),
           sizeof s.host);
}

// A datagram's header to the host's peer for the connection.
std::vector<uint8_t> to_peer(const stranger &s)
{
    std::vector<uint8_t> d;
    put16(&d, sent_time_flag | (s.session << 12) | s.peer);
    put16(&d, 0);
    put32(&d, 0); // the checksum, filled in as it is sent
    return d;
}

// Reads what the host sent; with complete, acknowledges each answer to a knock.
void read_answers(stranger *s, bool complete)
{
    uint8_t in[4096];
    for (;;) {
        ssize_t n = recv(s->fd, in, sizeof in, MSG_DONTWAIT);
        if (n < 8)
            return;
        uint16_t id = get16(in);
        size_t at = ((id & sent_time_flag) ? 4 : 2) + 4; // and the host's checksum
        uint16_t sent_time = get16(in + 2);
        while (at + 4 <= static_cast<size_t>(n)) {
            uint8_t command = in[at] & 0x0F;
            if (command == 0 || command >= 13 || at + command_size[command] > size_t(n))
                break;
            if (command == command_verify_connect && complete) {
                s->peer = get16(in + at + 4) & no_peer;
                s->session = in[at + 7] & 3;
                memcpy(s->key, in + at + 40, 4); // the connection's number, as the knock gave it
                std::vector<uint8_t> d = to_peer(*s);
                d.push_back(command_acknowledge);
                d.push_back(0xFF);
                put16(&d, 0);
                put16(&d, get16(in + at + 2)); // the answer's sequence number
                put16(&d, sent_time);
                send_datagram(*s, d);
                s->connected = true;
                s->reliable = 0;
                s->unreliable = 0;
            }
            size_t data = command == command_send_reliable ? get16(in + at + 4)
                          : command == 7 || command == 9   ? get16(in + at + 6)
                          : command == 8 || command == 12  ? get16(in + at + 6)
                                                           : 0;
            at += command_size[command] + data;
        }
    }
}

} // namespace

bool stranger_open(stranger *s, const char *from, uint16_t port)
{
    *s = stranger{};
    s->fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, from, &a.sin_addr);
    bool bound = s->fd >= 0 && bind(s->fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    EXPECT_TRUE(bound) << "no UDP socket on " << from;
    s->host.sin_family = AF_INET;
    s->host.sin_port = htons(port);
    s->host.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return bound;
}

void stranger_knock(stranger *s, int count, bool complete)
{
    for (int i = 0; i < count; i++) {
        std::vector<uint8_t> d;
        put16(&d, sent_time_flag | no_peer);
        put16(&d, 0);
        put32(&d, 0); // the checksum
        d.push_back(command_connect | acknowledge_flag);
        d.push_back(0xFF);
        put16(&d, 1);
        put16(&d, 0);      // its peer
        d.push_back(0xFF); // sessions: the host's choice
        d.push_back(0xFF);
        put32(&d, 1400);  // MTU
        put32(&d, 32768); // window
        put32(&d, 2);     // channels
        put32(&d, 0);     // bandwidths
        put32(&d, 0);
        put32(&d, 5000); // the throttle's interval, acceleration, deceleration
        put32(&d, 2);
        put32(&d, 2);
        put32(&d, ++s->knocks);
        put32(&d, 0);
        send_datagram(*s, d);
        read_answers(s, complete);
    }
}

bool stranger_connect(stranger *s, int wait_ms)
{
    using namespace std::chrono;
    auto until = steady_clock::now() + milliseconds(wait_ms);
    s->connected = false;
    while (!s->connected && steady_clock::now() < until) {
        stranger_knock(s, 1, true);
        pollfd p{s->fd, POLLIN, 0};
        poll(&p, 1, 50);
        read_answers(s, true);
    }
    return s->connected;
}

void stranger_send(stranger *s, const uint8_t *bytes, size_t size, size_t sent_bytes)
{
    uint16_t start = ++s->reliable;
    if (size <= fragment_bytes) {
        std::vector<uint8_t> d = to_peer(*s);
        d.push_back(command_send_reliable | acknowledge_flag);
        d.push_back(reliable_channel);
        put16(&d, start);
        put16(&d, static_cast<uint32_t>(size));
        d.insert(d.end(), bytes, bytes + size);
        send_datagram(*s, d);
        return;
    }
    uint32_t fragments = static_cast<uint32_t>((size + fragment_bytes - 1) / fragment_bytes);
    size_t end = sent_bytes == 0 || sent_bytes > size ? size : sent_bytes;
    for (uint32_t i = 0; i * fragment_bytes < end; i++) {
        size_t offset = i * fragment_bytes;
        size_t n = size - offset < fragment_bytes ? size - offset : fragment_bytes;
        std::vector<uint8_t> d = to_peer(*s);
        d.push_back(command_send_fragment | acknowledge_flag);
        d.push_back(reliable_channel);
        put16(&d, static_cast<uint16_t>(start + i));
        put16(&d, start);
        put16(&d, static_cast<uint32_t>(n));
        put32(&d, fragments);
        put32(&d, i);
        put32(&d, static_cast<uint32_t>(size));
        put32(&d, static_cast<uint32_t>(offset));
        d.insert(d.end(), bytes + offset, bytes + offset + n);
        send_datagram(*s, d);
        if (i % 64 == 63) {
            // Room in the host's socket buffer, as a steady sender would leave.
            pollfd p{s->fd, POLLIN, 0};
            poll(&p, 1, 1);
        }
    }
    s->reliable = static_cast<uint16_t>(start + fragments - 1);
}

void stranger_send_input(stranger *s, const uint8_t *bytes, size_t size)
{
    std::vector<uint8_t> d = to_peer(*s);
    d.push_back(command_send_unreliable);
    d.push_back(0);
    put16(&d, 0);
    put16(&d, ++s->unreliable);
    put16(&d, static_cast<uint32_t>(size));
    d.insert(d.end(), bytes, bytes + size);
    send_datagram(*s, d);
}

void stranger_send_empty(stranger *s, int datagrams)
{
    for (int i = 0; i < datagrams; i++) {
        std::vector<uint8_t> d = to_peer(*s);
        while (d.size() + 6 <= fragment_bytes) {
            d.push_back(command_send_reliable | acknowledge_flag);
            d.push_back(reliable_channel);
            put16(&d, ++s->reliable);
            put16(&d, 0);
        }
        send_datagram(*s, d);
    }
}

void stranger_close(stranger *s)
{
    if (s->fd >= 0)
        close(s->fd);
    s->fd = -1;
}
