// AES with a 128-bit key (FIPS 197), table-driven: four 32-bit round tables per direction that
// combine SubBytes (or InvSubBytes) with MixColumns (or InvMixColumns), one per byte position;
// the S-box and its inverse as 32-bit words for the last round and the key schedule. Decryption
// uses the equivalent inverse cipher (FIPS 197 section 5.3.5). Every table is computed at
// compile time from the definition of the S-box: the multiplicative inverse in GF(2^8) modulo
// x^8 + x^4 + x^3 + x + 1, followed by the affine map with the constant 0x63.
#include <array>
#include <cstring>

#include "crypto/crypto.h"
#include "platform/platform.h"

namespace vork {
namespace {

// ---------------------------------------------------------------- tables

constexpr uint8_t Times2(uint8_t x) {
  return static_cast<uint8_t>((x << 1) ^ ((x & 0x80u) ? 0x1Bu : 0u));
}

constexpr uint8_t GfMul(uint8_t a, uint8_t b) {
  uint8_t p = 0;
  while (b != 0) {
    if (b & 1u) p ^= a;
    a = Times2(a);
    b >>= 1;
  }
  return p;
}

constexpr uint8_t Rotl8(uint8_t x, int n) {
  return static_cast<uint8_t>((x << n) | (x >> (8 - n)));
}

constexpr uint32_t Rotr32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

constexpr uint32_t Word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  return static_cast<uint32_t>(b0) << 24 | static_cast<uint32_t>(b1) << 16 |
         static_cast<uint32_t>(b2) << 8 | b3;
}

struct Tables {
  std::array<std::array<uint32_t, 256>, 4> te;  // te[k][x]: column of MixColumns(S(x)) rotated by 8k
  std::array<std::array<uint32_t, 256>, 4> td;  // td[k][x]: column of InvMixColumns(S^-1(x)) rotated by 8k
  std::array<uint32_t, 256> sbox;
  std::array<uint32_t, 256> inv_sbox;
  std::array<uint32_t, 10> rcon;  // x^(i) in the high byte
};

constexpr Tables MakeTables() {
  // Powers of the generator 3 give the logarithms, and with them the inverses.
  std::array<uint8_t, 255> power{};
  std::array<uint8_t, 256> log{};
  uint8_t p = 1;
  for (int i = 0; i < 255; ++i) {
    power[i] = p;
    log[p] = static_cast<uint8_t>(i);
    p = static_cast<uint8_t>(p ^ Times2(p));
  }
  Tables t{};
  for (int x = 0; x < 256; ++x) {
    uint8_t inv = x == 0 ? 0 : power[(255 - log[x]) % 255];
    uint8_t s = static_cast<uint8_t>(inv ^ Rotl8(inv, 1) ^ Rotl8(inv, 2) ^ Rotl8(inv, 3) ^
                                     Rotl8(inv, 4) ^ 0x63u);
    t.sbox[x] = s;
    t.inv_sbox[s] = static_cast<uint32_t>(x);
  }
  for (int x = 0; x < 256; ++x) {
    uint8_t s = static_cast<uint8_t>(t.sbox[x]);
    uint8_t i = static_cast<uint8_t>(t.inv_sbox[x]);
    uint32_t e = Word(GfMul(s, 2), s, s, GfMul(s, 3));
    uint32_t d = Word(GfMul(i, 14), GfMul(i, 9), GfMul(i, 13), GfMul(i, 11));
    for (int k = 0; k < 4; ++k) {
      t.te[k][x] = k == 0 ? e : Rotr32(e, 8 * k);
      t.td[k][x] = k == 0 ? d : Rotr32(d, 8 * k);
    }
  }
  uint8_t rc = 1;
  for (int i = 0; i < 10; ++i) {
    t.rcon[i] = static_cast<uint32_t>(rc) << 24;
    rc = Times2(rc);
  }
  return t;
}

alignas(64) constexpr Tables kT = MakeTables();

static_assert(kT.sbox[0x00] == 0x63 && kT.sbox[0x01] == 0x7C && kT.sbox[0x53] == 0xED &&
              kT.sbox[0xFF] == 0x16);
static_assert(kT.inv_sbox[0x63] == 0x00 && kT.inv_sbox[0x16] == 0xFF);
static_assert(kT.te[0][0x00] == 0xC66363A5u && kT.td[0][0x00] == 0x51F4A750u);
static_assert(kT.rcon[9] == 0x36000000u);

// ---------------------------------------------------------------- block transforms

inline uint32_t Load32(const uint8_t* p) {
  return Word(p[0], p[1], p[2], p[3]);
}

inline void Store32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

inline uint32_t B0(uint32_t w) { return w >> 24; }
inline uint32_t B1(uint32_t w) { return (w >> 16) & 0xFFu; }
inline uint32_t B2(uint32_t w) { return (w >> 8) & 0xFFu; }
inline uint32_t B3(uint32_t w) { return w & 0xFFu; }

// Ten rounds over the state s (four big-endian column words), in place. Column j of a round
// takes its bytes from columns j, j+step, j+2 and j+3*step (mod 4): ShiftRows for step 1,
// InvShiftRows for step 3. round: the te or td tables, last: the S-box or its inverse.
template <int step>
inline void Rounds(const std::array<std::array<uint32_t, 256>, 4>& round,
                   const std::array<uint32_t, 256>& last, const uint32_t* rk, uint32_t s[4]) {
  const auto& t0 = round[0];
  const auto& t1 = round[1];
  const auto& t2 = round[2];
  const auto& t3 = round[3];
  uint32_t x[4], y[4];
  for (int j = 0; j < 4; ++j) x[j] = s[j] ^ rk[j];
#pragma GCC unroll 9
  for (int r = 1; r < 10; ++r) {
    rk += 4;
    for (int j = 0; j < 4; ++j) {
      y[j] = t0[B0(x[j])] ^ t1[B1(x[(j + step) % 4])] ^ t2[B2(x[(j + 2) % 4])] ^
             t3[B3(x[(j + 3 * step) % 4])] ^ rk[j];
    }
    for (int j = 0; j < 4; ++j) x[j] = y[j];
  }
  rk += 4;
  for (int j = 0; j < 4; ++j) {
    s[j] = (last[B0(x[j])] << 24 | last[B1(x[(j + step) % 4])] << 16 |
            last[B2(x[(j + 2) % 4])] << 8 | last[B3(x[(j + 3 * step) % 4])]) ^ rk[j];
  }
}

inline void EncryptWords(const uint32_t* rk, uint32_t s[4]) { Rounds<1>(kT.te, kT.sbox, rk, s); }

// The equivalent inverse cipher, with a decryption schedule.
inline void DecryptWords(const uint32_t* rk, uint32_t s[4]) { Rounds<3>(kT.td, kT.inv_sbox, rk, s); }

inline void LoadBlock(const uint8_t* p, uint32_t s[4]) {
  for (int i = 0; i < 4; ++i) s[i] = Load32(p + 4 * i);
}

inline void StoreBlock(uint8_t* p, const uint32_t s[4]) {
  for (int i = 0; i < 4; ++i) Store32(p + 4 * i, s[i]);
}

// Whole blocks covered by a buffer length: ceil(length / 16), none for 0 or less. A length
// whose rounded size does not fit the int result is refused.
int32_t BlockCount(int32_t length) {
  if (length <= 0 || length > kAesLongestLength) return 0;
  return (length + 15) / 16;
}

}  // namespace

void Aes128_SetEncryptKey(uint32_t* schedule, const uint8_t* key) {
  uint32_t* w = schedule;
  for (int i = 0; i < 4; ++i) w[i] = Load32(key + 4 * i);
  const auto& sb = kT.sbox;
  for (int i = 0; i < 10; ++i, w += 4) {
    uint32_t t = w[3];
    w[4] = w[0] ^ (sb[B1(t)] << 24 | sb[B2(t)] << 16 | sb[B3(t)] << 8 | sb[B0(t)]) ^ kT.rcon[i];
    w[5] = w[1] ^ w[4];
    w[6] = w[2] ^ w[5];
    w[7] = w[3] ^ w[6];
  }
}

void Aes128_SetDecryptKey(uint32_t* schedule, const uint8_t* key) {
  uint32_t enc[kAes128ScheduleWords];
  Aes128_SetEncryptKey(enc, key);
  for (int r = 0; r <= 10; ++r) std::memcpy(schedule + 4 * r, enc + 4 * (10 - r), 16);
  // InvMixColumns of a word: td[k] applied to the S-box image undoes the inverse S-box in it.
  const auto& sb = kT.sbox;
  for (int i = 4; i < 40; ++i) {
    uint32_t w = schedule[i];
    schedule[i] = kT.td[0][sb[B0(w)]] ^ kT.td[1][sb[B1(w)]] ^ kT.td[2][sb[B2(w)]] ^
                  kT.td[3][sb[B3(w)]];
  }
  platform::SecureZero(enc, sizeof enc);
}

void Aes128_EncryptBlock(const uint32_t* schedule, const uint8_t* in, uint8_t* out) {
  uint32_t s[4];
  LoadBlock(in, s);
  EncryptWords(schedule, s);
  StoreBlock(out, s);
  platform::SecureZero(s, sizeof s);
}

void Aes128_DecryptBlock(const uint32_t* schedule, const uint8_t* in, uint8_t* out) {
  uint32_t s[4];
  LoadBlock(in, s);
  DecryptWords(schedule, s);
  StoreBlock(out, s);
  platform::SecureZero(s, sizeof s);
}

void Aes128_EncryptWithKey(const uint8_t* key, const uint8_t* in, uint8_t* out) {
  if (key == nullptr || in == nullptr || out == nullptr) return;
  uint32_t rk[kAes128ScheduleWords];
  Aes128_SetEncryptKey(rk, key);
  Aes128_EncryptBlock(rk, in, out);
  platform::SecureZero(rk, sizeof rk);
}

void Aes128_DecryptWithKey(const uint8_t* key, const uint8_t* in, uint8_t* out) {
  if (key == nullptr || in == nullptr || out == nullptr) return;
  uint32_t rk[kAes128ScheduleWords];
  Aes128_SetDecryptKey(rk, key);
  Aes128_DecryptBlock(rk, in, out);
  platform::SecureZero(rk, sizeof rk);
}

int32_t Aes128_EcbEncrypt(const uint8_t* key, uint8_t* buffer, int32_t length) {
  int32_t n = key != nullptr && buffer != nullptr ? BlockCount(length) : 0;
  for (int32_t i = 0; i < n; ++i) Aes128_EncryptWithKey(key, buffer + 16 * i, buffer + 16 * i);
  return 16 * n;
}

int32_t Aes128_EcbDecrypt(const uint8_t* key, uint8_t* buffer, int32_t length) {
  int32_t n = key != nullptr && buffer != nullptr ? BlockCount(length) : 0;
  for (int32_t i = 0; i < n; ++i) Aes128_DecryptWithKey(key, buffer + 16 * i, buffer + 16 * i);
  return 16 * n;
}

int32_t Aes128_CbcEncrypt(const uint8_t* key, const uint8_t* iv, uint8_t* buffer, int32_t length) {
  int32_t n = key != nullptr && iv != nullptr && buffer != nullptr ? BlockCount(length) : 0;
  if (n == 0) return 0;
  uint32_t rk[kAes128ScheduleWords];
  Aes128_SetEncryptKey(rk, key);
  uint32_t chain[4];
  LoadBlock(iv, chain);
  for (uint8_t* p = buffer; p != buffer + 16 * n; p += 16) {
    for (int i = 0; i < 4; ++i) chain[i] ^= Load32(p + 4 * i);
    EncryptWords(rk, chain);
    StoreBlock(p, chain);
  }
  platform::SecureZero(chain, sizeof chain);
  platform::SecureZero(rk, sizeof rk);
  return 16 * n;
}

int32_t Aes128_CbcDecrypt(const uint8_t* key, const uint8_t* iv, uint8_t* buffer, int32_t length) {
  int32_t n = key != nullptr && iv != nullptr && buffer != nullptr ? BlockCount(length) : 0;
  if (n == 0) return 0;
  uint32_t rk[kAes128ScheduleWords];
  Aes128_SetDecryptKey(rk, key);
  uint32_t chain[4], cipher[4], s[4];
  LoadBlock(iv, chain);
  for (uint8_t* p = buffer; p != buffer + 16 * n; p += 16) {
    LoadBlock(p, cipher);
    for (int i = 0; i < 4; ++i) s[i] = cipher[i];
    DecryptWords(rk, s);
    for (int i = 0; i < 4; ++i) {
      Store32(p + 4 * i, s[i] ^ chain[i]);
      chain[i] = cipher[i];
    }
  }
  platform::SecureZero(s, sizeof s);
  platform::SecureZero(cipher, sizeof cipher);
  platform::SecureZero(chain, sizeof chain);
  platform::SecureZero(rk, sizeof rk);
  return 16 * n;
}

}  // namespace vork
