// make_sounds.cpp -- synthesises the game's three sounds: the bounce, the hit and the fast stroke.
//
// Usage: make_sounds <data folder>
//
// Writes "sounds/finished/ball_bounce.wav", "sounds/hit2.bmp.wav" and
// "sounds/fast2.wav" under the folder: mono, 16-bit, 44100 Hz, plain 44-byte
// header.  The output is the same, byte for byte, on every run: the noise is
// seeded and every sample is computed in integers (the few constants that
// need exp or sin are rounded to integers before use).
//
// The three sounds:
// - bounce: a soft thump of the ball on the court.  A low sine whose pitch
//   drops from 180 to 90 Hz, dying away within a tenth of a second, with a
//   little dull noise for the moment of contact.
// - hit: a crisp hit of the ball on a player.  A short burst of bright noise
//   (the crack) over three quickly damped tones (the body of the hit).
// - fast: a rising whoosh after a fast stroke.  Noise through a resonant
//   band-pass filter, two stages deep, whose centre sweeps from 350 Hz up to 3500 Hz while
//   the sound swells and fades.
// Each starts and ends with a short fade so that it neither clicks when the
// game starts it nor when it runs out.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{

constexpr int32_t rate = 44100;           // samples per second
constexpr int64_t one = int64_t{1} << 30; // unity in the Q30 fixed point used throughout

// Samples in a number of milliseconds.
constexpr int32_t ms(int32_t t)
{
    return t * rate / 1000;
}

// White noise from a seeded xorshift generator, -32768..32767.
struct noise_source {
    uint32_t state;
};

int64_t white(noise_source *n)
{
    uint32_t x = n->state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    n->state = x;
    return static_cast<int64_t>(x >> 16) - 32768;
}

// Per-sample factor (Q30) of an exponential decay with time constant tau_ms.
int64_t decay_factor(double tau_ms)
{
    return std::llround(static_cast<double>(one) * std::exp(-1000.0 / (tau_ms * rate)));
}

// Coefficient (Q30) of a one-pole low-pass filter with its corner at hz.
int64_t lowpass_coeff(double hz)
{
    return std::llround(static_cast<double>(one) *
                        (1.0 - std::exp(-2.0 * std::numbers::pi * hz / rate)));
}

// Step (Q30) of the oscillator and of the band-pass filter at hz: 2 sin(pi hz / rate).
int64_t tune(double hz)
{
    return std::llround(static_cast<double>(one) * 2.0 * std::sin(std::numbers::pi * hz / rate));
}

// A sine oscillator built from two coupled integrators: it stays stable
// whatever its step, and its output starts at zero, so a tone starts
// without a jump.  Amplitude about `one`.
struct oscillator {
    int64_t x = 0, y = one;
};

int64_t oscillate(oscillator *o, int64_t step)
{
    o->x += (step * o->y) >> 30;
    o->y -= (step * o->x) >> 30;
    return o->x;
}

// One-pole low-pass filter.
struct lowpass {
    int64_t y = 0;
};

int64_t filter(lowpass *f, int64_t coeff, int64_t x)
{
    f->y += ((x - f->y) * coeff) >> 30;
    return f->y;
}

// Band-pass output of a state-variable filter with centre step f (see tune)
// and damping q (Q30; smaller rings more).
struct bandpass {
    int64_t low = 0, band = 0;
};

int64_t filter(bandpass *s, int64_t f, int64_t q, int64_t x)
{
    s->low += (f * s->band) >> 30;
    int64_t high = x - s->low - ((q * s->band) >> 30);
    s->band += (f * high) >> 30;
    return s->band;
}

// Fades (Q30): up over the first n samples, down over the last n, never
// quite reaching zero, so the trimmed ends of a sound stay short.
int64_t fade_in(int32_t i, int32_t n)
{
    return i < n ? (static_cast<int64_t>(i) + 1) * one / n : one;
}

int64_t fade_out(int32_t i, int32_t length, int32_t n)
{
    int32_t left = length - i;
    return left < n ? static_cast<int64_t>(left) * one / n : one;
}

int64_t mul(int64_t a, int64_t b)
{
    return (a * b) >> 30;
}

// Scales a sound so that its loudest sample has magnitude peak.
std::vector<int16_t> normalise(const std::vector<int64_t> &v, int64_t peak)
{
    int64_t top = 1;
    for (int64_t s : v)
        top = std::max(top, s < 0 ? -s : s);
    std::vector<int16_t> out;
    out.reserve(v.size());
    for (int64_t s : v)
        out.push_back(static_cast<int16_t>(s * peak / top));
    return out;
}

std::vector<int16_t> make_bounce()
{
    const int32_t length = ms(140);
    noise_source noise{0x5eed0001};
    oscillator body;
    lowpass dull1, dull2;
    const int64_t high_step = tune(180), low_step = tune(90);
    const int64_t sweep_decay = decay_factor(25); // the pitch drop
    const int64_t body_decay = decay_factor(40);
    const int64_t contact_decay = decay_factor(6);
    const int64_t dull = lowpass_coeff(1200);
    int64_t sweep = one, body_env = one, contact_env = one;

    std::vector<int64_t> v;
    for (int32_t i = 0; i < length; i++) {
        int64_t step = low_step + mul(high_step - low_step, sweep);
        int64_t thump = mul(oscillate(&body, step), body_env);
        int64_t grit = filter(&dull2, dull, filter(&dull1, dull, white(&noise) << 15));
        int64_t contact = mul(grit, contact_env) * 7 / 20;
        int64_t s = mul(thump + contact, fade_in(i, ms(3)));
        v.push_back(mul(s, fade_out(i, length, ms(25))));
        sweep = mul(sweep, sweep_decay);
        body_env = mul(body_env, body_decay);
        contact_env = mul(contact_env, contact_decay);
    }
    return normalise(v, 24000);
}

std::vector<int16_t> make_hit()
{
    const int32_t length = ms(100);
    noise_source noise{0x5eed0002};
    lowpass below_crack;
    const int64_t crack_corner = lowpass_coeff(2000);
    const int64_t crack_decay = decay_factor(4);

    // The body of the hit: three damped tones, the lowest the longest.
    struct tone {
        oscillator osc;
        int64_t step, decay, env, level; // level in thousandths
    } tones[] = {
        {{}, tune(520), decay_factor(20), one, 550},
        {{}, tune(1150), decay_factor(12), one, 350},
        {{}, tune(2400), decay_factor(6), one, 250},
    };
    int64_t crack_env = one;

    std::vector<int64_t> v;
    for (int32_t i = 0; i < length; i++) {
        int64_t n = white(&noise) << 15;
        int64_t crack = mul(n - filter(&below_crack, crack_corner, n), crack_env) * 9 / 10;
        int64_t body = 0;
        for (tone &t : tones) {
            body += mul(oscillate(&t.osc, t.step), t.env) * t.level / 1000;
            t.env = mul(t.env, t.decay);
        }
        crack_env = mul(crack_env, crack_decay);
        int64_t crack_in = fade_in(i, ms(1));
        int64_t s = mul(crack, mul(crack_in, crack_in)) + mul(body, fade_in(i, ms(1)));
        v.push_back(mul(s, fade_out(i, length, ms(15))));
    }
    return normalise(v, 28000);
}

std::vector<int16_t> make_fast()
{
    const int32_t length = ms(280);
    const int32_t swell = length * 7 / 10; // loudest here, then it fades
    noise_source noise{0x5eed0003};
    bandpass air1, air2; // two in a row: a narrower band, less hiss around it
    const int64_t q = one / 2;
    // The centre rises geometrically: the same musical interval every sample.
    const int64_t f_start = tune(350);
    const int64_t rise =
        std::llround(static_cast<double>(one) *
                     std::pow(tune(3500) / static_cast<double>(f_start), 1.0 / (length - 1)));
    int64_t f = f_start;

    std::vector<int64_t> v;
    for (int32_t i = 0; i < length; i++) {
        int64_t whoosh = filter(&air2, f, q, filter(&air1, f, q, white(&noise) << 15));
        int64_t env;
        if (i < swell) {
            // Grows slowly at first and faster towards the top of the swell.
            int64_t up = (static_cast<int64_t>(i) + 1) * one / swell;
            env = (up + mul(up, up)) / 2;
        } else {
            int64_t down = static_cast<int64_t>(length - i) * one / (length - swell);
            env = mul(down, down);
        }
        v.push_back(mul(whoosh, env));
        f = mul(f, rise);
    }
    return normalise(v, 20000);
}

void put16(std::vector<uint8_t> *b, uint32_t v)
{
    b->push_back(static_cast<uint8_t>(v));
    b->push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t> *b, uint32_t v)
{
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

void put_tag(std::vector<uint8_t> *b, const char *tag)
{
    b->insert(b->end(), tag, tag + 4);
}

// Writes a mono 16-bit 44100 Hz WAVE file with the plain 44-byte header.
bool write_wav(const fs::path &path, const std::vector<int16_t> &samples)
{
    const uint32_t data_size = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> b;
    put_tag(&b, "RIFF");
    put32(&b, 36 + data_size);
    put_tag(&b, "WAVE");
    put_tag(&b, "fmt ");
    put32(&b, 16);
    put16(&b, 1); // plain samples
    put16(&b, 1); // mono
    put32(&b, rate);
    put32(&b, rate * 2);
    put16(&b, 2);
    put16(&b, 16);
    put_tag(&b, "data");
    put32(&b, data_size);
    for (int16_t s : samples)
        put16(&b, static_cast<uint16_t>(s));

    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
    return fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s <data folder>\n", argv[0]);
        return 2;
    }
    fs::path data = argv[1];
    struct {
        const char *name;
        std::vector<int16_t> samples;
    } sounds[] = {
        {"sounds/finished/ball_bounce.wav", make_bounce()},
        {"sounds/hit2.bmp.wav", make_hit()},
        {"sounds/fast2.wav", make_fast()},
    };
    for (const auto &s : sounds) {
        if (!write_wav(data / s.name, s.samples)) {
            fprintf(stderr, "cannot write %s\n", (data / s.name).c_str());
            return 1;
        }
    }
    return 0;
}
