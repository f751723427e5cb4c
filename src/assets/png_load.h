// png_load.h -- decoding PNG pictures into the game's pixel layouts.
#pragma once

#include <cstdint>

// Why load_png_file gave no picture.  Each failure has already been reported
// on one line when load_png_file returns: on standard error with the file's
// name, except png_not_png (the signature message goes to standard output)
// and png_no_memory (the allocation messages name the buffer, not the file).
enum png_status : uint8_t {
    png_ok,
    png_cannot_open, // the file cannot be opened (missing, unreadable)
    png_not_png,     // the first 8 bytes are not the PNG signature
    png_no_decoder,  // libpng could not set up its structures
    png_damaged,     // libpng gave up while reading (corrupt or cut short)
    png_too_large,   // 65536 pixels or more in one direction
    png_bad_layout,  // the decoded rows do not have the layout the mode needs
    png_no_memory,   // no memory for the decoded rows or the picture
    png_bad_mode,    // mode is not 0 to 5
};

// Decodes a PNG file into a newly allocated (malloc) buffer in one of six
// layouts, one element per pixel, rows from the top, pixels from the left:
//   mode 0: 4 bytes R, G, B, -; rows 2^stride_shift elements apart
//   mode 1: 4 bytes R, G, B, -; rows width apart
//   mode 2: 1 byte, the red (or grey) value; rows width apart (masks)
//   mode 3: the first width * height 16-bit words of the decoded data
//   mode 4: 32-bit word with RGB565 in bits 16..31, zero below; rows
//           2^stride_shift apart
//   mode 5: as mode 4, rows width apart (colour pictures)
// The picture's own alpha is dropped.  Writes width and height (cut to 16
// bits) as soon as the header is read, and stride_shift, the number of
// significant bits of the width, once the picture is decoded.  On any
// failure reports it on one line, frees everything, closes the file and
// returns NULL; status, if given, says why (png_ok on success).  Called by
// load_pictures at start-up.
void *load_png_file(const char *name, uint16_t *width, uint16_t *height, uint8_t *stride_shift,
                    int mode, png_status *status = nullptr);
