// The sign-image and DSC exports: key texts and sign blocks byte for byte against the oracle
// encoder, round trips picture -> sign data -> picture for every form (DK, DJ, the doubled 64x32
// form, DZ, BMP data), the row image, and malformed pictures and sign data, each with its result
// and nothing written past a buffer or to the outputs on failure.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/guarded_buffer.h"
#include "support/sign_pictures.h"
#include "signqr/signqr.h"
#include "support/home.h"
#include "support/process.h"
#include "vork.h"

namespace vork::test {
namespace {

// Seed "12345" at the frozen time 2026-03-15 10:20:30.
constexpr char kSeed[] = "12345";
// The seed filled up with zeros to eight characters, then the frozen time as 260315102030 twice.
// The oracle is given this text, so its data equals that of the exports only while the clock
// stands still.
constexpr char kKeyText[] = "12345000260315102030260315102030";

// Exactly the bytes of a text, on the heap, without a NUL after them.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}
// The exports get these bytes with a length beside them. As no terminator follows, a call that
// treated them as a C string would run off the end of the block.
std::vector<char> Exact(const std::string& s) { return {s.begin(), s.end()}; }
std::vector<char> Exact(const std::vector<uint8_t>& v) { return {v.begin(), v.end()}; }
// c and then s (built by append: GCC 12 warns wrongly on "x" + std::string at -O3).
std::string Lead(char c, const std::string& s) {
  std::string out(1, c);
  out.append(s);
  return out;
}
// n bytes become 2 * n + 1 characters, the length that the exports return for hex.
std::string DollarHex(const std::vector<uint8_t>& v) { return Lead('$', ToHex(v)); }
std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// An output area filled with the guard byte; Written() is the text before the first guard.
struct Out {
  std::vector<char> bytes;
  // The longest result in hex is a block around full DK data: 57 + 1046 bytes, or 2207 characters
  // with the dollar. The default size leaves guard bytes behind it.
  explicit Out(size_t n = 4096) : bytes(n, static_cast<char>(kGuardFill)) {}
  char* data() { return bytes.data(); }
  unsigned char* udata() { return reinterpret_cast<unsigned char*>(bytes.data()); }
  // Takes n bytes as they are and does not stop at a NUL, so a comparison can include the
  // terminator or the guard byte behind a text.
  std::string Prefix(size_t n) const { return {bytes.begin(), bytes.begin() + static_cast<long>(n)}; }
  bool Untouched() const {
    for (char c : bytes) {
      // Where char is signed the guard byte is negative; compared without the cast it would never
      // equal kGuardFill.
      if (static_cast<uint8_t>(c) != kGuardFill) return false;
    }
    return true;
  }
  uint8_t at(size_t i) const { return static_cast<uint8_t>(bytes[i]); }
};

// Input pictures lie in the root of home_, while a relative output path such as x.bmp ends up in
// home_->cwd(). The tests that look for absent files depend on this difference.
class SignExports : public HomeTest {
 protected:
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = home_->root() + "/" + name;
    WriteFileText(path, Text(bytes));
    return path;
  }
  std::string Path(const std::string& name) const { return home_->root() + "/" + name; }
  std::vector<uint8_t> ReadBytes(const std::string& path) const {
    return Bytes(ReadFileText(path));
  }

  // Vork_Bmp2SignDataN on a file: the result, the key text and the block bytes decoded.
  int EncodeN(const std::string& path, std::string* key_text, std::vector<uint8_t>* block) {
    // On a result of zero or less the caller's key text and block keep their old contents, so the
    // result has to be compared before them.
    Out key(64), hex(4096);
    int r = Vork_Bmp2SignDataN(path.c_str(), kSeed, key.data(), hex.data());
    if (r > 0) {
      EXPECT_EQ(key.at(32), kGuardFill) << "no NUL after the key text";
      EXPECT_EQ(hex.bytes[0], '$');
      // The returned length counts the dollar but not the NUL. This export ends its hex with one;
      // Vork_Bmp2SignData does not.
      EXPECT_EQ(hex.bytes[static_cast<size_t>(r)], '\0');
      EXPECT_EQ(hex.at(static_cast<size_t>(r) + 1), kGuardFill);
      *key_text = key.Prefix(32);
      *block = FromHex(hex.Prefix(static_cast<size_t>(r)).substr(1));
    } else {
      EXPECT_TRUE(key.Untouched() && hex.Untouched()) << r;
    }
    return r;
  }
};

// ---------------------------------------------------------------- key text and sign block

TEST_F(SignExports, KeyTextIsTheSeedOverZerosAndTheTimeTwice) {
  const std::string path = Write("a.bmp", MakeBmp(Strokes(128, 64)));
  struct Case {
    const char* seed;
    const char* id;
  };
  // Another time than the frozen one, so that a key text with a fixed date would fail: 2031-01-02
  // 03:04:05 becomes 310102030405.
  SetClock(MakeTime(2031, 1, 2, 3, 4, 5));
  // A short seed is filled with zeros on its right, one of eight characters is kept, and one of
  // eleven is cut to its first eight.
  for (const Case& c : {Case{"12345", "12345000"}, Case{"1", "10000000"},
                        Case{"ABCDEFGHIJK", "ABCDEFGH"}, Case{"12345678", "12345678"}}) {
    Out key(64), hex(4096);
    ASSERT_GT(Vork_Bmp2SignData(path.c_str(), c.seed, key.data(), hex.data()), 0);
    // The 33rd byte is the guard, which shows that the key text ends without a NUL.
    EXPECT_EQ(key.Prefix(33), std::string(c.id) + "310102030405310102030405" + "\xEE") << c.seed;
  }
}

TEST(SignBcd, LengthIsFourDecimalDigitsInTwoBytes) {
  struct Case {
    int n;
    const char* bytes;
  };
  // Two decimal digits go into each byte: 38 becomes 00 38 and 1046 becomes 10 46. The third byte
  // of the area must remain the guard.
  for (const Case& c : {Case{38, "0038"}, Case{1046, "1046"}, Case{0, "0000"}, Case{9999, "9999"}}) {
    uint8_t out[3] = {kGuardFill, kGuardFill, kGuardFill};
    EXPECT_EQ(Bcd_FromLength(c.n, out), 2);
    EXPECT_EQ(ToHex(out, 3), std::string(c.bytes) + "EE");
  }
  // The nearest numbers outside four digits on both sides; they are refused before a byte is
  // stored.
  for (int n : {-1, 10000}) {
    uint8_t out[2] = {kGuardFill, kGuardFill};
    EXPECT_EQ(Bcd_FromLength(n, out), -1);
    EXPECT_EQ(ToHex(out, 2), "EEEE");
  }
}

TEST_F(SignExports, SignBlockOfTwoInkedTilesIsTheOraclesBlock) {
  Picture p;
  // The two pixels lie in different 8x8 tiles, the second in column 12, row 5. The sign data is
  // therefore 22 + 2 * 8 = 38 bytes, the block 57 + 38 = 95, and its hex 1 + 2 * 95 = 191
  // characters.
  p.set(0, 0);
  p.set(100, 40);
  const std::string path = Write("two.bmp", MakeBmp(p));
  Out key(64), hex(4096);
  ASSERT_EQ(Vork_Bmp2SignDataN(path.c_str(), kSeed, key.data(), hex.data()), 191);
  const std::string expected = DollarHex(OracleBlock(kKeyText, OracleSignData(p, kKeyText)));
  EXPECT_EQ(hex.Prefix(192), expected + std::string(1, '\0'));
  // The block opens with three fixed bytes and the 32 characters of the key text: 1 + 6 + 64 = 71
  // characters of hex.
  EXPECT_EQ(hex.Prefix(7 + 64), "$1D4750" + ToHex(Bytes(kKeyText)));
  // After the key text come 20 spaces and the length of the sign data in two BCD bytes. That makes
  // 3 + 32 + 20 + 2 = 57 bytes in front of the sign data.
  EXPECT_EQ(hex.Prefix(7 + 64 + 40 + 4).substr(71), Repeat("20", 20) + "0038");
  EXPECT_EQ(hex.at(192), kGuardFill);
  EXPECT_EQ(key.Prefix(32), kKeyText);
}

// ---------------------------------------------------------------- round trips of every form

TEST_F(SignExports, FileToSignDataToFileGivesBackThePictureForDkAndDj) {
  for (int height : {64, 32}) {
    for (int percent : {0, 4, 50}) {
      Picture p = RandomPicture(128, height, static_cast<unsigned>(height * 7 + percent), percent);
      const std::string in = Write("in.bmp", MakeBmp(p));
      Out key(64), hex(4096);
      const std::vector<uint8_t> sign = OracleSignData(p, kKeyText);
      const int n = static_cast<int>(sign.size());
      // A blank DK picture, for example, has 22 bytes and gives 45 characters.
      ASSERT_EQ(Vork_Bmp2SignData(in.c_str(), kSeed, key.data(), hex.data()), 2 * n + 1);
      EXPECT_EQ(hex.Prefix(static_cast<size_t>(2 * n + 1)), DollarHex(sign));
      EXPECT_EQ(hex.at(static_cast<size_t>(2 * n + 1)), kGuardFill) << "no NUL";

      const std::string out = Path("out.bmp");
      std::vector<char> text = Exact(hex.Prefix(static_cast<size_t>(2 * n + 1)));
      // The export leaves its key text without a terminator, so one is added before the text is
      // passed on as a string.
      std::vector<char> key_text = Exact(key.Prefix(32) + std::string(1, '\0'));
      EXPECT_EQ(Vork_SignData2Bmp(text.data(), 2 * n + 1, key_text.data(), out.c_str()), 0);
      EXPECT_EQ(ToHex(ReadBytes(out)), ToHex(MakeBmp(p))) << height << " " << percent;
      // The raw bytes decode the same way.
      std::vector<char> raw = Exact(sign);
      // Without this the picture of the hex call would still be there and satisfy the comparison
      // below.
      std::filesystem::remove(out);
      EXPECT_EQ(Vork_SignData2Bmp(raw.data(), n, kKeyText, out.c_str()), 0);
      EXPECT_EQ(ToHex(ReadBytes(out)), ToHex(MakeBmp(p)));
    }
  }
}

TEST_F(SignExports, SignBlockRoundTripsThroughSignData2BmpN) {
  for (int height : {64, 32}) {
    Picture p = RandomPicture(128, height, 99u, 6);
    std::string key_text;
    std::vector<uint8_t> block;
    const int r = EncodeN(Write("in.bmp", MakeBmp(p)), &key_text, &block);
    const std::vector<uint8_t> expected = OracleBlock(kKeyText, OracleSignData(p, kKeyText));
    ASSERT_EQ(r, 2 * static_cast<int>(expected.size()) + 1);
    EXPECT_EQ(ToHex(block), ToHex(expected));
    // The block carries its own key text, so the decoder needs no key argument, and it takes the
    // block in hex or as raw bytes.
    for (bool as_hex : {true, false}) {
      const std::string out = Path(as_hex ? "hex.bmp" : "raw.bmp");
      std::vector<char> data = as_hex ? Exact(DollarHex(block)) : Exact(block);
      EXPECT_EQ(Vork_SignData2BmpN(data.data(), static_cast<int>(data.size()), out.c_str()), 0);
      EXPECT_EQ(ToHex(ReadBytes(out)), ToHex(MakeBmp(p)));
    }
  }
}

TEST_F(SignExports, SmallPictureIsDoubledIntoDkByTheBlockEncoderOnly) {
  Picture small = RandomPicture(64, 32, 5u, 10);
  const std::string path = Write("small.bmp", MakeBmp(small));
  Out key(64), hex(4096);
  // The plain encoder has no form for 64x32 and refuses it; the doubling to 128x64 belongs to the
  // block encoder.
  EXPECT_EQ(Vork_Bmp2SignData(path.c_str(), kSeed, key.data(), hex.data()), -1);
  EXPECT_TRUE(key.Untouched() && hex.Untouched());

  std::string key_text;
  std::vector<uint8_t> block;
  const std::vector<uint8_t> sign = OracleSignData(Doubled(small), kKeyText);
  // 115 is the dollar and the hex of the 57 bytes before the sign data: 1 + 2 * 57.
  ASSERT_EQ(EncodeN(path, &key_text, &block), 2 * static_cast<int>(sign.size()) + 115);
  EXPECT_EQ(ToHex(block), ToHex(OracleBlock(kKeyText, sign)));
  std::vector<char> data = Exact(block);
  const std::string out = Path("out.bmp");
  EXPECT_EQ(Vork_SignData2BmpN(data.data(), static_cast<int>(data.size()), out.c_str()), 0);
  EXPECT_EQ(ToHex(ReadBytes(out)), ToHex(MakeBmp(Doubled(small))));
}

TEST_F(SignExports, SmallFileNeedsTwentyEightFullRows) {
  Picture small = Strokes(64, 32);
  std::vector<uint8_t> bmp = MakeBmp(small);
  std::string key_text;
  std::vector<uint8_t> block;
  // A row of 64 pixels takes 8 bytes, so 28 rows after the 62 byte header end at 62 + 28 * 8 =
  // 286. With 285 bytes the last of them is incomplete.
  EXPECT_EQ(EncodeN(Write("s.bmp", {bmp.begin(), bmp.begin() + 285}), &key_text, &block), -1);
  // The four top rows that were not read are white.
  Picture cut = small;
  // BMP rows are stored from the bottom up, so a file that stops after 28 of 32 rows lacks rows 0
  // to 3 of the picture.
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 64; ++x) cut.set(x, y, false);
  }
  const std::vector<uint8_t> sign = OracleSignData(Doubled(cut), kKeyText);
  EXPECT_EQ(EncodeN(Write("s.bmp", {bmp.begin(), bmp.begin() + 286}), &key_text, &block),
            2 * static_cast<int>(sign.size()) + 115);
  EXPECT_EQ(ToHex(block), ToHex(OracleBlock(kKeyText, sign)));
}

TEST_F(SignExports, DzDataDecodesToTheSamePicture) {
  for (int height : {64, 32}) {
    Picture p = RandomPicture(128, height, 3u, 3);
    // The compressed data still holds a complete DK or DJ form; the decoder expands it first and
    // then goes by the letters found inside.
    const std::vector<uint8_t> dz = Compress(OracleSignData(p, kKeyText));
    const std::string out = Path("dz.bmp");
    std::vector<char> hex = Exact(DollarHex(dz));
    EXPECT_EQ(Vork_SignData2Bmp(hex.data(), static_cast<int>(hex.size()), kKeyText, out.c_str()), 0);
    EXPECT_EQ(ToHex(ReadBytes(out)), ToHex(MakeBmp(p)));
    // Removed so that the block call has to write the picture itself.
    std::filesystem::remove(out);
    std::vector<char> block = Exact(OracleBlock(kKeyText, dz));
    EXPECT_EQ(Vork_SignData2BmpN(block.data(), static_cast<int>(block.size()), out.c_str()), 0);
    EXPECT_EQ(ToHex(ReadBytes(out)), ToHex(MakeBmp(p)));
    // DecryptDSC does not read DZ.
    Out bmp(2048);
    EXPECT_EQ(DecryptDSC(kKeyText, hex.data(), static_cast<int>(hex.size()), bmp.udata()), -1);
  }
}

TEST_F(SignExports, BmpDataInHexOrRawBecomesTheSignBlock) {
  Picture p = Strokes(128, 64);
  const std::vector<uint8_t> bmp = MakeBmp(p);
  const std::string expected = DollarHex(OracleBlock(kKeyText, OracleSignData(p, kKeyText)));
  const std::string hex = DollarHex(bmp);  // 2,173 characters
  struct Case {
    const char* what;
    std::vector<char> data;
  };
  // The picture has 1086 bytes, so its hex has 2 * 1086 + 1 = 2173 characters. One character less
  // or more is accepted too, and the four inputs must lead to the same block.
  const Case cases[] = {
      {"raw", Exact(bmp)},
      {"hex", Exact(hex)},
      {"hex without its last digit", Exact(hex.substr(0, 2172))},
      {"hex with one digit more", Exact(hex + "7")},
  };
  for (const Case& c : cases) {
    Out out(4096);
    const int r = Vork_BmpData2SignData(c.data.data(), static_cast<int>(c.data.size()), kSeed,
                                        out.data());
    ASSERT_EQ(r, static_cast<int>(expected.size())) << c.what;
    EXPECT_EQ(out.Prefix(expected.size() + 1), expected + std::string(1, '\0')) << c.what;
    EXPECT_EQ(out.at(expected.size() + 1), kGuardFill);
    // Back to the picture.
    std::vector<char> block = Exact(out.Prefix(expected.size()));
    const std::string file = Path("data.bmp");
    EXPECT_EQ(Vork_SignData2BmpN(block.data(), static_cast<int>(block.size()), file.c_str()), 0);
    EXPECT_EQ(ToHex(ReadBytes(file)), ToHex(bmp)) << c.what;
  }
}

TEST_F(SignExports, BmpDataOfAnotherSizeOrFormIsRefused) {
  const std::vector<uint8_t> bmp = MakeBmp(Strokes(128, 64));
  const std::string hex = DollarHex(bmp);
  // A 128x32 picture has 62 + 32 * 16 = 574 bytes. Filled up to 1086 it passes the length check,
  // and the size in its header is what gets it refused.
  std::vector<uint8_t> form_b_in_1086 = MakeBmp(Strokes(128, 32));
  form_b_in_1086.resize(1086, 0xFF);
  std::vector<uint8_t> bad_width = bmp;
  // Byte 18 is the low byte of the width in a BMP header.
  bad_width[18] = 127;
  struct Case {
    const char* what;
    std::vector<char> data;
    const char* seed;
    int result;
  };
  // Lengths just beside the accepted ones give -1 and a missing seed -3. Data of the right length
  // then fails on its header, with -21 for the letters, -24 for the size and -25 for the width.
  const Case cases[] = {
      {"hex of 2,175 characters", Exact(hex + "77"), kSeed, -1},
      {"hex of 2,171 characters", Exact(hex.substr(0, 2171)), kSeed, -1},
      {"raw of 1,085 bytes", Exact(std::vector<uint8_t>(bmp.begin(), bmp.end() - 1)), kSeed, -1},
      {"raw of 1,087 bytes", Exact(Cat(bmp, {0xFF})), kSeed, -1},
      {"hex length without the dollar", Exact(Lead('X', hex.substr(1))), kSeed, -1},
      {"empty key seed", Exact(bmp), "", -3},
      {"no key seed", Exact(bmp), nullptr, -3},
      {"128x32 header on 1,086 bytes", Exact(form_b_in_1086), kSeed, -24},
      {"width 127", Exact(bad_width), kSeed, -25},
      {"not a picture", Exact(std::vector<uint8_t>(1086, 0)), kSeed, -21},
  };
  for (const Case& c : cases) {
    Out out(4096);
    EXPECT_EQ(Vork_BmpData2SignData(c.data.data(), static_cast<int>(c.data.size()), c.seed,
                                    out.data()), c.result) << c.what;
    EXPECT_TRUE(out.Untouched()) << c.what;
  }
  Out out(4096);
  EXPECT_EQ(Vork_BmpData2SignData(nullptr, 1086, kSeed, out.data()), -1);
  EXPECT_EQ(Vork_BmpData2SignData(reinterpret_cast<const char*>(bmp.data()), -5, kSeed, out.data()), -1);
  EXPECT_EQ(Vork_BmpData2SignData(reinterpret_cast<const char*>(bmp.data()), 1086, kSeed, nullptr), -1);
  EXPECT_TRUE(out.Untouched());
}

// ---------------------------------------------------------------- decoding exports

TEST_F(SignExports, SignData2BmpWithoutAPathChecksAndWritesNoFile) {
  const std::vector<uint8_t> sign = OracleSignData(Strokes(128, 64), kKeyText);
  std::vector<char> data = Exact(sign);
  // An empty path, one of two characters and a null one ask for the check alone. The call still
  // decodes, as the changed data below shows, but creates no file.
  for (const char* path : {"", "ab", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(Vork_SignData2Bmp(data.data(), static_cast<int>(data.size()), kKeyText, path), 0);
  }
  EXPECT_TRUE(std::filesystem::is_empty(home_->cwd()));
  std::vector<uint8_t> changed = sign;
  changed.back() ^= 1;
  std::vector<char> bad = Exact(changed);
  EXPECT_EQ(Vork_SignData2Bmp(bad.data(), static_cast<int>(bad.size()), kKeyText, ""), -1);
}

TEST_F(SignExports, SignData2BmpResults) {
  const std::vector<uint8_t> sign = OracleSignData(Strokes(128, 32), kKeyText);
  std::vector<uint8_t> changed = sign;
  // Byte 20 lies in the first tile of DJ data, which takes bytes 14 to 21, so the bitmap stays
  // intact and the check value fails.
  changed[20] ^= 0x40;
  std::vector<uint8_t> bomb = {'D', 'Z'};
  for (int i = 0; i < 20; ++i) bomb.insert(bomb.end(), {0x70, 0x77, 0xFF});
  const std::string long_path(260, 'p');
  struct Case {
    const char* what;
    std::vector<char> data;
    // The marker is far below zero because 0 and -3 are lengths under test themselves.
    int length;  // -1000: the data's size
    const char* key_text;
    const char* path;
    int result;
  };
  // -99 stands for letters that name no known form, also after DZ has been expanded. -2 is a bad
  // key text or data that ends too early. -1 covers bad lengths, a failed check, an overlong path
  // and data past the area of 2500 bytes: 2501 raw, or 5002 hex digits, which are 2501 bytes as
  // well.
  const Case cases[] = {
      {"length 0", Exact(sign), 0, kKeyText, "x.bmp", -1},
      {"negative length", Exact(sign), -3, kKeyText, "x.bmp", -1},
      {"key text of 31 characters", Exact(sign), -1000, "1234500026031510203026031510203", "x.bmp", -2},
      {"no key text", Exact(sign), -1000, nullptr, "x.bmp", -2},
      {"another form", Exact(Cat(Bytes("DQ"), std::vector<uint8_t>(20))), -1000, kKeyText, "x.bmp", -99},
      {"one byte", Exact(Bytes("D")), -1000, kKeyText, "x.bmp", -99},
      {"a lone dollar", Exact(std::string("$")), -1000, kKeyText, "x.bmp", -99},
      {"DZ of another form", Exact(Bytes("DZDX")), -1000, kKeyText, "x.bmp", -99},
      {"changed tile", Exact(changed), -1000, kKeyText, "x.bmp", -1},
      {"cut", Exact(std::vector<uint8_t>(sign.begin(), sign.end() - 1)), -1000, kKeyText, "x.bmp", -2},
      {"head only", Exact(std::vector<uint8_t>(sign.begin(), sign.begin() + 10)), -1000, kKeyText, "x.bmp", -2},
      {"DZ cut in a run", Exact(Cat(Bytes("DZDJ"), {0x73})), -1000, kKeyText, "x.bmp", -2},
      {"DZ past the area", Exact(bomb), -1000, kKeyText, "x.bmp", -1},
      {"raw data past the area", Exact(std::vector<uint8_t>(2501, 'D')), -1000, kKeyText, "x.bmp", -1},
      {"hex past the area", Exact(Lead('$', std::string(5002, '4'))), -1000, kKeyText, "x.bmp", -1},
      {"path of 260 characters", Exact(sign), -1000, kKeyText, long_path.c_str(), -1},
  };
  for (const Case& c : cases) {
    const int length = c.length == -1000 ? static_cast<int>(c.data.size()) : c.length;
    EXPECT_EQ(Vork_SignData2Bmp(c.data.data(), length, c.key_text, c.path), c.result) << c.what;
  }
  // The refused calls named x.bmp, and none of them may leave a file behind.
  EXPECT_FALSE(std::filesystem::exists(home_->cwd() + "/x.bmp"));
  // Padding to the area's size is still accepted.
  std::vector<uint8_t> padded = sign;
  // The decoder stops after the last tile that the bitmap announces, so the zeros behind it have
  // no effect.
  padded.resize(2500, 0);
  std::vector<char> data = Exact(padded);
  EXPECT_EQ(Vork_SignData2Bmp(data.data(), 2500, kKeyText, "x.bmp"), 0);
  EXPECT_EQ(ToHex(ReadBytes(home_->cwd() + "/x.bmp")), ToHex(MakeBmp(Strokes(128, 32))));
  EXPECT_EQ(Vork_SignData2Bmp(nullptr, 10, kKeyText, "x.bmp"), -1);
}

TEST_F(SignExports, PictureThatCannotBeWrittenIsMinusThreeAndAWrittenOneIsPrivate) {
  const std::vector<uint8_t> sign = OracleSignData(Strokes(128, 64), kKeyText);
  std::vector<char> data = Exact(sign);
  std::vector<char> block = Exact(OracleBlock(kKeyText, sign));
  const std::string kept = Write("kept.bmp", Bytes("old picture"));
  std::filesystem::create_directories(Path("folder.bmp"));
  // A folder that does not exist, a path that is itself a folder, and a path that leads through an
  // ordinary file. The data is good in these calls, so -3 comes from the writing alone.
  for (const std::string& path : {Path("no/such/folder/x.bmp"), Path("folder.bmp"),
                                  Path("kept.bmp/x.bmp")}) {
    EXPECT_EQ(Vork_SignData2Bmp(data.data(), static_cast<int>(data.size()), kKeyText, path.c_str()),
              -3)
        << path;
    EXPECT_EQ(Vork_SignData2BmpN(block.data(), static_cast<int>(block.size()), path.c_str()), -3)
        << path;
  }
  // The failed calls must leave what was already there as it was.
  EXPECT_EQ(ReadFileText(kept), "old picture");
  EXPECT_TRUE(std::filesystem::is_directory(Path("folder.bmp")));
  // Written, the picture is the user's own (0600; on Windows it keeps the default ACLs of the
  // folder it is written into).
  ASSERT_EQ(Vork_SignData2Bmp(data.data(), static_cast<int>(data.size()), kKeyText, kept.c_str()), 0);
  EXPECT_NE(ReadFileText(kept), "old picture");
#if !defined(_WIN32)
  struct stat st {};
  ASSERT_EQ(stat(kept.c_str(), &st), 0);
  // The file existed before the export wrote to it, so the private mode has to hold for a replaced
  // picture and not just for a new one.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
}

TEST_F(SignExports, SignData2BmpNLogsAndRefusesShortBlocks) {
  Picture p;
  p.set(3, 3);
  const std::vector<uint8_t> sign = OracleSignData(p, kKeyText);
  std::vector<char> block = Exact(OracleBlock(kKeyText, sign));
  EXPECT_EQ(Vork_SignData2BmpN(block.data(), static_cast<int>(block.size()), ""), 0);
  // The sign data as text up to its first zero byte.
  const std::string shown = Text(sign).substr(0, Text(sign).find('\0'));
  const std::string log = LogText();
  // The bracket before the text and the line end after it make sure that nothing else stands
  // between them in the log line.
  EXPECT_NE(log.find("]======================\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("]" + shown + "\r\n"), std::string::npos) << log;

  // 56 bytes cannot hold the 57 that precede the sign data. With exactly 57 the block is complete
  // but its sign data is empty, so no form is recognised and the result is -99.
  std::vector<char> short_block(block.begin(), block.begin() + 56);
  EXPECT_EQ(Vork_SignData2BmpN(short_block.data(), 56, ""), -1);
  std::vector<char> empty_sign(block.begin(), block.begin() + 57);
  EXPECT_EQ(Vork_SignData2BmpN(empty_sign.data(), 57, ""), -99);
  EXPECT_EQ(Vork_SignData2BmpN(block.data(), 0, ""), -1);
  std::vector<char> wrong_key = block;
  // Byte 10 falls into the key text, which takes bytes 3 to 34 of the block. The derived key
  // changes, and the data then fails its check or seems too short.
  wrong_key[10] = wrong_key[10] == '9' ? '8' : '9';
  const int r = Vork_SignData2BmpN(wrong_key.data(), static_cast<int>(wrong_key.size()), "");
  EXPECT_TRUE(r == -1 || r == -2) << r;
}

// ---------------------------------------------------------------- row image

TEST_F(SignExports, RowDataOfBothFormsAndItsRefusals) {
  Picture p(128, 32);
  p.set(0, 0);
  p.set(127, 31);
  Out rows(1100), hex(2100);
  ASSERT_EQ(Vork_Bmp2RowData(Write("b.bmp", MakeBmp(p)).c_str(), rows.udata(), hex.data()), 1024);
  std::vector<uint8_t> expected(1024, 0);
  // The row image has 64 rows of 16 bytes, and a picture of 32 rows fills the lower half. Pixel
  // (0, 0) is the high bit of byte 32 * 16 = 512, and (127, 31) the low bit of byte 63 * 16 + 15 =
  // 1023.
  expected[32 * 16] = 0x80;
  expected[63 * 16 + 15] = 0x01;
  EXPECT_EQ(ToHex(Bytes(rows.Prefix(1024))), ToHex(expected));
  EXPECT_EQ(rows.at(1024), kGuardFill);
  EXPECT_EQ(hex.Prefix(2049), DollarHex(expected));
  EXPECT_EQ(hex.at(2049), kGuardFill) << "no NUL";

  Picture a = Strokes(128, 64);
  ASSERT_EQ(Vork_Bmp2RowData(Write("a.bmp", MakeBmp(a)).c_str(), rows.udata(), hex.data()), 1024);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 128; ++x) {
      // A set bit is ink, with the leftmost pixel in the highest bit: x = 10 is found in byte 1,
      // shifted right by 7 - 2 = 5.
      ASSERT_EQ((rows.at(static_cast<size_t>(16 * y + x / 8)) >> (7 - x % 8)) & 1, a.at(x, y) ? 1 : 0);
    }
  }

  std::vector<uint8_t> bad = MakeBmp(a);
  // Byte 28 holds the bits per pixel, where only 1 is accepted.
  bad[28] = 8;
  struct Case {
    std::string path;
    int result;
  };
  // A path that is empty or too long gives -1 like a picture of the wrong dimensions; a file that
  // does not open, or a folder, gives -2.
  for (const Case& c : {Case{"", -1}, Case{Path("missing.bmp"), -2}, Case{home_->root(), -2},
                        Case{Write("c.bmp", MakeBmp(Strokes(64, 32))), -1},
                        Case{Write("bad.bmp", bad), -22}, Case{std::string(260, 'r'), -1}}) {
    // New areas for each case, because the ones above already hold the images of good files.
    Out r2(1100), h2(2100);
    EXPECT_EQ(Vork_Bmp2RowData(c.path.c_str(), r2.udata(), h2.data()), c.result) << c.path;
    EXPECT_TRUE(r2.Untouched() && h2.Untouched());
  }
}

// ---------------------------------------------------------------- malformed picture files

TEST_F(SignExports, MalformedPictureFilesGiveTheirResults) {
  const std::vector<uint8_t> a = MakeBmp(Strokes(128, 64));
  // Returns a copy of the good picture with some bytes replaced from an offset on. BMP numbers are
  // little-endian, so {0x80, 0, 1, 0} at 18 makes the width 0x00010080, or 65664.
  auto with = [&a](size_t at, std::initializer_list<uint8_t> v) {
    std::vector<uint8_t> b = a;
    std::copy(v.begin(), v.end(), b.begin() + static_cast<long>(at));
    return b;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int result;  // of Vork_Bmp2SignData and Vork_Bmp2SignDataN alike
  };
  // Width 65664, height 2^30 + 64 and 257 bits per pixel equal good values in their low bytes, so
  // a reader that compared a part of the field would accept them. Cut files depend on what is
  // left: 20 bytes end before the bits per pixel, giving -22, while 40 pass that check and lack
  // pixels, giving -1. 941 bytes are one short of 62 + 55 * 16 = 942, the shortest file accepted.
  const Case cases[] = {
      {"empty file", {}, -21},
      {"two bytes", Bytes("BM"), -22},
      {"header cut at 20 bytes", std::vector<uint8_t>(a.begin(), a.begin() + 20), -22},
      {"header cut at 40 bytes", std::vector<uint8_t>(a.begin(), a.begin() + 40), -1},
      {"header alone", std::vector<uint8_t>(a.begin(), a.begin() + 62), -1},
      {"declared 1,086, 941 bytes", std::vector<uint8_t>(a.begin(), a.begin() + 941), -1},
      {"declared 1,086, 600 bytes", std::vector<uint8_t>(a.begin(), a.begin() + 600), -1},
      {"not BM", with(0, {'M', 'B'}), -21},
      {"4 bits per pixel", with(28, {4}), -22},
      {"24 bits per pixel", with(28, {24}), -22},
      {"bits per pixel 257", with(28, {1, 1}), -22},
      {"reserved byte", with(6, {9}), -23},
      {"file size 1087", with(2, {0x3F}), -24},
      {"file size 4 GiB - 1", with(2, {0xFF, 0xFF, 0xFF, 0xFF}), -24},
      {"width 0", with(18, {0, 0, 0, 0}), -25},
      {"width 65664", with(18, {0x80, 0, 1, 0}), -25},
      {"height 0", with(22, {0, 0, 0, 0}), -26},
      {"height -64", with(22, {0xC0, 0xFF, 0xFF, 0xFF}), -26},
      {"height 2^30 + 64", with(22, {0x40, 0, 0, 0x40}), -26},
      {"pixel data at 1,000", with(10, {0xE8, 0x03}), -24},
  };
  for (const Case& c : cases) {
    const std::string path = Write("m.bmp", c.bytes);
    Out key(64), hex(4096);
    EXPECT_EQ(Vork_Bmp2SignData(path.c_str(), kSeed, key.data(), hex.data()), c.result) << c.what;
    EXPECT_TRUE(key.Untouched() && hex.Untouched()) << c.what;
    std::string key_text;
    std::vector<uint8_t> block;
    EXPECT_EQ(EncodeN(path, &key_text, &block), c.result) << c.what;
    uint8_t sign[kSignDkMaxSize];
    // The codec's own file encoder reports these failures with the single result -1.
    EXPECT_EQ(Sign_EncodeBmpFile(path.c_str(), kKeyText, sign), -1) << c.what;
  }
}

TEST_F(SignExports, FileResultsComeInTheirOrder) {
  const std::string good = Write("g.bmp", MakeBmp(Strokes(128, 64)));
  std::vector<uint8_t> bad = MakeBmp(Strokes(128, 64));
  bad[0] = 'X';
  const std::string bad_path = Write("x.bmp", bad);
  struct Case {
    const char* what;
    const char* path;
    const char* seed;
    int result;
  };
  // Case keeps bare pointers, so these strings have names and outlive the loop.
  const std::string missing = Path("missing.bmp");
  const std::string long_path(260, 'q');
  // Cases with two faults fix the order of the checks: the path first, then opening the file, then
  // the seed, and the header last. A missing file with an empty seed is thus -2, and a bad header
  // with an empty seed -3.
  for (const Case& c : {Case{"empty path", "", kSeed, -1}, Case{"no path", nullptr, kSeed, -1},
                        Case{"path of 260 characters", long_path.c_str(), kSeed, -1},
                        Case{"missing file, empty seed", missing.c_str(), "", -2},
                        Case{"a folder", home_->root().c_str(), kSeed, -2},
                        Case{"empty seed", good.c_str(), "", -3},
                        Case{"bad header, empty seed", bad_path.c_str(), "", -3},
                        Case{"bad header", bad_path.c_str(), kSeed, -21}}) {
    Out key(64), hex(4096);
    EXPECT_EQ(Vork_Bmp2SignData(c.path, c.seed, key.data(), hex.data()), c.result) << c.what;
    EXPECT_EQ(Vork_Bmp2SignDataN(c.path, c.seed, key.data(), hex.data()), c.result) << c.what;
    EXPECT_TRUE(key.Untouched() && hex.Untouched()) << c.what;
  }
  Out key(64), hex(4096);
  // A null output area is refused with -1 although the file and the seed are good.
  EXPECT_EQ(Vork_Bmp2SignData(good.c_str(), kSeed, nullptr, hex.data()), -1);
  EXPECT_EQ(Vork_Bmp2SignDataN(good.c_str(), kSeed, key.data(), nullptr), -1);
}

// POSIX only: a Windows folder holds no FIFO (the reader's check of the file type is in
// tests/platform/win32_backend_test.cpp).
#if !defined(_WIN32)
// A FIFO in place of the picture: a blocking open would wait for a writer for ever (here until
// the child that makes the call is killed); the readers come back with "does not open".
TEST_F(SignExports, PictureFileThatIsAFifoIsMinusTwoAtOnce) {
  const std::string fifo = Path("pipe.bmp");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(RunInChild(
                [&] {
                  // The areas are created in the child, and the outcome comes back as its return
                  // value, since a test failure recorded in the child would not reach this
                  // process.
                  Out key(64), hex(4096), rows(1024);
                  const bool ok =
                      Vork_Bmp2SignData(fifo.c_str(), kSeed, key.data(), hex.data()) == -2 &&
                      Vork_Bmp2SignDataN(fifo.c_str(), kSeed, key.data(), hex.data()) == -2 &&
                      Vork_Bmp2RowData(fifo.c_str(), rows.udata(),
                                       hex.data()) == -2;
                  return ok && key.Untouched() && hex.Untouched() ? 0 : 1;
                },
                10000),
            0);
}
#endif

TEST_F(SignExports, ShortFilesReadWhiteAndBytesPastTheDeclaredSizeAreNotPixels) {
  // 128x64 cut to 942 bytes (55 rows): the nine top rows, not read, are white.
  Picture a = Strokes(128, 64);
  std::vector<uint8_t> bmp = MakeBmp(a);
  // 942 = 62 + 55 * 16. The rows are stored from the bottom up, so the missing 64 - 55 = 9 are the
  // top ones.
  bmp.resize(942);
  Picture cut = a;
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 128; ++x) cut.set(x, y, false);
  }
  Out key(64), hex(4096);
  std::vector<uint8_t> sign = OracleSignData(cut, kKeyText);
  ASSERT_EQ(Vork_Bmp2SignData(Write("cut.bmp", bmp).c_str(), kSeed, key.data(), hex.data()),
            2 * static_cast<int>(sign.size()) + 1);
  EXPECT_EQ(hex.Prefix(2 * sign.size() + 1), DollarHex(sign));

  // A 128x32 file followed by ink bytes: DJ data of the declared picture alone.
  Picture b = Strokes(128, 32);
  std::vector<uint8_t> long_b = MakeBmp(b);
  // The header declares 574 bytes, and a zero byte would mean eight inked pixels. If the reader
  // went on past 574, ink would appear above the picture.
  long_b.resize(3000, 0x00);
  sign = OracleSignData(b, kKeyText);
  ASSERT_EQ(Vork_Bmp2SignData(Write("long.bmp", long_b).c_str(), kSeed, key.data(), hex.data()),
            2 * static_cast<int>(sign.size()) + 1);
  EXPECT_EQ(hex.Prefix(2 * sign.size() + 1), DollarHex(sign));
  Out rows(1024), rhex(2049);
  ASSERT_EQ(Vork_Bmp2RowData(Path("long.bmp").c_str(), rows.udata(), rhex.data()), 1024);
  // The upper 32 rows, 512 bytes, stay blank; this is where rows read from the added bytes would
  // show.
  EXPECT_EQ(ToHex(Bytes(rows.Prefix(512))), std::string(1024, '0'));
}

// ---------------------------------------------------------------- DecryptDSC and EncryptDSC

TEST_F(SignExports, DscCodecAgreesWithTheOracleBothWays) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    // Even seeds test DK and odd ones DJ, six pictures for each form.
    const int height = seed % 2 == 0 ? 64 : 32;
    const std::vector<uint8_t> random_key = RandomBytes(16);
    std::string key_text;
    // Each random byte gives one decimal digit, 255 for instance '5'. The 16 digits are then
    // doubled to the 32 that a key text needs.
    for (uint8_t b : random_key) key_text += static_cast<char>('0' + b % 10);
    key_text += key_text;  // 32 digits
    Picture p = RandomPicture(128, height, seed, static_cast<int>(seed * 7 % 60));
    const std::vector<uint8_t> bmp = MakeBmp(p);
    const std::vector<uint8_t> expected = OracleSignData(p, key_text);

    Out sign(1100);
    const int n = EncryptDSC(height == 64 ? "DK" : "DJ", key_text.c_str(), bmp.data(), sign.udata());
    ASSERT_EQ(n, static_cast<int>(expected.size()));
    EXPECT_EQ(ToHex(Bytes(sign.Prefix(static_cast<size_t>(n)))), ToHex(expected));
    EXPECT_EQ(sign.at(static_cast<size_t>(n)), kGuardFill);

    for (bool as_hex : {false, true}) {
      std::vector<char> data = as_hex ? Exact(DollarHex(expected)) : Exact(expected);
      // The larger picture has 1086 bytes, so at least 14 guard bytes remain behind it.
      Out picture(1100);
      EXPECT_EQ(DecryptDSC(key_text.c_str(), data.data(), static_cast<int>(data.size()), picture.udata()),
                static_cast<int>(bmp.size()));
      EXPECT_EQ(ToHex(Bytes(picture.Prefix(bmp.size()))), ToHex(bmp));
      EXPECT_EQ(picture.at(bmp.size()), kGuardFill);
    }
  }
}

TEST_F(SignExports, DscCodecRefusals) {
  const std::vector<uint8_t> bmp = MakeBmp(Strokes(128, 64));
  Out sign(1100);
  // The form must begin with DK or DJ in capitals. DZ is refused as well, because this encoder
  // does not compress.
  for (const char* form : {"DZ", "D", "", "dk"}) {
    EXPECT_EQ(EncryptDSC(form, kKeyText, bmp.data(), sign.udata()), -1) << form;
  }
  EXPECT_EQ(EncryptDSC("DK", "123", bmp.data(), sign.udata()), -1);
  EXPECT_EQ(EncryptDSC(nullptr, kKeyText, bmp.data(), sign.udata()), -1);
  EXPECT_EQ(EncryptDSC("DK", kKeyText, nullptr, sign.udata()), -1);
  EXPECT_EQ(EncryptDSC("DK", kKeyText, bmp.data(), nullptr), -1);
  EXPECT_TRUE(sign.Untouched());
  const std::vector<uint8_t> good = OracleSignData(Strokes(128, 64), kKeyText);
  // Only the first two characters of the form are compared, so a longer text that starts with DK
  // works.
  EXPECT_EQ(EncryptDSC("DKX", kKeyText, bmp.data(), sign.udata()), static_cast<int>(good.size()));

  std::vector<uint8_t> changed = good;
  // Byte 3 belongs to the check value, so the tiles are unchanged and the comparison alone fails.
  changed[3] ^= 1;
  struct Case {
    const char* what;
    std::vector<char> data;
    int length;  // -1000: the data's size
    const char* key_text;
    int result;
  };
  // The results are coarser than those of Vork_SignData2Bmp: an unknown form and a bad key text
  // are -1 here, and -2 is left for data that ends too early. The area is smaller too, 2048 bytes,
  // so 2049 raw bytes or 4098 hex digits are too many.
  const Case cases[] = {
      {"another form", Exact(Cat(Bytes("DX"), std::vector<uint8_t>(30))), -1000, kKeyText, -1},
      {"empty", Exact(std::string("D")), 0, kKeyText, -1},
      {"negative length", Exact(good), -1, kKeyText, -1},
      {"short key text", Exact(good), -1000, "1234", -1},
      {"no key text", Exact(good), -1000, nullptr, -1},
      {"mismatch", Exact(changed), -1000, kKeyText, -1},
      {"cut", Exact(std::vector<uint8_t>(good.begin(), good.end() - 3)), -1000, kKeyText, -2},
      {"longer than the area", Exact(Cat(good, std::vector<uint8_t>(2048 - good.size() + 1))), -1000, kKeyText, -1},
      {"hex longer than the area", Exact(Lead('$', std::string(4098, '0'))), -1000, kKeyText, -1},
  };
  for (const Case& c : cases) {
    Out picture(1100);
    const int length = c.length == -1000 ? static_cast<int>(c.data.size()) : c.length;
    EXPECT_EQ(DecryptDSC(c.key_text, c.data.data(), length, picture.udata()), c.result) << c.what;
    EXPECT_TRUE(picture.Untouched()) << c.what;
  }
  // Padded up to the area, still decoded.
  std::vector<char> padded = Exact(Cat(good, std::vector<uint8_t>(2048 - good.size())));
  Out picture(1100);
  EXPECT_EQ(DecryptDSC(kKeyText, padded.data(), 2048, picture.udata()), 1086);
  EXPECT_EQ(DecryptDSC(kKeyText, padded.data(), 2048, nullptr), -1);
}

}  // namespace
}  // namespace vork::test
