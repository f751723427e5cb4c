// keyboard_sdl.cpp -- SDL's keys as the game numbers them, and the reader of SDL's events in the
// local game.
#include "platform/sdl/keyboard_sdl.h"

#include <SDL.h>

#include "game/keyboard.h"
#include "game/pads.h"
#include "platform/sdl/frame_sdl.h"
#include "platform/sdl/pads_sdl.h"

// The game's key numbers are SDL 1.2's own on the desktop; a web page's SDL
// numbers some keys otherwise (its keypad keys, for one), so each key is
// looked up by SDL's name for it.
int game_key(int sdl_key)
{
    switch (sdl_key) {
    case SDLK_ESCAPE:
        return key_escape;
    case SDLK_c:
        return key_c;
    case SDLK_d:
        return key_d;
    case SDLK_i:
        return key_i;
    case SDLK_u:
        return key_u;
    case SDLK_v:
        return key_v;
    case SDLK_x:
        return key_x;
    case SDLK_KP1:
        return key_kp1;
    case SDLK_KP2:
        return key_kp2;
    case SDLK_KP3:
        return key_kp3;
    case SDLK_p:
        return key_p;
    default:
        return 0;
    }
}

// F11 and Alt+Enter (either Enter key) take the window to full screen and
// back: keys of the window, not of the match.
static bool full_screen_key(const SDL_keysym &key)
{
    return key.sym == SDLK_F11 ||
           ((key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER) && (key.mod & KMOD_ALT));
}

bool window_event(const SDL_Event &event, window_requests *window)
{
    if (event.type == SDL_VIDEORESIZE) {
        window->resized = true;
        window->w = event.resize.w;
        window->h = event.resize.h;
        return true;
    }
    if ((event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) &&
        full_screen_key(event.key.keysym)) {
        if (event.type == SDL_KEYDOWN)
            window->toggle_full_screen = !window->toggle_full_screen;
        return true;
    }
    return false;
}

// Whether the game will stand paused once the events drained so far are
// followed: what comes after P in the same frame is taken as it will find
// the game.
static bool paused_after(const pause_state &p)
{
    return p.paused ? !(p.toggle || p.wake) : p.toggle;
}

// P is the window's: it pauses and resumes.  The other keys go to the match.
static void window_key(platform_loop *loop, game *g, bool down, int key)
{
    if (key == key_p) {
        if (down)
            loop->pause.toggle = !loop->pause.toggle;
    } else if (paused_after(loop->pause)) {
        key_event_paused(g, down, key);
    } else {
        key_event(g, down, key);
    }
}

// The input focus, lost or given back.  Iconified, a window loses it too
// (SDL says so in the same event); shown again, it has it only when SDL
// says so.  The mouse coming and going means nothing.
static void window_focus(pause_state *p, bool gain, int state)
{
    if (gain) {
        if (state & SDL_APPINPUTFOCUS)
            p->focus_gone = false;
    } else if (state & (SDL_APPINPUTFOCUS | SDL_APPACTIVE)) {
        p->focus_gone = true;
        p->focus_waited = false;
    }
}

static void window_pad(platform_loop *loop, game *g, pad_input in)
{
    if (pad_event(g, &loop->pads, in, paused_after(loop->pause)))
        loop->pause.wake = true;
}

// Escape lets the draining go on; a close request stops it at once and leaves
// whatever follows in the queue, unhandled, for a frame that never comes.
bool drain_events(platform_loop *loop, game *g)
{
    bool exposed = false;
    SDL_Event event;
    pad_input pad;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) {
            g->quit = 1;
            return exposed;
        }
        if (window_event(event, &loop->window_asked))
            continue;
        if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
            window_key(loop, g, event.type == SDL_KEYDOWN, game_key(event.key.keysym.sym));
        } else if (event.type == SDL_VIDEOEXPOSE) {
            exposed = true;
        } else if (event.type == SDL_ACTIVEEVENT) {
            window_focus(&loop->pause, event.active.gain != 0, event.active.state);
        } else if (pad_input_of(event, &pad)) {
            window_pad(loop, g, pad);
        }
    }
    return exposed;
}
