// frame_sdl.cpp -- one frame in the window: drained events, the game's frame, its presentation.
#include "game/frame_sdl.h"

#include <SDL.h>

#include "game/keyboard_sdl.h"
#include "render/present_sdl.h"

void platform_present(platform_loop *loop)
{
    if (flips_buffers(loop->surface) || keeps_red_first(loop->surface))
        present(loop->surface, loop->screen16, loop->screen_scaled);
    else
        present_partial(loop->surface, loop->screen16, loop->shown16, loop->show_whole);
    loop->show_whole = false;
}

platform_step platform_frame(platform_loop *loop, game *g, frame_clock clock)
{
    platform_step step{};
    if (!loop->drained) {
        g->quit = 0;
        window_requests asked{};
        if (drain_events(g, &asked))
            loop->show_whole = true;
        if (change_window_mode(&loop->surface, &loop->mode, asked))
            loop->show_whole = true;
        loop->drained = true;
    }

    // At least 15 ms since the previous frame.  On the desktop the sleep
    // after that frame has nearly always seen to it (and the first frame
    // need not wait): SDL_Delay sleeps at least as long as asked.
    uint32_t now = clock.given ? clock.now : SDL_GetTicks();
    uint32_t wait = frame_wait_ms(*g, now);
    if (wait > 0) {
        step.sleep_ms = wait;
        step.at = now;
        return step;
    }

    game_frame(g, now, {loop->pics ? loop->screen16 : nullptr, loop->pics, loop->score_lines},
               &step.report);
    platform_present(loop);
    loop->drained = false;

    // The rest after the frame and the wait for the next, in one sleep: each
    // wake-up costs the processor more than a frame's drawing.
    step.at = clock.given ? now : SDL_GetTicks();
    step.sleep_ms = frame_sleep_ms(*g, step.at);
    step.quit = g->quit != 0;
    return step;
}
