// The pass-through approvals (Vork_Approval_TCP5, _KFTC, _DMLI, _RSA, _RSA_PORT) and Vork_RSA,
// end to end against the loopback host: the service tags, the drawn and the rotated ports, the
// request as bytes or hex text, the DMLI suffix, the answer and message buffers, the refusals,
// and the log lines byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "link/hooks.h"
#include "link/link.h"
#include "support/faults.h"
#include "support/passthru_fixture.h"
#include "txn/kv_exchange.h"
#include "txn/passthru.h"
#include "vork.h"

namespace vork {
namespace {

using hostsim::Host;
using test::GuardedBuffer;
using test::kIp;
using test::LogLine;

// Picks the entry point in CallMember's switch, which has no default branch: a new enumerator
// without a case there calls nothing and leaves the result at 0.
enum class Kind { kTcp5, kKftc, kDmli, kRsa, kRsaPort };

// One call of a family member, with its arguments beside the common ones.
struct Call {
  // A default Call is a TCP5 call, so tests that need just one representative member pass Call{}.
  Kind kind = Kind::kTcp5;
  // Being a std::string, this cannot carry a null tag; the tag test therefore calls the two RSA
  // members directly.
  std::string tag;          // _RSA, _RSA_PORT
  int port_count = 10;      // _RSA_PORT
  const char* flag = "N";   // _DMLI
  const char* extra = "";   // _DMLI
  int extra_length = 0;     // _DMLI
};

// Both buffers start with a fill byte, 'A' or 'Z', that the checks look for afterwards: whatever
// still holds it was not written by the call. That is how a missing NUL, an overlong text or a
// wrongly touched answer buffer shows up.
struct Outcome {
  int result = 0;
  GuardedBuffer answer{16000, 'A'};
  GuardedBuffer message{1024, 'Z'};
};

Outcome CallMember(const Call& c, const std::string& request, int length, const char* host,
                   int port) {
  Outcome o;
  char* a = o.answer.chars();
  char* m = o.message.chars();
  const char* r = request.c_str();
  switch (c.kind) {
    case Kind::kTcp5: o.result = Vork_Approval_TCP5(r, length, a, m, host, port); break;
    case Kind::kKftc: o.result = Vork_Approval_KFTC(r, length, a, m, host, port); break;
    case Kind::kDmli:
      o.result = Vork_Approval_DMLI(r, length, c.flag, c.extra, c.extra_length, a, m, host, port);
      break;
    case Kind::kRsa:
      o.result = Vork_Approval_RSA(c.tag.c_str(), r, length, a, m, host, port);
      break;
    case Kind::kRsaPort:
      o.result = Vork_Approval_RSA_PORT(c.tag.c_str(), r, length, a, m, host, port, c.port_count);
      break;
  }
  return o;
}

int Length(const std::string& s) { return static_cast<int>(s.size()); }

// The request with the test card, its bytes as the POS hands them over.
std::string Request() { return test::CardTelegram() + "ZZ"; }

// One row of the table that the shared tests loop over: how to call a member, and what the host
// and the log must then show.
struct Member {
  const char* name;
  Call call;
  std::string tag_sent;
  std::string suffix;  // what the host receives behind the request
  // Has to agree with the call itself: 10 for the members without a count argument, and the same
  // value as call.port_count for _RSA_PORT. Otherwise DrawnPort predicts a port from the wrong
  // block and the remap misses.
  int drawn_from;      // the count of the block the port is drawn from
  bool logs;           // the exchange logs its port and result
};

// The DMLI row keeps the default flag "N", which is why its suffix is the single character "N".
// RSA_PORT uses a count of 3 so that its block differs from the 10 ports of the others.
std::vector<Member> Members() {
  Call tcp5;
  Call kftc;
  kftc.kind = Kind::kKftc;
  Call dmli;
  dmli.kind = Kind::kDmli;
  Call rsa;
  rsa.kind = Kind::kRsa;
  rsa.tag = "VITR";
  Call rsa_port;
  rsa_port.kind = Kind::kRsaPort;
  rsa_port.tag = "DATA";
  rsa_port.port_count = 3;
  return {{"TCP5", tcp5, "TCP5", "", 10, false},
          {"KFTC", kftc, "KFTC", "", 10, false},
          {"DMLI", dmli, "DMLI", "N", 10, false},
          {"RSA", rsa, "VITR", "", 10, true},
          {"RSA_PORT", rsa_port, "DATA", "", 3, true}};
}

class PassThrough : public test::KvTest {};

TEST_F(PassThrough, EveryMemberSendsTheRequestUnderItsTagOnADrawnPort) {
  const std::string answer = test::HostAnswer("0000", "APPROVED");
  Host host(test::SecureHost(answer));
  ASSERT_TRUE(host.ok());
  size_t connections = 0;
  for (const Member& m : Members()) {
    for (int second : {0, 7, 41}) {
      SCOPED_TRACE(std::string(m.name) + " at second " + std::to_string(second));
      SetClock(test::MakeTime(2026, 3, 15, 10, 20, second));
      const int port = test::DrawnPort(9005, m.drawn_from);
      ASSERT_GE(port, 9000);
      ASSERT_LT(port, 9000 + m.drawn_from);
      hooks::Link_SetPortRemap(port, host.port());
      const std::string log_before = LogText();

      Outcome o = CallMember(m.call, Request(), Length(Request()), kIp, 9005);
      ASSERT_EQ(o.result, Length(answer)) << o.message.Text();
      EXPECT_EQ(o.answer.Take(answer.size()), answer);
      EXPECT_TRUE(o.answer.UntouchedFrom(answer.size(), 'A'));  // no NUL behind the answer
      EXPECT_EQ(o.message.Take(4), std::string(4, '\0'));
      EXPECT_TRUE(o.message.UntouchedFrom(4, 'Z'));
      EXPECT_TRUE(o.answer.GuardIntact() && o.message.GuardIntact());

      const auto records = host.WaitConnections(++connections);
      ASSERT_EQ(records.size(), connections);
      EXPECT_EQ(records.back().tag, m.tag_sent);
      EXPECT_EQ(test::AsString(records.back().request), Request() + m.suffix);

      // No INI state; only the random-port exchange of _RSA and _RSA_PORT logs, nothing masked
      // because nothing of the request is logged.
      std::string logged;
      if (m.logs) {
        logged = LogLine("[SEND][5.2.1.4][" + m.tag_sent + "][127.0.0.1][" +
                         std::to_string(port) + "]") +
                 LogLine("[RECV][" + std::to_string(answer.size()) + "]");
      }
      EXPECT_EQ(LogText(), log_before + logged);
    }
  }
  EXPECT_EQ(Ini("VORK", "MSGNO"), "<missing>");
  EXPECT_EQ(Ini("VORK", "CPORT"), "<missing>");
  EXPECT_EQ(Record("VORK"), "<none>");
}

// A request starting with '$' is hex text, two digits to a byte; anything else goes out as it is.
// Raw and hex forms of the same bytes must arrive identically at the host.
TEST_F(PassThrough, RequestAsHexTextIsSentAsItsBytes) {
  // Bytes that a text could not carry: zero bytes and bytes above 0x7F.
  const std::string raw = Request() + std::string("\x00\x01\xFE\x7F", 4);
  const std::string hex = "$" + test::ToHex(test::Bytes(raw));
  Host host(test::SecureHost(test::HostAnswer("0000")));
  ASSERT_TRUE(host.ok());
  hooks::Link_SetPortRemap(test::DrawnPort(9000, 10), host.port());

  struct Case {
    std::string request;
    int length;
    std::string sent;
  };
  // With N raw bytes the hex text has 1 + 2N characters, so a length 8 lower leaves N - 4 pairs
  // and the last four bytes drop off. In the lower-case row, 21 characters are the '$' and 20
  // digits, giving 10 bytes. The expected literal is split after "\x02" because A to F would
  // otherwise be read as part of the escape.
  const std::vector<Case> cases = {
      {raw, Length(raw), raw},
      {hex, Length(hex), raw},
      // The length counts the text with its '$': a shorter one decodes fewer pairs.
      {hex, Length(hex) - 8, raw.substr(0, raw.size() - 4)},
      // A length beyond the text is read no further than the text's end.
      {hex, Length(hex) + 40, raw},
      // Lower-case digits decode too.
      {"$024142434445464748ab", 21, "\x02" "ABCDEFGH" "\xAB"},
  };
  size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    Outcome o = CallMember(Call{}, c.request, c.length, kIp, 9000);
    EXPECT_GT(o.result, 6);
    const auto records = host.WaitConnections(++n);
    ASSERT_EQ(records.size(), n);
    EXPECT_EQ(test::AsString(records.back().request), c.sent);
  }
}

TEST_F(PassThrough, RequestShorterThanSevenCharactersIsRefusedWithItsTextAndNul) {
  Host host(test::SecureHost(test::HostAnswer("0000")));
  ASSERT_TRUE(host.ok());
  hooks::Link_SetPortRemap(test::DrawnPort(9000, 10), host.port());
  for (const Member& m : Members()) {
    // A six-character text, even with a longer length, and a short hex text.
    for (const std::string& request : {std::string("\x02" "ABCD\x03"), std::string("$0203")}) {
      SCOPED_TRACE(std::string(m.name) + " " + request);
      Outcome o = CallMember(m.call, request, 100, kIp, 9000);
      EXPECT_EQ(o.result, kCallShortRequest);
      EXPECT_EQ(o.message.Text(), kTextShortRequest);
      EXPECT_TRUE(o.message.UntouchedFrom(sizeof kTextShortRequest, 'Z'));
      EXPECT_TRUE(o.answer.UntouchedFrom(0, 'A'));
    }
  }
  EXPECT_EQ(host.Accepted(), 0u);
  EXPECT_EQ(LogText(), "");
}

// With extra data the suffix is 'Y', a four-digit length and the data; otherwise it is the single
// character 'N'.
TEST_F(PassThrough, DmliSuffixCarriesTheExtraDataOnlyForFlagE) {
  struct Case {
    const char* flag;
    const char* extra;
    int extra_length;
    std::string suffix;
  };
  // Only the flag's first character counts, and it must be an upper-case 'E', so "EXTRA" works and
  // "e" does not. The length is capped by the text: 4 of "ABCDEF" gives Y0004ABCD, while 10 gives
  // Y0006ABCDEF. Null or empty extra data, or a length of zero or less, falls back to 'N' even
  // with flag E.
  const Case cases[] = {
      {"E", "ABCDEF", 4, "Y0004ABCD"},
      {"EXTRA", "ABCDEF", 10, "Y0006ABCDEF"},
      {"E", "ABCDEF", 6, "Y0006ABCDEF"},
      {"N", "ABCDEF", 4, "N"},
      {"e", "ABCDEF", 4, "N"},
      {"", "ABCDEF", 4, "N"},
      {nullptr, "ABCDEF", 4, "N"},
      {"E", "", 4, "N"},
      {"E", nullptr, 4, "N"},
      {"E", "ABCDEF", 0, "N"},
      {"E", "ABCDEF", -3, "N"},
  };
  Host host(test::SecureHost(test::HostAnswer("0000")));
  ASSERT_TRUE(host.ok());
  hooks::Link_SetPortRemap(test::DrawnPort(9000, 10), host.port());
  size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suffix + " " + (c.flag == nullptr ? "<null>" : c.flag));
    Call call;
    call.kind = Kind::kDmli;
    call.flag = c.flag;
    call.extra = c.extra;
    call.extra_length = c.extra_length;
    Outcome o = CallMember(call, Request(), Length(Request()), kIp, 9000);
    EXPECT_GT(o.result, 6);
    const auto records = host.WaitConnections(++n);
    ASSERT_EQ(records.size(), n);
    EXPECT_EQ(test::AsString(records.back().request), Request() + c.suffix);
    EXPECT_EQ(records.back().tag, "DMLI");
  }
}

// The ServiceTag of a caller-given tag, for both members that take one and for Vork_RSA.
struct TagCase {
  const char* tag;
  const char* sent;
};
// Longer tags are cut after four characters and shorter ones filled up with blanks on the right; a
// null or empty tag becomes "DSC ". The RsaRotation tests reuse this table for Vork_RSA.
constexpr TagCase kTagCases[] = {{"", "DSC "},     {nullptr, "DSC "},  {"AB", "AB  "},
                                 {"X", "X   "},    {"LPAY", "LPAY"},  {"ABCDEFG", "ABCD"},
                                 {"EMV ", "EMV "}};

TEST_F(PassThrough, CallerTagIsCutOrPaddedToFourCharacters) {
  Host host(test::SecureHost(test::HostAnswer("0000")));
  ASSERT_TRUE(host.ok());
  size_t n = 0;
  for (Kind kind : {Kind::kRsa, Kind::kRsaPort}) {
    for (const TagCase& c : kTagCases) {
      SCOPED_TRACE(c.sent);
      hooks::Link_SetPortRemap(test::DrawnPort(9000, 10), host.port());
      std::vector<char> answer(16000, 0), message(1024, 0);
      const std::string request = Request();
      // _RSA_PORT is given a count of 10 here, the size of the block _RSA draws from, so one remap
      // and one expected port in the log fit both.
      const int r = kind == Kind::kRsa
                        ? Vork_Approval_RSA(c.tag, request.c_str(), Length(request),
                                            answer.data(), message.data(), kIp, 9000)
                        : Vork_Approval_RSA_PORT(c.tag, request.c_str(), Length(request),
                                                 answer.data(), message.data(), kIp, 9000,
                                                 10);
      EXPECT_GT(r, 6);
      const auto records = host.WaitConnections(++n);
      ASSERT_EQ(records.size(), n);
      EXPECT_EQ(records.back().tag, c.sent);
      EXPECT_EQ(LogLines("[SEND][5.2.1.4]").back(),
                std::string("[SEND][5.2.1.4][") + c.sent + "][127.0.0.1][" +
                    std::to_string(test::DrawnPort(9000, 10)) + "]");
    }
  }
}

// Given port 16004, the block still starts at 16000: a count of 7 allows 16000 to 16006. Counts of
// 0 and -5 behave like 1 and leave 16000 as the sole choice.
TEST_F(PassThrough, RandomPortsAreDrawnFromThePortCount) {
  Host host(test::SecureHost(test::HostAnswer("0000")));
  ASSERT_TRUE(host.ok());
  size_t n = 0;
  for (int count : {1, 3, 7, 10, 0, -5}) {
    for (int second = 0; second < 3; ++second) {
      SCOPED_TRACE(std::to_string(count) + " ports, second " + std::to_string(second));
      SetClock(test::MakeTime(2026, 3, 15, 10, 20, second));
      const int expected = test::DrawnPort(16004, count);
      EXPECT_GE(expected, 16000);
      EXPECT_LT(expected, 16000 + std::max(count, 1));
      // Redone for each count and second, because either can change the draw.
      hooks::Link_SetPortRemap(expected, host.port());
      Call call;
      call.kind = Kind::kRsaPort;
      call.tag = "VITR";
      call.port_count = count;
      Outcome o = CallMember(call, Request(), Length(Request()), kIp, 16004);
      EXPECT_GT(o.result, 6);
      EXPECT_EQ(host.WaitConnections(++n).size(), n);
    }
  }
}

TEST_F(PassThrough, AnswersOfSixBytesOrLessAreHostDenied) {
  for (size_t size : {1, 5, 6, 7}) {
    SCOPED_TRACE(size);
    const std::string answer = std::string("abcdefg").substr(0, size);
    Host host(test::SecureHost(answer));
    ASSERT_TRUE(host.ok());
    for (const Member& m : Members()) {
      SCOPED_TRACE(m.name);
      hooks::Link_SetPortRemap(test::DrawnPort(9000, m.drawn_from), host.port());
      Outcome o = CallMember(m.call, Request(), Length(Request()), kIp, 9000);
      EXPECT_EQ(o.result, static_cast<int>(size));
      if (size <= 6) {
        // The text and its NUL over the zeroed bytes; the answer buffer untouched.
        EXPECT_EQ(o.message.Text(), kTextHostDenied);
        EXPECT_TRUE(o.message.UntouchedFrom(sizeof kTextHostDenied, 'Z'));
        EXPECT_TRUE(o.answer.UntouchedFrom(0, 'A'));
      } else {
        EXPECT_EQ(o.answer.Take(size), answer);
        EXPECT_EQ(o.message.Take(4), std::string(4, '\0'));
      }
    }
  }
}

TEST_F(PassThrough, FailuresGiveTheirTextWithItsNulInTheMessage) {
  Host silent(test::SilentHost(hostsim::Script::kSecure));
  ASSERT_TRUE(silent.ok());
  struct Case {
    const char* name;
    const char* host;
    int port;
    int remap_to;  // the drawn port goes there (0: no remap)
    int result;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"no host", "", 9000, 0, kCallNoIpAddress, kTextNoIpAddress},
      {"null host", nullptr, 9000, 0, kCallNoIpAddress, kTextNoIpAddress},
      {"no port", kIp, 0, 0, kCallNoPortNumber, kTextNoPortNumber},
      {"nothing listens", kIp, 9000, test::ClosedLoopbackPort(), kLinkConnectError,
       test::kConnectText},
      {"never answers", kIp, 9000, silent.port(), kLinkReceiveError,
       " = COMMUNICATION ERROR =    Data Read Error         "},
  };
  for (const Member& m : Members()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(m.name) + ": " + c.name);
      hooks::Link_ClearPortRemap();
      if (c.remap_to != 0) {
        hooks::Link_SetPortRemap(test::DrawnPort(c.port, m.drawn_from), c.remap_to);
      }
      const std::string log_before = LogText();
      Outcome o = CallMember(m.call, Request(), Length(Request()), c.host, c.port);
      EXPECT_EQ(o.result, c.result);
      EXPECT_EQ(o.message.Text(), c.text);
      EXPECT_TRUE(o.message.UntouchedFrom(c.text.size() + 1, 'Z'));
      EXPECT_TRUE(o.message.GuardIntact() && o.answer.GuardIntact());
      // _RSA and _RSA_PORT log the link's failure; the refusals of the address log nothing.
      const bool link_ran = c.result != kCallNoIpAddress && c.result != kCallNoPortNumber;
      if (m.logs && link_ran) {
        const int port = test::DrawnPort(c.port, m.drawn_from);
        EXPECT_EQ(LogText(), log_before +
                                 LogLine("[SEND][5.2.1.4][" + m.tag_sent + "][127.0.0.1][" +
                                         std::to_string(port) + "]") +
                                 LogLine("[RECV][" + std::to_string(c.result) + "]") +
                                 LogLine("[Err ][" + c.text + "]"));
      } else {
        EXPECT_EQ(LogText(), log_before);
      }
    }
  }
}

TEST_F(PassThrough, RequestThatDoesNotFitTheAreaIsRefusedBeforeConnecting) {
  Host host(test::SecureHost(test::HostAnswer("0000")));
  ASSERT_TRUE(host.ok());
  hooks::Link_SetPortRemap(test::DrawnPort(9000, 10), host.port());
  const std::string largest = "\x02" + std::string(4094, 'B') + "\x03";  // 4,096 bytes
  const std::string too_large = largest + "Z";
  const std::string hex_largest = "$" + test::ToHex(test::Bytes(largest));
  const std::string hex_too_large = "$" + test::ToHex(test::Bytes(too_large));
  Call dmli_n;
  dmli_n.kind = Kind::kDmli;
  Call dmli = dmli_n;
  dmli.flag = "E";
  dmli.extra = "12345";
  dmli.extra_length = 5;

  struct Case {
    const char* name;
    Call call;
    std::string request;
    int length;
    bool sent;
  };
  const std::vector<Case> cases = {
      {"4,096 bytes", Call{}, largest, Length(largest), true},
      {"4,097 bytes", Call{}, too_large, Length(too_large), false},
      {"4,096 bytes as hex", Call{}, hex_largest, Length(hex_largest), true},
      {"4,097 bytes as hex", Call{}, hex_too_large, Length(hex_too_large), false},
      {"a negative length", Call{}, Request(), -1, false},
      {"4,095 bytes and 'N'", dmli_n, largest.substr(1), 4095, true},
      {"4,096 bytes and 'N'", dmli_n, largest, Length(largest), false},
      {"4,086 bytes and Y0005 12345", dmli, largest.substr(10), 4086, true},
      {"4,087 bytes and Y0005 12345", dmli, largest.substr(9), 4087, false},
  };
  size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = CallMember(c.call, c.request, c.length, kIp, 9000);
    if (c.sent) {
      EXPECT_GT(o.result, 6) << o.message.Text();
      EXPECT_EQ(host.WaitConnections(++n).size(), n);
      EXPECT_EQ(host.Records().back().request.size(), 4096u);
    } else {
      EXPECT_EQ(o.result, kLinkSendError);
      EXPECT_EQ(o.message.Text(), kTextSecureSendError);
      host.WaitIdle();
      EXPECT_EQ(host.Accepted(), n);
    }
    EXPECT_TRUE(o.answer.GuardIntact() && o.message.GuardIntact());
  }
}

// Compares the constants used by the members with what the link writes, so that a changed text in
// the link fails here instead of leaving two wordings for one error.
TEST_F(PassThrough, RefusalTextsAreTheLinksOwnSendErrorTexts) {
  // The link refuses a request that one packet cannot carry, and the plain exchange one that
  // does not fit its work buffer, with these texts.
  std::vector<uint8_t> request(kPlainWorkBuffer + 2, 'R');
  std::vector<uint8_t> answer(256, 0);
  RequestContext ctx;
  RequestContext_Clear(&ctx);
  EXPECT_EQ(Link_ExchangeSecure(&ctx, "DSC ", request.data(), kPacketMaxData + 1, answer.data(),
                                answer.size(), kIp, 1, 0),
            kLinkSendError);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(answer.data())), kTextSecureSendError);
  // Clears the first text, so the second comparison cannot pass on leftovers.
  std::fill(answer.begin(), answer.end(), 0);
  EXPECT_EQ(Link_ExchangePlain(&ctx, request.data(), kPlainWorkBuffer + 1, answer.data(),
                               answer.size(), kIp, 1, 1),
            kLinkSendError);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(answer.data())), kTextPlainSendError);
}

// A null answer or message buffer gives the same code as a request that is too short, so the
// result does not tell the two apart. Vork_RSA instead answers a null buffer with the send error.
TEST_F(PassThrough, NullBuffersAreRefused) {
  // One block serves as both buffers in the null-request call: the answer at its start, the
  // message from byte 512.
  std::vector<char> buffer(1024, 0);
  const std::string r = Request();
  EXPECT_EQ(Vork_Approval_TCP5(r.c_str(), Length(r), nullptr, buffer.data(), kIp, 9000),
            kCallShortRequest);
  EXPECT_EQ(Vork_Approval_KFTC(r.c_str(), Length(r), buffer.data(), nullptr, kIp, 9000),
            kCallShortRequest);
  // A null request reads as the empty text.
  EXPECT_EQ(Vork_Approval_TCP5(nullptr, 10, buffer.data(), buffer.data() + 512, kIp, 9000),
            kCallShortRequest);
  EXPECT_EQ(Vork_RSA("TCP5", r.c_str(), Length(r), nullptr, kIp, 9000, 3), kLinkSendError);
}

// ---------------------------------------------------------------- Vork_RSA

class RsaRotation : public test::KvTest {
 protected:
  struct Sent {
    int result;
    GuardedBuffer answer{16000, 'A'};
  };
  Sent Send(const char* tag, const std::string& request, int length, int port, int count) {
    Sent s{0};
    s.result = Vork_RSA(tag, request.c_str(), length, s.answer.chars(), kIp, port, count);
    return s;
  }
};

TEST_F(RsaRotation, PortsTakeTurnsThroughCportOfSectionVrsa) {
  const std::string answer = test::HostAnswer("0000");
  Host host(test::SecureHost(answer));
  ASSERT_TRUE(host.ok());
  size_t n = 0;
  for (int expected : {16000, 16001, 16002, 16000, 16001}) {
    SCOPED_TRACE(expected);
    hooks::Link_SetPortRemap(expected, host.port());
    Sent s = Send("KFTC-7", Request(), Length(Request()), 16000, 3);
    ASSERT_EQ(s.result, Length(answer));
    EXPECT_EQ(s.answer.Take(answer.size()), answer);
    EXPECT_TRUE(s.answer.UntouchedFrom(answer.size(), 'A'));
    EXPECT_EQ(Ini("VRSA", "CPORT"), std::to_string(expected));
    const auto records = host.WaitConnections(++n);
    ASSERT_EQ(records.size(), n);
    EXPECT_EQ(records.back().tag, "KFTC");
    EXPECT_EQ(test::AsString(records.back().request), Request());
  }
  // No other INI state and no log line.
  EXPECT_EQ(Ini("VORK", "MSGNO"), "<missing>");
  EXPECT_EQ(Ini("VORK", "CPORT"), "<missing>");
  EXPECT_EQ(LogText(), "");
}

TEST_F(RsaRotation, StoredPortOutsideTheBlockStartsItAgain) {
  struct Case {
    const char* cport;
    int count;
    int used;
  };
  // The stored value is used if its successor lies in the block: 16001 leads to 16002, but 16002
  // is the last of three and leads back to 16000. Leading digits are enough, so "16001x" reads as
  // 16001, while "abc" and the 20-digit number start the block again. A count of 0 acts like 1.
  const Case cases[] = {{"", 3, 16000},      {"16000", 3, 16001}, {"16001", 3, 16002},
                        {"16002", 3, 16000}, {"15999", 3, 16000}, {"16003", 3, 16000},
                        {"16001x", 3, 16002}, {"abc", 3, 16000},  {"16000", 1, 16000},
                        {"16000", 0, 16000}, {"16008", 10, 16009}, {"16009", 10, 16000},
                        {"99999999999999999999", 3, 16000}};
  Host host(test::SecureHost(test::HostAnswer("0000")));
  ASSERT_TRUE(host.ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cport) + " / " + std::to_string(c.count));
    SetIni("VRSA", "CPORT", c.cport);
    hooks::Link_SetPortRemap(c.used, host.port());
    Sent s = Send("TCP5", Request(), Length(Request()), 16000, c.count);
    EXPECT_GT(s.result, 0);
    EXPECT_EQ(Ini("VRSA", "CPORT"), std::to_string(c.used));
  }
}

// Here Vork_RSA differs from the approvals: they cut hex text at the length argument, whereas
// lengths of 3, 0 or 99999 still send all the bytes here.
TEST_F(RsaRotation, HexTextCountsByItsOwnLengthAndTagsFollowTheFamilysRule) {
  Host host(test::SecureHost(test::HostAnswer("0000")));
  ASSERT_TRUE(host.ok());
  // The explicit size of 2 is needed because the literal begins with a zero byte and would
  // otherwise be taken as empty.
  const std::string raw = Request() + std::string("\x00\x9F", 2);
  const std::string hex = "$" + test::ToHex(test::Bytes(raw));
  size_t n = 0;
  // The length argument of hex text is not read; an odd last digit is dropped.
  for (int length : {Length(hex), 3, 0, 99999}) {
    for (const std::string& text : {hex, hex + "7"}) {
      hooks::Link_SetPortRemap(16000, host.port());
      SetIni("VRSA", "CPORT", "");
      Sent s = Send("TCP5", text, length, 16000, 1);
      EXPECT_GT(s.result, 0);
      EXPECT_EQ(test::AsString(host.WaitConnections(++n).back().request), raw);
    }
  }
  // CPORT is not reset in this loop: with a count of 1 the block is just 16000, so the stored
  // 16000 leads to 16000 again.
  for (const TagCase& c : kTagCases) {
    SCOPED_TRACE(c.sent);
    hooks::Link_SetPortRemap(16000, host.port());
    Sent s = Send(c.tag, Request(), Length(Request()), 16000, 1);
    EXPECT_GT(s.result, 0);
    EXPECT_EQ(host.WaitConnections(++n).back().tag, c.sent);
  }
}

TEST_F(RsaRotation, RawRequestsAreReadNoFurtherThanTheirLengthAndANullOneIsNotSent) {
  Host host(test::SecureHost(test::HostAnswer("0000")));
  ASSERT_TRUE(host.ok());
  hooks::Link_SetPortRemap(16000, host.port());
  // The request's last byte is the last readable one.
  test::GuardedPage page;
  ASSERT_TRUE(page.ok());
  GuardedBuffer answer(16000, 'A');
  EXPECT_GT(Vork_RSA("TCP5", page.Place(Request()), Length(Request()), answer.chars(), kIp, 16000,
                     1),
            0);
  EXPECT_EQ(test::AsString(host.WaitConnections(1).back().request), Request());
  // Fewer than 7 bytes given are a short request, whatever lies behind them.
  GuardedBuffer message(1024, 'M');
  EXPECT_EQ(Vork_Approval_TCP5(page.Place(Request().substr(0, 5)), 5, answer.chars(),
                               message.chars(), kIp, 16000),
            kCallShortRequest);
  // A null request with a length has nothing to send.
  GuardedBuffer refused(16000, 'A');
  EXPECT_EQ(Vork_RSA("TCP5", nullptr, 6144, refused.chars(), kIp, 16000, 1), kLinkSendError);
  EXPECT_EQ(refused.Text(), kTextSecureSendError);
  host.WaitIdle();
  EXPECT_EQ(host.Accepted(), 1u);
}

TEST_F(RsaRotation, LinkFailuresAndOversizedRequestsLeaveTheTextWithItsNulInTheAnswer) {
  // Nothing listens on the port: the link's text and its NUL.
  Sent s = Send("TCP5", Request(), Length(Request()), test::ClosedLoopbackPort(), 1);
  EXPECT_EQ(s.result, kLinkConnectError);
  EXPECT_EQ(s.answer.Text(), test::kConnectText);
  EXPECT_TRUE(s.answer.UntouchedFrom(test::kConnectText.size() + 1, 'A'));

  Host host(test::SecureHost(test::HostAnswer("0000")));
  ASSERT_TRUE(host.ok());
  hooks::Link_SetPortRemap(16000, host.port());
  const std::string largest(6144, 'Q');
  const std::string hex_largest = "$" + test::ToHex(test::Bytes(largest));
  struct Case {
    std::string request;
    int length;
    bool sent;
  };
  const std::vector<Case> cases = {
      {largest, 6144, true},
      {largest + "Q", 6145, false},
      {hex_largest, 0, true},
      {hex_largest + "5", 0, true},  // the odd digit is dropped
      {hex_largest + "51", 0, false},
      {hex_largest + std::string(40000, '5'), 0, false},
      {Request(), -1, false},
  };
  size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.request.size()) + " / " + std::to_string(c.length));
    SetIni("VRSA", "CPORT", "");
    Sent r = Send("TCP5", c.request, c.length, 16000, 1);
    if (c.sent) {
      EXPECT_GT(r.result, 0);
      EXPECT_EQ(host.WaitConnections(++n).back().request.size(), 6144u);
    } else {
      EXPECT_EQ(r.result, kLinkSendError);
      EXPECT_EQ(r.answer.Text(), kTextSecureSendError);
      host.WaitIdle();
      EXPECT_EQ(host.Accepted(), n);
    }
    EXPECT_TRUE(r.answer.GuardIntact());
  }
}

}  // namespace
}  // namespace vork
