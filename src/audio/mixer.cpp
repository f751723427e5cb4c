// mixer.cpp -- starting sounds and mixing them on the audio thread.
#include "audio/mixer.h"

sound bounce_sound;
sound hit_sound;
sound fast_sound;

// Not built yet: nothing plays.
void stream_sound(sound *, int16_t *) {}
void audio_callback(void *, uint8_t *, int) {}
