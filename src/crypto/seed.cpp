// SEED (RFC 4269) and its mode library: ECB, CBC, OFB and 128-bit CFB over a caller-owned
// context, with or without PKCS padding, in Init / Update / Final calls.
#include <array>
#include <cstring>

#include "crypto/crypto.h"
#include "platform/platform.h"

namespace vork {
namespace {

// ---------------------------------------------------------------- tables

// The two S-boxes of SEED: S1(x) = A1 * x^247 XOR 169 and S2(x) = A2 * x^251 XOR 56 in
// GF(2^8) modulo x^8 + x^6 + x^5 + x + 1. The affine matrices are given by rows, output bit 7
// first; in each row the most significant bit takes input bit 7.
constexpr uint8_t kA1[8] = {0x8A, 0xFE, 0x85, 0x42, 0x45, 0x21, 0x88, 0x14};
constexpr uint8_t kA2[8] = {0x45, 0x85, 0xFE, 0x21, 0x8A, 0x88, 0x42, 0x14};

constexpr uint8_t GfMul(uint8_t a, uint8_t b) {
  unsigned x = a, r = 0;
  for (; b != 0; b = static_cast<uint8_t>(b >> 1)) {
    if (b & 1u) r ^= x;
    x <<= 1;
    if (x & 0x100u) x ^= 0x163u;
  }
  return static_cast<uint8_t>(r);
}

constexpr uint8_t GfPow(uint8_t x, unsigned e) {
  uint8_t r = 1;
  for (; e != 0; e >>= 1) {
    if (e & 1u) r = GfMul(r, x);
    x = GfMul(x, x);
  }
  return r;
}

constexpr uint8_t Affine(const uint8_t (&rows)[8], uint8_t y, uint8_t c) {
  unsigned out = 0;
  for (int r = 0; r < 8; ++r) {
    unsigned v = rows[r] & y, parity = 0;
    for (; v != 0; v >>= 1) parity ^= v & 1u;
    out |= parity << (7 - r);
  }
  return static_cast<uint8_t>(out ^ c);
}

// SS0..SS3 of the G function: Z = SS3[Y3] ^ SS2[Y2] ^ SS1[Y1] ^ SS0[Y0] (Y3 the high byte),
// where the bytes pass S1, S2, S1, S2 (Y0..Y3) and then the masks m0..m3 (0xFC, 0xF3, 0xCF,
// 0x3F) mix them into the four output bytes.
constexpr std::array<std::array<uint32_t, 256>, 4> MakeSsTables() {
  constexpr uint32_t m0 = 0xFC, m1 = 0xF3, m2 = 0xCF, m3 = 0x3F;
  // The mask of output byte 3, 2, 1, 0 for input byte i.
  constexpr uint32_t masks[4][4] = {
      {m3, m2, m1, m0}, {m0, m3, m2, m1}, {m1, m0, m3, m2}, {m2, m1, m0, m3}};
  std::array<std::array<uint32_t, 256>, 4> t{};
  for (unsigned x = 0; x < 256; ++x) {
    uint8_t s1 = Affine(kA1, GfPow(static_cast<uint8_t>(x), 247), 169);
    uint8_t s2 = Affine(kA2, GfPow(static_cast<uint8_t>(x), 251), 56);
    for (int i = 0; i < 4; ++i) {
      uint32_t s = (i % 2 == 0) ? s1 : s2;
      t[i][x] = (s & masks[i][0]) << 24 | (s & masks[i][1]) << 16 | (s & masks[i][2]) << 8 |
                (s & masks[i][3]);
    }
  }
  return t;
}

// Round constants: KC0 is the golden ratio 0x9E3779B9, each further one KC(i-1) <<< 1.
constexpr std::array<uint32_t, 16> MakeRoundConstants() {
  std::array<uint32_t, 16> kc{};
  kc[0] = 0x9E3779B9u;
  for (int i = 1; i < 16; ++i) kc[i] = (kc[i - 1] << 1) | (kc[i - 1] >> 31);
  return kc;
}

constexpr auto kSS = MakeSsTables();
constexpr auto kKC = MakeRoundConstants();
static_assert(kSS[0][0] == 0x2989A1A8u && kSS[1][0] == 0x38380830u && kSS[2][0] == 0xA1A82989u &&
                  kSS[3][0] == 0x08303838u,
              "SEED SS tables");
static_assert(kKC[15] == 0xBCDCCF1Bu, "SEED round constants");

// ---------------------------------------------------------------- block function

inline uint32_t Load32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

inline void Store32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Four big-endian words of a block.
struct Block {
  uint32_t w[4];
};

inline Block LoadBlock(const uint8_t* p) {
  return {{Load32(p), Load32(p + 4), Load32(p + 8), Load32(p + 12)}};
}

inline void StoreBlock(uint8_t* p, const Block& b) {
  Store32(p, b.w[0]);
  Store32(p + 4, b.w[1]);
  Store32(p + 8, b.w[2]);
  Store32(p + 12, b.w[3]);
}

inline Block Xor(const Block& a, const Block& b) {
  return {{a.w[0] ^ b.w[0], a.w[1] ^ b.w[1], a.w[2] ^ b.w[2], a.w[3] ^ b.w[3]}};
}

[[gnu::always_inline]] inline uint32_t G(uint32_t x) {
  return kSS[0][x & 0xFFu] ^ kSS[1][(x >> 8) & 0xFFu] ^ kSS[2][(x >> 16) & 0xFFu] ^ kSS[3][x >> 24];
}

// One Feistel round: (l0, l1) ^= F(r0, r1) under the round keys k[0], k[1]. F's first G takes
// r0 ^ r1 ^ k[0] ^ k[1], passed in as s; on return s holds the same for the halves and keys of
// the next round (k_next), formed so that the last value of the round joins it last: each
// round then waits for three G functions, three additions and one XOR.
[[gnu::always_inline]] inline void Round(uint32_t& l0, uint32_t& l1, uint32_t& s, uint32_t r0,
                                         const uint32_t* k, const uint32_t* k_next) {
  uint32_t d = G(s);
  uint32_t c = G((r0 ^ k[0]) + d);
  d = G(d + c);
  c += d;
  s = ((l0 ^ l1 ^ k_next[0] ^ k_next[1]) ^ d) ^ c;
  l0 ^= c;
  l1 ^= d;
}

[[gnu::always_inline]] inline Block Encrypt(const uint32_t* k, Block b) {
  uint32_t l0 = b.w[0], l1 = b.w[1], r0 = b.w[2], r1 = b.w[3];
  uint32_t s = r0 ^ r1 ^ k[0] ^ k[1];
  Round(l0, l1, s, r0, k + 0, k + 2);
  Round(r0, r1, s, l0, k + 2, k + 4);
  Round(l0, l1, s, r0, k + 4, k + 6);
  Round(r0, r1, s, l0, k + 6, k + 8);
  Round(l0, l1, s, r0, k + 8, k + 10);
  Round(r0, r1, s, l0, k + 10, k + 12);
  Round(l0, l1, s, r0, k + 12, k + 14);
  Round(r0, r1, s, l0, k + 14, k + 16);
  Round(l0, l1, s, r0, k + 16, k + 18);
  Round(r0, r1, s, l0, k + 18, k + 20);
  Round(l0, l1, s, r0, k + 20, k + 22);
  Round(r0, r1, s, l0, k + 22, k + 24);
  Round(l0, l1, s, r0, k + 24, k + 26);
  Round(r0, r1, s, l0, k + 26, k + 28);
  Round(l0, l1, s, r0, k + 28, k + 30);
  Round(r0, r1, s, l0, k + 30, k + 30);
  return {{r0, r1, l0, l1}};
}

// The rounds of Encrypt with the round keys in reverse order.
[[gnu::always_inline]] inline Block Decrypt(const uint32_t* k, Block b) {
  uint32_t l0 = b.w[0], l1 = b.w[1], r0 = b.w[2], r1 = b.w[3];
  uint32_t s = r0 ^ r1 ^ k[30] ^ k[31];
  Round(l0, l1, s, r0, k + 30, k + 28);
  Round(r0, r1, s, l0, k + 28, k + 26);
  Round(l0, l1, s, r0, k + 26, k + 24);
  Round(r0, r1, s, l0, k + 24, k + 22);
  Round(l0, l1, s, r0, k + 22, k + 20);
  Round(r0, r1, s, l0, k + 20, k + 18);
  Round(l0, l1, s, r0, k + 18, k + 16);
  Round(r0, r1, s, l0, k + 16, k + 14);
  Round(l0, l1, s, r0, k + 14, k + 12);
  Round(r0, r1, s, l0, k + 12, k + 10);
  Round(l0, l1, s, r0, k + 10, k + 8);
  Round(r0, r1, s, l0, k + 8, k + 6);
  Round(l0, l1, s, r0, k + 6, k + 4);
  Round(r0, r1, s, l0, k + 4, k + 2);
  Round(l0, l1, s, r0, k + 2, k + 0);
  Round(r0, r1, s, l0, k + 0, k + 0);
  return {{r0, r1, l0, l1}};
}

// ---------------------------------------------------------------- key schedule

struct KeyWords {
  uint32_t k0, k1, k2, k3;
};

// Round i's two keys from the current key words.
inline void KeyRound(uint32_t* rk, int i, const KeyWords& k) {
  rk[2 * i] = G(k.k0 + k.k2 - kKC[i]);
  rk[2 * i + 1] = G(k.k1 - k.k3 + kKC[i]);
}

// After an odd round (1, 3, ...): K0||K1 >>> 8.
inline void RotateHighRight(KeyWords& k) {
  uint32_t t = k.k0;
  k.k0 = (k.k0 >> 8) | (k.k1 << 24);
  k.k1 = (k.k1 >> 8) | (t << 24);
}

// After an even round (2, 4, ...): K2||K3 <<< 8.
inline void RotateLowLeft(KeyWords& k) {
  uint32_t t = k.k2;
  k.k2 = (k.k2 << 8) | (k.k3 >> 24);
  k.k3 = (k.k3 << 8) | (t >> 24);
}

// ---------------------------------------------------------------- per-mode block runs
// One step per mode: the output block for one input block, carrying the chain (the chain
// register of the context, unused by ECB).

using Step = Block (*)(const uint32_t* rk, const Block& in, Block& chain);

[[gnu::always_inline]] inline Block EcbEncStep(const uint32_t* rk, const Block& p, Block&) {
  return Encrypt(rk, p);
}
[[gnu::always_inline]] inline Block EcbDecStep(const uint32_t* rk, const Block& c, Block&) {
  return Decrypt(rk, c);
}

[[gnu::always_inline]] inline Block CbcEncStep(const uint32_t* rk, const Block& p, Block& chain) {
  chain = Encrypt(rk, Xor(p, chain));
  return chain;
}

[[gnu::always_inline]] inline Block CbcDecStep(const uint32_t* rk, const Block& c, Block& chain) {
  Block p = Xor(Decrypt(rk, c), chain);
  chain = c;
  return p;
}

// OFB enciphers and deciphers alike.
[[gnu::always_inline]] inline Block OfbStep(const uint32_t* rk, const Block& in, Block& chain) {
  chain = Encrypt(rk, chain);
  return Xor(in, chain);
}

[[gnu::always_inline]] inline Block CfbEncStep(const uint32_t* rk, const Block& p, Block& chain) {
  chain = Xor(p, Encrypt(rk, chain));
  return chain;
}

[[gnu::always_inline]] inline Block CfbDecStep(const uint32_t* rk, const Block& c, Block& chain) {
  Block p = Xor(c, Encrypt(rk, chain));
  chain = c;
  return p;
}

// Transforms `blocks` whole blocks from in to out; each block is read before it is written.
template <Step kStep, bool kChained>
void RunBlocks(SeedContext* ctx, const uint8_t* in, uint8_t* out, uint32_t blocks) {
  Block chain{};
  if (kChained) chain = LoadBlock(ctx->chain);
  for (uint32_t i = 0; i < blocks; ++i, in += 16, out += 16) {
    StoreBlock(out, kStep(ctx->round_keys, LoadBlock(in), chain));
  }
  if (kChained) StoreBlock(ctx->chain, chain);
}

constexpr auto EcbEncBlocks = RunBlocks<EcbEncStep, false>;
constexpr auto EcbDecBlocks = RunBlocks<EcbDecStep, false>;
constexpr auto CbcEncBlocks = RunBlocks<CbcEncStep, true>;
constexpr auto CbcDecBlocks = RunBlocks<CbcDecStep, true>;
constexpr auto OfbBlocks = RunBlocks<OfbStep, true>;
constexpr auto CfbEncBlocks = RunBlocks<CfbEncStep, true>;
constexpr auto CfbDecBlocks = RunBlocks<CfbDecStep, true>;

// ---------------------------------------------------------------- buffering

using BlockRun = void (*)(SeedContext*, const uint8_t*, uint8_t*, uint32_t);

// The Update step of every mode. kHoldBack: deciphering keeps the last 1..16 bytes in the
// buffer (a total of 16 or less is only buffered); enciphering keeps total mod 16.
template <BlockRun kRun, bool kHoldBack>
uint32_t Update(SeedContext* ctx, const uint8_t* in, uint32_t in_length, uint8_t* out,
                uint32_t* out_length) {
  uint64_t total64 = static_cast<uint64_t>(ctx->buffered_count) + in_length;
  if (total64 > UINT32_MAX) {
    *out_length = 0;
    return kSeedFatalError;
  }
  uint32_t total = static_cast<uint32_t>(total64);
  *out_length = total;
  if (total <= (kHoldBack ? 16u : 15u)) {
    if (in_length != 0) std::memcpy(ctx->buffer + ctx->buffered_count, in, in_length);
    ctx->buffered_count = total;
    *out_length = 0;
    return 0;
  }
  if (in == out) return kSeedFatalError;

  uint32_t keep = total % 16;
  if (kHoldBack && keep == 0) keep = 16;
  uint32_t produced = total - keep;  // a multiple of 16, at least 16

  uint32_t fill = 16 - ctx->buffered_count;  // 0 when a full block is held back
  std::memcpy(ctx->buffer + ctx->buffered_count, in, fill);
  kRun(ctx, ctx->buffer, out, 1);
  kRun(ctx, in + fill, out + 16, (produced - 16) / 16);

  uint32_t consumed = fill + (produced - 16);
  std::memcpy(ctx->buffer, in + consumed, keep);
  ctx->buffered_count = keep;
  *out_length = produced;
  return 0;
}

uint32_t SEED_AddPadding(uint8_t* buffer, uint32_t count, uint32_t padding_type,
                         uint32_t* padded_length) {
  if (padding_type == kSeedNoPadding) {
    *padded_length = 0;
    return count == 0 ? 0 : kSeedDataLenError;
  }
  if (padding_type != kSeedPkcsPadding) return kSeedFatalError;
  uint32_t n = 16 - count;
  std::memset(buffer + count, static_cast<int>(n), n);
  *padded_length = 16;
  return 0;
}

uint32_t SEED_CheckPadding(const uint8_t* block, uint32_t padding_type, uint32_t* length) {
  if (padding_type == kSeedNoPadding) {
    *length = 16;
    return 0;
  }
  if (padding_type != kSeedPkcsPadding) return kSeedFatalError;
  uint32_t n = block[15];
  if (n < 1 || n > 16) return kSeedPadCheckError;
  for (uint32_t i = 16 - n; i < 15; ++i) {
    if (block[i] != n) return kSeedPadCheckError;
  }
  *length = 16 - n;
  return 0;
}

template <BlockRun kRun>
uint32_t BlockEncFinal(SeedContext* ctx, uint8_t* out, uint32_t* out_length) {
  uint32_t padded = 0;
  uint32_t r = SEED_AddPadding(ctx->buffer, ctx->buffered_count, ctx->padding_type, &padded);
  *out_length = 0;
  if (r == 0 && padded != 0) {
    kRun(ctx, ctx->buffer, out, 1);
    *out_length = 16;
  }
  return r;
}

template <BlockRun kRun>
uint32_t BlockDecFinal(SeedContext* ctx, uint8_t* out, uint32_t* out_length) {
  if (ctx->buffered_count == 0) {
    *out_length = 0;
    return 0;
  }
  if (ctx->buffered_count != 16) {
    *out_length = 16;
    return kSeedCipherLenError;
  }
  kRun(ctx, ctx->buffer, out, 1);
  return SEED_CheckPadding(out, ctx->padding_type, out_length);
}

// OFB and CFB, both directions: the buffered bytes XOR the leading bytes of E(chain).
uint32_t StreamFinal(SeedContext* ctx, uint8_t* out, uint32_t* out_length) {
  uint8_t keystream[16];
  StoreBlock(keystream, Encrypt(ctx->round_keys, LoadBlock(ctx->chain)));
  for (uint32_t i = 0; i < ctx->buffered_count; ++i) out[i] = ctx->buffer[i] ^ keystream[i];
  *out_length = ctx->buffered_count;
  platform::SecureZero(keystream, sizeof keystream);
  return 0;
}

// The routines that the four modes dispatch to.
using UpdateFn = uint32_t (*)(SeedContext*, const uint8_t*, uint32_t, uint8_t*, uint32_t*);
using FinalFn = uint32_t (*)(SeedContext*, uint8_t*, uint32_t*);

constexpr UpdateFn SEED_EcbEncUpdate = Update<EcbEncBlocks, false>;
constexpr UpdateFn SEED_CbcEncUpdate = Update<CbcEncBlocks, false>;
constexpr UpdateFn SEED_OfbEncUpdate = Update<OfbBlocks, false>;
constexpr UpdateFn SEED_CfbEncUpdate = Update<CfbEncBlocks, false>;
constexpr UpdateFn SEED_EcbDecUpdate = Update<EcbDecBlocks, true>;
constexpr UpdateFn SEED_CbcDecUpdate = Update<CbcDecBlocks, true>;
constexpr UpdateFn SEED_OfbDecUpdate = Update<OfbBlocks, true>;
constexpr UpdateFn SEED_CfbDecUpdate = Update<CfbDecBlocks, true>;

constexpr FinalFn SEED_EcbEncFinal = BlockEncFinal<EcbEncBlocks>;
constexpr FinalFn SEED_CbcEncFinal = BlockEncFinal<CbcEncBlocks>;
constexpr FinalFn SEED_OfbEncFinal = StreamFinal;
constexpr FinalFn SEED_CfbEncFinal = StreamFinal;
constexpr FinalFn SEED_EcbDecFinal = BlockDecFinal<EcbDecBlocks>;
constexpr FinalFn SEED_CbcDecFinal = BlockDecFinal<CbcDecBlocks>;
constexpr FinalFn SEED_OfbDecFinal = StreamFinal;
constexpr FinalFn SEED_CfbDecFinal = StreamFinal;

bool KnownMode(uint32_t mode) { return mode >= kSeedModeEcb && mode <= kSeedModeCfb; }

// A mode outside 1..4: no output.
uint32_t NoOutput(uint32_t* out_length) {
  *out_length = 0;
  return kSeedFatalError;
}

// A Final step ends the message: the plain text left in the buffer is wiped.
uint32_t EndMessage(SeedContext* ctx, uint32_t result) {
  platform::SecureZero(ctx->buffer, sizeof ctx->buffer);
  return result;
}

struct ErrorName {
  uint32_t code;
  char name[32];
};

constexpr ErrorName kErrorNames[] = {
    {kSeedFatalError, "CTR_FATAL_ERROR"},
    {kSeedInvalidUserKeyLen, "CTR_INVALID_USERKEYLEN"},
    {kSeedPadCheckError, "CTR_PAD_CHECK_ERROR"},
    {kSeedDataLenError, "CTR_DATA_LEN_ERROR"},
    {kSeedCipherLenError, "CTR_CIPHER_LEN_ERROR"},
    {kSeedUsageError, "CTR_USAGE_ERROR"},
    {kSeedKeyFileError, "CTR_KEYFILE_ERROR"},
    {0, ""},
};

}  // namespace

void SEED_EncryptBlock(const uint32_t* round_keys, uint8_t* block) {
  StoreBlock(block, Encrypt(round_keys, LoadBlock(block)));
}

void SEED_DecryptBlock(const uint32_t* round_keys, uint8_t* block) {
  StoreBlock(block, Decrypt(round_keys, LoadBlock(block)));
}

void SEED_SetAlgInfo(uint32_t mode, uint32_t padding_type, const uint8_t* iv, SeedContext* ctx) {
  ctx->mode = mode;
  ctx->padding_type = padding_type;
  if (iv != nullptr) {
    std::memcpy(ctx->iv, iv, 16);
  } else {
    std::memset(ctx->iv, 0, 16);
  }
}

uint32_t SEED_KeySchedule(const uint8_t* key, uint32_t key_length, SeedContext* ctx) {
  if (key_length != 16) return kSeedInvalidUserKeyLen;
  KeyWords k{Load32(key), Load32(key + 4), Load32(key + 8), Load32(key + 12)};
  uint32_t* rk = ctx->round_keys;
  KeyRound(rk, 0, k);
  RotateHighRight(k);
  KeyRound(rk, 1, k);
  RotateLowLeft(k);
  KeyRound(rk, 2, k);
  RotateHighRight(k);
  KeyRound(rk, 3, k);
  RotateLowLeft(k);
  KeyRound(rk, 4, k);
  RotateHighRight(k);
  KeyRound(rk, 5, k);
  RotateLowLeft(k);
  KeyRound(rk, 6, k);
  RotateHighRight(k);
  KeyRound(rk, 7, k);
  RotateLowLeft(k);
  KeyRound(rk, 8, k);
  RotateHighRight(k);
  KeyRound(rk, 9, k);
  RotateLowLeft(k);
  KeyRound(rk, 10, k);
  RotateHighRight(k);
  KeyRound(rk, 11, k);
  RotateLowLeft(k);
  KeyRound(rk, 12, k);
  RotateHighRight(k);
  KeyRound(rk, 13, k);
  RotateLowLeft(k);
  KeyRound(rk, 14, k);
  RotateHighRight(k);
  KeyRound(rk, 15, k);
  platform::SecureZero(&k, sizeof k);
  return 0;
}

uint32_t SEED_EncInit(SeedContext* ctx) {
  ctx->buffered_count = 0;
  if (ctx->mode != kSeedModeEcb) std::memcpy(ctx->chain, ctx->iv, 16);
  return 0;
}

uint32_t SEED_DecInit(SeedContext* ctx) { return SEED_EncInit(ctx); }

uint32_t SEED_EncUpdate(SeedContext* ctx, const uint8_t* in, uint32_t in_length, uint8_t* out,
                        uint32_t* out_length) {
  constexpr UpdateFn kByMode[] = {SEED_EcbEncUpdate, SEED_CbcEncUpdate, SEED_OfbEncUpdate,
                                  SEED_CfbEncUpdate};
  if (!KnownMode(ctx->mode)) return NoOutput(out_length);
  return kByMode[ctx->mode - 1](ctx, in, in_length, out, out_length);
}

uint32_t SEED_DecUpdate(SeedContext* ctx, const uint8_t* in, uint32_t in_length, uint8_t* out,
                        uint32_t* out_length) {
  constexpr UpdateFn kByMode[] = {SEED_EcbDecUpdate, SEED_CbcDecUpdate, SEED_OfbDecUpdate,
                                  SEED_CfbDecUpdate};
  if (!KnownMode(ctx->mode)) return NoOutput(out_length);
  return kByMode[ctx->mode - 1](ctx, in, in_length, out, out_length);
}

uint32_t SEED_EncFinal(SeedContext* ctx, uint8_t* out, uint32_t* out_length) {
  constexpr FinalFn kByMode[] = {SEED_EcbEncFinal, SEED_CbcEncFinal, SEED_OfbEncFinal,
                                 SEED_CfbEncFinal};
  if (!KnownMode(ctx->mode)) return EndMessage(ctx, NoOutput(out_length));
  return EndMessage(ctx, kByMode[ctx->mode - 1](ctx, out, out_length));
}

uint32_t SEED_DecFinal(SeedContext* ctx, uint8_t* out, uint32_t* out_length) {
  constexpr FinalFn kByMode[] = {SEED_EcbDecFinal, SEED_CbcDecFinal, SEED_OfbDecFinal,
                                 SEED_CfbDecFinal};
  if (!KnownMode(ctx->mode)) return EndMessage(ctx, NoOutput(out_length));
  return EndMessage(ctx, kByMode[ctx->mode - 1](ctx, out, out_length));
}

const char* SEED_ErrorName(uint32_t code) {
  const ErrorName* e = kErrorNames;
  while (e->code != 0 && e->code != code) ++e;
  return e->name;
}

}  // namespace vork
