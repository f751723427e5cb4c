// audio_device.cpp -- the SDL side of sound: the device and the start-up loading.
#include "audio/audio_device.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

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

// Not built yet: the sounds stay empty and silent.
void load_sounds()
{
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
