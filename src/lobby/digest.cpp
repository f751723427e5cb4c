// digest.cpp -- SHA-1 (FIPS 180-4), HMAC (RFC 2104) over it, and base64 (RFC 4648).
#include "lobby/digest.h"

#include <cstring>
#include <utility>

namespace
{

// Hashes bytes with SHA-1, builds HMAC from two such hashes, and writes bytes as base64 text. Both
// hash functions feed one routine that takes two pieces in turn through a 64-byte buffer, so a key
// block can precede a message without joining them in memory. Nothing is allocated: the caller's
// base64 buffer needs four characters for every three bytes begun, plus a terminator. Rotation
// counts must stay within 1 to 31, since a shift by 32 is undefined.
uint32_t rotl(uint32_t x, int n)
{
    return x << n | x >> (32 - n);
}

void sha1_block(uint32_t h[5], const uint8_t *block)
{
    uint32_t w[80];
    // Assembled by shifts, most significant byte first, so the machine's own byte order doesn't
    // matter.
    for (int i = 0; i < 16; i++)
        w[i] = static_cast<uint32_t>(block[4 * i]) << 24 | block[4 * i + 1] << 16 |
               block[4 * i + 2] << 8 | block[4 * i + 3];
    for (int i = 16; i < 80; i++)
        w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; i++) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        // Computed before the shuffle below, which runs from e back to a so that each value is
        // copied before it is overwritten.
        uint32_t t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

// SHA-1 of two pieces one after the other (HMAC's key block, then its message).
void sha1_two(const uint8_t *first, size_t first_size, const uint8_t *second, size_t second_size,
              uint8_t out[sha1_size])
{
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    uint8_t block[64];
    size_t filled = 0;
    uint64_t total = 0;
    // An empty piece skips the inner loop, so a null pointer with size 0 never reaches memcpy.
    for (auto [bytes, size] : {std::pair{first, first_size}, {second, second_size}}) {
        total += size;
        while (size > 0) {
            size_t n = 64 - filled < size ? 64 - filled : size;
            memcpy(block + filled, bytes, n);
            filled += n;
            bytes += n;
            size -= n;
            if (filled == 64) {
                sha1_block(h, block);
                filled = 0;
            }
        }
    }
    // There is room for this byte: a full block is hashed at once, so filled is at most 63 here.
    block[filled++] = 0x80;
    // The last 8 bytes hold the length. A 55-byte message fills 56 and fits in one block; a
    // 56-byte one fills 57 and needs another.
    if (filled > 56) {
        memset(block + filled, 0, 64 - filled);
        sha1_block(h, block);
        filled = 0;
    }
    memset(block + filled, 0, 56 - filled);
    uint64_t bits = total * 8;
    for (int i = 0; i < 8; i++)
        block[56 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    sha1_block(h, block);
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < 4; j++)
            out[4 * i + j] = static_cast<uint8_t>(h[i] >> (24 - 8 * j));
}

} // namespace

void sha1(const uint8_t *bytes, size_t size, uint8_t out[sha1_size])
{
    sha1_two(bytes, size, nullptr, 0, out);
}

void hmac_sha1(const uint8_t *key, size_t key_size, const uint8_t *message, size_t message_size,
               uint8_t out[sha1_size])
{
    uint8_t k[64] = {};
    // Long keys shrink to their digest; shorter ones keep the zeros after them.
    if (key_size > 64)
        sha1(key, key_size, k);
    else if (key_size > 0)
        memcpy(k, key, key_size);
    uint8_t pad[64], inner[sha1_size];
    for (int i = 0; i < 64; i++)
        pad[i] = static_cast<uint8_t>(k[i] ^ 0x36);
    sha1_two(pad, sizeof pad, message, message_size, inner);
    // Rebuilt from k, because pad still holds the inner mask.
    for (int i = 0; i < 64; i++)
        pad[i] = static_cast<uint8_t>(k[i] ^ 0x5C);
    sha1_two(pad, sizeof pad, inner, sizeof inner, out);
}

size_t base64_encode(const uint8_t *bytes, size_t size, char *out)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t n = 0;
    // Missing bytes count as zero bits and their digits become '=': the single byte 0x4D gives 19
    // and 16, hence "TQ==".
    for (size_t i = 0; i < size; i += 3) {
        uint32_t v = static_cast<uint32_t>(bytes[i]) << 16;
        if (i + 1 < size)
            v |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        if (i + 2 < size)
            v |= bytes[i + 2];
        out[n++] = digits[v >> 18 & 63];
        out[n++] = digits[v >> 12 & 63];
        out[n++] = i + 1 < size ? digits[v >> 6 & 63] : '=';
        out[n++] = i + 2 < size ? digits[v & 63] : '=';
    }
    out[n] = '\0';
    return n;
}
