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

// ---------------------------------------------------------------- AES-128 (table-driven)
// Blocks are 16 bytes. Buffer operations work in place on ceil(length / 16) whole blocks (none
// for a length of 0 or less, or above kAesLongestLength), so the buffer holds that many blocks;
// the bytes after length up to the end of the last block are transformed with the rest. They
// return the number of bytes transformed. No padding is added or removed. A null key, IV or
// buffer transforms nothing. The IV is read, never written.

// The longest buffer length whose whole-block count 16 * ceil(length / 16) fits the result.
constexpr int32_t kAesLongestLength = 0x7FFFFFF0;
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
