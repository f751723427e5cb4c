// loopback.h -- a UDP port of this machine's loopback that nobody uses, for a test's network match.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

// A UDP port nobody on this machine uses at the moment; 0 if none was had.
inline uint16_t free_udp_port()
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    bool bound = fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
                 getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n) == 0;
    if (fd >= 0)
        close(fd);
    return bound ? ntohs(a.sin_port) : 0;
}
