// audio_sdl.h -- the audio device: opening it, its lock, letting it play, closing it.
#pragma once

// Opens the 44100 Hz mono device, paused, and hands the mixer SDL's audio
// lock.  On failure prints "Unable to open audio: ..." and ends the program
// with status 1.  Called by SDL_main at start-up, before the sounds are
// loaded.
void open_audio();

// Lets the mixing callback run.  Called by SDL_main once the sounds are in,
// and by the window's frame when the game resumes from a pause.
void play_audio();

// Stops the mixing callback: the sounds stop where they are, and go on from
// there at play_audio.  Called by the window's frame when the game pauses.
void pause_audio();

// Closes the device; called by SDL_main once the frame loop has ended.
void close_audio();
