// The masked copies of the Main_* road's log lines, case by case: what each copy keeps and
// what it hides, at the edges of the texts they are made from.
#include <gtest/gtest.h>

#include <string>

#include "support/main_road_fixture.h"
#include "txn/main_road.h"

namespace vork::test {
namespace {

std::string TelegramCopy(const std::string& data, bool cut_card_block, size_t capacity = 2048) {
  std::string out(capacity, '\xEE');
  const size_t n = Txn_MainTelegramCopy(reinterpret_cast<const uint8_t*>(data.data()),
                                        data.size(), cut_card_block, out.data(), capacity);
  EXPECT_EQ(out[n], '\0');
  return out.substr(0, n);
}

std::string Fs(const std::string& a) { return std::string(1, kFs) + a; }

TEST(MainLogCopy, TelegramKeepsTheFirstByteOfFieldTwoOnly) {
  struct Case {
    std::string data;
    std::string copy;
  };
  const std::string head = std::string(1, kStx) + "H";
  const Case cases[] = {
      {head + Fs("tid") + Fs("A1234") + Fs("f3"), head + Fs("tid") + Fs("AXXXX") + Fs("f3")},
      // No third FS: the card field runs to the end.
      {head + Fs("tid") + Fs("A1234"), head + Fs("tid") + Fs("AXXXX")},
      // An empty card field, and a text without a second FS, stay as they are.
      {head + Fs("tid") + Fs("") + Fs("f3"), head + Fs("tid") + Fs("") + Fs("f3")},
      {head + Fs("tid"), head + Fs("tid")},
      // Copied as text: the first NUL ends the copy.
      {head + Fs("t") + Fs("A12") + std::string(1, '\0') + "34", head + Fs("t") + Fs("AXX")},
  };
  for (const Case& c : cases) EXPECT_EQ(TelegramCopy(c.data, false), c.copy);
  // Cut at the capacity, still with its NUL.
  EXPECT_EQ(TelegramCopy(head + Fs("t") + Fs("A1234"), false, 7), head + Fs("t") + Fs("A"));
}

TEST(MainLogCopy, SentTelegramEndsBehindTheDc1OfAPoCardBlock) {
  const std::string head = std::string(1, kStx) + "H" + Fs("t") + Fs("A99010000") + Fs("f3");
  const std::string block = std::string("\x11\x11" "PO") + std::string(200, 'b');
  const std::string masked = std::string(1, kStx) + "H" + Fs("t") + Fs("AXXXXXXXX") + Fs("f3");
  EXPECT_EQ(TelegramCopy(head + block, true), masked + block.substr(0, 131));
  EXPECT_EQ(TelegramCopy(head + block, false), masked + block);
  // Another block, or one shorter than 130 bytes behind its DC1, is not cut.
  const std::string hp = std::string("\x11\x11" "HP") + std::string(200, 'b');
  EXPECT_EQ(TelegramCopy(head + hp, true), masked + hp);
  EXPECT_EQ(TelegramCopy(head + block.substr(0, 100), true), masked + block.substr(0, 100));
}

TEST(MainLogCopy, SentTelegramHidesTheItemsOfEveryPoCardBlock) {
  const std::string head = std::string(1, kStx) + "H" + Fs("t") + Fs("I=9901") + Fs("f3");
  const std::string masked = std::string(1, kStx) + "H" + Fs("t") + Fs("IXXXXX") + Fs("f3");
  // A "99" block: its 107 fixed bytes, then items of the given length (L = 99 + items).
  auto po = [](size_t items, char fill) {
    return std::string("\x11\x11" "PO") + std::to_string(10000 + 99 + items).substr(1) +
           std::string(99, 'p') + std::string(items, fill);
  };
  const std::string hp = std::string("\x11\x11" "HP0010") + std::string(10, 'h');
  // What the copy shows of it: the fixed bytes, then its items as 'X' (as far as the copy goes).
  auto shown = [&](size_t items, size_t hidden) {
    return po(items, ' ').substr(0, 107) + std::string(hidden, 'X');
  };
  const std::string tail = std::string(1, kEtx) + "L";
  struct Case {
    const char* name;
    std::string data, copy;
  };
  const Case cases[] = {
      {"first block, cut", head + po(200, '7'), masked + shown(200, 24)},
      {"short block, not cut", head + po(20, '7') + tail, masked + shown(20, 20) + tail},
      {"behind another block", head + hp + po(200, '7') + tail,
       masked + hp + shown(200, 200) + tail},
      {"two blocks", head + hp + po(20, '7') + po(10, '8') + tail,
       masked + hp + shown(20, 20) + shown(10, 10) + tail},
      // A block that seems to start 20 bytes earlier and whose L ends inside the real one's
      // first 8 bytes.
      {"block inside another's length", head + hp + "\x11\x11" "PO0015" + std::string(12, 'f') +
       po(30, '7') + tail, masked + hp + "\x11\x11" "PO0015" + std::string(12, 'f') +
       shown(30, 30) + tail},
      // Field 1 and the card field are never taken for a block.
      {"before the card field", std::string(1, kStx) + "H" + Fs(po(10, '7')) + Fs("A1") + Fs("f3"),
       std::string(1, kStx) + "H" + Fs(po(10, '7')) + Fs("AX") + Fs("f3")},
      {"copy ends at a NUL", head + hp + po(30, '7').substr(0, 115) + '\0' + "9999",
       masked + hp + shown(30, 8)},
      {"not a block: no length", head + "\x11\x11" "PO12x4" + std::string(120, '7'),
       masked + "\x11\x11" "PO12x4" + std::string(120, '7')},
  };
  for (const Case& c : cases) EXPECT_EQ(TelegramCopy(c.data, true), c.copy) << c.name;
}

TEST(MainLogCopy, FixedWidthRequestHidesTheCardItsExpiryAndThePassword) {
  std::string request;
  for (int i = 0; i < 120; ++i) request += static_cast<char>('0' + i % 10);
  char out[256];
  struct Case {
    size_t length;
    std::string copy;
  };
  const Case cases[] = {
      // Positions 59-64 (the end of the card data, the expiry) and 89-104 (the password) too.
      {120, request.substr(0, 15) + std::string(50, 'X') + request.substr(65, 24) +
                std::string(16, 'X') + request.substr(105)},
      {95, request.substr(0, 15) + std::string(50, 'X') + request.substr(65, 24) +
               std::string(6, 'X')},
      {62, request.substr(0, 15) + std::string(47, 'X')},
      {59, request.substr(0, 15) + std::string(44, 'X')},
      {30, request.substr(0, 15) + std::string(44, 'X')},
      {10, request.substr(0, 10) + std::string(44, 'X')},
  };
  for (const Case& c : cases) {
    const std::string text = request.substr(0, c.length);
    EXPECT_EQ(Txn_MainColumnCopy(text.c_str(), text.size(), out, sizeof out), c.copy.size());
    EXPECT_EQ(std::string(out), c.copy);
  }
  // A text that starts with STX is a telegram.
  const std::string framed = std::string(1, kStx) + request;
  Txn_MainRequestCopy(reinterpret_cast<const uint8_t*>(framed.data()), framed.size(), out,
                      sizeof out);
  EXPECT_EQ(std::string(out), framed.substr(0, sizeof out - 1));
}

TEST(MainLogCopy, AnswerHidesFieldsTwentyAndTwentyOne) {
  std::string answer = std::string(1, kStx) + "H";
  for (int i = 1; i <= 22; ++i) {
    answer += kFs;
    answer += 'v';
    answer += std::to_string(i);
  }
  char out[512];
  Txn_MainAnswerCopy(reinterpret_cast<const uint8_t*>(answer.data()), answer.size(), out,
                     sizeof out);
  std::string expected = answer;
  expected.replace(expected.find("v20"), 3, "XXX");
  expected.replace(expected.find("v21"), 3, "XXX");
  EXPECT_EQ(std::string(out), expected);
  // A missing closing FS: field 21 runs to the end of the copy.
  const std::string short_answer = answer.substr(0, answer.find("v21") + 2);
  Txn_MainAnswerCopy(reinterpret_cast<const uint8_t*>(short_answer.data()), short_answer.size(),
                     out, sizeof out);
  EXPECT_EQ(std::string(out), expected.substr(0, short_answer.size()));
}

}  // namespace
}  // namespace vork::test
