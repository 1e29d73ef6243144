// The general request telegram of the key=value road, byte for byte with a frozen clock: the
// header, the terminal field, the body items and their conditions, the EmvBlock, the sign bytes,
// the outputs beside the telegram, the CRC-16 behind it, and input that does not fit the area.
#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "support/request_fixture.h"
#include "state/state.h"
#include "telegram/request.h"

namespace vork::test {
namespace {

using namespace std::string_literals;

// Written out with every value empty: "A", ten blanks, seven '#', twelve blanks, "5214", '#',
// three blanks and twelve '#'.
const std::string kEmptyField1 = "A          #######            5214#   ############";
const std::string kEmptyTelegram = "\x02" "ZKNG102030  = 0001  " "\x1c" + kEmptyField1 +
                                   std::string(15, '\x1c') + "\x03";

// Field 1 with the given sub-fields (1-based) replacing those of the empty request.
std::string Field1(const std::map<int, std::string>& subs) {
  std::map<int, std::string> all = {{1, "A          "}, {8, "            5214"}, {9, "   "}};
  for (const auto& [n, text] : subs) all[n] = text;
  std::string out;
  for (int n = 1; n <= 21; ++n) {
    if (n > 1) out += '#';
    out += all[n];
  }
  return out;
}

std::string JoinFields(std::initializer_list<std::string> fields) {
  std::string out;
  bool first = true;
  for (const std::string& f : fields) {
    if (!first) out += '|';
    out += f;
    first = false;
  }
  return out;
}

// The telegram of the empty request without its ETX: what an EMV block or sign bytes follow.
std::string EmptyBodyEnd() { return kEmptyTelegram.substr(0, kEmptyTelegram.size() - 1); }

TEST_F(RequestTest, EmptyRequestGivesThe88ByteTelegram) {
  Built b = BuildTagged("");
  ASSERT_EQ(b.result, 88);
  EXPECT_EQ(kEmptyTelegram.size(), 88u);
  EXPECT_EQ(ToHex(Bytes(b.telegram)), ToHex(Bytes(kEmptyTelegram)));
  EXPECT_EQ(b.terminal_id, "");
  EXPECT_EQ(b.sign_length, 0);
  // Nothing after the ETX: the rest of out stays zero (no NUL is written, none is needed).
  for (size_t i = 88; i < b.area.size(); ++i) ASSERT_EQ(b.area[i], 0) << i;
  for (char c : b.pos_tran_no) ASSERT_EQ(c, 0);
  EXPECT_EQ(StoredSwNo(), "");
  ExpectCrcTrailer(b);
}

TEST_F(RequestTest, NullArgumentsReadAsEmpty) {
  std::vector<uint8_t> out(kTelegramAreaCapacity, 0);
  EXPECT_EQ(Tlg_BuildTaggedRequest(nullptr, nullptr, nullptr, out.data(), out.size(), nullptr,
                                   nullptr, nullptr, nullptr),
            88);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 88), kEmptyTelegram);
}

TEST_F(RequestTest, EveryFieldSetGivesTheWholeTelegram) {
  SetMsgNo("SHOP1", "0042");
  SetMsgNo("VORK", "0777");
  Built b = BuildTagged(
      "S01=MK;S02=D1;S03=1;S04=PC;S05=1234567890;S06=DG1;S07=ABC;S08=@;S09=4111111111111111;"
      "S10=2812;S11=00;S12=1004;S13=0;S14=12345678;S15=260301;S16=pw;S17=10;S18=91;S19=Y;"
      "S20=O;S21=9410;S22=2901;S23=BA1;S24=LOG1;S25=LOG2;S26=EXT;S27=TSN1;S28=CON1;S29=#SW1;"
      "S30=99999999;S31=19454D0001FF;S32=HW;S33=K1;S34=X1;S35=PK;S36=PV;S37=PS;S38=RC;S39=RS;"
      "S40=POS77;S41=##HW2",
      "ABCD", "$19454D0003AABBCC", "SHOP1");
  const std::string expected =
      "\x02" "MKK1102030D1=10042PC"
      "\x1c" "A1234567890####TSN1#M##CON1        5214#DG1#C#A#B##PK#PV#PS###SW1#HW2#"
      "\x1c" "@4111111111111111" "\x1c" "2812" "\x1c" "00" "\x1c" "1004" "\x1c" "0"
      "\x1c" "12345678" "\x1c" "260301" "\x1c" "pw" "\x1c" "10" "\x1c" "91" "\x1c" "YXOX1"
      "\x1c" "O9410" "\x1c" "2901" "\x1c" "BA1" "\x1c" "LOG1" "\x1c" "LOG2" "\x1c" "HW^EXT"
      "\x1c\x19\x45\x4D\x00\x03\xAA\xBB\xCC\x1c" "\xAB\xCD\x03"s;
  ASSERT_EQ(b.result, static_cast<int>(expected.size()));
  EXPECT_EQ(ToHex(Bytes(b.telegram)), ToHex(Bytes(expected)));
  EXPECT_EQ(b.terminal_id, "1234567890");
  EXPECT_EQ(b.sign_length, 2);
  EXPECT_EQ(std::string(b.pos_tran_no.data()), "POS77");
  EXPECT_EQ(StoredSwNo(), "#SW1");
  ExpectCrcTrailer(b);
}

struct HeaderCase {
  const char* request;
  const char* stored_msgno;  // MSGNO of section "VORK", nullptr for none
  const char* header;        // bytes 1 to 20
};

TEST_F(RequestTest, HeaderTakesItsPartsCutPaddedOrDefaulted) {
  const HeaderCase cases[] = {
      {"", nullptr, "ZKNG102030  = 0001  "},
      {"S01=M;S33=K", nullptr, "ZKNG102030  = 0001  "},          // fewer than two: defaults
      {"S01=MAKER;S33=KEYS", nullptr, "MAKE102030  = 0001  "},   // longer: cut to two
      {"MAKERCD=AB;ENCKEY=CD", nullptr, "ABCD102030  = 0001  "},
      {"S02=D", nullptr, "ZKNG102030D = 0001  "},               // padded with a blank
      {"S02=G9X;S03=AB;S04=T", nullptr, "ZKNG102030G9=A0001T "},
      {"S04=STX", nullptr, "ZKNG102030  = 0001ST"},
      {"", "", "ZKNG102030  = 0001  "},                          // empty MSGNO
      {"", "0042", "ZKNG102030  = 0042  "},
      {"", "12345", "ZKNG102030  = 1234  "},                     // first four characters
      {"", "7", "ZKNG102030  = 0007  "},                         // shorter: '0' on the left
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(std::string(c.request) + " / " + (c.stored_msgno ? c.stored_msgno : "none"));
    Ini_WriteString("VORK", "MSGNO", Paths().ini_path, c.stored_msgno);
    Built b = BuildTagged(c.request);
    ASSERT_GT(b.result, 21);
    EXPECT_EQ(b.telegram.substr(1, 20), c.header);
  }
}

TEST_F(RequestTest, MessageNumberComesFromTheCallersSectionAndTimeFromTheClock) {
  SetMsgNo("VORK", "0005");
  SetMsgNo("SHOP", "0123");
  SetClock(MakeTime(2026, 1, 2, 3, 4, 5));
  EXPECT_EQ(BuildTagged("", "", "", "SHOP").telegram.substr(1, 20), "ZKNG030405  = 0123  ");
  EXPECT_EQ(BuildTagged("", "", "", "").telegram.substr(1, 20), "ZKNG030405  = 0005  ");
  SetClock(MakeTime(2026, 12, 31, 23, 59, 59));
  EXPECT_EQ(BuildTagged("", "", "", "OTHER").telegram.substr(1, 20), "ZKNG235959  = 0001  ");
  // The build reads the number and never advances it.
  EXPECT_EQ(BuildTagged("", "", "", "SHOP").telegram.substr(15, 4), "0123");
}

struct TerminalCase {
  const char* request;
  std::map<int, std::string> subs;
  const char* terminal_id;
};

TEST_F(RequestTest, TerminalFieldSubFields) {
  const TerminalCase cases[] = {
      {"S05=123456", {{1, "A0123456   "}}, "0123456"},
      {"S05=1234567", {{1, "A1234567   "}}, "1234567"},
      {"S05=12345678901234", {{1, "A1234567890"}}, "1234567890"},
      {"S05=12 45", {{1, "A12 45     "}}, "12 45"},
      {"S05=12345", {{1, "A12345     "}}, "12345"},
      {"S07=TRF", {{10, "F"}, {11, "T"}, {12, "R"}}, ""},
      {"S07=TR", {}, ""},
      {"S07=TRFX", {{10, "F"}, {11, "T"}, {12, "R"}}, ""},
      {"S27=TSN1", {{5, "TSN1"}, {6, "M"}}, ""},
      {"S28=ABCDEFGHIJKLMN", {{8, "ABCDEFGHIJKL5214"}}, ""},
      {"S28=C1", {{8, "C1          5214"}}, ""},
      {"S06=ABCD", {{9, "ABC"}}, ""},
      {"S06=A", {{9, "A  "}}, ""},
      {"S35=K;S36=V;S37=S", {{14, "K"}, {15, "V"}, {16, "S"}}, ""},
      {"S29=#SW1", {{19, "SW1"}}, ""},
      {"S29=###", {}, ""},
      {"S41=##HW#2", {{20, "HW#2"}}, ""},
  };
  for (const TerminalCase& c : cases) {
    SCOPED_TRACE(c.request);
    Built b = BuildTagged(c.request);
    ASSERT_GT(b.result, 0);
    EXPECT_EQ(Fields(b.telegram)[1], Field1(c.subs));
    EXPECT_EQ(b.terminal_id, c.terminal_id);
  }
}

TEST_F(RequestTest, SwNumberIsStoredWholeAndOnlyWhenGiven) {
  BuildTagged("S29=#SW1");
  EXPECT_EQ(StoredSwNo(), "#SW1");
  BuildTagged("S12=1004");
  EXPECT_EQ(StoredSwNo(), "#SW1");
  BuildTagged("SWNUMBER=###");
  EXPECT_EQ(StoredSwNo(), "###");
}

struct BodyCase {
  const char* request;
  std::string body;  // fields 2 on, '|' between them
};

TEST_F(RequestTest, BodyItemsAndTheirConditions) {
  const std::string nine_empty = "|||||||||";  // the nine items after the approval date
  const BodyCase cases[] = {
      {"", JoinFields({"", "", "", "", "", "", "", "", "", "", "", "", "", "", ""})},
      // An expiry after the card moves the amount to field 5.
      {"S08=@;S09=C1;S10=2812;S12=1004;S15=260301",
       JoinFields({"@C1", "2812", "", "1004", "", "", "260301"}) + nine_empty},
      {"S08=P;S09=C1;S10=2812;S12=1004;S15=260301",
       JoinFields({"PC1", "2812", "", "1004", "", "", "260301"}) + nine_empty},
      {"S08=1;S09=C1;S10=2812;S12=1004;S15=260301",
       JoinFields({"1C1", "2812", "", "1004", "", "", "260301"}) + nine_empty},
      {"S08=4;S09=C1;S10=2812;S12=1004;S15=260301",
       JoinFields({"4C1", "2812", "", "1004", "", "", "260301"}) + nine_empty},
      {"S08=5;S09=C1;S10=2812;S12=1004;S15=260301",
       JoinFields({"5C1", "", "1004", "", "", "260301"}) + nine_empty},
      // "O": the prior date follows the card and the approval-date field is empty.
      {"S08=O;S09=C1;S10=2812;S12=1004;S15=260301",
       JoinFields({"OC1", "260301", "", "1004", "", "", ""}) + nine_empty},
      // "G9": the expiry follows the card, unless the prior date does.
      {"S02=G9;S08=Q;S09=C1;S10=2812;S15=260301",
       JoinFields({"QC1", "2812", "", "", "", "", "260301"}) + nine_empty},
      {"S02=G9;S09=C1;S10=2812", JoinFields({"C1", "2812", "", "", "", "", ""}) + nine_empty},
      {"S02=G9;S08=O;S09=C1;S10=2812;S15=260301",
       JoinFields({"OC1", "260301", "", "", "", "", ""}) + nine_empty},
      // The bonus expiry, for "O" too; fields from the bonus approval number move up.
      {"S20=O;S21=9410;S22=2901;S23=BA",
       JoinFields({"", "", "", "", "", "", "", "", "", "", "O9410", "2901", "BA", "", "", ""})},
      {"S20=@;S21=9410;S22=2901",
       JoinFields({"", "", "", "", "", "", "", "", "", "", "@9410", "2901", "", "", "", ""})},
      {"S20=Q;S21=9410;S22=2901",
       JoinFields({"", "", "", "", "", "", "", "", "", "", "Q9410", "", "", "", ""})},
      // The DSC flag with and without XO, the partner code with and without the extra.
      {"S19=N;S32=;S26=E1",
       JoinFields({"", "", "", "", "", "", "", "", "", "N", "", "", "", "", "E1"})},
      {"S19=Y;S34=X1;S32=H",
       JoinFields({"", "", "", "", "", "", "", "", "", "YXOX1", "", "", "", "", "H^"})},
      {"S34=X1;S32=H;S26=E1",
       JoinFields({"", "", "", "", "", "", "", "", "", "XOX1", "", "", "", "", "H^E1"})},
      // Every other value whole and in its field; RTRANCODE and RTRANSEQ are not sent.
      {"S11=03;S12=1004;S13=20;S14=A1;S15=D1;S16=P1;S17=T1;S18=V1;S24=L1;S25=L2;S38=RC;S39=RS",
       JoinFields({"", "03", "1004", "20", "A1", "D1", "P1", "T1", "V1", "", "", "", "L1", "L2",
                   ""})},
      {"S12=10=04", JoinFields({"", "", "10=04", "", "", "", "", "", "", "", "", "", "", "", ""})},
  };
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.request);
    Built b = BuildTagged(c.request);
    ASSERT_GT(b.result, 0);
    EXPECT_EQ(Body(b.telegram), c.body);
  }
}

struct BlockCase {
  const char* request;
  const char* sign_hex;
  const char* emv_hex;
  std::string tail;  // the bytes after the empty request's last field, ETX included
  int sign_length;
};

TEST_F(RequestTest, EmvBlockAndSignBytesFollowTheLastField) {
  const BlockCase cases[] = {
      {"", "", "19454D0003AABBCC", "\x1c\x19\x45\x4D\x00\x03\xAA\xBB\xCC\x1c\x03"s, 0},
      {"", "", "$19454D0003AABBCC", "\x1c\x19\x45\x4D\x00\x03\xAA\xBB\xCC\x1c\x03"s, 0},
      {"", "", "19454d0001ee", "\x1c\x19\x45\x4D\x00\x01\xEE\x1c\x03"s, 0},
      {"", "", "$19454D0001EEF", "\x1c\x19\x45\x4D\x00\x01\xEE\x1c\x03"s, 0},  // odd: F ignored
      {"", "", "19", "\x1c\x19\x1c\x03", 0},
      {"", "", "18454D0003AABBCC", "\x03", 0},
      {"", "", "1", "\x03", 0},
      {"", "", "$1", "\x03", 0},
      // An argument that fails the test lets a passing EMV value be used instead.
      {"S31=19454D0001FF", "", "18454D0001EE", "\x1c\x19\x45\x4D\x00\x01\xFF\x1c\x03"s, 0},
      {"EMV=$19454D0001FF", "", "", "\x1c\x19\x45\x4D\x00\x01\xFF\x1c\x03"s, 0},
      {"S31=$19", "", "", "\x1c\x19\x1c\x03", 0},
      {"S31=19", "", "", "\x03", 0},  // the value needs more than two characters
      {"S31=19454D0001FF", "", "19454D0001EE", "\x1c\x19\x45\x4D\x00\x01\xEE\x1c\x03"s, 0},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(std::string(c.request) + " / " + c.emv_hex);
    Built b = BuildTagged(c.request, c.sign_hex, c.emv_hex);
    ASSERT_GT(b.result, 0);
    EXPECT_EQ(ToHex(Bytes(b.telegram)), ToHex(Bytes(EmptyBodyEnd() + c.tail)));
    EXPECT_EQ(b.sign_length, c.sign_length);
  }
}

TEST_F(RequestTest, SignBytesStandBeforeTheEtxAndAreCountedAsDecoded) {
  const BlockCase cases[] = {
      {"S19=Y", "ABCD", "", "\xAB\xCD\x03", 2},
      {"S19=Y", "$ABCDEF", "", "\xAB\xCD\xEF\x03", 3},
      {"S19=Y", "$ABC", "", "\xAB\x03", 1},  // "$" and an odd number of digits
      {"S19=Y", "ABC", "", "\xAB\x03", 1},
      {"S19=Y", "$", "", "\x03", 0},
      {"S19=YES", "ABCD", "", "\xAB\xCD\x03", 2},
      {"S19=N", "ABCD", "", "\x03", 0},
      {"S19=Y;S30=ABCDEF", "", "", "\x03", 0},  // a SIGN value needs more than six characters
      {"S19=Y;S30=ABCDEF01", "", "", "\xAB\xCD\xEF\x01\x03", 4},
      {"S19=Y;SIGN=$ABCDEF", "", "", "\xAB\xCD\xEF\x03", 3},
      {"S19=Y;S30=ABCDEF01", "1234", "", "\x12\x34\x03", 2},  // the argument wins
      {"S19=N;S30=ABCDEF01", "", "", "\x03", 0},
      // After an EmvBlock the sign bytes follow its closing FS directly.
      {"S19=Y", "ABCD", "19454D0001EE", "\x1c\x19\x45\x4D\x00\x01\xEE\x1c\xAB\xCD\x03"s, 2},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(std::string(c.request) + " / " + c.sign_hex);
    Built b = BuildTagged(c.request, c.sign_hex, c.emv_hex);
    ASSERT_GT(b.result, 0);
    // The empty request's fields with the DSC flag in field 11, then the tail.
    const std::string request = c.request;
    const std::string dscyn = request.substr(4, request.find(';') - 4);
    const std::string head = "\x02" "ZKNG102030  = 0001  " "\x1c" + kEmptyField1 +
                             std::string(10, '\x1c') + dscyn + std::string(5, '\x1c');
    EXPECT_EQ(ToHex(Bytes(b.telegram)), ToHex(Bytes(head + c.tail)));
    EXPECT_EQ(b.sign_length, c.sign_length);
    ExpectCrcTrailer(b);
  }
}

TEST_F(RequestTest, PosTransactionNumberIsHandedBackWithoutNul) {
  Built b = BuildTagged("S40=POS77");
  EXPECT_EQ(std::string(b.pos_tran_no.data(), 5), "POS77");
  for (size_t i = 5; i < b.pos_tran_no.size(); ++i) ASSERT_EQ(b.pos_tran_no[i], 0);
  const std::string longest(255, '7');
  b = BuildTagged("POSTRANNO=" + longest + "999");  // cut at its slot
  EXPECT_EQ(std::string(b.pos_tran_no.data(), 255), longest);
  EXPECT_EQ(b.pos_tran_no[255], 0);
}

// ---------------------------------------------------------------- input that does not fit

// The area is 4,096 bytes; the telegram may take 4,094 of them, leaving the CRC-16 its two.
TEST_F(RequestTest, TelegramMayFillTheAreaUpToTheTrailer) {
  const int base = BuildTagged("S19=Y").result;  // the empty request with DSC flag "Y"
  ASSERT_EQ(base, 89);
  const size_t fits = kTelegramAreaCapacity - kTrailerRoom - static_cast<size_t>(base);
  std::string hex;
  for (size_t i = 0; i < fits; ++i) hex += "A5";
  Built b = BuildTagged("S19=Y", hex.c_str());
  ASSERT_EQ(b.result, 4094);
  EXPECT_EQ(b.sign_length, static_cast<int>(fits));
  EXPECT_EQ(static_cast<uint8_t>(b.telegram[4093]), 0x03);
  ExpectCrcTrailer(b);  // 4,096 bytes with the trailer

  hex += "A5";
  SetMsgNo("VORK", "0009");
  b = BuildTagged("S19=Y;S29=#SW;S40=P1;S05=123456", hex.c_str());
  EXPECT_EQ(b.result, kTlgNoRoom);
  EXPECT_EQ(b.sign_length, 0);
  for (uint8_t byte : b.area) ASSERT_EQ(byte, 0);
  for (char c : b.terminal_id_area) ASSERT_EQ(c, 0);
  for (char c : b.pos_tran_no) ASSERT_EQ(c, 0);
  EXPECT_EQ(StoredSwNo(), "");
}

TEST_F(RequestTest, SmallerOutLeavesRoomForTheTrailerToo) {
  EXPECT_EQ(BuildTagged("", "", "", "", 89).result, kTlgNoRoom);
  EXPECT_EQ(BuildTagged("", "", "", "", 90).result, 88);
  EXPECT_EQ(BuildTagged("", "", "", "", 0).result, kTlgNoRoom);
}

// Sign and EMV hex arguments of any length, with or without '$', even or odd: a telegram with
// every byte decoded, or kTlgNoRoom and nothing written.
TEST_F(RequestTest, HexArgumentsOfAnyLengthEndWithADefinedResult) {
  const int base = BuildTagged("S19=Y").result;
  const size_t room = kTelegramAreaCapacity - kTrailerRoom;
  const size_t edge = 2 * (room - static_cast<size_t>(base));  // the most sign digits that fit
  for (size_t digits : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{4}, edge - 1, edge,
                        edge + 1, edge + 2, size_t{8191}, size_t{8192}, size_t{100001}}) {
    for (const char* mark : {"", "$"}) {
      const std::string hex = std::string(mark) + std::string(digits, 'F');
      SCOPED_TRACE(std::to_string(digits) + (mark[0] ? " after $" : ""));
      const size_t bytes = digits / 2;

      Built sign = BuildTagged("S19=Y", hex.c_str());
      if (static_cast<size_t>(base) + bytes <= room) {
        ASSERT_EQ(sign.result, base + static_cast<int>(bytes));
        EXPECT_EQ(sign.sign_length, static_cast<int>(bytes));
      } else {
        EXPECT_EQ(sign.result, kTlgNoRoom);
        EXPECT_EQ(sign.sign_length, 0);
      }

      const std::string emv = std::string(mark) + "19" + std::string(digits, '0');
      Built block = BuildTagged("", "", emv.c_str());
      const size_t block_bytes = (digits + 2) / 2;
      if (88 + 2 + block_bytes <= room) {
        EXPECT_EQ(block.result, 88 + 2 + static_cast<int>(block_bytes));
      } else {
        EXPECT_EQ(block.result, kTlgNoRoom);
        for (uint8_t byte : block.area) ASSERT_EQ(byte, 0);
      }
    }
  }
}

TEST_F(RequestTest, ValuesLongerThanTheirSlotsAreCut) {
  const std::string card(300, '4');
  const std::string extra(1100, 'E');
  Built b = BuildTagged("S09=" + card + ";S26=" + extra + ";S12=1004");
  ASSERT_GT(b.result, 0);
  std::vector<std::string> f = Fields(b.telegram);
  EXPECT_EQ(f[2], std::string(255, '4'));
  EXPECT_EQ(f[4], "1004");
  EXPECT_EQ(f[16], std::string(1023, 'E') + "\x03");
}

TEST_F(RequestTest, RequestTextOf4096OrMoreCharactersIsReadUpTo4095) {
  // The pair after the first 4,095 characters is not read.
  std::string text = "S12=1004;S26=" + std::string(4080, 'x') + ";S13=77";
  ASSERT_GE(text.size(), 4096u);
  Built b = BuildTagged(text);
  ASSERT_GT(b.result, 0);
  std::vector<std::string> f = Fields(b.telegram);
  EXPECT_EQ(f[4], "1004");
  EXPECT_EQ(f[5], "");
  EXPECT_EQ(f[16], std::string(1023, 'x') + "\x03");
}

TEST_F(RequestTest, RequestWhoseValuesOverfillTheAreaIsRefused) {
  // Within 4,095 characters of text: values that, with the fixed parts, pass 4,094 bytes.
  std::string text = "S26=" + std::string(1023, 'E');
  for (const char* tag : {"S09", "S11", "S12", "S13", "S14", "S15", "S16", "S17", "S18", "S21",
                          "S23"}) {
    text += std::string(";") + tag + "=" + std::string(255, '1');
  }
  text += ";S24=" + std::string(200, 'L');
  ASSERT_LE(text.size(), 4095u);
  Built b = BuildTagged(text + ";S29=#SW");
  EXPECT_EQ(b.result, kTlgNoRoom);
  for (uint8_t byte : b.area) ASSERT_EQ(byte, 0);
  EXPECT_EQ(StoredSwNo(), "");
  // Without the last value it fits.
  text.resize(text.size() - 200 - 5);
  EXPECT_GT(BuildTagged(text).result, 3800);
}

}  // namespace
}  // namespace vork::test
