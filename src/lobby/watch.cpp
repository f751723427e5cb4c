// watch.cpp -- the host's stream of a match for its spectators, and a spectator's following of it.
#include "lobby/watch.h"

#include <cstdio>
#include <cstring>

#include "lobby/client.h"

// Packs a match's ticks into runs of equal inputs for the server, and on a spectator's side
// unpacks them into a ring and hands them out one tick at a time. Nothing here touches a socket:
// the due functions write at most one message into the caller's buffer and return its length, or
// 0, and the read functions take in a received one. The host's side goes round through follow, due
// and read; the spectator's through start, due, read and next, then leave. Lost datagrams need no
// list of their own, because both sides resend from the last acknowledged tick.
void lobby_streamer_start(lobby_streamer *st, uint32_t seed)
{
    *st = lobby_streamer{};
    st->on = true;
    st->seed = seed;
}

// Appends one tick and returns whether the stream is still on. After lobby_streamer_end the tick
// is ignored, so the tick count told as the end cannot move.
bool lobby_streamer_tick(lobby_streamer *st, uint8_t input1, uint8_t input2)
{
    if (!st->on || st->ended)
        return st->on;
    // Inputs 0x5 and 0x3 pack to 0x35; the upper four bits of either input are dropped.
    uint8_t commands = static_cast<uint8_t>((input1 & 0x0F) | (input2 & 0x0F) << 4);
    if (st->run_count > 0) {
        lobby_run &last = st->runs[(st->first_run + st->run_count - 1) % stream_kept_runs];
        // The count travels as one byte, so a 256th equal tick opens a new run. Growing a run that
        // was already sent is fine, since sending resumes by tick and not by run.
        if (last.commands == commands && last.count < 255) {
            last.count++;
            st->ticks++;
            return true;
        }
    }
    // Reached only when a new run is needed: with a full ring the last run can still grow.
    // Overwriting the oldest run instead would lose ticks the server has not acknowledged.
    if (st->run_count == stream_kept_runs) {
        st->on = false; // the server has fallen too far behind
        st->stopped = true;
        return false;
    }
    st->runs[(st->first_run + st->run_count++) % stream_kept_runs] = {commands, 1};
    st->ticks++;
    return true;
}

void lobby_streamer_end(lobby_streamer *st, uint64_t hash)
{
    st->ended = true;
    st->end_hash = hash;
}

size_t lobby_streamer_due(lobby_streamer *st, const lobby_token &token, int64_t now_ms,
                          uint8_t *out)
{
    // An ended stream keeps sending even with every tick acknowledged, until the server confirms
    // the end itself; such a message carries no runs.
    if (lobby_streamer_done(*st) || (st->ticks == st->acked && !st->ended))
        return 0;
    if (st->sent_ms != 0 && now_ms - st->sent_ms < stream_every_ms)
        return 0;
    // One buffer serves every call, so calls must not overlap. The message only points into it
    // until it is encoded.
    static uint8_t runs[2 * lobby_runs_max];
    lobby_message m;
    m.kind = lobby_stream;
    m.token = token;
    m.seed = st->seed;
    m.first = st->acked;
    m.runs = runs;
    // From what the server holds, the first kept run cut to start there.
    int32_t start = st->first_tick;
    int i = 0;
    for (; i < st->run_count && m.run_count < lobby_runs_max; i++) {
        lobby_run run = st->runs[(st->first_run + i) % stream_kept_runs];
        // With acked 100 and a first run covering ticks 90 to 119, from is 100 and start becomes
        // 120, so the run goes out with a count of 20. The runs after it go out whole.
        int32_t from = start > st->acked ? start : st->acked;
        start += run.count;
        if (start <= from)
            continue;
        runs[2 * m.run_count] = run.commands;
        runs[2 * m.run_count + 1] = static_cast<uint8_t>(start - from);
        m.run_count++;
    }
    // The end is told only when the loop got through the last kept run. If lobby_runs_max cut the
    // message short, end stays lobby_no_end and a later message brings it.
    if (st->ended && i == st->run_count) {
        m.end = static_cast<uint32_t>(st->ticks);
        m.end_hash = st->end_hash;
    }
    st->sent_ms = now_ms;
    return encode_lobby_message(m, out);
}

void lobby_streamer_read(lobby_streamer *st, uint16_t room, const uint8_t *bytes, size_t size)
{
    lobby_message m;
    if (!st->on || !decode_lobby_message(bytes, size, &m) || m.kind != lobby_streamed ||
        m.token.room != room)
        return;
    if (m.stream_state == lobby_stream_cut_short) {
        st->on = false; // the server takes no more
        st->stopped = true;
        return;
    }
    // Checked before the return below, because the answer that confirms the end often repeats a
    // tick count already acknowledged.
    if (m.stream_state == lobby_stream_ended && st->ended && m.have == st->ticks)
        st->end_held = true;
    // Answers can arrive late or out of order: acked only moves forward, and never past the ticks
    // packed so far.
    if (m.have <= st->acked || m.have > st->ticks)
        return;
    st->acked = m.have;
    // The runs wholly held let go.
    while (st->run_count > 0) {
        const lobby_run &run = st->runs[st->first_run];
        // A run held only in part stays whole. With first_tick 90, a count of 30 and acked 100 it
        // is kept; at acked 120 it goes and first_tick becomes 120.
        if (st->first_tick + run.count > st->acked)
            break;
        st->first_tick += run.count;
        st->first_run = (st->first_run + 1) % stream_kept_runs;
        st->run_count--;
    }
}

// Meant to be called again and again: it starts the stream the first time and then resumes at
// st->ticks. A stream that has stopped is not started again.
void lobby_streamer_follow(lobby_streamer *st, rollback_session *session)
{
    if (!st->on && !st->stopped && st->ticks == 0)
        lobby_streamer_start(st, session->seed);
    // Only confirmed ticks are packed, as a packed tick cannot be changed afterwards. Once the
    // session is over the limit is end_tick, so the count can match it exactly for the end below.
    int32_t upto = session->confirmed;
    if (session->status == session_over && upto > session->end_tick)
        upto = session->end_tick;
    for (int32_t t = st->ticks; st->on && t < upto; t++) {
        // A tick this old has left the session's ring. The stream cannot skip a tick, so it stops
        // here.
        if (t <= session->tick - session_ring) {
            st->on = false;
            st->stopped = true;
            break;
        }
        uint8_t in1, in2;
        session_inputs(*session, t, &in1, &in2);
        lobby_streamer_tick(st, in1, in2);
    }
    if (st->on && !st->ended && session->status == session_over && st->ticks == session->end_tick)
        lobby_streamer_end(st, session_hash_at(session, session->end_tick));
}

// Also true for a stream that stopped early, so it does not prove the server holds the end;
// end_held does.
bool lobby_streamer_done(const lobby_streamer &st)
{
    return !st.on || st.end_held;
}

void lobby_watcher_start(lobby_watcher *w, const char *code, int64_t now_ms)
{
    *w = lobby_watcher{};
    memcpy(w->code, code, lobby_code_size);
    w->asked_ms = w->news_ms = now_ms;
}

namespace
{

// A number alone is not enough: after a stall or being let go the number remains, but the seat no
// longer counts.
bool has_seat(const lobby_watcher &w)
{
    return w.number != lobby_no_spectator &&
           (w.status == watch_following || w.status == watch_ended || w.status == watch_cut_short ||
            w.status == watch_abandoned);
}

// What a stream that stopped became, once its every tick has arrived.
lobby_watch_status stopped_status(uint8_t state)
{
    return state == lobby_stream_ended       ? watch_ended
           : state == lobby_stream_cut_short ? watch_cut_short
                                             : watch_abandoned;
}

} // namespace

size_t lobby_watcher_due(lobby_watcher *w, int64_t now_ms, uint8_t *out)
{
    lobby_message m;
    m.kind = lobby_watch;
    memcpy(m.code, w->code, lobby_code_size);
    if (w->status == watch_asking) {
        // Measured from lobby_watcher_start, not from the last request, so repeating the request
        // does not put off giving up.
        if (now_ms - w->asked_ms >= lobby_ask_for_ms) {
            w->status = watch_no_answer;
            return 0;
        }
        if (w->sent_any && now_ms - w->sent_ms < lobby_ask_every_ms)
            return 0;
    } else if (has_seat(*w)) {
        if (w->status == watch_following && now_ms - w->news_ms >= watch_silent_ms) {
            w->status = watch_stalled;
            return 0;
        }
        // Once the end is in hand, the seat is given back (lobby_watcher_leave).
        if (w->status != watch_following)
            return 0;
        int64_t since = now_ms - w->sent_ms;
        // With something fresh to acknowledge the shorter wait is enough; otherwise the message is
        // only a sign of life and waits for watch_keep_ms.
        if (since < watch_ack_every_ms || (!w->fresh && since < watch_keep_ms))
            return 0;
        m.spectator = w->number;
        memcpy(m.spectator_secret, w->secret, sizeof w->secret);
        m.have = w->have;
        m.room_for = watch_buffer - (w->have - w->played);
        w->fresh = false;
    } else {
        return 0;
    }
    w->sent_any = true;
    w->sent_ms = now_ms;
    return encode_lobby_message(m, out);
}

void lobby_watcher_read(lobby_watcher *w, const uint8_t *bytes, size_t size, int64_t now_ms)
{
    lobby_message m;
    if (!decode_lobby_message(bytes, size, &m))
        return;
    // A refusal carries only its reason, no spectator number. While following, only
    // lobby_room_gone counts, so a late refusal of some other kind does not end the watch.
    if (m.kind == lobby_refused) {
        if (w->status == watch_asking) {
            w->status = watch_refused;
            w->reason = m.reason;
        } else if (w->status == watch_following && m.reason == lobby_room_gone) {
            w->status = watch_let_go;
        }
        return;
    }
    if (m.kind == lobby_watching) {
        // Repeated requests can bring repeated answers; only the first one, for this code, sets
        // the number and secret.
        if (w->status == watch_asking && memcmp(m.code, w->code, lobby_code_size) == 0) {
            w->status = watch_following;
            w->number = m.spectator;
            memcpy(w->secret, m.spectator_secret, sizeof w->secret);
            w->news_ms = now_ms;
            w->fresh = true;
        }
        return;
    }
    if (m.kind != lobby_chunk || w->status != watch_following || m.spectator != w->number ||
        memcmp(m.spectator_secret, w->secret, sizeof w->secret) != 0)
        return;
    // The first chunk with runs or a final state fixes the seed. Later chunks with a different
    // seed are dropped whole.
    if (!w->seeded && (m.run_count > 0 || m.stream_state != lobby_stream_live)) {
        w->seeded = true;
        w->seed = m.seed;
    } else if (w->seeded && m.seed != w->seed) {
        return;
    }
    // The ticks that follow those it has; what it has already is skipped,
    // and a chunk beyond a gap waits for the server to send again.
    // Beyond the room it has, ticks are sent again once acknowledged.
    int32_t t = m.first;
    // With have 100 and a run of 10 from tick 95, ticks 95 to 99 are skipped, 100 to 104 stored,
    // and have becomes 105. The limit on t - played keeps unplayed ticks from being overwritten.
    for (int i = 0; i < m.run_count && t <= w->have && t - w->played < watch_buffer; i++) {
        lobby_run run = lobby_run_at(m, i);
        for (int k = 0; k < run.count && t <= w->have && t - w->played < watch_buffer; k++, t++) {
            if (t < w->have)
                continue;
            // The mask acts as a remainder only while watch_buffer is a power of two;
            // lobby_watcher_next reads with the same mask.
            w->commands[t & (watch_buffer - 1)] = run.commands;
            w->have = t + 1;
            // Only a new tick counts as news, so chunks that merely repeat old ticks still let the
            // watch stall.
            w->news_ms = now_ms;
        }
    }
    w->fresh = true; // acknowledged, even if it brought nothing new
    if (m.stream_state != lobby_stream_live) {
        w->end = static_cast<int32_t>(m.end);
        w->end_hash = m.end_hash;
        w->hash_known = m.stream_state == lobby_stream_ended;
        // With end 900 and have 850 the status stays watch_following, so acknowledgements go on
        // until the missing ticks arrive.
        if (w->have >= w->end)
            w->status = stopped_status(m.stream_state);
    }
}

// Gives at most one tick per call and writes the inputs only when it returns true; a caller
// catching up calls it until it returns false.
bool lobby_watcher_next(lobby_watcher *w, int64_t now_us, uint8_t *input1, uint8_t *input2)
{
    if (w->played >= w->have || (w->end >= 0 && w->played >= w->end))
        return false;
    // No waiting once the whole stream is in hand, or when more than watch_behind_ticks are
    // unplayed.
    bool hurry = w->status != watch_following || w->have - w->played > watch_behind_ticks;
    if (!hurry && now_us < w->next_tick_us)
        return false;
    // At the match's pace from here: one tick every 15 ms, a late frame not made up for.
    const int64_t tick = 15000;
    // Due at 1000000 and called at 1004000, the next tick is due at 1015000, so small delays do
    // not add up. Called at 1020000, more than a tick late, the pace restarts from now: 1035000.
    bool late = hurry || now_us - w->next_tick_us > tick;
    w->next_tick_us = (late ? now_us : w->next_tick_us) + tick;
    uint8_t c = w->commands[w->played & (watch_buffer - 1)];
    *input1 = c & 0x0F;
    *input2 = static_cast<uint8_t>(c >> 4);
    w->played++;
    return true;
}

// Having every tick is not enough: they must also have been played.
bool lobby_watcher_finished(const lobby_watcher &w)
{
    return (w.status == watch_ended || w.status == watch_cut_short ||
            w.status == watch_abandoned) &&
           w.played >= w.end;
}

// Stays true after the stream has stopped while ticks remain to be played. A refused, unanswered,
// stalled or let-go watch is off at once.
bool lobby_watcher_on(const lobby_watcher &w)
{
    return w.status == watch_asking || w.status == watch_following ||
           (!lobby_watcher_finished(w) && (w.status == watch_ended || w.status == watch_cut_short ||
                                           w.status == watch_abandoned));
}

// Writes the message that gives the seat back, a room_for of 0 saying so. The watcher is left
// unchanged, so nothing here records that it was sent or repeats it.
size_t lobby_watcher_leave(const lobby_watcher &w, uint8_t *out)
{
    if (!has_seat(w))
        return 0;
    lobby_message m;
    m.kind = lobby_watch;
    memcpy(m.code, w.code, lobby_code_size);
    m.spectator = w.number;
    memcpy(m.spectator_secret, w.secret, sizeof w.secret);
    m.have = w.have;
    m.room_for = 0;
    return encode_lobby_message(m, out);
}

// The server's name is used only when it did not answer. Text longer than out_size is cut off.
void lobby_watch_end_words(const lobby_watcher &w, const char *server, char *out, size_t out_size)
{
    switch (w.status) {
    case watch_refused:
        snprintf(out, out_size, "the match server refused: %s", lobby_refusal_words(w.reason));
        break;
    case watch_no_answer:
        snprintf(out, out_size, "the match server %s did not answer", server);
        break;
    case watch_stalled:
        snprintf(out, out_size, "the match's stream stalled: nothing new for %d s",
                 static_cast<int>(watch_silent_ms / 1000));
        break;
    case watch_let_go:
        snprintf(out, out_size, "the match server let this spectator go");
        break;
    case watch_cut_short:
        snprintf(out, out_size, "the match server kept the match only to tick %d", w.end);
        break;
    case watch_abandoned:
        snprintf(out, out_size, "the match stopped streaming at tick %d, before its end", w.end);
        break;
    default:
        snprintf(out, out_size, "the match's stream ended unexpectedly");
        break;
    }
}
