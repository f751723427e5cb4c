// The mixer: playing a sound across buffers, loudness and its limit, rounding, wrap-around, the
// callback.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/mixer.h"

namespace
{

// The three game sounds are globals; each test gives them its own samples
// and puts them back to silence afterwards.
class Mixer : public testing::Test
{
  protected:
    void TearDown() override { bounce_sound = hit_sound = fast_sound = sound{}; }

    // An idle sound over the given samples.
    static sound make(std::vector<int16_t> *samples, int32_t gain)
    {
        sound s{};
        s.samples = samples->data();
        s.length = static_cast<int32_t>(samples->size());
        s.cursor = s.length;
        s.gain = gain;
        return s;
    }

    // One callback into a buffer that starts out as garbage.
    static std::vector<int16_t> callback()
    {
        std::vector<int16_t> out(mix_samples, 0x5a5a);
        audio_callback(nullptr, reinterpret_cast<uint8_t *>(out.data()), mix_samples * 2);
        return out;
    }
};

bool same(const sound &a, const sound &b)
{
    return a.samples == b.samples && a.length == b.length && a.cursor == b.cursor &&
           a.volume == b.volume && a.gain == b.gain;
}

} // namespace

TEST_F(Mixer, IdleSoundsGiveSilenceAndStayUntouched)
{
    std::vector<int16_t> a(300, 1000), b(10, -7), c(2000, 30000);
    bounce_sound = make(&a, 5120);
    hit_sound = make(&b, 102);
    fast_sound = make(&c, 256);
    bounce_sound.volume = 5000; // over the limit, but an idle sound is not looked at
    sound before[3] = {bounce_sound, hit_sound, fast_sound};
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(callback(), std::vector<int16_t>(mix_samples, 0));
    EXPECT_TRUE(same(bounce_sound, before[0]));
    EXPECT_TRUE(same(hit_sound, before[1]));
    EXPECT_TRUE(same(fast_sound, before[2]));
}

TEST_F(Mixer, ASoundPlaysAcrossBuffersAndStops)
{
    std::vector<int16_t> samples(700);
    for (int i = 0; i < 700; i++)
        samples[i] = static_cast<int16_t>(i + 1);
    fast_sound = make(&samples, 256);
    start_sound(&fast_sound, 65536); // unity: samples come out unchanged

    std::vector<int16_t> first = callback();
    for (int j = 0; j < mix_samples; j++)
        ASSERT_EQ(first[j], j + 1) << j;
    EXPECT_EQ(fast_sound.cursor, 512);

    std::vector<int16_t> second = callback();
    for (int j = 0; j < mix_samples; j++)
        ASSERT_EQ(second[j], j < 188 ? 513 + j : 0) << j;
    EXPECT_EQ(fast_sound.cursor, 700);

    EXPECT_EQ(callback(), std::vector<int16_t>(mix_samples, 0));
    EXPECT_EQ(fast_sound.cursor, 700);
}

TEST_F(Mixer, StartingAgainRestartsFromTheBeginning)
{
    std::vector<int16_t> samples(1500);
    for (int i = 0; i < 1500; i++)
        samples[i] = static_cast<int16_t>(i - 700);
    hit_sound = make(&samples, 256);
    start_sound(&hit_sound, 65536);
    callback();
    callback();
    EXPECT_EQ(hit_sound.cursor, 1024);
    start_sound(&hit_sound, 32768); // half as loud this time
    std::vector<int16_t> out = callback();
    for (int j = 0; j < mix_samples; j++)
        ASSERT_EQ(out[j], (j - 700) >> 1) << j;
    EXPECT_EQ(hit_sound.cursor, 512);
    EXPECT_EQ(hit_sound.volume, 32768);
}

// One sample through one sound: what it adds and what volume the record keeps.
TEST_F(Mixer, LoudnessLimitAndRounding)
{
    struct {
        int16_t sample;
        int32_t volume, gain;
        int16_t added;
        int32_t volume_after;
    } cases[] = {
        // The hit at about 0.4 (A = 26111); the shift rounds towards minus infinity.
        {10000, 65535, 102, 3984, 65535},
        {-10000, 65535, 102, -3985, 65535},
        {1, 65535, 102, 0, 65535},
        {-1, 65535, 102, -1, 65535},
        {-32768, 65535, 102, -13056, 65535},
        // Unity leaves samples as they are.
        {30000, 65536, 256, 30000, 65536},
        {-32768, 65536, 256, -32768, 65536},
        {32767, 65536, 256, 32767, 65536},
        // The fast sound: t = 40 stays, t = 41 is lowered to unity.
        {32767, 64000, 256, 31999, 64000},
        {32767, 68921, 256, 32767, 65536},
        {32767, 6859000, 256, 32767, 65536},
        // Just below the limit stays (exactly at it, 65536 above, is lowered to itself).
        {32767, 65535, 256, 32766, 65535},
        // The bounce: 5000 is lowered to 3276 (A = 65520).
        {32767, 5000, 5120, 32759, 3276},
        {-32768, 5000, 5120, -32760, 3276},
        {20000, 255, 5120, 1556, 255},
        // A negative volume, or a product that wraps negative, plays at full loudness.
        {1000, -1, 256, 1000, 65536},
        {1000, 2147483647, 256, 1000, 65536},
        {1000, -1, 5120, 999, 3276},
        // Silence still advances the cursor.
        {1000, 0, 102, 0, 0},
    };
    for (const auto &c : cases) {
        std::vector<int16_t> samples = {c.sample};
        bounce_sound = make(&samples, c.gain);
        start_sound(&bounce_sound, c.volume);
        std::vector<int16_t> out = callback();
        EXPECT_EQ(out[0], c.added) << c.sample << " at volume " << c.volume << " gain " << c.gain;
        EXPECT_EQ(bounce_sound.volume, c.volume_after) << c.volume << " gain " << c.gain;
        EXPECT_EQ(bounce_sound.cursor, 1);
        for (int j = 1; j < mix_samples; j++)
            ASSERT_EQ(out[j], 0);
    }
}

// The three sounds add up in 16 bits and wrap around instead of clipping.
TEST_F(Mixer, SumsWrapAround)
{
    struct {
        int16_t a, b, c, sum;
    } cases[] = {
        {30000, 10000, 0, -25536},
        {-30000, -10000, 0, 25536},
        {32767, 1, 0, -32768},
        {-32768, -1, 0, 32767},
        {30000, 10000, -10000, 30000}, // the order of the sounds does
                                       // not matter
        {100, 200, 300, 600},
    };
    for (const auto &c : cases) {
        std::vector<int16_t> a = {c.a}, b = {c.b}, s = {c.c};
        bounce_sound = make(&a, 256);
        hit_sound = make(&b, 256);
        fast_sound = make(&s, 256);
        start_sound(&bounce_sound, 65536);
        start_sound(&hit_sound, 65536);
        start_sound(&fast_sound, 65536);
        EXPECT_EQ(callback()[0], c.sum) << c.a << " + " << c.b << " + " << c.c;
    }
}

// The callback fills exactly the bytes it is given: a device that asks for
// a shorter or a longer buffer gets neither an overrun nor a gap.
TEST_F(Mixer, CallbackFillsTheBufferItIsGiven)
{
    std::vector<int16_t> samples(3000);
    for (int i = 0; i < 3000; i++)
        samples[i] = static_cast<int16_t>(i + 1);

    struct {
        int bytes;
        int32_t cursor_after;
    } cases[] = {
        {1024, 512}, {256, 128}, {2048, 1024},
        {6, 3},      {7, 3}, // an odd last byte is cleared, not mixed
        {0, 0},      {-4, 0},
    };
    for (const auto &c : cases) {
        fast_sound = make(&samples, 256);
        start_sound(&fast_sound, 65536);
        std::vector<uint8_t> buf(4096 + 64, 0xa5);
        audio_callback(nullptr, buf.data(), c.bytes);
        EXPECT_EQ(fast_sound.cursor, c.cursor_after) << c.bytes;
        const int16_t *out = reinterpret_cast<const int16_t *>(buf.data());
        for (int j = 0; j < c.cursor_after; j++)
            ASSERT_EQ(out[j], j + 1) << c.bytes << " bytes, sample " << j;
        int used = c.bytes > 0 ? c.bytes : 0;
        if (c.bytes % 2) {
            EXPECT_EQ(buf[used - 1], 0) << c.bytes;
        }
        for (size_t i = static_cast<size_t>(used); i < buf.size(); i++)
            ASSERT_EQ(buf[i], 0xa5) << c.bytes << " bytes: byte " << i << " was written";
    }
}

TEST_F(Mixer, SoundsShorterThanABufferMixTogether)
{
    std::vector<int16_t> a = {1000, 1000, 1000}, b(600, -20), c = {5, 6, 7, 8, 9};
    bounce_sound = make(&a, 256);
    hit_sound = make(&b, 256);
    fast_sound = make(&c, 256);
    start_sound(&bounce_sound, 65536);
    start_sound(&hit_sound, 32768);
    start_sound(&fast_sound, 65536);
    std::vector<int16_t> out = callback();
    std::vector<int16_t> expected(mix_samples, -10);
    int16_t head[] = {995, 996, 997, 8 - 10, 9 - 10};
    std::copy(head, head + 5, expected.begin());
    EXPECT_EQ(out, expected);
    EXPECT_EQ(bounce_sound.cursor, 3);
    EXPECT_EQ(hit_sound.cursor, 512);
    EXPECT_EQ(fast_sound.cursor, 5);
}
