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

// ---------------------------------------------------------------- AES-128 (table-driven)
// Blocks are 16 bytes. Buffer operations work in place on ceil(length / 16) whole blocks (none
// for a length of 0 or less, or above 2^31 - 16), so the buffer holds that many blocks; the
// bytes after length up to the end of the last block are transformed with the rest. They
// return the number of bytes transformed. No padding is added or removed. A null key, IV or
// buffer transforms nothing. The IV is read, never written.

constexpr int kAes128ScheduleWords = 44;  // 11 round keys of four big-endian words
// FIPS 197 key expansion of a 16-byte key.
void Aes128_SetEncryptKey(uint32_t* schedule, const uint8_t* key);
// The encryption schedule with its round keys in reverse order and InvMixColumns applied to
// round keys 1..9 (the equivalent inverse cipher).
void Aes128_SetDecryptKey(uint32_t* schedule, const uint8_t* key);
// One block; in and out may overlap.
void Aes128_EncryptBlock(const uint32_t* schedule, const uint8_t* in, uint8_t* out);
void Aes128_DecryptBlock(const uint32_t* schedule, const uint8_t* in, uint8_t* out);
// The schedule of the key, then one block; in and out may overlap. Null pointers: nothing.
void Aes128_EncryptWithKey(const uint8_t* key, const uint8_t* in, uint8_t* out);
void Aes128_DecryptWithKey(const uint8_t* key, const uint8_t* in, uint8_t* out);
// ECB in place; every block builds the schedule afresh.
int32_t Aes128_EcbEncrypt(const uint8_t* key, uint8_t* buffer, int32_t length);
int32_t Aes128_EcbDecrypt(const uint8_t* key, uint8_t* buffer, int32_t length);
// CBC in place from a copy of the 16-byte IV; one schedule per call.
int32_t Aes128_CbcEncrypt(const uint8_t* key, const uint8_t* iv, uint8_t* buffer, int32_t length);
int32_t Aes128_CbcDecrypt(const uint8_t* key, const uint8_t* iv, uint8_t* buffer, int32_t length);

// ---------------------------------------------------------------- AES-256 (byte-oriented)
// Small and slow: no tables, S-box values computed as needed, the round key advanced during the
// rounds and rebuilt for every block. Buffer rules as for AES-128; keys are 32 bytes.

// One block; in and out may overlap. Null pointers: nothing.
void Aes256_EncryptWithKey(const uint8_t* key, const uint8_t* in, uint8_t* out);
void Aes256_DecryptWithKey(const uint8_t* key, const uint8_t* in, uint8_t* out);
int32_t Aes256_EcbEncrypt(const uint8_t* key, uint8_t* buffer, int32_t length);
int32_t Aes256_EcbDecrypt(const uint8_t* key, uint8_t* buffer, int32_t length);
int32_t Aes256_CbcEncrypt(const uint8_t* key, const uint8_t* iv, uint8_t* buffer, int32_t length);
int32_t Aes256_CbcDecrypt(const uint8_t* key, const uint8_t* iv, uint8_t* buffer, int32_t length);

}  // namespace vork
