// png_load.h -- decoding PNG pictures into the game's pixel layouts.
#pragma once

#include <cstdint>

#include "assets/regular_file.h"

// Why load_png_file gave no picture.  Each failure has already been reported
// on one line when load_png_file returns: on standard error with the file's
// name, except png_not_png (the signature message goes to standard output),
// png_no_memory (the allocation messages name the buffer, not the file) and
// png_outside_limits (the caller set the limits and knows what they mean).
enum png_status : uint8_t {
    png_ok,
    png_cannot_open,    // the file cannot be opened (missing, unreadable)
    png_not_a_file,     // the name holds a directory, a FIFO, a device: never read
    png_file_too_large, // the file is larger than asset_file_max_bytes: never read
    png_not_png,        // the first 8 bytes are not the PNG signature
    png_no_decoder,     // libpng could not set up its structures
    png_damaged,        // libpng gave up while reading (corrupt or cut short)
    png_too_large,      // 65536 pixels or more in one direction
    png_outside_limits, // the header's size is outside the caller's limits
    png_too_little,     // the header declares more pixels than the file could hold
    png_bad_layout,     // the decoded rows do not have the layout the mode needs
    png_no_memory,      // no memory for the picture
    png_bad_mode,       // mode is not 0 to 5
};

// The sizes a caller can use, in pixels.  load_png_file compares the header's
// width and height with them as soon as it has read the header, before it
// decodes or allocates anything, so a picture of the wrong size costs no
// more than its header.
struct png_limits {
    uint16_t min_width, min_height;
    uint16_t max_width, max_height;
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
// The picture's own alpha is dropped.  Only regular files are read: the name
// is opened without waiting, and a directory, FIFO or device is refused, as
// is a file larger than asset_file_max_bytes (4 MiB), from its size.
// Pictures up to 65535 pixels each way are read, or within limits when the
// caller gives them.  Reading stops with the last row: of what follows it
// only the end of the compressed data and its checksums are read, when they
// come at once (a picture whose data goes on is taken with a line saying so
// on standard error), and no chunk after the picture's data is read.  A picture whose header
// declares more image data than its file could hold, even at deflate's highest ratio (1032 to 1),
// is refused before anything is allocated: it could only fail later.  The rows are decoded one at a
// time straight into the layout, and the buffer grows with the rows really decoded, so memory
// follows what the file holds, not what its header says.  Writes width and height (cut to 16 bits)
// as soon as the header is read, and stride_shift, the number of significant bits of the width,
// once the picture is decoded.  On any failure reports it on one line (but see png_status), frees
// everything, closes the file and returns NULL; status, if given, says why (png_ok on success).
// Called by load_pictures at start-up.
void *load_png_file(const char *name, uint16_t *width, uint16_t *height, uint8_t *stride_shift,
                    int mode, png_status *status = nullptr, const png_limits *limits = nullptr);
