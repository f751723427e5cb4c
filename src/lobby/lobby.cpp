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
        if (!taken)
            return true;
    }
    return false;
}

void close_room(lobby_state *s, lobby_room_record *r, int64_t now_ms)
{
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

} // namespace

void lobby_start(lobby_state *s, void (*random)(void *context, uint8_t *bytes, size_t size),
                 void *context)
{
    for (lobby_room_record &r : s->rooms)
        r = lobby_room_record{};
    for (lobby_address_record &a : s->addresses)
        a = lobby_address_record{};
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
    bool request = m.kind == lobby_host || m.kind == lobby_join || m.kind == lobby_join_any;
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
        return join(s, a, from, m, now_ms, out);
    }

    lobby_room_record *r = member_room(s, m.token, from);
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
    } else if (m.kind == lobby_relay) {
        if (!r->paired)
            return;
        lobby_message relayed;
        relayed.kind = lobby_relayed;
        relayed.payload = m.payload;
        relayed.payload_size = m.payload_size;
        add_send(out, r->member[1 - m.token.side].at, relayed);
        s->counts.relayed++;
    } else if (m.kind == lobby_signal) {
        if (!r->paired)
            return;
        lobby_message signalled;
        signalled.kind = lobby_signalled;
        signalled.payload = m.payload;
        signalled.payload_size = m.payload_size;
        add_send(out, r->member[1 - m.token.side].at, signalled);
        s->counts.signalled++;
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
}

int lobby_rooms_used(const lobby_state &s)
{
    int n = 0;
    for (const lobby_room_record &r : s.rooms)
        n += r.used;
    return n;
}
