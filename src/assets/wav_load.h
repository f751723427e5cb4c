// wav_load.h -- reading the game's RIFF WAVE sounds.
#pragma once

#include <cstdint>
#include <cstdio>

// Little-endian readers of the format.  A byte past the end of the file
// reads as 0, so a cut-off header can only fail the checks, never pass them
// with leftovers.
uint32_t fread_le_short(FILE *f);
uint32_t fread_le_word(FILE *f);

// What the reader made of a file: the sound, or why it cannot be used.  The
// refusals come in the order the header is checked.
enum wav_status {
    wav_ok = 0,
    wav_not_found,   // the file cannot be opened
    wav_not_wave,    // no "RIFF" ... "WAVE"
    wav_unsupported, // no 16-byte "fmt " block at byte 12, or no whole "data" header at byte 36
    wav_not_mono,    // a channel count other than 1
    wav_bad_bits,    // bits per sample other than 8 and 16
    wav_no_memory,   // the samples could not be allocated
};

// Reads a WAVE sound from an open file positioned at its start.  On wav_ok,
// *samples is a newly allocated array (the caller's) of *length signed 16-bit
// samples, trimmed of exact zeros at both ends (all-zero sound data gives
// one sample 0).  On a refusal nothing is allocated, *samples is null and
// *length 0.  Never exits.  A data block cut short by the end of the file
// gives the samples that are there, and the buffer grows with the samples
// really read, so a header that declares more than the file holds costs
// nothing.
wav_status wav_read(FILE *f, int16_t **samples, int32_t *length);

// Prints the game's one message for a refusal of the file called name.
void wav_print_refusal(FILE *to, wav_status status, const char *name);

// Reads a mono 8- or 16-bit WAVE file with the plain 44-byte header into a
// newly allocated array of signed 16-bit samples, trimmed of exact zeros at
// both ends, and writes their number through length.  Any file it cannot use
// ends the program with a message on standard error and status 1.  Called at
// start-up for each of the game's three sounds.
int16_t *wav_in(const char *name, int32_t *length);
