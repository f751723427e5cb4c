// window_title_web_sdl.cpp -- in a web page the browser's tab shows the page's own title.
#include "platform/sdl/window_title_sdl.h"

#include <emscripten.h>

// The page's title stays "Softcourt": the tab is not the game's window, and
// the page says itself how a paused game goes on (a tap on the picture).
// The page hears the titles, and shows those of a match against a friend
// (who is who, or that the other side is silent) on itself.
void set_window_title(const char *title)
{
    EM_ASM(
        {
            if (Module.onTitle)
                Module.onTitle(UTF8ToString($0));
        },
        title);
}
