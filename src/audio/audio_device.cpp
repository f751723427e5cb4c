// audio_device.cpp -- the SDL side of sound: the device and the start-up loading.
#include "audio/audio_device.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "assets/wav_load.h"
#include "audio/mixer.h"

void open_audio()
{
    SDL_AudioSpec desired{};
    desired.freq = 44100;
    desired.format = AUDIO_S16LSB;
    desired.channels = 1;
    desired.samples = mix_samples;
    desired.callback = audio_callback;
    desired.userdata = nullptr;
    if (SDL_OpenAudio(&desired, nullptr) < 0) {
        fprintf(stderr, "Unable to open audio: %s\n", SDL_GetError());
        exit(1);
    }
}

// Reads one sound into its record, silent until started.
static void load_sound(sound *s, const char *name, int32_t gain)
{
    int32_t length;
    int16_t *samples = wav_in(name, &length);
    // The device is still paused; the lock only hands the finished record
    // over to the audio thread whole.
    SDL_LockAudio();
    s->samples = samples;
    s->length = length;
    s->cursor = length;
    s->volume = 0;
    s->gain = gain;
    SDL_UnlockAudio();
}

// The gains set each sound's loudness against the others: the bounce is
// scaled by the ball's fall, the hit plays at about 0.4, and the fast sound
// takes its loudness from the speed of the stroke.
void load_sounds()
{
    load_sound(&bounce_sound, "sounds/finished/ball_bounce.wav", 5120);
    load_sound(&hit_sound, "sounds/hit2.bmp.wav", 102);
    load_sound(&fast_sound, "sounds/fast2.wav", 256);
    SDL_PauseAudio(0);
}

// The callback runs under the same lock, so it sees a start whole and never
// stores an old cursor over it.
void start_sound(sound *s, int32_t volume)
{
    SDL_LockAudio();
    s->cursor = 0;
    s->volume = volume;
    SDL_UnlockAudio();
}

void close_audio()
{
    SDL_CloseAudio();
}
