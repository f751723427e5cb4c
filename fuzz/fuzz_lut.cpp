// fuzz_lut.cpp -- any file, and any change to a usable file, given to the table cache's reader.
//
// A cache file is 1798228 bytes, far more than a fuzzer mutates well, so an
// input is used twice: as a whole file, read from the disk as the game reads
// its cache (which must be refused unless it has exactly the right size),
// and as a patch over a usable file: its first three bytes give an offset,
// the rest is written over the file from there.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/file_read.h"
#include "physics/lut_file.h"

static std::vector<uint8_t> usable_file;
static std::vector<uint8_t> patched; // usable_file with the input written over it
static std::vector<uint8_t> encoded; // the table as a file, to compare with what was loaded
static uint64_t loaded_hash;         // the table as the last accepted file left it

// A usable file with made-up values that keep the generator's rules: each
// cell starts with a run of entries without a speed, never shorter than the
// row before's, repeating the last mid-height; the others have speeds and
// mid-heights spread over their whole ranges.
static void make_usable_file()
{
    lut_allocate();
    int16_t last = 0;
    for (int r = 0; r < lut_rows; r++)
        for (int j = 0; j < lut_columns; j++) {
            int run = r * 2 + j % 7 < lut_steps - 1 ? r * 2 + j % 7 : lut_steps - 1;
            min_angle[r][j] = static_cast<int16_t>(run);
            for (int k = 0; k < lut_steps; k++) {
                if (k < run) {
                    lut[r][j][k] = {-1, last};
                    continue;
                }
                int32_t speed = 1600 + (r * 7919 + j * 104729 + k * 31) % 34881;
                last = static_cast<int16_t>(-1024 + (r * 31 + j * 17 + k * 25) % 5121);
                lut[r][j][k] = {speed, last};
            }
        }
    usable_file.resize(lut_file_size);
    lut_encode(usable_file.data());
    if (!lut_file_usable(usable_file.data(), usable_file.size()))
        abort(); // the patches would never reach the reader's deeper checks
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

    // The same bytes as a file on the disk, read as the cache is read: never
    // more than a table's size.
    static const std::string path = "/tmp/fuzz_lut." + std::to_string(getpid());
    if (FILE *f = fopen(path.c_str(), "wb")) {
        bool written = fwrite(data, 1, size, f) == size;
        if (fclose(f) == 0 && written) {
            file_bytes read = read_whole_file(path.c_str(), lut_file_size);
            if (read.size != (size <= lut_file_size ? size : 0))
                abort();
            if (read.bytes && memcmp(read.bytes, data, read.size) != 0)
                abort();
            free_file_bytes(read);
        }
        remove(path.c_str());
    }

    if (size < 3)
        return 0;
    size_t at = (data[0] | data[1] << 8 | data[2] << 16) % lut_file_size;
    size_t n = size - 3 < lut_file_size - at ? size - 3 : lut_file_size - at;
    memcpy(patched.data() + at, data + 3, n);
    check_decode(patched.data(), patched.size());
    memcpy(patched.data() + at, usable_file.data() + at, n);
    return 0;
}
