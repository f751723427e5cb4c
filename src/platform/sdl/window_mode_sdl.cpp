// window_mode_sdl.cpp -- the window resized by the player, and full screen on F11 and Alt+Enter.
#include "platform/sdl/window_mode_sdl.h"

#include <SDL.h>

#include <cstdio>

#include "render/screen.h"

window_mode start_window_mode()
{
    window_mode mode{};
    // Before the first SDL_SetVideoMode SDL reports the desktop's own
    // resolution here; after it, that of the game's window (in SDL 1.2).
    const SDL_VideoInfo *info = SDL_GetVideoInfo();
    if (info && info->current_w > 0 && info->current_h > 0) {
        mode.screen_w = info->current_w;
        mode.screen_h = info->current_h;
    }
    mode.windowed_w = window_w;
    mode.windowed_h = window_h;
    return mode;
}

SDL_Surface *set_window_mode(const window_mode &mode)
{
    if (mode.full_screen)
        return SDL_SetVideoMode(mode.screen_w, mode.screen_h, 32,
                                SDL_HWSURFACE | SDL_DOUBLEBUF | SDL_FULLSCREEN);
    return SDL_SetVideoMode(mode.windowed_w, mode.windowed_h, 32,
                            SDL_HWSURFACE | SDL_DOUBLEBUF | SDL_RESIZABLE);
}

// The mode the player asked for, from the one the window has.
static window_mode asked_mode(const window_mode &now, window_requests asked)
{
    window_mode next = now;
    // A size given while full screen is the full screen's (a window manager
    // makes the window as large as the screen), not one the player chose.
    if (asked.resized && !now.full_screen) {
        next.windowed_w = asked.w > screen_w ? asked.w : screen_w;
        next.windowed_h = asked.h > screen_h ? asked.h : screen_h;
    }
    if (asked.toggle_full_screen && (now.full_screen || (now.screen_w > 0 && now.screen_h > 0)))
        next.full_screen = !now.full_screen;
    return next;
}

window_changed change_window_mode(SDL_Surface **surface, window_mode *mode, window_requests asked)
{
    window_changed result{window_change::kept, ""};
    if (!asked.resized && !asked.toggle_full_screen)
        return result;
    window_mode next = asked_mode(*mode, asked);
    // A window that already has the size asked (SDL tells of the size the
    // game itself just gave it, too) keeps its surface.
    if (next.full_screen == mode->full_screen &&
        (next.full_screen ||
         (next.windowed_w == (*surface)->w && next.windowed_h == (*surface)->h)))
        return result;

    result.change = window_change::new_mode;
    if (SDL_Surface *changed = set_window_mode(next)) {
        *surface = changed;
        *mode = next;
        return result;
    }
    int w = next.full_screen ? next.screen_w : next.windowed_w;
    int h = next.full_screen ? next.screen_h : next.windowed_h;
    fprintf(stderr, "Unable to set the %dx%d video mode%s: %s\n", w, h,
            next.full_screen ? " for full screen" : "", SDL_GetError());
    // SDL let go of the old surface in trying: the window as it was, anew.
    *surface = set_window_mode(*mode);
    if (!*surface) {
        result.change = window_change::lost;
        snprintf(result.why, sizeof result.why, "Unable to set the %dx%d video mode again: %s",
                 mode->full_screen ? mode->screen_w : mode->windowed_w,
                 mode->full_screen ? mode->screen_h : mode->windowed_h, SDL_GetError());
    }
    return result;
}
