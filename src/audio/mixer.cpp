// mixer.cpp -- the three sounds, starting them, and mixing them on the audio thread.
#include "audio/mixer.h"

#include <cstring>

#include "assets/wav_load.h"

sound bounce_sound;
sound hit_sound;
sound fast_sound;

static void no_lock() {}
static audio_lock_hook audio_lock = {no_lock, no_lock};

void set_audio_lock(audio_lock_hook hook)
{
    audio_lock = hook;
}

static held_starts *holding = nullptr;

void hold_sound_starts(held_starts *into)
{
    holding = into;
}

void start_held(const held_starts &held, uint8_t which)
{
    sound *sounds[3] = {&bounce_sound, &hit_sound, &fast_sound};
    for (int i = 0; i < 3; i++)
        if (which & held.started & (1 << i))
            start_sound(sounds[i], held.volume[i]);
}

// The callback runs under the same lock, so it sees a start whole and never
// stores an old cursor over it.
void start_sound(sound *s, int32_t volume)
{
    if (holding) {
        int i = s == &bounce_sound ? 0 : s == &hit_sound ? 1 : s == &fast_sound ? 2 : -1;
        if (i >= 0) {
            holding->started |= static_cast<uint8_t>(1 << i);
            holding->volume[i] = volume;
        }
        return;
    }
    audio_lock.lock();
    s->cursor = 0;
    s->volume = volume;
    audio_lock.unlock();
}

// Reads one sound into its record, silent until started.
static void load_sound(sound *s, const char *name, int32_t gain)
{
    int32_t length;
    int16_t *samples = wav_in(name, &length);
    // The device is still paused; the lock only hands the finished record
    // over to the audio thread whole.
    audio_lock.lock();
    s->samples = samples;
    s->length = length;
    s->cursor = length;
    s->volume = 0;
    s->gain = gain;
    audio_lock.unlock();
}

void load_sounds()
{
    load_sound(&bounce_sound, "sounds/finished/ball_bounce.wav", 5120);
    load_sound(&hit_sound, "sounds/hit2.bmp.wav", 102);
    load_sound(&fast_sound, "sounds/fast2.wav", 256);
}

// Amplitude A = (volume * gain) >> 8, where 65536 plays the samples as they
// are.  A volume that would push volume * gain to 2^24 or beyond (a negative
// product included) is lowered for good, so no sound is ever amplified.
// Each sample adds (s * A) >> 16, rounded towards minus infinity, and the sum
// wraps around in 16 bits: loud sounds on top of each other crackle rather
// than clip.
void stream_sound(sound *s, int16_t *out, int32_t count)
{
    if (s->cursor >= s->length)
        return;
    // The 32-bit product wraps around (a huge volume can come out negative);
    // working it out unsigned keeps that wrap defined in every build.
    uint32_t product = static_cast<uint32_t>(s->volume) * static_cast<uint32_t>(s->gain);
    int32_t loudness = static_cast<int32_t>(product);
    if (product >= 1u << 24) {
        s->volume = (1 << 24) / s->gain;
        loudness = s->volume * s->gain;
    }
    int32_t a = loudness >> 8;
    int32_t k = s->cursor;
    for (int32_t j = 0; j < count && k < s->length; j++, k++)
        out[j] = static_cast<int16_t>(out[j] + ((s->samples[k] * a) >> 16));
    s->cursor = k;
}

// The stream is signed 16-bit samples, low byte first: the machine's own
// order (the build accepts little-endian machines only).  Allocates nothing
// and waits for nothing.
void audio_callback(void *, uint8_t *stream, int length)
{
    if (length <= 0)
        return;
    memset(stream, 0, static_cast<size_t>(length));
    int16_t *out = reinterpret_cast<int16_t *>(stream);
    int32_t count = length / 2;
    stream_sound(&bounce_sound, out, count);
    stream_sound(&hit_sound, out, count);
    stream_sound(&fast_sound, out, count);
}
