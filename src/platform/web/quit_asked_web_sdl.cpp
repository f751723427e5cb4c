// quit_asked_web_sdl.cpp -- whether the player asked to quit, in a web page: never while it waits.
#include "platform/sdl/keyboard_sdl.h"

// A web page never waits on the table in one go: the browser builds it in a
// frame of its own, and the page's frames see its keys.
bool quit_asked()
{
    return false;
}
