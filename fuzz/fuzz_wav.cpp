// fuzz_wav.cpp -- any file at all, given to the WAVE reader (the part that parses, not the exit).
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "assets/wav_load.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An empty input is an empty file.
    FILE *f =
        size > 0 ? fmemopen(const_cast<uint8_t *>(data), size, "rb") : fopen("/dev/null", "rb");
    if (!f)
        abort();
    int16_t *samples = reinterpret_cast<int16_t *>(1);
    int32_t length = -1;
    wav_status status = wav_read(f, &samples, &length);
    fclose(f);

    if (status != wav_ok) {
        if (samples || length != 0)
            abort(); // a refusal leaves nothing behind
        return 0;
    }
    // Never more samples than the file holds after its 44-byte header, but
    // at least one; trimmed of exact zeros at both ends unless all are zero.
    size_t bits = data[34] | data[35] << 8;
    size_t held = size > 44 ? (size - 44) / (bits / 8) : 0;
    if (!samples || length < 1 || static_cast<size_t>(length) > (held > 0 ? held : 1))
        abort();
    if (length > 1 && (samples[0] == 0 || samples[length - 1] == 0))
        abort();
    free(samples);
    return 0;
}
