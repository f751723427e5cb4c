// fuzz_png.cpp -- any file at all, given to the PNG loader in any pixel layout, within any limits.
//
// The first byte of an input picks the layout (its low three bits: 0 to 5 are
// the loader's modes, 6 and 7 layouts that do not exist); the rest is the
// file.  libpng refuses a header whose checksum is wrong, which a fuzzer that
// cannot see inside libpng would hardly ever get right; so unless bit 3 of the
// first byte is set, each whole chunk gets its right checksum before the
// loader sees it.  Bits 4 and 5 say what the name holds: a regular file (0 or
// 1), a directory (2) or a FIFO (3), which the loader must refuse without
// waiting.  With bit 6 set, the next 8 bytes are the limits the picture must
// keep to (minimum width and height, maximum width and height, 16 bits each,
// most significant byte first) and the file follows them.  The loader opens
// pictures by name, so each input is written to a file in a memory-backed
// folder first.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/png_load.h"
#include "fuzz_input.h"
#include "physics/world.h"

// The CRC-32 of PNG chunks (polynomial 0xedb88320, reflected).
static uint32_t crc32(const uint8_t *p, size_t n)
{
    uint32_t c = 0xffffffff;
    while (n--) {
        c ^= *p++;
        for (int i = 0; i < 8; i++)
            c = c & 1 ? 0xedb88320 ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

static uint32_t get32be(const uint8_t *p)
{
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Gives every chunk that lies wholly in the file the checksum of its type and data.
static void fix_checksums(std::vector<uint8_t> *file)
{
    size_t at = 8; // after the signature
    while (at + 12 <= file->size()) {
        size_t length = get32be(file->data() + at);
        if (length > file->size() - at - 12)
            break;
        uint32_t crc = crc32(file->data() + at + 4, length + 4);
        uint8_t *out = file->data() + at + 8 + length;
        for (int i = 0; i < 4; i++)
            out[i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        at += length + 12;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    int mode = data[0] & 7;
    bool fix = !(data[0] & 8);
    int holds = (data[0] >> 4) & 3;
    bool limited = data[0] & 0x40;
    size_t at = 1;
    png_limits limits{};
    if (limited) {
        if (size < 9)
            return 0;
        auto get16 = [data](size_t i) { return static_cast<uint16_t>(data[i] << 8 | data[i + 1]); };
        limits = {get16(1), get16(3), get16(5), get16(7)};
        at = 9;
    }
    std::vector<uint8_t> file(data + at, data + size);
    if (fix)
        fix_checksums(&file);
    const std::string &path = place_fuzz_input(".png", holds, file.data(), file.size());

    uint16_t width = 0, height = 0;
    uint8_t shift = 0;
    png_status why = png_ok;
    void *pixels = load_png_file(path.c_str(), &width, &height, &shift, mode, &why,
                                 limited ? &limits : nullptr);
    bool inside = !limited || (width >= limits.min_width && height >= limits.min_height &&
                               width <= limits.max_width && height <= limits.max_height);
    if (!pixels) {
        if (why == png_ok)
            abort(); // a failure must say why
        if ((holds >= 2) != (why == png_not_a_file))
            abort(); // only what is not a file is refused as such, and always
        if (why == png_outside_limits && inside)
            abort(); // refused within the limits
        return 0;
    }
    if (why != png_ok || holds >= 2 || mode > 5 || width == 0 || height == 0 || !inside)
        abort();
    if (shift != upperpower(width))
        abort();

    // Every element the layout promises must be there: read them all, so the
    // address sanitizer sees a buffer shorter than the callers will read.
    static const size_t element_bytes[6] = {4, 4, 1, 2, 4, 4};
    bool strided = mode == 0 || mode == 4;
    size_t count = strided ? size_t{height} << shift : size_t{width} * height;
    const volatile uint8_t *bytes = static_cast<const uint8_t *>(pixels);
    unsigned sum = 0;
    for (size_t i = 0; i < count * element_bytes[mode]; i++)
        sum += bytes[i];
    (void)sum;
    // The colour layouts keep the low half of each word free for the opacity.
    if (mode == 4 || mode == 5) {
        const uint32_t *words = static_cast<const uint32_t *>(pixels);
        for (size_t i = 0; i < count; i++)
            if (words[i] & 0xffff)
                abort();
    }
    free(pixels);
    return 0;
}
