// The audio device as the game opens it, recorded by SDL's disk driver.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/wav_load.h"
#include "audio/mixer.h"
#include "platform/sdl/audio_sdl.h"
#include "support/files.h"
#include "support/process.h"

namespace fs = std::filesystem;

namespace
{

std::vector<int16_t> load(const std::string &path)
{
    int32_t length;
    int16_t *samples = wav_in(path.c_str(), &length);
    std::vector<int16_t> v(samples, samples + length);
    free(samples);
    return v;
}

// Reads a sound's cursor the way the game's thread must: under the lock.
int32_t cursor_of(const sound *s)
{
    SDL_LockAudio();
    int32_t cursor = s->cursor;
    SDL_UnlockAudio();
    return cursor;
}

struct play {
    sound *s;
    const char *file;
    int32_t volume;
    int32_t amplitude; // what the mixer makes of volume and gain
};

} // namespace

// Plays the game's three sounds one after another through the real device,
// which the disk driver writes to a file, and finds each one in that stream
// exactly as mixed: starting at the first sample of a buffer, scaled, whole,
// with silence everywhere else.
TEST(AudioDevice, DiskDriverRecordsEachSoundAsMixed)
{
    std::string dir = make_scratch_dir("disk");
    std::string raw = dir + "/stream.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1); // ms between buffers; 150 by default
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();

    // The sounds are read from the working directory, as in the game.
    fs::path here = fs::current_path();
    fs::current_path(source_path("data"));
    open_audio();
    load_sounds();
    play_audio();
    fs::current_path(here);

    struct {
        const sound *s;
        const char *file;
        int32_t gain;
    } loaded[] = {
        {&bounce_sound, "sounds/finished/ball_bounce.wav", 5120},
        {&hit_sound, "sounds/hit2.bmp.wav", 102},
        {&fast_sound, "sounds/fast2.wav", 256},
    };
    for (const auto &l : loaded) {
        std::vector<int16_t> samples = load(source_path("data/") + l.file);
        SDL_LockAudio();
        sound s = *l.s;
        SDL_UnlockAudio();
        EXPECT_EQ(std::vector<int16_t>(s.samples, s.samples + s.length), samples) << l.file;
        EXPECT_EQ(s.cursor, s.length) << l.file;
        EXPECT_EQ(s.volume, 0) << l.file;
        EXPECT_EQ(s.gain, l.gain) << l.file;
    }

    play plays[] = {
        {&hit_sound, "sounds/hit2.bmp.wav", 65535, 26111},
        {&bounce_sound, "sounds/finished/ball_bounce.wav", 5000, 65520}, // lowered to 3276
        {&fast_sound, "sounds/fast2.wav", 64000, 64000},
    };
    for (const play &p : plays) {
        start_sound(p.s, p.volume);
        for (int waited = 0; cursor_of(p.s) < p.s->length && waited < 20000; waited++)
            SDL_Delay(1);
        ASSERT_EQ(cursor_of(p.s), p.s->length) << p.file << " did not play to its end";
    }
    close_audio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    EXPECT_EQ(bounce_sound.volume, 3276);

    std::vector<uint8_t> bytes = read_bytes(raw);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.size() % 1024, 0u) << "the device writes whole 512-sample buffers";
    std::vector<int16_t> stream(bytes.size() / 2);
    for (size_t i = 0; i < stream.size(); i++)
        stream[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);

    size_t pos = 0;
    for (const play &p : plays) {
        std::vector<int16_t> expected;
        for (int16_t s : load(source_path("data/") + p.file))
            expected.push_back(static_cast<int16_t>((s * p.amplitude) >> 16));
        size_t lead = 0; // a fade-in may begin with samples that mix to 0
        while (expected[lead] == 0)
            lead++;
        size_t first = pos;
        while (first < stream.size() && stream[first] == 0)
            first++;
        ASSERT_GE(first, pos + lead) << p.file;
        size_t start = first - lead;
        EXPECT_EQ(start % mix_samples, 0u) << p.file << " does not start a buffer";
        ASSERT_LE(start + expected.size(), stream.size()) << p.file;
        std::vector<int16_t> got(stream.begin() + static_cast<long>(start),
                                 stream.begin() + static_cast<long>(start + expected.size()));
        EXPECT_EQ(got, expected) << p.file;
        pos = start + expected.size();
    }
    for (size_t i = pos; i < stream.size(); i++)
        ASSERT_EQ(stream[i], 0) << "sound after the last play, at sample " << i;
    fs::remove_all(dir);
}
