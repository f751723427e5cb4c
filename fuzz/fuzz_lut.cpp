// fuzz_lut.cpp -- any file, and any change to a usable file, given to the table cache's reader.
//
// A cache file is 1798228 bytes, far more than a fuzzer mutates well, so an
// input is used twice: as a whole file (which must be refused unless it has
// exactly the right size), and as a patch over a usable file: its first three
// bytes give an offset, the rest is written over the file from there.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "physics/lut_file.h"

static std::vector<uint8_t> usable_file;
static std::vector<uint8_t> patched; // usable_file with the input written over it
static std::vector<uint8_t> encoded; // the table as a file, to compare with what was loaded
static uint64_t loaded_hash;         // the table as the last accepted file left it

// A usable file with made-up values: each cell starts with a run of entries
// without a speed, the others have speeds spread over the whole range.
static void make_usable_file()
{
    lut_allocate();
    for (int r = 0; r < lut_rows; r++)
        for (int j = 0; j < lut_columns; j++) {
            int run = (r * lut_columns + j) % (lut_steps + 1);
            min_angle[r][j] = static_cast<int16_t>(run);
            for (int k = 0; k < lut_steps; k++) {
                int32_t speed = k < run ? -1 : 1600 + (r * 7919 + j * 104729 + k * 31) % 34881;
                lut[r][j][k] = {speed, static_cast<int16_t>(k * 25 - 958)};
            }
        }
    usable_file.resize(lut_file_size);
    lut_encode(usable_file.data());
    patched = usable_file;
    encoded = usable_file;
}

// A fingerprint of the whole table (FNV-1a over every value).
static uint64_t table_hash()
{
    uint64_t h = 14695981039346656037u;
    auto mix = [&h](uint32_t v) { h = (h ^ v) * 1099511628211u; };
    for (int r = 0; r < lut_rows; r++)
        for (int j = 0; j < lut_columns; j++) {
            mix(static_cast<uint16_t>(min_angle[r][j]));
            for (int k = 0; k < lut_steps; k++) {
                mix(static_cast<uint32_t>(lut[r][j][k].speed));
                mix(static_cast<uint16_t>(lut[r][j][k].mid_height));
            }
        }
    return h;
}

// Whether a table loaded from a file holds only what striking can use.
static bool table_usable()
{
    for (int r = 0; r < lut_rows; r++)
        for (int j = 0; j < lut_columns; j++) {
            if (min_angle[r][j] < 0 || min_angle[r][j] > lut_steps)
                return false;
            for (int k = 0; k < lut_steps; k++) {
                int32_t s = lut[r][j][k].speed;
                if (s != -1 && (s < 1600 || s > 36480))
                    return false;
            }
        }
    return true;
}

// Decodes file; a refused file must leave the table as it was, an accepted
// one must be usable and encode back to the very same bytes.
static void check_decode(const uint8_t *file, size_t size)
{
    if (!lut_decode(file, size)) {
        if (table_hash() != loaded_hash)
            abort();
        return;
    }
    if (size != lut_file_size || !table_usable())
        abort();
    lut_encode(encoded.data());
    if (memcmp(encoded.data(), file, size) != 0)
        abort();
    loaded_hash = table_hash();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (usable_file.empty()) {
        make_usable_file();
        loaded_hash = table_hash();
    }
    check_decode(data, size);

    if (size < 3)
        return 0;
    size_t at = (data[0] | data[1] << 8 | data[2] << 16) % lut_file_size;
    size_t n = size - 3 < lut_file_size - at ? size - 3 : lut_file_size - at;
    memcpy(patched.data() + at, data + 3, n);
    check_decode(patched.data(), patched.size());
    memcpy(patched.data() + at, usable_file.data() + at, n);
    return 0;
}
