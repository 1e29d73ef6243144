#pragma once
// The tables of the Data Encryption Standard (FIPS 46-3), as printed there: permutation entries
// are 1-based bit positions, bit 1 being the most significant bit of the first byte. Both DES
// implementations of the library (des_fast.cpp, des_bits.cpp) read them; this is data only,
// private to src/crypto/.

#include <array>
#include <cstdint>

namespace vork::fips46 {

// Initial permutation IP (64 to 64). Its inverse IP^-1 is derived from it where it is needed.
inline constexpr std::array<uint8_t, 64> kIp = {
    58, 50, 42, 34, 26, 18, 10, 2,  //
    60, 52, 44, 36, 28, 20, 12, 4,  //
    62, 54, 46, 38, 30, 22, 14, 6,  //
    64, 56, 48, 40, 32, 24, 16, 8,  //
    57, 49, 41, 33, 25, 17, 9,  1,  //
    59, 51, 43, 35, 27, 19, 11, 3,  //
    61, 53, 45, 37, 29, 21, 13, 5,  //
    63, 55, 47, 39, 31, 23, 15, 7,
};

// Expansion E (32 to 48).
inline constexpr std::array<uint8_t, 48> kE = {
    32, 1,  2,  3,  4,  5,   //
    4,  5,  6,  7,  8,  9,   //
    8,  9,  10, 11, 12, 13,  //
    12, 13, 14, 15, 16, 17,  //
    16, 17, 18, 19, 20, 21,  //
    20, 21, 22, 23, 24, 25,  //
    24, 25, 26, 27, 28, 29,  //
    28, 29, 30, 31, 32, 1,
};

// Permutation P of the round function (32 to 32).
inline constexpr std::array<uint8_t, 32> kP = {
    16, 7,  20, 21,  //
    29, 12, 28, 17,  //
    1,  15, 23, 26,  //
    5,  18, 31, 10,  //
    2,  8,  24, 14,  //
    32, 27, 3,  9,   //
    19, 13, 30, 6,   //
    22, 11, 4,  25,
};

// Permuted choice 1 (64 key bits to C0 = the first 28 entries, D0 = the last 28).
inline constexpr std::array<uint8_t, 56> kPc1 = {
    57, 49, 41, 33, 25, 17, 9,   //
    1,  58, 50, 42, 34, 26, 18,  //
    10, 2,  59, 51, 43, 35, 27,  //
    19, 11, 3,  60, 52, 44, 36,  //
    63, 55, 47, 39, 31, 23, 15,  //
    7,  62, 54, 46, 38, 30, 22,  //
    14, 6,  61, 53, 45, 37, 29,  //
    21, 13, 5,  28, 20, 12, 4,
};

// Permuted choice 2 (the 56 bits of CnDn to the 48 bits of subkey Kn).
inline constexpr std::array<uint8_t, 48> kPc2 = {
    14, 17, 11, 24, 1,  5,   //
    3,  28, 15, 6,  21, 10,  //
    23, 19, 12, 4,  26, 8,   //
    16, 7,  27, 20, 13, 2,   //
    41, 52, 31, 37, 47, 55,  //
    30, 40, 51, 45, 33, 48,  //
    44, 49, 39, 56, 34, 53,  //
    46, 42, 50, 36, 29, 32,
};

// Left rotations of C and D before subkeys K1..K16.
inline constexpr std::array<uint8_t, 16> kKeyShifts = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// S-boxes S1..S8: kSBox[box][row][column]; the row is the first and last bit of the 6-bit group,
// the column its middle four bits.
using SBox = std::array<std::array<uint8_t, 16>, 4>;
inline constexpr std::array<SBox, 8> kSBox = {{
    {{{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
      {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
      {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
      {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}}},
    {{{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
      {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
      {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
      {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}}},
    {{{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
      {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
      {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
      {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}}},
    {{{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
      {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
      {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
      {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}}},
    {{{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
      {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
      {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
      {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}}},
    {{{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
      {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
      {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
      {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}}},
    {{{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
      {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
      {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
      {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}}},
    {{{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
      {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
      {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
      {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}},
}};

// The inverse of a permutation of 1-based positions: IP^-1 from IP.
template <size_t N>
constexpr std::array<uint8_t, N> Inverse(const std::array<uint8_t, N>& table) {
  std::array<uint8_t, N> inv{};
  for (size_t i = 0; i < N; ++i) inv[table[i] - 1] = static_cast<uint8_t>(i + 1);
  return inv;
}

// ---------------------------------------------------------------- checks of the typed tables

namespace check {

// Each entry lies in 1..range and none repeats.
template <size_t N>
constexpr bool DistinctPositions(const std::array<uint8_t, N>& table, unsigned range) {
  uint64_t seen = 0;
  for (uint8_t v : table) {
    if (v < 1 || v > range || ((seen >> (v - 1)) & 1u) != 0) return false;
    seen |= uint64_t{1} << (v - 1);
  }
  return true;
}

// No entry names a parity bit (8, 16, ..., 64).
constexpr bool SkipsParityBits(const std::array<uint8_t, 56>& table) {
  for (uint8_t v : table) {
    if (v % 8 == 0) return false;
  }
  return true;
}

// Every row of every S-box is a permutation of 0..15.
constexpr bool SBoxRowsArePermutations() {
  for (const SBox& box : kSBox) {
    for (const auto& row : box) {
      unsigned seen = 0;
      for (uint8_t v : row) seen |= 1u << v;
      if (seen != 0xFFFFu) return false;
    }
  }
  return true;
}

// E takes every bit of R, the bits at the group edges twice.
constexpr bool ExpansionCoversR() {
  unsigned count[33] = {};
  for (uint8_t v : kE) {
    if (v < 1 || v > 32) return false;
    ++count[v];
  }
  for (unsigned i = 1; i <= 32; ++i) {
    unsigned expected = (i % 4 == 0 || i % 4 == 1) ? 2u : 1u;
    if (count[i] != expected) return false;
  }
  return true;
}

constexpr bool ShiftsTotal28() {
  unsigned total = 0;
  for (uint8_t s : kKeyShifts) total += s;
  return total == 28;
}

}  // namespace check

static_assert(check::DistinctPositions(kIp, 64));
static_assert(check::DistinctPositions(kP, 32));
static_assert(check::DistinctPositions(kPc1, 64) && check::SkipsParityBits(kPc1));
static_assert(check::DistinctPositions(kPc2, 56));
static_assert(check::SBoxRowsArePermutations());
static_assert(check::ExpansionCoversR());
static_assert(check::ShiftsTotal28());

}  // namespace vork::fips46
