// Hex text, the field finder, the key search, trimming and wiping.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "state/state.h"

namespace vork {
namespace {

const uint8_t* U(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

TEST(HexText, FromBytesWritesUppercasePairsAndNoNul) {
  const uint8_t bytes[] = {0x00, 0xAB, 0xFF};
  char out[10];
  std::memset(out, '#', sizeof out);
  Hex_FromBytes(bytes, 3, out);
  EXPECT_EQ(std::string(out, 7), std::string("00ABFF#"));
}

TEST(HexText, FromBytesClearsOnlyWhatTheOutputHolds) {
  // One byte of input: the caller's area holds three bytes; the fourth belongs to someone else.
  const uint8_t bytes[] = {0x5A};
  char area[8];
  std::memset(area, '#', sizeof area);
  Hex_FromBytes(bytes, 1, area);
  EXPECT_EQ(std::string(area, 4), std::string("5A\0#", 4));
  char empty[2] = {'#', '#'};
  Hex_FromBytes(bytes, 0, empty);
  EXPECT_EQ(empty[0], '\0');
  EXPECT_EQ(empty[1], '#');
}

struct ToBytesCase {
  const char* text;
  std::vector<uint8_t> bytes;
};

TEST(HexText, ToBytesSkipsTheDollarAndIgnoresAnUnpairedDigit) {
  const ToBytesCase cases[] = {
      {"$0aFf", {0x0A, 0xFF}}, {"0aFf", {0x0A, 0xFF}}, {"$ABC", {0xAB}}, {"ABC", {0xAB}},
      {"$", {}},               {"", {}},                 {"09af", {0x09, 0xAF}},
  };
  for (const auto& c : cases) {
    uint8_t out[8] = {0};
    int n = Hex_ToBytes(c.text, static_cast<int>(std::strlen(c.text)), out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.bytes) << c.text;
  }
}

TEST(HexText, DecodePairsWritesLengthOverTwoBytes) {
  uint8_t out[4] = {0x11, 0x22, 0x33, 0x44};
  Hex_DecodePairs("C0FFE", 5, out);
  EXPECT_EQ(out[0], 0xC0);
  EXPECT_EQ(out[1], 0xFF);
  EXPECT_EQ(out[2], 0x33);
  Hex_DecodePairs("AB", 0, out);
  EXPECT_EQ(out[0], 0xC0);
}

TEST(FieldFinder, FindsTheNthOccurrenceUpToTheLastIndexInclusive) {
  const uint8_t* b = U("A|B|");
  EXPECT_EQ(Str_FindNth(b, 3, '|', 1), 2);
  EXPECT_EQ(Str_FindNth(b, 3, '|', 2), 4);
  EXPECT_EQ(Str_FindNth(b, 3, '|', 3), 0);
  EXPECT_EQ(Str_FindNth(b, 2, '|', 2), 0);
  EXPECT_EQ(Str_FindNth(b, 3, '|', 0), 0);
  EXPECT_EQ(Str_FindNth(b, -1, '|', 1), 0);
}

TEST(FieldFinder, TelegramFieldIsTheRunAfterTheKthSeparator) {
  const char telegram[] = "\x02HDR\x1C" "CARD\x1C" "AMT\x03";
  int len = static_cast<int>(sizeof telegram - 1);
  int p = Str_FindNth(U(telegram), len, 0x1C, 1);
  int q = Str_FindNth(U(telegram), len, 0x1C, 2);
  EXPECT_EQ(std::string(telegram + p, static_cast<size_t>(q - p - 1)), "CARD");
}

struct FindCase {
  const char* data;
  const char* needle;
  int expected;
};

TEST(KeySearch, TriesEveryOffsetThatFitsTheData) {
  const FindCase cases[] = {
      {"S01=1;S04=7", "S04=", 6},
      {"S04=", "S04=", 0},         // the data is the needle
      {"S01=1;S04=", "S04=", 6},   // the match ends at the last character
      {"S01=1;S04", "S04=", -1},   // the needle runs past the data
      {"S0", "S04=", -1},
      {"abc", "", -1},
  };
  for (const auto& c : cases) {
    int len = static_cast<int>(std::strlen(c.data));
    // The data sits at the very end of a heap block, so a compare past it is caught by ASan.
    std::vector<uint8_t> exact(c.data, c.data + len);
    EXPECT_EQ(Mem_FindText(exact.data(), len, c.needle, static_cast<int>(std::strlen(c.needle))),
              c.expected)
        << c.data << " / " << c.needle;
  }
  EXPECT_EQ(Mem_FindText(U("S04=1"), 5, "S04=", 0), -1);
  EXPECT_EQ(Mem_FindText(U("S04=1"), 0, "S04=", 4), -1);
}

TEST(Trim, RemovesTrailingBlanksOnly) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"AB  ", "AB"}, {"A B", "A B"}, {"AB\t", "AB\t"}, {"   ", ""}, {"", ""}};
  for (const auto& c : cases) {
    char buf[16];
    std::strcpy(buf, c.in);
    EXPECT_EQ(Str_TrimRight(buf), 0);
    EXPECT_STREQ(buf, c.out);
  }
}

TEST(Wipe, LeavesZerosAndReturnsZero) {
  std::vector<uint8_t> buf(300, 0x5C);
  EXPECT_EQ(Mem_Wipe(buf.data(), buf.size()), 0);
  EXPECT_EQ(buf, std::vector<uint8_t>(300, 0));
}

}  // namespace
}  // namespace vork
