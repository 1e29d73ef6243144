// The fixed request telegram from a FixedRequestRecord, byte for byte with a frozen clock: the
// header from the record, the terminal id rule, the flag sub-fields, the body cut from the
// normal and the "TP" layout, the trailing extra, records shorter than their layout, the EMV and
// sign endings from the arguments, and the telegram-area bound.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/request_fixture.h"
#include "support/shop_requests.h"
#include "state/state.h"
#include "telegram/request.h"
#include "telegram/shop_registry.h"
#include "telegram/shop_request.h"

namespace vork::test {
namespace {

using namespace std::string_literals;

// Field 1 of the fixed request, 19 sub-fields.
std::string FixedField1(const std::map<int, std::string>& subs = {}) {
  return SubFieldsJoined(19, subs, {{1, "A          "}, {15, "214"}, {16, "D5214"}});
}

// Fields 2 to 16 of the fixed request without conditional items: card, instalment, amount, cash
// amount, approval number, approval date, password, service charge, tax, DSC flag, bonus card,
// bonus approval number, dongle logon 1, the empty field, the trailing extra.
std::string FixedBody(const std::map<int, std::string>& fields, int last = 16) {
  std::string out;
  for (int n = 2; n <= last; ++n) {
    if (n > 2) out += '|';
    auto it = fields.find(n);
    if (it != fields.end()) out += it->second;
  }
  return out;
}

class FixedRequestTest : public RequestTest {};

TEST_F(FixedRequestTest, BlankRecordGivesTheEmptyTelegram) {
  Built b = BuildFixed(std::string(252, ' '));
  const std::string expected = "\x02" "ZKNG102030" "    " "0001" "  "
                               "\x1c" "A          ##############214#D5214###" +
                               std::string(15, '\x1c') + "\x03";
  EXPECT_EQ(FixedField1(), "A          ##############214#D5214###");
  ASSERT_EQ(b.result, static_cast<int>(expected.size()));
  EXPECT_EQ(ToHex(Bytes(b.telegram)), ToHex(Bytes(expected)));
  EXPECT_EQ(b.terminal_id, "");
  for (size_t i = expected.size(); i < b.area.size(); ++i) ASSERT_EQ(b.area[i], 0) << i;
  ExpectCrcTrailer(b);
}

// Every part of the normal layout with a distinct value.
std::string FullRecord() {
  return Record({{0, "D1"}, {2, "="}, {3, "1"}, {4, "PC"}, {6, "123456"}, {16, "AB"},
                 {19, "X Z"}, {22, "@"}, {23, "4111111111111111"}, {60, "2812"}, {64, "03"},
                 {66, "1004"}, {75, "20"}, {95, "12345678"}, {107, "260301"}, {113, "pw"},
                 {129, "10"}, {138, "91"}, {147, "Y"}, {148, "O"}, {149, "9410"}, {186, "2901"},
                 {190, "BA1"}, {202, "LOG1"}, {252, "EXTRA-TEXT"}});
}

TEST_F(FixedRequestTest, FullRecordGivesTheWholeTelegram) {
  SetMsgNo("SHOP1", "0042");
  StoreShopItem("0123456", "S5");
  StoreModVer("MV");
  Built b = BuildFixed(FullRecord(), "ABCD", "19454D0001EE", "SHOP1");
  const std::string expected =
      "\x02" "ZKNG102030D1=10042PC"
      "\x1c" "A0123456   ########AB#Z#X###S5#214#D5214/MV###"
      "\x1c" "@4111111111111111" "\x1c" "2812" "\x1c" "03" "\x1c" "1004" "\x1c" "20"
      "\x1c" "12345678" "\x1c" "260301" "\x1c" "pw" "\x1c" "10" "\x1c" "91" "\x1c" "Y"
      "\x1c" "O9410" "\x1c" "2901" "\x1c" "BA1" "\x1c" "LOG1" "\x1c" "\x1c" "EXTRA-TEXT"
      "\x1c\x19\x45\x4D\x00\x01\xEE\x1c" "\xAB\xCD\x03"s;
  ASSERT_EQ(b.result, static_cast<int>(expected.size()));
  EXPECT_EQ(ToHex(Bytes(b.telegram)), ToHex(Bytes(expected)));
  EXPECT_EQ(b.terminal_id, "0123456");
  ExpectCrcTrailer(b);
}

// Terminal type "TP": the password takes 40 characters and every later part moves up by 24.
TEST_F(FixedRequestTest, LongPasswordLayoutOfTerminalTypeTP) {
  const std::string password(40, 'p');
  const std::string record =
      Record({{0, "D1=1"}, {4, "TP"}, {22, "1"}, {23, "C1"}, {60, "2812"}, {66, "1004"},
              {113, password}, {153, "10"}, {162, "91"}, {171, "Y"}, {172, "@"},
              {173, std::string(37, 'b')}, {210, "2901"}, {214, "BA1"}, {226, std::string(50, 'L')},
              {276, "EXTRA"}});
  Built b = BuildFixed(record, "ABCD");
  ASSERT_GT(b.result, 0);
  EXPECT_EQ(b.telegram.substr(11, 10), "D1=10001TP");
  EXPECT_EQ(Body(b.telegram.substr(0, b.telegram.size() - 3) + "\x03"),
            FixedBody({{2, "1C1"}, {3, "2812"}, {5, "1004"}, {9, password}, {10, "10"},
                       {11, "91"}, {12, "Y"}, {13, "@" + std::string(37, 'b')}, {14, "2901"},
                       {15, "BA1"}, {16, std::string(50, 'L')}, {18, "EXTRA"}},
                      18));
  EXPECT_EQ(b.telegram.substr(b.telegram.size() - 3), "\xAB\xCD\x03"s);

  // The same values at the normal positions are not read with "TP".
  const std::string normal = Record({{4, "TP"}, {129, "10"}, {147, "Y"}, {252, "EXTRA"}});
  b = BuildFixed(normal);
  ASSERT_GT(b.result, 0);
  // The 40-character password holds positions 129 and 147.
  EXPECT_EQ(Fields(b.telegram)[8], std::string(16, ' ') + "10" + std::string(16, ' ') + "Y");
  EXPECT_EQ(Fields(b.telegram)[11], "");
  EXPECT_EQ(Fields(b.telegram)[16], "\x03");  // position 276 on: nothing
  // "TP" only in positions 4-5 chooses the layout.
  b = BuildFixed(Record({{2, "TP"}, {129, "10"}}));
  EXPECT_EQ(Fields(b.telegram)[9], "10");
}

struct TerminalIdCase {
  const char* chars;  // record positions 6-15
  const char* sub_field;
  const char* terminal_id;
};

TEST_F(FixedRequestTest, TerminalIdOfSixCharactersGetsTheLeadingZero) {
  const TerminalIdCase cases[] = {
      {"123456    ", "A0123456   ", "0123456"},
      {"1234567890", "A1234567890", "1234567890"},
      {"1234567   ", "A1234567   ", "1234567"},
      {"12345     ", "A12345     ", "12345"},
      {" 23456    ", "A 23456    ", " 23456"},
      // The first blank is the seventh character: the six characters, whatever follows.
      {"123456 89 ", "A0123456   ", "0123456"},
      {"12 456    ", "A12 456    ", "12 456"},
  };
  for (const TerminalIdCase& c : cases) {
    SCOPED_TRACE(c.chars);
    StoreShopItem(c.terminal_id, std::string("S-") + c.chars);
    Built b = BuildFixed(Record({{6, c.chars}}));
    ASSERT_GT(b.result, 0);
    EXPECT_EQ(SubField(b.telegram, 1), c.sub_field);
    EXPECT_EQ(b.terminal_id, c.terminal_id);
    EXPECT_EQ(SubField(b.telegram, 14), std::string("S-") + c.chars);
    Reg_DeleteKey(RegRoot::kCurrentUser,
                  (std::string(tlg::kShopKeyPrefix.text) + c.terminal_id).c_str());
  }
}

TEST_F(FixedRequestTest, TerminalIdThatIsNoKeyNameReadsNoShopItem) {
  StoreShopItem("12\\34", "NESTED");
  StoreShopItem("12\x01" "34", "CONTROL");
  for (const char* chars : {"12\\34", "12\x01" "34"}) {
    Built b = BuildFixed(Record({{6, chars}}));
    ASSERT_GT(b.result, 0);
    EXPECT_EQ(SubField(b.telegram, 14), "");
  }
}

struct FlagCase {
  const char* dongle;  // positions 16-18
  const char* flags;   // positions 19-21
  std::map<int, std::string> subs;
};

TEST_F(FixedRequestTest, DongleFlagIsTrimmedAndBlankFlagsGiveEmptySubFields) {
  const FlagCase cases[] = {
      {"AB ", "X Z", {{9, "AB"}, {10, "Z"}, {11, "X"}}},
      {"ABC", "XYZ", {{9, "ABC"}, {10, "Z"}, {11, "X"}, {12, "Y"}}},
      {" B ", "   ", {{9, " B"}}},
      {"   ", " Y ", {{12, "Y"}}},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(std::string(c.dongle) + "/" + c.flags);
    Built b = BuildFixed(Record({{16, c.dongle}, {19, c.flags}}));
    ASSERT_GT(b.result, 0);
    EXPECT_EQ(Fields(b.telegram)[1], FixedField1(c.subs));
  }
}

struct FixedBodyCase {
  std::vector<std::pair<size_t, std::string>> pieces;
  std::map<int, std::string> fields;
  int last;
};

TEST_F(FixedRequestTest, BodyItemsTheirConditionsAndTrimming) {
  const FixedBodyCase cases[] = {
      // "@", "P", "1" to "4": the expiry follows the card.
      {{{22, "@"}, {23, "C1"}, {60, "2812"}, {66, "1004"}, {107, "260301"}},
       {{2, "@C1"}, {3, "2812"}, {5, "1004"}, {8, "260301"}}, 17},
      {{{22, "4"}, {23, "C1"}, {60, "2812"}}, {{2, "4C1"}, {3, "2812"}}, 17},
      {{{22, "P"}, {23, "C1"}, {60, "2812"}}, {{2, "PC1"}, {3, "2812"}}, 17},
      // "O": the approval date follows the card and its own field is empty.
      {{{22, "O"}, {23, "C1"}, {60, "2812"}, {66, "1004"}, {107, "260301"}},
       {{2, "OC1"}, {3, "260301"}, {5, "1004"}}, 17},
      // No "G9" rule in this layout.
      {{{0, "G9"}, {22, "Q"}, {23, "C1"}, {60, "2812"}, {107, "260301"}},
       {{2, "QC1"}, {7, "260301"}}, 16},
      {{{0, "G9"}, {22, "@"}, {23, "C1"}, {60, "2812"}}, {{2, "@C1"}, {3, "2812"}}, 17},
      // A blank entry mode is empty: the card field is the card data alone.
      {{{22, " "}, {23, "C1"}, {60, "2812"}}, {{2, "C1"}}, 16},
      // The bonus expiry for "@", "P", "O", "1" to "4".
      {{{148, "O"}, {149, "9410"}, {186, "2901"}, {190, "BA1"}},
       {{12, "O9410"}, {13, "2901"}, {14, "BA1"}}, 17},
      {{{148, "Q"}, {149, "9410"}, {186, "2901"}, {190, "BA1"}}, {{12, "Q9410"}, {13, "BA1"}}, 16},
      // Trailing blanks are cut, leading and inner blanks stay; full widths are whole.
      {{{64, " 3"}, {66, "1 0 4"}, {75, std::string(20, '9')}, {113, " p w "}, {138, "9        "}},
       {{3, " 3"}, {4, "1 0 4"}, {5, std::string(20, '9')}, {8, " p w"}, {10, "9"}}, 16},
      {{{202, std::string(50, 'L')}}, {{14, std::string(50, 'L')}}, 16},
  };
  for (const FixedBodyCase& c : cases) {
    Built b = BuildFixed(Record(c.pieces));
    ASSERT_GT(b.result, 0);
    EXPECT_EQ(Body(b.telegram), FixedBody(c.fields, c.last));
  }
}

struct LengthCase {
  size_t length;      // record length; the text is "E" followed by the position's last digit
  bool long_password;
  std::string extra;  // the trailing extra field
};

std::string Digits(size_t from, size_t to) {
  std::string s;
  for (size_t i = from; i < to; ++i) s += static_cast<char>('0' + i % 10);
  return s;
}

TEST_F(FixedRequestTest, TrailingExtraRunsFromTheLayoutsEndToTheTextsEndAtMost210) {
  const LengthCase cases[] = {
      {252, false, ""},
      {253, false, Digits(252, 253)},
      {300, false, Digits(252, 300)},
      {462, false, Digits(252, 462)},
      {463, false, Digits(252, 462)},
      {600, false, Digits(252, 462)},
      {276, true, ""},
      {486, true, Digits(276, 486)},
      {700, true, Digits(276, 486)},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.length);
    std::string record = Record({{4, c.long_password ? "TP" : "PC"}}, c.length);
    const size_t start = c.long_password ? 276 : 252;
    if (c.length > start) record.replace(start, c.length - start, Digits(start, c.length));
    Built b = BuildFixed(record);
    ASSERT_GT(b.result, 0);
    const std::vector<std::string> f = Fields(b.telegram);
    ASSERT_EQ(f.size(), 17u);
    EXPECT_EQ(f[15], "");
    EXPECT_EQ(f[16], c.extra + "\x03");
  }
  // The extra is trimmed like every other body value.
  EXPECT_EQ(Fields(BuildFixed(Record({{252, "EX  "}}, 300)).telegram)[16], "EX\x03");
}

// A record shorter than its layout reads blanks where it has no characters.
TEST_F(FixedRequestTest, ShortRecordReadsBlanksPastItsEnd) {
  const std::string full = FullRecord();
  const std::string blank_telegram = BuildFixed(std::string(252, ' ')).telegram;
  EXPECT_EQ(BuildFixed("").telegram, blank_telegram);
  for (size_t length = 0; length <= 252; ++length) {
    SCOPED_TRACE(length);
    std::string padded = full.substr(0, length);
    padded.resize(252, ' ');
    Built shorter = BuildFixed(full.substr(0, length), "ABCD", "19454D0001EE");
    Built blank_padded = BuildFixed(padded, "ABCD", "19454D0001EE");
    ASSERT_GT(shorter.result, 0);
    ASSERT_EQ(ToHex(Bytes(shorter.telegram)), ToHex(Bytes(blank_padded.telegram)));
  }
  // A "TP" record of 115 characters: the long layout with blanks.
  Built b = BuildFixed(Record({{4, "TP"}, {113, "pw"}}, 0));
  ASSERT_GT(b.result, 0);
  EXPECT_EQ(Fields(b.telegram)[8], "pw");
  EXPECT_EQ(Fields(b.telegram)[16], "\x03");
}

TEST_F(FixedRequestTest, HeaderCharactersStandAsTheRecordHasThem) {
  SetMsgNo("S2", "12345");
  Built b = BuildFixed(Record({{0, "a b"}, {4, " T"}}), "", "", "S2");
  EXPECT_EQ(b.telegram.substr(1, 20), "ZKNG102030a b 1234 T");
  b = BuildFixed("X", "", "", "NONE");
  EXPECT_EQ(b.telegram.substr(1, 20), "ZKNG102030X   0001  ");
}

struct FixedEndingCase {
  const char* dsc;
  const char* sign_hex;
  const char* emv_hex;
  std::string ending;  // after the trailing extra "EX"
};

TEST_F(FixedRequestTest, EmvBlockAndSignBytesFromTheArguments) {
  const FixedEndingCase cases[] = {
      {"Y", "ABCD", "", "\xAB\xCD\x03"s},
      {"Y", "$ABC", "", "\xAB\x03"s},
      {"N", "ABCD", "", "\x03"},
      {" ", "ABCD", "", "\x03"},
      {"Y", "", "", "\x03"},
      {"N", "", "19454D0001EE", "\x1c\x19\x45\x4D\x00\x01\xEE\x1c\x03"s},
      {"N", "", "$19454D0001EE", "\x1c\x19\x45\x4D\x00\x01\xEE\x1c\x03"s},
      {"N", "", "18454D0001EE", "\x03"},
      {"Y", "ABCD", "19454D0001EE", "\x1c\x19\x45\x4D\x00\x01\xEE\x1c\xAB\xCD\x03"s},
  };
  for (const FixedEndingCase& c : cases) {
    SCOPED_TRACE(std::string(c.dsc) + " / " + c.sign_hex + " / " + c.emv_hex);
    Built b = BuildFixed(Record({{147, c.dsc}, {252, "EX"}}), c.sign_hex, c.emv_hex);
    ASSERT_GT(b.result, 0);
    const size_t at = b.telegram.find("\x1c" "EX");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(ToHex(Bytes(b.telegram.substr(at + 3))), ToHex(Bytes(c.ending)));
    ExpectCrcTrailer(b);
  }
}

TEST_F(FixedRequestTest, TelegramMayFillTheAreaUpToTheTrailer) {
  const std::string record = Record({{147, "Y"}, {6, "123456"}});
  const int base = BuildFixed(record).result;
  std::string hex;
  for (size_t i = 0; i < kTelegramAreaCapacity - kTrailerRoom - size_t(base); ++i) hex += "C3";
  Built b = BuildFixed(record, hex.c_str());
  ASSERT_EQ(b.result, 4094);
  ExpectCrcTrailer(b);
  hex += "C3";
  b = BuildFixed(record, hex.c_str());
  EXPECT_EQ(b.result, kTlgNoRoom);
  for (uint8_t byte : b.area) ASSERT_EQ(byte, 0);
  for (char c : b.terminal_id_area) ASSERT_EQ(c, 0);
  // An EMV argument that does not fit: refused in the same way.
  b = BuildFixed(record, "", ("19" + std::string(8200, '0')).c_str());
  EXPECT_EQ(b.result, kTlgNoRoom);
  EXPECT_EQ(BuildFixed(record, "", "", "", 0).result, kTlgNoRoom);
}

TEST_F(FixedRequestTest, NullArgumentsReadAsEmpty) {
  std::vector<uint8_t> out(kTelegramAreaCapacity, 0);
  const int n = Tlg_BuildFixedRequest(nullptr, nullptr, nullptr, out.data(), out.size(), nullptr,
                                      nullptr);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(out.begin(), out.begin() + n), BuildFixed("").telegram);
}

}  // namespace
}  // namespace vork::test
