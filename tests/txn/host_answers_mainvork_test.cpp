// The answers of the loopback host for integrators (tools/host/answers.h), taken by the
// library as vork-host's --help says (Main_Vork road): which field is the answer code, which codes
// approve, and that what the host shows of a request hides the card data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/answers.h"
#include "settings.h"
#include "support/main_road_fixture.h"
#include "vork.h"

namespace vork {
namespace {

using hostsim::AnsweringWithCode;
using hostsim::Road;

class HostAnswersMainVork : public test::MainRoadTest {};

TEST_F(HostAnswersMainVork, AnswerCodeOfFieldTwoDecidesAsTheHelpSays) {
  struct Case {
    const char* code;
    bool approves;
    const char* lastok;
  } cases[] = {  // LASTOK as vork.ini keeps it (trailing blanks trimmed)
      {"0000", true, "0000"}, {"00  ", true, "00"},    {"5024", true, "0000"},
      {"8000", false, "8000"}, {"0001", false, "0001"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    hostsim::Host& host = StartHost(AnsweringWithCode(c.code));
    const Call call = Vork(test::ColumnRequest("AA"), std::to_string(host.port()), "TX");
    EXPECT_EQ(hostsim::CodeApproves(Road::kMainVork, c.code), c.approves);
    if (c.approves) {
      EXPECT_GT(call.result, 10);
    } else {
      EXPECT_EQ(call.result, -2);
    }
    EXPECT_EQ(Ini("VORK", "LASTOK"), c.lastok);
    const std::vector<hostsim::ConnectionRecord> records = host.WaitConnections(1);
    ASSERT_EQ(records.size(), 1u);
    const hostsim::Telegram seen = hostsim::ReadTelegram(records[0].request);
    EXPECT_EQ(seen.road, Road::kMainVork);
    EXPECT_FALSE(seen.reversal);
    char section[] = "VORK";
    EXPECT_EQ(Main_Confirm(section), 1);
  }
}

TEST_F(HostAnswersMainVork, ShownRequestHidesCardExpiryAndPassword) {
  // Entry mode '@': the card, an FS and the expiry in element 2; the password in element 8.
  std::string request = test::ColumnRequest("AA", test::kPan, "PASSWORD12345678", '@');
  hostsim::Host& host = StartHost(AnsweringWithCode("0000"));
  ASSERT_GT(Vork(request, std::to_string(host.port()), "TX").result, 10);
  const std::vector<hostsim::ConnectionRecord> records = host.WaitConnections(1);
  ASSERT_EQ(records.size(), 1u);
  const hostsim::Telegram seen = hostsim::ReadTelegram(records[0].request);
  const std::vector<std::string> shown = hostsim::MaskedFields(seen);
  ASSERT_GE(shown.size(), 9u);
  std::string all;
  for (const std::string& f : shown) all += f + "|";
  EXPECT_EQ(all.find(test::kPan), std::string::npos) << all;
  EXPECT_EQ(all.find("PASSWORD"), std::string::npos) << all;
  EXPECT_EQ(shown[1][0], '@');  // the entry mode stays
  EXPECT_EQ(shown[1].find_first_not_of('X', 1), std::string::npos) << shown[1];
  EXPECT_EQ(shown[2].find_first_not_of('X'), std::string::npos) << shown[2];
}

TEST_F(HostAnswersMainVork, PayloadCiphersAreReadThroughTheirPadding) {
  // "TD" pads the telegram with zero bytes to whole blocks; "TS" carries its own length.
  for (const char* mode : {"TD", "TS"}) {
    SCOPED_TRACE(mode);
    hostsim::HostConfig config = AnsweringWithCode("0000");
    config.plain_cipher =
        mode[1] == 'D' ? hostsim::PlainCipher::kDes3 : hostsim::PlainCipher::kSeed;
    config.des3_key = kRecordFileKey;
    config.seed_key = kSeedTextKey;
    hostsim::Host& host = StartHost(config);
    SetIni("VORK", "CPORT", "0");  // the rotation starts at the port given
    EXPECT_GT(Vork(test::ColumnRequest("AA"), std::to_string(host.port()), mode).result, 10);
    const std::vector<hostsim::ConnectionRecord> records = host.WaitConnections(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(hostsim::ReadTelegram(records[0].request).road, Road::kMainVork);
    char section[] = "VORK";
    EXPECT_EQ(Main_Confirm(section), 1);
  }
}

}  // namespace
}  // namespace vork
