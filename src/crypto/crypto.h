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

// ---------------------------------------------------------------- SEED (RFC 4269) and its modes

// Modes and padding types of a SeedContext.
constexpr uint32_t kSeedModeEcb = 1;
constexpr uint32_t kSeedModeCbc = 2;
constexpr uint32_t kSeedModeOfb = 3;
constexpr uint32_t kSeedModeCfb = 4;  // 128-bit feedback
constexpr uint32_t kSeedNoPadding = 1;
constexpr uint32_t kSeedPkcsPadding = 2;
// Results of the SEED operations besides 0 (success). SEED_ErrorName gives their names.
constexpr uint32_t kSeedFatalError = 0x1001;         // bad mode or padding type; in == out
constexpr uint32_t kSeedInvalidUserKeyLen = 0x1002;  // key length other than 16
constexpr uint32_t kSeedPadCheckError = 0x1003;      // malformed PKCS padding of the last block
constexpr uint32_t kSeedDataLenError = 0x1004;       // enciphering without padding left 1..15 bytes
constexpr uint32_t kSeedCipherLenError = 0x1005;     // ECB/CBC cipher text not whole blocks
constexpr uint32_t kSeedUsageError = 0x2001;         // text codec mode neither "E" nor "D"
constexpr uint32_t kSeedKeyFileError = 0x2002;       // defined, not raised
constexpr uint32_t kSeedBlockSize = 16;

// Caller-owned; set up by SEED_SetAlgInfo and SEED_KeySchedule, then used for any number of
// messages, each one Init, any number of Update calls and one Final. Holds the key schedule:
// wipe it (platform::SecureZero) when done.
struct SeedContext {
  uint32_t mode;          // kSeedMode*
  uint32_t padding_type;  // kSeed*Padding
  uint8_t iv[16];
  uint8_t chain[16];        // CBC, CFB: the last cipher block; OFB: the keystream register
  uint8_t buffer[16];       // input bytes not yet processed
  uint32_t buffered_count;  // 0..15 while enciphering, 0..16 while deciphering
  uint32_t round_keys[32];
};

// Stores mode and padding type unchecked and copies the IV (16 zero bytes when iv is null).
void SEED_SetAlgInfo(uint32_t mode, uint32_t padding_type, const uint8_t* iv, SeedContext* ctx);
// Builds the round keys from a 16-byte key; any other length gives kSeedInvalidUserKeyLen and
// leaves the context unchanged.
uint32_t SEED_KeySchedule(const uint8_t* key, uint32_t key_length, SeedContext* ctx);
// Start a message: empties the buffer and (all modes but ECB) reloads the chain from the IV.
uint32_t SEED_EncInit(SeedContext* ctx);
uint32_t SEED_DecInit(SeedContext* ctx);
// Update: out receives whole blocks, at most buffered + in_length bytes rounded down to a
// multiple of 16 (deciphering holds the last 1..16 bytes back). in and out must not overlap;
// in == out gives kSeedFatalError once there is a block to write.
// Final: out receives at most 16 bytes. ECB and CBC pad (enciphering) or check and strip the
// padding (deciphering); OFB and CFB never pad. After an error *out_length carries no meaning.
uint32_t SEED_EncUpdate(SeedContext* ctx, const uint8_t* in, uint32_t in_length, uint8_t* out,
                        uint32_t* out_length);
uint32_t SEED_EncFinal(SeedContext* ctx, uint8_t* out, uint32_t* out_length);
uint32_t SEED_DecUpdate(SeedContext* ctx, const uint8_t* in, uint32_t in_length, uint8_t* out,
                        uint32_t* out_length);
uint32_t SEED_DecFinal(SeedContext* ctx, uint8_t* out, uint32_t* out_length);
// One 16-byte block in place under the 32 round keys of SEED_KeySchedule.
void SEED_EncryptBlock(const uint32_t* round_keys, uint8_t* block);
void SEED_DecryptBlock(const uint32_t* round_keys, uint8_t* block);
// The name of a SEED result ("CTR_FATAL_ERROR" ...); "" for a code that has none.
const char* SEED_ErrorName(uint32_t code);

// ---------------------------------------------------------------- SEED text codec

// The "TS" payload cipher: SEED-CBC with PKCS padding under kSeedTextKey (key and IV).
// mode "E": data is a text ending at its NUL or at data_size bytes, at most 8,192 characters;
//   a text that begins with '-' has its letters a-z turned to upper case in place first.
//   output receives the frame: two bytes of cipher length n (high byte first) and the n cipher
//   bytes, no terminator. Result n + 2.
// mode "D": data holds data_size bytes of a frame, n at most 8,224 and at most data_size - 2.
//   output (which may be data) receives the text, no terminator, and at least 4 bytes are
//   written (zeros after a shorter text). Result the text length.
// Results: -1 mode neither "E" nor "D"; -2 empty text; -3 text too long; -4 a cipher step
// failed, the frame does not fit its length bytes, or output_size is too small. Diagnostics go
// to standard output; on a failure nothing is written to output.
int32_t SeedText_Codec(const char* mode, char* data, size_t data_size, char* output,
                       size_t output_size);

}  // namespace vork
