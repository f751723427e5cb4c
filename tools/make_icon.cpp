// make_icon.cpp -- draws the game's icon: a moment of a rally painted by the game itself from the
// pictures in data/, cut square and written at every size a desktop asks for.
//
//   make_icon DATA DIR    writes DIR/16.png, DIR/24.png, ... DIR/256.png from the pictures in DATA
//
// The scene is composed with the game's own frame drawing (draw_icon): the
// far player in the air at its end line, the ball leaving the face it turns
// to the net, the corner of the court below.  A square of the back buffer
// around them is the picture; each size is resampled from it by area, so the
// sizes that are whole multiples keep the game's crisp pixels, and the
// corners are rounded off with opacity.  The game paints the same icon for
// its window.
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "png_write.h"
#include "render/icon.h"
#include "render/pictures.h"

namespace
{

bool make_icon(const std::string &data_dir, const std::string &out_dir)
{
    std::filesystem::path out = std::filesystem::absolute(out_dir);
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (chdir(data_dir.c_str()) != 0) {
        perror(data_dir.c_str());
        return false;
    }
    pictures pics;
    if (!load_pictures(&pics))
        return false;
    bool ok = true;
    for (int size : icon_sizes) {
        std::vector<uint8_t> rgba(static_cast<size_t>(size) * size * 4);
        draw_icon(&pics, size, rgba.data());
        std::string path = (out / (std::to_string(size) + ".png")).string();
        ok = write_png(path, size, size, PNG_COLOR_TYPE_RGB_ALPHA, 8, rgba) && ok;
    }
    free_pictures(&pics);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && argv[1][0] != '-')
        return make_icon(argv[1], argv[2]) ? 0 : 1;
    fprintf(stderr, "usage: make_icon DATA DIR\n");
    return 2;
}
