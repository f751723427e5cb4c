// audio_sdl.cpp -- the SDL side of sound: the device, its lock and its callback.
#include "platform/sdl/audio_sdl.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "assets/quiet_stderr.h"
#include "audio/mixer.h"

static void lock_audio()
{
    SDL_LockAudio();
}

static void unlock_audio()
{
    SDL_UnlockAudio();
}

void open_audio()
{
    SDL_AudioSpec desired{};
    desired.freq = 44100;
    desired.format = AUDIO_S16LSB;
    desired.channels = 1;
    desired.samples = mix_samples;
    desired.callback = audio_callback;
    desired.userdata = nullptr;
    // Without a sound device the sound library lists every way it tried;
    // the game says it in one line.
    held_stderr held = silence_stderr();
    int opened = SDL_OpenAudio(&desired, nullptr);
    restore_stderr(held);
    if (opened < 0) {
        fprintf(stderr, "Unable to open audio: %s\n", SDL_GetError());
        exit(1);
    }
    set_audio_lock({lock_audio, unlock_audio});
}

void play_audio()
{
    SDL_PauseAudio(0);
}

void pause_audio()
{
    SDL_PauseAudio(1);
}

void close_audio()
{
    SDL_CloseAudio();
}
