// audio_device.h -- opening the audio device and loading the three sounds at start-up.
#pragma once

// Opens the 44100 Hz mono device, paused.  On failure prints
// "Unable to open audio: ..." and ends the program with status 1.  Called by
// SDL_main at start-up, before the sounds are loaded.
void open_audio();

// Loads the three sounds from the working directory (silent until started)
// and lets the callback run.  A sound that cannot be used ends the program
// with status 1.  Called by SDL_main right after open_audio.
void load_sounds();

// Closes the device; called by SDL_main once the frame loop has ended.
void close_audio();
