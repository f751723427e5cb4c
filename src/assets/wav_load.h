// wav_load.h -- reading the game's RIFF WAVE sounds.
#pragma once

#include <cstdint>
#include <cstdio>

// Little-endian readers of the format.
uint32_t fread_le_short(FILE *f);
uint32_t fread_le_word(FILE *f);

// Reads a mono 8- or 16-bit WAVE file with the plain 44-byte header into a
// newly allocated array of signed 16-bit samples, trimmed of exact zeros at
// both ends, and writes their number through length.  Any file it cannot use
// ends the program with a message on standard error and status 1.
int16_t *wav_in(const char *name, int32_t *length);
