#pragma once
// Ciphers, hashes, Base64 and checksums. Pure functions over caller-owned buffers; they keep no
// state between calls and may run on several threads at once.

#include <cstddef>
#include <cstdint>

namespace vork {

// ---------------------------------------------------------------- checksums

// XOR of the bytes, OR 0x20.
uint8_t Lrc_Compute(const uint8_t* data, int32_t count);
// The telegrams' own CRC-16 (reflected 0xA001, init 0xFFFF, xorout 0xFFFF, bytes swapped);
// the trailer is r >> 8, then r & 0xFF.
uint16_t Crc16_Compute(const uint8_t* data, int32_t length);
// CRC-16/XMODEM; trailer high byte first.
uint16_t Crc16_Xmodem(const uint8_t* data, int32_t length);
// CRC-32 (ISO-HDLC); trailer least significant byte first.
uint32_t Crc32_Update(uint32_t crc, const uint8_t* data, uint32_t length);

}  // namespace vork
