// The telegram exports for a POS that runs its own host connection: Vork_MessageSend (the
// general request as hex text with its CRC-16, the message number read and never advanced, the
// data folder not set up), Vork_MessageRecv (hex text of an answer to TaggedResponse text, with
// or without the trailer, in either case, refused lengths) and Vork_GetVersion.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/request_fixture.h"
#include "state/state.h"
#include "support/answer_samples.h"
#include "telegram/answer.h"
#include "telegram/messages.h"
#include "telegram/request.h"
#include "vork.h"

namespace vork::test {
namespace {

using namespace std::string_literals;

constexpr char kCanary = '\x5A';

// The 88-byte telegram of an empty request with the frozen clock (10:20:30) and message number.
std::string EmptyTelegram(const std::string& number = "0001") {
  return "\x02" "ZKNG102030  = " + number + "  " "\x1c"
         "A          #######            5214#   ############" + std::string(15, '\x1c') + "\x03";
}

struct Sent {
  int result;
  std::string hex;   // the result's characters of out
  std::string rest;  // out after them
};

// Vork_MessageSend into an out of exactly its contract size, filled with a canary.
Sent Send(const char* request, const char* sign_hex = "", const char* emv_hex = "") {
  auto out = std::make_unique<char[]>(kMessageSendOutSize);
  std::memset(out.get(), kCanary, kMessageSendOutSize);
  const int r = Vork_MessageSend(request, "not read", sign_hex, emv_hex, out.get());
  const size_t n = r > 0 ? static_cast<size_t>(r) : 0;
  return {r, std::string(out.get(), n), std::string(out.get() + n, kMessageSendOutSize - n)};
}

void ExpectUntouched(const std::string& rest) {
  EXPECT_EQ(rest.find_first_not_of(kCanary), std::string::npos);
}

// The telegram and its CRC-16 trailer (computed by the tests' own model) as uppercase hex.
std::string HexWithCrc(const std::string& telegram) {
  return ToHex(Bytes(telegram + ModelTrailer(telegram)));
}

class MessageSendTest : public RequestTest {};

TEST_F(MessageSendTest, EmptyRequestGives180HexCharactersEndingInTheCrc16) {
  const Sent s = Send("");
  ASSERT_EQ(s.result, 180);
  EXPECT_EQ(s.hex.substr(0, 2), "02");
  EXPECT_EQ(s.hex.substr(0, 176), ToHex(Bytes(EmptyTelegram())));
  EXPECT_EQ(s.hex, HexWithCrc(EmptyTelegram()));
  ExpectUntouched(s.rest);
}

TEST_F(MessageSendTest, MessageNumberIsReadAndNeverAdvanced) {
  SetMsgNo("VORK", "0042");
  const Sent first = Send("");
  const Sent second = Send("");
  ASSERT_EQ(first.result, 180);
  EXPECT_EQ(first.hex, HexWithCrc(EmptyTelegram("0042")));
  EXPECT_EQ(second.hex, first.hex);
  char stored[kIniReadCapacity] = {};
  Ini_ReadString("VORK", "MSGNO", Paths().ini_path, stored);
  EXPECT_STREQ(stored, "0042");
}

TEST_F(MessageSendTest, SignBytesStandBeforeTheEtxUnderTheCrc16) {
  const Sent s = Send("S19=Y", "ABCD");
  const std::string telegram = "\x02" "ZKNG102030  = 0001  " "\x1c"
                               "A          #######            5214#   ############" +
                               std::string(10, '\x1c') + "Y" + std::string(5, '\x1c') +
                               "\xAB\xCD\x03"s;
  ASSERT_EQ(s.result, 2 * static_cast<int>(telegram.size() + 2));
  EXPECT_EQ(s.hex, HexWithCrc(telegram));
}

TEST_F(MessageSendTest, SwNumberIsStoredAsByTheBuilder) {
  ASSERT_GT(Send("S29=#SW1").result, 0);
  EXPECT_EQ(StoredSwNo(), "#SW1");
}

TEST_F(MessageSendTest, BcCardQrRequestIsAnsweredLocallyAndOutStaysUnchanged) {
  const std::string qr = "hQVDUFY" + std::string(40, 'A');  // not a readable payload
  const std::string request =
      "S02=D1;S04=ST;S05=1234567;S06=B T;S08=B;S09=" + qr + ";S12=1004";
  ::testing::internal::CaptureStdout();
  const Sent s = Send(request.c_str());
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(s.result, kTlgLocalAnswer);
  ExpectUntouched(s.rest);
  // The builder logs its answer, the card values masked.
  EXPECT_NE(LogText().find("[BCQR]"), std::string::npos);
  EXPECT_EQ(LogText().find(qr), std::string::npos);
}

// The telegram area keeps the CRC-16 its two bytes: a telegram of 4,094 bytes is the largest,
// 8,192 hex characters in the out of 8,200 bytes; one byte more is refused, out unchanged.
TEST_F(MessageSendTest, LargestTelegramFitsOutAndALargerOneIsRefused) {
  const size_t fits = kTelegramAreaCapacity - kTrailerRoom - 89;  // 89: with DSCYN "Y"
  std::string sign(2 * fits, 'E');
  Sent s = Send("S19=Y", sign.c_str());
  ASSERT_EQ(s.result, 8192);
  EXPECT_EQ(s.hex.substr(2 * 4093, 2), "03");
  const std::vector<uint8_t> telegram = FromHex(s.hex.substr(0, 2 * 4094));
  EXPECT_EQ(s.hex.substr(2 * 4094),
            ToHex(Bytes(ModelTrailer(std::string(telegram.begin(), telegram.end())))));
  ExpectUntouched(s.rest);

  sign += "EE";
  s = Send("S19=Y", sign.c_str());
  EXPECT_EQ(s.result, kTlgNoRoom);
  ExpectUntouched(s.rest);
}

TEST_F(MessageSendTest, NullArgumentsReadAsEmptyAndNullOutWritesNothing) {
  auto out = std::make_unique<char[]>(kMessageSendOutSize);
  EXPECT_EQ(Vork_MessageSend(nullptr, nullptr, nullptr, nullptr, out.get()), 180);
  EXPECT_EQ(std::string(out.get(), 180), HexWithCrc(EmptyTelegram()));
  EXPECT_EQ(Vork_MessageSend("S29=#SW", "", "", "", nullptr), 0);
  EXPECT_EQ(StoredSwNo(), "");
}

// These exports do not set up the data folder: until another call has, MSGNO reads as missing.
class MessageSendWithoutDataFolder : public HomeTest {};

TEST_F(MessageSendWithoutDataFolder, MessageNumberIsTheDefaultUntilTheFolderIsSetUp) {
  ASSERT_EQ(Paths().ready, 0);
  std::filesystem::create_directories(home_->data_folder());
  WriteFileText(home_->data_folder() + "vork.ini", "[VORK]\r\nMSGNO=0042\r\n");
  EXPECT_EQ(Send("").hex, HexWithCrc(EmptyTelegram("0001")));
  EXPECT_EQ(Paths().ready, 0);
  Paths_Init();
  EXPECT_EQ(Send("").hex, HexWithCrc(EmptyTelegram("0042")));
}

// ---------------------------------------------------------------- Vork_MessageRecv

// A general answer: fields 1 to 29, field k "f<k>", field 9 divided by the SI, field 29 followed
// by an EmvBlock; its trailer after the ETX.
std::vector<uint8_t> GeneralAnswer() {
  std::vector<std::string> f;
  for (int k = 1; k <= 29; ++k) f.push_back(std::string("f").append(std::to_string(k)));
  f[8] = std::string("f9a").append(1, kSi).append("f9b");
  f[28] = "f29"s + kFs + "\x19" "EM\x00\x02\xAB\xCD"s + kFs;
  return Answer(f, "\x7E\x01");
}

std::string Pad40(const std::string& s) { return s + std::string(40 - s.size(), ' '); }

const std::string kGeneralText =
    "R01=H1;R02=c;R03=j;R04=0427;R05=TT;R06=f1;R07=f2;R08=f3;R09=f4;R10=f5;R11=f6;R12=f7;"
    "R13=f8;R14=f9a;R15=f9b;R16=f10;R17=f11;R18=f12;R19=f13;R20=f14;R21=f15;R22=f16;R23=f17;"
    "R24=f18;R25=f19;R26=f20;R27=f21;R28=" + Pad40("f22") + Pad40("f23") + Pad40("f24") +
    ";R29=" + Pad40("f25") + Pad40("f26") + Pad40("f27") + Pad40("f28") +
    ";R30=f29\x1C;R31=$19454D0002ABCD1C;";

struct Received {
  int result;
  std::string text;
  std::string rest;
};

// Vork_MessageRecv on a hex text held in a block of exactly hex.size() characters (no NUL
// behind), into an out of 4,096 bytes filled with a canary.
Received Recv(const std::string& hex, int hex_length) {
  auto in = std::make_unique<char[]>(hex.size());
  std::memcpy(in.get(), hex.data(), hex.size());
  std::string out(kTaggedResponseCapacity + 1, kCanary);
  const int r = Vork_MessageRecv(in.get(), hex_length, out.data());
  const size_t n = r > 0 ? static_cast<size_t>(r) : 0;
  return {r, out.substr(0, n), out.substr(n)};
}
Received Recv(const std::string& hex) { return Recv(hex, static_cast<int>(hex.size())); }

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(MessageRecv, AnswerGivesTaggedTextWithOrWithoutTrailerInEitherCase) {
  const std::vector<uint8_t> answer = GeneralAnswer();
  const std::string hex = ToHex(answer);
  const std::string without_trailer = hex.substr(0, hex.size() - 4);
  for (const std::string& in : {hex, without_trailer, Lower(hex), Lower(without_trailer)}) {
    SCOPED_TRACE(in.substr(in.size() - 8));
    const Received r = Recv(in);
    ASSERT_EQ(r.result, static_cast<int>(kGeneralText.size()));
    EXPECT_EQ(r.text, kGeneralText);
    ExpectUntouched(r.rest);
  }
  // An odd last digit is passed over.
  EXPECT_EQ(Recv(hex + "7").text, kGeneralText);
}

TEST(MessageRecv, LengthBelowZeroOrBeyondTheWorkAreaIsRefused) {
  const std::string hex = ToHex(GeneralAnswer());
  for (int length : {-1, -2147483647 - 1, kMessageRecvMaxHex + 1, 2147483647}) {
    SCOPED_TRACE(length);
    const Received r = Recv(hex, length);
    EXPECT_EQ(r.result, 0);
    ExpectUntouched(r.rest);
  }
  std::string out(16, kCanary);
  EXPECT_EQ(Vork_MessageRecv(nullptr, 4, out.data()), 0);
  EXPECT_EQ(out, std::string(16, kCanary));
  EXPECT_EQ(Vork_MessageRecv("0203", 4, nullptr), 0);
}

// The longest hex text read: 18,384 characters, an answer whose field 16 holds the rest; the
// value is cut at its area and the text stays within 4,095 bytes.
TEST(MessageRecv, LongestHexTextIsReadAndItsValuesCut) {
  std::vector<std::string> f(29);
  f[8] = "a"s + kSi + "b";
  const size_t plain = Answer(f, "").size();
  f[15] = std::string(size_t(kMessageRecvMaxHex) / 2 - plain, 'N');
  const std::string hex = ToHex(Answer(f, ""));
  ASSERT_EQ(hex.size(), size_t(kMessageRecvMaxHex));
  const Received r = Recv(hex);
  EXPECT_GT(r.result, 1023);
  EXPECT_LE(r.result, static_cast<int>(kTaggedResponseCapacity));
  EXPECT_NE(r.text.find("R22=" + std::string(kAnswerValueCapacity, 'N') + ";"), std::string::npos);
  ExpectUntouched(r.rest);
}

// A hex length that passes the text's end reads up to its NUL; the same text as the length
// that the text has.
TEST(MessageRecv, TextEndsAtItsNulWhateverTheLength) {
  const std::string hex = ToHex(GeneralAnswer());
  auto in = std::make_unique<char[]>(hex.size() + 1);
  std::memcpy(in.get(), hex.c_str(), hex.size() + 1);
  std::string out(kTaggedResponseCapacity + 1, kCanary);
  const int r = Vork_MessageRecv(in.get(), kMessageRecvMaxHex, out.data());
  EXPECT_EQ(out.substr(0, size_t(r > 0 ? r : 0)), kGeneralText);
}

// Every cut of the hex text, an answer that misses its ETX, its SI or its last FS: items with
// every label, never a read past the hex text.
TEST(MessageRecv, CutAndMalformedAnswersKeepEveryLabel) {
  const std::string hex = ToHex(GeneralAnswer());
  const auto labels = [](const std::string& text) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
      const size_t eq = text.find('=', at);
      if (eq == std::string::npos) return out + "?" + text.substr(at);
      out += text.substr(at, eq - at);
      // Values of the general answer hold no ';' (the EMV block's bytes are hex).
      at = text.find(';', eq) + 1;
    }
    return out;
  };
  std::string all;
  for (int k = 1; k <= 31; ++k) all += (k < 10 ? "R0" : "R") + std::to_string(k);
  for (size_t n = 0; n <= hex.size(); ++n) {
    const Received r = Recv(hex.substr(0, n));
    ASSERT_GT(r.result, 0) << n;
    ASSERT_EQ(labels(r.text), all) << n;
  }
  std::vector<uint8_t> no_si = GeneralAnswer();
  for (uint8_t& b : no_si) {
    if (b == 0x0F) b = '-';
  }
  const Received r = Recv(ToHex(no_si));
  EXPECT_NE(r.text.find("R14=;R15=;R16=;"), std::string::npos);
  EXPECT_EQ(labels(r.text), all);
}

TEST(GetVersion, WritesD5214AndItsNul) {
  auto out = std::make_unique<char[]>(6);
  std::memset(out.get(), kCanary, 6);
  EXPECT_EQ(Vork_GetVersion(out.get()), 5);
  EXPECT_EQ(std::string(out.get(), 6), "D5214"s + '\0');
  EXPECT_EQ(Vork_GetVersion(nullptr), 0);
}

}  // namespace
}  // namespace vork::test
