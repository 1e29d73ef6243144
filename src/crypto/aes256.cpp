// AES with a 256-bit key (FIPS 197), byte-oriented and small: no tables. Every S-box value is
// computed when needed from GF(2^8) arithmetic (a logarithm to base 3 found by search, the
// inverse as an antilogarithm, then the affine map), and the round key is advanced one expansion
// step at a time during the rounds, forwards when enciphering and backwards when deciphering
// from the last 32 bytes of the expanded key. The state is the 16-byte block, column by column.
#include <cstring>

#include "crypto/crypto.h"
#include "platform/platform.h"

namespace vork {
namespace {

struct Aes256Context {
  uint8_t key[32];     // working round key: two round keys
  uint8_t enckey[32];  // the caller's key
  uint8_t deckey[32];  // the last 32 bytes of the expanded key
  uint8_t rcon;
};

uint8_t Aes256_XTime(uint8_t x) {
  return static_cast<uint8_t>((x << 1) ^ ((x & 0x80u) ? 0x1Bu : 0u));
}

uint8_t Aes256_GfAntilog(uint8_t x) {
  uint8_t y = 1;
  for (int i = 0; i < x; ++i) y = static_cast<uint8_t>(y ^ Aes256_XTime(y));
  return y;
}

// The logarithm to base 3 of a non-zero value; 0 has none and gives 0.
uint8_t Aes256_GfLog(uint8_t x) {
  uint8_t y = 1;
  for (int i = 0; i < 256; ++i) {
    if (y == x) return static_cast<uint8_t>(i);
    y = static_cast<uint8_t>(y ^ Aes256_XTime(y));
  }
  return 0;
}

uint8_t Aes256_GfInverse(uint8_t x) {
  return x == 0 ? 0 : Aes256_GfAntilog(static_cast<uint8_t>(255 - Aes256_GfLog(x)));
}

uint8_t Rotl(uint8_t x, int n) { return static_cast<uint8_t>((x << n) | (x >> (8 - n))); }

uint8_t Aes256_SBox(uint8_t x) {
  uint8_t y = Aes256_GfInverse(x);
  return static_cast<uint8_t>(y ^ Rotl(y, 1) ^ Rotl(y, 2) ^ Rotl(y, 3) ^ Rotl(y, 4) ^ 0x63u);
}

uint8_t Aes256_InvSBox(uint8_t x) {
  uint8_t y = static_cast<uint8_t>(x ^ 0x63u);
  return Aes256_GfInverse(static_cast<uint8_t>(Rotl(y, 1) ^ Rotl(y, 3) ^ Rotl(y, 6)));
}

void Aes256_SubBytes(uint8_t* s) {
  for (int i = 0; i < 16; ++i) s[i] = Aes256_SBox(s[i]);
}

void Aes256_InvSubBytes(uint8_t* s) {
  for (int i = 0; i < 16; ++i) s[i] = Aes256_InvSBox(s[i]);
}

// Row r (bytes r, r+4, r+8, r+12) turns left by r columns.
void Aes256_ShiftRows(uint8_t* s) {
  uint8_t t[16];
  for (int i = 0; i < 16; ++i) t[i] = s[(i + 4 * (i % 4)) % 16];
  std::memcpy(s, t, 16);
}

void Aes256_InvShiftRows(uint8_t* s) {
  uint8_t t[16];
  for (int i = 0; i < 16; ++i) t[(i + 4 * (i % 4)) % 16] = s[i];
  std::memcpy(s, t, 16);
}

void Aes256_MixColumns(uint8_t* s) {
  for (int c = 0; c < 16; c += 4) {
    uint8_t a0 = s[c], a1 = s[c + 1], a2 = s[c + 2], a3 = s[c + 3];
    uint8_t all = static_cast<uint8_t>(a0 ^ a1 ^ a2 ^ a3);
    s[c] = static_cast<uint8_t>(a0 ^ all ^ Aes256_XTime(static_cast<uint8_t>(a0 ^ a1)));
    s[c + 1] = static_cast<uint8_t>(a1 ^ all ^ Aes256_XTime(static_cast<uint8_t>(a1 ^ a2)));
    s[c + 2] = static_cast<uint8_t>(a2 ^ all ^ Aes256_XTime(static_cast<uint8_t>(a2 ^ a3)));
    s[c + 3] = static_cast<uint8_t>(a3 ^ all ^ Aes256_XTime(static_cast<uint8_t>(a3 ^ a0)));
  }
}

// InvMixColumns = MixColumns after multiplying each column by {04}x^2 + {05}.
void Aes256_InvMixColumns(uint8_t* s) {
  for (int c = 0; c < 16; c += 4) {
    uint8_t u = Aes256_XTime(Aes256_XTime(static_cast<uint8_t>(s[c] ^ s[c + 2])));
    uint8_t v = Aes256_XTime(Aes256_XTime(static_cast<uint8_t>(s[c + 1] ^ s[c + 3])));
    s[c] ^= u;
    s[c + 1] ^= v;
    s[c + 2] ^= u;
    s[c + 3] ^= v;
  }
  Aes256_MixColumns(s);
}

void Aes256_AddRoundKey(uint8_t* s, const uint8_t* k) {
  for (int i = 0; i < 16; ++i) s[i] ^= k[i];
}

void Aes256_AddRoundKeyCopy(uint8_t* s, const uint8_t* k, uint8_t* working) {
  for (int i = 0; i < 16; ++i) s[i] ^= k[i];
  std::memcpy(working, k, 32);
}

// The last word of the previous key, turned by one byte and substituted, with the round constant.
void MixFirstWord(uint8_t* k, uint8_t rc) {
  k[0] = static_cast<uint8_t>(k[0] ^ Aes256_SBox(k[29]) ^ rc);
  k[1] = static_cast<uint8_t>(k[1] ^ Aes256_SBox(k[30]));
  k[2] = static_cast<uint8_t>(k[2] ^ Aes256_SBox(k[31]));
  k[3] = static_cast<uint8_t>(k[3] ^ Aes256_SBox(k[28]));
}

void MixMiddleWord(uint8_t* k) {
  for (int j = 0; j < 4; ++j) k[16 + j] = static_cast<uint8_t>(k[16 + j] ^ Aes256_SBox(k[12 + j]));
}

void Aes256_ExpandEncKey(uint8_t* k, uint8_t* rc) {
  MixFirstWord(k, *rc);
  *rc = Aes256_XTime(*rc);
  for (int i = 4; i < 16; ++i) k[i] ^= k[i - 4];
  MixMiddleWord(k);
  for (int i = 20; i < 32; ++i) k[i] ^= k[i - 4];
}

void Aes256_ExpandDecKey(uint8_t* k, uint8_t* rc) {
  for (int i = 31; i >= 20; --i) k[i] ^= k[i - 4];
  MixMiddleWord(k);
  for (int i = 15; i >= 4; --i) k[i] ^= k[i - 4];
  *rc = static_cast<uint8_t>((*rc >> 1) ^ ((*rc & 1u) ? 0x8Du : 0u));
  MixFirstWord(k, *rc);
}

void Aes256_Init(Aes256Context* ctx, const uint8_t* key) {
  std::memcpy(ctx->enckey, key, 32);
  std::memcpy(ctx->deckey, key, 32);
  ctx->rcon = 1;
  for (int i = 0; i < 7; ++i) Aes256_ExpandEncKey(ctx->deckey, &ctx->rcon);
}

void Aes256_Done(Aes256Context* ctx) { platform::SecureZero(ctx, sizeof *ctx); }

// Whole blocks covered by a buffer length: ceil(length / 16), none for 0 or less. A length
// whose rounded size does not fit the int result is refused.
int32_t Blocks(int32_t length) {
  return length <= 0 || length > kAesLongestLength ? 0 : (length + 15) / 16;
}

}  // namespace

void Aes256_EncryptWithKey(const uint8_t* key, const uint8_t* in, uint8_t* out) {
  if (key == nullptr || in == nullptr || out == nullptr) return;
  Aes256Context ctx;
  uint8_t s[16];
  std::memcpy(s, in, 16);
  Aes256_Init(&ctx, key);
  ctx.rcon = 1;
  Aes256_AddRoundKeyCopy(s, ctx.enckey, ctx.key);
  for (int round = 1; round < 14; ++round) {
    Aes256_SubBytes(s);
    Aes256_ShiftRows(s);
    Aes256_MixColumns(s);
    if (round & 1) {
      Aes256_AddRoundKey(s, ctx.key + 16);
    } else {
      Aes256_ExpandEncKey(ctx.key, &ctx.rcon);
      Aes256_AddRoundKey(s, ctx.key);
    }
  }
  Aes256_SubBytes(s);
  Aes256_ShiftRows(s);
  Aes256_ExpandEncKey(ctx.key, &ctx.rcon);
  Aes256_AddRoundKey(s, ctx.key);
  std::memcpy(out, s, 16);
  platform::SecureZero(s, sizeof s);
  Aes256_Done(&ctx);
}

void Aes256_DecryptWithKey(const uint8_t* key, const uint8_t* in, uint8_t* out) {
  if (key == nullptr || in == nullptr || out == nullptr) return;
  Aes256Context ctx;
  uint8_t s[16];
  std::memcpy(s, in, 16);
  Aes256_Init(&ctx, key);
  Aes256_AddRoundKeyCopy(s, ctx.deckey, ctx.key);
  Aes256_InvShiftRows(s);
  Aes256_InvSubBytes(s);
  ctx.rcon = 0x80;
  for (int count = 13; count >= 1; --count) {
    if (count & 1) {
      Aes256_ExpandDecKey(ctx.key, &ctx.rcon);
      Aes256_AddRoundKey(s, ctx.key + 16);
    } else {
      Aes256_AddRoundKey(s, ctx.key);
    }
    Aes256_InvMixColumns(s);
    Aes256_InvShiftRows(s);
    Aes256_InvSubBytes(s);
  }
  Aes256_AddRoundKey(s, ctx.key);
  std::memcpy(out, s, 16);
  platform::SecureZero(s, sizeof s);
  Aes256_Done(&ctx);
}

int32_t Aes256_EcbEncrypt(const uint8_t* key, uint8_t* buffer, int32_t length) {
  int32_t n = key != nullptr && buffer != nullptr ? Blocks(length) : 0;
  for (int32_t i = 0; i < n; ++i) Aes256_EncryptWithKey(key, buffer + 16 * i, buffer + 16 * i);
  return 16 * n;
}

int32_t Aes256_EcbDecrypt(const uint8_t* key, uint8_t* buffer, int32_t length) {
  int32_t n = key != nullptr && buffer != nullptr ? Blocks(length) : 0;
  for (int32_t i = 0; i < n; ++i) Aes256_DecryptWithKey(key, buffer + 16 * i, buffer + 16 * i);
  return 16 * n;
}

int32_t Aes256_CbcEncrypt(const uint8_t* key, const uint8_t* iv, uint8_t* buffer, int32_t length) {
  int32_t n = key != nullptr && iv != nullptr && buffer != nullptr ? Blocks(length) : 0;
  uint8_t chain[16];
  if (n > 0) std::memcpy(chain, iv, 16);
  for (uint8_t* p = buffer; n > 0 && p != buffer + 16 * n; p += 16) {
    for (int i = 0; i < 16; ++i) chain[i] ^= p[i];
    Aes256_EncryptWithKey(key, chain, chain);
    std::memcpy(p, chain, 16);
  }
  platform::SecureZero(chain, sizeof chain);
  return 16 * n;
}

int32_t Aes256_CbcDecrypt(const uint8_t* key, const uint8_t* iv, uint8_t* buffer, int32_t length) {
  int32_t n = key != nullptr && iv != nullptr && buffer != nullptr ? Blocks(length) : 0;
  uint8_t chain[16], cipher[16];
  if (n > 0) std::memcpy(chain, iv, 16);
  for (uint8_t* p = buffer; n > 0 && p != buffer + 16 * n; p += 16) {
    std::memcpy(cipher, p, 16);
    Aes256_DecryptWithKey(key, p, p);
    for (int i = 0; i < 16; ++i) p[i] ^= chain[i];
    std::memcpy(chain, cipher, 16);
  }
  platform::SecureZero(chain, sizeof chain);
  platform::SecureZero(cipher, sizeof cipher);
  return 16 * n;
}

}  // namespace vork
