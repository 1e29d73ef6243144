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

// ---------------------------------------------------------------- SHA-1, SHA-224, SHA-256, Base64
// FIPS 180-4 digests and RFC 4648 Base64 (standard alphabet, '=' padding). Every context is the
// caller's; the one-shot functions keep theirs on the stack.

constexpr size_t kSha1DigestSize = 20;
constexpr size_t kSha224DigestSize = 28;
constexpr size_t kSha256DigestSize = 32;

struct Sha1Context {
  uint32_t h[5];       // chaining values H0..H4
  uint64_t bit_count;  // message bits so far; (bit_count / 8) % 64 bytes wait in block
  uint8_t block[64];
};
void Sha1_Init(Sha1Context& ctx);
void Sha1_Update(Sha1Context& ctx, const uint8_t* data, size_t length);
// Pads, compresses the last block(s) and writes H0..H4 big-endian: exactly 20 bytes.
void Sha1_Final(Sha1Context& ctx, uint8_t* digest);
// One compression of the 64-byte block.
void Sha1_Transform(Sha1Context& ctx, const uint8_t* block);
void Sha1_Digest(const uint8_t* data, size_t length, uint8_t* digest);

// One shape for SHA-224 and SHA-256; they differ in the initial values and the digest size.
struct Sha256Context {
  uint64_t total;    // bytes of the blocks already compressed
  uint32_t waiting;  // bytes waiting in block (0..63)
  uint8_t block[128];  // room for the two blocks the final padding may need
  uint32_t h[8];
};
void Sha256_Init(Sha256Context& ctx);
void Sha224_Init(Sha256Context& ctx);
void Sha256_Update(Sha256Context& ctx, const uint8_t* data, size_t length);
// Pad and write the digest: exactly 32 (SHA-256) or 28 (SHA-224) bytes.
void Sha256_Final(Sha256Context& ctx, uint8_t* digest);
void Sha224_Final(Sha256Context& ctx, uint8_t* digest);
// Compresses `blocks` consecutive 64-byte blocks of data into ctx.h.
void Sha256_Transform(Sha256Context& ctx, const uint8_t* data, size_t blocks);
void Sha256_Digest(const uint8_t* data, size_t length, uint8_t* digest);
void Sha224_Digest(const uint8_t* data, size_t length, uint8_t* digest);

// Base64 text of the bytes followed by a NUL, no line breaks: returns 4 * ceil(length / 3), and
// text must hold that plus one. A length of 0 or less writes nothing at all and returns 0, and so
// does a length whose text would be longer than an int can count (over 1,610,612,733 bytes).
int Base64_EncodeBuffer(const uint8_t* data, int32_t length, char* text);

// Decoder results besides the byte count.
constexpr int kBase64TooManyPads = -2;      // a third '='
constexpr int kBase64BadCharacter = -3;     // outside the alphabet, '=', CR LF and LF
constexpr int kBase64DataAfterPad = -4;     // an alphabet character after '='
// Decodes length characters: CR LF and LF are skipped, each group of four significant
// characters gives 3, 2 or 1 bytes, an incomplete last group none. Returns the byte count (at
// most 3 for every 4 significant characters: data must hold that many; no NUL is written), 0
// for a length of 0 or less, or one of the codes above with nothing written.
int Base64_DecodeBuffer(const char* text, int32_t length, uint8_t* data);

}  // namespace vork
