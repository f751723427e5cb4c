// lut_file.cpp -- the stroke-speed table's memory, its cache file, and loading or building it at
// start-up.
#include "physics/lut_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "assets/file_read.h"

// The table's block: the cache file's image.  The parameter block, then for
// each cell, row by row, its min_angle and its entries, little-endian as in
// the file and as the machine holds numbers (the build accepts little-endian
// machines only), so that a file is used as it was read.  A table loaded
// from its file stays in the memory the file was read into; a table built
// (or copied in) lives in built_image.
constexpr size_t header_bytes = 4 * lut_params_words;
constexpr size_t cell_bytes = 2 + lut_steps * sizeof(lut_entry);
static uint8_t built_image[lut_file_size];
static uint8_t *image = built_image;
static file_bytes image_file = {nullptr, 0, false}; // the file's copy image lies in, if any
static lut_entry *cell_entries[lut_rows][lut_columns];
static lut_entry **row_cells[lut_rows];
static int16_t min_angle_values[lut_rows][lut_columns];
static int16_t *min_angle_rows[lut_rows];

static uint8_t *cell_in_image(int r, int j)
{
    return image + header_bytes + static_cast<size_t>(r * lut_columns + j) * cell_bytes;
}

// Points the table at an image: built_image, or the copy of a cache file,
// which it keeps from then on (giving back the copy it had before).
static void use_image(uint8_t *base, file_bytes file)
{
    image = base;
    for (int r = 0; r < lut_rows; r++)
        for (int j = 0; j < lut_columns; j++)
            cell_entries[r][j] = reinterpret_cast<lut_entry *>(cell_in_image(r, j) + 2);
    if (image_file.bytes != file.bytes)
        free_file_bytes(image_file);
    image_file = file;
}

void lut_allocate()
{
    if (lut)
        return;
    for (int r = 0; r < lut_rows; r++) {
        row_cells[r] = cell_entries[r];
        min_angle_rows[r] = min_angle_values[r];
    }
    use_image(built_image, {nullptr, 0, false});
    lut = row_cells;
    min_angle = min_angle_rows;
}

static uint8_t *put16(uint8_t *p, int32_t v)
{
    uint32_t b = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(b);
    p[1] = static_cast<uint8_t>(b >> 8);
    return p + 2;
}

static uint8_t *put32(uint8_t *p, int32_t v)
{
    uint32_t b = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(b >> (8 * i));
    return p + 4;
}

static int16_t get16(const uint8_t *p)
{
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
}

static int32_t get32(const uint8_t *p)
{
    uint32_t b = 0;
    for (int i = 0; i < 4; i++)
        b |= static_cast<uint32_t>(p[i]) << (8 * i);
    return static_cast<int32_t>(b);
}

// The parameter block and the min_angle values into the image, which then
// holds the whole file.
static void complete_image()
{
    uint8_t *p = image;
    for (int32_t word : lut_params)
        p = put32(p, word);
    for (int r = 0; r < lut_rows; r++)
        for (int j = 0; j < lut_columns; j++)
            put16(cell_in_image(r, j), min_angle[r][j]);
}

// min_angle from an image that holds a file.
static void take_min_angle()
{
    for (int r = 0; r < lut_rows; r++)
        for (int j = 0; j < lut_columns; j++)
            min_angle[r][j] = get16(cell_in_image(r, j));
}

void lut_encode(uint8_t *file)
{
    complete_image();
    memcpy(file, image, lut_file_size);
}

// The mid-heights of the strokes that have a speed lie between -958 and 3731
// in the table these settings make.  A stroke's path is concave (gravity
// bends it down, and drag only slows it), so at half its distance it is at
// least half-way to a target no lower than -2048: about -1024; the test of
// the generated table checks both bounds.  Anything outside them is damage.
constexpr int32_t mid_height_low = -1024;
constexpr int32_t mid_height_high = 4096;

// A file of the right size and parameter block can still be damaged.  What
// the generator guarantees of every table it builds, and what is checked
// here, cell by cell in generation order:
//   - every cell has strokes with a speed, and those without one are the
//     flattest, a leading run: min_angle is the length of that run (0..145),
//     and every entry from min_angle on has a speed within 1600..36480;
//   - min_angle never decreases from one row to the next in a column (a
//     higher target needs a steeper slope);
//   - an entry without a speed repeats the mid_height of the last entry that
//     got one (0 before the first), and the others lie within the bounds
//     above.
// A speed or mid_height changed to another value that keeps all of this
// (one speed off by one, say) is not detected: only recomputing the entry
// would tell.
bool lut_file_usable(const uint8_t *file, size_t size)
{
    if (size != lut_file_size)
        return false;
    const uint8_t *p = file;
    for (int32_t word : lut_params) {
        if (get32(p) != word)
            return false;
        p += 4;
    }
    int16_t previous_row[lut_columns] = {};
    int16_t last_mid = 0;
    for (int r = 0; r < lut_rows; r++)
        for (int j = 0; j < lut_columns; j++) {
            int16_t first = get16(p);
            p += 2;
            if (first < previous_row[j] || first > lut_steps - 1)
                return false;
            previous_row[j] = first;
            for (int k = 0; k < lut_steps; k++, p += 6) {
                int32_t speed = get32(p);
                int16_t mid = get16(p + 4);
                if (k < first) {
                    if (speed != lut_no_speed || mid != last_mid)
                        return false;
                } else {
                    if (speed < lut_slowest || speed > lut_fastest || mid < mid_height_low ||
                        mid > mid_height_high)
                        return false;
                    last_mid = mid;
                }
            }
        }
    return true;
}

bool lut_decode(const uint8_t *file, size_t size)
{
    if (!lut_file_usable(file, size))
        return false;
    memcpy(built_image, file, lut_file_size);
    use_image(built_image, {nullptr, 0, false});
    take_min_angle();
    return true;
}

// Writes size bytes all out to fd.
static bool write_all(int fd, const uint8_t *bytes, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, bytes + done, size - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes the file the safe way: into a new file of this start's own beside
// it, created for the purpose (never an existing file, never through a
// link), flushed to the disk, then renamed over path in one step.  So a
// reader sees the old file or the whole new one; games starting together
// each write their own and the last rename wins; and a link planted in the
// folder leads nowhere.  On any failure the new file is removed and path is
// left as it was; false then.
static bool save_file(const char *path, const uint8_t *bytes, size_t size)
{
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
        temp = std::string(path) + "." + std::to_string(getpid()) + "-" + std::to_string(attempt) +
               ".part";
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    bool whole = write_all(fd, bytes, size) && fsync(fd) == 0;
    whole = close(fd) == 0 && whole;
    if (whole && rename(temp.c_str(), path) == 0)
        return true;
    unlink(temp.c_str());
    return false;
}

// Each line is out before the work it announces starts.
static void progress(FILE *out, const char *text)
{
    fputs(text, out);
    fflush(out);
}

bool ballistics_lut_file(const char *path, FILE *out)
{
    lut_allocate();
    // Nothing more than a table's size is ever read: a larger file is
    // refused before its first byte.
    file_bytes file = read_whole_file(path, lut_file_size);
    if (file.bytes && lut_file_usable(file.bytes, file.size)) {
        progress(out, "Ballistics look-up table loading...");
        use_image(file.bytes, file);
        take_min_angle();
        progress(out, "Done\n");
        return true;
    }
    free_file_bytes(file);

    progress(out, "Ballistics look-up table generation...");
    use_image(built_image, {nullptr, 0, false});
    lut_generate();
    complete_image();
    // Without the file the game still plays; the next start builds it again.
    save_file(path, image, lut_file_size);
    progress(out, "Done\n");
    return false;
}

void ballistics_lut()
{
    ballistics_lut_file("ballistics_lut.dat", stdout);
}
