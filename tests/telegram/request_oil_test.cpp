// The oil-station request telegram, byte for byte with a frozen clock: the shop block from the
// registry, the oil-station dictionary's own rows, the body with the EMV field that is always
// there, the sign bytes, and the telegram-area bound.
#include <gtest/gtest.h>

#include <map>
#include <string>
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

// Field 1 of the oil-station request, 20 sub-fields.
std::string OilField1(const std::map<int, std::string>& subs = {}) {
  return SubFieldsJoined(20, subs,
                         {{1, "A          "}, {8, "            5214"}, {9, "   "}, {15, "214"},
                          {16, "D5214"}});
}

const std::string kOilHeader = "\x02" "ZKNG102030  = 0001  ";
// Without any value: the twenty body items empty, the EMV field empty, ETX.
const std::string kEmptyOil = kOilHeader + "\x1c" + OilField1() + std::string(20, '\x1c') +
                              "\x1c\x1c\x03";

class OilRequestTest : public RequestTest {};

TEST_F(OilRequestTest, EmptyRequestGivesEveryFieldEmptyAndTheEmvFieldClosed) {
  Built b = BuildOil("");
  EXPECT_EQ(OilField1(), "A          #######            5214#   ######214#D5214####");
  ASSERT_EQ(b.result, 102);
  EXPECT_EQ(ToHex(Bytes(b.telegram)), ToHex(Bytes(kEmptyOil)));
  EXPECT_EQ(b.terminal_id, "");
  EXPECT_EQ(b.sign_length, 0);
  for (size_t i = 102; i < b.area.size(); ++i) ASSERT_EQ(b.area[i], 0) << i;
  EXPECT_EQ(StoredSwNo(), "");
  ExpectCrcTrailer(b);
}

TEST_F(OilRequestTest, EveryFieldSetGivesTheWholeTelegram) {
  SetMsgNo("SHOP1", "0042");
  StoreShopItem("0123456", "S5");
  StoreModVer("MV");
  Built b = BuildOil(
      "S01=MK;S02=D1;S03=1;S04=PC;S05=123456;S06=DG1;S07=ABC;S08=@;S09=4111111111111111;"
      "S10=2812;S11=00;S12=1004;S13=0;S14=12345678;S15=260301;S16=pw;S17=10;S18=91;S19=Y;"
      "S20=O;S21=9410;S22=2901;S23=BA1;S24=LOG1;S25=LOG2;S26=EXT;S27=TSN1;S28=CON1;S29=#SW1;"
      "S30=99999999;S31=19454D0001FF;S32=HW;S33=K1;S34=OT;S35=OC;S36=1650;S37=05;S38=RV1;"
      "S39=RV2;S40=X1;S41=HW2",
      "ABCD", "$19454D0003AABBCC", "SHOP1");
  const std::string expected =
      "\x02" "MKK1102030D1=10042PC"
      "\x1c" "A0123456   ####TSN1#M##CON1        5214#DG1#C#A#B##S5#214#D5214/MV###SW1#"
      "\x1c" "@4111111111111111" "\x1c" "2812" "\x1c" "00" "\x1c" "1004" "\x1c" "0"
      "\x1c" "12345678" "\x1c" "260301" "\x1c" "pw" "\x1c" "10" "\x1c" "91" "\x1c" "EXT"
      "\x1c" "OT" "\x1c" "OC" "\x1c" "1650" "\x1c" "05" "\x1c" "O9410" "\x1c" "2901"
      "\x1c" "LOG1" "\x1c" "LOG2" "\x1c" "YXOX1" "\x1c" "RV1" "\x1c" "RV2"
      "\x1c\x19\x45\x4D\x00\x03\xAA\xBB\xCC\x1c" "\xAB\xCD\x03"s;
  ASSERT_EQ(b.result, static_cast<int>(expected.size()));
  EXPECT_EQ(ToHex(Bytes(b.telegram)), ToHex(Bytes(expected)));
  EXPECT_EQ(b.terminal_id, "0123456");
  EXPECT_EQ(b.sign_length, 2);
  EXPECT_EQ(StoredSwNo(), "#SW1");
  ExpectCrcTrailer(b);
}

struct ShopCase {
  const char* what;
  const char* request;
  std::vector<std::pair<std::string, std::string>> items;  // terminal key, "5002"
  const char* modver;                                       // nullptr: not stored
  std::map<int, std::string> subs;
};

TEST_F(OilRequestTest, ShopBlockComesFromTheTerminalsKeyAndMODVER) {
  const std::string big(1023, 'v');
  const ShopCase cases[] = {
      {"both", "S05=1234567890", {{"1234567890", "S5"}}, "MV",
       {{1, "A1234567890"}, {14, "S5"}, {16, "D5214/MV"}}},
      {"without MODVER", "S05=1234567890", {{"1234567890", "S5"}}, nullptr,
       {{1, "A1234567890"}, {14, "S5"}}},
      {"empty MODVER", "S05=1234567890", {{"1234567890", "S5"}}, "",
       {{1, "A1234567890"}, {14, "S5"}}},
      {"without 5002", "S05=1234567890", {}, "MV", {{1, "A1234567890"}, {16, "D5214/MV"}}},
      {"another terminal's item", "S05=1234567890", {{"1234567899", "S5"}}, nullptr,
       {{1, "A1234567890"}}},
      // The six-character id is the key "0" and the six; the key of the six alone is not read.
      {"six characters", "S05=123456", {{"0123456", "S5"}, {"123456", "XX"}}, nullptr,
       {{1, "A0123456   "}, {14, "S5"}}},
      {"trailing blanks cut", "S05=ABC", {{"ABC", "S5"}}, nullptr,
       {{1, "AABC       "}, {14, "S5"}}},
      {"blank inside", "S05=AB CD", {{"AB CD", "S5"}}, nullptr, {{1, "AAB CD     "}, {14, "S5"}}},
      // Cut to ten characters: the key is named by those ten.
      {"cut to ten", "S05=12345678901234", {{"1234567890", "S5"}}, nullptr,
       {{1, "A1234567890"}, {14, "S5"}}},
      {"values whole", "S05=T1", {{"T1", "S5#x"}}, big.c_str(),
       {{1, "AT1        "}, {14, "S5#x"}, {16, "D5214/" + big}}},
  };
  for (const ShopCase& c : cases) {
    SCOPED_TRACE(c.what);
    Reg_DeleteValue(RegRoot::kCurrentUser, kVorkPosInfoKey, kPosInfoModver);
    for (const auto& [key, value] : c.items) StoreShopItem(key, value);
    if (c.modver != nullptr) StoreModVer(c.modver);
    Built b = BuildOil(c.request);
    ASSERT_GT(b.result, 0);
    EXPECT_EQ(Fields(b.telegram)[1], OilField1(c.subs));
    for (const auto& [key, value] : c.items) {
      Reg_DeleteKey(RegRoot::kCurrentUser, (std::string(tlg::kShopKeyPrefix.text) + key).c_str());
    }
  }
}

// A terminal id only names its own key below ShopInfo: one with a backslash would reach a key
// further down, one with a control byte no key of the shop information, and no id none at all.
TEST_F(OilRequestTest, TerminalIdThatIsNoKeyNameReadsNoShopItem) {
  StoreShopItem("AB\\CD", "NESTED");
  StoreShopItem("AB\x01" "CD", "CONTROL");
  StoreShopItem("AB\x7F" "CD", "DELETE");
  StoreShopItem("", "PARENT");
  for (const char* tid : {"AB\\CD", "AB\x01" "CD", "AB\x7F" "CD", "", "          "}) {
    SCOPED_TRACE(ToHex(Bytes(tid)));
    Built b = BuildOil(std::string("S05=") + tid);
    ASSERT_GT(b.result, 0);
    EXPECT_EQ(SubField(b.telegram, 14), "");
  }
  StoreShopItem("AB", "PLAIN");  // the same ids without the refused byte are read
  EXPECT_EQ(SubField(BuildOil("S05=AB").telegram, 14), "PLAIN");
}

TEST_F(OilRequestTest, ShopValueTooLongForItsAreaReadsAsMissing) {
  StoreShopItem("T1", std::string(1024, 's'));
  StoreModVer(std::string(1024, 'm'));
  Built b = BuildOil("S05=T1");
  ASSERT_GT(b.result, 0);
  EXPECT_EQ(Fields(b.telegram)[1], OilField1({{1, "AT1        "}}));
}

struct OilBodyCase {
  const char* request;
  std::map<int, std::string> fields;  // body fields by number; the others empty
  int last;                           // the last item's field number
};

// The oil-station body: 20 items from field 2 to field 21 without conditional items.
std::string OilBody(const std::map<int, std::string>& fields, int last) {
  std::string out;
  for (int n = 2; n <= last; ++n) {
    if (n > 2) out += '|';
    auto it = fields.find(n);
    if (it != fields.end()) out += it->second;
  }
  return out + "||";  // the EMV field and what follows its closing FS
}

TEST_F(OilRequestTest, BodyItemsTheirFieldsAndConditions) {
  const OilBodyCase cases[] = {
      {"", {}, 21},
      {"S12=1004;S26=E1;S21=9410;S20=Q;S19=N;S38=R1;S39=R2",
       {{4, "1004"}, {11, "E1"}, {16, "Q9410"}, {19, "N"}, {20, "R1"}, {21, "R2"}}, 21},
      // The oil-station rows 34 to 40; S34 is the station type here, not XO.
      {"S34=OT;S35=OC;S36=1650;S37=05;S38=R1;S39=R2",
       {{12, "OT"}, {13, "OC"}, {14, "1650"}, {15, "05"}, {20, "R1"}, {21, "R2"}}, 21},
      {"OILTYPE=OT;OILCODE=OC;OILAMOUNT=1650;POINTPER=05;RESERVED1=R1;RESERVED2=R2",
       {{12, "OT"}, {13, "OC"}, {14, "1650"}, {15, "05"}, {20, "R1"}, {21, "R2"}}, 21},
      {"S19=Y;S40=X1", {{19, "YXOX1"}}, 21},
      {"S19=Y;XO=X1", {{19, "YXOX1"}}, 21},
      {"S40=X1", {{19, "XOX1"}}, 21},
      // General fields that this telegram does not carry.
      {"S23=BA;S32=HW;POSPGKIND=K;POSTRANNO=P;HWNUMBER=H;S41=H", {}, 21},
      // "O": the approval date follows the card and its own field is empty.
      {"S08=O;S09=C1;S10=2812;S15=260301;S12=1004",
       {{2, "OC1"}, {3, "260301"}, {5, "1004"}}, 22},
      {"S08=@;S09=C1;S10=2812;S15=260301;S12=1004",
       {{2, "@C1"}, {3, "2812"}, {5, "1004"}, {8, "260301"}}, 22},
      {"S02=G9;S08=Q;S09=C1;S10=2812;S15=260301",
       {{2, "QC1"}, {3, "2812"}, {8, "260301"}}, 22},
      {"S02=G9;S08=O;S09=C1;S10=2812;S15=260301", {{2, "OC1"}, {3, "260301"}}, 22},
      // "O" in the bonus card adds the bonus expiry: the dongle logons move to 18 and 19.
      {"S20=O;S21=9410;S22=2901;S24=L1;S25=L2",
       {{16, "O9410"}, {17, "2901"}, {18, "L1"}, {19, "L2"}}, 22},
      {"S20=5;S21=9410;S22=2901;S24=L1", {{16, "59410"}, {17, "L1"}}, 21},
      // Values whole, '=' included.
      {"S11=03;S13=20;S14=A1;S16=P1;S17=T1;S18=V1;S12=10=04",
       {{3, "03"}, {4, "10=04"}, {5, "20"}, {6, "A1"}, {8, "P1"}, {9, "T1"}, {10, "V1"}}, 21},
  };
  for (const OilBodyCase& c : cases) {
    SCOPED_TRACE(c.request);
    Built b = BuildOil(c.request);
    ASSERT_GT(b.result, 0);
    EXPECT_EQ(Body(b.telegram), OilBody(c.fields, c.last));
  }
}

struct EndingCase {
  const char* request;
  const char* sign_hex;
  const char* emv_hex;
  std::string ending;  // the bytes after RESERVED2 ("R2")
  int sign_length;
};

TEST_F(OilRequestTest, EmvFieldAndSignBytesEndTheTelegram) {
  const EndingCase cases[] = {
      {"", "", "", "\x1c\x1c\x03", 0},
      {"S19=Y", "ABCD", "", "\x1c\x1c\xAB\xCD\x03"s, 2},
      {"S19=Y", "$ABCDEF", "", "\x1c\x1c\xAB\xCD\xEF\x03"s, 3},
      {"S19=N", "ABCD", "", "\x1c\x1c\x03", 0},
      {"S19=Y;S30=ABCDEF", "", "", "\x1c\x1c\x03", 0},
      {"S19=Y;S30=ABCDEF01", "", "", "\x1c\x1c\xAB\xCD\xEF\x01\x03"s, 4},
      {"", "", "19454D0001EE", "\x1c\x19\x45\x4D\x00\x01\xEE\x1c\x03"s, 0},
      {"", "", "$19454d0001ee", "\x1c\x19\x45\x4D\x00\x01\xEE\x1c\x03"s, 0},
      {"", "", "18454D0001EE", "\x1c\x1c\x03", 0},
      {"S31=19454D0001FF", "", "18454D0001EE", "\x1c\x19\x45\x4D\x00\x01\xFF\x1c\x03"s, 0},
      {"S31=19", "", "", "\x1c\x1c\x03", 0},
      {"S19=Y", "ABCD", "19454D0001EE", "\x1c\x19\x45\x4D\x00\x01\xEE\x1c\xAB\xCD\x03"s, 2},
  };
  for (const EndingCase& c : cases) {
    SCOPED_TRACE(std::string(c.request) + " / " + c.sign_hex + " / " + c.emv_hex);
    Built b = BuildOil(std::string(c.request) + ";S39=R2", c.sign_hex, c.emv_hex);
    ASSERT_GT(b.result, 0);
    const size_t at = b.telegram.find("\x1c" "R2");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(ToHex(Bytes(b.telegram.substr(at + 3))), ToHex(Bytes(c.ending)));
    EXPECT_EQ(b.sign_length, c.sign_length);
    ExpectCrcTrailer(b);
  }
}

TEST_F(OilRequestTest, SwNumberWithoutLeadingHashesAndStoredWhole) {
  Built b = BuildOil("SWNUMBER=##SW#2");
  ASSERT_GT(b.result, 0);
  EXPECT_EQ(Fields(b.telegram)[1], OilField1({{19, "SW#2"}}));
  EXPECT_EQ(StoredSwNo(), "##SW#2");
  BuildOil("S12=1004");
  EXPECT_EQ(StoredSwNo(), "##SW#2");
}

TEST_F(OilRequestTest, HeaderAndTerminalFieldHeadAsTheGeneralRequest) {
  SetMsgNo("VORK", "7");
  SetClock(MakeTime(2026, 1, 2, 3, 4, 5));
  Built b = BuildOil("S01=M;S33=KEYS;S02=D;S03=AB;S04=STX;S07=TR;S27=T;S06=ABCD;S28=C1");
  ASSERT_GT(b.result, 0);
  EXPECT_EQ(b.telegram.substr(1, 20), "ZKKE030405D =A0007ST");
  EXPECT_EQ(Fields(b.telegram)[1],
            OilField1({{5, "T"}, {6, "M"}, {8, "C1          5214"}, {9, "ABC"}}));
  // The same builder input through the general request gives the same header and head.
  Built general = BuildTagged("S01=M;S33=KEYS;S02=D;S03=AB;S04=STX;S07=TR;S27=T;S06=ABCD;S28=C1");
  EXPECT_EQ(general.telegram.substr(0, 21), b.telegram.substr(0, 21));
  const std::vector<std::string> oil_subs = SubFields(b.telegram);
  const std::vector<std::string> general_subs = SubFields(general.telegram);
  for (size_t i = 0; i < 13; ++i) EXPECT_EQ(oil_subs[i], general_subs[i]) << i + 1;
}

// ---------------------------------------------------------------- input that does not fit

TEST_F(OilRequestTest, TelegramMayFillTheAreaUpToTheTrailer) {
  const int base = BuildOil("S19=Y").result;
  ASSERT_EQ(base, 103);
  std::string hex;
  for (size_t i = 0; i < kTelegramAreaCapacity - kTrailerRoom - size_t(base); ++i) hex += "5A";
  Built b = BuildOil("S19=Y", hex.c_str());
  ASSERT_EQ(b.result, 4094);
  ExpectCrcTrailer(b);

  hex += "5A";
  b = BuildOil("S19=Y;S29=#SW;S05=123456", hex.c_str());
  EXPECT_EQ(b.result, kTlgNoRoom);
  EXPECT_EQ(b.sign_length, 0);
  for (uint8_t byte : b.area) ASSERT_EQ(byte, 0);
  for (char c : b.terminal_id_area) ASSERT_EQ(c, 0);
  EXPECT_EQ(StoredSwNo(), "");
}

TEST_F(OilRequestTest, LongShopValuesAndLongFieldsStayInsideTheArea) {
  StoreShopItem("T1", std::string(1023, 's'));
  StoreModVer(std::string(1023, 'm'));
  std::string text = "S05=T1;S26=" + std::string(1023, 'E');
  for (const char* tag : {"S09", "S12", "S13", "S14", "S16", "S21", "S34", "S35", "S38"}) {
    text += std::string(";") + tag + "=" + std::string(255, '1');
  }
  Built b = BuildOil(text);
  EXPECT_EQ(b.result, kTlgNoRoom);
  for (uint8_t byte : b.area) ASSERT_EQ(byte, 0);
  // Fewer values fit, the shop values whole.
  b = BuildOil("S05=T1;S26=" + std::string(1023, 'E'));
  ASSERT_GT(b.result, 0);
  EXPECT_EQ(SubField(b.telegram, 14), std::string(1023, 's'));
  EXPECT_EQ(SubField(b.telegram, 16), "D5214/" + std::string(1023, 'm'));
}

TEST_F(OilRequestTest, SmallerOutLeavesRoomForTheTrailerToo) {
  EXPECT_EQ(BuildOil("", "", "", "", 103).result, kTlgNoRoom);
  EXPECT_EQ(BuildOil("", "", "", "", 104).result, 102);
  EXPECT_EQ(BuildOil("", "", "", "", 0).result, kTlgNoRoom);
}

TEST_F(OilRequestTest, NullArgumentsReadAsEmpty) {
  std::vector<uint8_t> out(kTelegramAreaCapacity, 0);
  EXPECT_EQ(Tlg_BuildOilRequest(nullptr, nullptr, nullptr, out.data(), out.size(), nullptr,
                                nullptr, nullptr),
            102);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 102), kEmptyOil);
  EXPECT_EQ(Tlg_BuildOilRequest("", "", "", nullptr, 4096, nullptr, nullptr, ""), kTlgNoRoom);
}

}  // namespace
}  // namespace vork::test
