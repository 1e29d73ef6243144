// RSA key material: the key blobs, their import, the session key and the key exports, checked
// against OpenSSL's big numbers and the loopback host's own key pair.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/link_fixture.h"
#include "vork.h"

namespace vork {
namespace {
using test::Bytes;

// Checks generated keys, wrapped session keys and key blobs by taking them apart and redoing the
// arithmetic. In a blob each number is four decimal digits giving a byte count, then that many
// bytes, most significant first; Parts splits it and SetNum loads a part into a Num, which frees
// its number at the end of the scope and must not be copied. The process holds one key pair:
// GetRsaKey replaces it and GetRsaDecDesKey uses it, so the first must run before the second. The
// fixture clears the pair around each test.
struct Num {
  BIGNUM* bn = BN_new();
  ~Num() { BN_free(bn); }
};

// Splits a blob into its parts, checking each count; fails the test on a malformed blob.
std::vector<std::vector<uint8_t>> Parts(const uint8_t* blob, size_t length, size_t count) {
  std::vector<std::vector<uint8_t>> parts;
  size_t pos = 0;
  for (size_t i = 0; i < count; ++i) {
    EXPECT_LE(pos + 4, length);
    if (pos + 4 > length) break;
    const std::string digits(blob + pos, blob + pos + 4);
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;
    const size_t n = static_cast<size_t>(std::stoi(digits));
    EXPECT_LE(pos + 4 + n, length);
    if (pos + 4 + n > length) break;
    parts.emplace_back(blob + pos + 4, blob + pos + 4 + n);
    // Numbers are stored in their shortest form, so a count is the number's true byte length.
    EXPECT_TRUE(n == 0 || parts.back()[0] != 0) << "leading zero byte";
    pos += 4 + n;
  }
  // Bytes left over behind the last part are an error too.
  EXPECT_EQ(pos, length);
  return parts;
}

void SetNum(Num* num, const std::vector<uint8_t>& bytes) {
  BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), num->bn);
}

class RsaKeys : public test::LinkTest {
 protected:
  // Forgetting the pair here makes the tests independent of their order; DecDesKeyRefusals relies
  // on starting without one.
  void SetUp() override {
    LinkTest::SetUp();
    hooks::Link_ForgetKeyPair();
  }
  void TearDown() override {
    hooks::Link_ForgetKeyPair();
    LinkTest::TearDown();
  }
};

TEST_F(RsaKeys, GetRsaKeyBlobsHoldAValidPairWithExponentThree) {
  // The keys are random, so several are tried.
  for (int round = 0; round < 3; ++round) {
    // The public blob is 4 + 128 for the modulus and 4 + 1 for the exponent, 137. The private one
    // has three counts and parts of 64, 64 and 128 bytes at full size, 268.
    uint8_t pub[137 + 16];
    uint8_t priv[268 + 16];
    const int r = GetRsaKey(pub, priv);
    ASSERT_GT(r, 0);
    // One return value carries both lengths, the public one times 10000 plus the private one:
    // 1370268 means 137 and 268.
    ASSERT_EQ(r / 10000, 137);
    auto pub_parts = Parts(pub, 137, 2);
    auto priv_parts = Parts(priv, static_cast<size_t>(r % 10000), 3);
    ASSERT_EQ(pub_parts.size(), 2u);
    ASSERT_EQ(priv_parts.size(), 3u);
    EXPECT_EQ(std::string(pub, pub + 4), "0128");
    EXPECT_EQ(pub_parts[1], std::vector<uint8_t>{3});
    EXPECT_GE(pub_parts[0][0], 0x80);  // a full 1024-bit modulus
    Num n, e, p, q, d, pq, p1, q1, lambda, gcd, ed, rem;
    SetNum(&n, pub_parts[0]);
    SetNum(&e, pub_parts[1]);
    SetNum(&p, priv_parts[0]);
    SetNum(&q, priv_parts[1]);
    SetNum(&d, priv_parts[2]);
    BN_CTX* ctx = BN_CTX_new();
    // p * q = n, and e * d = 1 modulo lcm(p - 1, q - 1).
    ASSERT_EQ(BN_mul(pq.bn, p.bn, q.bn, ctx), 1);
    EXPECT_EQ(BN_cmp(pq.bn, n.bn), 0);
    BN_sub(p1.bn, p.bn, BN_value_one());
    BN_sub(q1.bn, q.bn, BN_value_one());
    // The least common multiple is the product divided by the greatest common divisor. The test is
    // made against it because a private exponent reduced modulo the plain product would also pass.
    BN_mul(lambda.bn, p1.bn, q1.bn, ctx);
    BN_gcd(gcd.bn, p1.bn, q1.bn, ctx);
    BN_div(lambda.bn, nullptr, lambda.bn, gcd.bn, ctx);
    BN_mul(ed.bn, e.bn, d.bn, ctx);
    BN_mod(rem.bn, ed.bn, lambda.bn, ctx);
    EXPECT_TRUE(BN_is_one(rem.bn));
    BN_CTX_free(ctx);
  }
}

TEST_F(RsaKeys, WrappedSessionKeyComesBackWithTheProcessKeyPair) {
  uint8_t pub[137];
  uint8_t priv[268];
  ASSERT_EQ(GetRsaKey(pub, priv) / 10000, 137);
  std::vector<uint8_t> keys;
  for (int variant = 0; variant < 2; ++variant) {
    uint8_t key[16];
    uint8_t wrapped[128];
    // Two exports wrap a fresh session key with the same public blob, and both must open in the
    // same way.
    const int n = variant == 0 ? GetRsaKeyC(pub, key, wrapped) : GetRsa3DesKey(pub, nullptr, key, wrapped);
    ASSERT_EQ(n, 128);
    uint8_t plain[128];
    std::memset(plain, 0xEE, sizeof plain);
    // No key is passed: the private half comes from the pair that GetRsaKey left in the process.
    EXPECT_EQ(GetRsaDecDesKey(nullptr, nullptr, wrapped, 128, plain), 16);
    EXPECT_EQ(std::memcmp(plain, key, 16), 0);
    // Only the 16 key bytes may be written, though the wrapped block is 128 long.
    EXPECT_EQ(plain[16], 0xEE);
    keys.insert(keys.end(), key, key + 16);
  }
  // A key that repeated between the two calls would show here.
  EXPECT_NE(std::memcmp(keys.data(), keys.data() + 16, 16), 0);
}

TEST_F(RsaKeys, WrappedSessionKeyOpensWithTheHostsPrivateKey) {
  const std::vector<uint8_t> blob = hostsim::HostPublicBlob();
  uint8_t key[16];
  std::vector<uint8_t> wrapped(128);
  ASSERT_EQ(GetRsaKeyC(blob.data(), key, wrapped.data()), 128);
  // Opening with the host's own code shows that the wrapping is not merely consistent with the
  // library's own unwrapping.
  EXPECT_EQ(hostsim::HostUnwrap(wrapped), std::vector<uint8_t>(key, key + 16));
}

TEST_F(RsaKeys, DecDesKeyRefusals) {
  uint8_t block[128] = {1, 2, 3};
  uint8_t out[128];
  // No key pair in the process yet.
  EXPECT_EQ(GetRsaDecDesKey(nullptr, nullptr, block, 128, out), -1);
  uint8_t pub[137];
  uint8_t priv[268];
  ASSERT_GT(GetRsaKey(pub, priv), 0);
  EXPECT_EQ(GetRsaDecDesKey(nullptr, nullptr, block, 128, out), -1);  // does not unwrap
  EXPECT_EQ(GetRsaDecDesKey(nullptr, nullptr, block, 0, out), -1);
  EXPECT_EQ(GetRsaDecDesKey(nullptr, nullptr, block, -5, out), -1);
  // One byte over the accepted 1024.
  std::vector<uint8_t> huge(1025, 1);
  EXPECT_EQ(GetRsaDecDesKey(nullptr, nullptr, huge.data(), 1025, out), -1);
  // A block made for an earlier pair does not open with the new one.
  uint8_t key[16];
  uint8_t wrapped[128];
  // Wrapped while pub still belongs to the old pair; the next call overwrites pub and replaces the
  // pair.
  ASSERT_EQ(GetRsaKeyC(pub, key, wrapped), 128);
  ASSERT_GT(GetRsaKey(pub, priv), 0);
  EXPECT_EQ(GetRsaDecDesKey(nullptr, nullptr, wrapped, 128, out), -1);
}

TEST_F(RsaKeys, FailingRandomGeneratorGivesNoKey) {
  const std::vector<uint8_t> blob = hostsim::HostPublicBlob();
  SetFaults({.random_fails = true});
  uint8_t key[16];
  uint8_t wrapped[128];
  std::memset(key, 0xEE, sizeof key);
  std::memset(wrapped, 0xEE, sizeof wrapped);
  EXPECT_EQ(GetRsaKeyC(blob.data(), key, wrapped), -1);
  EXPECT_EQ(GetRsa3DesKey(blob.data(), nullptr, key, wrapped), -1);
  // The exports leave the caller's buffers alone on failure, while Rsa_MakeSessionKey below clears
  // its whole buffer. The 0xEE filling makes both visible.
  EXPECT_EQ(key[0], 0xEE);
  EXPECT_EQ(wrapped[0], 0xEE);
  uint8_t session[kSessionKeyBuffer];
  std::memset(session, 0xEE, sizeof session);
  EXPECT_EQ(Rsa_MakeSessionKey(session), -1);
  EXPECT_EQ(std::vector<uint8_t>(session, session + kSessionKeyBuffer),
            std::vector<uint8_t>(kSessionKeyBuffer, 0));
}

TEST_F(RsaKeys, SessionKeysAreSixteenRandomBytesAndANul) {
  uint8_t a[kSessionKeyBuffer];
  uint8_t b[kSessionKeyBuffer];
  std::memset(a, 0xEE, sizeof a);
  ASSERT_EQ(Rsa_MakeSessionKey(a), 0);
  ASSERT_EQ(Rsa_MakeSessionKey(b), 0);
  // The buffer was filled with 0xEE, so this zero was written by the call.
  EXPECT_EQ(a[16], 0);
  EXPECT_NE(std::memcmp(a, b, 16), 0);
}

// Blobs an import must refuse, each handed over in a buffer of exactly its size.
TEST_F(RsaKeys, ImportRefusesMalformedBlobsWithoutReadingPastThem) {
  const std::vector<uint8_t> good = hostsim::HostPublicBlob();
  auto cat = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The 128 modulus bytes between the first count and the exponent's count, used to build blobs
  // that are wrong only further on.
  const std::vector<uint8_t> n128(good.begin() + 4, good.begin() + 132);
  struct Case {
    const char* name;
    std::vector<uint8_t> blob;
  };
  // Each row breaks one rule. The row with count 1025 supplies all the bytes it promises, so only
  // the limit can refuse it; 0002 is followed by one byte. Literals are split after a hex escape
  // because a digit behind it would be read as part of the escape.
  std::vector<Case> cases = {
      {"empty", {}},
      {"three bytes", Bytes("012")},
      {"a count only", Bytes("0128")},
      {"modulus count past the bytes", cat(Bytes("0128"), std::vector<uint8_t>(127, 0xC5))},
      {"no exponent", cat(Bytes("0128"), n128)},
      {"exponent count cut", cat(cat(Bytes("0128"), n128), Bytes("00"))},
      {"exponent count past the bytes", cat(cat(Bytes("0128"), n128), Bytes("0002\x03"))},
      {"zero modulus", cat(Bytes("0000"), Bytes("0001\x03"))},
      {"modulus of zero bytes", cat({'0', '0', '0', '1', 0}, Bytes("0001\x03"))},
      {"zero exponent", cat(cat(Bytes("0128"), n128), {'0', '0', '0', '1', 0})},
      {"count above 1,024", cat(Bytes("1025"), std::vector<uint8_t>(1025 + 5, 0x33))},
      {"negative count", Bytes("-001\x05" "0001\x03")},
  };
  // Every true prefix of a valid blob; the full length is left out because it imports.
  for (size_t length = 0; length < good.size(); ++length) {
    cases.push_back({"a cut public blob", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(length))});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cut blobs share one name, so their size tells them apart in a failure message.
    SCOPED_TRACE(c.blob.size());
    std::unique_ptr<uint8_t[]> exact(new uint8_t[c.blob.size() + (c.blob.empty() ? 1 : 0)]);
    // An empty vector may return a null pointer, which memcpy does not accept even for zero bytes.
    if (!c.blob.empty()) std::memcpy(exact.get(), c.blob.data(), c.blob.size());
    RsaObject* rsa = Rsa_New();
    EXPECT_EQ(Rsa_ImportPublic(exact.get(), c.blob.size(), rsa), -1);
    uint8_t out[256];
    // A refused import must not leave half a key in the object.
    EXPECT_EQ(Rsa_PublicEncrypt(rsa, out, 16, out, sizeof out), -1);  // no usable key
    Rsa_Free(rsa);
  }
}

TEST_F(RsaKeys, ImportThenExportGivesTheSameBlob) {
  const std::vector<uint8_t> good = hostsim::HostPublicBlob();
  RsaObject* rsa = Rsa_New();
  ASSERT_EQ(Rsa_ImportPublic(good.data(), good.size(), rsa), 0);
  std::vector<uint8_t> out(good.size() + 8, 0xEE);
  EXPECT_EQ(Rsa_ExportPublic(rsa, out.data(), out.size()), static_cast<int>(good.size()));
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + static_cast<long>(good.size())), good);
  // One byte less than the blob needs, though the vector itself is larger.
  EXPECT_EQ(Rsa_ExportPublic(rsa, out.data(), good.size() - 1), -1);  // does not fit
  EXPECT_EQ(Rsa_ExportPrivate(rsa, out.data(), out.size()), -1);      // a public key only
  Rsa_Free(rsa);
}

// The first blob is well formed, but a one-byte modulus cannot hold a 16-byte key; the second has
// empty parts; the third claims 2000 bytes, above the 1024 an import takes.
TEST_F(RsaKeys, KeyCRefusesAnUnusableBlob) {
  // GetRsaKeyC reads a blob as far as its counts say; these stay inside their buffers.
  for (std::vector<uint8_t> blob : {Bytes("0001\x05" "0001\x03"), Bytes("0000" "0000"),
                                    Bytes("2000" "0001\x03")}) {
    // GetRsaKeyC is given no length, so zeros are added until even the claimed 2000 bytes and the
    // count behind them lie inside the vector.
    blob.resize(2056, 0);
    uint8_t key[16];
    uint8_t wrapped[1024];
    std::memset(key, 0xEE, sizeof key);
    EXPECT_EQ(GetRsaKeyC(blob.data(), key, wrapped), -1);
    EXPECT_EQ(key[0], 0xEE);
  }
}

}  // namespace
}  // namespace vork
