// Connecting and starting sockets, the same in the three exchanges: refused and unanswered
// connects, no socket, a failed start-up.
#include <gtest/gtest.h>

#include <vector>

#include "support/link_fixture.h"

namespace vork {
namespace {
using test::Exchange;
using test::LinkText;

struct Variant {
  const char* name;
  Exchange exchange;
  const char* mode_or_tag;
  hostsim::Script script;
  const LinkText* start_text;  // nullptr: a failed start-up is not this exchange's error
};

const Variant kVariants[] = {
    {"plain", Exchange::kPlain, "T", hostsim::Script::kPlain, &test::kPlainStart},
    {"secured single", Exchange::kSecure, "NDCC", hostsim::Script::kSecure, &test::kSecureStart},
    {"secured acknowledged", Exchange::kSecureAck, "VITR", hostsim::Script::kSecureAck, nullptr},
};

class Connecting : public test::LinkTest {};

TEST_F(Connecting, FailuresOfEveryExchange) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    std::vector<uint8_t> request = test::Bytes("REQ");
    {
      test::RefusingPort nobody;
      test::Outcome out;
      RunAt(v.exchange, nobody.port(), nullptr, &request, 3, v.mode_or_tag, &out);
      EXPECT_EQ(out.result, kLinkConnectError);
      EXPECT_TRUE(out.area.HoldsText(test::kConnect));
    }
    {
      // Nothing answers the connect: two attempts of the connect wait each.
      test::StalledListener stalled;
      test::Outcome out;
      RunAt(v.exchange, stalled.port(), nullptr, &request, 3, v.mode_or_tag, &out);
      EXPECT_EQ(out.result, kLinkConnectError);
      EXPECT_GE(ElapsedMs(), 2 * test::ShortLinkWaits().connect_ms);
    }
    // Close modes 0 and 1 keep the start-up count.
    EXPECT_EQ(hooks::Link_StartupCount(), 1);

    hostsim::HostConfig config;
    config.script = v.script;
    config.answer = test::Bytes("OK");
    hostsim::Host host(config);
    {
      SetFaults({.socket_fails = true});
      test::Outcome out;
      Run(v.exchange, host, &request, 3, v.mode_or_tag, &out);
      EXPECT_EQ(out.result, kLinkSocketError);
      EXPECT_TRUE(out.area.HoldsText(test::kSocketText));
    }
    {
      // With the count at 0 the next exchange starts sockets again, and here that fails.
      RequestContext none;
      Link_Close(&none, 3);
      ASSERT_EQ(hooks::Link_StartupCount(), 0);
      SetFaults({.startup_fails = true});
      test::Outcome out;
      Run(v.exchange, host, &request, 3, v.mode_or_tag, &out);
      if (v.start_text != nullptr) {
        EXPECT_EQ(out.result, kLinkStartError);
        EXPECT_TRUE(out.area.HoldsText(*v.start_text));
        EXPECT_EQ(out.connections, 0u);
      } else {
        EXPECT_EQ(out.result, 2);  // the sockets of this platform need no start-up
      }
      EXPECT_EQ(hooks::Link_StartupCount(), 0);
    }
    SetFaults({});
  }
}

}  // namespace
}  // namespace vork
