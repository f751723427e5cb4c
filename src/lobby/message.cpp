// message.cpp -- the match server's messages written and read.
#include "lobby/message.h"

#include <cstring>

namespace
{

// Numbers go on the wire high byte first, whatever the machine's own order, and byte by byte, so
// at needs no alignment. 0x1234 becomes 0x12, 0x34, and get16 puts it together again.
void put16(uint8_t *at, uint16_t v)
{
    at[0] = static_cast<uint8_t>(v >> 8);
    at[1] = static_cast<uint8_t>(v);
}

void put32(uint8_t *at, uint32_t v)
{
    put16(at, static_cast<uint16_t>(v >> 16));
    put16(at + 2, static_cast<uint16_t>(v));
}

uint16_t get16(const uint8_t *at)
{
    return static_cast<uint16_t>(at[0] << 8 | at[1]);
}

uint32_t get32(const uint8_t *at)
{
    // The high half is widened to uint32_t before the shift: left as an int, a half of 0x8000 or
    // more would overflow when moved up 16 bits.
    return static_cast<uint32_t>(get16(at)) << 16 | get16(at + 2);
}

void put64(uint8_t *at, uint64_t v)
{
    put32(at, static_cast<uint32_t>(v >> 32));
    put32(at + 4, static_cast<uint32_t>(v));
}

uint64_t get64(const uint8_t *at)
{
    // Widened before the shift for the same reason as in get32: a uint32_t cannot be shifted by
    // its full width of 32.
    return static_cast<uint64_t>(get32(at)) << 32 | get32(at + 4);
}

// Takes six bytes, four for ip and two for port. speaks_at and the offsets 6, 12 and 18 in a peer
// message count on that size.
void put_address(uint8_t *at, lobby_address a)
{
    put32(at, a.ip);
    put16(at + 4, a.port);
}

lobby_address get_address(const uint8_t *at)
{
    return {get32(at), get16(at + 4)};
}

// The room takes two bytes, the side one, and the secret follows at 3; get_token reads the same
// places, so the two change together.
void put_token(uint8_t *at, const lobby_token &t)
{
    put16(at, t.room);
    at[2] = t.side;
    memcpy(at + 3, t.secret, sizeof t.secret);
}

// Fills t before judging it, so after false its fields may be out of range. True means that room
// can index the server's rooms and side a room's two members. The secret is copied without being
// compared, so true says nothing of whether it is the member's.
bool get_token(const uint8_t *at, lobby_token *t)
{
    t->room = get16(at);
    t->side = at[2];
    memcpy(t->secret, at + 3, sizeof t->secret);
    return t->room < lobby_rooms && t->side <= 1;
}

bool in_alphabet(char c)
{
    // Zero is refused by a test of its own, so a code left unfilled fails even if
    // lobby_alphabet_size were to count a terminator.
    return c != '\0' && memchr(lobby_alphabet, c, lobby_alphabet_size) != nullptr;
}

// True for n = 0, which get_text relies on when a text fills its whole width.
bool all_zero(const uint8_t *at, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (at[i] != 0)
            return false;
    return true;
}

// The code is counted by lobby_code_size and needs no terminator, so string functions must not be
// used on it.
bool code_in_alphabet(const char *code)
{
    for (int i = 0; i < lobby_code_size; i++)
        if (!in_alphabet(code[i]))
            return false;
    return true;
}

// A message's runs, after their head: whole runs, up to lobby_runs_max, of
// at least one tick each, and first and their ticks within the limit.
bool get_runs(const uint8_t *bytes, size_t size, size_t head, lobby_message *out)
{
    // The comparison with head has to come first: the sizes are unsigned, so for a shorter message
    // size - head would wrap to a huge number.
    if (size < head || (size - head) % 2 != 0 || (size - head) / 2 > lobby_runs_max)
        return false;
    // A view and not a copy: runs points into the caller's bytes and is good for as long as they
    // are. A message with no runs passes, with run_count 0.
    out->runs = bytes + head;
    out->run_count = static_cast<int>((size - head) / 2);
    for (int i = 0; i < out->run_count; i++)
        if (out->runs[2 * i + 1] == 0)
            return false;
    // The caller must have set out->first already. It is checked for range before the subtraction,
    // and no sum of the two is formed, so nothing overflows: with first 10 below the limit, runs
    // of 6 and 4 ticks pass while 6 and 5 are refused.
    return out->first >= 0 && out->first < lobby_tick_limit &&
           lobby_run_ticks(*out) <= lobby_tick_limit - out->first;
}

// A text of the ICE answer: visible ASCII, then zeros to its width.
void put_text(uint8_t *at, const char *text, size_t width)
{
    // strnlen stops at width, so a longer text is cut there, and one of exactly width bytes goes
    // out with no zero after it.
    size_t n = strnlen(text, width);
    memcpy(at, text, n);
    memset(at + n, 0, width - n);
}

// text needs width + 1 bytes, as the terminator goes after up to width characters. The copy ends
// at the first byte that is not visible ASCII, a space included, and the rest must be zeros: in a
// width of 4, "ab" and two zeros pass, while 'a', 0, 'b', 0 stops at 1 and is refused for the 'b'.
bool get_text(const uint8_t *at, size_t width, char *text)
{
    size_t n = 0;
    while (n < width && at[n] > 0x20 && at[n] < 0x7F)
        n++;
    memcpy(text, at, n);
    text[n] = '\0';
    return all_zero(at + n, width - n);
}

// Where a request's fields lie.
constexpr size_t code_at = lobby_header_size;
constexpr size_t lan_at = code_at + lobby_code_size;
constexpr size_t speaks_at = lan_at + 6;
constexpr size_t padding_at = speaks_at + 1;
// And a member's message's, after its token.
constexpr size_t after_token = lobby_header_size + lobby_token_size;
// A watch's, after its code.
constexpr size_t watch_number_at = code_at + lobby_code_size;
constexpr size_t watch_secret_at = watch_number_at + 2;
constexpr size_t watch_have_at = watch_secret_at + 16;
// The 8 bytes before the padding are have and room_for, four each.
constexpr size_t watch_padding_at = watch_have_at + 8;
// A chunk's, after the spectator's number and secret.
constexpr size_t chunk_seed_at = lobby_header_size + 2 + 16;

} // namespace

// Each run is two bytes, the second its length in ticks, so a run covers at most 255 and a longer
// stretch needs several. Runs with second bytes 255 and 4 add up to 259.
int32_t lobby_run_ticks(const lobby_message &m)
{
    int32_t n = 0;
    for (int i = 0; i < m.run_count; i++)
        n += m.runs[2 * i + 1];
    return n;
}

// Checks nothing: out must have room for the whole message, and payload_size and run_count must
// already be within their limits. Payload and runs are copied with memcpy, so they must not
// overlap out; that matters when m was decoded, since they then point into the received datagram.
// Returns the bytes written.
size_t encode_lobby_message(const lobby_message &m, uint8_t *out)
{
    memcpy(out, lobby_magic, sizeof lobby_magic);
    out[4] = lobby_version;
    out[5] = m.kind;
    switch (m.kind) {
    case lobby_host:
    case lobby_join:
    case lobby_join_any:
        // The body is cleared before the fields are laid over it, so the padding is zero, as the
        // decoder demands, and so is the code of a host or join_any.
        memset(out + code_at, 0, lobby_request_size - code_at);
        if (m.kind == lobby_join)
            memcpy(out + code_at, m.code, lobby_code_size);
        put_address(out + lan_at, m.lan);
        out[speaks_at] = m.speaks;
        return lobby_request_size;
    case lobby_keep:
        put_token(out + lobby_header_size, m.token);
        out[after_token] = m.knows_peer;
        return lobby_keep_size;
    case lobby_relay:
        put_token(out + lobby_header_size, m.token);
        // No length is sent: the payload runs to the end of the message, and the decoder works its
        // size out from the datagram's.
        memcpy(out + after_token, m.payload, m.payload_size);
        return after_token + m.payload_size;
    case lobby_leave:
        put_token(out + lobby_header_size, m.token);
        return lobby_leave_size;
    case lobby_room:
        put_token(out + lobby_header_size, m.token);
        memcpy(out + after_token, m.code, lobby_code_size);
        return lobby_room_size;
    case lobby_peer:
        put_token(out + lobby_header_size, m.token);
        put_address(out + after_token, m.peer_public);
        put_address(out + after_token + 6, m.peer_lan);
        put_address(out + after_token + 12, m.your_public);
        out[after_token + 18] = m.speaks;
        return lobby_peer_size;
    case lobby_alive:
        // The room and side go without the secret, so this is not put_token, and the receiver's
        // token holds no secret from it.
        put16(out + lobby_header_size, m.token.room);
        out[lobby_header_size + 2] = m.token.side;
        out[lobby_header_size + 3] = m.paired;
        return lobby_alive_size;
    case lobby_relayed:
        memcpy(out + lobby_header_size, m.payload, m.payload_size);
        return lobby_header_size + m.payload_size;
    case lobby_refused:
        out[lobby_header_size] = m.reason;
        return lobby_refused_size;
    case lobby_stream:
        put_token(out + lobby_header_size, m.token);
        put32(out + after_token, m.seed);
        // A signed tick travels as its 32-bit pattern and is cast back by the decoder, which then
        // refuses negative ones.
        put32(out + after_token + 4, static_cast<uint32_t>(m.first));
        put32(out + after_token + 8, m.end);
        put64(out + after_token + 12, m.end_hash);
        // The runs start at lobby_stream_head_size, which has to match the 20 bytes of seed,
        // first, end and end_hash written after the token.
        memcpy(out + lobby_stream_head_size, m.runs, 2 * static_cast<size_t>(m.run_count));
        return lobby_stream_head_size + 2 * static_cast<size_t>(m.run_count);
    case lobby_streamed:
        put16(out + lobby_header_size, m.token.room);
        put32(out + lobby_header_size + 2, static_cast<uint32_t>(m.have));
        out[lobby_header_size + 6] = m.stream_state;
        return lobby_streamed_size;
    case lobby_watch:
        // A watch has the size of a host or join request, and its unused tail must be zero as
        // theirs must.
        memset(out + code_at, 0, lobby_request_size - code_at);
        memcpy(out + code_at, m.code, lobby_code_size);
        put16(out + watch_number_at, m.spectator);
        memcpy(out + watch_secret_at, m.spectator_secret, 16);
        put32(out + watch_have_at, static_cast<uint32_t>(m.have));
        put32(out + watch_have_at + 4, static_cast<uint32_t>(m.room_for));
        return lobby_request_size;
    case lobby_watching:
        // The answer puts code, number and secret where a watch has them, so the watch offsets
        // serve for both.
        memcpy(out + code_at, m.code, lobby_code_size);
        put16(out + watch_number_at, m.spectator);
        memcpy(out + watch_secret_at, m.spectator_secret, 16);
        return lobby_watching_size;
    case lobby_chunk:
        put16(out + lobby_header_size, m.spectator);
        memcpy(out + lobby_header_size + 2, m.spectator_secret, 16);
        put32(out + chunk_seed_at, m.seed);
        put32(out + chunk_seed_at + 4, static_cast<uint32_t>(m.first));
        put32(out + chunk_seed_at + 8, m.end);
        put64(out + chunk_seed_at + 12, m.end_hash);
        // The state follows four bytes each of seed, first and end and eight of end_hash, hence
        // 20.
        out[chunk_seed_at + 20] = m.stream_state;
        memcpy(out + lobby_chunk_head_size, m.runs, 2 * static_cast<size_t>(m.run_count));
        return lobby_chunk_head_size + 2 * static_cast<size_t>(m.run_count);
    case lobby_signal:
        put_token(out + lobby_header_size, m.token);
        memcpy(out + after_token, m.payload, m.payload_size);
        return after_token + m.payload_size;
    case lobby_signalled:
        memcpy(out + lobby_header_size, m.payload, m.payload_size);
        return lobby_header_size + m.payload_size;
    case lobby_ask_ice:
        put_token(out + lobby_header_size, m.token);
        memset(out + after_token, 0, lobby_ask_ice_size - after_token);
        return lobby_ask_ice_size;
    case lobby_ice: {
        uint8_t *at = out + lobby_header_size;
        put32(at, m.ice.expiry);
        put_text(at + 4, m.ice.stun, lobby_ice_address_max);
        put_text(at + 4 + lobby_ice_address_max, m.ice.turn, lobby_ice_address_max);
        // at moves past the expiry and both addresses, so the last two texts count from there; the
        // decoder reaches the same places with full offsets from the header.
        at += 4 + 2 * lobby_ice_address_max;
        put_text(at, m.ice.username, lobby_ice_secret_max);
        put_text(at + lobby_ice_secret_max, m.ice.credential, lobby_ice_secret_max);
        return lobby_ice_size;
    }
    }
    // A kind not listed gives 0, although its header has been written to out by then.
    return 0;
}

// The size is tested first, so that the magic and the version at byte 4 are read within the
// datagram. The kind is not looked at: true does not mean that the message will decode.
bool looks_like_lobby_message(const uint8_t *bytes, size_t size)
{
    return size >= lobby_header_size && memcmp(bytes, lobby_magic, sizeof lobby_magic) == 0 &&
           bytes[4] == lobby_version;
}

// Use out after true and not otherwise: a refusal may leave it untouched, or reset and partly
// filled. Its payload and runs point into bytes, so they must be used or copied before that buffer
// is reused.
bool decode_lobby_message(const uint8_t *bytes, size_t size, lobby_message *out)
{
    if (!looks_like_lobby_message(bytes, size) || size > lobby_message_max)
        return false;
    *out = lobby_message{};
    out->kind = bytes[5];
    switch (out->kind) {
    case lobby_host:
    case lobby_join:
    case lobby_join_any:
        if (size != lobby_request_size ||
            !all_zero(bytes + padding_at, lobby_request_size - padding_at))
            return false;
        if (out->kind == lobby_join) {
            memcpy(out->code, bytes + code_at, lobby_code_size);
            for (char c : out->code)
                if (!in_alphabet(c))
                    return false;
        } else if (!all_zero(bytes + code_at, lobby_code_size)) {
            // A host or join_any with anything in the code's place is refused, not read as a join.
            return false;
        }
        out->lan = get_address(bytes + lan_at);
        out->speaks = bytes[speaks_at];
        return out->speaks <= lobby_speaks_last;
    case lobby_keep:
        if (size != lobby_keep_size)
            return false;
        out->knows_peer = bytes[after_token];
        return get_token(bytes + lobby_header_size, &out->token) && out->knows_peer <= 1;
    case lobby_relay:
        out->payload = bytes + after_token;
        // Means something after true alone: for a size below after_token the subtraction wraps.
        // The test of size comes before the token is read, and it refuses an empty payload too.
        out->payload_size = size - after_token;
        return size > after_token && get_token(bytes + lobby_header_size, &out->token);
    case lobby_leave:
        return size == lobby_leave_size && get_token(bytes + lobby_header_size, &out->token);
    case lobby_room:
        if (size != lobby_room_size || !get_token(bytes + lobby_header_size, &out->token))
            return false;
        memcpy(out->code, bytes + after_token, lobby_code_size);
        for (char c : out->code)
            if (!in_alphabet(c))
                return false;
        return true;
    case lobby_peer:
        if (size != lobby_peer_size || !get_token(bytes + lobby_header_size, &out->token))
            return false;
        out->peer_public = get_address(bytes + after_token);
        out->peer_lan = get_address(bytes + after_token + 6);
        out->your_public = get_address(bytes + after_token + 12);
        out->speaks = bytes[after_token + 18];
        return out->speaks <= lobby_speaks_last;
    case lobby_alive:
        if (size != lobby_alive_size)
            return false;
        out->token.room = get16(bytes + lobby_header_size);
        out->token.side = bytes[lobby_header_size + 2];
        out->paired = bytes[lobby_header_size + 3];
        // The limits of get_token, repeated here because an alive message has no secret for it to
        // read.
        return out->token.room < lobby_rooms && out->token.side <= 1 && out->paired <= 1;
    case lobby_relayed:
        out->payload = bytes + lobby_header_size;
        out->payload_size = size - lobby_header_size;
        // With no token, the head is lobby_token_size shorter than a relay's, so the general limit
        // on size would let through a longer payload than a relay can hold; hence a limit of its
        // own.
        return size > lobby_header_size && out->payload_size <= lobby_payload_max;
    case lobby_refused:
        if (size != lobby_refused_size)
            return false;
        out->reason = bytes[lobby_header_size];
        // Reasons start at 1, so a zero byte is refused.
        return out->reason >= 1 && out->reason <= lobby_refusal_last;
    case lobby_stream: {
        if (size < lobby_stream_head_size || !get_token(bytes + lobby_header_size, &out->token))
            return false;
        out->seed = get32(bytes + after_token);
        out->first = static_cast<int32_t>(get32(bytes + after_token + 4));
        out->end = get32(bytes + after_token + 8);
        out->end_hash = get64(bytes + after_token + 12);
        // first has to be set by now, as get_runs checks the ticks against it; the sum below then
        // stays within lobby_tick_limit.
        if (!get_runs(bytes, size, lobby_stream_head_size, out))
            return false;
        // The end comes with the last of the ticks, and only then.
        if (out->end == lobby_no_end)
            return out->end_hash == 0;
        // With first 400 and runs of 30 and 20 ticks the end must be 450. An end may also come
        // with no runs, when it equals first.
        return out->end == static_cast<uint32_t>(out->first + lobby_run_ticks(*out));
    }
    case lobby_streamed:
        if (size != lobby_streamed_size)
            return false;
        out->token.room = get16(bytes + lobby_header_size);
        out->have = static_cast<int32_t>(get32(bytes + lobby_header_size + 2));
        out->stream_state = bytes[lobby_header_size + 6];
        // have is a count, so it may equal lobby_tick_limit, where first must stay below it. A
        // value with its top bit set has turned negative in the cast and is refused.
        return out->token.room < lobby_rooms && out->have >= 0 && out->have <= lobby_tick_limit &&
               out->stream_state <= lobby_stream_cut_short;
    case lobby_watch:
        if (size != lobby_request_size ||
            !all_zero(bytes + watch_padding_at, lobby_request_size - watch_padding_at))
            return false;
        memcpy(out->code, bytes + code_at, lobby_code_size);
        out->spectator = get16(bytes + watch_number_at);
        memcpy(out->spectator_secret, bytes + watch_secret_at, 16);
        out->have = static_cast<int32_t>(get32(bytes + watch_have_at));
        out->room_for = static_cast<int32_t>(get32(bytes + watch_have_at + 4));
        if (!code_in_alphabet(out->code))
            return false;
        // A first watch has no number, secret nor ticks yet.
        if (out->spectator == lobby_no_spectator)
            return all_zero(bytes + watch_secret_at, 16 + 8);
        // The number is now in range to index the spectators, but whether the secret belongs to it
        // is not decided here.
        return out->spectator < lobby_spectators && out->have >= 0 &&
               out->have <= lobby_tick_limit && out->room_for >= 0 &&
               out->room_for <= lobby_tick_limit;
    case lobby_watching:
        if (size != lobby_watching_size)
            return false;
        memcpy(out->code, bytes + code_at, lobby_code_size);
        out->spectator = get16(bytes + watch_number_at);
        memcpy(out->spectator_secret, bytes + watch_secret_at, 16);
        return code_in_alphabet(out->code) && out->spectator < lobby_spectators;
    case lobby_chunk: {
        if (size < lobby_chunk_head_size)
            return false;
        out->spectator = get16(bytes + lobby_header_size);
        memcpy(out->spectator_secret, bytes + lobby_header_size + 2, 16);
        out->seed = get32(bytes + chunk_seed_at);
        out->first = static_cast<int32_t>(get32(bytes + chunk_seed_at + 4));
        out->end = get32(bytes + chunk_seed_at + 8);
        out->end_hash = get64(bytes + chunk_seed_at + 12);
        out->stream_state = bytes[chunk_seed_at + 20];
        // The state may go up to lobby_stream_abandoned, where a streamed answer stops at
        // lobby_stream_cut_short; both tests lean on the order of the state values.
        if (out->spectator >= lobby_spectators || out->stream_state > lobby_stream_abandoned ||
            !get_runs(bytes, size, lobby_chunk_head_size, out))
            return false;
        // A live stream has no end yet; another has one, and nothing beyond it.
        if (out->stream_state == lobby_stream_live)
            return out->end == lobby_no_end && out->end_hash == 0;
        // A fingerprint goes with an ended stream alone; one that stopped in another way must send
        // zero.
        if (out->stream_state != lobby_stream_ended && out->end_hash != 0)
            return false;
        // The end is compared unsigned first, so its cast to int32_t cannot turn negative. Unlike
        // a host's stream, a chunk need not reach the end: with end 450 and first 400, 20 ticks
        // pass and 60 are refused.
        return out->end < static_cast<uint32_t>(lobby_tick_limit) &&
               out->first + lobby_run_ticks(*out) <= static_cast<int32_t>(out->end);
    }
    case lobby_signal:
        out->payload = bytes + after_token;
        out->payload_size = size - after_token;
        return size > after_token && get_token(bytes + lobby_header_size, &out->token);
    case lobby_signalled:
        out->payload = bytes + lobby_header_size;
        out->payload_size = size - lobby_header_size;
        return size > lobby_header_size && out->payload_size <= lobby_payload_max;
    case lobby_ask_ice:
        // The exact size is tested before the token and the padding are read.
        return size == lobby_ask_ice_size && get_token(bytes + lobby_header_size, &out->token) &&
               all_zero(bytes + after_token, lobby_ask_ice_size - after_token);
    case lobby_ice: {
        if (size != lobby_ice_size)
            return false;
        const uint8_t *at = bytes + lobby_header_size;
        out->ice.expiry = get32(at);
        // The four texts are read in turn until one is malformed, which refuses the whole answer;
        // an empty one, all zeros, passes.
        return get_text(at + 4, lobby_ice_address_max, out->ice.stun) &&
               get_text(at + 4 + lobby_ice_address_max, lobby_ice_address_max, out->ice.turn) &&
               get_text(at + 4 + 2 * lobby_ice_address_max, lobby_ice_secret_max,
                        out->ice.username) &&
               get_text(at + 4 + 2 * lobby_ice_address_max + lobby_ice_secret_max,
                        lobby_ice_secret_max, out->ice.credential);
    }
    }
    return false;
}
