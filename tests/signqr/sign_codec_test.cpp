// The sign data codec against an encoder written on OpenSSL's DES: the sign key, DK and DJ data
// byte for byte, decoding back to the same pixels, wrong keys, changed and cut data, and the DZ
// expansion.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "support/sign_pictures.h"
#include "signqr/signqr.h"
#include "support/home.h"

namespace vork::test {
namespace {

// Eight characters, 12345000, and then 260315102030 twice: 8 + 12 + 12 = 32, the number of
// characters the key derivation reads.
constexpr char kKeyText[] = "12345000260315102030260315102030";

// The height picks the form: 64 rows go to the DK encoder, other heights to the DJ one. The area
// is 16 bytes longer than the largest DK data and filled with 0xEE, so the loop after the call
// notices a write behind the returned length even when the data has its full size.
std::vector<uint8_t> Encode(const Picture& p, const std::string& key_text) {
  std::vector<uint8_t> bmp = MakeBmp(p);
  std::vector<uint8_t> out(kSignDkMaxSize + 16, 0xEE);
  int n = p.height == 64 ? Sign_EncodeDK(key_text.c_str(), bmp.data(), out.data())
                         : Sign_EncodeDJ(key_text.c_str(), bmp.data(), out.data());
  EXPECT_GE(n, 0);
  for (size_t i = static_cast<size_t>(n); i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << i;
  out.resize(static_cast<size_t>(n));
  return out;
}

// Decodes exactly the given bytes (a heap block of their size) into a picture; the result code.
int Decode(const std::vector<uint8_t>& data, const std::string& key_text, bool dk,
           std::vector<uint8_t>* bmp = nullptr) {
  std::vector<uint8_t> copy(data);
  std::vector<uint8_t> out(dk ? kSignBmp64Size : kSignBmp32Size, 0xEE);
  // Empty data is handed over as a null pointer with length 0, so the decoders must look at the
  // length before they read.
  const uint8_t* p = copy.empty() ? nullptr : copy.data();
  int r = dk ? Sign_DecodeDK(key_text.c_str(), p, static_cast<int>(copy.size()), out.data())
             : Sign_DecodeDJ(key_text.c_str(), p, static_cast<int>(copy.size()), out.data());
  // A negative result promises an unchanged output area; a decoder has to finish its checks before
  // it stores the first pixel.
  if (r < 0) {
    EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0xEE)) << "written on failure";
  }
  if (bmp != nullptr) *bmp = out;
  return r;
}

TEST(SignKey, MatchesTheDerivationOnOpenSslDes) {
  // The last text holds the letters A to F as well, since the key text is read as hex digits and
  // not just as decimal ones.
  for (const std::string& text : {std::string(kKeyText), std::string("00000000000000000000000000000000"),
                                 std::string("99999999999999999999999999999999"),
                                 std::string("ABCDEF0123456789FEDCBA9876543210")}) {
    uint8_t key[8];
    Sign_DeriveKey(text.c_str(), key);
    EXPECT_EQ(ToHex(key, 8), ToHex(OracleSignKey(text))) << text;
  }
}

// Every bit of the key text's 32 digits reaches the key, the low bits of the second half too
// (that half is also a DES key, which drops the low bit of each byte): two key texts that differ
// in one bit of one digit give two keys, and data of the one does not decode under the other.
TEST(SignKey, KeyTextsThatDifferInAnyOneBitGiveOtherKeys) {
  const Picture p = Strokes(128, 64);
  for (const std::string& base : {std::string(kKeyText), std::string(32, '0'), std::string(32, '9')}) {
    uint8_t key[8];
    Sign_DeriveKey(base.c_str(), key);
    const std::vector<uint8_t> data = OracleSignData(p, base);
    for (size_t i = 0; i < 32; ++i) {
      for (int bit = 0; bit < 4; ++bit) {
        std::string other = base;
        // Flips one of the digit's four bits: '9' is 1001, so bit 1 gives 1011, 'B', and bit 3
        // gives 0001, '1'. The result stays within 0 to 15 and indexes the digit table.
        const int v = Nibble(base[i]) ^ (1 << bit);
        other[i] = "0123456789ABCDEF"[v];
        uint8_t other_key[8];
        Sign_DeriveKey(other.c_str(), other_key);
        EXPECT_NE(ToHex(key, 8), ToHex(other_key, 8)) << base << " character " << i << " bit " << bit;
        if (bit == 0) {
          const int r = Decode(data, other, true);
          // Two results are right here. A wrong key deciphers the tile bitmap to other bits: if
          // these ask for more tiles than the data holds, it is short, otherwise the check value
          // does not fit.
          EXPECT_TRUE(r == kSignCheckMismatch || r == kSignShortData) << base << " " << i;
        }
      }
    }
  }
}

TEST(SignKey, OnlyTheFirst32CharactersCount) {
  uint8_t a[8], b[8];
  Sign_DeriveKey("12345000260315102030260315102030XYZ", a);
  Sign_DeriveKey(kKeyText, b);
  EXPECT_EQ(ToHex(a, 8), ToHex(b, 8));
}

TEST(SignCodec, EncodersMatchTheOracleForBothForms) {
  struct Case {
    int height;
    unsigned seed;
    int percent;
  };
  // The percentages run from no ink to full ink in both forms, so the encoders meet the empty tile
  // list, the longest one and mixtures between them.
  for (const Case& c : {Case{64, 1, 0}, Case{64, 2, 1}, Case{64, 3, 5}, Case{64, 4, 60},
                        Case{64, 5, 100}, Case{32, 6, 0}, Case{32, 7, 2}, Case{32, 8, 50},
                        Case{32, 9, 100}}) {
    Picture p = RandomPicture(128, c.height, c.seed, c.percent);
    EXPECT_EQ(ToHex(Encode(p, kKeyText)), ToHex(OracleSignData(p, kKeyText)))
        << c.height << " " << c.percent;
  }
}

TEST(SignCodec, BlankAndFullPicturesHaveTheirLengths) {
  // Six bytes of head (two letters, four of check value) and a bitmap of one bit per 8x8 tile.
  // 128x64 has 128 tiles: 6 + 16 = 22 bytes blank, and 22 + 128 * 8 = 1046 full. 128x32 has 64
  // tiles: 6 + 8 = 14, and 14 + 512 = 526.
  EXPECT_EQ(Encode(Picture(128, 64), kKeyText).size(), 22u);
  EXPECT_EQ(Encode(Picture(128, 32), kKeyText).size(), 14u);
  EXPECT_EQ(Encode(RandomPicture(128, 64, 1, 100), kKeyText).size(), 1046u);
  EXPECT_EQ(Encode(RandomPicture(128, 32, 1, 100), kKeyText).size(), 526u);
}

TEST(SignCodec, TopLeftPixelIsOneTileWithItsBitmapBit) {
  Picture p;
  p.set(0, 0);
  std::vector<uint8_t> data = Encode(p, kKeyText);
  ASSERT_EQ(data.size(), 30u);
  // The tile follows the head in clear. Its first pixel is the lowest bit of its first byte, while
  // the bitmap counts its tiles from the highest bit.
  EXPECT_EQ(ToHex(data.data() + 22, 8), "0100000000000000");
  // The deciphered bitmap has bit 7 of byte 0 set, nothing else.
  uint8_t key[8], bitmap[16];
  Sign_DeriveKey(kKeyText, key);
  // The 16 bitmap bytes are two DES blocks, at 6 and 14, each deciphered by itself under the sign
  // key.
  Des_CryptBlock(kDesDecipher, data.data() + 6, key, bitmap);
  Des_CryptBlock(kDesDecipher, data.data() + 14, key, bitmap + 8);
  EXPECT_EQ(ToHex(bitmap, 16), "80000000000000000000000000000000");
}

TEST(SignCodec, DecodingGivesBackTheSamePixels) {
  for (int height : {64, 32}) {
    for (int percent : {0, 3, 40, 100}) {
      Picture p = RandomPicture(128, height, static_cast<unsigned>(percent + height), percent);
      std::vector<uint8_t> bmp;
      const int size = height == 64 ? kSignBmp64Size : kSignBmp32Size;
      // Decoding the oracle's data: the library reads what an independent writer wrote.
      EXPECT_EQ(Decode(OracleSignData(p, kKeyText), kKeyText, height == 64, &bmp), size);
      EXPECT_EQ(ToHex(bmp), ToHex(MakeBmp(p))) << height << " " << percent;
    }
  }
}

TEST(SignCodec, AnotherKeyTextFailsTheCheckOrRunsShort) {
  Picture p = Strokes(128, 64);
  std::vector<uint8_t> data = OracleSignData(p, kKeyText);
  for (int i = 0; i < 32; ++i) {
    std::string other = kKeyText;
    // A '9' becomes '8' and other digits become '9', so the text differs in this one place and
    // stays decimal.
    other[static_cast<size_t>(i)] = other[static_cast<size_t>(i)] == '9' ? '8' : '9';
    int r = Decode(data, other, true);
    EXPECT_TRUE(r == kSignCheckMismatch || r == kSignShortData) << i << " " << r;
  }
}

TEST(SignCodec, ChangedTileOrCheckValueIsAMismatch) {
  Picture p = Strokes(128, 32);
  std::vector<uint8_t> data = OracleSignData(p, kKeyText);
  // Without a tile there would be no byte 14 to change below.
  ASSERT_GT(data.size(), 14u);
  // Bytes 2 and 5 are the ends of the check value, 14 is the first tile byte of DJ data and the
  // last is the end of the last tile. The bitmap, bytes 6 to 13, is left out: a change there
  // alters the number of tiles.
  for (size_t at : {size_t{2}, size_t{5}, size_t{14}, data.size() - 1}) {
    std::vector<uint8_t> changed = data;
    changed[at] ^= 0x10;
    EXPECT_EQ(Decode(changed, kKeyText, false), kSignCheckMismatch) << at;
  }
  // The letters are the caller's business; bytes after the last tile are not read.
  std::vector<uint8_t> relabelled = data;
  relabelled[1] = 'X';
  relabelled.push_back(0x55);
  EXPECT_EQ(Decode(relabelled, kKeyText, false), kSignBmp32Size);
}

TEST(SignCodec, DataShorterThanItsTilesOrItsHeadIsShort) {
  Picture p;
  p.set(0, 0);
  std::vector<uint8_t> data = Encode(p, kKeyText);
  // The head of 22 bytes and half of the only tile.
  std::vector<uint8_t> cut(data.begin(), data.begin() + 26);
  EXPECT_EQ(Decode(cut, kKeyText, true), kSignShortData);
  // 21 is one byte less than the DK head; 13 below is the same edge for DJ, whose 14 bytes alone
  // are a complete blank picture.
  for (size_t n : {size_t{0}, size_t{2}, size_t{21}}) {
    EXPECT_EQ(Decode(std::vector<uint8_t>(data.begin(), data.begin() + static_cast<long>(n)),
                     kKeyText, true), kSignShortData) << n;
  }
  std::vector<uint8_t> dj = Encode(Picture(128, 32), kKeyText);
  EXPECT_EQ(Decode(std::vector<uint8_t>(dj.begin(), dj.begin() + 13), kKeyText, false),
            kSignShortData);
  EXPECT_EQ(Decode(dj, kKeyText, false), kSignBmp32Size);
}

// ---------------------------------------------------------------- DZ

std::vector<uint8_t> Expand(const std::vector<uint8_t>& in, int capacity, int* result) {
  std::vector<uint8_t> copy(in);
  std::vector<uint8_t> out(static_cast<size_t>(capacity) + 4, 0xEE);
  *result = Sign_ExpandDZ(copy.data(), static_cast<int>(copy.size()), out.data(), capacity);
  // A refusal gives an empty vector, so callers tell it from an empty expansion by the result.
  out.resize(*result > 0 ? static_cast<size_t>(*result) : 0);
  return out;
}

TEST(SignDz, ExpandsLiteralsShortRunsAndCountedRuns) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A byte 0x7n starts a run. If the next byte is outside 0x70 to 0x7F it is repeated n times: 73
  // FF gives three FF, 70 41 none. If it lies inside, a count byte follows and n is not used: 71
  // 7A 03 gives three 7A.
  for (const Case& c : {Case{"05 73FF 41", "05 FFFFFF 41"}, Case{"71 7A 03", "7A7A7A"},
                        Case{"71 7A 01", "7A"}, Case{"70 41 42", "42"}, Case{"7F 00", "000000000000000000000000000000"},
                        Case{"73 7A 00 44", "44"}, Case{"70 70 05", "7070707070"},
                        Case{"", ""}, Case{"444B 7420", "444B 20202020"}}) {
    int r = 0;
    std::vector<uint8_t> out = Expand(FromHex(c.in), 2500, &r);
    EXPECT_EQ(ToHex(out), ToHex(FromHex(c.out))) << c.in;
    EXPECT_EQ(r, static_cast<int>(FromHex(c.out).size())) << c.in;
  }
}

TEST(SignDz, RunsPastTheAreaOrCutInARunAreRefused) {
  int r = 0;
  // 7F 41 stands for 15 bytes, so an area of 14 is one too small and 15 is filled exactly.
  Expand(FromHex("7F 41"), 14, &r);
  EXPECT_EQ(r, -1);
  Expand(FromHex("7F 41"), 15, &r);
  EXPECT_EQ(r, 15);
  std::vector<uint8_t> bomb;
  // Each three bytes ask for 255, together 20 * 255 = 5100, twice the area.
  for (int i = 0; i < 20; ++i) bomb.insert(bomb.end(), {0x70, 0x77, 0xFF});
  Expand(bomb, 2500, &r);
  EXPECT_EQ(r, -1);
  // The input ends before the repeated byte, before the count byte that 7A needs, and right after
  // a lone run byte.
  for (const char* cut : {"41 73", "71 7A", "7A"}) {
    Expand(FromHex(cut), 2500, &r);
    EXPECT_EQ(r, -2) << cut;
  }
}

TEST(SignDz, CompressedSignDataExpandsToItself) {
  for (int height : {64, 32}) {
    std::vector<uint8_t> data = OracleSignData(RandomPicture(128, height, 21, 4), kKeyText);
    std::vector<uint8_t> dz = Compress(data);
    int r = 0;
    // The first two bytes are the letters DZ, which the expansion does not take.
    std::vector<uint8_t> back = Expand(std::vector<uint8_t>(dz.begin() + 2, dz.end()), 2500, &r);
    EXPECT_EQ(ToHex(back), ToHex(data));
  }
}

}  // namespace
}  // namespace vork::test
