// digest.h -- SHA-1, HMAC-SHA1 and base64: what a WebSocket's handshake and a TURN server's
// short-lived credentials are made of.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t sha1_size = 20;

// The SHA-1 digest of size bytes.
void sha1(const uint8_t *bytes, size_t size, uint8_t out[sha1_size]);

// HMAC-SHA1 of the message under the key (of any length).
void hmac_sha1(const uint8_t *key, size_t key_size, const uint8_t *message, size_t message_size,
               uint8_t out[sha1_size]);

// The base64 text of size bytes, padded with '=', into out (at least
// base64_size(size) + 1 chars, a NUL at the end); returns its length.
constexpr size_t base64_size(size_t size)
{
    return (size + 2) / 3 * 4;
}
size_t base64_encode(const uint8_t *bytes, size_t size, char *out);
