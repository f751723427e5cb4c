// softcourt_main.cpp -- process entry: on Linux SDL 1.2 brings no start-up glue of its own.
#include "platform/sdl/softcourt_sdl.h"

int main(int argc, char **argv)
{
    return SDL_main(argc, argv);
}
