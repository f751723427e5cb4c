// sdl_check.cpp -- the web toolchain's check: a 600x480 SDL 1.2 window, keys, sound and libpng, in a browser.
//
// Built by `scripts/build-web --check` with the game's link flags into the
// same kind of folder as the game, so that the page and the browser test's
// driver can be tried before the game itself builds for the web.  It does
// what the game's platform part will: reads background.png with libpng,
// fills the 32-bit video surface a frame at a time from the page's
// animation frames (never sleeping), reads keys with SDL_PollEvent, mixes
// sound in an SDL audio callback, prints lines on standard output and fails
// at start-up with one line on standard error.
//
// What it shows: the screen in one colour, keypad 1, 2, 3 turning it red,
// green, blue while held, with background.png enlarged twice in the top
// left corner.  What it prints: the picture's size and one pixel of it, and
// a line for every key that goes down or up, with its key symbol.
#include <SDL.h>
#include <emscripten.h>
#include <png.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int window_w = 600;
constexpr int window_h = 480;

struct picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb; // three bytes a pixel, rows top to bottom
};

struct colour {
    uint8_t r, g, b;
};

struct check_state {
    SDL_Surface *surface;
    picture background;
    colour fill;
    uint32_t prev_ticks;
    unsigned frames;
};

check_state state;

// Samples the callback has mixed, and whether a key is held: the tone sounds
// while one is.  The callback runs on the page's only thread.
uint32_t samples_mixed;
int keys_held;

// Reads a PNG as 8-bit RGB; false, with the reason on standard error, when it
// cannot.
bool load_rgb(const char *path, picture *out)
{
    FILE *file = fopen(path, "rb");
    if (!file) {
        fprintf(stderr, "Unable to open %s\n", path);
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        fprintf(stderr, "libpng cannot start on %s\n", path);
        fclose(file);
        return false;
    }
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        fprintf(stderr, "%s is not a picture libpng can read\n", path);
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    out->width = static_cast<int>(png_get_image_width(png, info));
    out->height = static_cast<int>(png_get_image_height(png, info));
    out->rgb.assign(static_cast<size_t>(out->width) * out->height * 3, 0);
    rows.resize(out->height);
    for (int y = 0; y < out->height; y++)
        rows[y] = out->rgb.data() + static_cast<size_t>(y) * out->width * 3;
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(file);
    return true;
}

// A surface pixel from its format's masks: the browser's surface keeps red
// in the lowest byte, as the canvas does, where X11's keeps blue.
uint32_t surface_pixel(const SDL_PixelFormat *format, colour c)
{
    return (uint32_t{c.r} << std::countr_zero(format->Rmask)) |
           (uint32_t{c.g} << std::countr_zero(format->Gmask)) |
           (uint32_t{c.b} << std::countr_zero(format->Bmask));
}

// A quiet square wave at about 440 Hz while a key is held, silence otherwise.
void audio_callback(void *, uint8_t *stream, int bytes)
{
    int16_t *out = reinterpret_cast<int16_t *>(stream);
    int count = bytes / 2;
    for (int i = 0; i < count; i++) {
        uint32_t n = samples_mixed + static_cast<uint32_t>(i);
        out[i] = keys_held > 0 ? static_cast<int16_t>((n / 50) % 2 ? 1500 : -1500) : 0;
    }
    samples_mixed += static_cast<uint32_t>(count);
}

const char *key_name(int sym)
{
    switch (sym) {
    case SDLK_KP1:
        return "keypad 1";
    case SDLK_KP2:
        return "keypad 2";
    case SDLK_KP3:
        return "keypad 3";
    case SDLK_ESCAPE:
        return "Escape";
    default:
        return "other";
    }
}

void key_event(bool down, int sym)
{
    keys_held += down ? 1 : -1;
    if (keys_held < 0)
        keys_held = 0;
    printf("key %s %d %s, sound samples %u\n", down ? "down" : "up", sym, key_name(sym),
           static_cast<unsigned>(samples_mixed));
    if (!down)
        return;
    switch (sym) {
    case SDLK_KP1:
        state.fill = {200, 40, 40};
        break;
    case SDLK_KP2:
        state.fill = {40, 200, 40};
        break;
    case SDLK_KP3:
        state.fill = {40, 40, 200};
        break;
    case SDLK_ESCAPE:
        printf("quit\n");
        emscripten_cancel_main_loop();
        break;
    default:
        break;
    }
}

void draw(SDL_Surface *surface)
{
    // In the browser the surface's pixels exist between lock and unlock only,
    // and the unlock is what copies them onto the canvas.
    SDL_LockSurface(surface);
    uint32_t fill = surface_pixel(surface->format, state.fill);
    uint8_t *pixels = static_cast<uint8_t *>(surface->pixels);
    const picture &bg = state.background;
    for (int y = 0; y < window_h; y++) {
        uint32_t *row = reinterpret_cast<uint32_t *>(pixels + y * surface->pitch);
        for (int x = 0; x < window_w; x++) {
            int px = x / 2, py = y / 2;
            if (px < bg.width && py < bg.height) {
                const uint8_t *p = &bg.rgb[(static_cast<size_t>(py) * bg.width + px) * 3];
                row[x] = surface_pixel(surface->format, {p[0], p[1], p[2]});
            } else {
                row[x] = fill;
            }
        }
    }
    SDL_UnlockSurface(surface);
    SDL_Flip(surface);
}

// Called once per animation frame of the page.  Like the game, it lets at
// least 15 ms pass between two frames; an animation frame that comes sooner
// does nothing.
void frame()
{
    uint32_t now = SDL_GetTicks();
    if (state.frames > 0 && now - state.prev_ticks < 15)
        return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP)
            key_event(event.type == SDL_KEYDOWN, event.key.keysym.sym);
    }
    draw(state.surface);
    state.prev_ticks = now;
    state.frames++;
}

} // namespace

int main(int, char **)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) < 0) {
        fprintf(stderr, "Unable to initialise SDL: %s\n", SDL_GetError());
        return 1;
    }
    state.surface = SDL_SetVideoMode(window_w, window_h, 32, SDL_HWSURFACE | SDL_DOUBLEBUF);
    if (!state.surface) {
        fprintf(stderr, "Unable to set the video mode: %s\n", SDL_GetError());
        return 1;
    }

    SDL_AudioSpec desired{};
    desired.freq = 44100;
    desired.format = AUDIO_S16LSB;
    desired.channels = 1;
    desired.samples = 512;
    desired.callback = audio_callback;
    if (SDL_OpenAudio(&desired, nullptr) < 0) {
        fprintf(stderr, "Unable to open audio: %s\n", SDL_GetError());
        exit(1);
    }

    if (!load_rgb("background.png", &state.background))
        exit(1);
    const picture &bg = state.background;
    const uint8_t *mid = &bg.rgb[(static_cast<size_t>(bg.height / 2) * bg.width + bg.width / 2) * 3];
    printf("background.png %d x %d, pixel %d %d is %d %d %d\n", bg.width, bg.height, bg.width / 2,
           bg.height / 2, mid[0], mid[1], mid[2]);

    state.fill = {90, 90, 90};
    SDL_PauseAudio(0);
    // The page's animation frames drive the loop; main returns to the page
    // at once and the frames go on.
    emscripten_set_main_loop(frame, 0, 1);
    return 0;
}
