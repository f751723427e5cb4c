// The match server's message decoder: every kind as written is read back, every field at its
// limit is taken and one past it refused, and every size a byte short or long is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lobby/message.h"
#include "support/lobby_words.h"

namespace
{

using bytes = std::vector<uint8_t>;

// Gives a room and side the decoder accepts. 513 is 0x0201, so its two bytes differ, and a decoder
// that dropped one of them or took them in another order than the encoder would give a different
// room. The number has to stay below lobby_rooms, or every message carrying this token would be
// refused.
lobby_token a_token()
{
    lobby_token t;
    t.room = 513;
    t.side = 1;
    // Sixteen different bytes, 0xA0 to 0xAF, so a secret that comes back shifted, reordered or cut
    // short fails the comparison.
    for (int i = 0; i < 16; i++)
        t.secret[i] = static_cast<uint8_t>(0xA0 + i);
    return t;
}

// Messages hold only a pointer to their payload, so the bytes must outlive every message built
// from them; hence one array for the whole file. The first three bytes are 7 and the rest zero,
// and the array is long enough for the limit row to take lobby_payload_max bytes from it.
const uint8_t payload[lobby_payload_max + 1] = {7, 7, 7};

// Runs of a stream: three of them, 300 ticks in all, and room for more than a message holds.
uint8_t runs[2 * (lobby_runs_max + 1)] = {0x12, 255, 0x00, 40, 0xF3, 5};

// One message of each kind, its fields away from their limits, those of other kinds left
// empty.
std::vector<lobby_message> one_of_each()
{
    // The order matters as well as the content: the tests below take element 0 as the host message
    // and element 3 as the keep. Add new kinds after those.
    std::vector<lobby_message> all;
    auto add = [&](uint8_t kind, const std::function<void(lobby_message *)> &fill) {
        // Each kind starts from a fresh message, so nothing set for one kind leaks into the next
        // and the fields it does not use can be compared too.
        lobby_message m;
        m.kind = kind;
        fill(&m);
        all.push_back(m);
    };
    auto lan = [](lobby_message *m) { m->lan = {0xC0A80002, 40000}; };
    auto token = [](lobby_message *m) { m->token = a_token(); };
    add(lobby_host, [&](lobby_message *m) { lan(m), m->speaks = lobby_speaks_datagrams; });
    add(lobby_join_any, lan);
    add(lobby_join, [&](lobby_message *m) { lan(m), memcpy(m->code, "K7QX2Z", 6); });
    add(lobby_keep, [&](lobby_message *m) { token(m), m->knows_peer = 1; });
    add(lobby_leave, token);
    add(lobby_room, [&](lobby_message *m) { token(m), memcpy(m->code, "AB23CD", 6); });
    // The three addresses differ from each other, so a decoder that took one for another would be
    // noticed when the message is encoded again. Ports 1 and 65535 are the lowest and highest
    // usable ones.
    add(lobby_peer, [&](lobby_message *m) {
        token(m), m->peer_public = {0x0A000001, 1}, m->peer_lan = {0xC0A80101, 65535};
        m->your_public = {0x7F000001, 7788}, m->speaks = lobby_speaks_datagrams;
    });
    add(lobby_relay,
        [&](lobby_message *m) { token(m), m->payload = payload, m->payload_size = 3; });
    add(lobby_relayed, [](lobby_message *m) { m->payload = payload, m->payload_size = 3; });
    // The token's secret is left as a fresh message has it, and the round trip expects it back in
    // that state.
    add(lobby_alive,
        [](lobby_message *m) { m->token.room = 513, m->token.side = 1, m->paired = 1; });
    add(lobby_refused, [](lobby_message *m) { m->reason = lobby_no_such_code; });
    // token replaces the whole token, side included, so side 0 has to be set after it.
    add(lobby_stream, [&](lobby_message *m) {
        token(m), m->token.side = 0, m->seed = 0xDEADBEEF, m->first = 1000;
        m->runs = runs, m->run_count = 3;
    });
    // 1300 is the tick after the stream sample's last: it starts at 1000 and its runs last 255 +
    // 40 + 5 = 300 ticks.
    add(lobby_streamed, [](lobby_message *m) { m->token.room = 513, m->have = 1300; });
    // This is a watch by a spectator who already has a number, so it may carry a secret and a
    // count of ticks. The rows on a first watch show that without a number both are refused.
    add(lobby_watch, [](lobby_message *m) {
        memcpy(m->code, "K7QX2Z", 6), m->spectator = 200, m->have = 50, m->room_for = 16384;
        m->spectator_secret[0] = 0x5A;
    });
    add(lobby_watching, [](lobby_message *m) {
        memcpy(m->code, "K7QX2Z", 6), m->spectator = 200, m->spectator_secret[15] = 1;
    });
    // The runs cover 300 ticks from 4000, so they stop at 4300, within the end at 5000. The
    // fingerprint has eight different bytes, so a lost or misplaced one changes the value.
    add(lobby_chunk, [](lobby_message *m) {
        m->spectator = 200, m->spectator_secret[3] = 9, m->seed = 77, m->first = 4000;
        m->runs = runs, m->run_count = 3, m->stream_state = lobby_stream_ended;
        m->end = 5000, m->end_hash = 0x0123456789ABCDEFull;
    });
    add(lobby_signal,
        [&](lobby_message *m) { token(m), m->payload = payload, m->payload_size = 3; });
    add(lobby_signalled, [](lobby_message *m) { m->payload = payload, m->payload_size = 3; });
    add(lobby_ask_ice, token);
    // Each text has to be shorter than its field. The row that changes the last byte of the
    // encoded message counts on that byte lying after the end of the last text.
    add(lobby_ice, [](lobby_message *m) {
        m->ice.expiry = 1800000600;
        strcpy(m->ice.stun, "stun.court.example:3478");
        strcpy(m->ice.turn, "198.18.0.1:3478");
        strcpy(m->ice.username, "1800000600:softcourt");
        strcpy(m->ice.credential, "4jAbmvjC7N0lBN92iMtdYlrvdHn=");
    });
    return all;
}

// Gives the decoder's verdict alone and drops the decoded message, for checks that only ask
// whether some bytes are accepted.
bool reads(const bytes &b)
{
    lobby_message m;
    return decode_lobby_message(b.data(), b.size(), &m);
}

} // namespace

// What the encoder writes the decoder reads as it was, and writes again byte for byte; a byte
// short or a byte long is refused for every kind (but a relay's, whose length is its payload's).
TEST(LobbyMessage, EveryKindReadsBackAndNoOtherSize)
{
    for (const lobby_message &m : one_of_each()) {
        bytes b = encoded(m);
        lobby_message back;
        // An assertion that ends the test, because the lines after it follow pointers in back that
        // mean nothing if decoding failed.
        ASSERT_TRUE(decode_lobby_message(b.data(), b.size(), &back)) << "kind " << int(m.kind);
        // Encoding again covers fields not compared below, such as the reason or the stream's
        // state. It cannot notice a field the encoder never writes, since both encodings would
        // lack it; comparing back with the original m catches that.
        EXPECT_EQ(encoded(back), b) << "kind " << int(m.kind);
        EXPECT_EQ(back.token.room, m.token.room);
        EXPECT_EQ(back.token.side, m.token.side);
        EXPECT_EQ(memcmp(back.token.secret, m.token.secret, 16), 0);
        EXPECT_EQ(back.lan.ip, m.lan.ip);
        EXPECT_EQ(back.lan.port, m.lan.port);
        EXPECT_EQ(back.peer_public.ip, m.peer_public.ip);
        EXPECT_EQ(back.peer_lan.port, m.peer_lan.port);
        EXPECT_EQ(back.your_public.port, m.your_public.port);
        EXPECT_EQ(back.speaks, m.speaks);
        // A code is six characters with no terminator, so the length is given explicitly. Kinds
        // without a code compare six characters of an untouched field.
        EXPECT_EQ(std::string(back.code, 6), std::string(m.code, 6));
        EXPECT_EQ(back.seed, m.seed);
        EXPECT_EQ(back.first, m.first);
        EXPECT_EQ(back.end, m.end);
        EXPECT_EQ(back.end_hash, m.end_hash);
        EXPECT_EQ(back.spectator, m.spectator);
        EXPECT_EQ(back.have, m.have);
        EXPECT_EQ(back.room_for, m.room_for);
        EXPECT_EQ(back.run_count, m.run_count);
        // Kinds without runs skip this, so their runs pointer is never used.
        if (m.run_count > 0) {
            // A run takes two bytes, hence twice the count: the three runs of the samples are six
            // bytes.
            EXPECT_EQ(bytes(back.runs, back.runs + 2 * back.run_count),
                      bytes(m.runs, m.runs + 2 * m.run_count));
        }
        // These four kinds carry no length of their own: the payload is whatever follows the fixed
        // part. A changed size therefore reads as a different payload and not as an error.
        bool sized_by_payload = m.kind == lobby_relay || m.kind == lobby_relayed ||
                                m.kind == lobby_signal || m.kind == lobby_signalled;
        EXPECT_EQ(back.ice.expiry, m.ice.expiry);
        EXPECT_STREQ(back.ice.stun, m.ice.stun);
        EXPECT_STREQ(back.ice.turn, m.ice.turn);
        EXPECT_STREQ(back.ice.username, m.ice.username);
        EXPECT_STREQ(back.ice.credential, m.ice.credential);
        if (sized_by_payload) {
            EXPECT_EQ(bytes(back.payload, back.payload + back.payload_size),
                      bytes(m.payload, m.payload + m.payload_size));
        }
        bytes shorter(b.begin(), b.end() - 1), longer = b;
        longer.push_back(0);
        // Cutting a three-byte payload leaves two bytes, still a valid message. A one-byte payload
        // would become empty, which is refused, hence the test for more than one.
        EXPECT_EQ(reads(shorter), sized_by_payload && m.payload_size > 1) << int(m.kind);
        // The added byte makes the payload four bytes long, which is accepted as long as the
        // samples stay below lobby_payload_max.
        EXPECT_EQ(reads(longer), sized_by_payload) << int(m.kind);
    }
    bytes host = encoded(one_of_each()[0]);
    // Tries every cut inside the header, down to no bytes at all. At zero the vector's data() may
    // be null, so the decoder has to look at the size before it reads anything.
    for (size_t n = 0; n < lobby_header_size; n++)
        EXPECT_FALSE(reads(bytes(host.begin(), host.begin() + n))) << n << " bytes";
}

// Each field at its limit is read, one past it is not.
TEST(LobbyMessage, FieldsAtTheirLimitsAndOnePast)
{
    // One rule of the decoder: at_limit makes a message that must be read, and one of past or
    // past_bytes makes one that must be refused. Each row sets exactly one of these two; the loop
    // below calls past_bytes whenever past is null, and calling an empty std::function throws.
    struct row {
        const char *what;
        uint8_t kind;
        std::function<void(lobby_message *)> at_limit, past;
        // Or bytes changed after encoding, for what the encoder cannot write.
        std::function<void(bytes *)> past_bytes;
    };
    // Copies six bytes by count and not as a string, because one row has a zero byte in the middle
    // of its code.
    auto code = [](const char *c) { return [c](lobby_message *m) { memcpy(m->code, c, 6); }; };
    // The encoder writes no payload past the limit: one byte more after it.
    auto longer_by_one = [](bytes *b) { b->push_back(1); };
    auto size_payload = [](size_t n) {
        return [n](lobby_message *m) { m->payload = payload, m->payload_size = n; };
    };
    // Runs of one tick each, as many as given.
    auto ticks = [](int n) {
        // The shared array is rewritten when the row runs, not when the table is built, so a
        // message must be encoded before the next call. The array has room for lobby_runs_max + 1
        // runs, the largest n used here.
        return [n](lobby_message *m) {
            for (int i = 0; i < n; i++)
                runs[2 * i] = 0x11, runs[2 * i + 1] = 1;
            // Also clears the end and fingerprint that the chunk sample carries, so a row that
            // wants an end must set it after calling ticks.
            m->runs = runs, m->run_count = n, m->end = lobby_no_end, m->end_hash = 0;
        };
    };
    auto watch_of = [](uint16_t number) {
        return [number](lobby_message *m) { m->spectator = number; };
    };
    // Starts over from an empty message, because the watch sample already has a number, a secret
    // and ticks.
    auto first_watch = [](lobby_message *m) {
        *m = lobby_message{}, m->kind = lobby_watch, memcpy(m->code, "K7QX2Z", 6);
    };
    // Byte offsets follow the encoded layout. Bytes 0 to 3 are the magic, 4 the version and 5 the
    // kind. In a watch the header is followed by a six-byte code, a two-byte number and a
    // sixteen-byte secret, so + 6 + 2 + 15 is the secret's last byte and + 6 + 2 + 16 + 3 is the
    // last of the four bytes of ticks. In an ICE answer four bytes of expiry and two addresses
    // come before the username, and + 1 is its second byte.
    const std::vector<row> rows = {
        {"room number", lobby_keep, [](lobby_message *m) { m->token.room = lobby_rooms - 1; },
         [](lobby_message *m) { m->token.room = lobby_rooms; }, nullptr},
        {"room number of a relay", lobby_relay,
         [](lobby_message *m) { m->token.room = lobby_rooms - 1; },
         [](lobby_message *m) { m->token.room = lobby_rooms; }, nullptr},
        {"room number of an alive", lobby_alive,
         [](lobby_message *m) { m->token.room = lobby_rooms - 1; },
         [](lobby_message *m) { m->token.room = 0xFFFF; }, nullptr},
        {"side", lobby_leave, [](lobby_message *m) { m->token.side = 1; },
         [](lobby_message *m) { m->token.side = 2; }, nullptr},
        {"side of a peer", lobby_peer, [](lobby_message *m) { m->token.side = 1; },
         [](lobby_message *m) { m->token.side = 2; }, nullptr},
        {"knows its peer", lobby_keep, [](lobby_message *m) { m->knows_peer = 1; },
         [](lobby_message *m) { m->knows_peer = 2; }, nullptr},
        {"what a host speaks", lobby_host, [](lobby_message *m) { m->speaks = lobby_speaks_last; },
         [](lobby_message *m) { m->speaks = lobby_speaks_last + 1; }, nullptr},
        {"what a joiner speaks", lobby_join,
         [](lobby_message *m) { m->speaks = lobby_speaks_last; },
         [](lobby_message *m) { m->speaks = 0xFF; }, nullptr},
        {"what a quick match's joiner speaks", lobby_join_any,
         [](lobby_message *m) { m->speaks = lobby_speaks_last; },
         [](lobby_message *m) { m->speaks = lobby_speaks_last + 1; }, nullptr},
        {"what the peer speaks", lobby_peer,
         [](lobby_message *m) { m->speaks = lobby_speaks_last; },
         [](lobby_message *m) { m->speaks = lobby_speaks_last + 1; }, nullptr},
        {"paired", lobby_alive, [](lobby_message *m) { m->paired = 1; },
         [](lobby_message *m) { m->paired = 2; }, nullptr},
        {"reason, last", lobby_refused, [](lobby_message *m) { m->reason = lobby_refusal_last; },
         [](lobby_message *m) { m->reason = lobby_refusal_last + 1; }, nullptr},
        {"reason, first", lobby_refused, [](lobby_message *m) { m->reason = 1; },
         [](lobby_message *m) { m->reason = 0; }, nullptr},
        {"code, first of the alphabet", lobby_join, code("222222"), code("211111"), nullptr},
        {"code, last of the alphabet", lobby_join, code("ZZZZZZ"), code("ZZZZZO"), nullptr},
        {"code, lower case", lobby_join, code("ABCDEF"), code("ABCDEf"), nullptr},
        {"code, nothing", lobby_join, code("ABCDEF"), code("ABC\0EF"), nullptr},
        {"code of a room", lobby_room, code("HJKMN9"), code("HJKMNI"), nullptr},
        {"payload of a relay", lobby_relay, size_payload(lobby_payload_max), nullptr,
         longer_by_one},
        {"payload of a relay, none", lobby_relay, size_payload(1), size_payload(0), nullptr},
        {"payload relayed", lobby_relayed, size_payload(lobby_payload_max), nullptr, longer_by_one},
        {"payload relayed, none", lobby_relayed, size_payload(1), size_payload(0), nullptr},
        {"payload of a signal", lobby_signal, size_payload(lobby_payload_max), nullptr,
         longer_by_one},
        {"payload of a signal, none", lobby_signal, size_payload(1), size_payload(0), nullptr},
        {"payload signalled", lobby_signalled, size_payload(lobby_payload_max), nullptr,
         longer_by_one},
        {"room number of an ICE request", lobby_ask_ice,
         [](lobby_message *m) { m->token.room = lobby_rooms - 1; },
         [](lobby_message *m) { m->token.room = lobby_rooms; }, nullptr},
        {"an ICE request's padding", lobby_ask_ice, [](lobby_message *) {}, nullptr,
         [](bytes *b) { b->back() = 1; }},
        {"an ICE server's name, its whole width", lobby_ice,
         [](lobby_message *m) { memset(m->ice.turn, 'a', lobby_ice_address_max); },
         [](lobby_message *m) { m->ice.turn[3] = ' '; }, nullptr},
        {"an ICE server's name, a control character", lobby_ice,
         [](lobby_message *m) { m->ice.stun[0] = '~'; },
         [](lobby_message *m) { m->ice.stun[0] = '\x7F'; }, nullptr},
        {"an ICE text, a byte after its end", lobby_ice, [](lobby_message *) {}, nullptr,
         [](bytes *b) { (*b)[lobby_ice_size - 1] = 'x'; }},
        {"an ICE text, none with a byte after it", lobby_ice,
         [](lobby_message *m) { m->ice.username[0] = '\0'; }, nullptr,
         [](bytes *b) { (*b)[lobby_header_size + 4 + 2 * lobby_ice_address_max + 1] = 'x'; }},
        {"a request's padding", lobby_host, [](lobby_message *) {}, nullptr,
         [](bytes *b) { b->back() = 1; }},
        {"a host's code is none", lobby_host, [](lobby_message *) {}, nullptr,
         [](bytes *b) { (*b)[lobby_header_size] = 'A'; }},
        {"a quick match's code is none", lobby_join_any, [](lobby_message *) {}, nullptr,
         [](bytes *b) { (*b)[lobby_header_size + 5] = 'A'; }},
        {"magic", lobby_keep, [](lobby_message *) {}, nullptr, [](bytes *b) { (*b)[0] ^= 1; }},
        {"version", lobby_keep, [](lobby_message *) {}, nullptr,
         [](bytes *b) { (*b)[4] = lobby_version + 1; }},
        {"kind after the requests", lobby_leave, [](lobby_message *) {}, nullptr,
         [](bytes *b) { (*b)[5] = lobby_leave + 1; }},
        {"kind after the signals", lobby_ask_ice, [](lobby_message *) {}, nullptr,
         [](bytes *b) { (*b)[5] = lobby_ask_ice + 1; }},
        {"kind after the signals' answers", lobby_ice, [](lobby_message *) {}, nullptr,
         [](bytes *b) { (*b)[5] = lobby_ice + 1; }},
        {"kind after the answers", lobby_refused, [](lobby_message *) {}, nullptr,
         [](bytes *b) { (*b)[5] = lobby_refused + 1; }},
        {"runs of a stream, most", lobby_stream, ticks(lobby_runs_max), nullptr, longer_by_one},
        {"runs of a stream, none", lobby_stream, ticks(0), nullptr,
         [](bytes *b) { b->push_back(0x11), b->push_back(0); }}, // a run of no tick
        {"runs of a chunk, most", lobby_chunk,
         [&](lobby_message *m) { ticks(lobby_runs_max)(m), m->stream_state = lobby_stream_live; },
         [&](lobby_message *m) {
             // This fills the runs array to its last element. The state becomes live because ticks
             // has removed the end, and a live chunk has none.
             ticks(lobby_runs_max + 1)(m), m->stream_state = lobby_stream_live;
         },
         nullptr},
        {"a stream's first tick", lobby_stream,
         [&](lobby_message *m) { ticks(1)(m), m->first = lobby_tick_limit - 1; },
         [&](lobby_message *m) { ticks(1)(m), m->first = lobby_tick_limit; }, nullptr},
        {"a stream's end is its last tick", lobby_stream,
         [&](lobby_message *m) { ticks(2)(m), m->first = 10, m->end = 12, m->end_hash = 5; },
         [&](lobby_message *m) { ticks(2)(m), m->first = 10, m->end = 13, m->end_hash = 5; },
         nullptr},
        {"a stream without an end has no fingerprint", lobby_stream, ticks(2),
         [&](lobby_message *m) { ticks(2)(m), m->end_hash = 1; }, nullptr},
        {"a live chunk has no end", lobby_chunk,
         [&](lobby_message *m) { ticks(2)(m), m->stream_state = lobby_stream_live; },
         [&](lobby_message *m) { ticks(2)(m), m->stream_state = lobby_stream_live, m->end = 9; },
         nullptr},
        {"a chunk's ticks within its end", lobby_chunk,
         [&](lobby_message *m) {
             // Two ticks from 7 reach 7 + 2 = 9, exactly the end. Unlike a stream, whose end must
             // equal first plus its ticks, a chunk may also stop before it.
             ticks(2)(m), m->first = 7, m->stream_state = lobby_stream_cut_short, m->end = 9;
         },
         [&](lobby_message *m) {
             // Starting one tick later gives 8 + 2 = 10, past the end at 9.
             ticks(2)(m), m->first = 8, m->stream_state = lobby_stream_cut_short, m->end = 9;
         },
         nullptr},
        {"a chunk's state", lobby_chunk,
         [](lobby_message *m) { m->stream_state = lobby_stream_abandoned, m->end_hash = 0; },
         [](lobby_message *m) { m->stream_state = lobby_stream_abandoned + 1; }, nullptr},
        {"streamed's state", lobby_streamed,
         [](lobby_message *m) { m->stream_state = lobby_stream_cut_short; },
         [](lobby_message *m) { m->stream_state = lobby_stream_abandoned; }, nullptr},
        {"a spectator's number", lobby_watch, watch_of(lobby_spectators - 1),
         watch_of(lobby_spectators), nullptr},
        {"a spectator's number, watching", lobby_watching, watch_of(lobby_spectators - 1),
         watch_of(lobby_no_spectator), nullptr},
        {"a spectator's room", lobby_watch,
         [](lobby_message *m) { m->room_for = lobby_tick_limit; },
         [](lobby_message *m) { m->room_for = lobby_tick_limit + 1; }, nullptr},
        {"a first watch has no secret", lobby_watch, first_watch, nullptr,
         [](bytes *b) { (*b)[lobby_header_size + 6 + 2 + 15] = 1; }},
        {"a first watch has no ticks", lobby_watch, first_watch, nullptr,
         [](bytes *b) { (*b)[lobby_header_size + 6 + 2 + 16 + 3] = 1; }},
        {"a watch's padding", lobby_watch, [](lobby_message *) {}, nullptr,
         [](bytes *b) { b->back() = 1; }},
        {"a watch's code", lobby_watch, code("ZZZZZZ"), code("ZZZZZ1"), nullptr},
    };
    for (const row &r : rows) {
        lobby_message base;
        // Finds the sample of the row's kind, so a row states only the fields it is about. A kind
        // used in the table therefore needs a sample in one_of_each.
        for (const lobby_message &m : one_of_each())
            if (m.kind == r.kind)
                base = m;
        lobby_message m = base;
        r.at_limit(&m);
        EXPECT_TRUE(reads(encoded(m))) << r.what << " at its limit";
        if (!r.past)
            base = m; // bytes changed after the message at its limit: a payload one longer
        // A past function starts from the untouched sample, not from the message at its limit, so
        // it must set up everything it relies on; that is why the rows on a stream's end call
        // ticks again.
        m = base;
        bytes past;
        if (r.past) {
            r.past(&m);
            past = encoded(m);
        } else {
            // This message was read just above, so the change of bytes alone must be what gets it
            // refused.
            past = encoded(m);
            r.past_bytes(&past);
        }
        EXPECT_FALSE(reads(past)) << r.what << " one past its limit";
    }
}

// A request is longer than any answer to it, whatever else changes: the server never sends a
// stranger more than it was sent.
TEST(LobbyMessage, ARequestIsLongerThanItsAnswers)
{
    // One sample of each kind is enough to know its length, as the first test shows that these
    // kinds are refused at a byte more or less.
    size_t longest_answer = 0;
    for (const lobby_message &m : one_of_each())
        if (m.kind == lobby_room || m.kind == lobby_peer || m.kind == lobby_refused)
            longest_answer = std::max(longest_answer, encoded(m).size());
    for (const lobby_message &m : one_of_each()) {
        if (m.kind == lobby_host || m.kind == lobby_join || m.kind == lobby_join_any) {
            // Strictly greater: an answer as long as the request would fail too. Shortening a
            // request's padding or lengthening one of these answers can break this.
            EXPECT_GT(encoded(m).size(), longest_answer) << int(m.kind);
        }
    }
}

// The game tells the server's datagrams from ENet's by their first bytes.
TEST(LobbyMessage, TellsItsOwnFromOthers)
{
    // Element 3 is the keep, after host, quick match and join.
    bytes keep = encoded(one_of_each()[3]);
    EXPECT_TRUE(looks_like_lobby_message(keep.data(), keep.size()));
    const uint8_t enet_connect[] = {0x8F, 0xFF, 0x12, 0x34, 0x82, 0xFF};
    EXPECT_FALSE(looks_like_lobby_message(enet_connect, sizeof enet_connect));
    // Five bytes hold the magic and the version but not the kind at byte 5, so even the start of a
    // genuine message is not claimed.
    EXPECT_FALSE(looks_like_lobby_message(keep.data(), 5));
}
