// lobby.cpp -- the match server's rooms, their codes and introductions, the relay between a
// room's two members, and the limits on every address.
#include "lobby/lobby.h"

#include <cstdio>
#include <cstring>

#include "lobby/digest.h"

namespace
{

bool same_endpoint(lobby_endpoint a, lobby_endpoint b)
{
    return a.at.ip == b.at.ip && a.at.port == b.at.port && a.link == b.link;
}

// Compares two secrets in a time that does not tell how much of them agreed.
bool same_secret(const uint8_t *a, const uint8_t *b)
{
    uint8_t differ = 0;
    for (int i = 0; i < 16; i++)
        differ |= static_cast<uint8_t>(a[i] ^ b[i]);
    return differ == 0;
}

size_t set_of(const lobby_state &s, uint32_t ip)
{
    uint64_t h = (ip ^ s.hash_key) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
    h *= s.hash_key | 1;
    return static_cast<size_t>(h >> 40) % lobby_address_sets;
}

// The record of an address, made if it has none and create says so: in a
// full set it takes the place of the one heard from least recently among
// those in no room.  Null when there is none to have.
lobby_address_record *address_of(lobby_state *s, uint32_t ip, int64_t now_ms, bool create)
{
    lobby_address_record *set = s->addresses + set_of(*s, ip) * lobby_address_ways;
    lobby_address_record *place = nullptr;
    for (int w = 0; w < lobby_address_ways; w++) {
        lobby_address_record *a = &set[w];
        if (a->used && a->ip == ip)
            return a;
        if (!a->used) {
            if (!place || place->used)
                place = a;
        } else if (a->rooms == 0 && (!place || (place->used && a->heard_ms < place->heard_ms))) {
            place = a;
        }
    }
    if (!create || !place)
        return nullptr;
    *place = lobby_address_record{};
    place->used = true;
    place->ip = ip;
    place->heard_ms = now_ms;
    place->budget = lobby_budget_per_s;
    return place;
}

// Takes what a message costs from the address's budget, after adding what it
// earned since its last; false when it cannot pay.
bool spend(lobby_address_record *a, int32_t cost, int64_t now_ms)
{
    int64_t earned = (now_ms - a->heard_ms) * (lobby_budget_per_s / 1000);
    if (earned > 0) {
        int64_t budget = a->budget + earned;
        a->budget = static_cast<int32_t>(budget > lobby_budget_per_s ? lobby_budget_per_s : budget);
    }
    if (now_ms > a->heard_ms)
        a->heard_ms = now_ms;
    if (a->budget < cost)
        return false;
    a->budget -= cost;
    return true;
}

lobby_send *add_send(lobby_sends *out, lobby_endpoint to, const lobby_message &m)
{
    lobby_send *send = &out->item[out->count++];
    send->to = to;
    send->size = encode_lobby_message(m, send->bytes);
    return send;
}

void refuse(lobby_sends *out, lobby_endpoint to, lobby_refusal reason)
{
    lobby_message m;
    m.kind = lobby_refused;
    m.reason = reason;
    add_send(out, to, m);
}

lobby_token token_of(const lobby_state &s, const lobby_room_record &r, int side)
{
    lobby_token t;
    t.room = static_cast<uint16_t>(&r - s.rooms);
    t.side = static_cast<uint8_t>(side);
    memcpy(t.secret, r.member[side].secret, sizeof t.secret);
    return t;
}

void send_room(const lobby_state &s, const lobby_room_record &r, lobby_sends *out)
{
    lobby_message m;
    m.kind = lobby_room;
    m.token = token_of(s, r, 0);
    memcpy(m.code, r.code, lobby_code_size);
    add_send(out, r.member[0].at, m);
}

// The introduction to one member: the other's addresses, and its own as the server sees it.
void send_peer(const lobby_state &s, const lobby_room_record &r, int side, lobby_sends *out)
{
    lobby_message m;
    m.kind = lobby_peer;
    m.token = token_of(s, r, side);
    m.peer_public = r.member[1 - side].at.at;
    m.peer_lan = r.member[1 - side].lan;
    m.your_public = r.member[side].at.at;
    m.speaks = r.member[1 - side].speaks;
    add_send(out, r.member[side].at, m);
}

// A code no room in use has, six characters of the alphabet drawn without
// bias; false if the draws kept meeting codes in use.
bool new_code(lobby_state *s, char *code)
{
    for (int attempt = 0; attempt < 8; attempt++) {
        int have = 0;
        while (have < lobby_code_size) {
            uint8_t bytes[16];
            s->random(s->random_context, bytes, sizeof bytes);
            for (uint8_t b : bytes)
                if (b < 248 && have < lobby_code_size) // 248 = 8 * 31
                    code[have++] = lobby_alphabet[b % lobby_alphabet_size];
        }
        bool taken = false;
        for (const lobby_room_record &r : s->rooms)
            taken = taken || (r.used && memcmp(r.code, code, lobby_code_size) == 0);
        // Nor a stream that outlives its room.
        for (const lobby_stream_record &st : s->streams)
            taken = taken || (st.used && memcmp(st.code, code, lobby_code_size) == 0);
        if (!taken)
            return true;
    }
    return false;
}

void close_room(lobby_state *s, lobby_room_record *r, int64_t now_ms)
{
    // Its stream stays a while, for its spectators and latecomers.
    if (r->stream >= 0) {
        lobby_stream_record &st = s->streams[r->stream];
        st.room = -1;
        st.heard_ms = now_ms;
    }
    for (int side = 0; side < (r->paired ? 2 : 1); side++) {
        lobby_address_record *a = address_of(s, r->member[side].at.at.ip, now_ms, false);
        if (a && a->rooms > 0)
            a->rooms--;
    }
    *r = lobby_room_record{};
    s->counts.rooms_closed++;
}

// The room a member's message names, if its token and its sender are the member's.
lobby_room_record *member_room(lobby_state *s, const lobby_token &t, lobby_endpoint from)
{
    lobby_room_record *r = &s->rooms[t.room];
    if (!r->used || (t.side == 1 && !r->paired))
        return nullptr;
    const lobby_member &m = r->member[t.side];
    if (!same_endpoint(m.at, from) || !same_secret(m.secret, t.secret))
        return nullptr;
    return r;
}

// Counts a wrong code against the address, and refuses it for a while once
// it has tried too many.
void wrong_code(lobby_address_record *a, int64_t now_ms)
{
    if (now_ms - a->wrong_since_ms > lobby_wrong_window_ms) {
        a->wrong = 0;
        a->wrong_since_ms = now_ms;
    }
    if (++a->wrong >= lobby_wrong_codes) {
        a->refused_until_ms = now_ms + lobby_refusal_ms;
        a->wrong = 0;
    }
}

// The room a joiner already is in, for a join asked again (its answer lost).
lobby_room_record *joined_room(lobby_state *s, lobby_endpoint from)
{
    for (lobby_room_record &r : s->rooms)
        if (r.used && r.paired && same_endpoint(r.member[1].at, from))
            return &r;
    return nullptr;
}

void pair(lobby_state *s, lobby_room_record *r, lobby_address_record *a, lobby_endpoint from,
          const lobby_message &m, int64_t now_ms, lobby_sends *out)
{
    r->paired = true;
    r->member[1].at = from;
    r->member[1].lan = m.lan;
    r->member[1].speaks = m.speaks;
    s->random(s->random_context, r->member[1].secret, sizeof r->member[1].secret);
    r->heard_ms = now_ms;
    a->rooms++;
    send_peer(*s, *r, 1, out);
    send_peer(*s, *r, 0, out);
}

void host(lobby_state *s, lobby_address_record *a, lobby_endpoint from, const lobby_message &m,
          int64_t now_ms, lobby_sends *out)
{
    for (lobby_room_record &r : s->rooms)
        if (r.used && same_endpoint(r.member[0].at, from)) {
            r.heard_ms = now_ms;
            send_room(*s, r, out); // asked again: its answer was lost
            return;
        }
    if (a->rooms >= lobby_rooms_per_address)
        return refuse(out, from, lobby_too_many_rooms);
    lobby_room_record *r = nullptr;
    for (lobby_room_record &free : s->rooms)
        if (!free.used) {
            r = &free;
            break;
        }
    if (!r || !new_code(s, r->code))
        return refuse(out, from, lobby_server_full);
    r->used = true;
    r->member[0].at = from;
    r->member[0].lan = m.lan;
    r->member[0].speaks = m.speaks;
    s->random(s->random_context, r->member[0].secret, sizeof r->member[0].secret);
    r->opened_ms = r->heard_ms = now_ms;
    a->rooms++;
    s->counts.rooms_opened++;
    send_room(*s, *r, out);
}

void join(lobby_state *s, lobby_address_record *a, lobby_endpoint from, const lobby_message &m,
          int64_t now_ms, lobby_sends *out)
{
    if (lobby_room_record *r = joined_room(s, from))
        if (m.kind == lobby_join_any || memcmp(r->code, m.code, lobby_code_size) == 0) {
            r->heard_ms = now_ms;
            return send_peer(*s, *r, 1, out);
        }
    lobby_room_record *found = nullptr;
    for (lobby_room_record &r : s->rooms) {
        if (!r.used || r.paired || same_endpoint(r.member[0].at, from))
            continue;
        if (m.kind == lobby_join ? memcmp(r.code, m.code, lobby_code_size) == 0
                                 : !found || r.opened_ms < found->opened_ms)
            found = &r;
    }
    if (!found && m.kind == lobby_join_any)
        return refuse(out, from, lobby_nobody_waiting);
    if (!found) {
        wrong_code(a, now_ms);
        return refuse(out, from, lobby_no_such_code);
    }
    if (a->rooms >= lobby_rooms_per_address)
        return refuse(out, from, lobby_too_many_rooms);
    pair(s, found, a, from, m, now_ms, out);
}

// A stream for the room, its own or a free one; null when all are taken.
lobby_stream_record *stream_of(lobby_state *s, lobby_room_record *r, int64_t now_ms)
{
    if (r->stream >= 0)
        return &s->streams[r->stream];
    for (lobby_stream_record &st : s->streams)
        if (!st.used) {
            st = lobby_stream_record{};
            st.used = true;
            st.room = static_cast<int16_t>(r - s->rooms);
            st.room_was = static_cast<uint16_t>(st.room);
            st.host_at = r->member[0].at;
            memcpy(st.host_secret, r->member[0].secret, sizeof st.host_secret);
            memcpy(st.code, r->code, lobby_code_size);
            st.heard_ms = now_ms;
            r->stream = static_cast<int16_t>(&st - s->streams);
            return &st;
        }
    return nullptr;
}

lobby_run run_of(const lobby_state &s, int stream, int32_t i)
{
    const uint8_t *at = s.stream_bytes[stream] + 2 * i;
    return {at[0], at[1]};
}

// Adds ticks of the same commands to a stream, into its last run while it
// has room, or in new runs; false (and the stream cut short) when the
// buffer is full.
bool append(lobby_state *s, lobby_stream_record *st, lobby_run run)
{
    int k = static_cast<int>(st - s->streams);
    while (run.count > 0) {
        if (st->runs > 0) {
            uint8_t *last = s->stream_bytes[k] + 2 * (st->runs - 1);
            if (last[0] == run.commands && last[1] < 255) {
                int take = 255 - last[1] < run.count ? 255 - last[1] : run.count;
                last[1] = static_cast<uint8_t>(last[1] + take);
                run.count = static_cast<uint8_t>(run.count - take);
                st->ticks += take;
                s->counts.stream_ticks += static_cast<uint64_t>(take);
                continue;
            }
        }
        if (st->runs == lobby_stream_runs) {
            st->state = lobby_stream_cut_short;
            s->counts.streams_cut++;
            return false;
        }
        if (st->runs % lobby_stream_index_every == 0)
            st->index[st->runs / lobby_stream_index_every] = st->ticks;
        uint8_t *fresh = s->stream_bytes[k] + 2 * st->runs++;
        fresh[0] = run.commands;
        fresh[1] = 0;
    }
    return true;
}

// The host's stream: what follows the ticks held appended, what they hold
// already skipped, anything beyond a gap left for the host to send again;
// the answer says what the server holds.
void take_stream(lobby_state *s, lobby_stream_record *st, lobby_endpoint from,
                 const lobby_message &m, int64_t now_ms, lobby_sends *out)
{
    lobby_message answer;
    answer.kind = lobby_streamed;
    answer.token.room = m.token.room;
    if (!st) {
        answer.stream_state = lobby_stream_cut_short; // no stream to be had: the host stops
        add_send(out, from, answer);
        return;
    }
    if (!st->seeded) {
        st->seeded = true;
        st->seed = m.seed;
    }
    if (st->seed == m.seed && st->state == lobby_stream_live && m.first <= st->ticks) {
        st->heard_ms = now_ms;
        int32_t skip = st->ticks - m.first;
        for (int i = 0; i < m.run_count && st->state == lobby_stream_live; i++) {
            lobby_run run = lobby_run_at(m, i);
            int32_t skipped = skip < run.count ? skip : run.count;
            skip -= skipped;
            run.count = static_cast<uint8_t>(run.count - skipped);
            append(s, st, run);
        }
        if (st->state == lobby_stream_live && m.end != lobby_no_end &&
            m.end == static_cast<uint32_t>(st->ticks)) {
            st->state = lobby_stream_ended;
            st->end_hash = m.end_hash;
        }
    }
    answer.have = st->ticks;
    // An abandoned stream has no host to tell.
    answer.stream_state =
        st->state == lobby_stream_abandoned ? uint8_t{lobby_stream_cut_short} : st->state;
    add_send(out, from, answer);
}

// The stream of a room gone that its host may still finish, if the token
// and the sender are the host's.
lobby_stream_record *orphan_stream(lobby_state *s, const lobby_token &t, lobby_endpoint from)
{
    if (t.side != 0)
        return nullptr;
    for (lobby_stream_record &st : s->streams)
        if (st.used && st.room < 0 && st.state == lobby_stream_live && st.room_was == t.room &&
            same_endpoint(st.host_at, from) && same_secret(st.host_secret, t.secret))
            return &st;
    return nullptr;
}

// The stream that goes by a code: its room's (made if it has none yet), or
// one that outlives its room.  Null when there is none; *no_seat when the
// code is good but no stream can be had.
lobby_stream_record *stream_by_code(lobby_state *s, const char *code, int64_t now_ms, bool *no_seat)
{
    *no_seat = false;
    for (lobby_room_record &r : s->rooms)
        if (r.used && memcmp(r.code, code, lobby_code_size) == 0) {
            lobby_stream_record *st = stream_of(s, &r, now_ms);
            *no_seat = !st;
            return st;
        }
    for (lobby_stream_record &st : s->streams)
        if (st.used && st.room < 0 && memcmp(st.code, code, lobby_code_size) == 0)
            return &st;
    return nullptr;
}

void send_watching(lobby_state *s, const lobby_spectator_record &p, lobby_sends *out)
{
    lobby_message m;
    m.kind = lobby_watching;
    memcpy(m.code, s->streams[p.stream].code, lobby_code_size);
    m.spectator = static_cast<uint16_t>(&p - s->spectators);
    memcpy(m.spectator_secret, p.secret, sizeof p.secret);
    add_send(out, p.at, m);
}

// A first watch: a seat among the spectators of the stream of that code.
void watch(lobby_state *s, lobby_address_record *a, lobby_endpoint from, const lobby_message &m,
           int64_t now_ms, lobby_sends *out)
{
    bool no_seat;
    lobby_stream_record *st = stream_by_code(s, m.code, now_ms, &no_seat);
    if (!st && no_seat)
        return refuse(out, from, lobby_no_seat);
    if (!st) {
        wrong_code(a, now_ms);
        return refuse(out, from, lobby_no_such_code);
    }
    int k = static_cast<int>(st - s->streams), in_room = 0, of_address = 0;
    lobby_spectator_record *seat = nullptr;
    for (lobby_spectator_record &p : s->spectators) {
        if (!p.used) {
            if (!seat)
                seat = &p;
            continue;
        }
        if (p.stream == k && same_endpoint(p.at, from)) {
            p.heard_ms = now_ms;
            return send_watching(s, p, out); // asked again: its answer was lost
        }
        in_room += p.stream == k;
        of_address += p.at.at.ip == from.at.ip;
    }
    if (!seat || in_room >= lobby_spectators_per_room || of_address >= lobby_spectators_per_address)
        return refuse(out, from, lobby_no_seat);
    *seat = lobby_spectator_record{};
    seat->used = true;
    seat->stream = static_cast<int16_t>(k);
    seat->at = from;
    s->random(s->random_context, seat->secret, sizeof seat->secret);
    seat->heard_ms = seat->progress_ms = now_ms;
    send_watching(s, *seat, out);
}

// A spectator's word: what it has, and the room it has for more.
void watched(lobby_state *s, lobby_endpoint from, const lobby_message &m, int64_t now_ms,
             lobby_sends *out)
{
    lobby_spectator_record *p = &s->spectators[m.spectator];
    if (!p->used || !same_endpoint(p->at, from) || !same_secret(p->secret, m.spectator_secret) ||
        memcmp(s->streams[p->stream].code, m.code, lobby_code_size) != 0) {
        s->counts.strangers++;
        return refuse(out, from, lobby_room_gone);
    }
    if (m.room_for == 0) {
        *p = lobby_spectator_record{}; // done watching
        return;
    }
    const lobby_stream_record &st = s->streams[p->stream];
    p->answered = true;
    p->heard_ms = now_ms;
    p->room_for = m.room_for;
    if (m.have > p->acked && m.have <= st.ticks) {
        p->acked = m.have;
        p->progress_ms = now_ms;
        if (p->sent < p->acked)
            p->sent = p->acked;
    }
}

// The stream's ticks from tick from, up to tick to, into a chunk's runs
// (at most lobby_runs_max); the tick they reach.
int32_t chunk_runs(const lobby_state &s, int k, int32_t from, int32_t to, uint8_t *runs, int *count)
{
    const lobby_stream_record &st = s.streams[k];
    int32_t slot = (st.runs - 1) / lobby_stream_index_every;
    while (slot > 0 && st.index[slot] > from)
        slot--;
    int32_t i = slot * lobby_stream_index_every, start = st.index[slot];
    while (i < st.runs && start + run_of(s, k, i).count <= from)
        start += run_of(s, k, i++).count;
    int32_t at = from;
    *count = 0;
    for (; i < st.runs && at < to && *count < lobby_runs_max; i++) {
        lobby_run run = run_of(s, k, i);
        int32_t end = start + run.count < to ? start + run.count : to;
        runs[2 * *count] = run.commands;
        runs[2 * *count + 1] = static_cast<uint8_t>(end - at);
        ++*count;
        at = end;
        start += run.count;
    }
    return at;
}

// The chunk due to one spectator, if any.
bool chunk_for(lobby_state *s, lobby_spectator_record *p, int64_t now_ms, lobby_send *out)
{
    const lobby_stream_record &st = s->streams[p->stream];
    if (now_ms - p->refilled_ms >= lobby_watch_every_ms) {
        p->credit = lobby_watch_burst;
        p->refilled_ms = now_ms;
    }
    if (p->credit == 0)
        return false;
    if (p->sent > p->acked && now_ms - p->progress_ms >= lobby_watch_resend_ms) {
        p->sent = p->acked;
        p->progress_ms = now_ms;
    }
    bool live = st.state == lobby_stream_live;
    int32_t limit = live ? st.ticks - lobby_watch_delay_ticks : st.ticks;
    int64_t room = int64_t{p->acked} + p->room_for;
    if (limit > room)
        limit = static_cast<int32_t>(room);
    // Ticks to send, or an ended stream's news to a spectator that has all of it.
    bool news = !live && p->sent >= st.ticks && now_ms - p->told_ms >= lobby_watch_resend_ms;
    if (!(p->sent < limit) && !news)
        return false;
    static uint8_t runs[2 * lobby_runs_max];
    lobby_message m;
    m.kind = lobby_chunk;
    m.spectator = static_cast<uint16_t>(p - s->spectators);
    memcpy(m.spectator_secret, p->secret, sizeof p->secret);
    m.seed = st.seed;
    m.first = p->sent;
    m.stream_state = st.state;
    if (!live)
        m.end = static_cast<uint32_t>(st.ticks);
    if (st.state == lobby_stream_ended)
        m.end_hash = st.end_hash;
    m.runs = runs;
    if (p->sent < limit)
        p->sent = chunk_runs(*s, p->stream, p->sent, limit, runs, &m.run_count);
    if (!live) {
        p->told = st.state;
        p->told_ms = now_ms;
    }
    p->credit--;
    out->to = p->at;
    out->size = encode_lobby_message(m, out->bytes);
    s->counts.chunks++;
    return true;
}

} // namespace

void lobby_start(lobby_state *s, void (*random)(void *context, uint8_t *bytes, size_t size),
                 void *context)
{
    for (lobby_room_record &r : s->rooms)
        r = lobby_room_record{};
    for (lobby_address_record &a : s->addresses)
        a = lobby_address_record{};
    for (lobby_stream_record &st : s->streams)
        st = lobby_stream_record{};
    for (lobby_spectator_record &p : s->spectators)
        p = lobby_spectator_record{};
    s->watch_cursor = 0;
    s->counts = lobby_counts{};
    s->random = random;
    s->random_context = context;
    uint8_t key[8];
    random(context, key, sizeof key);
    memcpy(&s->hash_key, key, sizeof key);
}

void lobby_receive(lobby_state *s, lobby_endpoint from, const uint8_t *bytes, size_t size,
                   int64_t now_ms, lobby_sends *out)
{
    out->count = 0;
    lobby_message m;
    if (!decode_lobby_message(bytes, size, &m) || (m.kind & 0x80) != 0) {
        s->counts.malformed++; // the server's own answers, sent back to it, are no better
        return;
    }
    bool request = m.kind == lobby_host || m.kind == lobby_join || m.kind == lobby_join_any ||
                   (m.kind == lobby_watch && m.spectator == lobby_no_spectator);
    // The credentials cost what a request does: an HMAC, and an answer as long as the asking.
    bool costly = request || m.kind == lobby_ask_ice;
    lobby_address_record *a = address_of(s, from.at.ip, now_ms, true);
    if (!a || !spend(a, costly ? lobby_request_cost : lobby_message_cost, now_ms)) {
        s->counts.over_budget++;
        return;
    }
    if (request) {
        if (a->refused_until_ms > now_ms)
            return refuse(out, from, lobby_wait_a_while);
        if (m.kind == lobby_host)
            return host(s, a, from, m, now_ms, out);
        if (m.kind == lobby_watch)
            return watch(s, a, from, m, now_ms, out);
        return join(s, a, from, m, now_ms, out);
    }
    if (m.kind == lobby_watch)
        return watched(s, from, m, now_ms, out);

    lobby_room_record *r = member_room(s, m.token, from);
    if (!r && m.kind == lobby_stream)
        if (lobby_stream_record *st = orphan_stream(s, m.token, from))
            return take_stream(s, st, from, m, now_ms, out);
    if (!r) {
        s->counts.strangers++;
        // A member whose room is gone learns it at its next keep; any other
        // message of a stranger's goes unanswered.
        if (m.kind == lobby_keep)
            refuse(out, from, lobby_room_gone);
        return;
    }
    r->heard_ms = now_ms;
    if (m.kind == lobby_keep) {
        if (r->paired && !m.knows_peer)
            return send_peer(*s, *r, m.token.side, out);
        lobby_message alive;
        alive.kind = lobby_alive;
        alive.token = m.token;
        alive.paired = r->paired;
        add_send(out, from, alive);
    } else if (m.kind == lobby_relay || m.kind == lobby_signal) {
        // The member's datagram or signal, passed on to the other as it came.
        if (!r->paired)
            return;
        bool relay = m.kind == lobby_relay;
        lobby_message passed;
        passed.kind = relay ? lobby_relayed : lobby_signalled;
        passed.payload = m.payload;
        passed.payload_size = m.payload_size;
        add_send(out, r->member[1 - m.token.side].at, passed);
        (relay ? s->counts.relayed : s->counts.signalled)++;
    } else if (m.kind == lobby_ask_ice) {
        lobby_message ice;
        ice.kind = lobby_ice;
        memcpy(ice.ice.stun, s->ice.stun, sizeof ice.ice.stun);
        memcpy(ice.ice.turn, s->ice.turn, sizeof ice.ice.turn);
        if (s->ice.turn[0] != '\0' && s->ice.secret_size > 0) {
            int64_t now_s = s->unix_seconds ? s->unix_seconds(s->random_context) : 0;
            lobby_turn_credentials(s->ice.secret, s->ice.secret_size,
                                   now_s + lobby_credential_ttl_s, &ice.ice);
        }
        add_send(out, from, ice);
    } else if (m.kind == lobby_leave) {
        close_room(s, r, now_ms);
    } else if (m.kind == lobby_stream) {
        if (m.token.side != 0)
            return; // only the host streams
        take_stream(s, stream_of(s, r, now_ms), from, m, now_ms, out);
    }
}

void lobby_turn_credentials(const uint8_t *secret, size_t secret_size, int64_t expiry,
                            lobby_ice_servers *ice)
{
    ice->expiry = static_cast<uint32_t>(expiry);
    snprintf(ice->username, sizeof ice->username, "%lld:softcourt", static_cast<long long>(expiry));
    uint8_t digest[sha1_size];
    hmac_sha1(secret, secret_size, reinterpret_cast<const uint8_t *>(ice->username),
              strlen(ice->username), digest);
    base64_encode(digest, sizeof digest, ice->credential);
}

void lobby_expire(lobby_state *s, int64_t now_ms)
{
    for (lobby_room_record &r : s->rooms)
        if (r.used && now_ms - r.heard_ms > (r.paired ? lobby_room_idle_ms : lobby_waiting_idle_ms))
            close_room(s, &r, now_ms);
    for (lobby_spectator_record &p : s->spectators)
        if (p.used && now_ms - p.heard_ms > lobby_spectator_idle_ms)
            p = lobby_spectator_record{};
    for (lobby_stream_record &st : s->streams) {
        if (st.used && st.room < 0 && st.state == lobby_stream_live &&
            now_ms - st.heard_ms > lobby_stream_grace_ms) {
            st.state = lobby_stream_abandoned;
            st.heard_ms = now_ms;
        }
        if (!st.used || st.room >= 0 || st.state == lobby_stream_live ||
            now_ms - st.heard_ms <= lobby_stream_linger_ms)
            continue;
        int k = static_cast<int>(&st - s->streams);
        for (lobby_spectator_record &p : s->spectators)
            if (p.used && p.stream == k)
                p = lobby_spectator_record{};
        st = lobby_stream_record{};
    }
}

bool lobby_watch_next(lobby_state *s, int64_t now_ms, lobby_send *out)
{
    for (int looked = 0; looked < lobby_spectators; looked++) {
        lobby_spectator_record *p = &s->spectators[s->watch_cursor];
        s->watch_cursor = (s->watch_cursor + 1) % lobby_spectators;
        if (p->used && p->answered && chunk_for(s, p, now_ms, out))
            return true;
    }
    return false;
}

int lobby_streams_used(const lobby_state &s)
{
    int n = 0;
    for (const lobby_stream_record &st : s.streams)
        n += st.used;
    return n;
}

int lobby_spectators_used(const lobby_state &s)
{
    int n = 0;
    for (const lobby_spectator_record &p : s.spectators)
        n += p.used;
    return n;
}

int lobby_rooms_used(const lobby_state &s)
{
    int n = 0;
    for (const lobby_room_record &r : s.rooms)
        n += r.used;
    return n;
}
