// SHA-1 (FIPS 180-4): one-shot digests of caller buffers.
#include <bit>
#include <cstring>

#include "crypto/crypto.h"
#include "platform/platform.h"

namespace vork {
namespace {

constexpr uint32_t kInitial[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
constexpr uint32_t kK1 = 0x5A827999u, kK2 = 0x6ED9EBA1u, kK3 = 0x8F1BBCDCu, kK4 = 0xCA62C1D6u;

// Byte order of one word swapped.
inline uint32_t Sha1_SwapWord(uint32_t w) {
  return (w >> 24) | ((w >> 8) & 0x0000FF00u) | ((w << 8) & 0x00FF0000u) | (w << 24);
}

// Turns count big-endian words into host words, or back (the same operation).
inline void Sha1_ByteReverse(uint32_t* words, int count) {
  if constexpr (std::endian::native == std::endian::little) {
    for (int i = 0; i < count; ++i) words[i] = Sha1_SwapWord(words[i]);
  }
}

inline uint32_t Ch(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
inline uint32_t Parity(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t Maj(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (z & (x | y)); }

// Word t of the message schedule, W[t] for t >= 16, computed in the ring of the last 16.
inline uint32_t Schedule(uint32_t* w, int t) {
  uint32_t v = std::rotl(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
  w[t & 15] = v;
  return v;
}

// Word t of the schedule: the block's own words first.
inline uint32_t Word(uint32_t* w, int t) { return t < 16 ? w[t] : Schedule(w, t); }

// One step: e += rotl(a, 5) + f + K + W[t], b = rotl(b, 30); the callers rotate the roles of
// the five variables instead of moving them.
inline void Step(uint32_t a, uint32_t& b, uint32_t& e, uint32_t f, uint32_t kw) {
  e += std::rotl(a, 5) + f + kw;
  b = std::rotl(b, 30);
}

// Twenty steps from step `first` with the function F and the constant k.
template <uint32_t (*F)(uint32_t, uint32_t, uint32_t)>
inline void Sha1_Steps(uint32_t* v, uint32_t* w, int first, uint32_t k) {
  uint32_t a = v[0], b = v[1], c = v[2], d = v[3], e = v[4];
#pragma GCC unroll 4
  for (int t = first; t < first + 20; t += 5) {
    Step(a, b, e, F(b, c, d), k + Word(w, t));
    Step(e, a, d, F(a, b, c), k + Word(w, t + 1));
    Step(d, e, c, F(e, a, b), k + Word(w, t + 2));
    Step(c, d, b, F(d, e, a), k + Word(w, t + 3));
    Step(b, c, a, F(c, d, e), k + Word(w, t + 4));
  }
  v[0] = a, v[1] = b, v[2] = c, v[3] = d, v[4] = e;
}

inline void Sha1_SubRound1(uint32_t* v, uint32_t* w) { Sha1_Steps<Ch>(v, w, 0, kK1); }
inline void Sha1_SubRound2(uint32_t* v, uint32_t* w) { Sha1_Steps<Parity>(v, w, 20, kK2); }
inline void Sha1_SubRound3(uint32_t* v, uint32_t* w) { Sha1_Steps<Maj>(v, w, 40, kK3); }
inline void Sha1_SubRound4(uint32_t* v, uint32_t* w) { Sha1_Steps<Parity>(v, w, 60, kK4); }

}  // namespace

void Sha1_Init(Sha1Context& ctx) {
  std::memcpy(ctx.h, kInitial, sizeof kInitial);
  ctx.bit_count = 0;
}

void Sha1_Transform(Sha1Context& ctx, const uint8_t* block) {
  uint32_t w[16];
  std::memcpy(w, block, sizeof w);
  Sha1_ByteReverse(w, 16);
  uint32_t v[5] = {ctx.h[0], ctx.h[1], ctx.h[2], ctx.h[3], ctx.h[4]};
  Sha1_SubRound1(v, w);
  Sha1_SubRound2(v, w);
  Sha1_SubRound3(v, w);
  Sha1_SubRound4(v, w);
  for (int i = 0; i < 5; ++i) ctx.h[i] += v[i];
}

void Sha1_Update(Sha1Context& ctx, const uint8_t* data, size_t length) {
  if (length == 0) return;
  size_t waiting = static_cast<size_t>(ctx.bit_count >> 3) & 63;
  ctx.bit_count += static_cast<uint64_t>(length) << 3;
  if (waiting > 0) {
    size_t take = 64 - waiting < length ? 64 - waiting : length;
    std::memcpy(ctx.block + waiting, data, take);
    data += take;
    length -= take;
    if (waiting + take < 64) return;
    Sha1_Transform(ctx, ctx.block);
  }
  for (; length >= 64; data += 64, length -= 64) Sha1_Transform(ctx, data);
  if (length > 0) std::memcpy(ctx.block, data, length);
}

void Sha1_Final(Sha1Context& ctx, uint8_t* digest) {
  size_t waiting = static_cast<size_t>(ctx.bit_count >> 3) & 63;
  uint64_t bits = ctx.bit_count;
  ctx.block[waiting++] = 0x80;
  if (waiting > 56) {  // no room for the count: an extra block
    std::memset(ctx.block + waiting, 0, 64 - waiting);
    Sha1_Transform(ctx, ctx.block);
    waiting = 0;
  }
  std::memset(ctx.block + waiting, 0, 56 - waiting);
  uint32_t count[2] = {static_cast<uint32_t>(bits >> 32), static_cast<uint32_t>(bits)};
  Sha1_ByteReverse(count, 2);
  std::memcpy(ctx.block + 56, count, sizeof count);
  Sha1_Transform(ctx, ctx.block);
  uint32_t out[5];
  std::memcpy(out, ctx.h, sizeof out);
  Sha1_ByteReverse(out, 5);
  std::memcpy(digest, out, kSha1DigestSize);
}

void Sha1_Digest(const uint8_t* data, size_t length, uint8_t* digest) {
  Sha1Context ctx;
  Sha1_Init(ctx);
  Sha1_Update(ctx, data, length);
  Sha1_Final(ctx, digest);
  platform::SecureZero(&ctx, sizeof ctx);  // it holds the end of the message
}

}  // namespace vork
