// client.cpp -- the game's side of the match server: the requests, the keeps, the answers read.
#include "lobby/client.h"

#include <cstring>

namespace
{

// Advances one client's state by two inputs, the caller's clock and the server's datagrams, after
// a start has set it asking. The due function resends requests or keeps and notices silence, while
// the read function takes answers and moves the status on. They share the status, the token and
// the timestamps, so all calls must use one clock. Functions that fill a buffer return its byte
// count, and 0 means there is nothing to send.
bool in_room(const lobby_client &c)
{
    return c.status == lobby_waiting || c.status == lobby_introduced;
}

} // namespace

void lobby_client_start(lobby_client *c, uint8_t ask, const char *code, lobby_address lan,
                        int64_t now_ms, uint8_t speaks)
{
    *c = lobby_client{};
    // Resetting everything clears sent_any, so the first call for what is due sends at once; a
    // null code leaves zeros.
    c->ask = ask;
    c->speaks = speaks;
    if (code)
        memcpy(c->code, code, lobby_code_size);
    c->lan = lan;
    c->asked_ms = now_ms;
}

size_t lobby_client_due(lobby_client *c, int64_t now_ms, uint8_t *out)
{
    lobby_message m;
    if (c->status == lobby_asking) {
        // Counted from the start, not from the last resend: asked at 0, requests can go at 0, 500
        // and so on to 4500, and at 5000 the client gives up.
        if (now_ms - c->asked_ms >= lobby_ask_for_ms) {
            c->status = lobby_no_answer;
            return 0;
        }
        // sent_ms starts at 0, so without sent_any a clock still below 500 would hold back the
        // first request.
        if (c->sent_any && now_ms - c->sent_ms < lobby_ask_every_ms)
            return 0;
        m.kind = c->ask;
        m.lan = c->lan;
        m.speaks = c->speaks;
        memcpy(m.code, c->code, lobby_code_size);
    } else if (in_room(*c)) {
        // Only answers push this limit back; keeps sent without a reply do not.
        if (now_ms - c->answered_ms >= lobby_silent_ms) {
            c->status = lobby_gone;
            c->reason = 0;
            return 0;
        }
        if (now_ms - c->sent_ms < lobby_keep_every_ms)
            return 0;
        m.kind = lobby_keep;
        m.token = c->token;
        m.knows_peer = c->status == lobby_introduced;
    } else {
        return 0;
    }
    c->sent_any = true;
    c->sent_ms = now_ms;
    return encode_lobby_message(m, out);
}

void lobby_client_resume(lobby_client *c, int64_t now_ms)
{
    c->answered_ms = now_ms;
    // Backdated by one whole interval: resumed at 9000, sent_ms is 8000 and the keep test passes
    // immediately. The asking deadline is not moved.
    c->sent_ms = now_ms - lobby_keep_every_ms;
}

void lobby_client_read(lobby_client *c, const uint8_t *bytes, size_t size, int64_t now_ms)
{
    lobby_message m;
    if (!decode_lobby_message(bytes, size, &m))
        return;
    // Worked out before the switch, because a case below may replace the token it compares with.
    bool mine = in_room(*c) && m.token.room == c->token.room && m.token.side == c->token.side &&
                memcmp(m.token.secret, c->token.secret, sizeof m.token.secret) == 0;
    switch (m.kind) {
    case lobby_room:
        // Since requests are repeated, the room may be announced twice; the second time only the
        // silence timer is renewed.
        if (c->status == lobby_asking && c->ask == lobby_host) {
            c->status = lobby_waiting;
            c->token = m.token;
            memcpy(c->code, m.code, lobby_code_size);
            c->answered_ms = now_ms;
        } else if (mine) {
            c->answered_ms = now_ms;
        }
        break;
    case lobby_peer:
        // A joiner learns its token here; a host's must be the one of its room.
        if ((c->status == lobby_asking && c->ask != lobby_host && m.token.side == 1) ||
            (c->status == lobby_waiting && mine) || (c->status == lobby_introduced && mine)) {
            // A repeated introduction lands here too and overwrites the peer's addresses with the
            // newest ones.
            c->status = lobby_introduced;
            c->token = m.token;
            c->peer_public = m.peer_public;
            c->peer_lan = m.peer_lan;
            c->your_public = m.your_public;
            c->peer_speaks = m.speaks;
            c->answered_ms = now_ms;
        }
        break;
    case lobby_alive:
        if (in_room(*c) && m.token.room == c->token.room && m.token.side == c->token.side)
            c->answered_ms = now_ms;
        break;
    case lobby_refused:
        // While asking, any refusal is final; once in a room, only the room's end counts and other
        // reasons change nothing.
        if (c->status == lobby_asking) {
            c->status = lobby_refused_us;
            c->reason = m.reason;
        } else if (in_room(*c) && m.reason == lobby_room_gone) {
            c->status = lobby_gone;
            c->reason = m.reason;
        }
        break;
    default:
        break;
    }
}

size_t lobby_client_wrap(const lobby_client &c, const uint8_t *payload, size_t size, uint8_t *out)
{
    // Relayed datagrams leave sent_ms alone, so keeps stay on their own schedule.
    if (c.status != lobby_introduced || size == 0 || size > lobby_payload_max)
        return 0;
    lobby_message m;
    m.kind = lobby_relay;
    m.token = c.token;
    m.payload = payload;
    m.payload_size = size;
    return encode_lobby_message(m, out);
}

size_t lobby_client_leave(const lobby_client &c, uint8_t *out)
{
    // The status stays as it is, so keeps would still fall due if the caller went on asking for
    // them.
    if (!in_room(c))
        return 0;
    lobby_message m;
    m.kind = lobby_leave;
    m.token = c.token;
    return encode_lobby_message(m, out);
}

const char *lobby_refusal_words(uint8_t reason)
{
    switch (reason) {
    case lobby_no_such_code:
        return "no host waits under that code";
    case lobby_wait_a_while:
        return "this address tried wrong codes too often; try again in a few minutes";
    case lobby_too_many_rooms:
        return "this address is in as many rooms as it may be";
    case lobby_server_full:
        return "every room of the server is taken";
    case lobby_nobody_waiting:
        return "no host waits for an opponent";
    case lobby_room_gone:
        return "the room is gone";
    case lobby_no_seat:
        return "the match has as many spectators as it takes";
    default:
        return "it gave no reason";
    }
}
