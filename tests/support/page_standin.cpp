// page_standin.cpp -- a web page's side of a match through the server, over a plain UDP socket:
// the room, the datagram link through the relay, the handshake, the match and the goodbye.
#include "support/page_standin.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "game/box_input.h"
#include "headless/net_match.h"
#include "lobby/client.h"
#include "net/datagram_link.h"
#include "net/driver.h"
#include "net/handshake.h"
#include "rollback/session.h"

namespace
{

// Plays one whole match as a client of the lobby server. One socket carries both the lobby
// client's own messages and the peer's frames, which carrier_send wraps and from_server takes out
// again. The datagram link reaches that socket through the carrier callbacks, and the handshake
// and the driver use the link as a transport. The room needs serving meanwhile, so keep_room runs
// in the waiting loop and is handed as a callback to the later stages.
constexpr const char *program = "page_standin";
constexpr const char *who = "the opponent through the match server";

// Passed as the void pointer context of every callback here, so it must outlive the link and the
// driver. server holds address and port in network byte order, as from_server compares them
// unconverted with a sender's.
struct standin {
    int fd = -1;
    sockaddr_in server{};
    lobby_client c;
    datagram_link dl;
    random_keys keys;
};

// A steady clock, so setting the system's time cannot move a deadline. The lobby client is given
// milliseconds instead, hence the divisions by 1000 at its calls.
int64_t now_us()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// The result of sendto is not looked at: a datagram that could not be sent counts as one lost on
// the way.
void to_server(standin *p, const uint8_t *bytes, size_t size)
{
    sendto(p->fd, bytes, size, 0, reinterpret_cast<const sockaddr *>(&p->server), sizeof p->server);
}

// The room kept: what is due to the server sent.  False once the client is
// done (refused, unanswered, the room or the server gone).
bool keep_room(standin *p)
{
    uint8_t out[lobby_message_max];
    if (size_t n = lobby_client_due(&p->c, now_us() / 1000, out))
        to_server(p, out, n);
    return p->c.status == lobby_asking || p->c.status == lobby_waiting ||
           p->c.status == lobby_introduced;
}

bool keep_room_go_on(void *context)
{
    return keep_room(static_cast<standin *>(context));
}

// One datagram from the server by until_us: a relayed one is the peer's
// frame, returned; the server's own are read by the client.
size_t from_server(standin *p, int64_t until_us, uint8_t *frame, size_t capacity)
{
    for (;;) {
        int64_t left = until_us - now_us();
        pollfd pf{p->fd, POLLIN, 0};
        // Rounded up to poll's milliseconds: 1500 us left waits 2 ms, and 1 us waits 1 ms instead
        // of spinning at 0. Past the deadline the timeout is 0, which still picks up a datagram
        // already queued.
        if (poll(&pf, 1, left > 0 ? static_cast<int>((left + 999) / 1000) : 0) <= 0)
            return 0;
        uint8_t bytes[lobby_message_max];
        sockaddr_in from{};
        socklen_t from_size = sizeof from;
        ssize_t n = recvfrom(p->fd, bytes, sizeof bytes, 0, reinterpret_cast<sockaddr *>(&from),
                             &from_size);
        // The socket is not connected, so anyone's datagram can arrive; what does not come from
        // the server's address and port is dropped.
        if (n <= 0 || from.sin_addr.s_addr != p->server.sin_addr.s_addr ||
            from.sin_port != p->server.sin_port)
            continue;
        lobby_message m;
        if (decode_lobby_message(bytes, static_cast<size_t>(n), &m) && m.kind == lobby_relayed) {
            // A frame too big for the caller's buffer is dropped whole, and the caller sees the
            // same 0 as for a timeout.
            if (m.payload_size > capacity)
                return 0;
            memcpy(frame, m.payload, m.payload_size);
            return m.payload_size;
        }
        lobby_client_read(&p->c, bytes, static_cast<size_t>(n), now_us() / 1000);
    }
}

// False when the client wraps nothing, and then nothing is sent. True says only that the frame was
// handed to the socket, not that it arrived.
bool carrier_send(void *context, const uint8_t *bytes, size_t size)
{
    standin *p = static_cast<standin *>(context);
    uint8_t out[lobby_message_max];
    size_t n = lobby_client_wrap(p->c, bytes, size, out);
    if (n > 0)
        to_server(p, out, n);
    return n > 0;
}

// Waiting for a frame also feeds the server's own messages to the lobby client, so its state keeps
// up during the match.
size_t carrier_receive(void *context, int64_t until_us, uint8_t *bytes, size_t capacity)
{
    return from_server(static_cast<standin *>(context), until_us, bytes, capacity);
}

int64_t carrier_now(void *)
{
    return now_us();
}

uint8_t next_input(void *context, rollback_session *s)
{
    return random_keys_next(&static_cast<standin *>(context)->keys, s->tick);
}

// Takes the first IPv4 address found. The socket is not bound; the system gives it a port at the
// first send.
bool open_socket(standin *p, const page_standin_options &opt)
{
    addrinfo hints{}, *found = nullptr;
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    if (getaddrinfo(opt.server, nullptr, &hints, &found) != 0 || !found)
        return false;
    p->server = *reinterpret_cast<sockaddr_in *>(found->ai_addr);
    p->server.sin_port = htons(opt.server_port);
    freeaddrinfo(found);
    p->fd = socket(AF_INET, SOCK_DGRAM, 0);
    return p->fd >= 0;
}

// Also serves when open_socket failed before making a socket: fd is then still -1 and nothing is
// closed.
int fail(standin *p, const char *why)
{
    fprintf(stderr, "%s: %s\n", program, why);
    if (p->fd >= 0)
        close(p->fd);
    return 1;
}

} // namespace

int run_page_standin(const page_standin_options &opt)
{
    static standin p;
    // p is static, so a second call would otherwise begin with the last run's room, link and
    // closed descriptor.
    p = standin{};
    if (!open_socket(&p, opt))
        return fail(&p, "cannot reach the match server");
    // Hosting is tested first, so opt.code is read only when joining. The word "any" asks for no
    // particular room, and no code is passed on.
    uint8_t ask = opt.hosting                    ? lobby_host
                  : strcmp(opt.code, "any") == 0 ? lobby_join_any
                                                 : lobby_join;
    lobby_client_start(&p.c, ask, ask == lobby_join ? opt.code : nullptr, {}, now_us() / 1000,
                       lobby_speaks_datagrams);
    // The room: asked for, kept, and the introduction.
    bool said_code = false;
    int64_t give_up = now_us() + 60000000;
    while (p.c.status != lobby_introduced) {
        if (!keep_room(&p))
            return fail(&p, p.c.status == lobby_refused_us ? lobby_refusal_words(p.c.reason)
                                                           : "the match server is gone");
        if (opt.hosting && !said_code && p.c.status == lobby_waiting) {
            printf("code %.*s\n", lobby_code_size, p.c.code);
            // Into a pipe stdout is buffered; without the flush a reader waiting for the code
            // would not get it while this side waits for its opponent.
            fflush(stdout);
            said_code = true;
        }
        if (now_us() > give_up)
            return fail(&p, "no one came");
        // The link is not started yet, so a peer's frame arriving now is dropped; the call is made
        // for the server's messages and as a pause of at most 20 ms between rounds.
        uint8_t ignored[datagram_frame_max];
        from_server(&p, now_us() + 20000, ignored, sizeof ignored);
    }
    // The match over the datagram link through the relay.
    datagram_link_start(&p.dl, {&p, carrier_send, carrier_receive, carrier_now}, opt.hosting);
    transport t = datagram_transport(&p.dl);
    net_waiting keep{keep_room_go_on, &p, 100000};
    int64_t until = now_us() + 10000000;
    net_meeting m;
    uint32_t seed = 0;
    uint64_t match = 0;
    // The host keeps side 2; a joiner takes its side, seed and match from the meeting below.
    uint8_t side = 2;
    if (opt.hosting) {
        m = net_host_meet(t, program, until, keep);
        // The seed and match are drawn only once a peer is met. If that fails the status becomes
        // refused, so no welcome goes out and no session starts.
        if (m.status == meet_met && !net_draw_match(program, false, &seed, &match))
            m.status = meet_refused;
        if (m.status == meet_met)
            net_send_welcome(t, m.peer, seed, match);
    } else {
        m = net_join_meet(t, 0, program, who, true, until, keep);
        side = m.side;
        seed = m.seed;
        match = m.match;
    }
    if (m.status != meet_met)
        return fail(&p, m.status == meet_refused ? "refused" : "the peer did not answer");

    static rollback_session s;
    session_start(&s, side, seed, match, now_us());
    s.score_lines = stdout;
    session_end_at(&s, opt.ticks);
    random_keys_start(&p.keys, opt.keys_seed);
    static net_driver d;
    net_driver_start(&d, &s, t, m.peer, who, {next_input, &p}, {}, now_us());
    int status = net_driver_run(&d, {keep_room_go_on, &p});
    if (status == 0) {
        // A session that is over is hashed at its end tick, any other at the last confirmed tick.
        int32_t end = s.status == session_over ? s.end_tick : s.confirmed;
        print_state_line(session_hash_at(&s, end), end);
    }
    // What is unacknowledged sent again for a while, then the goodbyes.
    for (int64_t linger = now_us() + 1000000; !datagram_link_settled(p.dl) && now_us() < linger;) {
        net_event ev;
        t.wait(t.context, now_us() + 10000, &ev);
    }
    // The link's goodbye travels through the room's relay, so it goes before the message that
    // leaves the room; the socket carries both and closes last.
    datagram_link_close(&p.dl);
    uint8_t leave[lobby_message_max];
    if (size_t n = lobby_client_leave(p.c, leave))
        to_server(&p, leave, n);
    close(p.fd);
    return status;
}
