// fuzz_wav.cpp -- any file at all, opened by name and read as a sound, with any longest sound.
//
// The first byte of an input says what the name holds (its low two bits: a
// regular file for 0 and 1, a directory for 2, a FIFO for 3, which the reader
// must refuse without waiting) and how many samples a sound may have (its
// upper six bits k: the game's own limit for 0, else k - 1); the rest is the
// file.  The reader opens sounds by name, so each input is written to a file
// in a memory-backed folder first.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "assets/wav_load.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    int holds = data[0] & 3;
    uint32_t k = data[0] >> 2;
    uint32_t most = k == 0 ? wav_most_samples : k - 1;
    const uint8_t *file = data + 1;
    size_t file_size = size - 1;
    const std::string &path = place_fuzz_input(".wav", holds, file, file_size);

    int16_t *samples = reinterpret_cast<int16_t *>(1);
    int32_t length = -1;
    wav_status status = wav_load(path.c_str(), &samples, &length, most);
    if ((holds >= 2) != (status == wav_not_a_file))
        abort(); // only what is not a file is refused as such, and always
    if (status == wav_not_found || status == wav_cannot_open)
        abort(); // the file is there and readable
    size_t bits = file_size >= 36 ? file[34] | file[35] << 8 : 0;
    size_t held = file_size > 44 && (bits == 8 || bits == 16) ? (file_size - 44) / (bits / 8) : 0;
    if (status != wav_ok) {
        if (samples || length != 0)
            abort(); // a refusal leaves nothing behind
        if (status == wav_too_long && held <= most)
            abort(); // refused though the file holds no more than may be
        return 0;
    }
    // Never more samples than the file holds after its 44-byte header, nor
    // than may be, but at least one; trimmed of exact zeros at both ends
    // unless all are zero.
    size_t at_most = held < most ? held : most;
    if (!samples || length < 1 || static_cast<size_t>(length) > (at_most > 0 ? at_most : 1))
        abort();
    if (length > 1 && (samples[0] == 0 || samples[length - 1] == 0))
        abort();
    free(samples);
    return 0;
}
