// The QR reader's Base64 decoding, BER-TLV reading and search, and Bcd_Pack.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "signqr/hooks.h"
#include "signqr/signqr.h"
#include "support/home.h"
#include "support/oracle.h"
#include "support/qr_fixture.h"

namespace vork::test {
namespace {

// ---------------------------------------------------------------- Base64

struct DecodeCase {
  const char* text;
  // 1 is success, even when nothing comes out; -1 is a character outside the standard alphabet. An
  // area that is too small has its own code, -2, tested further down.
  int result;
  const char* hex;  // the decoded bytes
};

// Four characters carry three bytes, and a tail of three or two carries two bytes or one. In "TWE"
// the values 19, 22 and 4 join to 010011 010110 000100, which gives 4D 61 and drops the last two
// bits. A single leftover character holds only six bits and yields nothing, without being an
// error. The first '=' ends the work even inside a group, so the characters after it are not
// judged: "TWE=!!!" succeeds. Spaces, line breaks and the URL variants '-' and '_' are refused.
TEST(QrBase64, DecodesGroupsTailsAndStopsAtTheFirstEquals) {
  const DecodeCase cases[] = {
      {"TWE", 1, "4D61"},        {"TWE=", 1, "4D61"},     {"TQ", 1, "4D"},
      {"TQ==", 1, "4D"},         {"T", 1, ""},            {"TWFuT", 1, "4D616E"},
      {"TWFu", 1, "4D616E"},     {"TWFuTWE", 1, "4D616E4D61"},
      {"", 1, ""},               {"=TWFu", 1, ""},        {"TW=Fu", 1, "4D"},
      {"+/+/", 1, "FBFFBF"},     {"AAAA", 1, "000000"},   {"TWE=!!!", 1, "4D61"},
      {"TW E", -1, ""},          {"TWE\n", -1, ""},       {"TW-A", -1, ""},
      {"TW_A", -1, ""},          {"TWFu\r\n", -1, ""},    {"\xC3\xA9", -1, ""},
  };
  for (const auto& c : cases) {
    uint8_t out[16];
    // With zeros here, a decoder that forgot the closing zero byte would still pass the check at
    // the end of the loop.
    std::memset(out, 0xEE, sizeof out);
    int len = -1;
    int r = Qr_Base64Decode(c.text, static_cast<int>(std::strlen(c.text)), out, sizeof out, &len);
    EXPECT_EQ(r, c.result) << c.text;
    // The refused texts expect empty hex, so the decoder has to set the length to 0 on failure too
    // and not leave the -1 it was given.
    EXPECT_EQ(ToHex(out, static_cast<size_t>(len)), c.hex) << c.text;
    if (r == 1) {
      EXPECT_EQ(out[len], 0) << "zero byte after " << c.text;
    }
  }
}

TEST(QrBase64, ReadsOnlyTheGivenLength) {
  uint8_t out[8];
  int len = -1;
  // The character at index 4 is a space, which would turn the result into -1 if it were read.
  EXPECT_EQ(Qr_Base64Decode("TWFu TWFu", 4, out, sizeof out, &len), 1);
  EXPECT_EQ(ToHex(out, static_cast<size_t>(len)), "4D616E");
  // A negative length counts as an empty text: success with zero bytes.
  EXPECT_EQ(Qr_Base64Decode("TWFu", -5, out, sizeof out, &len), 1);
  EXPECT_EQ(len, 0);
}

TEST(QrBase64, DecodesWhatOpenSslEncodes) {
  // The sizes 0 to 70 run through each remainder modulo 3, so the texts end in no, one or two '='
  // signs. The decoder refuses line breaks, so the encoder's text must come as one line, here up
  // to 96 characters.
  for (size_t n = 0; n <= 70; ++n) {
    ByteString data = RandomBytes(n);
    std::string text = Base64(data);
    // The extra byte is room for the closing zero; it also keeps the area from being empty at n =
    // 0.
    ByteString out(n + 1, 0xEE);
    int len = -1;
    ASSERT_EQ(Qr_Base64Decode(text.c_str(), static_cast<int>(text.size()), out.data(),
                              static_cast<int>(out.size()), &len), 1);
    EXPECT_EQ(ByteString(out.begin(), out.begin() + len), data) << n;
  }
}

TEST(QrBase64, NeverWritesPastTheArea) {
  // Exactly full: the bytes fill the area and no zero byte follows.
  std::vector<uint8_t> out(3, 0xEE);
  int len = -1;
  // The closing zero is written only when there is room for it. A caller who wants to use the
  // result as a C string must offer one byte more than the data.
  EXPECT_EQ(Qr_Base64Decode("TWFu", 4, out.data(), 3, &len), 1);
  EXPECT_EQ(ToHex(out), "4D616E");
  // One byte too many: refused, nothing written, the size it would have reported.
  std::vector<uint8_t> small(2, 0xEE);
  EXPECT_EQ(Qr_Base64Decode("TWFu", 4, small.data(), 2, &len), -2);
  EXPECT_EQ(len, 3);
  EXPECT_EQ(ToHex(small), "EEEE");
}

// ---------------------------------------------------------------- TLV fields

struct TagCase {
  const char* hex;
  // How many bytes the reader is told about. Where this is less than the hex holds, the surplus FF
  // is bait that would show up in the tag if it were read.
  int available;
  // Counts the bytes the tag claims, even those cut off: "9F FF" with one byte available still
  // gives 2. A caller that advances by this size can land past the end and has to compare its
  // position with the data's length.
  int size;
  const char* tag;  // zero-filled to three bytes
};

// A second byte follows when the low five bits of the first are all set, and a third when the
// second has its top bit set. 5A has 1A in those bits and stands alone; 9F has 1F, and 81 after it
// calls for 05. Reading stops at three bytes even if the third has its top bit set, as in 1F 80 80
// 80.
TEST(QrTlv, TagIsOneTwoOrThreeBytes) {
  const TagCase cases[] = {
      {"5A 10", 2, 1, "5A0000"},         {"61 FF", 2, 1, "610000"},
      {"9F 26 08", 3, 2, "9F2600"},      {"5F 34 01", 3, 2, "5F3400"},
      {"BF 0C 05", 3, 2, "BF0C00"},      {"9F 81 05 01", 4, 3, "9F8105"},
      {"DF 8F FF 01", 4, 3, "DF8FFF"},   {"1F 80 80 80", 4, 3, "1F8080"},
      // Cut off by the end of the data: the missing bytes are not read, they count as zero.
      {"9F FF", 1, 2, "9F0000"},         {"9F 81 FF", 2, 3, "9F8100"},
  };
  for (const auto& c : cases) {
    ByteString data = FromHex(c.hex);
    // The EE bytes show that the unused places are cleared. Tags of different sizes can then be
    // compared over all three bytes.
    uint8_t tag[3] = {0xEE, 0xEE, 0xEE};
    EXPECT_EQ(Tlv_ReadTag(data.data(), c.available, tag), c.size) << c.hex;
    EXPECT_EQ(ToHex(tag, 3), c.tag) << c.hex;
  }
}

struct LengthCase {
  const char* hex;
  int available;
  int size;
  int length;
};

// A first byte below 80 is the length itself, and 80 means 0. After 81 one byte follows, after 82
// two. Anything from 83 up is handled like 82: three bytes in all, of which the last two are the
// length. So 83 00 05 07 is 5 and not 0x000507, and 84 01 02 03 is 0x0102 = 258.
TEST(QrTlv, LengthFormsShortAnd80To83Plus) {
  const LengthCase cases[] = {
      {"00", 1, 1, 0},           {"05", 1, 1, 5},           {"7F", 1, 1, 127},
      {"80 05", 2, 1, 0},        {"81 80", 2, 2, 128},      {"81 FF", 2, 2, 255},
      {"82 01 00", 3, 3, 256},   {"82 04 01", 3, 3, 1025},  {"83 00 05 07", 4, 3, 5},
      {"84 01 02 03", 4, 3, 258}, {"FF 12 34", 3, 3, 0x1234},
      // Cut off: the missing bytes count as zero.
      {"81 FF", 1, 2, 0},        {"82 01 FF", 2, 3, 256},
  };
  for (const auto& c : cases) {
    ByteString data = FromHex(c.hex);
    int length = -1;
    EXPECT_EQ(Tlv_ReadLength(data.data(), c.available, &length), c.size) << c.hex;
    EXPECT_EQ(length, c.length) << c.hex;
  }
}

// ---------------------------------------------------------------- tag search

struct Found {
  // 1 for a match, 0 when the tag is absent, -1 when a length does not fit.
  int result;
  std::string value;  // hex
  std::string printed;
};

// Runs one search with a guard byte behind the value area and collects what the library prints,
// because its error line goes to standard output and not to the caller.
Found Find(const ByteString& data, const char* tag_hex, int capacity = kQrValueCapacity) {
  ByteString tag = FromHex(tag_hex);
  // The search takes a tag of three bytes filled up with zeros, the form in which Tlv_ReadTag
  // delivers it.
  tag.resize(3, 0);
  ByteString value(static_cast<size_t>(capacity) + 1, 0xEE);
  int len = -1;
  ::testing::internal::CaptureStdout();
  int r = Tlv_FindTag(data.data(), static_cast<int>(data.size()), tag.data(), &len, value.data(),
                      capacity);
  // Ends the capture. gtest allows one at a time, so the next call could not start its own if this
  // were left out.
  std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(value[static_cast<size_t>(capacity)], 0xEE) << "written past the value area";
  return {r, ToHex(value.data(), static_cast<size_t>(len)), printed};
}

TEST(QrTlv, FindsTagsOfEverySizeAndEveryLengthForm) {
  // 200 needs the length form 81, and 256 is the first size of these two that needs 82.
  ByteString long_value(200, 0x11), longer_value(256, 0x22);
  ByteString data = Join({Tlv("5A", "0102"), Tlv("9F26", "AABB"), Tlv("9F8105", "CC"),
                          Tlv("9F10", long_value), Tlv("9F60", longer_value),
                          FromHex("9F 27 80 9F 35 83 00 01 21")});
  EXPECT_EQ(Find(data, "5A").value, "0102");
  EXPECT_EQ(Find(data, "9F26").value, "AABB");
  EXPECT_EQ(Find(data, "9F8105").value, "CC");
  EXPECT_EQ(Find(data, "9F10").value, ToHex(long_value));    // 81 C8
  EXPECT_EQ(Find(data, "9F60").value, ToHex(longer_value));  // 82 01 00, the full value area
  // The item is three bytes long and has no value. Were its 80 taken for more than one byte, the
  // 9F35 right behind it would be missed.
  Found zero = Find(data, "9F27");                           // 80: length 0
  EXPECT_EQ(zero.result, 1);
  EXPECT_EQ(zero.value, "");
  EXPECT_EQ(Find(data, "9F35").value, "21");  // 83 read as 82
  // An absent tag is no error: the length is set to 0 and no line is printed.
  Found none = Find(data, "9F37");
  EXPECT_EQ(none.result, 0);
  EXPECT_EQ(none.value, "");
  EXPECT_EQ(none.printed, "");
}

TEST(QrTlv, SearchEntersConstructedItemsAndSkipsPrimitiveOnes) {
  // The bytes 4F 01 99 inside the primitive 5A are never taken for an item; the 4F nested in
  // the constructed 63 is found; the first match wins.
  ByteString data = Join({Tlv("5A", "4F0199"), Tlv("63", Join({Tlv("9F26", "01"), Tlv("4F", "A1")})),
                          Tlv("4F", "B2")});
  // Bit 20 of the first tag byte marks a constructed item: 63 has it, 5A does not. Entering 5A
  // would return 99 and stepping over 63 would return B2, so A1 proves both rules at once.
  EXPECT_EQ(Find(data, "4F").value, "A1");
  EXPECT_EQ(Find(data, "9F26").value, "01");
}

struct LengthErrorCase {
  const char* name;
  ByteString data;
  const char* tag;
  int capacity;
  const char* printed;
};

// The printed vlen is the length that was read, not the space left: 81 90 gives 144. When the data
// ends inside a tag or a length, the missing bytes count as zero, so vlen is 0, but the claimed
// size puts the position past the end and that is the error. A bad length stops the search even on
// an item that was only to be skipped. The last two cases have all their data and fail only
// because the value is one byte larger than the area.
TEST(QrTlv, LengthErrorsEndTheSearchWithTheirLine) {
  const LengthErrorCase cases[] = {
      {"value past the data", FromHex("5A 05 01 02"), "57", 256,
       "[EMVQR] ERROR! Tag Parsing Length Error...[vlen=5]\n"},
      {"skipped item past the data", FromHex("5A 81 90 01 57 01 02"), "57", 256,
       "[EMVQR] ERROR! Tag Parsing Length Error...[vlen=144]\n"},
      {"length field cut off", FromHex("57 01 02 5A"), "4F", 256,
       "[EMVQR] ERROR! Tag Parsing Length Error...[vlen=0]\n"},
      {"tag cut off", FromHex("57 01 02 9F"), "4F", 256,
       "[EMVQR] ERROR! Tag Parsing Length Error...[vlen=0]\n"},
      {"value over the area", Tlv("57", ByteString(257, 0x33)), "57", 256,
       "[EMVQR] ERROR! Tag Parsing Length Error...[vlen=257]\n"},
      {"value over a smaller area", Tlv("9F10", ByteString(10, 0x33)), "9F10", 9,
       "[EMVQR] ERROR! Tag Parsing Length Error...[vlen=10]\n"},
  };
  for (const auto& c : cases) {
    Found f = Find(c.data, c.tag, c.capacity);
    EXPECT_EQ(f.result, -1) << c.name;
    EXPECT_EQ(f.value, "") << c.name;
    EXPECT_EQ(f.printed, c.printed) << c.name;
  }
  // A value that exactly fills the area is found.
  EXPECT_EQ(Find(Tlv("9F10", ByteString(9, 0x33)), "9F10", 9).result, 1);
}

// ---------------------------------------------------------------- Bcd_Pack

struct BcdCase {
  std::string text;
  const char* hex;
};

// Digits and the tested signs before them keep their low four bits: '#' is 23 and '/' is 2F, so
// "#/" packs to 3F, and a space becomes 0. A to F count as 10 to 15 in either case; the other
// letters tried, G, Z and x, become 0 without an error. With an odd count the last character sits
// in a high nibble over a zero, so "123" becomes 12 30. A number that should be right-aligned
// needs its leading zero from the caller.
TEST(BcdPack, PacksTwoCharactersToAByteFirstInTheHighNibble) {
  const BcdCase cases[] = {
      {"1234", "1234"},     {"123", "1230"},      {"0156", "0156"},   {"0", "00"},
      {"9", "90"},          {" 9", "09"},         {"aFAf", "AFAF"},   {"0000000001", "0000000001"},
      {"#/", "3F"},         {"GZ", "00"},         {"0x", "00"},       {"000000012345", "000000012345"},
  };
  for (const auto& c : cases) {
    // The text lives in an area of exactly its own size: no character after the last is read.
    std::vector<char> text(c.text.begin(), c.text.end());
    // Rounds up, so that three characters get two bytes.
    std::vector<uint8_t> out((text.size() + 1) / 2, 0xEE);
    Bcd_Pack(text.data(), out.data(), static_cast<int>(text.size()));
    EXPECT_EQ(ToHex(out), c.hex) << c.text;
  }
}

}  // namespace
}  // namespace vork::test
