// softcourt_soak_main.cpp -- long headless play with random keys, every frame checked.
//
// Runs in the data folder: it loads the game's sounds and pictures (every
// frame is drawn and mixed) and loads or builds "ballistics_lut.dat".  Exit
// status 0 when every check held, 1 for a bad command line, a file the game
// cannot use, or a failed check (described on standard output).
#include <cstdio>

#include "audio/mixer.h"
#include "headless/soak.h"
#include "physics/lut_file.h"
#include "render/pictures.h"

int main(int argc, char **argv)
{
    headless_options opt;
    if (!parse_soak_args(argc, argv, &opt))
        return 1;
    setvbuf(stdout, nullptr, _IOLBF, 0);
    load_sounds();
    static pictures pics;
    if (!load_pictures(&pics))
        return 1;
    ballistics_lut();
    soak_report r = run_soak(opt, &pics, stdout);
    print_soak_report(stdout, opt, r);
    free_pictures(&pics);
    return r.failed ? 1 : 0;
}
