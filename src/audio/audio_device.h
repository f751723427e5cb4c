// audio_device.h -- opening the audio device and loading the three sounds at start-up.
#pragma once

// Opens the 44100 Hz mono device, paused.  On failure prints
// "Unable to open audio: ..." and ends the program with status 1.
void open_audio();

// Loads the three sounds (silent until started) and lets the callback run.
// A sound that cannot be used ends the program with status 1.
void load_sounds();

// Closes the device at shutdown.
void close_audio();
