// softcourt_sdl.h -- the game's entry function.
#pragma once

// Runs the game until the player quits, and returns 0.  Without words on
// its command line it is the game as it always was; --host, --join,
// --record and --replay start a network match, a record or a replay in the
// same window (a bad command line: the usage line, and 1).  When start-up
// fails it prints one line on standard error and returns 1 (the audio
// device, a sound file or a pixel buffer that cannot be had end the program
// with status 1 at once).  C linkage, as SDL's own headers declare it where
// they do (in a web page, for one).  Each platform has its own
// (softcourt_sdl.cpp on the desktop, softcourt_web_sdl.cpp in a web page); in
// a web page it reads no words, shows the opening picture and hands the
// frames to the browser, and does not return: the page goes on running them.
extern "C" int SDL_main(int argc, char **argv);
