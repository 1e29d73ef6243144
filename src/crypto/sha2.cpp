// SHA-224 and SHA-256 (FIPS 180-4): one-shot digests of caller buffers.
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "crypto/crypto.h"
#include "platform/platform.h"

namespace vork {
namespace {

// FIPS 180-4 section 4.2.2: the first 32 bits of the fractional parts of the cube roots of the
// first 64 primes.
constexpr uint32_t kRound[64] = {
    0x428A2F98u, 0x71374491u, 0xB5C0FBCFu, 0xE9B5DBA5u, 0x3956C25Bu, 0x59F111F1u, 0x923F82A4u,
    0xAB1C5ED5u, 0xD807AA98u, 0x12835B01u, 0x243185BEu, 0x550C7DC3u, 0x72BE5D74u, 0x80DEB1FEu,
    0x9BDC06A7u, 0xC19BF174u, 0xE49B69C1u, 0xEFBE4786u, 0x0FC19DC6u, 0x240CA1CCu, 0x2DE92C6Fu,
    0x4A7484AAu, 0x5CB0A9DCu, 0x76F988DAu, 0x983E5152u, 0xA831C66Du, 0xB00327C8u, 0xBF597FC7u,
    0xC6E00BF3u, 0xD5A79147u, 0x06CA6351u, 0x14292967u, 0x27B70A85u, 0x2E1B2138u, 0x4D2C6DFCu,
    0x53380D13u, 0x650A7354u, 0x766A0ABBu, 0x81C2C92Eu, 0x92722C85u, 0xA2BFE8A1u, 0xA81A664Bu,
    0xC24B8B70u, 0xC76C51A3u, 0xD192E819u, 0xD6990624u, 0xF40E3585u, 0x106AA070u, 0x19A4C116u,
    0x1E376C08u, 0x2748774Cu, 0x34B0BCB5u, 0x391C0CB3u, 0x4ED8AA4Au, 0x5B9CCA4Fu, 0x682E6FF3u,
    0x748F82EEu, 0x78A5636Fu, 0x84C87814u, 0x8CC70208u, 0x90BEFFFAu, 0xA4506CEBu, 0xBEF9A3F7u,
    0xC67178F2u};

// Sections 5.3.3 and 5.3.2: the initial values of SHA-256 and SHA-224.
constexpr uint32_t kInitial256[8] = {0x6A09E667u, 0xBB67AE85u, 0x3C6EF372u, 0xA54FF53Au,
                                     0x510E527Fu, 0x9B05688Cu, 0x1F83D9ABu, 0x5BE0CD19u};
constexpr uint32_t kInitial224[8] = {0xC1059ED8u, 0x367CD507u, 0x3070DD17u, 0xF70E5939u,
                                     0xFFC00B31u, 0x68581511u, 0x64F98FA7u, 0xBEFA4FA4u};

// The compilers turn these into one load or store and a byte swap.
#if !defined(__SSE2__)
inline uint32_t LoadBe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}
#endif

inline void StoreBe32(uint8_t* p, uint32_t w) {
  p[0] = static_cast<uint8_t>(w >> 24);
  p[1] = static_cast<uint8_t>(w >> 16);
  p[2] = static_cast<uint8_t>(w >> 8);
  p[3] = static_cast<uint8_t>(w);
}

// The big sigmas of the rounds as three independent rotations: the rounds wait on them. The
// small sigmas of the scalar schedule as nested rotations (rotr(rotr(x, 11) ^ x, 7) is
// rotr(x, 7) ^ rotr(x, 18)): one copy of x fewer.
inline uint32_t BigSigma0(uint32_t x) {
  return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22);
}
inline uint32_t BigSigma1(uint32_t x) {
  return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25);
}
inline uint32_t Ch(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }

#if !defined(__SSE2__)
inline uint32_t SmallSigma0(uint32_t x) { return std::rotr(std::rotr(x, 11) ^ x, 7) ^ (x >> 3); }
inline uint32_t SmallSigma1(uint32_t x) { return std::rotr(std::rotr(x, 2) ^ x, 17) ^ (x >> 10); }

// Word t >= 16 of the message schedule, in the ring of the last 16.
inline uint32_t Schedule(uint32_t* w, int t) {
  uint32_t v = SmallSigma1(w[(t + 14) & 15]) + w[(t + 9) & 15] + SmallSigma0(w[(t + 1) & 15]) +
               w[t & 15];
  w[t & 15] = v;
  return v;
}

// Word t of the schedule: the block's own words first.
inline uint32_t Word(uint32_t* w, int t) { return t < 16 ? w[t] : Schedule(w, t); }
#endif

// One round; the callers rotate the roles of the eight variables instead of moving them.
// Maj(a, b, c) is b ^ ((a ^ b) & (b ^ c)), and b ^ c is the previous round's a ^ b: bc carries
// it from round to round.
inline void Round(uint32_t a, uint32_t b, uint32_t& d, uint32_t e, uint32_t f, uint32_t g,
                  uint32_t& h, uint32_t kw, uint32_t& bc) {
  uint32_t t1 = h + BigSigma1(e) + Ch(e, f, g) + kw;
  d += t1;
  uint32_t ab = a ^ b;
  h = t1 + BigSigma0(a) + (b ^ (ab & bc));
  bc = ab;
}

#if defined(__SSE2__)
// The message schedule four words at a time in SSE2 registers (part of every x86-64 processor),
// computed four rounds ahead of its use so that it runs beside the rounds' integer work.

inline __m128i Rotr(__m128i x, int n) {
  return _mm_or_si128(_mm_srli_epi32(x, n), _mm_slli_epi32(x, 32 - n));
}
inline __m128i Sigma0x4(__m128i x) {
  return _mm_xor_si128(_mm_xor_si128(Rotr(x, 7), Rotr(x, 18)), _mm_srli_epi32(x, 3));
}
inline __m128i Sigma1x4(__m128i x) {
  return _mm_xor_si128(_mm_xor_si128(Rotr(x, 17), Rotr(x, 19)), _mm_srli_epi32(x, 10));
}
// Four big-endian words.
inline __m128i LoadBe32x4(const uint8_t* p) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i bytes = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(bytes, 0xB1), 0xB1);
}
// Words 1..4 of the eight in lo (words 0..3) and hi (words 4..7).
inline __m128i NextFour(__m128i lo, __m128i hi) {
  return _mm_or_si128(_mm_srli_si128(lo, 4), _mm_slli_si128(hi, 12));
}
// W[t..t+3] from W[t-16..t-1] in v0..v3, which then move on by four words.
inline __m128i NextWords(__m128i& v0, __m128i& v1, __m128i& v2, __m128i& v3) {
  __m128i x = _mm_add_epi32(_mm_add_epi32(v0, Sigma0x4(NextFour(v0, v1))), NextFour(v2, v3));
  x = _mm_add_epi32(x, Sigma1x4(_mm_srli_si128(v3, 8)));
  x = _mm_add_epi32(x, Sigma1x4(_mm_slli_si128(x, 8)));
  v0 = v1, v1 = v2, v2 = v3, v3 = x;
  return x;
}

void Compress(uint32_t* state, const uint8_t* block) {
  alignas(16) uint32_t wk[64];
  auto* out = reinterpret_cast<__m128i*>(wk);
  const auto* k = reinterpret_cast<const __m128i*>(kRound);
  __m128i v0 = LoadBe32x4(block), v1 = LoadBe32x4(block + 16);
  __m128i v2 = LoadBe32x4(block + 32), v3 = LoadBe32x4(block + 48);
  _mm_store_si128(out, _mm_add_epi32(v0, _mm_loadu_si128(k)));
  _mm_store_si128(out + 1, _mm_add_epi32(v1, _mm_loadu_si128(k + 1)));
  _mm_store_si128(out + 2, _mm_add_epi32(v2, _mm_loadu_si128(k + 2)));
  _mm_store_si128(out + 3, _mm_add_epi32(v3, _mm_loadu_si128(k + 3)));
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  uint32_t bc = b ^ c;
#pragma GCC unroll 8
  for (int i = 0; i < 16; i += 2) {
    if (i < 12) {
      const __m128i x4 = NextWords(v0, v1, v2, v3);
      _mm_store_si128(out + i + 4, _mm_add_epi32(x4, _mm_loadu_si128(k + i + 4)));
      const __m128i x5 = NextWords(v0, v1, v2, v3);
      _mm_store_si128(out + i + 5, _mm_add_epi32(x5, _mm_loadu_si128(k + i + 5)));
    }
    const uint32_t* w = wk + 4 * i;
    Round(a, b, d, e, f, g, h, w[0], bc);
    Round(h, a, c, d, e, f, g, w[1], bc);
    Round(g, h, b, c, d, e, f, w[2], bc);
    Round(f, g, a, b, c, d, e, w[3], bc);
    Round(e, f, h, a, b, c, d, w[4], bc);
    Round(d, e, g, h, a, b, c, w[5], bc);
    Round(c, d, f, g, h, a, b, w[6], bc);
    Round(b, c, e, f, g, h, a, w[7], bc);
  }
  state[0] += a, state[1] += b, state[2] += c, state[3] += d;
  state[4] += e, state[5] += f, state[6] += g, state[7] += h;
}
#else
void Compress(uint32_t* state, const uint8_t* block) {
  uint32_t w[16];
  for (int i = 0; i < 16; ++i) w[i] = LoadBe32(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  uint32_t bc = b ^ c;
#pragma GCC unroll 8
  for (int t = 0; t < 64; t += 8) {
    Round(a, b, d, e, f, g, h, kRound[t] + Word(w, t), bc);
    Round(h, a, c, d, e, f, g, kRound[t + 1] + Word(w, t + 1), bc);
    Round(g, h, b, c, d, e, f, kRound[t + 2] + Word(w, t + 2), bc);
    Round(f, g, a, b, c, d, e, kRound[t + 3] + Word(w, t + 3), bc);
    Round(e, f, h, a, b, c, d, kRound[t + 4] + Word(w, t + 4), bc);
    Round(d, e, g, h, a, b, c, kRound[t + 5] + Word(w, t + 5), bc);
    Round(c, d, f, g, h, a, b, kRound[t + 6] + Word(w, t + 6), bc);
    Round(b, c, e, f, g, h, a, kRound[t + 7] + Word(w, t + 7), bc);
  }
  state[0] += a, state[1] += b, state[2] += c, state[3] += d;
  state[4] += e, state[5] += f, state[6] += g, state[7] += h;
}
#endif

void Finish(Sha256Context& ctx, uint8_t* digest, int words) {
  uint32_t waiting = ctx.waiting;
  size_t blocks = waiting >= 56 ? 2 : 1;
  std::memset(ctx.block + waiting, 0, blocks * 64 - waiting);
  ctx.block[waiting] = 0x80;
  // The length in bits as a 64-bit big-endian count.
  uint64_t bits = (ctx.total + waiting) * 8;
  uint8_t* last = ctx.block + blocks * 64 - 8;
  StoreBe32(last, static_cast<uint32_t>(bits >> 32));
  StoreBe32(last + 4, static_cast<uint32_t>(bits));
  Sha256_Transform(ctx, ctx.block, blocks);
  for (int i = 0; i < words; ++i) StoreBe32(digest + 4 * i, ctx.h[i]);
}

}  // namespace

void Sha256_Init(Sha256Context& ctx) {
  ctx.total = 0;
  ctx.waiting = 0;
  std::memcpy(ctx.h, kInitial256, sizeof kInitial256);
}

void Sha224_Init(Sha256Context& ctx) {
  ctx.total = 0;
  ctx.waiting = 0;
  std::memcpy(ctx.h, kInitial224, sizeof kInitial224);
}

void Sha256_Transform(Sha256Context& ctx, const uint8_t* data, size_t blocks) {
  for (size_t i = 0; i < blocks; ++i) Compress(ctx.h, data + 64 * i);
}

void Sha256_Update(Sha256Context& ctx, const uint8_t* data, size_t length) {
  if (length == 0) return;
  size_t room = 64 - ctx.waiting;
  if (length < room) {
    std::memcpy(ctx.block + ctx.waiting, data, length);
    ctx.waiting += static_cast<uint32_t>(length);
    return;
  }
  std::memcpy(ctx.block + ctx.waiting, data, room);
  Sha256_Transform(ctx, ctx.block, 1);
  data += room;
  length -= room;
  size_t blocks = length / 64;
  Sha256_Transform(ctx, data, blocks);
  size_t rest = length % 64;
  if (rest > 0) std::memcpy(ctx.block, data + blocks * 64, rest);
  ctx.total += (blocks + 1) * 64;
  ctx.waiting = static_cast<uint32_t>(rest);
}

void Sha256_Final(Sha256Context& ctx, uint8_t* digest) { Finish(ctx, digest, 8); }
void Sha224_Final(Sha256Context& ctx, uint8_t* digest) { Finish(ctx, digest, 7); }

void Sha256_Digest(const uint8_t* data, size_t length, uint8_t* digest) {
  Sha256Context ctx;
  Sha256_Init(ctx);
  Sha256_Update(ctx, data, length);
  Sha256_Final(ctx, digest);
  platform::SecureZero(&ctx, sizeof ctx);  // it holds the end of the message
}

void Sha224_Digest(const uint8_t* data, size_t length, uint8_t* digest) {
  Sha256Context ctx;
  Sha224_Init(ctx);
  Sha256_Update(ctx, data, length);
  Sha224_Final(ctx, digest);
  platform::SecureZero(&ctx, sizeof ctx);
}

}  // namespace vork
