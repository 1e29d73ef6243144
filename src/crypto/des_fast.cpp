// The Triple-DES buffer codec and the table-driven DES core under it (FIPS 46-3).
//
// The core keeps a block as two 32-bit halves, big-endian. The initial and final permutations
// are five swap-and-mask steps each. Through the rounds both halves are held rotated left by one
// bit, so that every 6-bit group of the expansion E is a plain bit field, either of the half or of
// the half rotated right by four: E needs no table. Each round combines two subkey words with the
// right half and looks up eight 64-entry tables that merge one S-box with the permutation P (and
// the one-bit rotation). The tables are computed at compile time from the standard's S-boxes and
// permutations, and compile-time checks hold the fast forms to the standard's tables.
#include <array>
#include <bit>
#include <cstring>

#include "crypto/crypto.h"
#include "crypto/des_tables.h"
#include "platform/platform.h"

namespace vork {
namespace {

// ---------------------------------------------------------------- constant tables

using SpTables = std::array<std::array<uint32_t, 64>, 8>;

// kSp[box][group]: P applied to S-box box's value for the 6-bit group (its first bit the most
// significant), placed in the box's four bits of P's input, rotated left by one bit.
constexpr SpTables MakeSpTables() {
  SpTables t{};
  for (int box = 0; box < 8; ++box) {
    for (unsigned group = 0; group < 64; ++group) {
      unsigned row = ((group >> 4) & 2u) | (group & 1u);
      unsigned column = (group >> 1) & 15u;
      uint32_t substituted = uint32_t{fips46::kSBox[box][row][column]} << (28 - 4 * box);
      uint32_t permuted = 0;
      for (int i = 0; i < 32; ++i) {
        if ((substituted >> (32 - fips46::kP[i])) & 1u) permuted |= 1u << (31 - i);
      }
      t[box][group] = std::rotl(permuted, 1);
    }
  }
  return t;
}

alignas(64) constexpr SpTables kSp = MakeSpTables();

// ---------------------------------------------------------------- permutations of the block

// Exchanges the bits of b selected by mask with the bits of a selected by mask << shift.
constexpr void SwapMask(uint32_t& a, uint32_t& b, int shift, uint32_t mask) {
  uint32_t t = ((a >> shift) ^ b) & mask;
  b ^= t;
  a ^= t << shift;
}

// IP on the block (l, r), in place.
constexpr void InitialPermutation(uint32_t& l, uint32_t& r) {
  SwapMask(l, r, 4, 0x0F0F0F0Fu);
  SwapMask(l, r, 16, 0x0000FFFFu);
  SwapMask(r, l, 2, 0x33333333u);
  SwapMask(r, l, 8, 0x00FF00FFu);
  SwapMask(l, r, 1, 0x55555555u);
}

// IP^-1: the same steps in the opposite order.
constexpr void FinalPermutation(uint32_t& l, uint32_t& r) {
  SwapMask(l, r, 1, 0x55555555u);
  SwapMask(r, l, 8, 0x00FF00FFu);
  SwapMask(r, l, 2, 0x33333333u);
  SwapMask(l, r, 16, 0x0000FFFFu);
  SwapMask(l, r, 4, 0x0F0F0F0Fu);
}

// ---------------------------------------------------------------- round function and subkeys

// Two words of one round's subkey, as the round function reads them: word 0 holds the 6-bit
// groups 1, 3, 5, 7 and word 1 the groups 2, 4, 6, 8, in bits 29..24, 21..16, 13..8 and 5..0.
// subkey holds the 48 bits of the subkey, its first bit in bit 47.
constexpr void PackSubkey(uint64_t subkey, uint32_t* words) {
  words[0] = 0;
  words[1] = 0;
  for (int group = 0; group < 8; ++group) {
    auto bits = static_cast<uint32_t>((subkey >> (42 - 6 * group)) & 63u);
    words[group & 1] |= bits << (24 - 8 * (group / 2));
  }
}

// One round: l ^= f(r, subkey), on halves rotated left by one bit. The groups 1, 3, 5, 7 of E(r)
// lie in r rotated right by four, the groups 2, 4, 6, 8 in r itself.
[[gnu::always_inline]] constexpr void Round(uint32_t& l, uint32_t r, const uint32_t* subkey) {
  uint32_t w = std::rotr(r, 4) ^ subkey[0];
  uint32_t f = kSp[0][(w >> 24) & 63u] | kSp[2][(w >> 16) & 63u] | kSp[4][(w >> 8) & 63u] |
               kSp[6][w & 63u];
  w = r ^ subkey[1];
  f |= kSp[1][(w >> 24) & 63u] | kSp[3][(w >> 16) & 63u] | kSp[5][(w >> 8) & 63u] |
       kSp[7][w & 63u];
  l ^= f;
}

// One DES pass of sixteen rounds over 32 schedule words. (l, r) enter as L0, R0 and leave as
// L16, R16; the preoutput is (r, l), which is also the next pass's (L0, R0).
[[gnu::always_inline]] inline void SixteenRounds(uint32_t& l, uint32_t& r, const uint32_t* k) {
  Round(l, r, k + 0); Round(r, l, k + 2);
  Round(l, r, k + 4); Round(r, l, k + 6);
  Round(l, r, k + 8); Round(r, l, k + 10);
  Round(l, r, k + 12); Round(r, l, k + 14);
  Round(l, r, k + 16); Round(r, l, k + 18);
  Round(l, r, k + 20); Round(r, l, k + 22);
  Round(l, r, k + 24); Round(r, l, k + 26);
  Round(l, r, k + 28); Round(r, l, k + 30);
}

// ---------------------------------------------------------------- compile-time checks

// A 64-bit block through a table of 1-based positions.
constexpr uint64_t PermuteBits(uint64_t x, const std::array<uint8_t, 64>& table) {
  uint64_t out = 0;
  for (int i = 0; i < 64; ++i) {
    if ((x >> (64 - table[i])) & 1u) out |= uint64_t{1} << (63 - i);
  }
  return out;
}

// Both permutations are linear, so agreeing on the 64 one-bit blocks proves them equal.
constexpr bool SwapMaskStepsEqualTheTables() {
  constexpr auto kIpInverse = fips46::Inverse(fips46::kIp);
  for (int bit = 0; bit < 64; ++bit) {
    uint64_t x = uint64_t{1} << bit;
    auto l = static_cast<uint32_t>(x >> 32), r = static_cast<uint32_t>(x);
    InitialPermutation(l, r);
    if (((uint64_t{l} << 32) | r) != PermuteBits(x, fips46::kIp)) return false;
    l = static_cast<uint32_t>(x >> 32), r = static_cast<uint32_t>(x);
    FinalPermutation(l, r);
    if (((uint64_t{l} << 32) | r) != PermuteBits(x, kIpInverse)) return false;
  }
  return true;
}
static_assert(SwapMaskStepsEqualTheTables());

// The round function as the standard writes it: P(S(E(r) ^ subkey)).
constexpr uint32_t StandardF(uint32_t r, uint64_t subkey) {
  uint64_t expanded = 0;
  for (int i = 0; i < 48; ++i) expanded = (expanded << 1) | ((r >> (32 - fips46::kE[i])) & 1u);
  expanded ^= subkey;
  uint32_t substituted = 0;
  for (int box = 0; box < 8; ++box) {
    auto group = static_cast<unsigned>((expanded >> (42 - 6 * box)) & 63u);
    unsigned row = ((group >> 4) & 2u) | (group & 1u);
    substituted = (substituted << 4) | fips46::kSBox[box][row][(group >> 1) & 15u];
  }
  uint32_t out = 0;
  for (int i = 0; i < 32; ++i) out = (out << 1) | ((substituted >> (32 - fips46::kP[i])) & 1u);
  return out;
}

// The merged tables, the rotated halves and the subkey layout give the standard's f on a run of
// pseudo-random halves and subkeys.
constexpr bool RoundEqualsTheStandardF() {
  uint64_t x = 0x0123456789ABCDEFu;
  for (int i = 0; i < 200; ++i) {
    x = x * 6364136223846793005u + 1442695040888963407u;
    auto r = static_cast<uint32_t>(x >> 32);
    uint64_t subkey = (x * 0x9E3779B97F4A7C15u) >> 16;
    uint32_t words[2] = {};
    PackSubkey(subkey, words);
    uint32_t l = 0;
    Round(l, std::rotl(r, 1), words);
    if (l != std::rotl(StandardF(r, subkey), 1)) return false;
  }
  return true;
}
static_assert(RoundEqualsTheStandardF());

// ---------------------------------------------------------------- blocks and schedules

constexpr int kRoundWords = 2;
constexpr int kScheduleWords = 16 * kRoundWords;
constexpr int kTripleScheduleWords = 3 * kScheduleWords;

struct FastDes3Context {
  uint32_t encrypt[kTripleScheduleWords];  // K1 forward, K2 reversed, K1 forward
  uint32_t decrypt[kTripleScheduleWords];  // K1 reversed, K2 forward, K1 reversed
};

uint32_t LoadBe32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void StoreBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

uint32_t Rotate28(uint32_t half, int n) { return ((half << n) | (half >> (28 - n))) & 0x0FFFFFFFu; }

// One DES key schedule: 16 rounds of two words, subkey 1 first.
void FastDes_SetKey(uint32_t* schedule, const uint8_t* key8) {
  uint64_t key = (uint64_t{LoadBe32(key8)} << 32) | LoadBe32(key8 + 4);
  uint32_t c = 0, d = 0;
  for (int i = 0; i < 28; ++i) {
    c = (c << 1) | static_cast<uint32_t>((key >> (64 - fips46::kPc1[i])) & 1u);
    d = (d << 1) | static_cast<uint32_t>((key >> (64 - fips46::kPc1[28 + i])) & 1u);
  }
  uint64_t subkey = 0;
  for (int round = 0; round < 16; ++round) {
    c = Rotate28(c, fips46::kKeyShifts[round]);
    d = Rotate28(d, fips46::kKeyShifts[round]);
    uint64_t cd = (uint64_t{c} << 28) | d;
    subkey = 0;
    for (int i = 0; i < 48; ++i) subkey = (subkey << 1) | ((cd >> (56 - fips46::kPc2[i])) & 1u);
    PackSubkey(subkey, schedule + kRoundWords * round);
  }
  platform::SecureZero(&key, sizeof key);
  platform::SecureZero(&subkey, sizeof subkey);
  platform::SecureZero(&c, sizeof c);
  platform::SecureZero(&d, sizeof d);
}

// Copies a single schedule's rounds, in their order or reversed.
void LayOutRounds(uint32_t* out, const uint32_t* schedule, bool reversed) {
  for (int round = 0; round < 16; ++round) {
    const uint32_t* from = schedule + kRoundWords * (reversed ? 15 - round : round);
    out[kRoundWords * round] = from[0];
    out[kRoundWords * round + 1] = from[1];
  }
}

void FastDes3_Set2Key(FastDes3Context* context, const uint8_t* k1, const uint8_t* k2) {
  uint32_t s1[kScheduleWords], s2[kScheduleWords];
  FastDes_SetKey(s1, k1);
  FastDes_SetKey(s2, k2);
  LayOutRounds(context->encrypt, s1, false);
  LayOutRounds(context->encrypt + kScheduleWords, s2, true);
  LayOutRounds(context->encrypt + 2 * kScheduleWords, s1, false);
  LayOutRounds(context->decrypt, s1, true);
  LayOutRounds(context->decrypt + kScheduleWords, s2, false);
  LayOutRounds(context->decrypt + 2 * kScheduleWords, s1, true);
  platform::SecureZero(s1, sizeof s1);
  platform::SecureZero(s2, sizeof s2);
}

// 48 rounds with a 96-word schedule; IP once at the start, IP^-1 once at the end.
void FastDes3_CryptBlock(const uint32_t* schedule, const uint8_t* in8, uint8_t* out8) {
  uint32_t l = LoadBe32(in8), r = LoadBe32(in8 + 4);
  InitialPermutation(l, r);
  l = std::rotl(l, 1);
  r = std::rotl(r, 1);
  SixteenRounds(l, r, schedule);
  SixteenRounds(r, l, schedule + kScheduleWords);
  SixteenRounds(l, r, schedule + 2 * kScheduleWords);
  l = std::rotr(l, 1);
  r = std::rotr(r, 1);
  FinalPermutation(r, l);
  StoreBe32(out8, r);
  StoreBe32(out8 + 4, l);
}

void FastDes3_EncryptBlock(const FastDes3Context* context, const uint8_t* in8, uint8_t* out8) {
  FastDes3_CryptBlock(context->encrypt, in8, out8);
}

void FastDes3_DecryptBlock(const FastDes3Context* context, const uint8_t* in8, uint8_t* out8) {
  FastDes3_CryptBlock(context->decrypt, in8, out8);
}

void FillBytes(void* p, int value, size_t n) { std::memset(p, value, n); }
// Called through a volatile pointer, so that the compiler cannot drop the fill as a dead store
// before the final zeroing.
void (*const volatile g_fill)(void*, int, size_t) = FillBytes;

}  // namespace

int32_t Des3Codec_Crypt(int mode, const uint8_t* key, uint8_t* input, int32_t length,
                        uint8_t* output) {
  if (key == nullptr || output == nullptr || length < 0 || length > kDesLongestLength ||
      (input == nullptr && length > 0)) {
    return 0;
  }
  FastDes3Context context;
  FastDes3_Set2Key(&context, key, key + 8);
  const bool encrypt = mode == 'E';
  const int32_t whole = length / 8;
  const int32_t rest = length % 8;
  for (int32_t i = 0; i < whole; ++i) {
    if (encrypt) {
      FastDes3_EncryptBlock(&context, input + 8 * i, output + 8 * i);
    } else {
      FastDes3_DecryptBlock(&context, input + 8 * i, output + 8 * i);
    }
  }
  int32_t count = 8 * whole;
  if (rest > 0 || length == 0) {
    uint8_t block[8] = {};
    if (rest > 0) std::memcpy(block, input + count, static_cast<size_t>(rest));
    if (encrypt) {
      FastDes3_EncryptBlock(&context, block, output + count);
    } else {
      FastDes3_DecryptBlock(&context, block, output + count);
    }
    count += 8;
    platform::SecureZero(block, sizeof block);
  }
  if (length > 0) {
    g_fill(input, 0xFF, static_cast<size_t>(length));
    platform::SecureZero(input, static_cast<size_t>(length));
  }
  platform::SecureZero(&context, sizeof context);
  return count;
}

}  // namespace vork
