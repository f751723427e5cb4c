// frame_sdl.cpp -- one frame in the window: drained events, the game's frame, its presentation.
#include "platform/sdl/frame_sdl.h"

#include <SDL.h>

#include <cstdio>

#include "game/keyboard.h"
#include "platform/sdl/audio_sdl.h"
#include "platform/sdl/keyboard_sdl.h"
#include "platform/sdl/pads_sdl.h"
#include "platform/sdl/present_sdl.h"
#include "platform/sdl/window_title_sdl.h"
#include "record/record.h"
#include "render/dim.h"
#include "render/screen.h"

void platform_present(platform_loop *loop)
{
    if (flips_buffers(loop->surface) || keeps_red_first(loop->surface))
        present(loop->surface, loop->screen16, loop->screen_scaled);
    else
        present_partial(loop->surface, loop->screen16, loop->shown16, loop->show_whole);
    loop->show_whole = false;
}

// The frame the window shows, dimmed, presented whole: screen16 is kept as
// it is, for the frames after the pause.
static void present_dimmed(platform_loop *loop)
{
    dim_frame(loop->screen16, loop->dimmed16, screen_w * screen_h);
    uint16_t *frame = loop->screen16;
    loop->screen16 = loop->dimmed16;
    loop->show_whole = true;
    platform_present(loop);
    loop->screen16 = frame;
}

void pause_game(platform_loop *loop)
{
    loop->pause.paused = true;
    loop->pause.focus_gone = false;
    pause_audio();
    present_dimmed(loop);
    set_window_title(paused_title);
}

void resume_game(platform_loop *loop, const game &g, uint32_t wall)
{
    pause_state *p = &loop->pause;
    p->paused = false;
    // The time since the last frame beyond the smallest step is the pause's:
    // the match's clock drops it.
    uint32_t away = wall - p->behind_ms - g.prev_ticks;
    uint32_t step_ms = step_min / step_units_per_ms;
    if (static_cast<int32_t>(away) > static_cast<int32_t>(step_ms))
        p->behind_ms += away - step_ms;
    play_audio();
    set_window_title(game_title);
}

// After the events of a frame: pauses or resumes as they asked.  A window
// that lost the focus pauses at the frame after, unless that frame's
// events gave it back.
static void follow_pause(platform_loop *loop, const game &g, uint32_t wall)
{
    pause_state *p = &loop->pause;
    bool pause = false, resume = false;
    if (p->paused) {
        resume = p->toggle || p->wake;
        p->focus_gone = false; // away again while away: nothing more to do
    } else if (p->toggle) {
        pause = true;
    } else if (p->focus_gone) {
        pause = p->focus_waited;
        p->focus_waited = true;
    }
    p->toggle = false;
    p->wake = false;
    if (pause)
        pause_game(loop);
    else if (resume)
        resume_game(loop, g, wall);
}

// The look for gamepads: a pad found holding something commands its box.
static void look_for_pads_held(platform_loop *loop, game *g, uint32_t wall)
{
    if (look_for_pads(&loop->pad_look, &loop->pads, wall))
        hold_pads(g, loop->pads);
}

platform_step platform_frame(platform_loop *loop, game *g, frame_clock clock)
{
    platform_step step{};
    bool drained_now = !loop->drained;
    if (drained_now) {
        g->quit = 0;
        if (drain_events(loop, g))
            loop->show_whole = true;
        window_changed changed =
            change_window_mode(&loop->surface, &loop->mode, loop->window_asked);
        loop->window_asked = {};
        if (changed.change == window_change::lost) {
            fprintf(stderr, "%s\n", changed.why);
            step.window_lost = true;
            step.quit = true;
            return step;
        }
        if (changed.change == window_change::new_mode)
            loop->show_whole = true;
        loop->drained = true;
    }

    uint32_t wall = clock.given ? clock.now : SDL_GetTicks();
    if (drained_now)
        follow_pause(loop, *g, wall);
    if (loop->pause.paused) {
        // No frame: a look at the events every pause_poll_ms.
        if (loop->show_whole)
            present_dimmed(loop);
        loop->drained = false;
        look_for_pads_held(loop, g, wall);
        step.paused = true;
        step.quit = g->quit != 0;
        step.sleep_ms = step.quit ? 0 : pause_poll_ms;
        step.at = wall;
        return step;
    }

    // At least 15 ms since the previous frame.  On the desktop the sleep
    // after that frame has nearly always seen to it (and the first frame
    // need not wait): SDL_Delay sleeps at least as long as asked.  The
    // match's clock is SDL's, less the time the game stood paused.
    uint32_t now = wall - loop->pause.behind_ms;
    uint32_t wait = frame_wait_ms(*g, now);
    if (wait > 0) {
        step.sleep_ms = wait;
        step.at = wall;
        return step;
    }

    frame_commands commands = keys_commands(g);
    if (loop->record)
        record_frame(loop->record, now, commands);
    game_frame(g, now, commands,
               {loop->pics ? loop->screen16 : nullptr, loop->pics, loop->score_lines},
               &step.report);
    platform_present(loop);
    loop->drained = false;
    look_for_pads_held(loop, g, wall);

    // The rest after the frame and the wait for the next, in one sleep: each
    // wake-up costs the processor more than a frame's drawing.
    step.at = clock.given ? wall : SDL_GetTicks();
    step.sleep_ms = frame_sleep_ms(*g, step.at - loop->pause.behind_ms);
    step.quit = g->quit != 0;
    return step;
}
