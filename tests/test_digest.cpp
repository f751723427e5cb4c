// SHA-1, HMAC-SHA1 and base64 against their published vectors (FIPS 180 and RFC 3174, RFC
// 2202, RFC 4648), lengths about SHA-1's block edges, RFC 6455's accept key, and the TURN
// credentials coturn's use-auth-secret expects.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lobby/digest.h"
#include "lobby/http.h"
#include "lobby/lobby.h"

namespace
{

std::string hex_of(const uint8_t *d, size_t n)
{
    std::string s;
    char two[3];
    for (size_t i = 0; i < n; i++) {
        snprintf(two, sizeof two, "%02x", d[i]);
        s += two;
    }
    return s;
}

std::vector<uint8_t> bytes_of(const std::string &s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::string sha1_hex(const std::vector<uint8_t> &b)
{
    uint8_t d[sha1_size];
    sha1(b.data(), b.size(), d);
    return hex_of(d, sizeof d);
}

} // namespace

// The FIPS 180 / RFC 3174 messages, and runs of 'a' on either side of where the length no
// longer fits the last block (55, 56) and of a whole block (63, 64, 65), then a million.
TEST(Digest, Sha1Vectors)
{
    struct {
        std::vector<uint8_t> message;
        const char *digest;
    } cases[] = {
        {bytes_of(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {bytes_of("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {bytes_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::vector<uint8_t>(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {std::vector<uint8_t>(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        {std::vector<uint8_t>(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
        {std::vector<uint8_t>(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {std::vector<uint8_t>(65, 'a'), "11655326c708d70319be2610e8a57d9a5b959d3b"},
        {std::vector<uint8_t>(119, 'a'), "ee971065aaa017e0632a8ca6c77bb3bf8b1dfc56"},
        {std::vector<uint8_t>(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sha1_hex(c.message), c.digest) << c.message.size() << " bytes";
}

// RFC 2202's seven cases: keys shorter than a block, of 80 bytes (hashed first), data past a
// block.
TEST(Digest, HmacSha1Vectors)
{
    std::vector<uint8_t> counting;
    for (int i = 1; i <= 25; i++)
        counting.push_back(static_cast<uint8_t>(i));
    struct {
        std::vector<uint8_t> key, data;
        const char *mac;
    } cases[] = {
        {std::vector<uint8_t>(20, 0x0b), bytes_of("Hi There"),
         "b617318655057264e28bc0b6fb378c8ef146be00"},
        {bytes_of("Jefe"), bytes_of("what do ya want for nothing?"),
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::vector<uint8_t>(20, 0xaa), std::vector<uint8_t>(50, 0xdd),
         "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {counting, std::vector<uint8_t>(50, 0xcd), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {std::vector<uint8_t>(20, 0x0c), bytes_of("Test With Truncation"),
         "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {std::vector<uint8_t>(80, 0xaa),
         bytes_of("Test Using Larger Than Block-Size Key - Hash Key First"),
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {std::vector<uint8_t>(80, 0xaa),
         bytes_of("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    for (const auto &c : cases) {
        uint8_t mac[sha1_size];
        hmac_sha1(c.key.data(), c.key.size(), c.data.data(), c.data.size(), mac);
        EXPECT_EQ(hex_of(mac, sizeof mac), c.mac);
    }
}

// RFC 4648's vectors: every length of padding.
TEST(Digest, Base64Vectors)
{
    const char *cases[][2] = {{"", ""},
                              {"f", "Zg=="},
                              {"fo", "Zm8="},
                              {"foo", "Zm9v"},
                              {"foob", "Zm9vYg=="},
                              {"fooba", "Zm9vYmE="},
                              {"foobar", "Zm9vYmFy"}};
    for (const auto &c : cases) {
        char out[16];
        size_t n = base64_encode(reinterpret_cast<const uint8_t *>(c[0]), strlen(c[0]), out);
        EXPECT_STREQ(out, c[1]);
        EXPECT_EQ(n, base64_size(strlen(c[0])));
    }
    const uint8_t high[] = {0xFB, 0xFF, 0xBF};
    char out[8];
    base64_encode(high, sizeof high, out);
    EXPECT_STREQ(out, "+/+/");
}

// RFC 6455's example handshake key, and keys that are not 16 bytes of base64.
TEST(Digest, WebSocketAcceptKey)
{
    char accept[http_websocket_accept_size + 1];
    http_websocket_accept("dGhlIHNhbXBsZSBub25jZQ==", accept);
    EXPECT_STREQ(accept, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    EXPECT_TRUE(http_websocket_key_ok("dGhlIHNhbXBsZSBub25jZQ=="));
    for (const char *bad : {"dGhlIHNhbXBsZSBub25jZQ=", "dGhlIHNhbXBsZSBub25jZQ===",
                            "dGhlIHNhbXBsZSBub25jZQA=", "dGhlIHNhbXBsZSBub25j*Q==", ""})
        EXPECT_FALSE(http_websocket_key_ok(bad)) << bad;
}

// The username is the expiry and the game's name; the credential base64(HMAC-SHA1(secret,
// username)), as a reference implementation computes it.
TEST(Digest, TurnCredentials)
{
    const char secret[] = "north wind";
    lobby_ice_servers ice;
    lobby_turn_credentials(reinterpret_cast<const uint8_t *>(secret), strlen(secret), 1800000000,
                           &ice);
    EXPECT_EQ(ice.expiry, 1800000000u);
    EXPECT_STREQ(ice.username, "1800000000:softcourt");
    EXPECT_STREQ(ice.credential, "4jHeqtnS4J8pUX22vEqcZjfsxQw=");
}
