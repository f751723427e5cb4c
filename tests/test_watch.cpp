// Spectators through the match server on a clock the test gives: the host's stream kept in runs
// and passed on from the first tick, 3 s behind the match and whole once it ended, through lost
// datagrams; latecomers, the seats and the stream's limits, and what strangers send.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <vector>

#include "lobby/lobby.h"
#include "lobby/watch.h"

namespace
{

void counter_random(void *context, uint8_t *bytes, size_t size)
{
    uint64_t *state = static_cast<uint64_t *>(context);
    for (size_t i = 0; i < size; i++)
        bytes[i] = static_cast<uint8_t>((*state = *state * 6364136223846793005ull + 1) >> 56);
}

lobby_endpoint at(uint32_t ip, uint16_t port)
{
    return {{ip, port}, 0};
}

const lobby_endpoint host_at = at(0x0A000001, 1), joiner_at = at(0x0A000002, 2);

// The server, a room of two, the host's stream and any number of spectators, with datagrams
// carried between them at once, each lost where lose says so.
struct court {
    std::unique_ptr<lobby_state> s{new lobby_state};
    uint64_t seed = 1;
    int64_t now = 1000;
    lobby_token host_token, joiner_token;
    char code[lobby_code_size];
    lobby_streamer stream;
    struct spectator {
        lobby_endpoint at;
        std::unique_ptr<lobby_watcher> w{new lobby_watcher};
        std::vector<uint8_t> played; // both inputs of each tick played, as the stream packs them
        std::vector<int> refusals;
    };
    std::deque<spectator> spectators; // each stays where it is
    std::mt19937 loss{7};
    int lose_percent = 0;
    std::vector<uint8_t> sent; // what the host's match confirmed, tick by tick

    court()
    {
        lobby_start(s.get(), counter_random, &seed);
        lobby_message m;
        m.kind = lobby_host;
        lobby_message room = said(host_at, m);
        host_token = room.token;
        memcpy(code, room.code, lobby_code_size);
        m.kind = lobby_join;
        memcpy(m.code, code, lobby_code_size);
        joiner_token = said(joiner_at, m).token;
        lobby_streamer_start(&stream, 0xC0FFEE);
    }

    bool lost() { return lose_percent > 0 && int(loss() % 100) < lose_percent; }

    // What the server answers (the first answer), read back.
    lobby_message said(lobby_endpoint from, const lobby_message &m)
    {
        uint8_t b[lobby_message_max];
        return said_bytes(from, b, encode_lobby_message(m, b));
    }
    lobby_message said_bytes(lobby_endpoint from, const uint8_t *b, size_t n)
    {
        lobby_sends out;
        lobby_receive(s.get(), from, b, n, now, &out);
        lobby_message m;
        if (out.count == 0 || !decode_lobby_message(out.item[0].bytes, out.item[0].size, &m))
            m.kind = 0;
        return m;
    }

    spectator &watch(lobby_endpoint from)
    {
        spectators.push_back(spectator{});
        spectators.back().at = from;
        lobby_watcher_start(spectators.back().w.get(), code, now);
        return spectators.back();
    }

    // The match's next ticks confirmed, both inputs of each.
    void confirm(const std::vector<uint8_t> &inputs)
    {
        for (uint8_t c : inputs) {
            lobby_streamer_tick(&stream, c & 0x0F, c >> 4);
            sent.push_back(c);
        }
    }

    // ms of the clock, a step of 5 ms at a time: everyone's due messages carried, and the
    // spectators' ticks played as fast as they come.
    void run(int64_t ms)
    {
        for (int64_t end = now + ms; now < end; now += 5) {
            uint8_t b[lobby_message_max];
            if (size_t n = lobby_streamer_due(&stream, host_token, now, b); n && !lost()) {
                lobby_sends out;
                lobby_receive(s.get(), host_at, b, n, now, &out);
                for (int i = 0; i < out.count; i++)
                    if (!lost())
                        lobby_streamer_read(&stream, host_token.room, out.item[i].bytes,
                                            out.item[i].size);
            }
            for (spectator &p : spectators) {
                size_t n = lobby_watcher_due(p.w.get(), now, b);
                if (n == 0 || lost())
                    continue;
                lobby_sends out;
                lobby_receive(s.get(), p.at, b, n, now, &out);
                for (int i = 0; i < out.count; i++) {
                    lobby_message m;
                    if (decode_lobby_message(out.item[i].bytes, out.item[i].size, &m) &&
                        m.kind == lobby_refused)
                        p.refusals.push_back(m.reason);
                    if (!lost())
                        lobby_watcher_read(p.w.get(), out.item[i].bytes, out.item[i].size, now);
                }
            }
            if (now % lobby_watch_every_ms == 0) {
                static lobby_send chunk;
                while (lobby_watch_next(s.get(), now, &chunk))
                    for (spectator &p : spectators)
                        if (!lost() && chunk.to.at.port == p.at.at.port &&
                            chunk.to.at.ip == p.at.at.ip)
                            lobby_watcher_read(p.w.get(), chunk.bytes, chunk.size, now);
            }
            for (spectator &p : spectators) {
                uint8_t in1, in2;
                while (lobby_watcher_next(p.w.get(), now * 1000, &in1, &in2))
                    p.played.push_back(static_cast<uint8_t>(in1 | in2 << 4));
            }
            if (now % 1000 == 0)
                lobby_expire(s.get(), now);
        }
    }
};

// A match's inputs: keys held for a while and changed, some holds longer than a run.
std::vector<uint8_t> inputs(int ticks, uint32_t seed)
{
    std::mt19937 r(seed);
    std::vector<uint8_t> v;
    while (static_cast<int>(v.size()) < ticks) {
        uint8_t c = static_cast<uint8_t>(r());
        int hold = r() % 8 == 0 ? 300 + int(r() % 400) : 1 + int(r() % 12);
        for (int i = 0; i < hold && static_cast<int>(v.size()) < ticks; i++)
            v.push_back(c);
    }
    return v;
}

} // namespace

// One spectator from the start and one that comes once the match has run a while, both through
// a link losing a fifth of all datagrams: while the match goes on neither is sent a tick of the
// last 3 s; once it ends both have every tick from the first, exactly as confirmed, and the
// end's fingerprint.  The server holds the stream in far fewer runs than ticks.
TEST(Watch, EveryTickFromTheFirstBehindTheMatchThenAll)
{
    court c;
    c.lose_percent = 20;
    court::spectator &early = c.watch(at(0x0B000001, 10));
    std::vector<uint8_t> match = inputs(6000, 3);
    for (int t = 0; t < 4000; t += 2) {
        c.confirm({match[t], match[t + 1]});
        c.run(30);
    }
    court::spectator &late = c.watch(at(0x0B000002, 11));
    c.run(5000); // the match stands still a while: its stream does not run ahead
    for (const court::spectator *p : {&early, &late}) {
        EXPECT_LE(static_cast<int>(p->played.size()), 4000 - lobby_watch_delay_ticks);
        EXPECT_GE(static_cast<int>(p->played.size()), 4000 - lobby_watch_delay_ticks - 20);
        EXPECT_EQ(p->w->status, watch_following);
    }
    for (int t = 4000; t < 6000; t += 2) {
        c.confirm({match[t], match[t + 1]});
        c.run(30);
    }
    lobby_streamer_end(&c.stream, 0xABCDEF0123456789ull);
    c.run(3000);
    EXPECT_TRUE(lobby_streamer_done(c.stream));
    for (const court::spectator *p : {&early, &late}) {
        EXPECT_EQ(p->played, match);
        EXPECT_EQ(p->w->status, watch_ended);
        EXPECT_TRUE(lobby_watcher_finished(*p->w));
        EXPECT_EQ(p->w->end, 6000);
        EXPECT_EQ(p->w->end_hash, 0xABCDEF0123456789ull);
        EXPECT_EQ(p->w->seed, 0xC0FFEEu);
    }
    const lobby_stream_record &st = c.s->streams[c.s->rooms[c.host_token.room].stream];
    EXPECT_EQ(st.ticks, 6000);
    EXPECT_LT(st.runs, 6000 / 4) << "the runs do not shorten the stream";
    EXPECT_EQ(c.stream.run_count, 0) << "the host keeps what the server holds";
}

// The server takes what follows what it holds: a stream message overlapping it adds only its
// new ticks, one beyond a gap adds nothing, and each answer says what it holds; the end is
// taken only with the last tick.
TEST(Watch, StreamAcksGapsAndOverlaps)
{
    court c;
    uint8_t runs[] = {0x21, 10, 0x00, 5};
    auto stream = [&](int32_t first, int count, uint32_t end = lobby_no_end) {
        lobby_message m;
        m.kind = lobby_stream;
        m.token = c.host_token;
        m.seed = 9;
        m.first = first;
        m.runs = runs;
        m.run_count = count;
        m.end = end;
        m.end_hash = end == lobby_no_end ? 0 : 42;
        return c.said(host_at, m);
    };
    struct row {
        int32_t first;
        int runs;
        uint32_t end;
        int32_t held;
        uint8_t state; // what the answer says
    };
    const row rows[] = {
        {0, 2, lobby_no_end, 15, lobby_stream_live},   // the first fifteen
        {20, 2, lobby_no_end, 15, lobby_stream_live},  // beyond a gap: nothing
        {10, 2, lobby_no_end, 25, lobby_stream_live},  // five held already, ten new
        {25, 2, 40, 40, lobby_stream_ended},           // the end with the last tick
        {40, 1, lobby_no_end, 40, lobby_stream_ended}, // nothing after the end
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.first);
        lobby_message a = stream(r.first, r.runs, r.end);
        ASSERT_EQ(a.kind, lobby_streamed);
        EXPECT_EQ(a.have, r.held);
        EXPECT_EQ(a.stream_state, r.state);
    }
    // What it holds, run by run: the overlap added only once.
    const lobby_stream_record &st = c.s->streams[c.s->rooms[c.host_token.room].stream];
    // 10 of 0x21, 5 of 0x00; the last 5 of 0x21, 5 of 0x00; 10 of 0x21, 5 of 0x00.
    EXPECT_EQ(st.runs, 6);
    EXPECT_EQ(st.end_hash, 42u);
    // The joiner cannot stream, nor anyone with the host's token from elsewhere.
    lobby_message m;
    m.kind = lobby_stream;
    m.token = c.host_token;
    m.runs = runs;
    m.run_count = 2;
    EXPECT_EQ(c.said(at(0x0A000009, 1), m).kind, 0);
    m.token.side = 1;
    EXPECT_EQ(c.said(joiner_at, m).kind, 0);
}

// The spectator plays a backlog at once and then follows at the match's pace, a tick every
// 15 ms; the last tick of an ended match is played at once.
TEST(Watch, BacklogAtOnceThenTheMatchsPace)
{
    lobby_watcher w;
    lobby_watcher_start(&w, "ABCDEF", 0);
    w.status = watch_following;
    w.have = 100;
    auto playable = [&](int64_t now_us) {
        int n = 0;
        uint8_t a, b;
        while (lobby_watcher_next(&w, now_us, &a, &b))
            n++;
        return n;
    };
    EXPECT_EQ(playable(0), 100 - watch_behind_ticks);
    EXPECT_EQ(playable(0), 0) << "at the pace, the next tick waits its 15 ms";
    EXPECT_EQ(playable(15000), 1);
    EXPECT_EQ(playable(29999), 0);
    EXPECT_EQ(playable(30000), 1);
    w.status = watch_ended;
    w.end = 100;
    EXPECT_EQ(playable(30000), watch_behind_ticks - 2);
    EXPECT_TRUE(lobby_watcher_finished(w));
}

// The seats: eight a room, eight an address, and no more when the server's are taken; a code of
// no room is a wrong code, and a seat asked for again is the same seat.
TEST(Watch, SeatsAndCodes)
{
    court c;
    lobby_message ask;
    ask.kind = lobby_watch;
    memcpy(ask.code, c.code, lobby_code_size);
    std::vector<lobby_message> seats;
    for (int i = 0; i < lobby_spectators_per_room; i++)
        seats.push_back(c.said(at(0x0C000000 + i, 5), ask));
    for (const lobby_message &m : seats)
        EXPECT_EQ(m.kind, lobby_watching);
    lobby_message again = c.said(at(0x0C000000, 5), ask);
    EXPECT_EQ(again.spectator, seats[0].spectator);
    EXPECT_EQ(memcmp(again.spectator_secret, seats[0].spectator_secret, 16), 0);
    lobby_message ninth = c.said(at(0x0C0000FF, 5), ask);
    EXPECT_EQ(ninth.kind, lobby_refused);
    EXPECT_EQ(ninth.reason, lobby_no_seat);
    EXPECT_EQ(lobby_spectators_used(*c.s), lobby_spectators_per_room);

    // From one address, in other rooms: eight at most.
    court d;
    int taken = 0;
    for (int room = 0; room < 3; room++) {
        lobby_message host;
        host.kind = lobby_host;
        lobby_message r = d.said(at(0x0E000000 + room, 1), host);
        memcpy(ask.code, r.code, lobby_code_size);
        for (int i = 0; i < 4; i++)
            taken += d.said(at(0x0D000001, static_cast<uint16_t>(100 + room * 4 + i)), ask).kind ==
                     lobby_watching;
    }
    EXPECT_EQ(taken, lobby_spectators_per_address);

    memcpy(ask.code, "222222", lobby_code_size);
    lobby_message wrong;
    for (int i = 0; i < 6; i++)
        wrong = c.said(at(0x0F000001, 5), ask);
    EXPECT_EQ(wrong.reason, lobby_wait_a_while) << "wrong codes to watch are wrong codes";
}

// The server's tables are fixed and fit the service's memory (MemoryMax=64M) many times over.
// A stream that fills is cut short there: the host is told and stops, the match is unharmed,
// and its spectator sees every tick up to the cut and is told so.
TEST(Watch, AFullStreamIsCutShort)
{
    EXPECT_LT(sizeof(lobby_state), size_t{16} << 20);
    court c;
    court::spectator &p = c.watch(at(0x0B000001, 10));
    // Every tick another command: a run a tick, more than a stream holds.
    std::vector<uint8_t> match;
    for (int t = 0; t < lobby_stream_runs + 3000; t++)
        match.push_back(static_cast<uint8_t>(t % 2 ? 0x12 : 0x21));
    for (size_t t = 0; t < match.size(); t += 100) {
        c.confirm(std::vector<uint8_t>(match.begin() + t, match.begin() + t + 100));
        c.run(100);
    }
    c.run(2000);
    EXPECT_FALSE(c.stream.on);
    EXPECT_TRUE(c.stream.stopped);
    EXPECT_EQ(p.w->status, watch_cut_short);
    EXPECT_EQ(p.w->end, lobby_stream_runs);
    EXPECT_TRUE(lobby_watcher_finished(*p.w));
    EXPECT_EQ(p.played, std::vector<uint8_t>(match.begin(), match.begin() + lobby_stream_runs));
    EXPECT_EQ(c.s->counts.streams_cut, 1u);
}

// The joiner leaves first: the host may still finish its stream, and a latecomer watches the
// whole match after its room has gone; the stream goes a minute later.  A host that never ends
// its stream leaves it abandoned, and its spectators are told where it stopped.
TEST(Watch, StreamsOutliveTheirRooms)
{
    for (bool ends : {true, false}) {
        SCOPED_TRACE(ends ? "ended" : "abandoned");
        court c;
        court::spectator &early = c.watch(at(0x0B000001, 10));
        std::vector<uint8_t> match = inputs(900, 5);
        c.confirm(match);
        c.run(500);
        lobby_message leave;
        leave.kind = lobby_leave;
        leave.token = c.joiner_token;
        c.said(joiner_at, leave);
        EXPECT_EQ(lobby_rooms_used(*c.s), 0);
        if (ends)
            lobby_streamer_end(&c.stream, 77);
        else
            c.stream.on = false; // the host went without a word
        c.run(lobby_stream_grace_ms + 2000);
        court::spectator &late = c.watch(at(0x0B000002, 11));
        c.run(3000);
        for (const court::spectator *p : {&early, &late}) {
            EXPECT_EQ(p->played,
                      ends ? match : std::vector<uint8_t>(match.begin(), match.begin() + 900));
            EXPECT_EQ(p->w->status, ends ? watch_ended : watch_abandoned);
            EXPECT_EQ(p->w->end, 900);
        }
        // A minute on, the stream is gone, and its code is no more.
        c.run(lobby_stream_linger_ms);
        EXPECT_EQ(lobby_streams_used(*c.s), 0);
        EXPECT_EQ(lobby_spectators_used(*c.s), 0) << "the spectators gave their seats back";
        court::spectator &after = c.watch(at(0x0B000003, 12));
        c.run(1000);
        EXPECT_EQ(after.w->status, watch_refused);
        EXPECT_EQ(after.w->reason, lobby_no_such_code);
    }
}

// What strangers send: a spectator's word with another's number, a wrong secret or from
// another port is refused and changes nothing; a seat never answered from its address is sent
// nothing but the one answer, no longer than the request.
TEST(Watch, StrangersGetNothing)
{
    court c;
    court::spectator &p = c.watch(at(0x0B000001, 10));
    c.run(100);
    ASSERT_EQ(p.w->status, watch_following);
    lobby_message ask;
    ask.kind = lobby_watch;
    memcpy(ask.code, c.code, lobby_code_size);
    uint8_t b[lobby_message_max];
    size_t n = encode_lobby_message(ask, b);
    lobby_sends out;
    lobby_receive(c.s.get(), at(0x0B0000EE, 99), b, n, c.now, &out);
    ASSERT_EQ(out.count, 1);
    EXPECT_LE(out.item[0].size, n) << "an answer longer than the request";
    lobby_message seat;
    ASSERT_TRUE(decode_lobby_message(out.item[0].bytes, out.item[0].size, &seat));

    lobby_message word;
    word.kind = lobby_watch;
    memcpy(word.code, c.code, lobby_code_size);
    word.spectator = p.w->number;
    memcpy(word.spectator_secret, p.w->secret, 16);
    word.have = 0;
    word.room_for = 0; // would give the seat back
    struct row {
        const char *what;
        lobby_endpoint from;
        void (*change)(lobby_message *);
    };
    const row rows[] = {
        {"another port", at(0x0B000001, 11), [](lobby_message *) {}},
        {"a wrong secret", at(0x0B000001, 10), [](lobby_message *m) { m->spectator_secret[7]++; }},
        {"another's number", at(0x0B000001, 10),
         [](lobby_message *m) { m->spectator = static_cast<uint16_t>(m->spectator ^ 1); }},
        {"another code", at(0x0B000001, 10), [](lobby_message *m) { m->code[0] = 'Z'; }},
    };
    for (const row &r : rows) {
        lobby_message m = word;
        r.change(&m);
        lobby_message a = c.said(r.from, m);
        EXPECT_EQ(a.kind, lobby_refused) << r.what;
        EXPECT_EQ(lobby_spectators_used(*c.s), 2) << r.what;
    }
    c.confirm(inputs(1000, 9));
    c.run(2000);
    EXPECT_EQ(p.played.size(), 1000u - lobby_watch_delay_ticks);
    EXPECT_EQ(c.s->spectators[seat.spectator].sent, 0) << "chunks to a seat that never answered";
}
