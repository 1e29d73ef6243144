// SHA-1, SHA-224 and SHA-256: the FIPS 180 examples and the padding boundaries through every
// entry point, OpenSSL as the reference for random messages, and the exports' buffer contract.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/guarded_buffer.h"
#include "crypto/crypto.h"
#include "state/state.h"
#include "support/home.h"
#include "support/oracle.h"
#include "support/vectors.h"
#include "vork.h"

namespace vork {
namespace {

using Bytes = std::vector<uint8_t>;
using test::kGuardFill;
using Export = int (VORK_CALL*)(const unsigned char*, int, unsigned char*);

// One way to get a digest. The wrapper hides how the call is made, so that one loop can compare
// the one-shot, piecewise and exported functions.
struct EntryPoint {
  const char* name;
  std::function<Bytes(const Bytes&)> digest;
};

struct Algorithm {
  const char* name;  // the field of sha.vec and OpenSSL's name
  // Digest length in bytes; it sizes the output buffers and is checked against the expected
  // digest.
  size_t size;
  Export exported;
  std::vector<EntryPoint> entries;
};

// Update in pieces of changing sizes (1 to 97 bytes), so that pieces end inside and on the
// edges of blocks.
template <class Context>
void UpdateInPieces(Context& ctx, const Bytes& m, void (*update)(Context&, const uint8_t*, size_t)) {
  // The step runs 1, 8, 57, 12, 85, 14 and so on. It is at least 1 after each round, so the loop
  // ends. An empty message makes no update call at all, which leaves Init followed directly by
  // Final.
  size_t pos = 0, step = 1;
  while (pos < m.size()) {
    // The last piece is cut to what is left of the message.
    size_t k = std::min(step, m.size() - pos);
    update(ctx, m.data() + pos, k);
    pos += k;
    step = step * 7 % 97 + 1;
  }
}

Algorithm Sha1() {
  return {"SHA1",
          kSha1DigestSize,
          GetSHA1,
          {{"Sha1_Digest",
            [](const Bytes& m) {
              Bytes d(kSha1DigestSize);
              Sha1_Digest(m.data(), m.size(), d.data());
              return d;
            }},
           {"Sha1_Update in pieces",
            [](const Bytes& m) {
              // A fresh context for each message, used in the order Init, Update, Final.
              Sha1Context ctx;
              Sha1_Init(ctx);
              UpdateInPieces(ctx, m, Sha1_Update);
              Bytes d(kSha1DigestSize);
              Sha1_Final(ctx, d.data());
              return d;
            }}}};
}

// SHA-224 and SHA-256 share the context type and Sha256_Update. They differ in the functions
// passed in: the initial state, the final step that writes the digest, and the one-shot call.
Algorithm Sha2(const char* name, size_t size, Export exported, void (*init)(Sha256Context&),
               void (*final)(Sha256Context&, uint8_t*),
               void (*digest)(const uint8_t*, size_t, uint8_t*)) {
  return {name,
          size,
          exported,
          {{"Digest",
            [=](const Bytes& m) {
              // The lambdas capture by value because they are called long after Sha2 has returned
              // and its parameters are gone.
              Bytes d(size);
              digest(m.data(), m.size(), d.data());
              return d;
            }},
           {"Sha256_Update in pieces", [=](const Bytes& m) {
              Sha256Context ctx;
              init(ctx);
              UpdateInPieces(ctx, m, Sha256_Update);
              Bytes d(size);
              final(ctx, d.data());
              return d;
            }}}};
}

// Gives each algorithm its third entry, the exported function, behind the one-shot and the
// piecewise one.
std::vector<Algorithm> Algorithms() {
  std::vector<Algorithm> all = {
      Sha1(),
      Sha2("SHA224", kSha224DigestSize, VSHA224, Sha224_Init, Sha224_Final, Sha224_Digest),
      Sha2("SHA256", kSha256DigestSize, VSHA256, Sha256_Init, Sha256_Final, Sha256_Digest)};
  for (auto& a : all) {
    // Copied into locals so that the lambda holds values and not a reference to the loop's
    // element, which it outlives.
    Export exported = a.exported;
    size_t size = a.size;
    a.entries.push_back({"export", [exported, size](const Bytes& m) {
                           Bytes d(size);
                           // An EXPECT and not an ASSERT, since ASSERT can only be used in
                           // functions that return void.
                           EXPECT_EQ(exported(m.data(), static_cast<int>(m.size()), d.data()), 0);
                           return d;
                         }});
  }
  return all;
}

// GetSHA1 sets up the data folder: every test runs in a home of its own.
class Sha : public test::HomeTest {
 protected:
  // Runs the message through every entry point of every algorithm and compares with expected.
  void ExpectEverywhere(const Bytes& message, const std::function<Bytes(const Algorithm&)>& expected,
                        const std::string& where) {
    for (const Algorithm& a : Algorithms()) {
      // Computed once per algorithm; the entry points are then all held to the same value.
      Bytes want = expected(a);
      // Leaves this function, not the whole test, when the expected value has the wrong length.
      // Comparing further would only report the same error once per entry point.
      ASSERT_EQ(want.size(), a.size) << where << " " << a.name;
      for (const EntryPoint& e : a.entries) {
        EXPECT_EQ(test::ToHex(e.digest(message)), test::ToHex(want))
            << where << ": " << a.name << " through " << e.name << ", " << message.size()
            << " bytes";
      }
    }
  }
};

Bytes Counting(size_t length, unsigned start) {
  Bytes m(length);
  // The values wrap at 256: with start 250, byte 5 is 255 and byte 6 is 0.
  for (size_t i = 0; i < length; ++i) m[i] = static_cast<uint8_t>(start + i);
  return m;
}

TEST_F(Sha, FipsExamplesGiveThePublishedDigestsThroughEveryEntryPoint) {
  for (const auto& v : test::LoadVectors("sha.vec", "Example")) {
    std::string text = v["Text"];
    // A vector without a Repeat field uses its text once.
    size_t repeat = v.has("Repeat") ? std::stoul(v["Repeat"]) : 1;
    Bytes message;
    for (size_t i = 0; i < repeat; ++i) message.insert(message.end(), text.begin(), text.end());
    // The vector has a field named after each algorithm, so its name finds the published digest.
    ExpectEverywhere(message, [&](const Algorithm& a) { return test::FromHex(v[a.name]); },
                     v.where());
  }
}

TEST_F(Sha, PaddingBoundaryLengthsMatchOpenSsl) {
  for (const auto& v : test::LoadVectors("sha.vec", "Boundary")) {
    // The vectors give only a length and a first byte; the expected digest comes from OpenSSL, not
    // from the file.
    Bytes message = Counting(std::stoul(v["Length"]), static_cast<unsigned>(std::stoul(v["Start"])));
    ExpectEverywhere(message, [&](const Algorithm& a) { return test::OracleDigest(a.name, message); },
                     v.where());
  }
}

TEST_F(Sha, RandomMessagesMatchOpenSsl) {
  // The fixed seed makes the lengths the same in each run. The message bytes come from RandomBytes
  // and not from this generator.
  std::mt19937 rng(20260315);
  for (int round = 0; round < 60; ++round) {
    // Mostly short messages, where the block and padding edges are; a few of several blocks.
    size_t length = round % 4 == 3 ? rng() % 5000 : rng() % 200;
    // Every fourth round, 15 of the 60, may have up to 4999 bytes; the others have 0 to 199.
    Bytes message = test::RandomBytes(length);
    ExpectEverywhere(message, [&](const Algorithm& a) { return test::OracleDigest(a.name, message); },
                     "random");
  }
}

// ---------------------------------------------------------------- exports' buffer contract


TEST_F(Sha, ExportsWriteExactlyTheDigestSizeAndReturnZero) {
  Bytes message = test::RandomBytes(100);
  for (const Algorithm& a : Algorithms()) {
    Bytes out(a.size + 16, kGuardFill);
    EXPECT_EQ(a.exported(message.data(), 100, out.data()), 0) << a.name;
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(a.size)),
              test::OracleDigest(a.name, message))
        << a.name;
    for (size_t i = a.size; i < out.size(); ++i) {
      EXPECT_EQ(out[i], kGuardFill) << a.name << " wrote byte " << i;
    }
  }
}

TEST_F(Sha, NegativeLengthHashesTheEmptyMessage) {
  const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (const Algorithm& a : Algorithms()) {
    Bytes empty = test::OracleDigest(a.name, {});
    for (int length : {-1, -64, INT_MIN}) {
      Bytes out(a.size + 4, kGuardFill);
      EXPECT_EQ(a.exported(data, length, out.data()), 0);
      EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(a.size)), empty)
          << a.name << " length " << length;
      EXPECT_EQ(out[a.size], kGuardFill) << a.name;
    }
  }
}

TEST_F(Sha, NullDataHashesTheEmptyMessageAndNullDigestIsLeftAlone) {
  for (const Algorithm& a : Algorithms()) {
    Bytes out(a.size, kGuardFill);
    EXPECT_EQ(a.exported(nullptr, 10, out.data()), 0);
    EXPECT_EQ(out, test::OracleDigest(a.name, {})) << a.name;
    EXPECT_EQ(a.exported(reinterpret_cast<const unsigned char*>("abc"), 3, nullptr), 0) << a.name;
  }
}

TEST_F(Sha, GetSha1SetsUpTheDataFolder) {
  // The folder must be absent first, or the checks below would prove nothing about the call.
  ASSERT_FALSE(std::filesystem::exists(home_->data_folder()));
  uint8_t digest[kSha1DigestSize];
  EXPECT_EQ(GetSHA1(reinterpret_cast<const unsigned char*>("abc"), 3, digest), 0);
  EXPECT_TRUE(Paths().ready);
  EXPECT_TRUE(std::filesystem::is_directory(home_->data_folder() + "LOG"));
  // ToHex writes upper-case digits, so the known digest of "abc" is given in the same form.
  EXPECT_EQ(test::ToHex(digest, sizeof digest), "A9993E364706816ABA3E25717850C26C9CD0D89D");
}

// ---------------------------------------------------------------- message length over 2^32 bits

// The length field of the last block is the 64-bit count of message bits. From a state that
// stands for 2^29 bytes already compressed (2^32 bits, a count that 32 bits would wrap to 0),
// the final block must be 0x80, zeros and the count 0x0000000100000000.
TEST(Sha2LengthField, CountsMessageBitsInSixtyFourBits) {
  struct Size {
    void (*init)(Sha256Context&);
    void (*final)(Sha256Context&, uint8_t*);
    size_t size;
  };
  for (const Size& s : {Size{Sha256_Init, Sha256_Final, kSha256DigestSize},
                        Size{Sha224_Init, Sha224_Final, kSha224DigestSize}}) {
    // As bit counts these are 2^32, 2^32 + 1536 and 0xA00000000. Each total is a multiple of 64
    // bytes, so no partial block is pending and the padding fills exactly one block.
    for (uint64_t total : {uint64_t{1} << 29, (uint64_t{1} << 29) + 64 * 3, uint64_t{5} << 30}) {
      Sha256Context ctx;
      s.init(ctx);
      // One full block moves the state away from its initial values, so a final step that
      // restarted from those would be noticed.
      Sha256_Update(ctx, Counting(64, 9).data(), 64);  // some chaining values
      // Only the count is replaced; the chaining values stay those of a single block. That saves
      // hashing half a gibibyte or more.
      ctx.total = total;
      // Copied before the final step, which works on ctx itself; the copy then gets the block made
      // by hand.
      Sha256Context expected = ctx;
      Bytes digest(s.size);
      s.final(ctx, digest.data());

      uint8_t block[64] = {0x80};
      uint64_t bits = total * 8;
      // Big-endian, highest byte first. For 2^32 bits only i = 3 gives a nonzero byte, a 1 in
      // block[59].
      for (int i = 0; i < 8; ++i) block[56 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
      // Compresses the finished block directly, without the padding code that is under test.
      Sha256_Transform(expected, block, 1);
      Bytes want(s.size);
      for (size_t i = 0; i < s.size; ++i) {
        // Each state word is written highest byte first: byte 5 is h[1] shifted right by 16.
        // SHA-224 stops after 28 bytes, which leaves the eighth word out.
        want[i] = static_cast<uint8_t>(expected.h[i / 4] >> (24 - 8 * (i % 4)));
      }
      EXPECT_EQ(test::ToHex(digest), test::ToHex(want)) << s.size << " bytes, total " << total;
    }
  }
}

// End to end: 2^29 + 1 bytes, the shortest message whose bit count needs more than 32 bits,
// fed in 1 MiB pieces to both sides.
TEST(Sha2LengthField, MessageOverHalfAGibibyteMatchesOpenSsl) {
  constexpr size_t kChunk = size_t{1} << 20;
  constexpr size_t kLength = (size_t{1} << 29) + 1;
  // A piece of 2^20 bytes ends exactly where the count wraps, so repeating it makes one continuous
  // counting sequence.
  Bytes chunk = Counting(kChunk, 0);
  Sha256Context ctx;
  Sha256_Init(ctx);
  EVP_MD_CTX* ref = EVP_MD_CTX_new();
  ASSERT_EQ(EVP_DigestInit_ex(ref, EVP_sha256(), nullptr), 1);
  for (size_t done = 0; done < kLength; done += kChunk) {
    // 512 full pieces, then a last one of a single byte.
    size_t n = std::min(kChunk, kLength - done);
    Sha256_Update(ctx, chunk.data(), n);
    ASSERT_EQ(EVP_DigestUpdate(ref, chunk.data(), n), 1);
  }
  // OpenSSL's buffer has room for its largest digest and is cut to the real length before the
  // comparison.
  Bytes ours(kSha256DigestSize), theirs(EVP_MAX_MD_SIZE);
  unsigned len = 0;
  Sha256_Final(ctx, ours.data());
  ASSERT_EQ(EVP_DigestFinal_ex(ref, theirs.data(), &len), 1);
  EVP_MD_CTX_free(ref);
  theirs.resize(len);
  EXPECT_EQ(test::ToHex(ours), test::ToHex(theirs));
}

}  // namespace
}  // namespace vork
