// lan_sockets.cpp -- discovery's datagrams over a plain UDP socket: a host's answers, bounded in
// rate and size, and the broadcast search of one who would join.
#include "platform/enet/lan_sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

struct lan_answerer {
    int fd;
    // The port told in the answers, not the one fd is bound to.
    uint16_t game_port;
    int64_t started_us; // when the host began to wait
    // Kept here so that the limit holds across calls of lan_answer_queries, not just within one.
    lan_rate rate;
};

namespace
{

// Queries go out at these times of the search (µs): a lost one is made up for.
constexpr int64_t query_times_us[] = {0, 250000, 500000};
// The most datagrams read in one turn, so that a flood cannot hold a host.
constexpr int reads_per_turn = 64;
// The most broadcast addresses a search sends to.
constexpr size_t destinations_max = 16;

} // namespace

int64_t lan_clock_us()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace
{

// A UDP socket that never blocks, bound to port on every address.
int open_socket(uint16_t port, bool shared, bool broadcast, char *why, size_t why_size)
{
    // The read loops below rely on SOCK_NONBLOCK: with the queue empty, recvfrom fails at once
    // instead of holding the caller.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        snprintf(why, why_size, "%s", strerror(errno));
        return -1;
    }
    int one = 1;
    // SO_REUSEADDR has to be set before bind to let several hosts share the port; without
    // SO_BROADCAST the system rejects sends to a broadcast address.
    if ((shared && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) ||
        (broadcast && setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0)) {
        // The error text is taken before close, which may change errno.
        snprintf(why, why_size, "%s", strerror(errno));
        close(fd);
        return -1;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port 0, as lan_search passes, lets the system pick a free port.
    a.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        snprintf(why, why_size, "%s", strerror(errno));
        close(fd);
        return -1;
    }
    return fd;
}

// One datagram, if one is there: its first bytes and its whole size, and who
// sent it.  A datagram longer than the buffer says so in its size.
bool read_datagram(int fd, uint8_t *buffer, size_t capacity, size_t *size, sockaddr_in *from)
{
    socklen_t n = sizeof *from;
    // With MSG_TRUNC a 100-byte datagram read into a 20-byte buffer returns 100 with 20 bytes
    // written, so size must be checked before the buffer is read that far.
    ssize_t got = recvfrom(fd, buffer, capacity, MSG_TRUNC, reinterpret_cast<sockaddr *>(from), &n);
    // An error and an empty queue look the same to the callers: both end their reading for this
    // turn.
    if (got < 0)
        return false;
    *size = static_cast<size_t>(got);
    return true;
}

// 255.255.255.255 and the broadcast address of every interface that is up.
size_t broadcast_addresses(uint32_t *to, size_t capacity)
{
    size_t n = 0;
    // Addresses are kept in host order here and turned by lan_search when it sends. This entry is
    // written unchecked, so capacity must be at least 1.
    to[n++] = INADDR_BROADCAST;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return n;
    for (ifaddrs *i = list; i && n < capacity; i = i->ifa_next) {
        // The flag matters as well as the pointer: on a point-to-point interface the same field
        // holds the other end's address.
        if (!(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_BROADCAST) || !i->ifa_broadaddr ||
            i->ifa_broadaddr->sa_family != AF_INET)
            continue;
        uint32_t b =
            ntohl(reinterpret_cast<const sockaddr_in *>(i->ifa_broadaddr)->sin_addr.s_addr);
        bool known = false;
        // Two interfaces on one network share a broadcast address; listing it once keeps the query
        // from going out twice.
        for (size_t k = 0; k < n; k++)
            known = known || to[k] == b;
        if (!known)
            to[n++] = b;
    }
    freeifaddrs(list);
    return n;
}

} // namespace

lan_answerer *lan_answer_open(uint16_t game_port, uint16_t port, int64_t since_us, char *why,
                              size_t why_size)
{
    int fd = open_socket(port, true, false, why, why_size);
    if (fd < 0)
        return nullptr;
    return new lan_answerer{fd, game_port, since_us, {}};
}

void lan_answer_queries(lan_answerer *a)
{
    if (!a)
        return;
    // What is left after the last read stays in the socket's queue for the next call.
    for (int i = 0; i < reads_per_turn; i++) {
        uint8_t query[lan_message_size + 1];
        size_t size;
        sockaddr_in from;
        if (!read_datagram(a->fd, query, sizeof query, &size, &from))
            return;
        int64_t now = lan_clock_us();
        uint8_t answer[lan_message_size];
        // Port 0 leaves nowhere to reply to. The time waited goes out in milliseconds, 2500000 µs
        // as 2500; started_us must not lie ahead of now, or the unsigned cast would make it
        // enormous.
        if (from.sin_port == 0 ||
            !lan_answer_to(query, size, a->game_port,
                           static_cast<uint64_t>(now - a->started_us) / 1000, answer))
            continue;
        // Asked last, so that datagrams which earn no answer do not draw on the rate.
        if (lan_rate_take(&a->rate, now))
            sendto(a->fd, answer, sizeof answer, 0, reinterpret_cast<sockaddr *>(&from),
                   sizeof from);
    }
}

void lan_answer_close(lan_answerer *a)
{
    if (!a)
        return;
    close(a->fd);
    delete a;
}

lan_search_result lan_search(const lan_search_options &o, net_waiting waiting)
{
    lan_search_result r{};
    r.status = lan_search_none;
    int fd = open_socket(0, false, true, r.why, sizeof r.why);
    if (fd < 0) {
        r.status = lan_search_failed;
        return r;
    }
    uint32_t everywhere[destinations_max];
    const uint32_t *to = o.to;
    size_t to_count = o.to_count;
    if (!to || to_count == 0) {
        to_count = broadcast_addresses(everywhere, destinations_max);
        to = everywhere;
    }
    std::random_device dice;
    uint32_t nonce = dice();
    uint8_t query[lan_message_size];
    // Encoded once: every round carries the same nonce, so a late answer to the first round still
    // counts after the second has gone out.
    lan_encode({lan_query, protocol_version, nonce, 0, 0}, query);

    int64_t step = waiting.step_us > 0 ? waiting.step_us : 100000;
    // end can only move earlier, once a host has answered.
    int64_t start = lan_clock_us(), end = start + lan_search_us;
    size_t sent_rounds = 0, rounds = sizeof query_times_us / sizeof query_times_us[0];
    bool any_sent = false;
    for (;;) {
        int64_t now = lan_clock_us();
        if (now >= end)
            break;
        if (sent_rounds < rounds && now >= start + query_times_us[sent_rounds]) {
            for (size_t k = 0; k < to_count; k++) {
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_addr.s_addr = htonl(to[k]);
                a.sin_port = htons(o.port);
                // One send that succeeds, to any address in any round, is enough for the search to
                // count as made; until then why keeps the latest error.
                if (sendto(fd, query, sizeof query, 0, reinterpret_cast<sockaddr *>(&a),
                           sizeof a) == static_cast<ssize_t>(sizeof query))
                    any_sent = true;
                else if (!any_sent)
                    snprintf(r.why, sizeof r.why, "%s", strerror(errno));
            }
            sent_rounds++;
            // Failure is declared only after the last round, so a network that comes up within the
            // first half second is still searched.
            if (!any_sent && sent_rounds == rounds) {
                r.status = lan_search_failed;
                break;
            }
        }
        // Sleep until the nearest of the end, the next round and one step. At 200000 µs with a
        // step of 100000, the round due at 250000 wins and the wait is 50 ms.
        int64_t until = end;
        if (sent_rounds < rounds && start + query_times_us[sent_rounds] < until)
            until = start + query_times_us[sent_rounds];
        if (now + step < until)
            until = now + step;
        pollfd p{fd, POLLIN, 0};
        // Rounded up: with 1 µs left this waits 1 ms, where rounding down would give 0 and spin.
        int ms = static_cast<int>((until - now + 999) / 1000);
        if (poll(&p, 1, ms) > 0) {
            for (int i = 0; i < reads_per_turn; i++) {
                uint8_t answer[lan_message_size + 1];
                size_t size;
                sockaddr_in from;
                if (!read_datagram(fd, answer, sizeof answer, &size, &from))
                    break;
                bool first = !r.host.found;
                // Only the first host found shortens the search; later ones may still replace it
                // but do not extend the time. Found at 300 ms, the end moves to 450 ms; found at
                // 900 ms, it stays at 1000 ms.
                if (lan_take_answer(answer, size, nonce, ntohl(from.sin_addr.s_addr),
                                    lan_clock_us(), &r.host) &&
                    first && lan_clock_us() + lan_gather_us < end)
                    end = lan_clock_us() + lan_gather_us;
            }
        }
        // Asked after the answers are read, and a stop wins even over a host already found: the
        // status then skips the block below and address stays empty.
        if (waiting.go_on && !waiting.go_on(waiting.context)) {
            r.status = lan_search_stopped;
            break;
        }
    }
    close(fd);
    if (r.status == lan_search_none && r.host.found) {
        r.status = lan_search_found;
        in_addr a{htonl(r.host.address)};
        inet_ntop(AF_INET, &a, r.address, sizeof r.address);
    }
    return r;
}
