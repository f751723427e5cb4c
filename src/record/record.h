// record.h -- a match written down as it is played, and read back to be watched again.
//
// A record holds the seed (given to srand for a local match, the shared
// seed of a network match), the clock of the set-up, and for every frame or
// tick its clock and both boxes' commands (game/game.h); a network match's
// ticks are its confirmed inputs as commands, 15 ms apart.  Either is played
// again through the game's own frame and comes out the same, score lines
// and all.
//
// The file, numbers little-endian:
//   header  "SOFTCREC", version (2 bytes), kind (1: local, 2: network),
//           side (the box the recording machine played; 0 for a local
//           match), seed (4), clock of the set-up in ms (4), CRC-32 of the
//           20 bytes before it (4)
//   blocks  'B', frames or ticks in the block (4), payload bytes (4), the
//           payload, CRC-32 of the block up to here (4)
//   end     'E', frames or ticks in all (4), fingerprint of the match after
//           the last of them (8), CRC-32 of these 13 bytes (4)
// A block's payload is a stream of bits, lowest bit of each byte first: for
// every frame its clock step (0: the same as the frame before's; 10: one
// more; 110: one less; 111 and 32 bits: the step itself), then 0 for both
// commands as the frame before's, or 1 and box 1's and box 2's commands, 8
// bits each.  Each block starts from a step of 15 ms and both commands 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "game/game.h"

constexpr uint16_t record_version = 2;

enum record_kind : uint8_t {
    record_local = 1,
    record_network = 2,
};

// Frames or ticks in one block, and the largest payload one may have.
constexpr uint32_t record_block_max = 4096;
constexpr uint32_t record_payload_max = 65536;

// A record is refused beyond this size, and beyond 60 hours of play: more
// frames or ticks than 60 hours hold at 15 ms each, or clocks that span
// longer (a local match's frames are 15 ms apart at the least; the time the
// game stood paused is not in its clocks).  Checked before anything is
// played: a record of valid checksums cannot make a replay run for days.
constexpr size_t record_size_max = 64u << 20;
constexpr uint64_t record_play_ms_max = uint64_t{60} * 3600 * 1000;
constexpr uint64_t record_frames_max = record_play_ms_max / 15;

// A record being written.
struct record_writer {
    FILE *file;
    uint8_t kind;
    bool failed;       // a write failed; the record is not usable
    uint32_t total;    // frames or ticks written in all
    uint32_t in_block; // frames or ticks in the block being built
    uint8_t payload[record_payload_max];
    uint32_t payload_bytes;
    uint64_t bit_buffer; // the bits not yet whole bytes
    int bit_count;
    uint32_t last_now, last_step; // the last frame's clock and step (ms)
    frame_commands last_commands; // and its commands
};

// Creates the record at path and writes its header: the kind, the box this
// machine plays (network) or 0, the seed and the clock at the set-up.  On
// failure writes the reason into why and returns false.  Called at start-up
// for --record.
bool record_create(record_writer *w, const char *path, record_kind kind, uint8_t side,
                   uint32_t seed, uint32_t start_ticks, char *why, size_t why_size);

// A frame of a local match at clock reading now, with both boxes'
// commands.  Called by the frame loop right before game_frame.
void record_frame(record_writer *w, uint32_t now, frame_commands commands);

// A confirmed tick of a network match, 15 ms after the one before, with both
// boxes' inputs, kept as their commands (network_command).  Called by the
// rollback session.
void record_tick(record_writer *w, uint8_t input1, uint8_t input2);

// Writes what is left and the end, with the match's fingerprint after the
// last frame or tick, and closes the file.  On failure writes the reason
// into why and returns false.  Called when the match ends.
bool record_finish(record_writer *w, uint64_t final_hash, char *why, size_t why_size);

// A record read whole and found sound.
struct record_file {
    uint8_t *bytes;
    size_t size;
    uint8_t kind;
    uint8_t side;
    uint32_t seed;
    uint32_t start_ticks;
    uint32_t total;      // frames or ticks
    uint64_t final_hash; // the match's fingerprint after the last of them
};

// Reads the record at path and checks all of it: what it is, its version,
// every block's checksum and contents, its end.  On refusal writes the
// reason into why (as words to follow the file's name) and returns false.
bool record_read(const char *path, record_file *out, char *why, size_t why_size);

void record_free(record_file *f);

// Going through a record's frames or ticks in order.
struct record_cursor {
    const record_file *file;
    size_t next_block;      // offset of the next block
    const uint8_t *payload; // of the block being read
    uint32_t payload_bytes;
    uint64_t bit_at;         // bits used
    uint32_t left_in_block;  // frames or ticks
    uint32_t now, step;      // the last frame's clock and step (ms)
    frame_commands commands; // and its commands
    bool damaged;            // the contents do not add up (record_read refuses such a file)
};

void record_cursor_start(record_cursor *c, const record_file &f);

// The next frame or tick: its clock reading (ms) and both boxes' commands.
// False at the end.
bool record_next(record_cursor *c, uint32_t *now, frame_commands *commands);
