// softcourt_sdl.h -- the game's entry function.
#pragma once

// Runs the game until the player quits; returns the exit status (0), or ends
// the program with status 1 when start-up fails.
int SDL_main(int argc, char **argv);
