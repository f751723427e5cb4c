// websocket.h -- a small blocking WebSocket client of the tests' own: masked frames, the
// handshake, over a socket or over a pipe pair (openssl s_client for wss).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A client's frame: the first byte as given (FIN and the opcode), the
// payload masked with mask.
std::vector<uint8_t> websocket_client_frame(uint8_t first, const std::vector<uint8_t> &payload,
                                            uint32_t mask = 0x37FA213D);

// One side of a WebSocket: what it reads from and writes to (one socket, or
// the two ends of a program's pipes), and bytes read past the last frame.
struct websocket_link {
    int in = -1;
    int out = -1;
    std::vector<uint8_t> pending;
};

// A TCP connection from 127.0.0.LAST to 127.0.0.1:port (in = out); -1 in
// both if it could not connect.
websocket_link tcp_link(uint8_t last, uint16_t port);

// Sends the opening handshake for path (with more headers, each ending in
// CR LF) and reads the answer's head (into head, whatever it is) within
// 5 s; true for a 101 with the right accept key.
bool websocket_handshake(websocket_link *l, const std::string &path, std::string *head,
                         const std::string &more = "");

// Writes all of bytes; false if the link is gone.
bool link_write(const websocket_link &l, const std::vector<uint8_t> &bytes);

// Sends one binary message, masked.
bool websocket_send(const websocket_link &l, const std::vector<uint8_t> &message);

// The next frame from the server within timeout_ms: its opcode and payload.
// False at the link's end, on the deadline, or for a frame a server may not
// send (masked, or fragmented).
bool websocket_next(websocket_link *l, int timeout_ms, uint8_t *opcode,
                    std::vector<uint8_t> *payload);

// Closes the link's descriptors.
void link_close(websocket_link *l);
