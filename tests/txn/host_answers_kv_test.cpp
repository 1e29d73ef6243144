// The answers of the loopback host for integrators (tools/host/answers.h), taken by the
// library as vork-host's --help says (key=value road): which field is the answer code, which codes
// approve, and that what the host shows of a request hides the card data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/answers.h"
#include "support/kv_road_fixture.h"
#include "vork.h"

namespace vork {
namespace {

using hostsim::AnsweringWithCode;
using hostsim::Road;

class HostAnswersKeyValue : public test::KvTest {};

TEST_F(HostAnswersKeyValue, ZeroApprovesAndACodeAboveZeroRefusesWithTheMessageField) {
  struct Case {
    const char* code;
    int result;
    const char* message;
  } cases[] = {{"0000", 0, " "}, {"8020", 8020, "REFUSED"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    hostsim::Host host(AnsweringWithCode(c.code));
    std::string request = "S02=D1;S04=75;S05=";  // built in steps (GCC 12's -Wrestrict)
    request += test::kTid;
    request += ";S08=A;S09=";
    request += test::kCard;
    request += ";S12=1000;";
    std::vector<char> answer(2048, 0), message(1024, 0);
    char sign_hex[1] = "";
    const int r = Vork_Approval(3, request.c_str(), static_cast<int>(request.size()), sign_hex, "",
                                3, answer.data(), message.data(), test::kIp, host.port(), 1,
                                test::kTid, "TR1");
    EXPECT_EQ(r, c.result);
    EXPECT_STREQ(message.data(), c.message);
    EXPECT_EQ(hostsim::CodeApproves(Road::kKeyValue, c.code), c.result == 0);
    const std::vector<hostsim::ConnectionRecord> records = host.WaitConnections(1);
    ASSERT_EQ(records.size(), 1u);
    const hostsim::Telegram seen = hostsim::ReadTelegram(records[0].request);
    EXPECT_EQ(seen.road, Road::kKeyValue);
    const std::vector<std::string> shown = hostsim::MaskedFields(seen);
    ASSERT_GE(shown.size(), 2u);
    std::string masked(test::kCard.size() + 1, 'X');
    masked[0] = 'A';
    EXPECT_EQ(shown[1], masked);
  }
}

}  // namespace
}  // namespace vork
