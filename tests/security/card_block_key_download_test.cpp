// The "99" merge when the security program has no terminal id yet: the SEED-mode key download
// that it starts reaches the host on port 9250 with the request's terminal id.
#include "link/hooks.h"
#include "support/security_fixture.h"
#include "host/bridge_host.h"
#include "host/host_sim.h"
#include "support/link_env.h"

namespace vork::test {
namespace {

class Card99KeyDownload : public SecTest {};

TEST_F(Card99KeyDownload, EmptyTerminalIdSendsTheKeyDownloadAndGivesMinus999) {
  ScopedLinkWaits waits;
  for (bool missing : {false, true}) {
    SCOPED_TRACE(missing ? "TID missing" : "TID empty");
    hostsim::HostConfig config;
    config.script = hostsim::Script::kKeyDownload;
    config.answer = hostsim::KeyDownloadAnswerBytes({});
    hostsim::Host host(config);
    ASSERT_TRUE(host.ok());
    hooks::Link_SetPortRemap(9250, host.port());
    if (missing) {
      StandinDelete(kStandinTerminalKey, "TID");
    } else {
      StandinWriteText(kStandinTerminalKey, "TID", "");
    }

    const ByteString message =
        B(TelegramText("D1", RequestFields("1234567890#P7#001#000000000001", "I=9901")) + kEtx +
          'L');
    ByteString out = Area();
    EXPECT_EQ(Sec_MergeCardData(message.data(), static_cast<int>(message.size()), out.data(),
                                out.size(), "127.0.0.1", 2),
              kBridgeNoTerminalId);
    EXPECT_TRUE(Untouched(out));

    const std::vector<hostsim::ConnectionRecord> records = host.WaitConnections(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].problems.empty());
    const hostsim::KeyDownloadTelegram t = hostsim::ReadKeyDownload(records[0].request);
    EXPECT_EQ(t.header.substr(10), "DL= 0001RG");
    ASSERT_EQ(t.fields.size(), 16u);
    EXPECT_EQ(t.fields[0], "1234567890");
    // The download leaves the id for the security program.
    ByteString tid(64, 0);
    EXPECT_EQ(Reg_ReadValue(RegRoot::kCurrentUser, kSecTerminalKey, kSecTid, tid.data(),
                            static_cast<int>(tid.size())),
              10);
    EXPECT_EQ(S(ByteString(tid.begin(), tid.begin() + 10)), "1234567890");
  }
}

}  // namespace
}  // namespace vork::test
