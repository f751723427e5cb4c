// net_keys_sdl.cpp -- SDL's events drained into one box's keys, D and the quit, and the window's
// size.
#include "platform/sdl/net_keys_sdl.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "game/keyboard.h"
#include "platform/sdl/frame_sdl.h"
#include "platform/sdl/keyboard_sdl.h"
#include "platform/sdl/pads_sdl.h"
#include "platform/sdl/window_mode_sdl.h"

bool drain_net_events(platform_loop *loop, net_keys *k)
{
    bool exposed = false;
    window_requests asked{};
    SDL_Event event;
    pad_input pad;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) {
            k->quit = true;
            break;
        }
        if (window_event(event, &asked))
            continue;
        if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
            bool down = event.type == SDL_KEYDOWN;
            int key = game_key(event.key.keysym.sym);
            key_input_event(&k->box, down, key);
            if (key == key_d)
                k->slow = down;
            if (k->box.quit)
                k->quit = true;
        } else if (event.type == SDL_VIDEOEXPOSE) {
            exposed = true;
        } else if (pad_input_of(event, &pad)) {
            key_input_pad(&k->box, &loop->pads, pad);
        }
    }
    window_changed changed = change_window_mode(&loop->surface, &loop->mode, asked);
    if (changed.change == window_change::lost) {
        // No surface to show a frame on, nor to end the match in: the
        // program ends here, as the local game's does at its loop.
        fprintf(stderr, "%s\n", changed.why);
        exit(1);
    }
    if (changed.change == window_change::new_mode)
        loop->show_whole = true;
    return exposed;
}

void look_for_net_pads(platform_loop *loop, net_keys *k)
{
    if (look_for_pads(&loop->pad_look, &loop->pads, SDL_GetTicks()))
        key_input_take_pads(&k->box, loop->pads);
}
