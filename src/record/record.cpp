// record.cpp -- writing a match's record as it is played, and reading it back, trusting nothing.
#include "record/record.h"

#include "assets/little_endian.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "assets/regular_file.h"
#include "game/shared_match.h"

namespace
{

// The header's 24 bytes are 8 of magic, 2 of version, 1 each of kind and side, and 4 each of seed,
// clock and checksum; a block's head is its letter and two 4-byte numbers; the end is 1 + 4 + 8 +
// 4. Writer and reader both go back to first_step at each block, so the two must share it.
constexpr uint8_t record_magic[8] = {'S', 'O', 'F', 'T', 'C', 'R', 'E', 'C'};
constexpr size_t header_size = 24;
constexpr size_t block_head = 9;
constexpr size_t end_size = 17;
constexpr uint32_t first_step = 15;

// CRC-32 (as zlib's crc32), going on from crc, the checksum of what came before.
uint32_t crc32(const uint8_t *data, size_t size, uint32_t crc = 0)
{
    static uint32_t table[256];
    // The table is filled on the first call. Entry 0 is 0 even when filled, so entry 1 is the one
    // that tells.
    if (table[1] == 0)
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++)
                c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
    // Inverting on the way in undoes the inversion on the way out, so passing one call's result to
    // the next gives the checksum of both pieces as if they lay together.
    uint32_t c = crc ^ 0xffffffffu;
    for (size_t i = 0; i < size; i++)
        c = table[(c ^ data[i]) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

// After one failed write the later ones are dropped, and failed stays set for record_finish to
// report; the frame loop need not check each frame.
void write_bytes(record_writer *w, const uint8_t *bytes, size_t n)
{
    if (w->failed || !w->file)
        return;
    if (fwrite(bytes, 1, n, w->file) != n)
        w->failed = true;
}

// Appends the low n bits of value, lowest first. The value is not masked, so it must have no bits
// above n, or they would spill into what follows. At most 7 bits wait between calls, so 16 more
// fit the buffer easily.
void put_bits(record_writer *w, uint32_t value, int n)
{
    w->bit_buffer |= uint64_t{value} << w->bit_count;
    w->bit_count += n;
    while (w->bit_count >= 8) {
        w->payload[w->payload_bytes++] = static_cast<uint8_t>(w->bit_buffer);
        w->bit_buffer >>= 8;
        w->bit_count -= 8;
    }
}

// Writes the block being built, flushed to the disk: a record is never more
// than one block behind the match.
void write_block(record_writer *w)
{
    // An empty block is not written: record_read refuses a block that counts no frames.
    if (w->in_block == 0)
        return;
    // Zeros fill up the last byte: with 3 bits waiting, 5 more push it into the payload.
    if (w->bit_count > 0)
        put_bits(w, 0, 8 - w->bit_count);
    uint8_t head[block_head];
    head[0] = 'B';
    put_le32(head + 1, w->in_block);
    put_le32(head + 5, w->payload_bytes);
    // Head and payload lie in separate buffers, so the head's checksum is carried on into the
    // payload's; the reader checks both in one pass.
    uint32_t crc = crc32(w->payload, w->payload_bytes, crc32(head, block_head));
    uint8_t tail[4];
    put_le32(tail, crc);
    write_bytes(w, head, block_head);
    write_bytes(w, w->payload, w->payload_bytes);
    write_bytes(w, tail, 4);
    if (w->file && fflush(w->file) != 0)
        w->failed = true;
    // Step and commands start afresh as open_block starts them, but last_now stays: the clock runs
    // on from block to block in the cursor too.
    w->in_block = 0;
    w->payload_bytes = 0;
    w->last_step = first_step;
    w->last_commands = {};
}

} // namespace

bool record_create(record_writer *w, const char *path, record_kind kind, uint8_t side,
                   uint32_t seed, uint32_t start_ticks, char *why, size_t why_size)
{
    memset(w, 0, sizeof *w);
    w->kind = kind;
    // A first frame at start_ticks then has a step of 15, the same as first_step, and its clock
    // costs one bit. Near 0 the subtraction wraps, and the addition on reading wraps back.
    w->last_now = start_ticks - 15;
    w->last_step = first_step;
    w->file = fopen(path, "wb");
    if (!w->file) {
        snprintf(why, why_size, "cannot be written: %s", strerror(errno));
        return false;
    }
    uint8_t head[header_size];
    memcpy(head, record_magic, 8);
    head[8] = static_cast<uint8_t>(record_version);
    head[9] = static_cast<uint8_t>(record_version >> 8);
    head[10] = kind;
    head[11] = side;
    put_le32(head + 12, seed);
    put_le32(head + 16, start_ticks);
    put_le32(head + 20, crc32(head, 20));
    write_bytes(w, head, header_size);
    // Flushing here brings out a disk that takes no data before the match starts. The reason is
    // put into words before fclose, which may change errno.
    if (w->failed || fflush(w->file) != 0) {
        snprintf(why, why_size, "cannot be written: %s", strerror(errno));
        fclose(w->file);
        w->file = nullptr;
        return false;
    }
    return true;
}

void record_frame(record_writer *w, uint32_t now, frame_commands commands)
{
    // Unsigned, so the step is right even when the clock wraps past its 32 bits.
    uint32_t step = now - w->last_now;
    if (step == w->last_step) {
        put_bits(w, 0, 1);
    } else if (step == w->last_step + 1) {
        // The codes go out lowest bit first: 1 in two bits reads back as 1, 0 and 3 in three bits
        // as 1, 1, 0. After a step of 15, a step of 16 takes the first and 14 the second.
        put_bits(w, 1, 2);
    } else if (step == w->last_step - 1) {
        put_bits(w, 3, 3);
    } else {
        put_bits(w, 7, 3);
        // Low half first, so the reader can take both halves as one 32-bit number.
        put_bits(w, step & 0xffff, 16);
        put_bits(w, step >> 16, 16);
    }
    w->last_step = step;
    w->last_now = now;
    if (commands.box[0] == w->last_commands.box[0] && commands.box[1] == w->last_commands.box[1]) {
        put_bits(w, 0, 1);
    } else {
        put_bits(w, 1, 1);
        // Box 1's byte goes first and becomes the low byte of the 16 bits record_next reads.
        put_bits(w, commands.box[0], 8);
        put_bits(w, commands.box[1], 8);
        w->last_commands = commands;
    }
    // Even 4096 frames of the longest form, 52 bits each, take 26,624 bytes, so the count closes a
    // block long before the payload nears its limit.
    w->in_block++;
    w->total++;
    // The next frame takes at most 3 + 32 + 1 + 16 bits.
    if (w->in_block == record_block_max || w->payload_bytes + 64 > record_payload_max)
        write_block(w);
}

void record_tick(record_writer *w, uint8_t input1, uint8_t input2)
{
    // The clock comes from the tick before, not from the machine, so each step is exactly tick_ms,
    // which record_next demands of a network match.
    record_frame(w, w->last_now + tick_ms, {{network_command(input1), network_command(input2)}});
}

bool record_finish(record_writer *w, uint64_t final_hash, char *why, size_t why_size)
{
    // The last block is mostly only part full and has to go out before the end, whose total counts
    // its frames.
    write_block(w);
    uint8_t end[end_size];
    end[0] = 'E';
    put_le32(end + 1, w->total);
    put_le32(end + 5, static_cast<uint32_t>(final_hash));
    put_le32(end + 9, static_cast<uint32_t>(final_hash >> 32));
    put_le32(end + 13, crc32(end, 13));
    write_bytes(w, end, end_size);
    // Kept before fclose can change it. The file is closed even after a failed write, and a failed
    // close fails the record too, since the end may still be in the stdio buffer until then.
    int saved = errno;
    bool closed = w->file && fclose(w->file) == 0;
    w->file = nullptr;
    if (w->failed || !closed) {
        snprintf(why, why_size, "could not be written whole: %s", strerror(saved ? saved : EIO));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Reading.

namespace
{

// The block at offset at, whose header and checksum have been found sound.
bool open_block(record_cursor *c, size_t at)
{
    const uint8_t *b = c->file->bytes + at;
    c->left_in_block = get_le32(b + 1);
    c->payload_bytes = get_le32(b + 5);
    c->payload = b + block_head;
    c->bit_at = 0;
    c->step = first_step;
    c->commands = {};
    // Past the head, the payload and the 4 bytes of checksum. The cursor's clock is left alone, as
    // it carries on from the block before.
    c->next_block = at + block_head + c->payload_bytes + 4;
    return true;
}

// Moves on to the next block when this one is used up; false at the end.
bool next_item(record_cursor *c)
{
    if (c->damaged)
        return false;
    // The cursor starts with nothing left in its block and no payload, so the first call opens the
    // first block by this same path.
    while (c->left_in_block == 0) {
        // The block just finished must have used its payload, and no more.
        if (c->payload) {
            // Bits used are rounded up to bytes: 13 bits must have come from a payload of exactly
            // 2 bytes. Without this, spare bytes under a good checksum would pass unnoticed.
            if ((c->bit_at + 7) / 8 != c->payload_bytes) {
                c->damaged = true;
                return false;
            }
        }
        // The letter here is 'E' after the last block: the plain end, which leaves damaged unset.
        if (c->next_block >= c->file->size || c->file->bytes[c->next_block] != 'B')
            return false;
        open_block(c, c->next_block);
    }
    return true;
}

bool get_bit(record_cursor *c, uint32_t *bit)
{
    // Running out of bits marks the cursor damaged for good, as next_item then refuses every later
    // call.
    if (c->bit_at >= uint64_t{c->payload_bytes} * 8) {
        c->damaged = true;
        return false;
    }
    *bit = (c->payload[c->bit_at / 8] >> (c->bit_at % 8)) & 1;
    c->bit_at++;
    return true;
}

bool get_bits(record_cursor *c, int n, uint32_t *value)
{
    *value = 0;
    // The first bit read is the lowest, the mirror of put_bits; n may be up to 32.
    for (int i = 0; i < n; i++) {
        uint32_t bit;
        if (!get_bit(c, &bit))
            return false;
        *value |= bit << i;
    }
    return true;
}

} // namespace

void record_cursor_start(record_cursor *c, const record_file &f)
{
    memset(c, 0, sizeof *c);
    // Only the pointer is kept, so the record must stay in place, unfreed, while the cursor is
    // used.
    c->file = &f;
    c->next_block = header_size;
    c->now = f.start_ticks - 15;
    c->step = first_step;
}

// Undoes record_frame: the step's code, then the commands. False means the end or damage, and the
// cursor's damaged flag tells which; now and commands are written only on true.
bool record_next(record_cursor *c, uint32_t *now, frame_commands *commands)
{
    if (!next_item(c))
        return false;
    uint32_t bit, v;
    if (!get_bit(c, &bit))
        return false;
    if (bit) {
        if (!get_bit(c, &bit))
            return false;
        if (!bit) {
            c->step++;
        } else {
            if (!get_bit(c, &bit))
                return false;
            if (!bit) {
                c->step--;
            } else {
                if (!get_bits(c, 32, &v))
                    return false;
                c->step = v;
            }
        }
    }
    // A network match's ticks are 15 ms apart, and nothing else.
    if (c->file->kind == record_network && c->step != tick_ms) {
        c->damaged = true;
        return false;
    }
    // Wraps as the writer's subtraction did, giving back the same clock.
    c->now += c->step;
    if (!get_bit(c, &bit))
        return false;
    if (bit) {
        if (!get_bits(c, 16, &v))
            return false;
        c->commands = {{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}};
    }
    c->left_in_block--;
    *now = c->now;
    *commands = c->commands;
    return true;
}

bool record_read(const char *path, record_file *out, char *why, size_t why_size)
{
    // Clears bytes as well, so after any refusal the caller holds nothing to free.
    memset(out, 0, sizeof *out);
    opened_file opened = open_regular_file(path);
    if (!opened.file) {
        snprintf(why, why_size, "cannot be read: %s", open_failure(opened));
        return false;
    }
    // Checked before malloc, so the file's size cannot ask for more memory than the largest
    // record.
    if (opened.size <= 0 || static_cast<unsigned long long>(opened.size) > record_size_max) {
        fclose(opened.file);
        snprintf(why, why_size, opened.size <= 0 ? "is empty" : "is too large to be a record");
        return false;
    }
    size_t size = static_cast<size_t>(opened.size);
    uint8_t *bytes = static_cast<uint8_t *>(malloc(size));
    bool whole = bytes && fread(bytes, 1, size, opened.file) == size;
    fclose(opened.file);
    if (!whole) {
        free(bytes);
        snprintf(why, why_size, "cannot be read whole");
        return false;
    }
    // From here the buffer belongs to out, and every refusal below must go through record_free.
    out->bytes = bytes;
    out->size = size;

    auto refuse = [&](const char *reason, long long at = -1) {
        if (at >= 0)
            snprintf(why, why_size, "%s (at byte %lld)", reason, at);
        else
            snprintf(why, why_size, "%s", reason);
        record_free(out);
        return false;
    };

    // A shorter file is compared as far as it goes: one holding just "SOFTC" is called cut short,
    // not something else.
    if (memcmp(bytes, record_magic, size < 8 ? size : 8) != 0)
        return refuse("is not a Softcourt record");
    if (size < header_size)
        return refuse("is cut short");
    // Looked at before the checksum, so a record of another version is named as such whatever the
    // rest of its header holds.
    uint16_t version = static_cast<uint16_t>(bytes[8] | bytes[9] << 8);
    if (version != record_version) {
        snprintf(why, why_size, "is a record of version %u; this game reads version %u", version,
                 record_version);
        record_free(out);
        return false;
    }
    if (crc32(bytes, 20) != get_le32(bytes + 20))
        return refuse("is damaged: its header does not check", 0);
    out->kind = bytes[10];
    out->side = bytes[11];
    out->seed = get_le32(bytes + 12);
    out->start_ticks = get_le32(bytes + 16);
    bool sides_ok = out->kind == record_local ? out->side == 0 : out->side == 1 || out->side == 2;
    if ((out->kind != record_local && out->kind != record_network) || !sides_ok)
        return refuse("is damaged: it is neither a local nor a network match", 10);

    // The blocks and the end: their sizes and checksums.
    uint64_t total = 0;
    // The first pass checks only sizes and checksums. At the top of each round at is never past
    // size, so size - at cannot wrap.
    size_t at = header_size;
    for (;;) {
        if (at == size)
            return refuse("is cut short: it has no end");
        if (bytes[at] == 'E') {
            if (size - at != end_size)
                return refuse(size - at < end_size ? "is cut short"
                                                   : "is damaged: bytes after its end",
                              static_cast<long long>(at));
            if (crc32(bytes + at, 13) != get_le32(bytes + at + 13))
                return refuse("is damaged: its end does not check", static_cast<long long>(at));
            out->total = get_le32(bytes + at + 1);
            out->final_hash = get_le32(bytes + at + 5) | uint64_t{get_le32(bytes + at + 9)} << 32;
            if (out->total != total)
                return refuse("is damaged: its end counts another number of frames",
                              static_cast<long long>(at));
            break;
        }
        if (bytes[at] != 'B')
            return refuse("is damaged", static_cast<long long>(at));
        if (size - at < block_head)
            return refuse("is cut short", static_cast<long long>(at));
        uint32_t count = get_le32(bytes + at + 1), n = get_le32(bytes + at + 5);
        // The limits come before n is used for any offset, and the next check makes sure the
        // payload and its checksum lie inside the file before they are read.
        if (count == 0 || count > record_block_max || n > record_payload_max)
            return refuse("is damaged: a block of impossible size", static_cast<long long>(at));
        if (size - at - block_head < uint64_t{n} + 4)
            return refuse("is cut short", static_cast<long long>(at));
        if (crc32(bytes + at, block_head + n) != get_le32(bytes + at + block_head + n))
            return refuse("is damaged: a block does not check", static_cast<long long>(at));
        total += count;
        // The limit is 216,000,000 ms / 15 = 14,400,000 frames, so a total that passes also fits
        // the end's 4 bytes.
        if (total > record_frames_max)
            return refuse("is too long: it holds more than 60 hours of play",
                          static_cast<long long>(at));
        at += block_head + n + 4;
    }

    // The contents of every block.
    record_cursor c;
    // The second pass decodes every frame with the cursor a replay uses, which relies on the sizes
    // checked above.
    record_cursor_start(&c, *out);
    uint64_t items = 0, span_ms = 0;
    uint32_t now, last = out->start_ticks - 15;
    frame_commands commands;
    while (record_next(&c, &now, &commands)) {
        items++;
        span_ms += now - last; // each step as the clock wraps: the time that passed
        last = now;
        // A clock that went back 1 ms counts as a step of 4,294,967,295 ms, far past the limit, so
        // it is refused here too.
        if (span_ms > record_play_ms_max)
            return refuse("is too long: its clocks span more than 60 hours of play");
    }
    // The loop stops alike at the end and at damage, so the flag has to be asked.
    if (c.damaged || items != total)
        return refuse("is damaged: a block's contents do not add up");
    return true;
}

void record_free(record_file *f)
{
    // The pointer is cleared, so a second call does nothing; the other fields keep their values.
    free(f->bytes);
    f->bytes = nullptr;
    f->size = 0;
}
