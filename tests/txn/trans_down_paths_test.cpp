// Main_Trans, Main_TransA and Main_Down end to end against the loopback host: the ServiceTag
// rules, the port span of Main_Trans, the answer in the caller's buffer with its NUL, the
// caller's data left unchanged, Main_Down's plain exchange in every mode, and the log lines.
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

constexpr char kSection[] = "TRANST";

// The answer buffer is exactly kTransAnswerArea long, the room Main_Trans may count on, so
// GuardIntact can show whether a call wrote past it.
struct TransCall {
  int result = 0;
  GuardedBuffer answer{kTransAnswerArea};
};

// Data and length are passed separately, so a test can give a length of 0 or one that goes with a
// longer text. The pointer handed over is the caller's own string, not a copy, which lets a test
// see whether Main_Trans changed it.
TransCall CallTrans(const std::string& data, int length, int port, int count, const char* mode,
                    const char* tag, const char* section = kSection) {
  TransCall call;
  call.result = Main_Trans(reinterpret_cast<const unsigned char*>(data.data()), length,
                           call.answer.data(), test::kPathIp, port, count, mode, section, tag);
  return call;
}

// ---------------------------------------------------------------- Main_Trans, Main_TransA

using TransPath = test::PathsTest;

// A tag counts only from four characters on: "ABCDEF" is cut to "ABCD", while "AB", the empty tag
// and a null pointer all become "DATA". Each result is checked twice, in the log line and in the
// tag the host received.
TEST_F(TransPath, TagIsItsFirstFourCharactersOrDataWhenShorter) {
  struct Case {
    const char* tag;
    const char* sent;
  };
  Host host(test::PathSecureHost(PathAnswer()));
  const std::vector<Case> cases = {
      {"AB", "DATA"}, {"ABCDEF", "ABCD"}, {"WXYZ", "WXYZ"}, {"", "DATA"}, {nullptr, "DATA"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag != nullptr ? c.tag : "(null)");
    const TransCall call = CallTrans("REQUEST", 7, host.port(), 1, "NS", c.tag);
    EXPECT_EQ(call.result, static_cast<int>(PathAnswer().size()));
    // Three of the cases send "DATA" over the same port, so this line repeats in the log. The
    // check therefore asks for its presence and not for a count.
    EXPECT_EQ(LogLines("[SEND][ip:127.0.0.1][port:" + std::to_string(host.port()) + "][NS][" +
                       c.sent + "]")
                  .empty(),
              false);
  }
  const auto records = host.WaitConnections(cases.size());
  ASSERT_EQ(records.size(), cases.size());
  // The calls run one after another, so the host's records stand in the order of the cases.
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(records[i].tag, cases[i].sent) << i;
}

// With base port 16000 and a count of 3 the span is 16000 to 16002. An empty CPORT starts at
// 16000, 16001 moves on to 16002, 16002 wraps round to 16000, and 15000, which lies outside the
// span, also starts again at 16000.
TEST_F(TransPath, PortCountAboveOneRotatesInEveryMode) {
  const std::vector<test::PortStep> steps = {
      {"", 16000}, {"16000", 16001}, {"16001", 16002}, {"16002", 16000}, {"15000", 16000}};
  for (const char* mode : {"TT", "NS"}) {
    SCOPED_TRACE(mode);
    Host host(mode[0] == 'T' ? test::PathPlainHost(PathAnswer())
                             : test::PathSecureHost(PathAnswer()));
    RunPortSteps(kSection, host, steps, true, 16000,
                 [&] { return CallTrans("REQUEST", 7, 16000, 3, mode, "DATA").result; });
    // One port: the given one, and CPORT is left alone.
    platform::Profile_WriteString(kSection, "CPORT", "16001", Paths().ini_path);
    // The host listens on a port of its own choosing, so the fixed port 16000 is mapped to it.
    // Only 16000 is mapped here: a call that followed the stored 16001 would not reach the host
    // through this mapping.
    hooks::Link_SetPortRemap(16000, host.port());
    EXPECT_GT(CallTrans("REQUEST", 7, 16000, 1, mode, "DATA").result, 0);
    EXPECT_EQ(Ini(kSection, "CPORT"), "16001");
    // The next mode starts a new host on another port, so the mapping to this one must not outlive
    // the pass.
    hooks::Link_ClearPortRemap();
  }
}

// The result counts the answer without its NUL. For the answer "OK" the call returns 2, and three
// bytes are compared: 'O', 'K' and the NUL.
TEST_F(TransPath, AnswerGoesIntoTheCallersBufferWithANul) {
  struct Case {
    const char* mode;
    Script script;
    std::string answer;
  };
  const std::string data = PathTelegram(PathFields()) + "ZZ";
  for (const Case& c :
       {Case{"TT", Script::kPlain, PathAnswer()}, Case{"NS", Script::kSecure, PathAnswer()},
        Case{"NS", Script::kSecure, "OK"}}) {
    SCOPED_TRACE(c.answer);
    Host host(c.script == Script::kPlain ? test::PathPlainHost(c.answer)
                                         : test::PathSecureHost(c.answer));
    // Length 0: the data's text.
    const TransCall call = CallTrans(data, 0, host.port(), 1, c.mode, "DATA");
    const auto records = host.WaitConnections(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(test::PathText(records[0].request), data);
    ASSERT_EQ(call.result, static_cast<int>(c.answer.size()));
    EXPECT_EQ(call.answer.Take(c.answer.size() + 1), c.answer + '\0');
    EXPECT_TRUE(call.answer.GuardIntact());
  }
}

// The data string itself goes to Main_Trans, and original is a separate copy. A cipher that worked
// in place on the caller's bytes would make the two differ.
TEST_F(TransPath, CallersDataIsNotChangedByThePayloadCipher) {
  HostConfig config = test::PathPlainHost(PathAnswer());
  config.plain_cipher = hostsim::PlainCipher::kDes3;
  Host host(config);
  const std::string original = PathTelegram(PathFields()) + "ZZ";
  std::string data = original;
  const TransCall call =
      CallTrans(data, static_cast<int>(data.size()), host.port(), 1, "TD", "DATA");
  // Triple DES works on blocks of 8 bytes, so deciphered text can be longer than what was put in.
  // Hence the result only has to reach the answer's length, and below only the leading part of the
  // request is compared.
  EXPECT_GE(call.result, static_cast<int>(PathAnswer().size()));
  EXPECT_EQ(data, original);
  const auto records = host.WaitConnections(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(test::PathText(records[0].request).substr(0, original.size()), original);
}

TEST_F(TransPath, TransANumbersItsLogLines) {
  Host host(test::PathPlainHost(PathAnswer()));
  GuardedBuffer answer(kTransAnswerArea);
  const std::string data = PathTelegram(PathFields()) + "ZZ";
  const int r = Main_TransA(reinterpret_cast<const unsigned char*>(data.data()),
                            static_cast<int>(data.size()), answer.data(), test::kPathIp,
                            host.port(), 1, "TT", kSection, "ABCDE", 42);
  ASSERT_EQ(r, static_cast<int>(PathAnswer().size()));
  const std::string masked = test::PathMaskedCard(data);
  const std::string port = std::to_string(host.port());
  EXPECT_EQ(LogLines("[     42][SEND][ip:127.0.0.1][port:" + port + "][TT][ABCD]").size(), 1u);
  EXPECT_EQ(LogLines("[     42][SEND][" + masked + "]").size(), 1u);
  EXPECT_EQ(LogLines("[     42][RECV][").size(), 1u);
}

// On failure the return value is the link's error code and the buffer holds the matching text with
// its NUL, so a caller has to look at the result before reading the buffer as an answer.
TEST_F(TransPath, FailureLeavesTheLinkTextAndTooLongDataIsRefused) {
  TransCall call = CallTrans("REQUEST", 7, test::ClosedLoopbackPort(), 1, "TT", "DATA");
  EXPECT_EQ(call.result, kLinkConnectError);
  EXPECT_EQ(call.answer.Take(test::kPathConnectText.size() + 1), test::kPathConnectText + '\0');
  EXPECT_EQ(LogLines("[RECV][" + test::kPathConnectText + "]").size(), 1u);

  Host host(test::PathSecureHost(PathAnswer()));
  // One byte over the limit is enough to be refused.
  const std::string longer(kTransDataMax + 1, 'T');
  call = CallTrans(longer, kTransDataMax + 1, host.port(), 1, "NS", "DATA");
  EXPECT_EQ(call.result, kLinkSendError);
  EXPECT_EQ(call.answer.Text(), test::kPathSecureSendText);
  // Waiting for the host to settle comes before the count, so that a late connection would still
  // be noticed.
  host.WaitIdle();
  EXPECT_EQ(host.Accepted(), 0u);
}

// ---------------------------------------------------------------- Main_Down

struct DownCall {
  int result = 0;
  GuardedBuffer answer{kDownAnswerArea};
};

// Main_Down takes no length: the data ends at its first NUL. The port is text here, not a number
// as in Main_Trans.
DownCall CallDown(const std::string& data, const std::string& port, const char* mode) {
  DownCall call;
  call.result = Main_Down(data.c_str(), call.answer.chars(), test::kPathIp, port.c_str(), mode);
  return call;
}

using DownPath = test::PathsTest;

TEST_F(DownPath, TextGoesOverThePlainExchangeWhateverTheMode) {
  const std::string data = "DOWNLOAD;TID=A1234567890";
  const std::string answer = PathAnswer();
  for (const char* mode : {"NS", "N2", "TT"}) {
    SCOPED_TRACE(mode);
    Host host(test::PathPlainHost(answer));
    const std::string port = std::to_string(host.port());
    // The kernel may give a later host the port of an earlier one: count this call's line.
    const size_t port_lines = LogLines("[VORK][127.0.0.1][" + port + "]").size();
    const DownCall call = CallDown(data, port, mode);
    const auto records = host.WaitConnections(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].script, Script::kPlain);
    EXPECT_EQ(test::PathText(records[0].request), data);
    ASSERT_EQ(call.result, static_cast<int>(answer.size()));
    EXPECT_EQ(call.answer.Take(answer.size() + 1), answer + '\0');
    EXPECT_EQ(LogLines("[VORK][127.0.0.1][" + port + "]").size(), port_lines + 1);
    EXPECT_EQ(LogLines("[SEND][" + data + "][" + mode + "]").size(), 1u);
  }
  EXPECT_EQ(LogLines("[DOWN]").size(), 3u);
  EXPECT_EQ(LogLines("[VER ][5.2.1.4]").size(), 3u);
  EXPECT_EQ(LogLines("[RECV][" + std::to_string(answer.size()) + "][" +
                     test::PathMaskedAnswer(answer) + "]")
                .size(),
            3u);
}

// This pins both sides of the limit: kDownDataMax bytes are sent and bring back the 7 characters
// of "DOWN-OK", while one byte more gives kLinkSendError.
TEST_F(DownPath, FailureAndTooLongTextHandBackTheLinkText) {
  DownCall call = CallDown("DOWNLOAD", std::to_string(test::ClosedLoopbackPort()), "TT");
  EXPECT_EQ(call.result, kLinkConnectError);
  EXPECT_EQ(call.answer.Take(test::kPathConnectText.size() + 1), test::kPathConnectText + '\0');

  Host host(test::PathPlainHost("DOWN-OK"));
  const std::string port = std::to_string(host.port());
  call = CallDown(std::string(kDownDataMax, 'D'), port, "TT");
  EXPECT_EQ(call.result, 7);
  call = CallDown(std::string(kDownDataMax + 1, 'D'), port, "TT");
  EXPECT_EQ(call.result, kLinkSendError);
  EXPECT_EQ(call.answer.Text(), test::kPathPlainSendText);
  const auto records = host.WaitConnections(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].request.size(), static_cast<size_t>(kDownDataMax));
  host.WaitIdle();
  // Two calls were made to this host but only one connection arrived, so the text that was too
  // long was refused before connecting.
  EXPECT_EQ(host.Accepted(), 1u);
}

// An answer as long as the whole area leaves no room for the closing NUL, so the call must fail
// instead of cutting it short or writing one byte beyond.
TEST_F(TransPath, AnswerLargerThanTheCallersBufferFailsWithoutOverrun) {
  Host host(test::PathPlainHost(std::string(kTransAnswerArea, 'L')));
  const TransCall call = CallTrans("REQUEST", 7, host.port(), 1, "TT", "DATA");
  EXPECT_EQ(call.result, kLinkReceiveError);
  EXPECT_TRUE(call.answer.GuardIntact());
}

// The same edge as for Main_Trans, with Main_Down's own area size.
TEST_F(DownPath, AnswerLargerThanItsAreaFailsWithoutOverrun) {
  Host host(test::PathPlainHost(std::string(kDownAnswerArea, 'L')));
  const DownCall call = CallDown("DOWNLOAD", std::to_string(host.port()), "TT");
  EXPECT_EQ(call.result, kLinkReceiveError);
  EXPECT_TRUE(call.answer.GuardIntact());
}

}  // namespace
}  // namespace vork
