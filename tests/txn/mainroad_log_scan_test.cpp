// Every path of the Main_* road with card data in every field its layout has (card or track,
// expiry or prior date, password, bonus card and bonus expiry, dongle logon 2), in the general
// and the oil-station order, as a request, as an armed reversal sent first and as a reversal
// resent on demand: the day's log holds none of it (the fixture scans the log after each test).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log_scan.h"
#include "support/secure_road_fixture.h"
#include "vork.h"

namespace vork::test {
namespace {

// A request telegram of the layout: STX, the header (maker code, kind code D1), then the fields
// in order, ETX and a two-byte trailer slot.
std::string Telegram(const std::string& maker, const std::vector<std::string>& fields) {
  std::string t = std::string(1, kStx) + maker + "YY102030D1= 000175";
  for (const std::string& f : fields) t += std::string(1, kFs) + f;
  return t + kEtx + "??";
}

struct Layout {
  const char* name;
  std::string telegram;
};

std::vector<Layout> Layouts(const std::string& field1) {
  const std::string pan = kPan;
  return {
      // General order, expiry behind the card: password 9, bonus card 13 with its expiry 14,
      // dongle logon 2 in 17.
      {"general, expiry and bonus expiry",
       Telegram("JQ", {field1, "@" + pan, "2812", "00", "1004", "0", "AP1", "260315", kScanPassword,
                       "0", "91", "N", "P" + kScanBonusCard, "2711", "BA1", "DG1", kScanDongle2,
                       "E1"})},
      // A track as card data, no expiry: password 8, bonus card 12, dongle logon 2 in 15.
      {"general, track",
       Telegram("JQ", {field1, "A" + kScanTrack, "00", "1004", "0", "AP1", "260315", kScanPassword,
                       "0", "91", "N", "B" + kScanBonusCard, "BA1", "DG1", kScanDongle2, "E1"})},
      // Prior date behind the card.
      {"general, prior date",
       Telegram("JQ", {field1, "O" + pan, "260101", "00", "1004", "0", "AP1", "", kScanPassword,
                       "0", "91", "N", "A" + kScanBonusCard, "BA1", "DG1", kScanDongle2, "E1"})},
      // Oil-station order ("OL"): bonus card 16 (17 behind an expiry), dongle logon 2 18 (20).
      {"oil station OL",
       Telegram("OL", {field1, "1" + pan, "2812", "00", "1004", "0", "AP1", "260315",
                       kScanPassword, "0", "91", "E1", "T", "C1", "1700", "05",
                       "O" + kScanBonusCard, "2711", "DG1", kScanDongle2, "N", "R1", "R2", ""})},
      {"oil station HP",
       Telegram("HP", {field1, "A" + pan, "00", "1004", "0", "AP1", "260315", kScanPassword, "0",
                       "91", "E1", "T", "C1", "1700", "05", "@" + kScanBonusCard, "2711", "DG1",
                       kScanDongle2, "N", "R1", "R2", ""})},
  };
}

class MainRoadLogScan : public SecureRoadTest {
 protected:
  void SetUp() override {
    SecureRoadTest::SetUp();
    SetKeyDate("20260315");  // the BMP path's daily key refresh has run today
  }
  hostsim::Host& Host() { return StartHost(Answering(SecureAnswer("0000", Check::kCrc16))); }
};

TEST_F(MainRoadLogScan, SecureReaderPathsLogNoCardDataOfRequestsOrArmedReversals) {
  Host();
  for (const Layout& l : Layouts(kTid)) {
    SCOPED_TRACE(l.name);
    for (Export e : {Export::kDsc, Export::kByte, Export::kSk, Export::kBmp}) {
      // The same telegram armed as the pending reversal goes out first.
      ArmRecord("VORK", SecureReversal(l.telegram, Check::kCrc16));
      EXPECT_GT(Run(e, l.telegram, HostPort(), "TT").result, 0);
    }
  }
}

TEST_F(MainRoadLogScan, EmvPathLogsNoCardDataOfItsMessageOrItsArmedReversal) {
  Host();
  for (const Layout& l : Layouts(kTid)) {
    SCOPED_TRACE(l.name);
    ArmRecord("VORK", SecureReversal(l.telegram, Check::kCrc16));
    std::vector<unsigned char> answer(1024, 0);
    char section[8] = "VORK";
    EXPECT_GT(Main_VorkEMV(reinterpret_cast<const unsigned char*>(l.telegram.data()),
                           static_cast<int>(l.telegram.size()), answer.data(), kHost,
                           HostPort().c_str(), "TT", section),
              0);
  }
}

TEST_F(MainRoadLogScan, MainVorkLogsNoCardDataOfAFramedRequestOrItsArmedReversal) {
  Host();
  for (const Layout& l : Layouts("7012345678")) {
    SCOPED_TRACE(l.name);
    const std::string framed = l.telegram.substr(0, l.telegram.size() - 2);
    ArmRecord("VORK", SecureReversal(l.telegram, Check::kCrc16));
    EXPECT_GT(Vork(framed, HostPort(), "TT").result, 10);
  }
  // A fixed-width request with a track as card data and a password.
  const std::string column = ColumnRequest("AA", kScanTrack, kScanPassword);
  EXPECT_GT(Vork(column, HostPort(), "TT").result, 10);
}

TEST_F(MainRoadLogScan, ResendsOnDemandLogNoCardDataOfTheirRecords) {
  Host();
  using Resend = int(VORK_CALL*)(const char*, const char*, const char*, char*);
  for (const Layout& l : Layouts(kTid)) {
    SCOPED_TRACE(l.name);
    for (Resend resend : {Main_Rtran, Main_RtranDSC, Main_RtranEMV}) {
      ArmRecord("VORK", SecureReversal(l.telegram, Check::kCrc16));
      char section[8] = "VORK";
      EXPECT_GT(resend(kHost, HostPort().c_str(), "TT", section), 0);
    }
  }
}

}  // namespace
}  // namespace vork::test
