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
#include "support/sign_pictures.h"
#include "support/passthru_fixture.h"
#include "txn/kv_exchange.h"
#include "vork.h"

namespace vork {
namespace {

using hostsim::Host;
using test::kIp;
using test::kSection;
using test::kTid;
using test::LogLine;

constexpr char kSeed[] = "SEED1234";
// The key text of the seed at the frozen clock, 2026-03-15 10:20:30.
constexpr char kKeyText[] = "SEED1234" "260315102030" "260315102030";

// A signature: a diagonal stroke, a line and a frame post.
test::Picture Signature() {
  test::Picture p;
  for (int y = 0; y < 64; ++y) p.set(2 * y, y);
  for (int x = 11; x < 100; ++x) p.set(x, 5);
  for (int y = 31; y < 64; ++y) p.set(120, y);
  return p;
}

class SignImage : public test::KvTest {
 protected:
  void SetUp() override {
    KvTest::SetUp();
    bmp_ = test::MakeBmp(Signature());
    ASSERT_EQ(bmp_.size(), 1086u);
    path_ = home_->root() + "/sign.bmp";
    test::WriteFileText(path_, test::AsString(bmp_));
  }

  // The sign block of the picture under the key text of now, from the OpenSSL oracle.
  static std::string ExpectedBlock() {
    return test::AsString(
        test::OracleBlock(kKeyText, test::OracleSignData(Signature(), kKeyText)));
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
                                kSeed, "", 1, a.answer.data(), a.msg.data(), kIp, port,
                                link_type, kTid, "TR-9");
    return a;
  }
  Approval FromData(int req_type, const std::string& request, const std::string& data,
                    int length, int port, int link_type) {
    SetIni(kSection, "CPORT", "");
    Approval a;
    a.result = Vork_ApprovalBMPData(req_type, request.c_str(), static_cast<int>(request.size()),
                                    data.c_str(), length, kSeed, "", 1, a.answer.data(),
                                    a.msg.data(), kIp, port, link_type, kTid, "TR-9");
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
// the expiry (up to the 4th FS) become 'X', so does the password (field 9), and the sign block
// shows as "GP" and its data length.
std::string MaskedCopy(const std::string& telegram, const std::string& block) {
  std::string copy = telegram.substr(0, telegram.size() - 1);
  const size_t card = copy.find(test::kCard);
  for (size_t i = card; i < card + test::kCard.size() + 1 + test::kExpiry.size(); ++i)
    copy[i] = 'X';
  const size_t password = copy.find(test::kPassword);
  copy.replace(password, test::kPassword.size(), test::kPassword.size(), 'X');
  char marks[8];
  std::snprintf(marks, sizeof marks, "GP%04d", static_cast<int>(block.size() - 57));
  return copy + marks;
}

TEST_F(SignImage, BmpFileGoesOutAsTheSignBlockOfTheTelegram) {
  const std::string block = ExpectedBlock();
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
    EXPECT_EQ(test::ToHex(records[0].request),
              test::ToHex(test::Bytes(SignedTelegram(telegram, block))));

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
  const std::string sent = test::AsString(records[0].request);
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
  test::WriteFileText(bad_path, test::AsString(bad));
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
  const std::string raw = test::AsString(bmp_);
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
    EXPECT_EQ(test::ToHex(records.back().request),
              test::ToHex(test::Bytes(SignedTelegram(telegram, block))));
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
      {"length 0", test::AsString(bmp_), 0},
      {"length 1", test::AsString(bmp_), 1},
      {"two characters", std::string("BM\0\0\0", 5), 1086},
      {"within a length of 2", test::AsString(bmp_), 2},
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
    EXPECT_EQ(test::AsString(records.back().request), test::WithTrailer(test::CardTelegram("N")));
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
      {"bytes of another length", test::AsString(bmp_), 1085},
      {"a header that fails", test::AsString(bad), 1086},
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
