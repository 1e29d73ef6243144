// Main_VorkSIGN and Main_VorkTRS end to end against the loopback host: the data sent unchanged,
// the ServiceTags, the answer handed back with its NUL, the port spans of CPORT, the waits of
// Main_VorkTRS, TRSOK of section "VORK", and the masked log copies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/link.h"
#include "support/paths_fixture.h"
#include "txn/paths.h"
#include "vork.h"

namespace vork {
namespace {

using hostsim::Host;
using hostsim::HostConfig;
using hostsim::Script;
using test::GuardedBuffer;
using test::PathAnswer;
using test::PathFields;
using test::PathTelegram;
using test::PortStep;
using test::SectionBuffer;

// A section other than "VORK" shows that the sign path keeps its port under the name the caller
// gives.
constexpr char kSection[] = "SIGNT";

HostConfig HostFor(Script script, const std::string& answer) {
  HostConfig c =
      script == Script::kPlain ? test::PathPlainHost(answer) : test::PathSecureHost(answer, script);
  return c;
}

// A sign-data telegram: the card field, then a SignBlock (GS, "GP", the 52-character field, the
// BCD length, sign bytes with NULs among them).
std::string SignData() {
  std::string block(1, test::kGs);
  block += "GP";
  block += "KEY12345260315102030260315102030" + std::string(20, ' ');
  block += std::string("\x00\x10", 2);
  block += std::string("\x00\x01\x02\xFF\x00\x7F\x80\x00\x00\x55\xAA\x00\x01\x02\x03\x04", 16);
  return PathTelegram(PathFields(), block);
}

// The copy "[SEND]" shows: up to 53 bytes behind the GS, the card field masked.
std::string SignCopy(const std::string& data) {
  return test::PathMaskedCard(data.substr(0, data.find(test::kGs) + 1 + 53));
}

struct SignCall {
  int result = 0;
  GuardedBuffer answer{kSignAnswerArea};
  SectionBuffer section{kSection};
};

SignCall CallSign(const std::string& data, int length, const std::string& port, const char* mode,
                  const std::string& section = kSection) {
  SignCall call;
  // The section is handed over in a writable buffer, since the path replaces an empty name with
  // "VORK" in place.
  call.section = SectionBuffer(section);
  call.result =
      Main_VorkSIGN(reinterpret_cast<const unsigned char*>(data.data()), length, call.answer.data(),
                    test::kPathIp, port.c_str(), mode, call.section.text);
  return call;
}

// ---------------------------------------------------------------- Main_VorkSIGN

using SignPath = test::PathsTest;

TEST_F(SignPath, DataGoesOutUnchangedAndTheAnswerComesBackWithANul) {
  struct Case {
    const char* mode;
    Script script;
    hostsim::PlainCipher cipher;
  };
  const std::string data = SignData();
  const std::string answer = PathAnswer();
  for (const Case& c : {Case{"TT", Script::kPlain, hostsim::PlainCipher::kNone},
                        Case{"TD", Script::kPlain, hostsim::PlainCipher::kDes3},
                        Case{"NS", Script::kSecure, hostsim::PlainCipher::kNone}}) {
    SCOPED_TRACE(c.mode);
    HostConfig config = HostFor(c.script, answer);
    config.plain_cipher = c.cipher;
    Host host(config);
    std::string caller_data = data;  // the caller's bytes, which no cipher may change
    const SignCall call =
        CallSign(caller_data, static_cast<int>(data.size()), std::to_string(host.port()), c.mode);
    const auto records = host.WaitConnections(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(test::PathText(records[0].request).substr(0, data.size()), data);
    if (c.script == Script::kSecure) {
      EXPECT_EQ(records[0].tag, "DSC ");
    }
    EXPECT_EQ(caller_data, data);
    ASSERT_GE(call.result, static_cast<int>(answer.size()));
    EXPECT_EQ(call.answer.Take(answer.size()), answer);
    EXPECT_EQ(call.answer.at(static_cast<size_t>(call.result)), 0);
    EXPECT_TRUE(call.answer.GuardIntact());
  }
  EXPECT_EQ(LogLines("[SEND][" + SignCopy(data) + "]").size(), 3u);
  EXPECT_EQ(LogLines("[RECV][" + std::to_string(answer.size()) + "][" +
                     test::PathMaskedAnswer(answer) + "]")
                .size(),
            2u);
}

TEST_F(SignPath, SecuredModeRotatesOverFivePortsAPlainOneKeepsItsPort) {
  // Each step pairs the stored CPORT with the port expected next. The span is 16000 to 16004:
  // 16003 moves on to 16004, 16004 wraps to 16000, and an empty value or one just outside the
  // span, 15999 or 16005, starts again at the base.
  const std::vector<PortStep> steps = {{"", 16000},      {"16000", 16001}, {"16003", 16004},
                                       {"16004", 16000}, {"15999", 16000}, {"16005", 16000}};
  const std::string data = SignData();
  for (const char* mode : {"NS", "TD"}) {
    SCOPED_TRACE(mode);
    // Here both plain modes stay on the given port, "TD" included, whereas Main_VorkTRS rotates in
    // "TD".
    const bool rotates = mode[0] != 'T';
    HostConfig config = HostFor(rotates ? Script::kSecure : Script::kPlain, "SIGNED-OK");
    config.plain_cipher = rotates ? hostsim::PlainCipher::kNone : hostsim::PlainCipher::kDes3;
    Host host(config);
    RunPortSteps(kSection, host, steps, rotates, 16000, [&] {
      return CallSign(data, static_cast<int>(data.size()), "16000", mode).result;
    });
  }
}

TEST_F(SignPath, FailureHandsBackTheLinkTextWithItsNul) {
  // Nothing listens on this port, so the call fails while connecting and no host is needed.
  const SignCall call = CallSign(SignData(), static_cast<int>(SignData().size()),
                                 std::to_string(test::ClosedLoopbackPort()), "TT");
  EXPECT_EQ(call.result, kLinkConnectError);
  EXPECT_EQ(call.answer.Take(test::kPathConnectText.size() + 1), test::kPathConnectText + '\0');
  EXPECT_EQ(LogLines("[RECV][Err][-2003][" + test::kPathConnectText + "]").size(), 1u);
  EXPECT_EQ(LogLines("[VORK][Sign Data - Failed to send ]").size(), 1u);
}

TEST_F(SignPath, EmptySectionBecomesVork) {
  Host host(HostFor(Script::kSecure, "SIGNED-OK"));
  const std::string port = std::to_string(host.port());
  const SignCall call = CallSign(SignData(), static_cast<int>(SignData().size()), port, "NS", "");
  // Nine is the length of "SIGNED-OK"; the NUL behind the answer is not counted.
  EXPECT_EQ(call.result, 9);
  EXPECT_STREQ(call.section.text, "VORK");
  // The port is stored under the name that was filled in, so a later call with "VORK" carries on
  // from it.
  EXPECT_EQ(Ini("VORK", "CPORT"), port);
  EXPECT_EQ(LogLines("[VORK][SIGN][127.0.0.1][" + port + "]").size(), 1u);
}

TEST_F(SignPath, DataLongerThanItsAreaIsRefusedBeforeConnecting) {
  struct Case {
    const char* mode;
    Script script;
    // The plain and the secured exchange report the same error code but different texts, so each
    // case brings its own.
    const std::string* text;
  };
  for (const Case& c : {Case{"TT", Script::kPlain, &test::kPathPlainSendText},
                        Case{"NS", Script::kSecure, &test::kPathSecureSendText}}) {
    SCOPED_TRACE(c.mode);
    Host host(HostFor(c.script, "SIGNED-OK"));
    const std::string port = std::to_string(host.port());
    // Both sides of the limit are tried: kSignDataMax bytes go through, and one byte more is
    // refused.
    const std::string longest(kSignDataMax, 'S');
    EXPECT_EQ(CallSign(longest, kSignDataMax, port, c.mode).result, 9);
    const std::string longer(kSignDataMax + 1, 'S');
    const SignCall call = CallSign(longer, kSignDataMax + 1, port, c.mode);
    EXPECT_EQ(call.result, kLinkSendError);
    EXPECT_EQ(call.answer.Text(), *c.text);
    const auto records = host.WaitConnections(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].request.size(), static_cast<size_t>(kSignDataMax));
    // The connection count is read only after the host has gone idle. A connection from the
    // refused call could otherwise arrive after the check and go unnoticed.
    host.WaitIdle();
    EXPECT_EQ(host.Accepted(), 1u);
  }
}

// ---------------------------------------------------------------- Main_VorkTRS

struct TrsCall {
  int result = 0;
  GuardedBuffer answer{kTrsAnswerArea};
};

// There is no section argument, as this path keeps CPORT and LASTOK under "VORK". A timeout of 0
// stands for none given.
TrsCall CallTrs(const std::string& data, const std::string& port, int count, const char* mode,
                int timeout = 0) {
  TrsCall call;
  call.result = Main_VorkTRS(reinterpret_cast<const unsigned char*>(data.data()),
                             static_cast<int>(data.size()), call.answer.data(), test::kPathIp,
                             port.c_str(), count, mode, timeout);
  return call;
}

using TrsPath = test::PathsTest;

TEST_F(TrsPath, DataGoesOutUnderVitrOverTheExchangeTheModeChooses) {
  struct Case {
    const char* mode;
    Script script;
  };
  const std::string data = PathTelegram(PathFields()) + "ZZ";
  const std::string answer = PathAnswer();
  for (const Case& c :
       {Case{"TT", Script::kPlain}, Case{"NS", Script::kSecure}, Case{"N2", Script::kSecureAck}}) {
    SCOPED_TRACE(c.mode);
    Host host(HostFor(c.script, answer));
    const TrsCall call = CallTrs(data, std::to_string(host.port()), 1, c.mode);
    const auto records = host.WaitConnections(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].script, c.script);
    EXPECT_EQ(test::PathText(records[0].request), data);
    if (c.script != Script::kPlain) {
      EXPECT_EQ(records[0].tag, "VITR");
    }
    ASSERT_EQ(call.result, static_cast<int>(answer.size()));
    EXPECT_EQ(call.answer.Take(answer.size() + 1), answer + '\0');
    EXPECT_EQ(Ini("VORK", "TRSOK"), "0000");
  }
  EXPECT_EQ(LogLines("[VER ][5.2.1.4][VITR]").size(), 3u);
  EXPECT_EQ(LogLines("[RECV][" + std::to_string(answer.size()) + "][" +
                     test::PathMaskedAnswer(answer) + "]")
                .size(),
            3u);
}

TEST_F(TrsPath, AnswerOfTenBytesCountsAsFailedAndElevenAsAccepted) {
  struct Case {
    std::string answer;
    const char* lastok;
  };
  for (const Case& c : {Case{"0123456789", "9999"}, Case{"0123456789A", "0000"}}) {
    SCOPED_TRACE(c.answer);
    Host host(test::PathPlainHost(c.answer));
    const TrsCall call = CallTrs("REQUEST", std::to_string(host.port()), 1, "TT");
    EXPECT_EQ(call.result, static_cast<int>(c.answer.size()));
    EXPECT_EQ(call.answer.Take(c.answer.size() + 1), c.answer + '\0');
    EXPECT_EQ(Ini("VORK", "TRSOK"), c.lastok);
  }
}

TEST_F(TrsPath, PortCountSpansTheBaseAndThatManyMorePortsInSectionVork) {
  struct Case {
    const char* mode;
    int count;
    bool rotates;
    std::vector<PortStep> steps;
  };
  // With count 3 the span is 16000 to 16003, so 16002 leads to 16003 and 16003 wraps to 16000.
  // Counts 0 and 1 both stay on the base port. Count 25 is cut to ten further ports, which makes
  // 16010 the last one. "TT" ignores the count and keeps the base.
  const std::vector<Case> cases = {
      {"NS", 0, true, {{"", 16000}, {"16000", 16000}, {"16005", 16000}}},
      {"NS", 1, true, {{"", 16000}, {"16000", 16000}}},
      {"NS", 3, true, {{"", 16000}, {"16000", 16001}, {"16002", 16003}, {"16003", 16000}}},
      {"TD", 3, true, {{"16001", 16002}, {"16003", 16000}}},
      {"NS", 25, true, {{"16009", 16010}, {"16010", 16000}}},
      {"TT", 3, false, {{"", 16000}, {"16001", 16000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.count));
    // The first letter of the mode picks the exchange and the second the cipher, so "TD" needs a
    // plain host that deciphers triple DES.
    HostConfig config = HostFor(c.mode[0] == 'T' ? Script::kPlain : Script::kSecure, PathAnswer());
    if (c.mode[1] == 'D') config.plain_cipher = hostsim::PlainCipher::kDes3;
    Host host(config);
    RunPortSteps("VORK", host, c.steps, c.rotates, 16000,
                 [&] { return CallTrs("REQUEST", "16000", c.count, c.mode).result; });
  }
}

TEST_F(TrsPath, GivenTimeOutWaitsOneSecondPlainAndGoesToTheSecuredAcknowledgements) {
  // Link seconds last 20 ms here: the host answers after 100 ms, inside 30 "seconds" but not 1.
  HostConfig slow = test::PathPlainHost(PathAnswer());
  slow.answer_delay_ms = 100;
  Host plain(slow);
  const std::string plain_port = std::to_string(plain.port());
  TrsCall call = CallTrs("REQUEST", plain_port, 1, "TT", 15);
  EXPECT_EQ(call.result, kLinkReceiveError);
  EXPECT_EQ(call.answer.Text(), test::kPathPlainTimeoutText);
  EXPECT_EQ(Ini("VORK", "TRSOK"), "9999");
  call = CallTrs("REQUEST", plain_port, 1, "TT", 0);
  EXPECT_EQ(call.result, static_cast<int>(PathAnswer().size()));
  EXPECT_EQ(Ini("VORK", "TRSOK"), "0000");

  // The secured exchange waits the given milliseconds for its acknowledgements, 30 seconds when
  // none is given (not its own shortened default).
  HostConfig late_acks = test::PathSecureHost(PathAnswer());
  late_acks.ack_delay_ms = 200;
  Host secure(late_acks);
  const std::string secure_port = std::to_string(secure.port());
  call = CallTrs("REQUEST", secure_port, 1, "NS", 50);
  EXPECT_EQ(call.result, kLinkAckReadError);
  EXPECT_EQ(Ini("VORK", "TRSOK"), "9999");
  call = CallTrs("REQUEST", secure_port, 1, "NS", 0);
  EXPECT_EQ(call.result, static_cast<int>(PathAnswer().size()));
}

TEST_F(TrsPath, FailureHandsBackTheLinkTextWithItsNul) {
  const TrsCall call = CallTrs("REQUEST", std::to_string(test::ClosedLoopbackPort()), 1, "TT");
  EXPECT_EQ(call.result, kLinkConnectError);
  EXPECT_EQ(call.answer.Take(test::kPathConnectText.size() + 1), test::kPathConnectText + '\0');
  EXPECT_EQ(Ini("VORK", "TRSOK"), "9999");
  EXPECT_EQ(LogLines("[RECV][-2003][" + test::kPathConnectText + "]").size(), 1u);
}

TEST_F(TrsPath, LogShowsTheRequestWithItsCardFieldMasked) {
  const std::string data = PathTelegram(PathFields()) + "ZZ";
  Host host(test::PathPlainHost(PathAnswer()));
  const std::string port = std::to_string(host.port());
  ASSERT_GT(CallTrs(data, port, 4, "TT").result, 0);
  const std::string masked = test::PathMaskedCard(data);
  EXPECT_EQ(LogLines("[RECV][" + masked + "][" + std::to_string(data.size()) + "][TT]").size(), 1u);
  EXPECT_EQ(LogLines("[VORK][127.0.0.1][" + port + "][TT][4]").size(), 1u);
}

TEST_F(SignPath, AnswerLargerThanItsAreaFailsWithoutOverrun) {
  // An answer that fills the area exactly is already too long, because no byte is left for the
  // NUL.
  Host host(test::PathPlainHost(std::string(kSignAnswerArea, 'L')));
  const SignCall call =
      CallSign(SignData(), static_cast<int>(SignData().size()), std::to_string(host.port()), "TT");
  EXPECT_EQ(call.result, kLinkReceiveError);
  EXPECT_TRUE(call.answer.GuardIntact());
}

TEST_F(TrsPath, AnswerLargerThanItsAreaFailsWithoutOverrun) {
  Host host(test::PathSecureHost(std::string(kTrsAnswerArea, 'L')));
  const TrsCall call = CallTrs("REQUEST", std::to_string(host.port()), 1, "NS");
  EXPECT_EQ(call.result, kLinkLengthError);
  EXPECT_TRUE(call.answer.GuardIntact());
  EXPECT_EQ(Ini("VORK", "TRSOK"), "9999");
}

}  // namespace
}  // namespace vork
