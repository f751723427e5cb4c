// udp_relay.cpp -- the loopback relay that keeps a match's datagrams and sends them again.
#include "support/udp_relay.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// The bind leaves the port at zero, so the kernel picks a free one; relay_start_at asks for
// front's number afterwards. Gives -1 on failure, with nothing left open.
int bound_socket()
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void send_to(int fd, const sockaddr_in &to, const datagram &d)
{
    sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
}

// Runs on the relay's thread. Each pass takes up a requested keep, then at most one datagram from
// each side, then a replay that is due, so the lists are never swapped between receiving a
// datagram and recording it.
void relay_loop(udp_relay *r)
{
    size_t carried = 0; // to the host since the last keep
    uint8_t buffer[2048];
    while (!r->stop) {
        if (r->keep.exchange(false)) {
            // After the swaps to_host and to_joiner hold the previous replay, sent or not, and the
            // clears drop it. The joiner is forgotten too, so nothing goes to the old address
            // before someone has sent again.
            r->replay_to_host.swap(r->to_host);
            r->replay_to_joiner.swap(r->to_joiner);
            r->to_host.clear();
            r->to_joiner.clear();
            r->joiner_known = false;
            carried = 0;
        }
        pollfd fds[2] = {{r->front, POLLIN, 0}, {r->back, POLLIN, 0}};
        // The 10 ms limit lets the loop notice stop and keep when no traffic comes.
        if (poll(fds, 2, 10) <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            sockaddr_in from{};
            socklen_t n = sizeof from;
            ssize_t got = recvfrom(r->front, buffer, sizeof buffer, 0,
                                   reinterpret_cast<sockaddr *>(&from), &n);
            if (got > 0) {
                r->joiner = from;
                r->joiner_known = true;
                r->to_host.emplace_back(buffer, buffer + got);
                send_to(r->back, r->host, r->to_host.back());
                carried++;
            }
        }
        if (fds[1].revents & POLLIN) {
            sockaddr_in from{};
            socklen_t n = sizeof from;
            ssize_t got = recvfrom(r->back, buffer, sizeof buffer, 0,
                                   reinterpret_cast<sockaddr *>(&from), &n);
            if (got > 0 && from.sin_addr.s_addr == r->host.sin_addr.s_addr &&
                from.sin_port == r->host.sin_port) {
                r->to_joiner.emplace_back(buffer, buffer + got);
                if (r->joiner_known)
                    send_to(r->front, r->joiner, r->to_joiner.back());
            }
        }
        // With replay_after 3, the third datagram since the keep is forwarded first, then both
        // lists go out in one burst. Clearing them makes this happen once per keep. Replayed
        // datagrams are neither recorded nor counted in carried.
        if (carried >= r->replay_after && r->joiner_known &&
            !(r->replay_to_host.empty() && r->replay_to_joiner.empty())) {
            for (const datagram &d : r->replay_to_host)
                send_to(r->back, r->host, d);
            for (const datagram &d : r->replay_to_joiner)
                send_to(r->front, r->joiner, d);
            r->replayed += r->replay_to_host.size() + r->replay_to_joiner.size();
            r->replay_to_host.clear();
            r->replay_to_joiner.clear();
        }
    }
}

} // namespace

uint16_t relay_start(udp_relay *r, uint16_t host_port)
{
    return relay_start_at(r, bound_socket(), host_port);
}

uint16_t relay_start_at(udp_relay *r, int front, uint16_t host_port)
{
    // Owned from here on: if the start fails, relay_stop closes front as well.
    r->front = front;
    r->back = bound_socket();
    r->host.sin_family = AF_INET;
    r->host.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    r->host.sin_port = htons(host_port);
    sockaddr_in a{};
    socklen_t n = sizeof a;
    if (r->front < 0 || r->back < 0 ||
        getsockname(r->front, reinterpret_cast<sockaddr *>(&a), &n) != 0) {
        relay_stop(r);
        return 0;
    }
    r->stop = false;
    // The thread starts last, when the sockets and the host's address it uses are set.
    r->thread = std::thread(relay_loop, r);
    return ntohs(a.sin_port);
}

void relay_keep(udp_relay *r, size_t after)
{
    // Stored before keep is raised, so the loop cannot begin the new count with the old threshold.
    r->replay_after = after;
    r->keep = true;
    // The loop lowers keep just before it swaps, but finishes the swap before it reads another
    // datagram. Without a thread nobody would lower it, hence the joinable test.
    while (r->keep && r->thread.joinable())
        usleep(1000);
}

void relay_stop(udp_relay *r)
{
    r->stop = true;
    // Joined before the descriptors are closed, since the loop still polls them. A second call
    // finds no thread and both at -1, and does nothing.
    if (r->thread.joinable())
        r->thread.join();
    for (int *fd : {&r->front, &r->back})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
}
