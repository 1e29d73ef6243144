// AES-128 and AES-256: the known answers of FIPS 197 and SP 800-38A, OpenSSL as a reference for
// random keys, IVs and lengths, and the buffer rules (whole blocks, the bytes after the length,
// lengths of 0 or less, null pointers, the IV left alone). Each case runs through the internal
// functions and through the exports.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "support/home.h"
#include "support/oracle.h"
#include "support/vectors.h"
#include "vork.h"

namespace {

using vork::test::FromHex;
using vork::test::OracleCipher;
using vork::test::RandomBytes;
using vork::test::ToHex;
using Bytes = std::vector<uint8_t>;

using BlockFn = void (*)(const uint8_t* key, const uint8_t* in, uint8_t* out);
using EcbFn = int (*)(const uint8_t* key, uint8_t* buffer, int length);
using CbcFn = int (*)(const uint8_t* key, const uint8_t* iv, uint8_t* buffer, int length);

// One implementation of one key size, seen through one interface.
struct Aes {
  const char* name;
  size_t key_size;
  // Handles one 16-byte block and returns nothing, so an implementation that reports a status
  // needs a wrapper that checks it.
  BlockFn encrypt, decrypt;
  // Works in place and returns the number of bytes transformed: the length rounded up to whole
  // blocks, or 0 when the call is refused.
  EcbFn ecb_encrypt, ecb_decrypt;
  CbcFn cbc_encrypt, cbc_decrypt;
  // Cipher names handed to OracleCipher. Their key size has to agree with key_size, because the
  // tests draw keys of key_size bytes.
  const char* oracle_ecb;
  const char* oracle_cbc;
};

// Each key size appears twice, once through the internal functions and once through the exports.
// The exports are wrapped in captureless lambdas, which convert to the plain function pointers
// above. The block wrappers also expect a result of 0 on every call, including the null pointer
// calls of NullPointersTransformNothing.
const Aes kAes[] = {
    {"Internal128", 16, vork::Aes128_EncryptWithKey, vork::Aes128_DecryptWithKey,
     vork::Aes128_EcbEncrypt, vork::Aes128_EcbDecrypt, vork::Aes128_CbcEncrypt,
     vork::Aes128_CbcDecrypt, "AES-128-ECB", "AES-128-CBC"},
    {"Export128", 16,
     [](const uint8_t* k, const uint8_t* in, uint8_t* out) { EXPECT_EQ(AES_128_Encrypt(k, in, out), 0); },
     [](const uint8_t* k, const uint8_t* in, uint8_t* out) { EXPECT_EQ(AES_128_Decrypt(k, in, out), 0); },
     [](const uint8_t* k, uint8_t* b, int n) { return AES_128_ECB_Encrypt(k, b, n); },
     [](const uint8_t* k, uint8_t* b, int n) { return AES_128_ECB_Decrypt(k, b, n); },
     [](const uint8_t* k, const uint8_t* iv, uint8_t* b, int n) { return AES_128_CBC_Encrypt(k, iv, b, n); },
     [](const uint8_t* k, const uint8_t* iv, uint8_t* b, int n) { return AES_128_CBC_Decrypt(k, iv, b, n); },
     "AES-128-ECB", "AES-128-CBC"},
    {"Internal256", 32, vork::Aes256_EncryptWithKey, vork::Aes256_DecryptWithKey,
     vork::Aes256_EcbEncrypt, vork::Aes256_EcbDecrypt, vork::Aes256_CbcEncrypt,
     vork::Aes256_CbcDecrypt, "AES-256-ECB", "AES-256-CBC"},
    {"Export256", 32,
     [](const uint8_t* k, const uint8_t* in, uint8_t* out) { EXPECT_EQ(AES_256_Encrypt(k, in, out), 0); },
     [](const uint8_t* k, const uint8_t* in, uint8_t* out) { EXPECT_EQ(AES_256_Decrypt(k, in, out), 0); },
     [](const uint8_t* k, uint8_t* b, int n) { return AES_256_ECB_Encrypt(k, b, n); },
     [](const uint8_t* k, uint8_t* b, int n) { return AES_256_ECB_Decrypt(k, b, n); },
     [](const uint8_t* k, const uint8_t* iv, uint8_t* b, int n) { return AES_256_CBC_Encrypt(k, iv, b, n); },
     [](const uint8_t* k, const uint8_t* iv, uint8_t* b, int n) { return AES_256_CBC_Decrypt(k, iv, b, n); },
     "AES-256-ECB", "AES-256-CBC"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Aes.
// Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Aes& aes, std::ostream* os) { *os << aes.name; }

// The four buffer operations of an implementation, as one shape: iv is ignored by ECB.
struct BufferOp {
  const char* name;
  bool cbc;
  bool encrypt;
};
constexpr BufferOp kBufferOps[] = {
    {"ECB encrypt", false, true},
    {"ECB decrypt", false, false},
    {"CBC encrypt", true, true},
    {"CBC decrypt", true, false},
};

// Every TEST_P below runs once per row of kAes. A test names an operation by its BufferOp, and Run
// and Reference carry it out with the tested code and with OpenSSL, so both sides are chosen by
// the same flags.
class AesTest : public ::testing::TestWithParam<Aes> {
 protected:
  const Aes& aes() const { return GetParam(); }

  // Passes the implementation's result through unchanged. The iv is dropped for ECB, so a null iv
  // matters only for CBC.
  int Run(const BufferOp& op, const uint8_t* key, const uint8_t* iv, uint8_t* buffer, int length) const {
    if (op.cbc) return (op.encrypt ? aes().cbc_encrypt : aes().cbc_decrypt)(key, iv, buffer, length);
    return (op.encrypt ? aes().ecb_encrypt : aes().ecb_decrypt)(key, buffer, length);
  }

  // OpenSSL's answer for the whole blocks of data.
  Bytes Reference(const BufferOp& op, const Bytes& key, const Bytes& iv, const Bytes& data) const {
    // ECB takes no IV, so the reference gets an empty one. Callers cut data to whole blocks
    // beforehand.
    return OracleCipher(op.cbc ? aes().oracle_cbc : aes().oracle_ecb, op.encrypt, key,
                        op.cbc ? iv : Bytes{}, data);
  }
};

// ---------------------------------------------------------------- known answers

TEST_P(AesTest, SingleBlocksReproduceTheKnownAnswers) {
  // Counts blocks, not vectors: a 64-byte plaintext adds 4. The check at the end keeps the test
  // from passing when no vector of this key size was loaded.
  int checked = 0;
  for (const char* section : {"BLOCK", "ECB"}) {
    for (const auto& v : vork::test::LoadVectors("aes.vec", section)) {
      Bytes key = FromHex(v["Key"]), plain = FromHex(v["Plain"]), cipher = FromHex(v["Cipher"]);
      // The vector file holds both key sizes; those of the other size belong to another row of
      // kAes.
      if (key.size() != aes().key_size) continue;
      SCOPED_TRACE(v["Name"]);
      for (size_t off = 0; off < plain.size(); off += 16, ++checked) {
        Bytes out(16);
        aes().encrypt(key.data(), plain.data() + off, out.data());
        EXPECT_EQ(ToHex(out), ToHex(cipher.data() + off, 16));
        aes().decrypt(key.data(), cipher.data() + off, out.data());
        EXPECT_EQ(ToHex(out), ToHex(plain.data() + off, 16));
      }
    }
  }
  EXPECT_GE(checked, 5);
}

TEST_P(AesTest, BufferOperationsReproduceTheKnownAnswers) {
  int checked = 0;
  for (const char* section : {"ECB", "CBC"}) {
    for (const auto& v : vork::test::LoadVectors("aes.vec", section)) {
      Bytes key = FromHex(v["Key"]), plain = FromHex(v["Plain"]), cipher = FromHex(v["Cipher"]);
      if (key.size() != aes().key_size) continue;
      SCOPED_TRACE(v["Name"]);
      bool cbc = v.section == "CBC";
      // ECB vectors are run with 16 zero bytes as the IV, so that the pointer is valid and the
      // check for an untouched IV works for both modes.
      Bytes iv = cbc ? FromHex(v["IV"]) : Bytes(16, 0);
      const Bytes iv_before = iv;
      const int length = static_cast<int>(plain.size());
      Bytes buf = plain;
      // Run reads only the two flags, so the name may stay empty. The decryption below starts from
      // the ciphertext this call leaves in buf.
      EXPECT_EQ(Run({"", cbc, true}, key.data(), iv.data(), buf.data(), length), length);
      EXPECT_EQ(ToHex(buf), ToHex(cipher));
      EXPECT_EQ(Run({"", cbc, false}, key.data(), iv.data(), buf.data(), length), length);
      EXPECT_EQ(ToHex(buf), ToHex(plain));
      EXPECT_EQ(iv, iv_before);
      ++checked;
    }
  }
  // Counts vectors here, not blocks: two per key size over both sections. Adding a vector to
  // either section means changing this number.
  EXPECT_EQ(checked, 2);
}

// ---------------------------------------------------------------- against OpenSSL

TEST_P(AesTest, RandomKeysIvsAndLengthsMatchOpenSsl) {
  // The fixed seed repeats the same lengths for a key size on every run. Keys, IVs and data come
  // from RandomBytes, not from this generator.
  std::mt19937 rng(20260315u + static_cast<unsigned>(aes().key_size));
  for (int trial = 0; trial < 40; ++trial) {
    const Bytes key = RandomBytes(aes().key_size), iv = RandomBytes(16);
    // The first four trials take exact multiples (16, 32, 48, 64); the others fall anywhere from 1
    // to 160, mostly inside a block.
    const int length = trial < 4 ? 16 * (trial + 1) : static_cast<int>(rng() % 160) + 1;
    // Rounds up to whole blocks: 17 gives 16 * (32 / 16) = 32, while 16 gives 16 * (31 / 16) = 16.
    const size_t whole = 16 * ((static_cast<size_t>(length) + 15) / 16);
    const Bytes original = RandomBytes(whole + 16);  // 16 bytes beyond the last block
    // The last block is filled with the bytes that already follow the length in the buffer, not
    // with padding, so OpenSSL must be given those same bytes.
    const Bytes blocks(original.begin(), original.begin() + static_cast<long>(whole));
    for (const BufferOp& op : kBufferOps) {
      SCOPED_TRACE(std::string(op.name) + " length " + std::to_string(length));
      Bytes buf = original, iv_copy = iv;
      EXPECT_EQ(Run(op, key.data(), iv_copy.data(), buf.data(), length), static_cast<int>(whole));
      EXPECT_EQ(ToHex(buf.data(), whole), ToHex(Reference(op, key, iv, blocks)));
      EXPECT_EQ(ToHex(buf.data() + whole, 16), ToHex(original.data() + whole, 16));
      EXPECT_EQ(iv_copy, iv);
      // The inverse operation over the same length restores every transformed byte.
      BufferOp inverse{op.name, op.cbc, !op.encrypt};
      EXPECT_EQ(Run(inverse, key.data(), iv_copy.data(), buf.data(), length), static_cast<int>(whole));
      // Compares the 16 bytes behind the last block too, so neither direction may touch them.
      EXPECT_EQ(buf, original);
    }
  }
}

TEST_P(AesTest, SingleBlocksMatchOpenSslAlsoInPlace) {
  for (int trial = 0; trial < 16; ++trial) {
    const Bytes key = RandomBytes(aes().key_size), block = RandomBytes(16);
    for (bool encrypt : {true, false}) {
      SCOPED_TRACE(encrypt ? "encrypt" : "decrypt");
      // ECB over a single block is the bare block function, which makes it the reference here.
      const Bytes want = OracleCipher(aes().oracle_ecb, encrypt, key, {}, block);
      BlockFn fn = encrypt ? aes().encrypt : aes().decrypt;
      Bytes out(16, 0xEE), same = block;
      fn(key.data(), block.data(), out.data());
      // Input and output are the same memory: a function that wrote output before it had read the
      // whole block would fail here.
      fn(key.data(), same.data(), same.data());
      EXPECT_EQ(ToHex(out), ToHex(want));
      EXPECT_EQ(ToHex(same), ToHex(want));
    }
  }
}

// ---------------------------------------------------------------- buffer rules

struct LengthCase {
  int length;
  int blocks;  // whole blocks transformed (and the result / 16)
};
// A length of 33 takes 3 blocks and returns 48. Lengths of 0 or less and lengths above
// kAesLongestLength are refused with 0; rounding INT_MAX up to a whole block would not fit an int.
constexpr LengthCase kLengths[] = {
    {0, 0},  {-1, 0}, {-16, 0}, {INT_MIN, 0}, {1, 1},        {15, 1},           {16, 1},
    {17, 2}, {20, 2}, {32, 2},  {33, 3},      {INT_MAX, 0},  {vork::kAesLongestLength + 1, 0},
};

TEST_P(AesTest, LengthIsRoundedUpToWholeBlocksAndNothingBeyondIsWritten) {
  const Bytes key = RandomBytes(aes().key_size), iv = RandomBytes(16);
  // The longest accepted case transforms 48 bytes, so at least 16 of the 64 remain to show a write
  // too far. For a refused length all 64 must stay as they were.
  const Bytes original = RandomBytes(64);
  for (const LengthCase& c : kLengths) {
    for (const BufferOp& op : kBufferOps) {
      SCOPED_TRACE(std::string(op.name) + " length " + std::to_string(c.length));
      const size_t whole = 16 * static_cast<size_t>(c.blocks);
      Bytes buf = original, iv_copy = iv;
      EXPECT_EQ(Run(op, key.data(), iv_copy.data(), buf.data(), c.length), 16 * c.blocks);
      if (whole > 0) {
        const Bytes blocks(original.begin(), original.begin() + static_cast<long>(whole));
        EXPECT_EQ(ToHex(buf.data(), whole), ToHex(Reference(op, key, iv, blocks)));
      }
      EXPECT_EQ(ToHex(buf.data() + whole, 64 - whole), ToHex(original.data() + whole, 64 - whole));
      EXPECT_EQ(iv_copy, iv);
    }
  }
}

TEST_P(AesTest, NullPointersTransformNothing) {
  Bytes key = RandomBytes(aes().key_size), iv = RandomBytes(16);
  const Bytes original = RandomBytes(32);
  for (const BufferOp& op : kBufferOps) {
    SCOPED_TRACE(op.name);
    Bytes buf = original;
    EXPECT_EQ(Run(op, nullptr, iv.data(), buf.data(), 32), 0);
    // ECB ignores the iv, so a null one is an error only for CBC.
    if (op.cbc) {
      EXPECT_EQ(Run(op, key.data(), nullptr, buf.data(), 32), 0);
    }
    EXPECT_EQ(Run(op, key.data(), iv.data(), nullptr, 32), 0);
    EXPECT_EQ(buf, original);
  }
  for (BlockFn fn : {aes().encrypt, aes().decrypt}) {
    // The fill pattern shows any write to out by the first two calls. The third has no output, so
    // it only has to return without a crash.
    Bytes out(16, 0x5A);
    fn(nullptr, original.data(), out.data());
    fn(key.data(), nullptr, out.data());
    fn(key.data(), original.data(), nullptr);
    EXPECT_EQ(out, Bytes(16, 0x5A));
  }
}

// If an implementation kept the last ciphertext block as its chaining value between calls, the
// second result would differ from the first.
TEST_P(AesTest, CbcStartsEveryCallFromTheIv) {
  const Bytes key = RandomBytes(aes().key_size), iv = RandomBytes(16), plain = RandomBytes(16);
  Bytes first = plain, second = plain;
  aes().cbc_encrypt(key.data(), iv.data(), first.data(), 16);
  aes().cbc_encrypt(key.data(), iv.data(), second.data(), 16);
  EXPECT_EQ(first, second);
  // With an all-zero IV the first CBC block is the ECB block.
  const Bytes zero(16, 0);
  Bytes cbc = plain, ecb = plain;
  aes().cbc_encrypt(key.data(), zero.data(), cbc.data(), 16);
  aes().ecb_encrypt(key.data(), ecb.data(), 16);
  EXPECT_EQ(cbc, ecb);
}

// The row's name becomes the test's suffix, so names in kAes must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Aes, AesTest, ::testing::ValuesIn(kAes),
                         [](const ::testing::TestParamInfo<Aes>& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------- AES-128 key schedule

TEST(Aes128Schedule, ExpandsTheFips197AppendixAKey) {
  const Bytes key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
  uint32_t w[vork::kAes128ScheduleWords];
  vork::Aes128_SetEncryptKey(w, key.data());
  // Schedule words hold the key bytes in big-endian order: 2b 7e 15 16 becomes 0x2b7e1516. Words 0
  // to 3 are the key itself, word 4 is the first derived one, and 40 to 43 form the last round
  // key.
  EXPECT_EQ(w[0], 0x2b7e1516u);
  EXPECT_EQ(w[4], 0xa0fafe17u);
  EXPECT_EQ(w[10], 0x5935807au);
  EXPECT_EQ(w[40], 0xd014f9a8u);
  EXPECT_EQ(w[43], 0xb6630ca6u);
}

TEST(Aes128Schedule, DecryptionScheduleReversesTheRoundKeysAndKeepsTheOuterOnesPlain) {
  const Bytes key = RandomBytes(16);
  uint32_t enc[vork::kAes128ScheduleWords], dec[vork::kAes128ScheduleWords];
  vork::Aes128_SetEncryptKey(enc, key.data());
  vork::Aes128_SetDecryptKey(dec, key.data());
  // Round keys are reversed as groups of four words, with the order inside a group kept: dec[0] is
  // enc[40] and dec[43] is enc[3].
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(dec[i], enc[40 + i]);
    EXPECT_EQ(dec[40 + i], enc[i]);
  }
  // Round keys 1..9 went through InvMixColumns, which changes a random word.
  EXPECT_NE(dec[4], enc[36]);
}

TEST(Aes128Schedule, BlockFunctionsWorkInPlace) {
  for (const auto& v : vork::test::LoadVectors("aes.vec", "BLOCK")) {
    Bytes key = FromHex(v["Key"]);
    if (key.size() != 16) continue;
    uint32_t enc[vork::kAes128ScheduleWords], dec[vork::kAes128ScheduleWords];
    vork::Aes128_SetEncryptKey(enc, key.data());
    // Decryption needs its own schedule: Aes128_DecryptBlock is given dec, never the encryption
    // words.
    vork::Aes128_SetDecryptKey(dec, key.data());
    Bytes buf = FromHex(v["Plain"]);
    vork::Aes128_EncryptBlock(enc, buf.data(), buf.data());
    EXPECT_EQ(buf, FromHex(v["Cipher"]));
    vork::Aes128_DecryptBlock(dec, buf.data(), buf.data());
    EXPECT_EQ(buf, FromHex(v["Plain"]));
  }
}

}  // namespace
