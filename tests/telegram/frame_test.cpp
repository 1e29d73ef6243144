// The frame of the request telegrams: the trailers behind the ETX, the header table's positions,
// and the bounded writer that every builder writes through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/request_fixture.h"
#include "state/hooks.h"
#include "telegram/fields.h"
#include "telegram/request.h"

namespace vork::test {
namespace {

// The trailer test below takes its expected CRC from this model, so the model is first checked
// against a known value.
TEST(TelegramCrc, ModelOfTheTestsHasTheCatalogueCheckValue) {
  const std::string nine = "123456789";
  EXPECT_EQ(ModelCrc16(reinterpret_cast<const uint8_t*>(nine.data()), nine.size()), 0xC284);
}

// CRC-16/XMODEM computed bit by bit, most significant bit first, polynomial 0x1021.
uint16_t ModelXmodem(const std::string& data) {
  unsigned crc = 0;
  for (unsigned char c : data) {
    crc ^= static_cast<unsigned>(c) << 8;
    // The mask is needed because unsigned is wider than 16 bits. For the single byte 0x01, crc
    // starts as 0x0100, reaches 0x8000 after seven shifts, and the eighth step leaves 0x1021.
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
  }
  return static_cast<uint16_t>(crc);
}

TEST(TelegramTrailer, EachKindCoversTheBytesAfterStxThroughEtx) {
  // The literal is split after \x1c because a hex escape swallows every hex digit that follows,
  // and "A123" would be read as part of it.
  const std::string telegram = "\x02" "ZKNG102030D1=10001ST" "\x1c" "A1234567890" "\x03";
  const std::string covered = telegram.substr(1);
  std::vector<uint8_t> area(telegram.begin(), telegram.end());
  area.resize(telegram.size() + 2, 0xEE);

  // The result is the total length with the trailer. Each call passes the length without it, so
  // the next kind overwrites the previous trailer in place.
  ASSERT_EQ(Tlg_AppendTrailer(area.data(), telegram.size(), area.size(), Trailer::kCrc16),
            static_cast<int>(telegram.size()) + 2);
  EXPECT_EQ(std::string(area.end() - 2, area.end()), ModelTrailer(telegram));

  ASSERT_EQ(Tlg_AppendTrailer(area.data(), telegram.size(), area.size(), Trailer::kCrc16Xmodem),
            static_cast<int>(telegram.size()) + 2);
  const uint16_t x = ModelXmodem(covered);
  // The CRC goes out high byte first.
  EXPECT_EQ(area[telegram.size()], x >> 8);
  EXPECT_EQ(area[telegram.size() + 1], x & 0xFF);

  area.assign(telegram.begin(), telegram.end());
  // Exactly one spare byte, the whole room an LRC needs.
  area.push_back(0xEE);
  ASSERT_EQ(Tlg_AppendTrailer(area.data(), telegram.size(), area.size(), Trailer::kLrc),
            static_cast<int>(telegram.size()) + 1);
  uint8_t lrc = 0;
  for (unsigned char c : covered) lrc ^= c;
  // Setting bit 0x20 keeps the LRC from equalling a control character such as STX or ETX: an XOR
  // of 0x03 is sent as 0x23.
  EXPECT_EQ(area.back(), lrc | 0x20);
}

TEST(TelegramTrailer, NoRoomOrNoTelegramIsRefusedUntouched) {
  std::vector<uint8_t> area = {0x02, 'A', 0x03, 0xEE};
  // One byte is free after the three of the telegram, too few for a CRC but enough for the LRC two
  // lines on. The untouched byte has to be checked before that call fills it.
  EXPECT_EQ(Tlg_AppendTrailer(area.data(), 3, 4, Trailer::kCrc16), kTlgNoRoom);
  EXPECT_EQ(area[3], 0xEE);
  EXPECT_EQ(Tlg_AppendTrailer(area.data(), 3, 4, Trailer::kLrc), 4);
  EXPECT_EQ(Tlg_AppendTrailer(area.data(), 0, 4, Trailer::kLrc), kTlgNoRoom);
  // A length beyond the capacity is the case where an unsigned "room left" would wrap round to a
  // huge number.
  EXPECT_EQ(Tlg_AppendTrailer(area.data(), 5, 4, Trailer::kLrc), kTlgNoRoom);
  EXPECT_EQ(Tlg_AppendTrailer(nullptr, 3, 4, Trailer::kLrc), kTlgNoRoom);
}

TEST(TelegramLayout, HeaderPartsFillBytes1To20InOrder) {
  // Offset 0 holds the STX. Each part must start where the last one ended, so a gap or an overlap
  // in the table fails at the part that causes it.
  int next = 1;
  for (const HeaderPartDef& part : Tlg_RequestHeader()) {
    EXPECT_EQ(part.offset, next);
    next += part.width;
  }
  EXPECT_EQ(next, 1 + tlg::kHeaderSize);
  EXPECT_EQ(tlg::kFirstFsOffset, next);
  // The general terminal field has 21 sub-fields.
  EXPECT_EQ(Tlg_TerminalFieldHead().size() + Tlg_GeneralTerminalTail().size(), 21u);
}

// Another builder's terminal field: the shared head with a tail of its own, from its own slots.
TEST(TelegramLayout, TerminalFieldTakesATailOfAnotherBuilder) {
  // kValue reads a slot, kText gives its own literal, and the closing kEmpty shows only as the
  // last '#' of the expected text.
  const SubFieldDef tail[] = {{SubRule::kValue, kSlotBuilder0, 0, ""},
                              {SubRule::kText, 0, 0, "214"},
                              {SubRule::kValue, kSlotBuilder1, 0, ""},
                              {SubRule::kEmpty, 0, 0, ""}};
  FieldValues values;
  values.slot[req::kTid] = "123456";
  // The three letters come out as sub-fields of their own in another order, Z#X#Y.
  values.slot[req::kTrFlag] = "XYZ";
  values.slot[kSlotBuilder0] = "S5";
  values.slot[kSlotBuilder1] = "D5214/MV";
  uint8_t area[128] = {};
  TelegramWriter w{area, sizeof area};
  char id[kTerminalIdOutSize];
  Tlg_WriteTerminalField(w, Tlg_TerminalFieldHead(), tail, values, id);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(area), w.length),
            "\x1c" "A0123456   #######            5214#   #Z#X#Y##S5#214#D5214/MV#");
  // The id carries the leading zero put before the six digits, but not the blanks that pad it in
  // the telegram.
  EXPECT_STREQ(id, "0123456");
}

TEST(TelegramWriter, RefusedWriteWritesNothingAndStaysRefused) {
  uint8_t area[8] = {};
  // The writer is told 6 of the 8 bytes, so a write past its limit would show in the last two.
  TelegramWriter w{area, 6};
  EXPECT_TRUE(Tw_PutText(w, "ABCD"));
  EXPECT_FALSE(Tw_PutFixed(w, "X", 3, ' '));  // 3 > the 2 left
  EXPECT_TRUE(w.overflow);
  EXPECT_FALSE(Tw_PutByte(w, 'Z'));  // would fit, but the telegram is already lost
  EXPECT_EQ(w.length, 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(area), 8), std::string("ABCD\0\0\0\0", 8));

  TelegramWriter h{area, 8};
  // The '$' is passed over and the unpaired C gives no byte, which leaves the single byte 0xAB.
  EXPECT_EQ(Tw_PutHex(h, "$ABC"), 1);
  EXPECT_EQ(Tw_PutHex(h, "0102030405060708"), -1);  // 8 bytes, 7 left
  EXPECT_EQ(h.length, 1u);
  EXPECT_EQ(area[0], 0xAB);
  // Still the B of "ABCD", since both writers use the same area: the refused hex text left nothing
  // behind.
  EXPECT_EQ(area[1], 'B');
}

class MessageNumber : public HomeTest {};

TEST_F(MessageNumber, Is0001BeforeTheDataFolderIsSetUp) {
  Paths_Init();
  // The paths must be set up for this write to have a file to go to. The reset then takes away
  // only the paths, so 0042 is already stored when 0001 is expected.
  Ini_WriteString("VORK", "MSGNO", Paths().ini_path, "0042");
  hooks::Paths_Reset();  // no export has set the paths up in this process yet
  char number[5];
  Tlg_ReadMessageNumber("", number);
  EXPECT_STREQ(number, "0001");
  Paths_Init();
  Tlg_ReadMessageNumber("", number);
  EXPECT_STREQ(number, "0042");
}

}  // namespace
}  // namespace vork::test
