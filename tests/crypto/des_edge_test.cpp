// The edges of the DES buffer contracts: which bytes each call writes, what it returns for
// lengths at and past the limits, null pointers, the IV, in-place blocks, and the codec's zero
// padding, modes and wiping of its input.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>

#include "crypto/crypto.h"
#include "support/des_buffer_exports.h"
#include "state/hooks.h"
#include "state/state.h"
#include "support/home.h"
#include "support/oracle.h"
#include "vork.h"

namespace vork::test {
namespace {

using Block = std::vector<uint8_t>;

constexpr size_t kArea = 32;

int32_t RoundedResult(int length) {
  if (length <= 0 || length > kDesLongestLength) return 0;
  return (length + 7) / 8 * 8;
}

// Every buffer export writes exactly the blocks that cover the length, as OpenSSL computes
// them, leaves the rest of the area and the IV alone, and returns their size; a length of 0 or
// less, or one whose block count does not fit the result, writes nothing and returns 0.
TEST(DesBufferExports, WriteExactlyTheBlocksThatCoverTheLength) {
  const int lengths[] = {INT_MIN, -9, -1, 0, 1, 7, 8, 9, 16, 17, kDesLongestLength + 1, INT_MAX};
  for (const DesBufferExport& e : DesBufferExports()) {
    for (int length : lengths) {
      Block key = RandomBytes(e.key_size), iv = RandomBytes(8), area = RandomBytes(kArea);
      const Block original = area, original_iv = iv;
      int result = e.call(key.data(), iv.data(), area.data(), length);
      int32_t n = RoundedResult(length);
      ASSERT_EQ(result, n) << e.name << " length " << length;
      Block written(area.begin(), area.begin() + n), expected;
      if (n > 0) expected = OracleCipher(e.oracle, e.enc, key, e.cbc ? iv : Block{}, Block(original.begin(), original.begin() + n));
      EXPECT_EQ(ToHex(written), ToHex(expected)) << e.name << " length " << length;
      EXPECT_EQ(ToHex(area.data() + n, kArea - n), ToHex(original.data() + n, kArea - n))
          << e.name << " length " << length << ": bytes past the last block changed";
      EXPECT_EQ(iv, original_iv) << e.name << " wrote the IV";
    }
  }
}

TEST(DesBufferExports, NullPointersProcessNothingAndReturnZero) {
  for (const DesBufferExport& e : DesBufferExports()) {
    Block key = RandomBytes(e.key_size), iv = RandomBytes(8), area = RandomBytes(16);
    const Block original = area;
    EXPECT_EQ(e.call(nullptr, iv.data(), area.data(), 16), 0) << e.name;
    EXPECT_EQ(e.call(key.data(), iv.data(), nullptr, 16), 0) << e.name;
    EXPECT_EQ(area, original) << e.name;
    if (e.cbc) {
      EXPECT_EQ(e.call(key.data(), nullptr, area.data(), 16), 0) << e.name;
      EXPECT_EQ(area, original) << e.name;
    }
  }
}

// A message split across two CBC calls chains only when the caller passes the last cipher
// block of the first call as the second call's IV.
TEST(DesBufferExports, CbcCallsChainOnlyThroughTheIvTheCallerPasses) {
  for (const DesBufferExport& e : DesBufferExports()) {
    if (!e.cbc) continue;
    Block key = RandomBytes(e.key_size), iv = RandomBytes(8), whole = RandomBytes(24);
    Block split = whole, restarted = whole;
    e.call(key.data(), iv.data(), whole.data(), 24);
    e.call(key.data(), iv.data(), split.data(), 16);
    // The IV of the second part: the last cipher block before it.
    Block chain = e.enc ? Block(split.begin() + 8, split.begin() + 16) : Block(restarted.begin() + 8, restarted.begin() + 16);
    e.call(key.data(), chain.data(), split.data() + 16, 8);
    EXPECT_EQ(ToHex(split), ToHex(whole)) << e.name;
    e.call(key.data(), iv.data(), restarted.data(), 16);
    e.call(key.data(), iv.data(), restarted.data() + 16, 8);
    EXPECT_NE(ToHex(restarted.data() + 16, 8), ToHex(whole.data() + 16, 8)) << e.name;
  }
}

// ---------------------------------------------------------------- single-block exports

class DesBlockExports : public HomeTest {};

TEST_F(DesBlockExports, ReturnZeroAndWorkInPlace) {
  Block key8 = RandomBytes(8), key16 = RandomBytes(16), data = RandomBytes(8);
  Block block = data;
  EXPECT_EQ(DES_Encrypt(key8.data(), block.data()), 0);
  EXPECT_EQ(ToHex(block), ToHex(OracleCipher("DES-ECB", true, key8, {}, data)));
  EXPECT_EQ(DES_Decrypt(key8.data(), block.data()), 0);
  EXPECT_EQ(block, data);
  EXPECT_EQ(DES3_Encrypt(key16.data(), block.data()), 0);
  EXPECT_EQ(ToHex(block), ToHex(OracleCipher("DES-EDE-ECB", true, key16, {}, data)));
  EXPECT_EQ(DES3_Decrypt(key16.data(), block.data()), 0);
  EXPECT_EQ(block, data);
}

// EncDES3 / DecDES3 write the separate out block and leave in alone, or work over one block.
TEST_F(DesBlockExports, EncDes3AndDecDes3TakeASeparateOrTheSameBlock) {
  Block key = RandomBytes(16), data = RandomBytes(8);
  const Block cipher = OracleCipher("DES-EDE-ECB", true, key, {}, data);
  Block in = data, out(8, 0x5A);
  EXPECT_EQ(EncDES3(in.data(), key.data(), out.data()), 0);
  EXPECT_EQ(in, data);
  EXPECT_EQ(ToHex(out), ToHex(cipher));
  Block same = data;
  EXPECT_EQ(EncDES3(same.data(), key.data(), same.data()), 0);
  EXPECT_EQ(ToHex(same), ToHex(cipher));
  EXPECT_EQ(DecDES3(same.data(), key.data(), same.data()), 0);
  EXPECT_EQ(same, data);
  Block back(8, 0x5A);
  EXPECT_EQ(DecDES3(out.data(), key.data(), back.data()), 0);
  EXPECT_EQ(out, cipher);
  EXPECT_EQ(back, data);
}

TEST_F(DesBlockExports, EncDes3AndDecDes3SetUpTheDataFolder) {
  Block key = RandomBytes(16), block = RandomBytes(8);
  ASSERT_EQ(Paths().ready, 0);
  EncDES3(block.data(), key.data(), block.data());
  EXPECT_EQ(Paths().ready, 1);
  EXPECT_TRUE(std::filesystem::is_directory(home_->data_folder()));
  vork::hooks::Paths_Reset();
  DecDES3(block.data(), key.data(), block.data());
  EXPECT_EQ(Paths().ready, 1);
}

TEST_F(DesBlockExports, NullPointersLeaveEverythingUnchangedAndReturnZero) {
  Block key8 = RandomBytes(8), key16 = RandomBytes(16), block = RandomBytes(8);
  const Block original = block;
  EXPECT_EQ(DES_Encrypt(nullptr, block.data()), 0);
  EXPECT_EQ(DES_Decrypt(nullptr, block.data()), 0);
  EXPECT_EQ(DES3_Encrypt(nullptr, block.data()), 0);
  EXPECT_EQ(DES3_Decrypt(nullptr, block.data()), 0);
  EXPECT_EQ(DES_Encrypt(key8.data(), nullptr), 0);
  EXPECT_EQ(DES3_Decrypt(key16.data(), nullptr), 0);
  EXPECT_EQ(EncDES3(block.data(), nullptr, block.data()), 0);
  EXPECT_EQ(EncDES3(nullptr, key16.data(), block.data()), 0);
  EXPECT_EQ(DecDES3(block.data(), key16.data(), nullptr), 0);
  EXPECT_EQ(block, original);
}

// ---------------------------------------------------------------- the codec

class Des3Codec : public ::testing::Test {
 protected:
  static constexpr uint8_t kSentinel = 0xA5;
  Block key = RandomBytes(16);

  // Runs the codec over a copy of data in an input area and an output area with sentinel
  // bytes behind them.
  struct Run {
    int32_t result;
    Block input;   // the input area after the call
    Block output;  // the output area after the call
  };
  Run Crypt(int mode, const Block& data, size_t output_size = 48) {
    Run r;
    r.input = data;
    r.input.resize(data.size() + 8, kSentinel);
    r.output.assign(output_size, kSentinel);
    r.result = Des3Codec_Crypt(mode, key.data(), r.input.data(), static_cast<int32_t>(data.size()), r.output.data());
    return r;
  }
  static Block ZeroFilled(Block data) {
    data.resize(data.empty() ? 8 : (data.size() + 7) / 8 * 8, 0);
    return data;
  }
};

TEST_F(Des3Codec, LengthZeroEnciphersOneZeroBlock) {
  Run r = Crypt('E', {});
  EXPECT_EQ(r.result, 8);
  EXPECT_EQ(ToHex(r.output.data(), 8), ToHex(OracleCipher("DES-EDE-ECB", true, key, {}, Block(8, 0))));
  EXPECT_EQ(r.output[8], kSentinel);
}

// Whole blocks only, no extra block for a multiple of 8, nothing written past them; the input
// is left all 0x00 over its length and untouched behind it.
TEST_F(Des3Codec, WritesZeroFilledBlocksAndWipesExactlyTheInput) {
  for (size_t length : {1, 7, 8, 9, 15, 16, 17, 40}) {
    Block data = RandomBytes(length);
    Run r = Crypt('E', data);
    Block padded = ZeroFilled(data);
    ASSERT_EQ(r.result, static_cast<int32_t>(padded.size())) << "length " << length;
    EXPECT_EQ(ToHex(r.output.data(), padded.size()), ToHex(OracleCipher("DES-EDE-ECB", true, key, {}, padded)))
        << "length " << length;
    EXPECT_EQ(r.output[padded.size()], kSentinel) << "length " << length;
    EXPECT_EQ(Block(r.input.begin(), r.input.begin() + length), Block(length, 0)) << "length " << length;
    EXPECT_EQ(Block(r.input.begin() + length, r.input.end()), Block(8, kSentinel)) << "length " << length;
  }
}

// Deciphering returns the data followed by the zero fill; a partial last block is zero-filled
// and deciphered like any other.
TEST_F(Des3Codec, RoundTripGivesTheDataAndItsZeroFill) {
  for (size_t length : {0, 3, 8, 13, 24}) {
    Block data = RandomBytes(length);
    Run enc = Crypt('E', data);
    Run dec = Crypt('D', Block(enc.output.begin(), enc.output.begin() + enc.result));
    EXPECT_EQ(dec.result, enc.result);
    EXPECT_EQ(ToHex(dec.output.data(), dec.result), ToHex(ZeroFilled(data))) << "length " << length;
  }
  Block partial = RandomBytes(12);
  Run dec = Crypt('D', partial);
  EXPECT_EQ(dec.result, 16);
  EXPECT_EQ(ToHex(dec.output.data(), 16), ToHex(OracleCipher("DES-EDE-ECB", false, key, {}, ZeroFilled(partial))));
}

TEST_F(Des3Codec, AnyModeOtherThanCapitalEDeciphers) {
  Block data = RandomBytes(16);
  const std::string deciphered = ToHex(OracleCipher("DES-EDE-ECB", false, key, {}, data));
  for (int mode : {int{'D'}, int{'e'}, int{'d'}, 0, int{'X'}, -1, 0x145}) {
    Run r = Crypt(mode, data);
    EXPECT_EQ(ToHex(r.output.data(), 16), deciphered) << "mode " << mode;
  }
}

// A negative length, a null key or output, or a null input with data to read writes nothing,
// wipes nothing and returns 0; a null input with length 0 is the empty input.
TEST_F(Des3Codec, RefusedArgumentsWriteNothingAndReturnZero) {
  Block data = RandomBytes(16), output(16, kSentinel);
  const Block original = data;
  for (int32_t length : {-1, -8, INT32_MIN, kDesLongestLength + 1}) {
    EXPECT_EQ(Des3Codec_Crypt('E', key.data(), data.data(), length, output.data()), 0) << length;
  }
  EXPECT_EQ(Des3Codec_Crypt('E', nullptr, data.data(), 16, output.data()), 0);
  EXPECT_EQ(Des3Codec_Crypt('E', key.data(), data.data(), 16, nullptr), 0);
  EXPECT_EQ(Des3Codec_Crypt('E', key.data(), nullptr, 16, output.data()), 0);
  EXPECT_EQ(data, original);
  EXPECT_EQ(output, Block(16, kSentinel));
  EXPECT_EQ(Des3Codec_Crypt('E', key.data(), nullptr, 0, output.data()), 8);
  EXPECT_EQ(ToHex(output.data(), 8), ToHex(OracleCipher("DES-EDE-ECB", true, key, {}, Block(8, 0))));
}

}  // namespace
}  // namespace vork::test
