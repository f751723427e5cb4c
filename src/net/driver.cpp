// driver.cpp -- the network loop every program shares: frames, datagrams in and out, strangers
// refused, and the ways a match ends.
#include "net/driver.h"

#include <cstdio>

#include "net/handshake.h"

// The driver keeps the session and who as plain pointers, so both must outlive it: net_driver_run
// still prints who after the match has ended.
void net_driver_start(net_driver *d, rollback_session *s, transport link, int peer, const char *who,
                      net_input input, net_show show, int64_t now_us)
{
    *d = net_driver{};
    d->session = s;
    d->link = link;
    d->peer = peer;
    d->who = who;
    d->input = input;
    d->show = show;
    d->next_frame_us = now_us;
}

net_step net_driver_frame(net_driver *d, int64_t now_us)
{
    net_step step{};
    if (now_us < d->next_frame_us) {
        step.wait_us = d->next_frame_us - now_us;
        return step;
    }
    rollback_session *s = d->session;
    uint8_t input = d->input.next(d->input.context, s);
    // The frame's length is asked before the session advances, so it reflects the state this frame
    // found.
    int64_t frame_us = session_frame_us(*s, now_us);
    step.played = session_advance(s, input, now_us);
    // The length is added to the due time, not to now, so small delays don't add up. A frame due
    // at 1000000 that runs at 1003000 with a length of 16667 leaves the next due at 1016667, only
    // 13667 µs away.
    d->next_frame_us += frame_us;
    // Lateness up to stall_us is made up by running frames back to back. Beyond that the missed
    // time is given up and the next frame is due at once.
    if (d->next_frame_us < now_us - stall_us)
        d->next_frame_us = now_us;
    step.over = session_finished(*s);
    // A match that has ended cannot also be lost here, since silence after the end is expected.
    step.lost = !step.over && session_silent_us(*s, now_us) > lost_after_us;
    if (d->show.frame)
        d->show.frame(d->show.context, *s, step, now_us);
    return step;
}

void net_driver_take(net_driver *d, const net_event &ev)
{
    rollback_session *s = d->session;
    if (ev.kind == net_received) {
        // A packet of another match from the peer's own address (an earlier
        // match's, sent again) is a stranger's, and is not answered.
        net_packet theirs;
        // Bytes from the peer that don't decode fail this test and still go on to session_receive.
        if (ev.peer == d->peer && decode_packet(ev.bytes, ev.size, &theirs) &&
            packet_of_another_match(theirs, s->match)) {
            session_count_drop(s, drop_stranger);
            return;
        }
        if (ev.peer == d->peer) {
            session_receive(s, ev.bytes, ev.size, d->link.now_us(d->link.context));
            return;
        }
        // Another player knocking: told the match is taken.
        session_count_drop(s, drop_stranger);
        net_packet p;
        // Only a hello earns a reply. net_refuse also drops the peer it answers, which is harmless
        // to the match because ev.peer is not d->peer here.
        if (decode_packet(ev.bytes, ev.size, &p) && p.kind == packet_hello)
            net_refuse(d->link, ev.peer, refused_busy);
    } else if (ev.kind == net_gone && ev.peer == d->peer && !s->bye_received) {
        d->gone = true;
    }
}

void net_driver_send(net_driver *d)
{
    outgoing_packet out;
    while (session_take_packet(d->session, &out))
        d->link.send(d->link.context, d->peer, out.reliable != 0, out.bytes, out.size);
}

void net_driver_pump(net_driver *d)
{
    const transport &t = d->link;
    // The deadline is one reading of the present, so each wait polls and the loop ends once
    // nothing more is at hand.
    int64_t now = t.now_us(t.context);
    for (int i = 0; i < events_per_step; i++) {
        net_event ev;
        t.wait(t.context, now, &ev);
        if (ev.kind == net_nothing)
            break;
        net_driver_take(d, ev);
    }
}

net_step net_driver_play(net_driver *d)
{
    int64_t now = d->link.now_us(d->link.context);
    net_step step{};
    step.wait_us = d->next_frame_us > now ? d->next_frame_us - now : 0;
    // Once the session has finished, no frame runs and the step may come back all zero, with over
    // still false. Callers therefore ask session_finished themselves, as net_driver_run does.
    if (step.wait_us == 0 && !session_finished(*d->session))
        step = net_driver_frame(d, now);
    net_driver_send(d);
    return step;
}

net_step net_driver_step(net_driver *d)
{
    net_driver_pump(d);
    return net_driver_play(d);
}

int net_driver_run(net_driver *d, net_upkeep upkeep, net_run_end *end)
{
    rollback_session *s = d->session;
    const transport &t = d->link;
    net_run_end how = net_run_over;
    for (;;) {
        net_step step = net_driver_step(d);
        // A lost or vanished peer is tested before the session's end, so it decides the result
        // when both hold.
        if (step.lost || d->gone) {
            how = net_run_lost;
            break;
        }
        if (session_finished(*s))
            break;
        if (upkeep.go_on && !upkeep.go_on(upkeep.context)) {
            how = net_run_upkeep;
            break;
        }
        // What arrives until the next frame is due.
        net_event ev;
        // This wait ends early when an event comes. Only that one event is handled here, and the
        // pump in the next step takes the rest.
        t.wait(t.context, d->next_frame_us, &ev);
        net_driver_take(d, ev);
        net_driver_send(d);
        if (d->gone) {
            how = net_run_lost;
            break;
        }
        if (session_finished(*s))
            break;
    }
    net_driver_send(d);
    t.flush(t.context);
    if (end)
        *end = how;
    if (how == net_run_upkeep)
        return 1;
    if (how == net_run_lost) {
        fprintf(stderr, "Connection to %s lost\n", d->who);
        return 1;
    }
    // A disagreement also ends the loop as net_run_over, so the exit status must be told apart by
    // the session's own status.
    if (s->status == session_disagree) {
        fprintf(stderr, "The two games disagree at tick %d\n", s->disagree_tick);
        return 1;
    }
    return 0;
}
