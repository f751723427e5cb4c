// pictures.h -- every picture the game shows, loaded and checked at start-up.
#pragma once

#include <cstdint>

// A colour picture (32-bit words, RGB565 in bits 16..31).
struct image {
    uint32_t *pixels;
    uint16_t width, height;
};

// A mask or opacity picture (one byte per pixel).
struct image_mask {
    uint8_t *pixels;
    uint16_t width, height;
};

struct pictures {
    image background;          // "background.png", at least 150 by 120
    image ball;                // "ball.png" with its opacity merged into bits 8..15
    image_mask ball_alpha;     // "ball_alpha.png", same size as the ball
    image_mask point_pics[5];  // "0", "15", "30", "40", "A", one shared size
    image_mask digit_pics[10]; // the digits 0 to 9, one shared size
};

// Loads every picture from the working directory, merges the ball's opacity
// into its colours and checks that the drawing can hold each picture: a
// background of at least 150 by 120 (the ball's shadow reads it 150 pixels
// to a row) and at most 600 by 480, a ball no larger than the screen and an
// opacity picture of its size, and score-board pictures that fit their place
// on the board, of one size per group.  Every size is checked from the
// picture's header, before it is decoded; a group's size is the one most of
// its pictures have, and the line names a picture that differs from it.
// Returns true, or false after printing one line naming the file and the
// problem on standard error (and freeing what it had loaded).  Called by
// SDL_main at start-up.
bool load_pictures(pictures *p);

// Frees every picture and leaves p empty.  Called by SDL_main at shutdown.
void free_pictures(pictures *p);
