// The QR reader's records: the AID record, track 2 and the chip-data block of a payload built
// here from TLV pieces, the template choice of the modes, the sequence counter, the printed
// diagnostics, malformed and oversized payloads, and the two exports.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/qr_fixture.h"
#include "signqr/hooks.h"
#include "signqr/signqr.h"
#include "support/home.h"
#include "vork.h"

namespace vork::test {
namespace {

// Feeds TLV payloads, Base64-encoded, to the QR reader and compares its result code, the record it
// writes and the lines it prints with literal values. Template and FullTemplate build the input,
// Payload puts the format indicator before it, and ReadChip runs the reader and cuts the output to
// the announced length. The blocks carry a process-wide sequence counter; the fixture sets it to 0
// around each test, and a loop that expects 0001 in each round has to set it again. Later tests go
// through broken payloads and the two exported functions, whose return value is a length instead
// of a code.
constexpr char kVisaAid[] = "A0000000031010";
constexpr char kUnionPayAid[] = "A000000333010101";
constexpr char kMastercardAid[] = "A0000000041010";
constexpr char kLocalAid[] = "D4100000014010";  // letter "L"

// A template with the two items every record needs, and more.
ByteString Template(const std::string& aid_hex, const std::string& track2_hex,
                    std::initializer_list<ByteString> more = {}) {
  // The extra items come after the AID and track 2, so a broken item given in them does not stop
  // the search for these two.
  ByteString inner = Join({Tlv("4F", aid_hex), Tlv("57", track2_hex)});
  for (const auto& m : more) inner.insert(inner.end(), m.begin(), m.end());
  return Tlv("61", inner);
}

// Every item of the block present, in another order than the block's, the card's own data in a
// nested template; 84 and 9F41 carry values the block must not take.
ByteString FullTemplate() {
  // The items add up to 170 bytes, so the template has the length field 81 AA and takes 173 bytes,
  // and a payload with the format indicator takes 180. The tests on truncation and on changed
  // bytes depend on these sizes.
  return Tlv("61", Join({
                       Tlv("4F", kVisaAid),
                       Tlv("50", Bytes("VISA")),
                       Tlv("57", "4761739001010010D25122011234 5F"),
                       Tlv("5F34", "01"),
                       Tlv("84", "A0000000039999"),
                       Tlv("9F41", "00000099"),
                       Tlv("63", Join({Tlv("9F26", "1122334455667788"), Tlv("9F27", "40"),
                                       Tlv("9F10", "06010A03A00000"), Tlv("9F37", "AABBCCDD"),
                                       Tlv("9F36", "0042")})),
                       Tlv("9F02", "000000010000"),
                       Tlv("9F09", "0096"),
                       Tlv("9F53", "46"),
                       Tlv("9F1E", Bytes("SERIAL12")),
                       Tlv("9F35", "22"),
                       Tlv("9F33", "E0F8C8"),
                       Tlv("9F34", "1F0302"),
                       Tlv("9F03", "000000000100"),
                       Tlv("82", "3900"),
                       Tlv("9C", "00"),
                       Tlv("9A", "251231"),
                       Tlv("95", "0000048000"),
                       Tlv("9F60", "C0FFEE"),
                   }));
}

// The header of a block of chip brand b (hex), PAN sequence number p, counter "0001", and the
// terminal's day 15 and time 102030.
std::string Header(const char* brand_hex, const char* pan_hex, const char* currency_hex) {
  // The header is 17 bytes: brand at offset 0, PAN sequence number at 2, day at 3, counter at 5,
  // time at 9 and currency at 15. Day, counter and time are ASCII digits, so day 15 is 3135.
  return std::string(brand_hex) + "00" + pan_hex + "3135" + "30303031" + "313032303330" +
         currency_hex;
}

TEST_F(QrTest, FullChipRecordTakesEveryItemFromThePayload) {
  ChipResult r = ReadChip(Payload({FullTemplate()}));
  ASSERT_EQ(r.result, 1) << r.printed;
  EXPECT_EQ(r.printed, "");
  // The block starts at offset 48 and is 145 bytes long: 17 of header and 128 of items.
  ASSERT_EQ(r.record.size(), 193u);
  EXPECT_EQ(AidRecord(r.record), "Q  q0u");
  std::string track2 = "4761739001010010=251220112345";
  // The track 2 field has a fixed size and is filled with zeros behind the text, so all of it is
  // compared, not just the part before the first zero.
  EXPECT_EQ(Text(r.record.data() + kQrTrack2Offset, kQrTrack2FieldSize),
            track2 + std::string(kQrTrack2FieldSize - track2.size(), '\0'));
  EXPECT_EQ(ToHex(r.record.data() + kQrBlockLengthOffset, 2), "0145");
  // 84 repeats the AID from 4F and 9F41 holds the counter, 00000001, although the template offers
  // A0000000039999 and 00000099 for them. 9F26, 9F27, 9F10, 9F37 and 9F36 are found inside the
  // nested template 63.
  EXPECT_EQ(ToHex(Block(r.record)),
            ToHex(FromHex(Header("56", "01", "0410") +
                          "9F2608 1122334455667788  9F2701 40  9F1007 06010A03A00000"
                          "9F3704 AABBCCDD  9F3602 0042  9505 0000048000  9A03 251231  9C01 00"
                          "8202 3900  9F0306 000000000100  9F3403 1F0302  9F3303 E0F8C8"
                          "9F3501 22  9F1E08 53455249414C3132  9F5301 46  8407 A0000000031010"
                          "9F0902 0096  9F4104 00000001  1300  9F0206 000000010000")));
}

// The blocks of templates that hold nothing but the AID and track 2.
constexpr char kUnionPayDefaults[] =
    "43 00 00 3135 30303031 313032303330 0156"
    "9F2608 0000000000000000  9F2701 80  9F1001 00  9F3704 12345678  9F3602 0000"
    "9505 0000000800  9A03 010101  9C01 01  8202 0000  9F0306 000000000000  9F3403 000000"
    "9F3303 E0E8C0  9F3501 21  9F1E08 54534E3030303031  9F5301 52  8408 A000000333010101"
    "9F0902 0000  9F4104 00000001  0320  9F0206 000000000001";
// Here 9A and 9F02 come from the terminal data, 260315 and 000000012345, where the UnionPay block
// has the constants 010101 and 000000000001. 9F37, 95, 9F33, 9F09 and the two bytes before 9F02
// differ as well. 9F1E is the terminal's serial TSN00001 in both.
constexpr char kMastercardDefaults[] =
    "4D 00 00 3135 30303031 313032303330 0410"
    "9F2608 0000000000000000  9F2701 80  9F1001 00  9F3704 00000000  9F3602 0000"
    "9505 0000000000  9A03 260315  9C01 01  8202 0000  9F0306 000000000000  9F3403 000000"
    "9F3303 E028C0  9F3501 21  9F1E08 54534E3030303031  9F5301 52  8407 A0000000041010"
    "9F0902 0100  9F4104 00000001  1300  9F0206 000000012345";

struct DefaultsCase {
  const char* name;
  const char* aid;
  const char* block;  // hex
};

TEST_F(QrTest, AllDefaultsRecordsFollowTheChipBrand) {
  const DefaultsCase cases[] = {
      {"UnionPay", kUnionPayAid, kUnionPayDefaults},
      {"Mastercard", kMastercardAid, kMastercardDefaults},
  };
  for (const auto& c : cases) {
    // Both expected blocks carry counter 0001; without the reset the second would carry 0002.
    hooks::QrSequence_Set(0);
    ChipResult r = ReadChip(Payload({Template(c.aid, "6250946700012345D3012F")}));
    ASSERT_EQ(r.result, 1) << c.name << r.printed;
    EXPECT_EQ(Track2(r.record), "6250946700012345=3012") << c.name;
    ByteString block = FromHex(c.block);
    EXPECT_EQ(ToHex(Block(r.record)), ToHex(block)) << c.name;
    char bcd[5];
    // The length is stored as four BCD digits in two bytes, so its hex dump reads like the decimal
    // number: 140 bytes for UnionPay give 0140, and 139 for Mastercard, with an AID one byte
    // shorter, give 0139.
    std::snprintf(bcd, sizeof bcd, "%04zu", block.size());
    EXPECT_EQ(ToHex(r.record.data() + kQrBlockLengthOffset, 2), bcd) << c.name;
    // Of all the items that fall back to a default, these three are the ones reported, and the
    // record still comes back with result 1.
    EXPECT_EQ(r.printed,
              "[EMVQR] WARNING! Data Parsing is Failed...[9f26](0)\n"
              "[EMVQR] WARMIMG! Data Parsing is Failed...[9f10](0)\n"
              "[EMVQR] WARNING! Data Parsing is Failed...[9f36](0)\n")
        << c.name;
  }
}

struct BrandCase {
  const char* aid;
  char letter;
  char chip_brand;
  const char* currency;
};

// The AID is compared by its beginning, so A000000003 alone is enough for q and V. For D410000001
// the next bytes decide: 4010 gives the letter L, 1010 gives brand V with a blank letter, and none
// gives a blank and M. An unknown AID is accepted too, with a blank letter and brand M.
TEST_F(QrTest, AidLetterAndChipBrandTables) {
  const BrandCase cases[] = {
      {"A000000333010101", 'C', 'C', "0156"}, {"A0000003330102", 'C', 'C', "0156"},
      {"A0000000031010", 'q', 'V', "0410"},   {"A000000003", 'q', 'V', "0410"},
      {"A0000000041010", 'P', 'M', "0410"},   {"A0000000651010", 'J', 'M', "0410"},
      {"A00000002501", 'A', 'M', "0410"},     {"D4100000014010", 'L', 'M', "0410"},
      {"D410000001401001", 'L', 'M', "0410"}, {"D4100000011010", ' ', 'V', "0410"},
      {"D410000001101001", ' ', 'V', "0410"}, {"D410000001", ' ', 'M', "0410"},
      {"A000000999", ' ', 'M', "0410"},       {"A0000000050001", ' ', 'M', "0410"},
  };
  for (const auto& c : cases) {
    ChipResult r = ReadChip(Payload({Template(c.aid, "12")}));
    ASSERT_EQ(r.result, 1) << c.aid << r.printed;
    EXPECT_EQ(AidRecord(r.record), std::string("Q  ") + c.letter + "0u") << c.aid;
    ByteString block = Block(r.record);
    EXPECT_EQ(block[0], c.chip_brand) << c.aid;
    // Currency 0156 goes with brand C; the other rows have 0410.
    EXPECT_EQ(ToHex(block.data() + 15, 2), c.currency) << c.aid;
  }
}

TEST_F(QrTest, ValuesOfAnotherLengthTakeTheirDefaults) {
  // 9F10 has no fixed length, so its 18 bytes are copied. The other items given here are too long,
  // too short or empty and count as absent, but just 9F26 and 9F36 print a line, with the length
  // that was found.
  ChipResult r = ReadChip(Payload({Template(
      kMastercardAid, "12",
      {Tlv("82", "390000"), Tlv("5F34", "0102"), Tlv("9F26", "11223344556677"),
       Tlv("9F36", "000102"), Tlv("9F10", ByteString(18, 0x5A)), Tlv("9F27", ""),
       Tlv("9F37", "0102030405")})}));
  ASSERT_EQ(r.result, 1);
  // The Mastercard defaults block, but for the 18 bytes of 9F10; the PAN sequence number of 2
  // bytes gives 00.
  std::string expected = ToHex(FromHex(kMastercardDefaults));
  std::string issuer = "9F1012" + ToHex(ByteString(18, 0x5A));
  // The search text is the default item, 9F10 with length 01 and value 00. The new length byte 12
  // is hex for 18, and the items behind it move back by 17 bytes.
  expected.replace(expected.find("9F100100"), 8, issuer);
  EXPECT_EQ(ToHex(Block(r.record)), expected);
  EXPECT_EQ(r.printed,
            "[EMVQR] WARNING! Data Parsing is Failed...[9f26](7)\n"
            "[EMVQR] WARNING! Data Parsing is Failed...[9f36](3)\n");
}

struct Track2Case {
  const char* hex;
  int result;
  const char* text;
  const char* printed;
};

// Each half byte becomes the character 0x30 plus its value: D gives the equals sign and A, B, C
// and E give the characters : ; < and >. The first F ends the text, so 12F345 gives 12. The limit
// is 19 bytes, or 38 digits. An empty track 2 is accepted, while a missing one is refused in the
// diagnostics test.
TEST_F(QrTest, Track2DigitsSeparatorAndLimits) {
  const std::string nineteen(38, '7'), twenty(40, '7');
  const Track2Case cases[] = {
      {"47D25F", 1, "47=25", ""},
      {"47D25FFF", 1, "47=25", ""},
      {"4761", 1, "4761", ""},
      {"", 1, "", ""},
      {"ABCE", 1, ":;<>", ""},
      {"12F345", 1, "12", ""},
      {nineteen.c_str(), 1, "77777777777777777777777777777777777777", ""},
      {twenty.c_str(), -1, "", "[EMVQR] ERROR! Data Parsing is Failed...[57](20)\n"},
  };
  for (const auto& c : cases) {
    // 9F26, 9F36 and 9F10 are supplied so that their warnings stay out of the printed text.
    ChipResult r = ReadChip(Payload({Template(kVisaAid, c.hex, {Tlv("9F26", "0000000000000000"),
                                                                Tlv("9F36", "0000"), Tlv("9F10", "00")})}));
    EXPECT_EQ(r.result, c.result) << c.hex;
    EXPECT_EQ(r.printed, c.printed) << c.hex;
    // A refused payload gives an empty record, and Track2 would read past its end.
    if (r.result == 1) {
      EXPECT_EQ(Track2(r.record), c.text) << c.hex;
    }
  }
}

struct ModeCase {
  int mode;
  std::vector<const char*> letters;  // one template per letter, in payload order
  size_t chosen;                     // index of the template whose record comes back
  const char* sequence;              // the counter its block carries
};

// Mode 1 takes the last template whose letter is L, or the first template if there is none. The
// other modes tried, 0, 2 and -1, take the first.
TEST_F(QrTest, ModeChoosesTheTemplate) {
  auto aid_of = [](const char* l) {
    std::string s = l;
    if (s[0] == 'q') return kVisaAid;
    if (s[0] == 'L') return kLocalAid;
    return kMastercardAid;
  };
  // The counter shows how many blocks were begun. In mode 1 that is one for the first template and
  // one for each later L: q, L, L gives 0003. A later template with another letter costs no
  // number, so q, P, L, P gives 0002 for the third template.
  const ModeCase cases[] = {
      {0, {"q", "L", "P"}, 0, "0001"},  {1, {"q", "L", "P"}, 1, "0002"},
      {1, {"q", "P"}, 0, "0001"},       {1, {"q", "L", "L"}, 2, "0003"},
      {1, {"L", "q"}, 0, "0001"},       {0, {"L", "q"}, 0, "0001"},
      {2, {"q", "L"}, 0, "0001"},       {-1, {"q", "L"}, 0, "0001"},
      {1, {"q", "P", "L", "P"}, 2, "0002"},
  };
  for (const auto& c : cases) {
    hooks::QrSequence_Set(0);
    ByteString payload = FormatIndicator();
    for (size_t i = 0; i < c.letters.size(); ++i) {
      // Track 2 names the template: 11, 22, 33, ...
      std::string track2(2, static_cast<char>('1' + i));
      // The first template's track 2 is longer, so that a later record has to clear it.
      if (i == 0) track2 += "123456789012";
      // The first track 2 becomes 11123456789012, 14 digits against the 2 of the later ones. Its
      // first two digits still identify the template.
      ByteString t = Template(aid_of(c.letters[i]), track2);
      payload.insert(payload.end(), t.begin(), t.end());
    }
    ChipResult r = ReadChip(payload, c.mode);
    std::string where = "mode " + std::to_string(c.mode) + " template " + std::to_string(c.chosen);
    ASSERT_EQ(r.result, 1) << where;
    EXPECT_EQ(Track2(r.record).substr(0, 2), std::string(2, static_cast<char>('1' + c.chosen))) << where;
    EXPECT_EQ(AidRecord(r.record)[3], c.letters[c.chosen][0]) << where;
    EXPECT_EQ(Text(r.record.data() + kQrBlockOffset + 5, 4), c.sequence) << where;
    // A record is whole: a later one leaves no trace of the longer track 2 before it.
    std::string field = Text(r.record.data() + kQrTrack2Offset, kQrTrack2FieldSize);
    // The search starts right behind the text and must find nothing but zeros up to the end of the
    // field.
    EXPECT_EQ(field.find_first_not_of('\0', Track2(r.record).size()), std::string::npos) << where;
  }
}

TEST_F(QrTest, Mode1ClearsTheEarlierRecordBeforeALaterOne) {
  // The first record is long (a 100-byte 9F10), the "L" record after it short: what lies
  // between the end of the second and the end of the first is zero.
  ChipResult r = ReadChip(Payload({Template(kVisaAid, "12", {Tlv("9F10", ByteString(100, 0x5A))}),
                                   Template(kLocalAid, "34")}),
                          1);
  ASSERT_EQ(r.result, 1);
  ASSERT_EQ(AidRecord(r.record), "Q  L0u");
  // The block without AID and issuer data is 131 bytes; the AID adds 7 and 9F10 adds 100, which
  // makes 238. The L record has the default 9F10 of one byte and a block of 139, so 99 bytes are
  // left to be cleared.
  size_t first_length = kQrBlockOffset + 131 + 7 + 100;
  ASSERT_LT(r.record.size(), first_length);
  EXPECT_EQ(ToHex(r.area.data() + r.record.size(), first_length - r.record.size()),
            std::string(2 * (first_length - r.record.size()), '0'));
  // ReadChip fills the area with 0xEE before the call, so this byte shows that clearing stops
  // where the first record ended.
  EXPECT_EQ(r.area[first_length], 0xEE);  // nothing written after the first record
}

TEST_F(QrTest, Mode1WithoutAnyTemplateReturnsZero) {
  // The L AID sits in a template with tag 62, and at the top level just tag 61 counts as a
  // template. Both items are skipped, which is result 0 and not an error.
  ChipResult r = ReadChip(Payload({Tlv("5A", "1234"), Tlv("62", Tlv("4F", kLocalAid))}), 1);
  EXPECT_EQ(r.result, 0);
  EXPECT_TRUE(r.record.empty());
}

// The counter in the header ("%04d", offsets 5-8) and in 9F41 (4 bytes big-endian).
void ExpectSequence(const ChipResult& r, const char* text, const char* hex) {
  // A fatal assertion leaves this helper alone, not the test that called it. It keeps the lines
  // below from reading a record that is empty.
  ASSERT_EQ(r.result, 1);
  std::string block = ToHex(Block(r.record));
  EXPECT_EQ(Text(r.record.data() + kQrBlockOffset + 5, 4), text);
  EXPECT_NE(block.find(std::string("9F4104") + hex), std::string::npos) << block;
}

TEST_F(QrTest, SequenceCounterRunsFrom1To9999AndWraps) {
  std::string qr = Base64(Payload({FullTemplate()}));
  ExpectSequence(ReadChip(qr), "0001", "00000001");
  ExpectSequence(ReadChip(qr), "0002", "00000002");
  // The hook sets the number used last, so the next block carries 9999, which is 270F in 9F41. The
  // one after it starts again at 0001; 0000 is not used.
  hooks::QrSequence_Set(9998);
  ExpectSequence(ReadChip(qr), "9999", "0000270F");
  ExpectSequence(ReadChip(qr), "0001", "00000001");
  EXPECT_EQ(hooks::QrSequence_Value(), 1u);
}

TEST_F(QrTest, TenThousandthBlockOfTheProcessCarries0001) {
  std::string qr = Base64(Payload({FullTemplate()}));
  uint8_t out[kQrChipRecordCapacity];
  // The loop makes 9999 calls, and the block left in out is that of the last one. Unlike the test
  // above, it gets to the wrap without setting the counter by hand.
  for (int i = 1; i < 10000; ++i) {
    int len = 0;
    ASSERT_EQ(Qr_GetChipData(qr.c_str(), static_cast<int>(qr.size()), kTerminal, out, &len, 0), 1);
  }
  EXPECT_EQ(Text(out + kQrBlockOffset + 5, 4), "9999");
  ExpectSequence(ReadChip(qr), "0001", "00000001");
}

TEST_F(QrTest, EveryBlockBegunAdvancesTheCounterEvenWhenItsAidIsRefused) {
  ByteString inner = Tlv("57", "1234");
  uint8_t block[kQrChipBlockCapacity];
  int len = -1;
  ::testing::internal::CaptureStdout();
  // Qr_BuildChipData takes the content of a template, without tag 61 and its length. The AID is
  // missing, so the call fails and sets len to 0, but the number is already used up.
  EXPECT_EQ(Qr_BuildChipData(inner.data(), static_cast<int>(inner.size()), kTerminal, block, &len), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[EMVQR] ERROR! Data Parsing is Failed...[4f](0)\n");
  EXPECT_EQ(len, 0);
  EXPECT_EQ(hooks::QrSequence_Value(), 1u);
}

// ---------------------------------------------------------------- diagnostics

struct PrintedCase {
  const char* name;
  std::string qr;
  std::string terminal;
  int result;
  std::string printed;
};

std::string Repeat(const std::string& line, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += line;
  return out;
}

TEST_F(QrTest, DiagnosticsAreTheseLinesByteForByte) {
  // The broken 9F26 item stands last, so tags found before it print nothing. The fourteen later
  // searches are 9F27, 9F37, 95, 9A, 9C, 82, 9F03, 9F34, 9F33, 9F35, 9F1E, 9F53, 9F09 and 9F02. 84
  // and 9F41 are not among them, because their values do not come from the payload.
  const std::string kVlen9 = "[EMVQR] ERROR! Tag Parsing Length Error...[vlen=9]\n";
  const std::string full = Base64(Payload({FullTemplate()}));
  // The terminal data has 33 characters: 2, 14, 9 and 8. One character less is refused with result
  // 0, while errors in the QR text or its payload give -1.
  const std::string terminal = kTerminal;
  ByteString cpv02 = Join({FromHex("8505"), Bytes("CPV02"), FullTemplate()});
  ByteString big_payload = Payload({Tlv("5A", ByteString(1014, 0x11))});  // 7 + 4 + 1014 = 1025
  // The number in a line is what the reader was given: the length an item claims, the size found
  // for a tag, or 0 if the tag was not found. A value over the 256-byte value area prints the
  // length error first and then counts as not found, while 256 bytes of track 2 are read and
  // refused for their size. AIDs of 4 and 17 bytes are the nearest sizes outside the accepted 5 to
  // 16. The Base64 error shows seven characters of the longer text.
  const PrintedCase cases[] = {
      {"terminal data of 32 characters", full, terminal.substr(0, 32), 0,
       "[EMVQR] ERROR! Input Data is Failed...(32)\n"},
      {"empty terminal data", full, "", 0, "[EMVQR] ERROR! Input Data is Failed...(0)\n"},
      {"a blank in the text", "hQVDUFYw MQ==", terminal, -1,
       "[EMVQR] ERROR! Not BASE64 Encoding...[hQVDUFY]\n"},
      {"URL-safe alphabet", "hQ-_", terminal, -1, "[EMVQR] ERROR! Not BASE64 Encoding...[hQ-_]\n"},
      {"format indicator CPV02", Base64(cpv02), terminal, -1,
       "[EMVQR] ERROR! Payload Format Indicator...[8505 CPV02]\n"},
      {"empty text", "", terminal, -1, "[EMVQR] ERROR! Payload Format Indicator...[0000 ]\n"},
      {"only the format indicator", Base64(FormatIndicator()), terminal, 0, ""},
      {"template longer than the payload", Base64(Payload({FromHex("61 10 4F 02 A0 00")})),
       terminal, -1, "[EMVQR] ERROR! Template Parsing Length Error...[vlen=16]\n"},
      {"other item longer than the payload", Base64(Payload({FromHex("5A 82 01 00 11 22")})),
       terminal, -1, "[EMVQR] ERROR! Template Parsing Length Error...[vlen=256]\n"},
      {"template tag alone at the end", Base64(Payload({FromHex("61")})), terminal, -1,
       "[EMVQR] ERROR! Template Parsing Length Error...[vlen=0]\n"},
      {"decoded payload over 1,024 bytes", Base64(big_payload), terminal, -1,
       "[EMVQR] ERROR! Template Parsing Length Error...[vlen=1025]\n"},
      {"AID of 4 bytes", Base64(Payload({Template("A0000000", "12")})), terminal, -1,
       "[EMVQR] ERROR! Data Parsing is Failed...[4f](4)\n"},
      {"AID of 17 bytes", Base64(Payload({Template("A0000000041010000000000000000000 01", "12")})),
       terminal, -1, "[EMVQR] ERROR! Data Parsing is Failed...[4f](17)\n"},
      {"no AID", Base64(Payload({Tlv("61", Tlv("57", "12"))})), terminal, -1,
       "[EMVQR] ERROR! Data Parsing is Failed...[4f](0)\n"},
      // The AID item runs past its template though the payload goes on after it.
      {"AID past the end of its template",
       Base64(Payload({FromHex("61 05 4F 07 A0 00 00"), Tlv("5A", "00000000")})), terminal, -1,
       "[EMVQR] ERROR! Tag Parsing Length Error...[vlen=7]\n"
       "[EMVQR] ERROR! Data Parsing is Failed...[4f](0)\n"},
      {"AID over the value area", Base64(Payload({Template(ToHex(ByteString(257, 0xA0)), "12")})),
       terminal, -1,
       "[EMVQR] ERROR! Tag Parsing Length Error...[vlen=257]\n"
       "[EMVQR] ERROR! Data Parsing is Failed...[4f](0)\n"},
      {"no track 2", Base64(Payload({Tlv("61", Tlv("4F", kVisaAid))})), terminal, -1,
       "[EMVQR] ERROR! Data Parsing is Failed...[57](0)\n"},
      {"track 2 over the value area", Base64(Payload({Template(kVisaAid, ToHex(ByteString(300, 0x12)))})),
       terminal, -1,
       "[EMVQR] ERROR! Tag Parsing Length Error...[vlen=300]\n"
       "[EMVQR] ERROR! Data Parsing is Failed...[57](0)\n"},
      {"track 2 of 256 bytes", Base64(Payload({Template(kVisaAid, ToHex(ByteString(256, 0x12)))})),
       terminal, -1, "[EMVQR] ERROR! Data Parsing is Failed...[57](256)\n"},
      {"no 9F10", Base64(Payload({Template(kVisaAid, "12", {Tlv("9F26", "0000000000000000"),
                                                           Tlv("9F36", "0000")})})),
       terminal, 1, "[EMVQR] WARMIMG! Data Parsing is Failed...[9f10](0)\n"},
      // Every search that reaches the broken last item prints its line: 5F34 and 9F26 (which
      // then takes its default), and the fourteen later searched tags.
      {"9F26 item past the end of its template",
       Base64(Payload({Template(kVisaAid, "12", {Tlv("9F10", "00"), Tlv("9F36", "0000"),
                                                 FromHex("9F 26 09 00")})})),
       terminal, 1,
       Repeat(kVlen9, 2) + "[EMVQR] WARNING! Data Parsing is Failed...[9f26](0)\n" +
           Repeat(kVlen9, 14)},
  };
  for (const auto& c : cases) {
    ChipResult r = ReadChip(c.qr, 0, c.terminal.c_str());
    EXPECT_EQ(r.result, c.result) << c.name;
    EXPECT_EQ(r.printed, c.printed) << c.name;
  }
}

// ---------------------------------------------------------------- oversized and malformed

struct IssuerDataCase {
  const char* aid;
  size_t issuer_data;
  size_t block;       // the block's length
  bool copied;        // 9F10 taken from the payload
  std::string printed;
};

// The block takes 131 bytes plus the AID plus the issuer data. With an AID of 16, 109 bytes of
// issuer data give exactly 256, and 110 would give 257. With an AID of 5 the limit is 120. Longer
// data is not cut: 9F10 falls back to its one-byte default, so the block shrinks to 148 or 137 and
// the record is still good.
TEST_F(QrTest, IssuerDataFillsTheChipBlockToItsCapacityAndNoFurther) {
  const char* aid16 = "A0000000041010 010203040506070809";
  const char* aid5 = "A000000004";
  const IssuerDataCase cases[] = {
      {aid16, 109, 256, true, ""},
      {aid16, 110, 148, false,
       "[EMVQR] ERROR! Tag Parsing Length Error...[vlen=110]\n"
       "[EMVQR] WARMIMG! Data Parsing is Failed...[9f10](0)\n"},
      {aid5, 120, 256, true, ""},
      {aid5, 121, 137, false,
       "[EMVQR] ERROR! Tag Parsing Length Error...[vlen=121]\n"
       "[EMVQR] WARMIMG! Data Parsing is Failed...[9f10](0)\n"},
      {aid5, 200, 137, false,
       "[EMVQR] ERROR! Tag Parsing Length Error...[vlen=200]\n"
       "[EMVQR] WARMIMG! Data Parsing is Failed...[9f10](0)\n"},
  };
  for (const auto& c : cases) {
    ByteString issuer(c.issuer_data, 0x5A);
    ChipResult r = ReadChip(Payload({Template(c.aid, "12", {Tlv("9F26", "0000000000000000"),
                                                            Tlv("9F36", "0000"), Tlv("9F10", issuer)})}));
    std::string where = std::to_string(c.issuer_data) + " bytes";
    ASSERT_EQ(r.result, 1) << where;
    EXPECT_EQ(r.printed, c.printed) << where;
    ByteString block = Block(r.record);
    ASSERT_EQ(block.size(), c.block) << where;
    char bcd[5];
    std::snprintf(bcd, sizeof bcd, "%04zu", c.block);
    EXPECT_EQ(ToHex(r.record.data() + kQrBlockLengthOffset, 2), bcd) << where;
    // 9F10 follows 9F26 and 9F27 (header 17, then 11 and 4 bytes).
    ByteString expected = c.copied ? Join({FromHex("9F10"), LengthField(issuer.size()), issuer})
                                   : FromHex("9F10 01 00");
    EXPECT_EQ(ToHex(block.data() + 32, expected.size()), ToHex(expected)) << where;
  }
}

TEST_F(QrTest, PayloadThatFillsTheDecodeAreaExactlyIsRead) {
  ByteString t = FullTemplate();
  // The 4 bytes are the filler's own tag and its three-byte length field. That leaves 1024 - 7 -
  // 173 - 4 = 840 bytes, and a filler under 256 would need a shorter length field.
  size_t filler = 1024 - FormatIndicator().size() - t.size() - 4;
  ByteString payload = Payload({t, Tlv("5A", ByteString(filler, 0x11))});
  ASSERT_EQ(payload.size(), 1024u);
  EXPECT_EQ(ReadChip(payload, 1).result, 1);
  // A single byte more is refused as a whole, although the template at the front is complete.
  payload.push_back(0x00);
  ChipResult over = ReadChip(payload, 1);
  EXPECT_EQ(over.result, -1);
  EXPECT_EQ(over.printed, "[EMVQR] ERROR! Template Parsing Length Error...[vlen=1025]\n");
}

// Every prefix of a good payload: a result, and never a read or write past an area (the
// sanitizer build checks that).
TEST_F(QrTest, EveryTruncatedPayloadEndsWithADefinedResult) {
  ByteString payload = Payload({FullTemplate()});
  for (size_t cut = 0; cut <= payload.size(); ++cut) {
    ByteString prefix(payload.begin(), payload.begin() + static_cast<long>(cut));
    std::string qr = Base64(prefix);
    // Below 7 bytes the format indicator is incomplete. Exactly 7 is a valid payload without a
    // template, which gives 0. From 8 to 179 the template is cut off, and at 180 it is whole.
    int expected = cut < 7 ? -1 : cut == 7 ? 0 : cut < payload.size() ? -1 : 1;
    for (int mode : {0, 1}) {
      ChipResult r = ReadChip(qr, mode);
      EXPECT_EQ(r.result, expected) << cut;
      if (r.result != 1) {
        EXPECT_TRUE(r.record.empty()) << cut;
      }
    }
    // The heap area has exactly the value capacity, so that the sanitizer sees a write past it.
    std::vector<uint8_t> value(kQrValueCapacity);
    int len = -1;
    ::testing::internal::CaptureStdout();
    // The internal function returns 1 for success and puts the length in len, so it shares the
    // expected code with the chip reader. GetUPLANData returns the length itself.
    int u = Qr_GetUplanData(qr.c_str(), static_cast<int>(qr.size()), value.data(), &len);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(u, expected) << cut;
  }
}

// Each inner length of a good template set to every value: a result, no overrun.
TEST_F(QrTest, EveryInnerLengthValueEndsWithADefinedResult) {
  ByteString t = FullTemplate();
  ByteString payload = Payload({t});
  // Offset 9 is the length byte of the template itself, behind 7 bytes of format indicator, the
  // tag 61 and the 81. Each byte from there on is changed in turn, tags and values included.
  for (size_t at = 9; at < payload.size(); ++at) {
    // 7F is the longest length in one byte; 81 and 82 announce one and two length bytes.
    for (int v : {0x00, 0x01, 0x7F, 0x80, 0x81, 0x82, 0x83, 0xFF}) {
      ByteString changed = payload;
      changed[at] = static_cast<uint8_t>(v);
      std::string qr = Base64(changed);
      ChipResult r = ReadChip(qr, static_cast<int>(at % 2));
      EXPECT_TRUE(r.result == 1 || r.result == 0 || r.result == -1);
      if (r.result == 1) {
        const uint8_t* bcd = r.record.data() + kQrBlockLengthOffset;
        // Each half byte is one decimal digit: 01 45 gives 0 + 100 + 40 + 5 = 145. The announced
        // length has to match the bytes that really follow, whatever the changed byte did.
        size_t announced = (bcd[0] >> 4) * 1000u + (bcd[0] & 15) * 100u + (bcd[1] >> 4) * 10u + (bcd[1] & 15);
        EXPECT_EQ(announced, Block(r.record).size()) << at;
        EXPECT_LE(announced, static_cast<size_t>(kQrChipBlockCapacity)) << at;
      }
    }
  }
}

// ---------------------------------------------------------------- exports

TEST_F(QrTest, GetQRChipDataReturnsTheRecordLength) {
  std::string qr = Base64(Payload({FullTemplate()}));
  std::vector<unsigned char> out(kQrChipRecordCapacity, 0xEE);
  // The return value is the length of the whole record, 48 + 145, where Qr_GetChipData returns 1.
  EXPECT_EQ(GetQRChipData(qr.c_str(), static_cast<int>(qr.size()), kTerminal, out.data(), 0), 193);
  // The second read has to carry the same counter, 0001, or the two records would differ.
  hooks::QrSequence_Set(0);
  ChipResult r = ReadChip(qr);
  EXPECT_EQ(ByteString(out.begin(), out.begin() + 193), r.record);

  std::string pfi = Base64(FormatIndicator());
  EXPECT_EQ(GetQRChipData(pfi.c_str(), static_cast<int>(pfi.size()), kTerminal, out.data(), 1), 0);
  // The area still held the first record, so a zero here shows that a result without a record
  // clears the first byte.
  EXPECT_EQ(out[0], 0);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(GetQRChipData("hQV DUF", 7, kTerminal, out.data(), 0), -1);
  // A null terminal counts as terminal data of length 0 and a null text as an empty one, each with
  // its usual line. The null output area gives -1 and prints nothing, so four calls leave three
  // lines.
  EXPECT_EQ(GetQRChipData(qr.c_str(), static_cast<int>(qr.size()), nullptr, out.data(), 0), 0);
  EXPECT_EQ(GetQRChipData(nullptr, 0, kTerminal, out.data(), 0), -1);
  EXPECT_EQ(GetQRChipData(qr.c_str(), static_cast<int>(qr.size()), kTerminal, nullptr, 0), -1);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[EMVQR] ERROR! Not BASE64 Encoding...[hQV DUF]\n"
            "[EMVQR] ERROR! Input Data is Failed...(0)\n"
            "[EMVQR] ERROR! Payload Format Indicator...[0000 ]\n");
}

struct UplanCase {
  const char* name;
  ByteString payload;
  int result;
  std::string value;  // hex
  std::string printed;
};

// The search covers the first template and the templates nested in it, and goes no further. A 9F60
// in a second template or beside the template gives 0, the same as an empty value, so a caller
// cannot tell these apart. 256 bytes fill the output exactly; 257 give -1.
TEST_F(QrTest, GetUPLANDataReturnsThe9F60OfTheFirstTemplate) {
  ByteString value256(256, 0x77);
  const UplanCase cases[] = {
      {"in the first template", Payload({FullTemplate()}), 3, "C0FFEE", ""},
      {"nested in the first template",
       Payload({Template(kVisaAid, "12", {Tlv("63", Tlv("9F60", "0102"))})}), 2, "0102", ""},
      {"empty value", Payload({Template(kVisaAid, "12", {Tlv("9F60", "")})}), 0, "", ""},
      {"only in the second template",
       Payload({Template(kVisaAid, "12"), Template(kVisaAid, "12", {Tlv("9F60", "01")})}), 0, "",
       ""},
      {"outside the template", Payload({Tlv("9F60", "01"), Template(kVisaAid, "12")}), 0, "", ""},
      {"no template", Payload({Tlv("9F60", "01")}), 0, "", ""},
      {"fills the output", Payload({Template(kVisaAid, "12", {Tlv("9F60", value256)})}), 256,
       ToHex(value256), ""},
      {"over the output", Payload({Template(kVisaAid, "12", {Tlv("9F60", ByteString(257, 0x77))})}),
       -1, "", "[EMVQR] ERROR! Tag Parsing Length Error...[vlen=257]\n"},
      {"template past the payload", Payload({FromHex("61 09 9F 60 01 01")}), -1, "",
       "[EMVQR] ERROR! Template Parsing Length Error...[vlen=9]\n"},
      {"format indicator CPV02", Join({FromHex("8505"), Bytes("CPV02")}), -1, "",
       "[EMVQR] ERROR! Payload Format Indicator...[8505 CPV02]\n"},
  };
  for (const auto& c : cases) {
    std::string qr = Base64(c.payload);
    std::vector<unsigned char> out(kQrValueCapacity, 0xEE);
    ::testing::internal::CaptureStdout();
    int r = GetUPLANData(qr.c_str(), static_cast<int>(qr.size()), out.data());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed) << c.name;
    EXPECT_EQ(r, c.result) << c.name;
    if (r > 0) {
      EXPECT_EQ(ToHex(out.data(), static_cast<size_t>(r)), c.value) << c.name;
    }
    if (r <= 0) {
      // The area starts as 0xEE, so a result of 0 or less has to write a zero at the front.
      EXPECT_EQ(out[0], 0) << c.name;
    }
  }
  // The empty text is refused with -1 and the null output area is not written to.
  EXPECT_EQ(GetUPLANData("", 0, nullptr), -1);
}

}  // namespace
}  // namespace vork::test
