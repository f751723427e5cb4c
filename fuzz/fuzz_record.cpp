// fuzz_record.cpp -- any file as a match's record: the reader, and the replay of what it accepts.
//
// An input is used twice: as a whole file, read as --replay reads one, and
// as a patch over a sound record (a network match's and a local match's, in
// turn): its first two bytes give an offset, the rest is written over the
// record from there.  An accepted record must play to its end through the
// game's own frame, as many frames or ticks as it says, whatever they hold.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "game/game.h"
#include "physics/lut_file.h"
#include "record/record.h"
#include "record/replay.h"

namespace
{

std::vector<uint8_t> sound[2]; // a network record and a local one

std::vector<uint8_t> file_of(const std::string &path)
{
    std::vector<uint8_t> bytes;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        abort();
    int c;
    while ((c = fgetc(f)) != EOF)
        bytes.push_back(static_cast<uint8_t>(c));
    fclose(f);
    return bytes;
}

void make_sound_records()
{
    static record_writer w;
    char why[128];
    std::string path =
        fuzz_input_path.empty() ? "/tmp/fuzz_record_seed" : fuzz_input_path + ".seed";
    if (!record_create(&w, path.c_str(), record_network, 1, 7, 1000, why, sizeof why))
        abort();
    for (int t = 0; t < 300; t++)
        record_tick(&w, static_cast<uint8_t>(t / 40 % 16), static_cast<uint8_t>(t / 25 % 16));
    record_finish(&w, 0, why, sizeof why);
    sound[0] = file_of(path);
    if (!record_create(&w, path.c_str(), record_local, 0, 7, 5000, why, sizeof why))
        abort();
    for (int f = 0; f < 300; f++) {
        // Keypad 1 pressed and let go in turn every 50 frames.
        frame_commands c = {{command_cpu, 0}};
        if (f % 50 == 0)
            c.box[1] = command_wrote_plus | (f % 100 == 0 ? command_plus : 0);
        record_frame(&w, 5000 + 15 * static_cast<uint32_t>(f) + static_cast<uint32_t>(f % 7 == 0),
                     c);
    }
    record_finish(&w, 0, why, sizeof why);
    sound[1] = file_of(path);
    remove(path.c_str());
}

void read_and_play(const uint8_t *bytes, size_t size)
{
    const std::string &path = place_fuzz_input(".rec", 0, bytes, size);
    static record_file f;
    char why[256];
    if (!record_read(path.c_str(), &f, why, sizeof why)) {
        if (f.bytes || !why[0])
            abort(); // a refusal says why and keeps nothing
        return;
    }
    static record_replay r;
    replay_start(&r, f);
    while (replay_step(&r, {nullptr, nullptr, nullptr}, nullptr)) {
    }
    if (static_cast<uint32_t>(r.played) != f.total || r.cursor.damaged)
        abort(); // accepted, but not playable to its end
    record_free(&f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool table = (lut_allocate(), lut_generate(), true);
    (void)table;
    if (sound[0].empty())
        make_sound_records();

    read_and_play(data, size);
    if (size < 2)
        return 0;
    std::vector<uint8_t> &base = sound[data[0] & 1];
    std::vector<uint8_t> patched = base;
    size_t at = (data[0] >> 1 | data[1] << 7) % patched.size();
    size_t n = size - 2 < patched.size() - at ? size - 2 : patched.size() - at;
    memcpy(patched.data() + at, data + 2, n);
    read_and_play(patched.data(), patched.size());
    return 0;
}
