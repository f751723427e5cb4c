// The match server's WebSocket frames: a browser's masked messages read whole, in pieces and
// in fragments between pings; hostile frames each failed with their close code; the server's
// frame heads in each length form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lobby/websocket.h"
#include "support/websocket.h"

namespace
{

using bytes = std::vector<uint8_t>;

// Reads frames from the bytes one after the other; the events, and what is left unread.
std::vector<websocket_event> read_all(websocket_reader *r, bytes *b, std::vector<bytes> *messages)
{
    std::vector<websocket_event> events;
    size_t at = 0;
    // Each pass hands the reader what lies beyond the bytes already taken, so a message split over
    // several frames is put together in r, which keeps its state between calls.
    for (;;) {
        websocket_event e;
        size_t took = websocket_read(r, b->data() + at, b->size() - at, &e);
        // The event holds only a pointer and a size, so the payload is copied out before the next
        // read and before the erase below.
        if (e.kind == websocket_message || e.kind == websocket_pinged)
            messages->push_back(bytes(e.payload, e.payload + e.payload_size));
        // Taking no bytes ends the loop. Waiting for more is not recorded as an event, but any
        // other kind, such as a failure, still is.
        if (took == 0) {
            if (e.kind != websocket_more)
                events.push_back(e);
            break;
        }
        events.push_back(e);
        at += took;
    }
    // Only the bytes taken are dropped, so an unfinished frame stays at the front of b.
    b->erase(b->begin(), b->begin() + static_cast<long>(at));
    return events;
}

} // namespace

// A message in one frame, at every length form's edge; a message in three fragments with a
// ping between them; every prefix of a frame waits for more.
TEST(WebSocket, ReadsMessagesWholeAndInFragments)
{
    // 125 is the last size that fits the seven-bit length, and 126 the first that needs the
    // two-byte form.
    for (size_t n : {size_t(1), size_t(125), size_t(126), lobby_message_max}) {
        bytes message(n);
        // Neighbouring bytes differ, and the pattern repeats only after 256 bytes, so a shifted or
        // wrongly unmasked payload shows.
        for (size_t i = 0; i < n; i++)
            message[i] = static_cast<uint8_t>(i * 7);
        bytes frame = websocket_client_frame(0x82, message);
        websocket_reader r;
        // The cuts start at no bytes at all and stop one short of the frame. The same reader then
        // takes the whole frame, so a failed attempt must leave nothing behind in it.
        for (size_t cut = 0; cut < frame.size(); cut++) {
            websocket_event e;
            EXPECT_EQ(websocket_read(&r, frame.data(), cut, &e), 0u);
            ASSERT_EQ(e.kind, websocket_more) << n << " bytes cut at " << cut;
        }
        std::vector<bytes> got;
        auto events = read_all(&r, &frame, &got);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].kind, websocket_message);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], message);
    }

    websocket_reader r;
    // 0x02 is a binary frame without the final bit. The continuations 0x00 and 0x80 follow it, and
    // only the latter ends the message.
    bytes stream = websocket_client_frame(0x02, {1, 2});
    for (const bytes &f :
         {websocket_client_frame(0x89, {'h', 'i'}), websocket_client_frame(0x00, {3}),
          websocket_client_frame(0x8A, {}), websocket_client_frame(0x80, {4, 5}),
          websocket_client_frame(0x88, {0x03, 0xE8, 'b', 'y', 'e'})})
        stream.insert(stream.end(), f.begin(), f.end());
    std::vector<bytes> got;
    auto events = read_all(&r, &stream, &got);
    ASSERT_EQ(events.size(), 6u);
    const uint8_t kinds[] = {websocket_fragment, websocket_pinged,  websocket_fragment,
                             websocket_ponged,   websocket_message, websocket_closed};
    for (size_t i = 0; i < events.size(); i++)
        EXPECT_EQ(events[i].kind, kinds[i]) << i;
    // The close payload starts with the code, high byte first: 0x03E8 is 3 * 256 + 232 = 1000.
    EXPECT_EQ(events[5].code, 1000);
    // The ping's payload comes first, because the message is complete only at its last fragment.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (bytes{'h', 'i'}));
    EXPECT_EQ(got[1], (bytes{1, 2, 3, 4, 5}));
    EXPECT_TRUE(stream.empty());

    // A close may carry no payload, and then the reader reports a code of its own for that.
    bytes bare_close = websocket_client_frame(0x88, {});
    got.clear();
    events = read_all(&r, &bare_close, &got);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, websocket_no_code);
}

// Each hostile frame fails with its code, and a head that says too long fails before its
// payload has come.
TEST(WebSocket, FailsHostileFrames)
{
    // Either half fits alone, but two of them exceed the limit whether it is even or odd.
    bytes half(lobby_message_max / 2 + 1, 9);
    bytes too_long = websocket_client_frame(0x82, bytes(lobby_message_max + 1, 9));
    // The top bit of the second byte says the frame is masked; the rest of that byte is the
    // length.
    auto unmasked = [](bytes f) {
        f[1] &= 0x7F;
        return f;
    };
    // The hand-written heads have 0xFE or 0xFF as second byte, the mask bit plus 126 or 127.
    // Lengths 100 and 1000 would fit a shorter form, which the protocol requires.
    struct {
        const char *what;
        std::vector<bytes> frames;
        uint16_t code;
    } cases[] = {
        {"unmasked", {unmasked(websocket_client_frame(0x82, {1}))}, websocket_protocol_error},
        {"a reserved bit", {websocket_client_frame(0xC2, {1})}, websocket_protocol_error},
        {"opcode 3", {websocket_client_frame(0x83, {1})}, websocket_protocol_error},
        {"opcode 11", {websocket_client_frame(0x8B, {1})}, websocket_protocol_error},
        {"text", {websocket_client_frame(0x81, {'a'})}, websocket_unsupported},
        {"a ping in pieces", {websocket_client_frame(0x09, {1})}, websocket_protocol_error},
        {"a ping of 126", {websocket_client_frame(0x89, bytes(126))}, websocket_protocol_error},
        {"a close of one byte", {websocket_client_frame(0x88, {3})}, websocket_protocol_error},
        {"a continuation of nothing",
         {websocket_client_frame(0x80, {1})},
         websocket_protocol_error},
        {"a new message before the end of one",
         {websocket_client_frame(0x02, {1}), websocket_client_frame(0x82, {2})},
         websocket_protocol_error},
        {"126 saying 100", {{0x82, 0xFE, 0, 100, 0, 0, 0, 0}}, websocket_protocol_error},
        {"127 saying 1000", {{0x82, 0xFF, 0, 0, 0, 0, 0, 0, 3, 0xE8}}, websocket_protocol_error},
        {"127 with its high bit",
         {{0x82, 0xFF, 0x80, 0, 0, 0, 0, 1, 0, 0}},
         websocket_protocol_error},
        {"2^63 - 1 bytes",
         {{0x82, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
         websocket_too_big},
        {"one byte too long", {bytes(too_long.begin(), too_long.begin() + 4)}, websocket_too_big},
        {"fragments too long together",
         {websocket_client_frame(0x02, half), websocket_client_frame(0x80, half)},
         websocket_too_big},
    };
    for (const auto &c : cases) {
        // A fresh reader for each case, so one failure cannot colour the next.
        websocket_reader r;
        bytes stream;
        for (const bytes &f : c.frames)
            stream.insert(stream.end(), f.begin(), f.end());
        std::vector<bytes> got;
        auto events = read_all(&r, &stream, &got);
        ASSERT_FALSE(events.empty()) << c.what;
        EXPECT_EQ(events.back().kind, websocket_failed) << c.what;
        EXPECT_EQ(events.back().code, c.code) << c.what;
        // Only the last event may be the failure; earlier ones are fragments accepted on the way
        // to it.
        for (size_t i = 0; i + 1 < events.size(); i++)
            EXPECT_EQ(events[i].kind, websocket_fragment) << c.what;
    }
}

TEST(WebSocket, ServerFrameHeads)
{
    // A server's frames are unmasked, so the second byte lacks 0x80. Longer lengths go high byte
    // first: 65535 still fits two bytes, 65536 takes eight.
    struct {
        size_t size;
        bytes head;
    } cases[] = {
        {0, {0x82, 0}},
        {125, {0x82, 125}},
        {126, {0x82, 126, 0, 126}},
        {65535, {0x82, 126, 0xFF, 0xFF}},
        {65536, {0x82, 127, 0, 0, 0, 0, 0, 1, 0, 0}},
    };
    for (const auto &c : cases) {
        uint8_t out[websocket_head_max];
        size_t n = websocket_frame_head(websocket_binary, c.size, out);
        // Comparing exactly the n bytes reported also catches a head of the wrong length.
        EXPECT_EQ(bytes(out, out + n), c.head) << c.size;
    }
}
