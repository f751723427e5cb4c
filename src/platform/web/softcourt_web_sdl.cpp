// softcourt_web_sdl.cpp -- SDL_main in a web page: the opening picture, then the browser's frames.
#include "platform/sdl/softcourt_sdl.h"

#include <SDL.h>
#include <emscripten.h>

#include <cstdio>
#include <cstdlib>

#include "physics/lut_file.h"
#include "platform/sdl/frame_sdl.h"
#include "platform/sdl/startup_sdl.h"
#include "platform/web/net_window_web_sdl.h"
#include "platform/web/watch_window_web_sdl.h"
#include "render/compose.h"

// A web page's canvas: nothing to look for.
bool start_video()
{
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
        return true;
    fprintf(stderr, "Unable to initialise SDL: %s\n", SDL_GetError());
    return false;
}

// What the browser's calls keep between them: it calls this file's
// functions with nothing of their own.
struct web_game {
    platform_loop loop;
    pictures pics;
    game g;
    bool painted;           // the browser has painted the opening picture
    bool match_ready;       // the table is in and the match set up
    bool playing;           // the player has started the match (softcourt_play)
    uint32_t resting_until; // ms: no frame before this clock reading
    bool page_paused;       // the page has been told the game is paused, and the browser
                            // calls the frames ten times a second
};
static web_game web;

// In a web page the game first shows its opening picture, still: the match
// as it opens, but for the opening stroke's speed, which is all it needs of
// the table, and on a first visit the table takes the browser a good part
// of a second to build: the picture is shown before it.
static void show_opening_picture(web_game *w)
{
    place_match(&w->g);
    compose_frame(w->loop.screen16, &w->pics, &w->g.sc, w->g.box1, w->g.box2, w->g.ball);
    platform_present(&w->loop);
}

// The table is built (or read from the copy the page kept) at a later call
// of the browser's, once it has painted the opening picture (its first call
// comes before that paint) and the page has put back the table it kept, if
// it is still doing so.  Then the page is told, to keep a table just built.
static void get_match_ready(web_game *w)
{
    if (!w->painted) {
        w->painted = true;
        return;
    }
    if (EM_ASM_INT(return Module.tableRestoring ? 1 : 0))
        return;
    ballistics_lut();
    set_up_match(&w->g); // the first frame may run at once
    w->match_ready = true;
    EM_ASM(if (Module.onTableReady) Module.onTableReady(););
}

// The page shows the opening picture, still, until the player presses a key
// or clicks: then, and not before, a browser lets it make sound, and the
// match begins.  The page calls softcourt_play.
extern "C" EMSCRIPTEN_KEEPALIVE void softcourt_play()
{
    if (web.playing)
        return;
    web.playing = true;
    web.g.prev_ticks = SDL_GetTicks() - 15; // the first frame at once
}

// The page's three touch buttons play the near box as the keypad does: the
// left one is keypad 1 (towards the lower left), the middle one keypad 2
// (jump, held longer to jump higher), the right one keypad 3 (towards the
// upper right).  A press or release comes to the game as that key's, through
// SDL's queue behind the keys already in it, so a frame sees the buttons
// exactly as it would see the keys.  The page calls softcourt_button when
// the first finger comes onto a button (down 1) and when the last one leaves
// it (down 0); other button numbers are not the game's.
extern "C" EMSCRIPTEN_KEEPALIVE void softcourt_button(int button, int down)
{
    static const SDLKey keypad[] = {SDLK_KP1, SDLK_KP2, SDLK_KP3};
    if (button < 0 || button > 2)
        return;
    SDL_Event event = {};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = keypad[button];
    SDL_PushEvent(&event);
}

// While the game is paused the browser calls the frames by a timer, ten
// times a second, instead of at every animation frame: a paused page is
// nearly idle.  The page is told (Module.onPause), which holds the sound
// where it is: the mixing stops with the game, but what SDL has already
// handed the browser would play on.
static void follow_pause_in_page(web_game *w)
{
    bool paused = w->loop.pause.paused;
    if (paused == w->page_paused)
        return;
    w->page_paused = paused;
    if (paused)
        emscripten_set_main_loop_timing(EM_TIMING_SETTIMEOUT, static_cast<int>(pause_poll_ms));
    else
        emscripten_set_main_loop_timing(EM_TIMING_RAF, 1);
    EM_ASM(
        {
            if (Module.onPause)
                Module.onPause($0 != 0);
        },
        paused ? 1 : 0);
}

// The server the page came from, HOST:PORT, for the line that says it did
// not answer.
static void read_page_host(char *into, size_t size)
{
    for (size_t i = 0; i + 1 < size; i++)
        into[i] =
            static_cast<char>(EM_ASM_INT({ return location.host.charCodeAt($0) & 0x7f || 0; }, i));
    into[size - 1] = '\0';
}

// A match against a friend, met through the match server the page came
// from, instead of the match against the computer: the page has opened its
// WebSocket to the server and says in Module.friend what it wants (a room
// of its own, or the code of one to join, and for tests the ticks to play
// and a random player's seed).
extern "C" EMSCRIPTEN_KEEPALIVE void softcourt_friend()
{
    if (web.playing || web_friend_on() || web_watch_on())
        return;
    web_friend_request r{};
    r.hosting = EM_ASM_INT(return Module.friend.hosting ? 1 : 0) != 0;
    for (int i = 0; i + 1 < static_cast<int>(sizeof r.code); i++)
        r.code[i] = static_cast<char>(
            EM_ASM_INT({ return (Module.friend.code || "").charCodeAt($0) & 0x7f || 0; }, i));
    r.ticks = EM_ASM_INT(return Module.friend.ticks | 0);
    r.random = EM_ASM_INT(return Module.friend.random ? 1 : 0) != 0;
    r.seed = static_cast<uint32_t>(EM_ASM_INT(return Module.friend.seed | 0));
    read_page_host(r.server, sizeof r.server);
    web_friend_start(r, &web.loop);
}

// A match met through the server watched, as a spectator, instead of the
// match against the computer: the page has opened its WebSocket to the
// server and gives the room's code in Module.friend.code.
extern "C" EMSCRIPTEN_KEEPALIVE void softcourt_watch()
{
    if (web.playing || web_friend_on() || web_watch_on())
        return;
    char code[8] = {}, server[256] = {};
    for (int i = 0; i + 1 < static_cast<int>(sizeof code); i++)
        code[i] = static_cast<char>(
            EM_ASM_INT({ return (Module.friend.code || "").charCodeAt($0) & 0x7f || 0; }, i));
    read_page_host(server, sizeof server);
    web_watch_start(code, server, &web.loop, &web.pics);
}

// The page is going away (closed, or another address): the friend is told,
// a spectator's seat given back.
extern "C" EMSCRIPTEN_KEEPALIVE void softcourt_leave()
{
    web_friend_leave();
    web_watch_leave();
}

// A hidden page gets no animation frames, and a page that loses the focus
// pauses as a window does: the page calls softcourt_pause, which pauses at
// once and shows the dimmed picture, to be seen when the page comes back.
// A match against a friend runs at one pace on both sides and never pauses.
extern "C" EMSCRIPTEN_KEEPALIVE void softcourt_pause()
{
    if (!web.playing || web.loop.pause.paused)
        return;
    pause_game(&web.loop);
    follow_pause_in_page(&web);
}

// A tap on the picture resumes, as P does (a phone has no P): at the
// browser's next call, within a tenth of a second.
extern "C" EMSCRIPTEN_KEEPALIVE void softcourt_resume()
{
    if (!web.loop.pause.paused)
        return;
    web.loop.pause.wake = true;
    web.resting_until = SDL_GetTicks();
}

// The browser runs the frames: it calls this once per frame of its own
// (about every 16.7 ms) and must never be kept waiting (SDL_Delay would
// stop the page).  So a call that comes before the frame's rest is over
// (5 ms, 105 ms while D is held) or 15 ms have passed since the previous
// frame does nothing, and the game's frame runs at the first call after.
static void browser_frame()
{
    web_game *w = &web;
    if (!w->match_ready)
        get_match_ready(w);
    if (web_friend_on() || web_watch_on()) {
        int status =
            web_friend_on() ? web_friend_step(w->match_ready) : web_watch_step(w->match_ready);
        if (status >= 0) {
            emscripten_cancel_main_loop();
            stop_game(&w->loop, &w->pics);
            exit(status);
        }
        return;
    }
    if (!w->match_ready || !w->playing) {
        SDL_Event event; // the keys pressed before the start are not the game's
        while (SDL_PollEvent(&event)) {
        }
        return;
    }
    if (static_cast<int32_t>(SDL_GetTicks() - w->resting_until) < 0)
        return;
    platform_step step = platform_frame(&w->loop, &w->g, sdl_clock);
    w->resting_until = step.at + step.sleep_ms;
    follow_pause_in_page(w);
    if (step.quit) {
        emscripten_cancel_main_loop();
        stop_game(&w->loop, &w->pics);
        exit(step.window_lost ? 1 : 0);
    }
}

// A hidden page gets no animation frames, and a match against a friend
// cannot stand still on one side: while the page is hidden it calls the
// frames itself, by a timer (a browser may call a hidden page's timers only
// now and then: the match then goes as fast as the slower side lets it).  A
// spectator's page does the same, to keep its seat and what it was sent.
extern "C" EMSCRIPTEN_KEEPALIVE void softcourt_hidden_frame()
{
    if (web_friend_on() || web_watch_on())
        browser_frame();
}

extern "C" int SDL_main(int, char **)
{
    if (!start_game(&web.loop, &web.pics))
        return 1;
    // The opening picture, then the browser runs the frames from here on,
    // the table first; this call does not return.
    show_opening_picture(&web);
    emscripten_set_main_loop(browser_frame, 0, 1);
    return 0;
}
