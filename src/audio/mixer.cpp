// mixer.cpp -- mixing the three sounds on the audio thread.
#include "audio/mixer.h"

#include <bit>
#include <cstring>

// The device plays signed 16-bit samples, low byte first; the mixer writes
// them as the machine's own 16-bit integers.
static_assert(std::endian::native == std::endian::little);

sound bounce_sound;
sound hit_sound;
sound fast_sound;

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

// SDL holds the audio lock while this runs, which is what makes start_sound
// safe; it allocates nothing and waits for nothing.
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
