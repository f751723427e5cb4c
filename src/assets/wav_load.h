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
// refusals come in the order the file is opened and its header checked.
enum wav_status {
    wav_ok = 0,
    wav_not_found,      // no file of that name
    wav_cannot_open,    // the file is there but cannot be opened (permission, a link loop, ...)
    wav_not_a_file,     // the name holds a directory, a FIFO, a device: never read
    wav_file_too_large, // the file is larger than asset_file_max_bytes: never read
    wav_not_wave,       // no "RIFF" ... "WAVE"
    wav_unsupported,    // no 16-byte "fmt " block at byte 12, or no whole "data" header at byte 36
    wav_not_mono,       // a channel count other than 1
    wav_bad_bits,       // bits per sample other than 8 and 16
    wav_too_long,       // more samples than a sound may have
    wav_no_memory,      // the samples could not be allocated
};

// The longest sound the game takes: 10 seconds at the device's 44100 Hz.
// Its sounds are a bounce, a stroke and a fast stroke, each under a third of
// a second and started again at the next one; 10 seconds is thirty times the
// longest, and costs under 1 MiB.  A longer file (a header can promise 2^31
// samples, and a sparse file of 4 GiB holds them) would only cost memory and
// time at start-up.
constexpr uint32_t wav_most_samples = 10 * 44100;

// Reads a WAVE sound from an open file positioned at its start.  On wav_ok,
// *samples is a newly allocated array (the caller's) of *length signed 16-bit
// samples, trimmed of exact zeros at both ends (all-zero sound data gives
// one sample 0).  On a refusal nothing is allocated, *samples is null and
// *length 0.  Never exits.  A data block cut short by the end of the file
// gives the samples that are there, and the buffer grows with the samples
// really read, so a header that declares more than the file holds costs
// nothing.  A data block with more than most_samples samples in the file is
// refused once one more than that has been read.
wav_status wav_read(FILE *f, int16_t **samples, int32_t *length,
                    uint32_t most_samples = wav_most_samples);

// Opens the sound file called name without waiting on it (a directory, a
// FIFO or a device is refused, not read, and so is a file larger than
// asset_file_max_bytes, 4 MiB, from its size) and reads it as wav_read does.  A
// refusal is printed on standard error: one line that starts with the name
// and says why, or for a missing file the two lines that say so.  Never
// exits.
wav_status wav_load(const char *name, int16_t **samples, int32_t *length,
                    uint32_t most_samples = wav_most_samples);

// Reads a mono 8- or 16-bit WAVE file with the plain 44-byte header into a
// newly allocated array of signed 16-bit samples, trimmed of exact zeros at
// both ends, and writes their number through length.  Any file it cannot use
// ends the program with a message on standard error and status 1.  Called at
// start-up for each of the game's three sounds.
int16_t *wav_in(const char *name, int32_t *length);
