// window_title_sdl.h -- the window's title: the game's name, and what the window is doing.
#pragma once

// The title of a plain start's window.
constexpr const char *game_title = "Softcourt";

// The title while the local game stands paused: nothing on the picture says
// so but its dimming, and a player who comes back to it must learn how to go
// on.
constexpr const char *paused_title = "Softcourt: paused (P resumes)";

// Gives the window this title; its icon goes by the game's name.  Every title
// the window shows is set here: at start-up, for the pause, and for what a
// network match or a replay shows.  In a web page the page keeps its own.
void set_window_title(const char *title);
