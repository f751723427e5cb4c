// session.cpp -- prediction, rewinds, confirmation, fingerprints and time sync of one side of a
// network match.
#include "rollback/session.h"

#include <climits>
#include <cstring>

#include "record/record.h"

namespace
{

int32_t slot(int32_t t)
{
    return t & (session_ring - 1);
}

// A tick sent as its low 16 bits, widened to the tick nearest to base.
int32_t widen(uint16_t low, int32_t base)
{
    return base + static_cast<int16_t>(static_cast<uint16_t>(low - static_cast<uint16_t>(base)));
}

void queue(rollback_session *s, const net_packet &p, bool reliable)
{
    if (s->outbox_count == outbox_size) {
        // The transport has not taken a whole frame's worth: make room by
        // dropping the oldest inputs, which the next packet carries again.
        int i = 0;
        while (i < outbox_size && s->outbox[i].reliable)
            i++;
        if (i == outbox_size)
            return;
        memmove(&s->outbox[i], &s->outbox[i + 1], sizeof s->outbox[0] * (outbox_size - 1 - i));
        s->outbox_count--;
    }
    outgoing_packet &o = s->outbox[s->outbox_count++];
    net_packet stamped = p;
    stamped.match = s->match;
    o.size = static_cast<uint8_t>(encode_packet(stamped, o.bytes));
    o.reliable = reliable ? 1 : 0;
    s->stats.packets_sent++;
    s->stats.bytes_sent += o.size;
}

// The other side's input for a tick not yet heard of: the last one known
// before it, held on.
uint8_t predict(const rollback_session &s, int32_t t)
{
    for (int32_t u = t - 1; u >= 0 && u > t - session_ring && u >= s.remote_known - 1; u--)
        if (s.remote_tick[slot(u)] == u)
            return s.remote_input[slot(u)];
    return 0;
}

// Plays tick t from the match as it stands.  The tick's sounds are held and
// started here: all of them the first time, and only those not heard before
// when the tick is played again.
void play_tick(rollback_session *s, int32_t t, bool again)
{
    int32_t i = slot(t);
    s->before[i] = s->g;
    bool known = s->remote_tick[i] == t;
    uint8_t remote = known ? s->remote_input[i] : predict(*s, t);
    if (!again) {
        s->stats.ticks++;
        if (!known)
            s->stats.predicted++;
        s->heard[i] = 0;
    }
    uint8_t mine = s->local_input[i];
    held_starts held{};
    hold_sound_starts(&held);
    frame_report r;
    if (s->side == 1)
        shared_tick(&s->g, mine, remote, &r);
    else
        shared_tick(&s->g, remote, mine, &r);
    hold_sound_starts(nullptr);

    uint8_t fresh = held.started & static_cast<uint8_t>(~s->heard[i]);
    if (fresh) {
        start_held(held, fresh);
        s->heard[i] |= fresh;
        if (again)
            s->stats.sounds_late++;
    }
    memcpy(s->line[i], r.score_line, sizeof s->line[i]);
    s->used_remote[i] = remote;
}

// Puts the match back to where it was before tick t (its loop's flags stay).
void restore(rollback_session *s, int32_t t)
{
    static_cast<match_state &>(s->g) = s->before[slot(t)];
}

// Puts the match back to the first tick played with a wrong prediction and
// plays it again up to the present.
void rewind_if_needed(rollback_session *s)
{
    int32_t from = -1;
    for (int32_t t = s->confirmed; t < s->tick && from < 0; t++) {
        int32_t i = slot(t);
        if (s->remote_tick[i] == t && s->used_remote[i] != s->remote_input[i])
            from = t;
    }
    if (from < 0)
        return;
    restore(s, from);
    for (int32_t t = from; t < s->tick; t++)
        play_tick(s, t, true);
    int32_t again = s->tick - from;
    s->stats.rewinds++;
    s->stats.resimulated += again;
    if (again > s->stats.longest_rewind)
        s->stats.longest_rewind = again;
}

void disagree(rollback_session *s, int32_t t)
{
    if (s->status == session_disagree)
        return;
    s->status = session_disagree;
    s->disagree_tick = t;
    net_packet p{};
    p.kind = packet_disagree;
    p.tick = static_cast<uint32_t>(t);
    queue(s, p, true);
}

// Notes a fingerprint after tick t, this side's (mine) or the other's, and
// compares it with the other's once both are in.
void note_fingerprint(rollback_session *s, int32_t t, uint64_t hash, bool mine)
{
    auto *own = mine ? s->mine : s->theirs;
    auto *other = mine ? s->theirs : s->mine;
    int k = (t / checksum_every) % 8;
    own[k] = {t, hash};
    if (other[k].tick != t)
        return;
    s->stats.checksums_compared++;
    if (other[k].hash != hash)
        disagree(s, t);
}

// Confirms every tick played whose inputs from both sides are known: its
// score line, its inputs into the record, and every checksum_every ticks the
// match's fingerprint, sent to the other side.
void confirm(rollback_session *s)
{
    int32_t limit = s->remote_known;
    if (s->tick < limit)
        limit = s->tick;
    if (s->end_tick < limit)
        limit = s->end_tick;
    while (s->confirmed < limit && s->status != session_disagree) {
        int32_t t = s->confirmed, i = slot(t);
        if (s->used_remote[i] != s->remote_input[i])
            break; // played with a wrong prediction: confirmed once played again
        if (s->line[i][0] && s->score_lines) {
            fputs(s->line[i], s->score_lines);
            fflush(s->score_lines);
        }
        if (s->record) {
            uint8_t in1, in2;
            session_inputs(*s, t, &in1, &in2);
            record_tick(s->record, in1, in2);
        }
        s->confirmed++;
        if (s->confirmed % checksum_every == 0) {
            uint64_t h = session_hash_at(s, s->confirmed);
            net_packet p{};
            p.kind = packet_checksum;
            p.tick = static_cast<uint32_t>(s->confirmed);
            p.hash = h;
            queue(s, p, true);
            note_fingerprint(s, s->confirmed, h, true);
        }
    }
}

// How far ahead this side thinks it is of the other, in microseconds.  Both
// sides are reckoned alike: the ticks played by the last frame, moved on by
// the time since it.  The other's count is its last packet's, sent right
// after one of its frames, moved on by the time since that packet and half a
// round trip.  This side's is its own, moved on by the time since its last
// frame, a tick at most: a frame about to play its tick is as far on as the
// one just played, and a machine stopped for a while played nothing in it.
// (Counted from before the tick about to be played, a side 9.5 ms ahead of
// the other saw itself level, and one back from a stop stayed that far ahead
// for good, nearly all its ticks played on a prediction.)
int64_t advantage_us(const rollback_session &s, int64_t now_us)
{
    if (s.remote_seen_us == 0)
        return 0;
    int64_t remote_now =
        int64_t{s.remote_tick_seen} * tick_us + (now_us - s.remote_seen_us) + s.rtt_us / 2;
    int64_t since = now_us - s.last_frame_us;
    int64_t local_now = int64_t{s.tick} * tick_us + (since < tick_us ? since : tick_us);
    return local_now - remote_now;
}

void send_inputs(rollback_session *s, int64_t now_us)
{
    int32_t first = s->acked;
    if (first < s->tick - max_carry)
        first = s->tick - max_carry;
    net_packet p{};
    p.kind = packet_inputs;
    p.first = static_cast<uint16_t>(first);
    p.count = static_cast<uint8_t>(s->tick - first);
    p.ack = static_cast<uint16_t>(s->remote_known);
    int64_t adv = advantage_us(*s, now_us) / 1000;
    p.advantage_ms = static_cast<int8_t>(adv > 127 ? 127 : adv < -127 ? -127 : adv);
    for (int32_t t = first; t < s->tick; t++) {
        int32_t i = slot(t);
        p.inputs[t - first] = s->local_input[i];
        if (s->first_sent_us[i] < 0)
            s->first_sent_us[i] = now_us;
    }
    queue(s, p, false);
}

// Once both sides have every input up to the end, says goodbye; the match is
// over when this side has confirmed the end and either side said it.
void say_goodbye_if_done(rollback_session *s)
{
    if (s->status != session_playing || s->end_tick == INT32_MAX || s->confirmed < s->end_tick)
        return;
    if (!s->bye_sent && !s->bye_received && s->acked >= s->end_tick) {
        net_packet p{};
        p.kind = packet_bye;
        p.tick = static_cast<uint32_t>(s->end_tick);
        queue(s, p, true);
        s->bye_sent = true;
    }
    if (!s->bye_sent && !s->bye_received)
        return;
    s->status = session_over;
    if (s->tick > s->end_tick) {
        // The other side ended the match at a tick this side had already
        // played past: what is shown goes back to it.
        restore(s, s->end_tick);
        s->tick = s->end_tick;
        if (s->acked > s->tick)
            s->acked = s->tick;
    }
}

// A packet used: counted, and the other side heard from now.
void heard_from(rollback_session *s, int64_t now_us)
{
    s->stats.packets_received++;
    s->last_heard_us = now_us;
}

void receive_inputs(rollback_session *s, const net_packet &p, int64_t now_us)
{
    int32_t first = widen(p.first, s->remote_known);
    int32_t end = first + p.count;
    if (end > s->tick + 2 * rollback_max) {
        session_count_drop(s, drop_too_far_ahead);
        return;
    }
    if (first < 0 || end < s->remote_known) {
        session_count_drop(s, drop_too_old);
        return;
    }
    for (int32_t t = first; t < end; t++) {
        int32_t i = slot(t);
        bool past = t < s->remote_known;
        if ((past || s->remote_tick[i] == t) && s->remote_input[i] != p.inputs[t - first]) {
            session_count_drop(s, drop_contradicts);
            return;
        }
    }
    for (int32_t t = s->remote_known > first ? s->remote_known : first; t < end; t++) {
        int32_t i = slot(t);
        s->remote_tick[i] = t;
        s->remote_input[i] = p.inputs[t - first];
    }
    while (s->remote_tick[slot(s->remote_known)] == s->remote_known)
        s->remote_known++;

    // The ack: this side's ticks the other has, at most those played.
    int32_t ack = s->tick - static_cast<uint16_t>(static_cast<uint16_t>(s->tick) - p.ack);
    if (ack > s->acked) {
        int64_t sent = s->first_sent_us[slot(ack - 1)];
        if (sent >= 0 && now_us >= sent) {
            int64_t sample = now_us - sent;
            s->rtt_us = s->rtt_us == 0 ? sample : (7 * s->rtt_us + sample) / 8;
        }
        s->acked = ack;
    }
    if (end >= s->remote_tick_seen) {
        s->remote_tick_seen = end;
        s->remote_seen_us = now_us;
        s->remote_advantage_ms = p.advantage_ms;
    }
    heard_from(s, now_us);
}

} // namespace

void session_start(rollback_session *s, uint8_t side, uint32_t seed, uint64_t match, int64_t now_us)
{
    *s = rollback_session{};
    s->side = side;
    s->seed = seed;
    s->match = match;
    shared_match_setup(&s->g, seed);
    s->status = session_playing;
    s->end_tick = INT32_MAX;
    s->disagree_tick = -1;
    for (int32_t i = 0; i < session_ring; i++) {
        s->remote_tick[i] = -1;
        s->first_sent_us[i] = -1;
    }
    for (int k = 0; k < 8; k++)
        s->mine[k].tick = s->theirs[k].tick = -1;
    s->last_heard_us = now_us;
    s->last_frame_us = now_us;
}

void session_receive(rollback_session *s, const uint8_t *bytes, size_t size, int64_t now_us)
{
    net_packet p;
    if (!decode_packet(bytes, size, &p)) {
        session_count_drop(s, drop_malformed);
        return;
    }
    if (s->status != session_playing)
        return; // the match is over: what comes late changes nothing
    int32_t t = static_cast<int32_t>(p.tick);
    switch (p.kind) {
    case packet_inputs:
        receive_inputs(s, p, now_us);
        break;
    case packet_checksum:
        // The other side can have confirmed no tick this side has not played.
        if (t > s->tick) {
            session_count_drop(s, drop_too_far_ahead);
        } else if (t == 0 || t % checksum_every != 0) {
            session_count_drop(s, drop_malformed);
        } else if (t <= s->confirmed - 8 * checksum_every) {
            session_count_drop(s, drop_too_old);
        } else {
            note_fingerprint(s, t, p.hash, false);
            heard_from(s, now_us);
        }
        break;
    case packet_bye:
        // The other side confirmed every tick up to its end, so it had this
        // side's inputs for all of them, and it played none beyond.
        if (t > s->tick) {
            session_count_drop(s, drop_too_far_ahead);
        } else if (t < s->confirmed) {
            session_count_drop(s, drop_contradicts);
        } else {
            s->bye_received = true;
            if (t < s->end_tick)
                s->end_tick = t;
            if (s->acked < t)
                s->acked = t;
            heard_from(s, now_us);
        }
        break;
    case packet_disagree:
        if (t > s->tick) {
            session_count_drop(s, drop_too_far_ahead);
        } else {
            disagree(s, t);
            s->last_heard_us = now_us;
        }
        break;
    default:
        session_count_drop(s, drop_unexpected);
        break;
    }
    confirm(s);
    say_goodbye_if_done(s);
}

bool session_advance(rollback_session *s, uint8_t input, int64_t now_us)
{
    if (s->status != session_playing)
        return false;
    rewind_if_needed(s);
    if (s->tick > s->end_tick) {
        // The other side ended the match at a tick this side had already
        // played past: back to it.
        restore(s, s->end_tick);
        s->tick = s->end_tick;
        if (s->acked > s->tick)
            s->acked = s->tick;
    }
    s->last_frame_us = now_us;
    bool played = false;
    if (s->tick < s->end_tick) {
        if (s->tick < s->remote_known + rollback_max) {
            int32_t i = slot(s->tick);
            s->local_input[i] = input & input_mask;
            s->first_sent_us[i] = -1;
            play_tick(s, s->tick, false);
            s->tick++;
            played = true;
        } else {
            s->stats.waits++;
        }
    }
    confirm(s);
    say_goodbye_if_done(s);
    if (s->status == session_playing)
        send_inputs(s, now_us);
    if (session_frame_us(*s, now_us) > tick_us)
        s->stats.slowed_frames++;
    return played;
}

int64_t session_frame_us(const rollback_session &s, int64_t now_us)
{
    if (s.remote_seen_us == 0)
        return tick_us;
    // Each side halves the difference of the two views, so that latency
    // that is not the same both ways cancels out; only the side ahead waits.
    int64_t ahead = (advantage_us(s, now_us) - int64_t{s.remote_advantage_ms} * 1000) / 2;
    const int64_t dead_band = 2000, most = tick_us / 10;
    if (ahead <= dead_band)
        return tick_us;
    int64_t extra = (ahead - dead_band) / 4;
    return tick_us + (extra > most ? most : extra);
}

void session_end_at(rollback_session *s, int32_t end)
{
    if (end < s->confirmed)
        end = s->confirmed;
    if (end < s->end_tick)
        s->end_tick = end;
    confirm(s);
    say_goodbye_if_done(s);
}

bool session_finished(const rollback_session &s)
{
    return s.status != session_playing;
}

int64_t session_silent_us(const rollback_session &s, int64_t now_us)
{
    return now_us - s.last_heard_us;
}

bool session_take_packet(rollback_session *s, outgoing_packet *out)
{
    if (s->outbox_count == 0)
        return false;
    *out = s->outbox[0];
    memmove(&s->outbox[0], &s->outbox[1], sizeof s->outbox[0] * (s->outbox_count - 1));
    s->outbox_count--;
    return true;
}

void session_count_drop(rollback_session *s, drop_reason why)
{
    s->stats.dropped[why]++;
}

uint64_t session_hash_at(rollback_session *s, int32_t n)
{
    if (n == s->tick)
        return match_hash(s->g);
    return match_hash(s->before[slot(n)]);
}

void session_inputs(const rollback_session &s, int32_t t, uint8_t *input1, uint8_t *input2)
{
    int32_t i = slot(t);
    uint8_t mine = s.local_input[i], theirs = s.used_remote[i];
    *input1 = s.side == 1 ? mine : theirs;
    *input2 = s.side == 1 ? theirs : mine;
}
