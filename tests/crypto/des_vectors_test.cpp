// The published DES and two-key Triple-DES known answers (tests/vectors/des.vec) through every
// implementation, in both directions; the single-DES answers also through the Triple-DES
// implementations with K1 = K2.
#include <gtest/gtest.h>

#include "support/des_impls.h"
#include "support/home.h"
#include "support/oracle.h"
#include "support/vectors.h"

namespace vork::test {
namespace {

class DesVectors : public HomeTest {};

void RunSection(const char* section, size_t key_size) {
  for (const Vector& v : LoadVectors("des.vec", section)) {
    Block key = FromHex(v["Key"]), in = FromHex(v["In"]), out = FromHex(v["Out"]);
    ASSERT_EQ(key.size(), key_size) << v.where();
    ASSERT_TRUE(!in.empty() && in.size() % 8 == 0 && in.size() == out.size()) << v.where();
    for (const DesImpl& impl : DesImpls()) {
      if (impl.key_size < key_size) continue;
      Block k = KeyFor(impl, key);
      EXPECT_EQ(ToHex(impl.run(true, k, in)), ToHex(out)) << v.where() << " enciphered by " << impl.name;
      EXPECT_EQ(ToHex(impl.run(false, k, out)), ToHex(in)) << v.where() << " deciphered by " << impl.name;
    }
  }
}

TEST_F(DesVectors, SingleDesAnswersHoldForEveryImplementation) { RunSection("DES-ECB", 8); }

TEST_F(DesVectors, TwoKeyTripleDesAnswersHoldForEveryImplementation) { RunSection("TDES2-ECB", 16); }

// The parity bits (the low bit of every key byte) take no part: flipping all of them changes
// nothing, in either direction, in any implementation.
TEST_F(DesVectors, ParityBitsOfTheKeyAreIgnored) {
  for (const DesImpl& impl : DesImpls()) {
    Block key = RandomBytes(impl.key_size), data = RandomBytes(24);
    Block flipped = key;
    for (auto& b : flipped) b ^= 0x01;
    for (bool enc : {true, false}) {
      EXPECT_EQ(ToHex(impl.run(enc, flipped, data)), ToHex(impl.run(enc, key, data)))
          << impl.name << (enc ? " enciphering" : " deciphering");
    }
  }
}

}  // namespace
}  // namespace vork::test
