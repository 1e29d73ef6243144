// Approvals with a signature image (Vork_ApprovalBMP, Vork_ApprovalBMPData), end to end against
// the loopback host: the picture of a BMP file or of BMP data built here goes out as the
// SignBlock of the telegram, the log copies are masked byte for byte, and a picture that gives
// no sign data is refused before anything is sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "link/hooks.h"
#include "txn/passthru_test_support.h"
#include "vork.h"

namespace vork {
namespace {

using hostsim::Host;
using test::kLoopback;
using test::LogLine;

constexpr char kTid[] = "1234567890";
constexpr char kSection[] = "R1234567890";
constexpr char kSeed[] = "SEED1234";
// The key text of the seed at the frozen clock, 2026-03-15 10:20:30.
constexpr char kKeyText[] = "SEED1234" "260315102030" "260315102030";

void PutLe(std::vector<uint8_t>& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A 128x64 one-bit BMP of 1,086 bytes: file header, info header, palette black and white, then
// the rows bottom-up (a 0 bit is ink) with a diagonal stroke and a frame.
std::vector<uint8_t> SignatureBmp() {
  std::vector<uint8_t> b = {'B', 'M'};
  PutLe(b, 1086, 4);
  PutLe(b, 0, 4);
  PutLe(b, 62, 4);
  PutLe(b, 40, 4);
  PutLe(b, 128, 4);
  PutLe(b, 64, 4);
  PutLe(b, 1, 2);
  PutLe(b, 1, 2);
  PutLe(b, 0, 4);
  PutLe(b, 1024, 4);
  PutLe(b, 3780, 4);
  PutLe(b, 3780, 4);
  PutLe(b, 0, 4);
  PutLe(b, 0, 4);
  PutLe(b, 0x00000000, 4);
  PutLe(b, 0x00FFFFFF, 4);
  for (int stored = 0; stored < 64; ++stored) {
    const int y = 63 - stored;
    for (int byte = 0; byte < 16; ++byte) {
      uint8_t v = 0xFF;
      for (int bit = 0; bit < 8; ++bit) {
        const int x = 8 * byte + bit;
        const bool ink = x == 2 * y || (y == 5 && x > 10 && x < 100) || (x == 120 && y > 30);
        if (ink) v = static_cast<uint8_t>(v & ~(0x80 >> bit));
      }
      b.push_back(v);
    }
  }
  return b;
}

class SignImage : public test::KvTest {
 protected:
  void SetUp() override {
    KvTest::SetUp();
    bmp_ = SignatureBmp();
    ASSERT_EQ(bmp_.size(), 1086u);
    path_ = home_->root() + "/sign.bmp";
    test::WriteFileText(path_, test::Text(bmp_));
  }

  // The sign block the library makes of the picture now, as bytes.
  std::string ExpectedBlock() {
    char key_text[40] = {};
    std::vector<char> hex(2300, 0);
    EXPECT_GT(Vork_Bmp2SignDataN(path_.c_str(), kSeed, key_text, hex.data()), 0);
    EXPECT_EQ(std::string(key_text), kKeyText);
    return test::Text(test::FromHex(std::string(hex.data() + 1)));
  }

  struct Approval {
    int result = 0;
    std::vector<char> answer = std::vector<char>(2048, 0);
    std::vector<char> msg = std::vector<char>(1024, 0);
    std::string Msg() const { return test::MsgText(msg); }
  };
  Approval FromFile(int req_type, const std::string& request, const char* path, int port,
                    int link_type) {
    SetIni(kSection, "CPORT", "");  // the rotation's first port is the host's
    Approval a;
    a.result = Vork_ApprovalBMP(req_type, request.c_str(), static_cast<int>(request.size()), path,
                                kSeed, "", 1, a.answer.data(), a.msg.data(), kLoopback, port,
                                link_type, kTid, "TR-9");
    return a;
  }
  Approval FromData(int req_type, const std::string& request, const std::string& data,
                    int length, int port, int link_type) {
    SetIni(kSection, "CPORT", "");
    Approval a;
    a.result = Vork_ApprovalBMPData(req_type, request.c_str(), static_cast<int>(request.size()),
                                    data.c_str(), length, kSeed, "", 1, a.answer.data(),
                                    a.msg.data(), kLoopback, port, link_type, kTid, "TR-9");
    return a;
  }

  std::vector<uint8_t> bmp_;
  std::string path_;
};

// The finished telegram of the POS with the sign block in place of its ETX, then ETX and the
// new trailer.
std::string SignedTelegram(const std::string& telegram, const std::string& block) {
  return test::WithTrailer(telegram.substr(0, telegram.size() - 1) + block + "\x03");
}

// The driver's log copy of that telegram: the card field keeps its entry mode '@', the card and
// the expiry (up to the 4th FS) become 'X', and the sign block shows as "GP" and its data length.
std::string MaskedCopy(const std::string& telegram, const std::string& block) {
  std::string copy = telegram.substr(0, telegram.size() - 1);
  const size_t card = copy.find(test::kCard);
  for (size_t i = card; i < card + test::kCard.size() + 1 + test::kExpiry.size(); ++i) copy[i] = 'X';
  const int n = (static_cast<uint8_t>(block[55]) >> 4) * 1000 + (block[55] & 15) * 100 +
                (static_cast<uint8_t>(block[56]) >> 4) * 10 + (block[56] & 15);
  char marks[8];
  std::snprintf(marks, sizeof marks, "GP%04d", n);
  return copy + marks;
}

TEST_F(SignImage, BmpFileGoesOutAsTheSignBlockOfTheTelegram) {
  const std::string block = ExpectedBlock();
  // The block: GS "GP", the key text, 20 blanks, the BCD length, DK data of the picture.
  ASSERT_GT(block.size(), 57u);
  EXPECT_EQ(block.substr(0, 35), std::string("\x1D" "GP") + kKeyText);
  EXPECT_EQ(block.substr(35, 20), std::string(20, ' '));
  EXPECT_EQ(block.substr(57, 2), "DK");
  std::vector<uint8_t> picture(1086, 0);
  ASSERT_EQ(DecryptDSC(kKeyText, block.data() + 57, static_cast<int>(block.size() - 57),
                       picture.data()),
            1086);
  EXPECT_EQ(test::ToHex(picture.data() + 62, 1024), test::ToHex(bmp_.data() + 62, 1024));

  const std::string telegram = test::CardTelegram("Y");
  const std::string answer = test::HostAnswer("0000", "APPROVED");
  for (int link_type : {0, 1}) {
    SCOPED_TRACE(link_type);
    Host host(link_type == 0 ? test::SecureHost(answer) : test::PlainHost(answer));
    ASSERT_TRUE(host.ok());
    const size_t log_at = LogText().size();
    Approval a = FromFile(1, telegram, path_.c_str(), host.port(), link_type);
    EXPECT_EQ(a.result, 0) << a.Msg();
    EXPECT_EQ(a.Msg(), " ");
    EXPECT_EQ(std::string(a.answer.data(), answer.size()), answer);

    const auto records = host.WaitConnections(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(test::ToHex(records[0].request), test::ToHex(test::Bytes(SignedTelegram(telegram, block))));

    const std::string first = LogLine("[BMP ][" + path_ + "][" + kSeed + "]");
    EXPECT_EQ(LogText().substr(log_at, first.size()), first);
    EXPECT_EQ(LogLines("[SEND]").back(), "[SEND][" + MaskedCopy(telegram, block) + "]");
    EXPECT_EQ(Ini(kSection, "AUTOR"), "NO");
  }
}

TEST_F(SignImage, KeyValueRequestCarriesTheSignBlockBeforeItsEtx) {
  Host host(test::SecureHost(test::HostAnswer("0000")));
  ASSERT_TRUE(host.ok());
  const std::string block = ExpectedBlock();
  const std::string request = test::KeyValueRequest("S19=Y;");
  Approval a = FromFile(3, request, path_.c_str(), host.port(), 0);
  EXPECT_EQ(a.result, 0) << a.Msg();
  const auto records = host.WaitConnections(1);
  ASSERT_EQ(records.size(), 1u);
  const std::string sent = test::Text(records[0].request);
  ASSERT_GT(sent.size(), block.size() + 3);
  EXPECT_EQ(sent.substr(sent.size() - 3 - block.size(), block.size() + 1), block + "\x03");
  EXPECT_EQ(sent.substr(sent.size() - 2), test::ModelTrailer(sent.substr(0, sent.size() - 2)));
  // The request's log copy hides the card values.
  EXPECT_NE(LogLines("[IN  ]").back().find("S09=" + std::string(test::kCard.size(), '*')),
            std::string::npos);
}

TEST_F(SignImage, BmpFileWithoutSignDataIsRefusedAndNothingIsTouched) {
  Host host(test::SecureHost(test::HostAnswer("0000")));
  ASSERT_TRUE(host.ok());
  std::vector<uint8_t> bad = bmp_;
  bad[28] = 8;  // eight bits per pixel
  const std::string bad_path = home_->root() + "/bad.bmp";
  test::WriteFileText(bad_path, test::Text(bad));
  const std::string missing = home_->root() + "/missing.bmp";
  for (const std::string& path : {missing, bad_path, std::string()}) {
    SCOPED_TRACE(path);
    const std::string log_before = LogText();
    Approval a = FromFile(1, test::CardTelegram("Y"), path.c_str(), host.port(), 0);
    EXPECT_EQ(a.result, kCallSignImageError);
    EXPECT_EQ(a.Msg(), kTextNoSignData);
    EXPECT_EQ(LogText(), log_before + LogLine("[BMP ][" + path + "][" + kSeed + "]"));
  }
  // A null path logs as empty.
  Approval a = FromFile(1, test::CardTelegram("Y"), nullptr, host.port(), 0);
  EXPECT_EQ(a.result, kCallSignImageError);
  EXPECT_EQ(LogLines("[BMP ]").back(), std::string("[BMP ][][") + kSeed + "]");
  EXPECT_EQ(Ini(kSection, "MSGNO"), "<missing>");
  EXPECT_EQ(Ini(kSection, "AUTOR"), "<missing>");
  EXPECT_EQ(Record(kSection), "<none>");
  EXPECT_EQ(host.Accepted(), 0u);
}

TEST_F(SignImage, BmpDataAsBytesOrHexGoesOutAsTheSameSignBlock) {
  const std::string block = ExpectedBlock();
  const std::string telegram = test::CardTelegram("Y");
  const std::string raw = test::Text(bmp_);
  const std::string hex = "$" + test::ToHex(bmp_);
  struct Case {
    const char* name;
    std::string data;
    int length;
    std::string logged;
  };
  const std::vector<Case> cases = {
      // The raw picture's characters end at its first zero byte, in the file size.
      {"bytes", raw, 1086, "[BMPD][4][1086][SEED1234]"},
      {"hex", hex, 2173, "[BMPD][2173][2173][SEED1234]"},
  };
  Host host(test::PlainHost(test::HostAnswer("0000")));
  ASSERT_TRUE(host.ok());
  size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Approval a = FromData(1, telegram, c.data, c.length, host.port(), 1);
    EXPECT_EQ(a.result, 0) << a.Msg();
    const auto records = host.WaitConnections(++n);
    ASSERT_EQ(records.size(), n);
    EXPECT_EQ(test::ToHex(records.back().request), test::ToHex(test::Bytes(SignedTelegram(telegram, block))));
    EXPECT_EQ(LogLines("[BMPD]").back(), c.logged);
    EXPECT_EQ(LogLines("[SEND]").back(), "[SEND][" + MaskedCopy(telegram, block) + "]");
  }
}

TEST_F(SignImage, MissingBmpDataRunsTheApprovalWithoutSignData) {
  Host host(test::SecureHost(test::HostAnswer("0000")));
  ASSERT_TRUE(host.ok());
  struct Case {
    const char* name;
    std::string data;
    int length;
  };
  const std::vector<Case> cases = {
      {"length 0", test::Text(bmp_), 0},
      {"length 1", test::Text(bmp_), 1},
      {"two characters", std::string("BM\0\0\0", 5), 1086},
      {"within a length of 2", test::Text(bmp_), 2},
      {"empty", "", 1086},
  };
  size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A telegram that asks for sign data gets none: Vork_Approval refuses it.
    Approval refused = FromData(1, test::CardTelegram("Y"), c.data, c.length, host.port(), 0);
    EXPECT_EQ(refused.result, kCallNoSignData);
    EXPECT_EQ(refused.Msg(), kTextNoSignData);
    EXPECT_EQ(LogLines("[BMPD]").back(), "[BMPD][NO Bmpdata]");
    // One that does not goes out as it stands.
    Approval a = FromData(1, test::CardTelegram("N"), c.data, c.length, host.port(), 0);
    EXPECT_EQ(a.result, 0) << a.Msg();
    const auto records = host.WaitConnections(++sent);
    ASSERT_EQ(records.size(), sent);
    EXPECT_EQ(test::Text(records.back().request), test::WithTrailer(test::CardTelegram("N")));
  }
}

TEST_F(SignImage, BmpDataWithoutSignDataIsRefusedAndNothingIsSent) {
  Host host(test::SecureHost(test::HostAnswer("0000")));
  ASSERT_TRUE(host.ok());
  const std::string hex = "$" + test::ToHex(bmp_);
  std::vector<uint8_t> bad = bmp_;
  bad[0] = 'X';
  struct Case {
    const char* name;
    std::string data;
    int length;
  };
  const std::vector<Case> cases = {
      {"hex of 2,175 characters", hex + "00", 2175},
      {"bytes of another length", test::Text(bmp_), 1085},
      {"a header that fails", test::Text(bad), 1086},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Approval a = FromData(1, test::CardTelegram("Y"), c.data, c.length, host.port(), 0);
    EXPECT_EQ(a.result, kCallSignImageError);
    EXPECT_EQ(a.Msg(), kTextSignDataError);
    EXPECT_EQ(LogLines("[BMPD]").back(),
              "[BMPD][" + std::to_string(std::min<size_t>(c.data.find('\0'), c.length)) + "][" +
                  std::to_string(c.length) + "][SEED1234]");
  }
  EXPECT_EQ(Ini(kSection, "MSGNO"), "<missing>");
  EXPECT_EQ(Ini(kSection, "AUTOR"), "<missing>");
  EXPECT_EQ(host.Accepted(), 0u);
}

}  // namespace
}  // namespace vork
