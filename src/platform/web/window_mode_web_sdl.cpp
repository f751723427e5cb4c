// window_mode_web_sdl.cpp -- in a web page the canvas is the page's to size: the window as it
// opens.
#include "platform/sdl/window_mode_sdl.h"

#include <SDL.h>

#include "render/screen.h"

// The page sizes the canvas and takes it to full screen (the browser keeps
// F11 to itself), so the game asks nothing of the desktop here.
window_mode start_window_mode()
{
    window_mode mode{};
    mode.windowed_w = window_w;
    mode.windowed_h = window_h;
    return mode;
}

SDL_Surface *set_window_mode(const window_mode &mode)
{
    return SDL_SetVideoMode(mode.windowed_w, mode.windowed_h, 32, SDL_HWSURFACE | SDL_DOUBLEBUF);
}

window_changed change_window_mode(SDL_Surface **, window_mode *, window_requests)
{
    return {window_change::kept, ""};
}
