// The BC-card QR payment request that the library answers itself: recognition, the answer and
// the error answer byte for byte, their masked log lines, the QrTerminalData handed to the QR
// reader, and outs too small for the answer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/request_fixture.h"
#include "signqr/hooks.h"
#include "support/qr_fixture.h"
#include "signqr/signqr.h"
#include "telegram/bc_qr.h"
#include "telegram/fields.h"
#include "telegram/request.h"

namespace vork::test {
namespace {

// The fixed pieces, as code page 949 bytes (iconv -f UTF-8 -t CP949).
// R16 "비씨카드"; R20 " = 신용  구매 =   간편결제 통합   기관 조회".
const std::string kScreen =
    ";R11=;R12=;R13=**;R14=N*;R15=026;R16=\xBA\xF1\xBE\xBE\xC4\xAB\xB5\xE5;R17=;R18=;R19=D;"
    "R20= = \xBD\xC5\xBF\xEB  \xB1\xB8\xB8\xC5 =   \xB0\xA3\xC6\xED\xB0\xE1\xC1\xA6 "
    "\xC5\xEB\xC7\xD5   \xB1\xE2\xB0\xFC \xC1\xB6\xC8\xB8;R21=        ;R22=";
// R20 " = 신용  구매 = QR 복호화 오류  ".
const std::string kErrorScreen =
    ";R11=;R12=;R13=**;R14=N*;R15=026;R16=\xBA\xF1\xBE\xBE\xC4\xAB\xB5\xE5;R17=;R18=;R19=D;"
    "R20= = \xBD\xC5\xBF\xEB  \xB1\xB8\xB8\xC5 = QR \xBA\xB9\xC8\xA3\xC8\xAD \xBF\xC0\xB7\xF9  "
    ";R21=;R22=";

constexpr char kTrack2[] = "9410123456789012=2812101123";

// A payload with one template (UnionPay AID unless given) and the items the block looks for.
ByteString QrPayload(const std::string& aid_hex = "A000000333010101") {
  return Payload({Tlv("61", Join({Tlv("4F", aid_hex), Tlv("57", "9410123456789012D2812101123F"),
                                  Tlv("9F26", "1122334455667788"), Tlv("9F36", "0042"),
                                  Tlv("9F10", "06010A03A00000")}))});
}

std::string QrRequest(const std::string& qr, const std::string& tid = "1234567",
                      const std::string& more = "") {
  return "S02=D1;S04=ST;S05=" + tid + ";S06=B T;S08=B;S09=" + qr + ";S12=1004" + more;
}

// The record the QR reader makes from the payload with the terminal data the answer must use,
// with the sequence counter where the build found it.
ByteString ExpectedRecord(const std::string& qr, const std::string& terminal, unsigned seq) {
  hooks::QrSequence_Set(seq);
  ByteString record(kQrChipRecordCapacity, 0);
  int len = 0;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(Qr_GetChipData(qr.c_str(), static_cast<int>(qr.size()), terminal.c_str(),
                           record.data(), &len, 0),
            1);
  ::testing::internal::GetCapturedStdout();
  record.resize(static_cast<size_t>(len));
  return record;
}

class BcQr : public RequestTest {
 protected:
  void SetUp() override {
    RequestTest::SetUp();
    hooks::QrSequence_Set(0);
  }
  void TearDown() override {
    hooks::QrSequence_Set(0);
    RequestTest::TearDown();
  }

  // Tlg_BcQrLocalAnswer on the dictionary of the request, into an out of out_size bytes.
  int Answer(const std::string& request, size_t out_size = kTelegramAreaCapacity) {
    auto dict = std::make_unique<RequestDictionary>();
    Fld_InitRequestTable(*dict);
    Fld_ParseRequestText(*dict, request.c_str());
    out_.assign(out_size, 0);
    ::testing::internal::CaptureStdout();
    const int r = Tlg_BcQrLocalAnswer(*dict, out_.data(), out_size);
    printed_ = ::testing::internal::GetCapturedStdout();
    return r;
  }
  std::string OutText() const { return std::string(out_.data(), strnlen(out_.data(), out_.size())); }

  std::vector<char> out_;
  std::string printed_;
};

TEST_F(BcQr, AnswerCarriesTheChipRecordOfThePayload) {
  const std::string qr = Base64(QrPayload());
  ASSERT_EQ(qr.substr(0, 7), "hQVDUFY");
  ASSERT_EQ(Answer(QrRequest(qr)), 0);

  // QrTerminalData: "00", the date and time, eight blanks, "1", the TID in 8 with '0' padding.
  const ByteString record =
      ExpectedRecord(qr, "00" "20260315102030" "        1" "01234567", 0);
  const std::string chip_hex = ToHex(record.data() + 46, record.size() - 46);
  const std::string expected = "R01=D1;R02=q;R03=A;R04=0000;R05=ST;R06=1234567"
                               ";R07=0000;R08=000;R09=0000;R10=20260315102030" +
                               kScreen + "N01=I1#N02=I4#N03=CU#N04=Q  C#N05=A#N06=" + kTrack2 +
                               "#N07=$19454D" + chip_hex + "#;R23=;R24=;R25=N;R26=" + kTrack2 +
                               ";R27=****;R28=;R29=;R30=;";
  EXPECT_EQ(ToHex(Bytes(OutText())), ToHex(Bytes(expected)));
  EXPECT_EQ(out_[expected.size()], '\0');

  // The terminal data reached the block: serial 9F1E "01234567", amount 9F02 ...01, UnionPay
  // header with day "15" and time "102030".
  // The block's BCD length: 131 bytes, the 8-byte AID and the 7-byte 9F10.
  EXPECT_EQ(chip_hex.substr(0, 4), "0146");
  EXPECT_EQ(chip_hex.substr(4, 34), "430000" "3135" "30303031" "313032303330" "0156");
  EXPECT_NE(chip_hex.find("9F1E08" + ToHex(Bytes("01234567"))), std::string::npos);
  EXPECT_NE(chip_hex.find("9F0206000000000001"), std::string::npos);

  // The log copy shows the track-2 text and the chip data as '*', one per character.
  const std::string masked = "R01=D1;R02=q;R03=A;R04=0000;R05=ST;R06=1234567"
                             ";R07=0000;R08=000;R09=0000;R10=20260315102030" +
                             kScreen + "N01=I1#N02=I4#N03=CU#N04=Q  C#N05=A#N06=" +
                             std::string(sizeof kTrack2 - 1, '*') + "#N07=" +
                             std::string(7 + chip_hex.size(), '*') +
                             "#;R23=;R24=;R25=N;R26=" + std::string(sizeof kTrack2 - 1, '*') +
                             ";R27=****;R28=;R29=;R30=;";
  const std::string log = LogText();
  EXPECT_NE(log.find("][BCQR][" + masked + "]\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("9410123456789012"), std::string::npos);
  EXPECT_EQ(log.find("ERR Decrypt"), std::string::npos);
}

TEST_F(BcQr, BrandCodeIs40ForOtherCardsAndLongTidIsWrittenWhole) {
  const std::string qr = Base64(QrPayload("A0000000031010"));  // Visa: letter "q"
  ASSERT_EQ(Answer(QrRequest(qr, "123456789")), 0);
  const std::string text = OutText();
  EXPECT_NE(text.find(";R06=123456789;"), std::string::npos);
  EXPECT_NE(text.find("#N03=40#N04=Q  q#"), std::string::npos);
  // Terminal data offsets 25-32 are the first eight characters of the longer TID.
  EXPECT_NE(text.find("9F1E08" + ToHex(Bytes("12345678"))), std::string::npos);
}

TEST_F(BcQr, UnreadablePayloadGivesTheErrorAnswer) {
  const std::string error = "R01=D1;R02=q;R03=A;R04=0000;R05=ST;R06=1234567"
                            ";R07=9999;R08=000;R09=0000;R10=20260315102030" +
                            kErrorScreen + ";R23=;R24=;R25=N;R26=;R27=;R28=;R29=;R30=;";
  // A filler item first, so that every text has the 40 characters of a recognised request.
  const ByteString filler = Tlv("62", ByteString(24, 0));
  const std::string payloads[] = {
      "hQVDUFYwMQ" + std::string(40, '!'),        // not Base64
      Base64(Payload({filler, filler})),          // no application template
      Base64(Payload({filler, Tlv("61", Tlv("4F", "A0000000031010"))})),  // no track 2
      // A template whose length runs past the data.
      Base64(Join({Payload({filler}), FromHex("61 7F 4F 07 A0 00 00 00 03 10 10")})),
  };
  for (const std::string& qr : payloads) {
    SCOPED_TRACE(qr);
    ASSERT_GE(qr.size(), 40u);
    SetClock(DefaultTestTime());
    ASSERT_EQ(Answer(QrRequest(qr)), 0);
    EXPECT_EQ(ToHex(Bytes(OutText())), ToHex(Bytes(error)));
    const std::string log = LogText();
    const size_t err = log.rfind("][BCQR][ERR Decrypt QR Data]\r\n");
    ASSERT_NE(err, std::string::npos);
    EXPECT_NE(log.find("][BCQR][" + error + "]\r\n", err), std::string::npos);
  }
}

struct RecognitionCase {
  std::string request;
  int result;
};

TEST_F(BcQr, RecognitionTestsLengthsFirstThenValues) {
  const std::string qr = Base64(QrPayload());
  const std::string other40 = "AAAAAAAA" + qr.substr(8);
  const RecognitionCase cases[] = {
      {QrRequest(qr), 0},
      {QrRequest(qr, "123456"), -1},  // TID of 6
      {"S02=D;S04=ST;S05=1234567;S06=B T;S08=B;S09=" + qr + ";S12=1004", -1},
      {"S02=D2;S04=ST;S05=1234567;S06=B T;S08=B;S09=" + qr + ";S12=1004", -2},
      {"S02=D2;S04=ST;S05=123456;S06=B T;S08=B;S09=" + qr + ";S12=1004", -1},
      {"S02=D1;S04=STX;S05=1234567;S06=B T;S08=B;S09=" + qr + ";S12=1004", -1},
      {"S02=D1;S04=SX;S05=1234567;S06=B T;S08=B;S09=" + qr + ";S12=1004", -2},
      {"S02=D1;S04=ST;S05=1234567;S06=BT;S08=B;S09=" + qr + ";S12=1004", -1},
      {"S02=D1;S04=ST;S05=1234567;S06=B-T;S08=B;S09=" + qr + ";S12=1004", -2},
      {"S02=D1;S04=ST;S05=1234567;S06=B T;S08=Q;S09=" + qr + ";S12=1004", -2},
      {"S02=D1;S04=ST;S05=1234567;S06=B T;S08=BB;S09=" + qr + ";S12=1004", -1},
      {"S02=D1;S04=ST;S05=1234567;S06=B T;S09=" + qr + ";S12=1004", -1},
      {"S02=D1;S04=ST;S05=1234567;S06=B T;S08=B;S09=" + qr.substr(0, 39) + ";S12=1004", -1},
      {"S02=D1;S04=ST;S05=1234567;S06=B T;S08=B;S09=" + other40 + ";S12=1004", -2},
      {"S02=D1;S04=ST;S05=1234567;S06=B T;S08=B;S09=" + qr, -1},  // no AMOUNT
      // Names of any kind; the tag wins over the key.
      {"MSGCD=D1;TTYPECD=ST;TID=1234567;DGFLAG=B T;WCC=B;CARDDATA=" + qr + ";AMOUNT=1", 0},
      {QrRequest(qr, "1234567", ";S08=Q;WCC=B"), -2},
  };
  for (const RecognitionCase& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(Answer(c.request), c.result);
    if (c.result != 0) {
      EXPECT_EQ(OutText(), "");
    }
    // Through the builder: -1001 for a recognised request, an ordinary telegram otherwise.
    Built b = BuildTagged(c.request);
    if (c.result == 0) {
      EXPECT_EQ(b.result, kTlgLocalAnswer);
    } else {
      EXPECT_GT(b.result, 88);
      EXPECT_EQ(b.telegram[0], '\x02');
    }
  }
}

TEST_F(BcQr, BuilderLeavesTheAnswerInOutAndBuildsNothingElse) {
  const std::string qr = Base64(QrPayload());
  ::testing::internal::CaptureStdout();
  Built b = BuildTagged(QrRequest(qr, "1234567", ";S29=#SW;S40=POS1;S19=Y"), "ABCD");
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(b.result, kTlgLocalAnswer);
  const std::string text(reinterpret_cast<const char*>(b.area.data()));
  EXPECT_EQ(text.substr(0, 46), "R01=D1;R02=q;R03=A;R04=0000;R05=ST;R06=1234567");
  EXPECT_TRUE(text.ends_with(";R26=" + std::string(kTrack2) + ";R27=****;R28=;R29=;R30=;"));
  for (size_t i = text.size(); i < b.area.size(); ++i) ASSERT_EQ(b.area[i], 0);
  EXPECT_EQ(b.sign_length, 0);
  EXPECT_EQ(b.terminal_id, "");
  for (char c : b.pos_tran_no) ASSERT_EQ(c, 0);
  EXPECT_EQ(StoredSwNo(), "");
}

TEST_F(BcQr, AnswerMustFitOutWithItsNul) {
  const std::string qr = Base64(QrPayload());
  ASSERT_EQ(Answer(QrRequest(qr)), 0);
  const size_t length = OutText().size();
  const std::string log_before = LogText();

  hooks::QrSequence_Set(0);
  EXPECT_EQ(Answer(QrRequest(qr), length), kTlgNoRoom);
  for (char c : out_) ASSERT_EQ(c, 0);
  EXPECT_EQ(LogText(), log_before);  // nothing logged for a refused answer

  hooks::QrSequence_Set(0);
  EXPECT_EQ(Answer(QrRequest(qr), length + 1), 0);
  EXPECT_EQ(OutText().size(), length);

  // The builder with an out that holds no answer refuses the request as well.
  ::testing::internal::CaptureStdout();
  Built b = BuildTagged(QrRequest(qr), "", "", "", 100);
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(b.result, kTlgNoRoom);
  for (uint8_t byte : b.area) ASSERT_EQ(byte, 0);
}

TEST_F(BcQr, LongestValuesStillFitTheAnswer) {
  // A TID of 255 characters and the longest CARDDATA the dictionary keeps.
  const std::string tid(255, '7');
  std::string qr = Base64(QrPayload());
  qr += std::string(255 - qr.size(), 'A');
  ASSERT_EQ(Answer(QrRequest(qr, tid)), 0);
  EXPECT_NE(OutText().find(";R06=" + tid + ";R07="), std::string::npos);
}

}  // namespace
}  // namespace vork::test
