// mixer.h -- the game's three sounds and the mixing of them into the audio stream.
#pragma once

#include <cstdint>

// A loaded sound and its one voice.  The audio thread reads every field and
// writes cursor (and volume, when it lowers it); the main thread changes a
// sound only through start_sound.
struct sound {
    int16_t *samples; // mono samples from wav_in, kept for the whole run
    int32_t length;   // number of samples
    int32_t cursor;   // next sample to play; equal to length while silent
    int32_t volume;   // loudness of the current play; lowered so volume * gain < 2^24
    int32_t gain;     // fixed loudness factor; amplitude is (volume * gain) >> 8, 65536 = unity
};

extern sound bounce_sound; // the ball on the court
extern sound hit_sound;    // the ball on a player
extern sound fast_sound;   // after a stroke, louder for a faster ball

constexpr int mix_samples = 512; // samples per audio buffer (1024 bytes)

// The lock the audio thread holds while it mixes, as the platform provides it
// (SDL's audio lock in the game).  Without a device nothing mixes, and the
// default does nothing.  Set once at start-up, before the device runs.
struct audio_lock_hook {
    void (*lock)();
    void (*unlock)();
};
void set_audio_lock(audio_lock_hook hook);

// Starts a sound from its beginning with a new loudness, under the audio lock.
// Called by the ball's flight (bounces) and by collision detection (strokes).
void start_sound(sound *s, int32_t volume);

// Sound starts held back instead of heard: which of the three sounds the
// game started meanwhile (bit 0 the bounce, 1 the hit, 2 the fast sound) and
// the loudness of each one's last start.
struct held_starts {
    uint8_t started;
    int32_t volume[3];
};
constexpr uint8_t bounce_start = 1, hit_start = 2, fast_start = 4;

// While into is not null, start_sound starts nothing and notes the start in
// it.  A network match plays each tick with its sounds held, then starts
// those heard for the first time: a tick played again after a rewind must
// not repeat a stroke already heard.  Called by the rollback session around
// every tick it simulates.
void hold_sound_starts(held_starts *into);

// Starts the held sounds named in which, with their noted loudness.  Called
// by the rollback session after a tick.
void start_held(const held_starts &held, uint8_t which);

// Reads the three sounds from the working directory into their records, each
// silent until started, with its gain: the bounce is scaled by the ball's
// fall, the hit plays at about 0.4, and the fast sound takes its loudness
// from the speed of the stroke.  A sound that cannot be used ends the program
// with status 1 (wav_in).  Called at start-up, before the device runs.
void load_sounds();

// Adds the due part of one sound into a buffer of count samples (mix_samples
// with the game's device) and advances its cursor.  Called by audio_callback.
void stream_sound(sound *s, int16_t *out, int32_t count = mix_samples);

// The audio device's fill callback, run by the platform on its audio thread
// under the audio lock: silence, then the bounce, the hit and the fast sound.
// Fills the length bytes it is handed, which is one buffer of mix_samples
// samples with the device the game opens.
void audio_callback(void *userdata, uint8_t *stream, int length);
