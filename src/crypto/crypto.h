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

// ---------------------------------------------------------------- DES and two-key Triple-DES
// FIPS 46-3. A DES key is 8 bytes; a two-key Triple-DES key is 16 bytes, K1 = bytes 0..7 and
// K2 = bytes 8..15 (keying option 2: encrypt K1, decrypt K2, encrypt K1). The low bit of every
// key byte (the parity bit) is neither checked nor used. Blocks are 8 bytes. Two independent
// implementations compute the same cipher: the table-driven codec below and the bit-level block
// and buffer operations after it. Key schedules and working copies are wiped before return.

// The longest buffer length whose whole-block count 8 * ceil(length / 8) fits the result.
constexpr int32_t kDesLongestLength = 0x7FFFFFF8;

// Two-key Triple-DES in ECB over a whole buffer (table-driven). mode 'E' enciphers, any other
// value deciphers. Reads input[0, length), zero-fills the last block, writes
// 8 * ceil(length / 8) bytes to output (one block, the cipher of eight zero bytes, when length
// is 0) and returns that count; nothing is written beyond it and no terminator is added. Then
// input[0, length) is overwritten with 0xFF and then with 0x00. Input and output must be
// distinct, non-overlapping buffers. A null key or output, a null input with a length above 0,
// a negative length or one above kDesLongestLength writes nothing and returns 0.
int32_t Des3Codec_Crypt(int mode, const uint8_t* key, uint8_t* input, int32_t length,
                        uint8_t* output);

// Bit-level DES: one block, mode kDesEncipher enciphers, any other value deciphers. in and out
// may be the same block. Does nothing when a pointer is null.
constexpr int kDesEncipher = 1;
constexpr int kDesDecipher = 2;
void Des_CryptBlock(int mode, const uint8_t* in, const uint8_t* key, uint8_t* out);
// Two-key Triple-DES of one block: kDesEncipher gives E(K1) D(K2) E(K1), any other mode
// D(K1) E(K2) D(K1). in and out may be the same block. Does nothing when a pointer is null.
void Des3_CryptBlock(int mode, const uint8_t* in, const uint8_t* key, uint8_t* out);
void Des_EncryptInPlace(const uint8_t* key, uint8_t* block);
void Des_DecryptInPlace(const uint8_t* key, uint8_t* block);
void Des3_EncryptInPlace(const uint8_t* key, uint8_t* block);
void Des3_DecryptInPlace(const uint8_t* key, uint8_t* block);

// Buffer operations, in place, without padding: n = ceil(length / 8) blocks are transformed, so
// buffer must hold 8n bytes (the bytes after length up to the end of the last block are
// transformed with the data); the result is 8n. CBC starts from a copy of the 8-byte iv and never
// writes it. A length of 0 or less, one above kDesLongestLength, or a null pointer processes
// nothing and returns 0.
int32_t Des_EcbEncrypt(const uint8_t* key, uint8_t* buffer, int32_t length);
int32_t Des_EcbDecrypt(const uint8_t* key, uint8_t* buffer, int32_t length);
int32_t Des_CbcEncrypt(const uint8_t* key, const uint8_t* iv, uint8_t* buffer, int32_t length);
int32_t Des_CbcDecrypt(const uint8_t* key, const uint8_t* iv, uint8_t* buffer, int32_t length);
int32_t Des3_EcbEncrypt(const uint8_t* key, uint8_t* buffer, int32_t length);
int32_t Des3_EcbDecrypt(const uint8_t* key, uint8_t* buffer, int32_t length);
int32_t Des3_CbcEncrypt(const uint8_t* key, const uint8_t* iv, uint8_t* buffer, int32_t length);
int32_t Des3_CbcDecrypt(const uint8_t* key, const uint8_t* iv, uint8_t* buffer, int32_t length);

}  // namespace vork
