// wav_load.cpp -- the WAVE reader: the plain 44-byte header, 8- and 16-bit mono samples.
#include "assets/wav_load.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "assets/regular_file.h"

// The header's tags, as the 4-byte little-endian reader returns them.
constexpr uint32_t tag_riff = 0x46464952; // "RIFF"
constexpr uint32_t tag_wave = 0x45564157; // "WAVE"
constexpr uint32_t tag_fmt = 0x20746D66;  // "fmt "
constexpr uint32_t tag_data = 0x61746164; // "data"

// Samples read before the buffer first has to grow.  The buffer then doubles,
// so it never holds more than twice what the file really has, whatever size
// the header declares.
constexpr uint32_t first_capacity = 4096;

static uint32_t byte_or_zero(FILE *f)
{
    int b = getc(f);
    return b == EOF ? 0 : static_cast<uint32_t>(b);
}

uint32_t fread_le_short(FILE *f)
{
    uint32_t b0 = byte_or_zero(f);
    uint32_t b1 = byte_or_zero(f);
    return b0 | b1 << 8;
}

uint32_t fread_le_word(FILE *f)
{
    uint32_t b0 = byte_or_zero(f);
    uint32_t b1 = byte_or_zero(f);
    uint32_t b2 = byte_or_zero(f);
    uint32_t b3 = byte_or_zero(f);
    return b0 | b1 << 8 | b2 << 16 | b3 << 24;
}

// Reads up to wanted samples, stopping early at the end of the file (an odd
// last byte of 16-bit data is dropped).  8-bit samples are unsigned around
// 128 and become (b - 128) * 256; 16-bit ones are signed, low byte first.
static wav_status read_samples(FILE *f, uint32_t bits, uint32_t wanted, int16_t **out,
                               uint32_t *count)
{
    int16_t *buf = nullptr;
    uint32_t capacity = 0;
    uint32_t n = 0;
    while (n < wanted) {
        int b0 = getc(f);
        if (b0 == EOF)
            break;
        int16_t value;
        if (bits == 8) {
            value = static_cast<int16_t>((b0 - 128) * 256);
        } else {
            int b1 = getc(f);
            if (b1 == EOF)
                break;
            value = static_cast<int16_t>(static_cast<uint16_t>(b0 | b1 << 8));
        }
        if (n == capacity) {
            uint32_t grown = capacity == 0 ? first_capacity : capacity * 2;
            if (grown > wanted || grown < capacity)
                grown = wanted;
            void *bigger = realloc(buf, static_cast<size_t>(grown) * sizeof *buf);
            if (!bigger) {
                free(buf);
                return wav_no_memory;
            }
            buf = static_cast<int16_t *>(bigger);
            capacity = grown;
        }
        buf[n++] = value;
    }
    *out = buf;
    *count = n;
    return wav_ok;
}

wav_status wav_read(FILE *f, int16_t **samples, int32_t *length, uint32_t most_samples)
{
    *samples = nullptr;
    *length = 0;

    // The 13 header fields, in file order.
    uint32_t riff = fread_le_word(f);
    fread_le_word(f); // RIFF size
    uint32_t wave = fread_le_word(f);
    uint32_t fmt = fread_le_word(f);
    uint32_t fmt_size = fread_le_word(f);
    fread_le_short(f); // format code: any is read as plain samples
    uint32_t channels = fread_le_short(f);
    fread_le_word(f);  // sample rate: every sound plays at the device's 44100 Hz
    fread_le_word(f);  // bytes per second
    fread_le_short(f); // block alignment
    uint32_t bits = fread_le_short(f);
    uint32_t data = fread_le_word(f);
    uint32_t data_size = fread_le_word(f);
    // A file that ends inside the header has no usable "data" block header.
    bool header_whole = !feof(f) && !ferror(f);

    if (riff != tag_riff || wave != tag_wave)
        return wav_not_wave;
    if (fmt != tag_fmt || fmt_size != 16 || data != tag_data || !header_whole)
        return wav_unsupported;
    if (channels != 1)
        return wav_not_mono;
    if (bits != 8 && bits != 16)
        return wav_bad_bits;

    // One sample more than may be kept tells a sound that is too long, however
    // many its header declares.
    if (most_samples > INT32_MAX - 1)
        most_samples = INT32_MAX - 1;
    uint32_t wanted = data_size / (bits / 8);
    if (wanted > most_samples + 1)
        wanted = most_samples + 1;
    int16_t *all;
    uint32_t n;
    if (read_samples(f, bits, wanted, &all, &n) != wav_ok)
        return wav_no_memory;
    if (n > most_samples) {
        free(all);
        return wav_too_long;
    }

    // Cut the exact zeros at both ends; silence everywhere leaves one zero.
    uint32_t first = 0;
    while (first < n && all[first] == 0)
        first++;
    uint32_t last = 0;
    if (first == n) {
        first = 0;
    } else {
        last = n - 1;
        while (all[last] == 0)
            last--;
    }
    uint32_t kept = last - first + 1;

    int16_t *result = static_cast<int16_t *>(malloc(static_cast<size_t>(kept) * sizeof *result));
    if (!result) {
        free(all);
        return wav_no_memory;
    }
    if (n == 0)
        result[0] = 0;
    else
        memcpy(result, all + first, static_cast<size_t>(kept) * sizeof *result);
    free(all);

    *samples = result;
    *length = static_cast<int32_t>(kept);
    return wav_ok;
}

// Prints the game's message for a refusal of the file called name: one line
// that starts with the name, or for a missing file the two lines that say so.
// why_not_opened says why the file could not be opened, file_size how large
// it is.
static void print_refusal(FILE *to, wav_status status, const char *name, const char *why_not_opened,
                          long long file_size, uint32_t most_samples)
{
    switch (status) {
    case wav_ok:
        break;
    case wav_not_found:
        fprintf(to, "The sound file %s could not be found\nExiting with error.\n", name);
        break;
    case wav_cannot_open:
    case wav_not_a_file:
        fprintf(to, "%s: %s\n", name, why_not_opened);
        break;
    case wav_file_too_large:
        fprintf(to, "%s: %lld bytes, larger than the %lld MiB a sound file may be\n", name,
                file_size, asset_file_max_bytes >> 20);
        break;
    case wav_not_wave:
        fprintf(to, "%s: This file is not in WAVE format\n", name);
        break;
    case wav_unsupported:
        fprintf(to, "%s: This WAVE file format is not currently supported\n", name);
        break;
    case wav_not_mono:
        fprintf(to, "%s: Only mono sounds are supported\n", name);
        break;
    case wav_bad_bits:
        fprintf(to, "%s: Only 8-bit and 16-bit WAVs are currently supported\n", name);
        break;
    case wav_too_long:
        fprintf(to, "%s: more than %lu samples, longer than the %g seconds a sound may last\n",
                name, static_cast<unsigned long>(most_samples), most_samples / 44100.0);
        break;
    case wav_no_memory:
        fprintf(to, "malloc returned null on %s samples\n", name);
        break;
    }
}

wav_status wav_load(const char *name, int16_t **samples, int32_t *length, uint32_t most_samples)
{
    *samples = nullptr;
    *length = 0;
    wav_status status;
    opened_file opened = open_regular_file(name);
    const char *why_not_opened = opened.file ? "" : open_failure(opened);
    if (opened.file && opened.size > asset_file_max_bytes) {
        status = wav_file_too_large;
        fclose(opened.file);
    } else if (opened.file) {
        status = wav_read(opened.file, samples, length, most_samples);
        fclose(opened.file);
    } else if (opened.not_regular) {
        status = wav_not_a_file;
    } else {
        // Only a name that is not there gets the message for a missing file.
        status = opened.error == ENOENT ? wav_not_found : wav_cannot_open;
    }
    if (status != wav_ok)
        print_refusal(stderr, status, name, why_not_opened, opened.size, most_samples);
    return status;
}

int16_t *wav_in(const char *name, int32_t *length)
{
    int16_t *samples = nullptr;
    if (wav_load(name, &samples, length) != wav_ok)
        exit(1);
    return samples;
}
