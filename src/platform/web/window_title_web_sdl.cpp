// window_title_web_sdl.cpp -- in a web page the browser's tab shows the page's own title.
#include "platform/sdl/window_title_sdl.h"

// The page's title stays "Softcourt": the tab is not the game's window, and
// the page says itself how a paused game goes on (a tap on the picture).
void set_window_title(const char *) {}
