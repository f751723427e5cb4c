// window_title_sdl.cpp -- the window's title on the desktop.
#include "platform/sdl/window_title_sdl.h"

#include <SDL.h>

void set_window_title(const char *title)
{
    SDL_WM_SetCaption(title, game_title);
}
