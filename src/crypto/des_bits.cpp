// Bit-level DES (FIPS 46-3) and two-key Triple-DES, with single-block and in-place ECB and CBC
// buffer operations. Each block is expanded to 64 bytes of one bit each (the most significant
// bit of each byte first), permuted through the standard's tables as printed (1-based
// positions), and packed back. The key schedule is rebuilt for every block and for every step of
// a Triple-DES block. Plain rather than fast: bulk work goes through Des3Codec_Crypt.
#include <algorithm>
#include <array>
#include <cstring>

#include "crypto/crypto.h"
#include "crypto/des_tables.h"
#include "platform/platform.h"

namespace vork {
namespace {

constexpr int kBlockBits = 64;
constexpr int kHalfBits = 32;
constexpr int kKeyBits = 56;
constexpr int kSubkeyBits = 48;
constexpr int kRounds = 16;

constexpr auto kIpInverse = fips46::Inverse(fips46::kIp);

// 2 to the power n: the weight of bit n, counted from the least significant.
int Des_BitWeight(int n) { return 1 << n; }

// 8 bytes to 64 bit-bytes, most significant bit first.
void Des_BytesToBits(const uint8_t* bytes, uint8_t* bits) {
  for (int i = 0; i < kBlockBits; ++i) {
    bits[i] = static_cast<uint8_t>((bytes[i / 8] >> (7 - i % 8)) & 1);
  }
}

// 64 bit-bytes to 8 bytes.
void Des_BitsToBytes(const uint8_t* bits, uint8_t* bytes) {
  for (int i = 0; i < 8; ++i) {
    int value = 0;
    for (int b = 0; b < 8; ++b) value += bits[8 * i + b] * Des_BitWeight(7 - b);
    bytes[i] = static_cast<uint8_t>(value);
  }
}

// out[i] = in[table[i] - 1] for every position of the table.
template <size_t N>
void Des_Permute(const uint8_t* in, const std::array<uint8_t, N>& table, uint8_t* out) {
  for (size_t i = 0; i < N; ++i) out[i] = in[table[i] - 1];
}

// a[i] ^= b[i] for n bit-bytes.
void Des_XorBits(uint8_t* a, const uint8_t* b, int n) {
  for (int i = 0; i < n; ++i) a[i] ^= b[i];
}

// Rotates each 28-bit half of CD left by n.
void Des_RotateHalves(uint8_t* cd, int n) {
  std::rotate(cd, cd + n, cd + kKeyBits / 2);
  std::rotate(cd + kKeyBits / 2, cd + kKeyBits / 2 + n, cd + kKeyBits);
}

// Subkeys K1..K16 of an 8-byte key, 48 bit-bytes each.
void Des_KeySchedule(const uint8_t* key, uint8_t subkeys[kRounds][kSubkeyBits]) {
  uint8_t key_bits[kBlockBits];
  uint8_t cd[kKeyBits];
  Des_BytesToBits(key, key_bits);
  Des_Permute(key_bits, fips46::kPc1, cd);
  for (int round = 0; round < kRounds; ++round) {
    Des_RotateHalves(cd, fips46::kKeyShifts[round]);
    Des_Permute(cd, fips46::kPc2, subkeys[round]);
  }
  platform::SecureZero(key_bits, sizeof key_bits);
  platform::SecureZero(cd, sizeof cd);
}

// The four bits of a value 0..15, most significant first.
void Des_NibbleToBits(int value, uint8_t* bits) {
  for (int i = 0; i < 4; ++i) bits[i] = static_cast<uint8_t>((value >> (3 - i)) & 1);
}

// S1..S8 over 48 bit-bytes, giving 32: row from a group's first and last bit, column from the
// middle four.
void Des_SBoxSubstitute(const uint8_t* in, uint8_t* out) {
  for (int box = 0; box < 8; ++box) {
    const uint8_t* g = in + 6 * box;
    int row = g[0] * Des_BitWeight(1) + g[5] * Des_BitWeight(0);
    int column = g[1] * Des_BitWeight(3) + g[2] * Des_BitWeight(2) + g[3] * Des_BitWeight(1) +
                 g[4] * Des_BitWeight(0);
    Des_NibbleToBits(fips46::kSBox[box][row][column], out + 4 * box);
  }
}

// The block operation under both DES and Triple-DES of this file's buffer operations.
enum class Cipher { kDes, kTripleDes };

void CryptBlock(Cipher cipher, int mode, const uint8_t* in, const uint8_t* key, uint8_t* out) {
  if (cipher == Cipher::kDes) {
    Des_CryptBlock(mode, in, key, out);
  } else {
    Des3_CryptBlock(mode, in, key, out);
  }
}

// The number of whole blocks a buffer operation transforms, -1 when it does nothing.
int32_t BlockCount(const uint8_t* key, const uint8_t* buffer, int32_t length) {
  if (key == nullptr || buffer == nullptr || length <= 0 || length > kDesLongestLength) return -1;
  return (length + 7) / 8;
}

int32_t EcbCrypt(Cipher cipher, int mode, const uint8_t* key, uint8_t* buffer, int32_t length) {
  int32_t n = BlockCount(key, buffer, length);
  if (n < 0) return 0;
  for (int32_t i = 0; i < n; ++i) CryptBlock(cipher, mode, buffer + 8 * i, key, buffer + 8 * i);
  return 8 * n;
}

int32_t CbcEncrypt(Cipher cipher, const uint8_t* key, const uint8_t* iv, uint8_t* buffer,
                   int32_t length) {
  int32_t n = iv == nullptr ? -1 : BlockCount(key, buffer, length);
  if (n < 0) return 0;
  uint8_t chain[8];
  std::memcpy(chain, iv, sizeof chain);
  for (int32_t i = 0; i < n; ++i) {
    uint8_t* block = buffer + 8 * i;
    for (int b = 0; b < 8; ++b) chain[b] ^= block[b];
    CryptBlock(cipher, kDesEncipher, chain, key, chain);
    std::memcpy(block, chain, sizeof chain);
  }
  platform::SecureZero(chain, sizeof chain);
  return 8 * n;
}

int32_t CbcDecrypt(Cipher cipher, const uint8_t* key, const uint8_t* iv, uint8_t* buffer,
                   int32_t length) {
  int32_t n = iv == nullptr ? -1 : BlockCount(key, buffer, length);
  if (n < 0) return 0;
  uint8_t chain[8], cipher_block[8];
  std::memcpy(chain, iv, sizeof chain);
  for (int32_t i = 0; i < n; ++i) {
    uint8_t* block = buffer + 8 * i;
    std::memcpy(cipher_block, block, sizeof cipher_block);
    CryptBlock(cipher, kDesDecipher, block, key, block);
    for (int b = 0; b < 8; ++b) block[b] ^= chain[b];
    std::memcpy(chain, cipher_block, sizeof chain);
  }
  platform::SecureZero(chain, sizeof chain);
  platform::SecureZero(cipher_block, sizeof cipher_block);
  return 8 * n;
}

}  // namespace

void Des_CryptBlock(int mode, const uint8_t* in, const uint8_t* key, uint8_t* out) {
  if (in == nullptr || key == nullptr || out == nullptr) return;
  uint8_t bits[kBlockBits];
  uint8_t block[kBlockBits];
  uint8_t subkeys[kRounds][kSubkeyBits];
  uint8_t expanded[kSubkeyBits];
  uint8_t substituted[kHalfBits];
  uint8_t f[kHalfBits];

  Des_BytesToBits(in, bits);
  Des_Permute(bits, fips46::kIp, block);
  Des_KeySchedule(key, subkeys);
  uint8_t* left = block;
  uint8_t* right = block + kHalfBits;
  for (int round = 0; round < kRounds; ++round) {
    const uint8_t* subkey = subkeys[mode == kDesEncipher ? round : kRounds - 1 - round];
    Des_Permute(right, fips46::kE, expanded);
    Des_XorBits(expanded, subkey, kSubkeyBits);
    Des_SBoxSubstitute(expanded, substituted);
    Des_Permute(substituted, fips46::kP, f);
    Des_XorBits(left, f, kHalfBits);
    if (round < kRounds - 1) std::swap_ranges(left, right, right);
  }
  Des_Permute(block, kIpInverse, bits);
  Des_BitsToBytes(bits, out);

  platform::SecureZero(bits, sizeof bits);
  platform::SecureZero(block, sizeof block);
  platform::SecureZero(subkeys, sizeof subkeys);
  platform::SecureZero(expanded, sizeof expanded);
  platform::SecureZero(substituted, sizeof substituted);
  platform::SecureZero(f, sizeof f);
}

void Des3_CryptBlock(int mode, const uint8_t* in, const uint8_t* key, uint8_t* out) {
  if (in == nullptr || key == nullptr || out == nullptr) return;
  const int outer = mode == kDesEncipher ? kDesEncipher : kDesDecipher;
  const int inner = mode == kDesEncipher ? kDesDecipher : kDesEncipher;
  uint8_t work[8];
  Des_CryptBlock(outer, in, key, work);
  Des_CryptBlock(inner, work, key + 8, work);
  Des_CryptBlock(outer, work, key, out);
  platform::SecureZero(work, sizeof work);
}

void Des_EncryptInPlace(const uint8_t* key, uint8_t* block) {
  Des_CryptBlock(kDesEncipher, block, key, block);
}
void Des_DecryptInPlace(const uint8_t* key, uint8_t* block) {
  Des_CryptBlock(kDesDecipher, block, key, block);
}
void Des3_EncryptInPlace(const uint8_t* key, uint8_t* block) {
  Des3_CryptBlock(kDesEncipher, block, key, block);
}
void Des3_DecryptInPlace(const uint8_t* key, uint8_t* block) {
  Des3_CryptBlock(kDesDecipher, block, key, block);
}

int32_t Des_EcbEncrypt(const uint8_t* key, uint8_t* buffer, int32_t length) {
  return EcbCrypt(Cipher::kDes, kDesEncipher, key, buffer, length);
}
int32_t Des_EcbDecrypt(const uint8_t* key, uint8_t* buffer, int32_t length) {
  return EcbCrypt(Cipher::kDes, kDesDecipher, key, buffer, length);
}
int32_t Des_CbcEncrypt(const uint8_t* key, const uint8_t* iv, uint8_t* buffer, int32_t length) {
  return CbcEncrypt(Cipher::kDes, key, iv, buffer, length);
}
int32_t Des_CbcDecrypt(const uint8_t* key, const uint8_t* iv, uint8_t* buffer, int32_t length) {
  return CbcDecrypt(Cipher::kDes, key, iv, buffer, length);
}
int32_t Des3_EcbEncrypt(const uint8_t* key, uint8_t* buffer, int32_t length) {
  return EcbCrypt(Cipher::kTripleDes, kDesEncipher, key, buffer, length);
}
int32_t Des3_EcbDecrypt(const uint8_t* key, uint8_t* buffer, int32_t length) {
  return EcbCrypt(Cipher::kTripleDes, kDesDecipher, key, buffer, length);
}
int32_t Des3_CbcEncrypt(const uint8_t* key, const uint8_t* iv, uint8_t* buffer, int32_t length) {
  return CbcEncrypt(Cipher::kTripleDes, key, iv, buffer, length);
}
int32_t Des3_CbcDecrypt(const uint8_t* key, const uint8_t* iv, uint8_t* buffer, int32_t length) {
  return CbcDecrypt(Cipher::kTripleDes, key, iv, buffer, length);
}

}  // namespace vork
