// record.h -- a match written down as it is played, and read back to be watched again.
//
// A local match's record holds the seed given to srand, the clock of the
// set-up, and each frame's clock reading with the keys pressed and released
// before it; a network match's holds the shared seed and both boxes'
// confirmed inputs for every tick.  Either is played again through the
// game's own frame and comes out the same, score lines and all.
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
// A network block's payload is runs of ticks: one byte, box 1's input in its
// low four bits and box 2's in its high ones, then the run's length as a
// base-128 number, low digits first.  A local block's is a stream of bits,
// lowest bit of each byte first: for every frame its clock step (0: the
// same as the frame before's; 10: one more; 110: one less; 111 and 32 bits:
// the step itself; each block starts from a step of 15 ms), then 0 for no
// keys, or 1 and for each key three bits of its index in record_keys, one
// bit for down, one bit for another key following.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "game/game.h"

constexpr uint16_t record_version = 1;

enum record_kind : uint8_t {
    record_local = 1,
    record_network = 2,
};

// The keys a local record keeps: those that change the match.  Escape ends
// the record anyway; D only slows the frames, and their clocks say so.
constexpr int record_key_count = 8;
extern const int record_keys[record_key_count]; // key symbols (game/keyboard.h)

// Frames or ticks in one block, and the largest payload one may have.
constexpr uint32_t record_block_max = 4096;
constexpr uint32_t record_payload_max = 65536;

// Keys one frame of a record may hold.
constexpr int record_frame_keys_max = 64;

// A record is refused beyond this size (about 60 hours of a local match).
constexpr size_t record_size_max = 64u << 20;

// A record being written.
struct record_writer {
    FILE *file;
    uint8_t kind;
    bool failed;       // a write failed; the record is not usable
    uint32_t total;    // frames or ticks written in all
    uint32_t in_block; // frames or ticks in the block being built
    uint8_t payload[record_payload_max];
    uint32_t payload_bytes;
    // local: the bits not yet whole bytes, the keys for the next frame, and
    // the clock
    uint64_t bit_buffer;
    int bit_count;
    uint8_t keys[record_frame_keys_max]; // index * 2 + down
    int key_count;
    uint32_t last_now, last_step;
    // network: the run being counted
    uint8_t run_value;
    uint32_t run_length;
};

// Creates the record at path and writes its header: the kind, the box this
// machine plays (network) or 0, the seed and the clock at the set-up.  On
// failure writes the reason into why and returns false.  Called at start-up
// for --record.
bool record_create(record_writer *w, const char *path, record_kind kind, uint8_t side,
                   uint32_t seed, uint32_t start_ticks, char *why, size_t why_size);

// A key pressed (down) or released before the next frame of a local match;
// keys that do not change the match are left out, and of the presses and
// releases of one key before a frame only the last is kept (U's and I's
// presses alone), which is all the frame sees of them.  Called by the frame
// loop for every key event it hands to the game.
void record_key(record_writer *w, bool down, int sym);

// The match's inputs as they stand before an event of the window (a key, a
// gamepad's move): the commands the keys and the pads hold for each box, and
// the hand-overs asked for.
struct input_marks {
    uint8_t keys[2], pads[2]; // held_by_keys, held_by_pads
    uint8_t toggle_1, toggle_2;
};
input_marks input_marks_of(const game &g);

// Notes, before the next frame of a local match, what one event did to the
// match g, as the keys that do the same: each command of a box the event
// wrote (the key's own for a crawl or jump key, every command a pad's event
// changed) as that command's key pressed or let go, by what the keys and
// the pads together hold now; a hand-over newly asked for as U or I
// pressed.  A key the match did not take (U or I while paused) and the keys
// that change nothing of it (D, Escape) leave nothing.  Played again with
// key_event alone, the record gives the boxes the very commands the keys
// and pads gave them.  key is the event's key (game/keyboard.h), 0 for a
// pad's.  Called by the window's event drain after each event, and after a
// look for pads.
void record_effect(record_writer *w, const input_marks &before, const game &after, int key);

// A frame of a local match at clock reading now, with the keys noted since
// the last one.  Called by the frame loop right before game_frame.
void record_frame(record_writer *w, uint32_t now);

// A confirmed tick of a network match.  Called by the rollback session.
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
    uint32_t payload_at;    // bytes used (network)
    uint64_t bit_at;        // bits used (local)
    uint32_t left_in_block; // frames or ticks
    uint32_t now, step;     // local: the last frame's clock and step
    uint8_t run_value;      // network: the run being read
    uint32_t run_left;
    bool damaged; // the contents do not add up (record_read refuses such a file)
};

void record_cursor_start(record_cursor *c, const record_file &f);

// The next tick of a network record: box 1's and box 2's inputs.  False at
// the end.
bool record_next_tick(record_cursor *c, uint8_t *input1, uint8_t *input2);

// The next frame of a local record: its clock reading, and the keys before
// it (symbols, and whether pressed).  False at the end.
struct record_key_event {
    int sym;
    bool down;
};
bool record_next_frame(record_cursor *c, uint32_t *now, record_key_event *keys, int *key_count);
