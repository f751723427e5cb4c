// softcourt_sdl.h -- the game's entry function.
#pragma once

// Runs the game until the player quits; returns the exit status (0), or ends
// the program with status 1 when start-up fails.  C linkage, as SDL's own
// headers declare it where they do (in a web page, for one).  In a web page
// it starts the game and returns at once: the browser then runs its frames.
extern "C" int SDL_main(int argc, char **argv);
