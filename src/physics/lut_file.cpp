// lut_file.cpp -- the stroke-speed table's memory, its cache file, and loading or building it at
// start-up.
#include "physics/lut_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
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

// The name of the temporary file a start writes the cache into, made before
// the file is created, and whether the file of that name is this start's:
// what the signal handler below needs, ready before it can run.
static char temporary_name[PATH_MAX];
static volatile sig_atomic_t temporary_ours;

// The signals that end a game while it writes the cache: the terminal's
// hang-up (closed, or the player logged out), Ctrl-C, and a polite kill.
// Each removes the temporary file on its way.
static const int ending_signals[] = {SIGHUP, SIGINT, SIGTERM};
constexpr int ending_signal_count = sizeof ending_signals / sizeof ending_signals[0];

// The handler does only what is safe in a signal handler: removes the file
// named beforehand, then lets the signal end the game as it would have
// without the game's handlers (it is acted on as the handler returns).
static void remove_temporary_and_end(int sig)
{
    if (temporary_ours)
        unlink(temporary_name);
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    sigaction(sig, &plain, nullptr);
    raise(sig);
}

// Holds the ending signals back; before, if given, receives the mask before.
static void hold_ending_signals(sigset_t *before)
{
    sigset_t held;
    sigemptyset(&held);
    for (int sig : ending_signals)
        sigaddset(&held, sig);
    pthread_sigmask(SIG_BLOCK, &held, before);
}

// Puts remove_temporary_and_end in place for the ending signals, keeping the
// handlers it replaces (SDL's, in the game) in before.  A signal the game was
// started to ignore (under nohup, or as a script's background job) stays
// ignored: it ends nothing.
static void take_ending_signals(struct sigaction (&before)[ending_signal_count])
{
    struct sigaction ours = {};
    ours.sa_handler = remove_temporary_and_end;
    sigemptyset(&ours.sa_mask);
    for (int sig : ending_signals)
        sigaddset(&ours.sa_mask, sig);
    for (int i = 0; i < ending_signal_count; i++) {
        sigaction(ending_signals[i], nullptr, &before[i]);
        bool ignored = !(before[i].sa_flags & SA_SIGINFO) && before[i].sa_handler == SIG_IGN;
        if (!ignored)
            sigaction(ending_signals[i], &ours, nullptr);
    }
}

static void give_back_ending_signals(const struct sigaction (&before)[ending_signal_count])
{
    for (int i = 0; i < ending_signal_count; i++)
        sigaction(ending_signals[i], &before[i], nullptr);
}

// Writes the file the safe way: into a new file of this start's own beside
// it, "<path>.<pid>-<n>.part", created for the purpose (never an existing
// file, never through a link), flushed to the disk, then renamed over path
// in one step.  So a reader sees the old file or the whole new one; games
// starting together each write their own and the last rename wins; and a
// link planted in the folder leads nowhere.  On any failure the new file is
// removed and path is left as it was; false then.  A hang-up, Ctrl-C or
// SIGTERM that comes meanwhile removes the new file and ends the game as the
// signal would have without the game (no status, the signal's own end),
// unless the game was started to ignore it; the handlers that were there
// before (SDL's) are back in place afterwards.  A game killed outright
// (kill -9, a power cut) leaves its file behind, for the next start to
// remove.
static bool save_file(const char *path, const uint8_t *bytes, size_t size)
{
    if (strlen(path) + 32 > sizeof temporary_name)
        return false;
    sigset_t mask_before;
    hold_ending_signals(&mask_before);
    struct sigaction handlers_before[ending_signal_count];
    take_ending_signals(handlers_before);
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; attempt++) {
        snprintf(temporary_name, sizeof temporary_name, "%s.%ld-%d.part", path,
                 static_cast<long>(getpid()), attempt);
        fd = open(temporary_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    bool saved = false;
    if (fd >= 0) {
        // From here a signal removes the file: one held back meanwhile is
        // acted on now.
        temporary_ours = 1;
        pthread_sigmask(SIG_SETMASK, &mask_before, nullptr);
        bool whole = write_all(fd, bytes, size) && fsync(fd) == 0;
        whole = close(fd) == 0 && whole;
        saved = whole && rename(temporary_name, path) == 0;
        if (!saved)
            unlink(temporary_name);
        hold_ending_signals(nullptr);
        temporary_ours = 0;
    }
    give_back_ending_signals(handlers_before);
    pthread_sigmask(SIG_SETMASK, &mask_before, nullptr);
    return saved;
}

// Each line is out before the work it announces starts.
static void progress(FILE *out, const char *text)
{
    fputs(text, out);
    fflush(out);
}

lut_source load_or_build_lut(const char *path, FILE *out, bool (*keep_building)())
{
    lut_allocate();
    remove_stale_temporaries(path);
    // Nothing more than a table's size is ever read: a larger file is
    // refused before its first byte.
    file_bytes file = read_whole_file(path, lut_file_size);
    if (file.bytes && lut_file_usable(file.bytes, file.size)) {
        progress(out, "Ballistics look-up table loading...");
        use_image(file.bytes, file);
        take_min_angle();
        progress(out, "Done\n");
        return lut_loaded;
    }
    free_file_bytes(file);

    progress(out, "Ballistics look-up table generation...");
    use_image(built_image, {nullptr, 0, false});
    if (!lut_generate(0, keep_building)) {
        progress(out, "Stopped\n");
        return lut_stopped;
    }
    complete_image();
    // Without the file the game still plays; the next start builds it again.
    save_file(path, image, lut_file_size);
    progress(out, "Done\n");
    return lut_built;
}

bool ballistics_lut_file(const char *path, FILE *out)
{
    return load_or_build_lut(path, out) == lut_loaded;
}

void ballistics_lut()
{
    ballistics_lut_file("ballistics_lut.dat", stdout);
}
