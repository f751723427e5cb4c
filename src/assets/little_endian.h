// little_endian.h -- numbers written into bytes and read back, low byte first, as the game's
// files and packets hold them (records, the network match's packets, LAN discovery).
#pragma once

#include <cstdint>

inline void put_le16(uint8_t *at, uint16_t v)
{
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

inline void put_le32(uint8_t *at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        at[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void put_le64(uint8_t *at, uint64_t v)
{
    put_le32(at, static_cast<uint32_t>(v));
    put_le32(at + 4, static_cast<uint32_t>(v >> 32));
}

inline uint16_t get_le16(const uint8_t *at)
{
    return static_cast<uint16_t>(at[0] | at[1] << 8);
}

inline uint32_t get_le32(const uint8_t *at)
{
    return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

inline uint64_t get_le64(const uint8_t *at)
{
    return get_le32(at) | uint64_t{get_le32(at + 4)} << 32;
}
