// DES and two-key Triple-DES against OpenSSL on random keys, IVs and lengths, and the two DES
// implementations of the library against each other.
#include <gtest/gtest.h>

#include "crypto/crypto.h"
#include "support/des_buffer_exports.h"
#include "support/home.h"
#include "support/oracle.h"

namespace vork::test {
namespace {

using Block = std::vector<uint8_t>;

// A random length 1..80, rounded up to whole blocks.
size_t RandomLength() { return 1 + RandomBytes(1)[0] % 80; }
size_t Rounded(size_t n) { return (n + 7) / 8 * 8; }

TEST(DesOracle, BufferExportsMatchOpenSslOnRandomInput) {
  for (const DesBufferExport& e : DesBufferExports()) {
    for (int trial = 0; trial < 40; ++trial) {
      size_t length = RandomLength();
      Block key = RandomBytes(e.key_size), iv = RandomBytes(8), buffer = RandomBytes(Rounded(length));
      Block expected = OracleCipher(e.oracle, e.enc, key, e.cbc ? iv : Block{}, buffer);
      int result = e.call(key.data(), iv.data(), buffer.data(), static_cast<int>(length));
      EXPECT_EQ(result, static_cast<int>(Rounded(length))) << e.name << " length " << length;
      EXPECT_EQ(ToHex(buffer), ToHex(expected)) << e.name << " length " << length;
    }
  }
}

// The codec is ECB over the data zero-filled to whole blocks, at least one block.
TEST(DesOracle, CodecMatchesOpenSslOnRandomInput) {
  for (int trial = 0; trial < 100; ++trial) {
    size_t length = trial % 2 == 0 ? RandomLength() : 8 * (trial % 5);
    Block key = RandomBytes(16), data = RandomBytes(length);
    Block padded = data;
    padded.resize(length == 0 ? 8 : Rounded(length), 0);
    for (bool enc : {true, false}) {
      Block in = data, out(padded.size());
      int32_t result = Des3Codec_Crypt(enc ? 'E' : 'D', key.data(), in.data(), static_cast<int32_t>(length), out.data());
      EXPECT_EQ(result, static_cast<int32_t>(padded.size())) << "length " << length;
      EXPECT_EQ(ToHex(out), ToHex(OracleCipher("DES-EDE-ECB", enc, key, {}, padded)))
          << (enc ? "enciphering" : "deciphering") << " length " << length;
    }
  }
}

// The table-driven codec and the bit-level blocks agree block for block: two-key Triple-DES on
// random keys, and single DES through the codec with K1 = K2.
TEST(DesOracle, TableDrivenAndBitLevelImplementationsAgree) {
  for (int trial = 0; trial < 20; ++trial) {
    Block key = RandomBytes(16);
    Block single = key;
    std::copy(key.begin(), key.begin() + 8, single.begin() + 8);
    const Block data = RandomBytes(64);
    for (bool enc : {true, false}) {
      for (const Block& k : {key, single}) {
        Block in = data, codec(data.size());
        Des3Codec_Crypt(enc ? 'E' : 'D', k.data(), in.data(), static_cast<int32_t>(data.size()), codec.data());
        for (size_t i = 0; i < data.size(); i += 8) {
          uint8_t bits[8];
          if (k == single) {
            Des_CryptBlock(enc ? kDesEncipher : kDesDecipher, data.data() + i, k.data(), bits);
          } else {
            Des3_CryptBlock(enc ? kDesEncipher : kDesDecipher, data.data() + i, k.data(), bits);
          }
          EXPECT_EQ(ToHex(bits, 8), ToHex(codec.data() + i, 8)) << "block " << i / 8;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vork::test
