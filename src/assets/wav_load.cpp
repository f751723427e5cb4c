// wav_load.cpp -- the WAVE reader.
#include "assets/wav_load.h"

// Not built yet.
uint32_t fread_le_short(FILE *) { return 0; }
uint32_t fread_le_word(FILE *) { return 0; }
int16_t *wav_in(const char *, int32_t *length)
{
    *length = 0;
    return nullptr;
}
