// Main_Vork end to end against the loopback host: both request kinds, plain and secured modes,
// the port remap and rotation, the pending reversal, the stored reversal, the answer tests and
// LASTOK, the ColumnResponse, the card merges and the masked log.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <filesystem>
#include <memory>

#include "settings.h"
#include "state/state.h"
#include "host/bridge_host.h"
#include "support/security_standin.h"
#include "support/main_road_fixture.h"
#include "vork.h"

namespace vork::test {
namespace {

using hostsim::HostConfig;
using hostsim::PlainCipher;
using hostsim::Script;
using hostsim::Stage;

// What the terminal field holds in the telegram as sent. The stored reversal keeps the short id,
// so tests compare the sent bytes with this text and the record with kTerminalId.
constexpr char kExpandedTid[] = "T0123456##99#001#000000000001";
constexpr char kFramedTid[] = "7012345678";
constexpr char kExpandedFramedTid[] = "7012345678##99#001#000000000001";

// The body Main_Vork builds from ColumnRequest("AA"): kind code D1, entry mode 'A' and the card
// number, element 3 "03", the amount, element 6 "AP123456", element 7 "260315", the tax 91.
std::string ColumnBody(const std::string& field1, const std::string& number = "0001",
                       const std::string& kind = "D1", char mark = '=') {
  // The ten-byte head and the two-byte kind code put the mark at index 12, the number at 14 and
  // "75" at 18. The request's expiry "2812" has no element here, and the blanks that fill the card
  // column are gone.
  std::string b = "JQYY102030" + kind + mark + " " + number + "75";
  const std::string elements[] = {field1, std::string("A") + kPan, "03", "00001000", "",
                                  "AP123456", "260315", "", "", "91", ""};
  for (const std::string& e : elements) b += std::string(1, kFs) + e;
  return b;
}

// The telegram as sent: the framed body (its LRC computed before the terminal field was
// expanded), then a second ETX and the LRC over everything after STX.
std::string SentTelegram(const std::string& body, const std::string& expanded_body) {
  // The first LRC covers the short terminal id, so it does not match the expanded bytes in front
  // of it: the added text XORs to 0x30, which changes bit 4 of the LRC while bit 5 is set in both.
  // A receiver has to check the last byte, which covers the expanded body, the first ETX, the
  // first LRC and the second ETX.
  const std::string head = expanded_body + kEtx + Lrc(body + kEtx) + kEtx;
  return std::string(1, kStx) + head + Lrc(head);
}

// Replaces the first occurrence. from must occur in s: otherwise find gives npos and replace
// throws, which fails the test.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
  s.replace(s.find(from), from.size(), to);
  return s;
}

// The reversal of a body: 'R' for its byte 12 (telegram byte 13), with its own LRC.
std::string ReversalOf(std::string body) {
  // Works for both request kinds, because the body of a framed request has its '=' at the same
  // index. The body must be the unexpanded one, as the record is stored with the short terminal
  // id.
  body[12] = 'R';
  return Framed(body);
}

std::string ApprovedResponse(const std::string& code = "0000",
                             const std::string& message = "APPROVED") {
  char out[512];
  // The first ten columns take 8 + 4 + 3 + 4 + 13 + 12 + 8 + 14 + 15 + 14 = 95 characters, so the
  // message starts at 95 and the last column at 143, for 183 in all. A width in the format pads
  // but does not cut: a message over 48 characters pushes the last column back.
  std::snprintf(out, sizeof out, "%-8s%-4s%-3s%-4s%-13s%-12s%-8s%-14s%-15s%-14s%-48s%-40s",
                kTerminalId, code.c_str(), "003", "0004", "5555555555555", "666666666666",
                "77777777", "99999999999999", "101010101010101", "11111111111111",
                message.c_str(), "fifteen");
  return out;
}

// A fixed-width answer without answer fields: the terminal id (when the request was read) and
// the message column.
std::string FailureResponse(const std::string& message, const std::string& tid = kTerminalId,
                            size_t cut = 190) {
  char out[512];
  std::snprintf(out, sizeof out, "%-8s%-4s%-3s%-4s%-13s%-12s%-8s%-14s%-15s%-14s%-48s%-40s",
                tid.c_str(), "", "", "", "", "", "", "", "", "", message.c_str(), "");
  // A text of up to 48 characters gives 183 and the cut does nothing. The connect text has 59, so
  // 95 + 59 + 40 = 194 comes down to 190.
  return std::string(out).substr(0, cut);
}

class MainVork : public MainRoadTest {};

// ---------------------------------------------------------------- kinds and modes

class MainVorkModes : public LinkModes<MainRoadTest> {
 protected:
  // What the host received, without the zero padding of the "TD" cipher.
  static std::string Received(const hostsim::ConnectionRecord& r, size_t expected_size) {
    std::string got = Text(r.request);
    if (got.size() > expected_size && got.find_first_not_of('\0', expected_size) == std::string::npos) {
      got.resize(expected_size);
    }
    return got;
  }
  // "TD" answers come back deciphered in whole blocks.
  int AnswerLength(size_t n) const {
    return GetParam().cipher == PlainCipher::kDes3 ? static_cast<int>((n + 7) / 8 * 8)
                                                   : static_cast<int>(n);
  }
};

// Follows one request through all its traces. A new home has no message number, so the telegram
// carries 0001 and vork.ini is left with 0002 for the next request. The bytes sent hold the
// expanded terminal id, while the record holds the reversal of the unexpanded body. RFLAG stays
// "Y" after an approval, because the reversal remains armed until Main_Confirm or a later request
// deals with it.
TEST_P(MainVorkModes, FixedWidthRequestGoesOutExpandedAndComesBackAsColumnResponse) {
  const std::string answer = ColumnAnswer("0000");
  hostsim::Host& host = StartHost(Config(answer));
  const Call c = Vork(ColumnRequest("AA"), HostPort(), GetParam().mode);

  EXPECT_EQ(c.result, AnswerLength(answer.size()));
  EXPECT_EQ(c.answer, ApprovedResponse());
  const auto records = host.WaitConnections(1);
  ASSERT_EQ(records.size(), 1u);
  const std::string body = ColumnBody(kTerminalId);
  const std::string sent = SentTelegram(body, ColumnBody(kExpandedTid));
  EXPECT_EQ(Received(records[0], sent.size()), sent);
  if (GetParam().script == Script::kSecure) {
    EXPECT_EQ(records[0].tag, "NDCC");
  }
  EXPECT_TRUE(records[0].problems.empty());

  EXPECT_EQ(Ini("VORK", "LASTOK"), "0000");
  EXPECT_EQ(Ini("VORK", "RFLAG"), "Y");
  EXPECT_EQ(Ini("VORK", "DDCNO"), "0002");
  EXPECT_EQ(Rdat("VORK"), ReversalOf(body));
  EXPECT_TRUE(LrcHolds(Rdat("VORK")));
}

TEST_P(MainVorkModes, FramedRequestGoesOutWithFreshTrailerAndItsAnswerComesBackWhole) {
  const std::string answer = Framed("JQYY102031D1001234AB\x1C" "f1\x1C" "0000\x1C" "rest");
  hostsim::Host& host = StartHost(Config(answer));
  // Two bytes behind the request's ETX are dropped.
  const std::string request = FramedRequest("D1", std::string("A") + kPan + "=2812") + "zz";
  const Call c = Vork(request, HostPort(), GetParam().mode);

  EXPECT_EQ(c.result, AnswerLength(answer.size()));
  EXPECT_EQ(c.answer, answer);
  const auto records = host.WaitConnections(1);
  ASSERT_EQ(records.size(), 1u);
  // Takes the bytes between the STX and the first ETX, so the two extra bytes at the end are in
  // neither the expected telegram nor the expected reversal.
  const std::string body = request.substr(1, request.find(kEtx) - 1);
  const std::string sent = SentTelegram(body, Replace(body, kFramedTid, kExpandedFramedTid));
  EXPECT_EQ(Received(records[0], sent.size()), sent);

  EXPECT_EQ(Ini("VORK", "LASTOK"), "");
  EXPECT_EQ(Ini("VORK", "RFLAG"), "Y");
  EXPECT_EQ(Rdat("VORK"), ReversalOf(body));
}

INSTANTIATE_TEST_SUITE_P(Modes, MainVorkModes,
                         ::testing::Values(ModeCase{"TT", Script::kPlain, PlainCipher::kNone},
                                           ModeCase{"TD", Script::kPlain, PlainCipher::kDes3},
                                           ModeCase{"TS", Script::kPlain, PlainCipher::kSeed},
                                           ModeCase{"ND", Script::kSecure, PlainCipher::kNone}),
                         ModeName);

// ---------------------------------------------------------------- the stored reversal

TEST_F(MainVork, ReversalIsStoredAndArmedBeforeTheRequestReachesTheHost) {
  // The host holds the answer back for a while, well within the answer wait.
  hooks::LinkWaits waits = ShortLinkWaits();
  // The host answers after 300 ms and the caller waits up to 3,000 ms, which leaves time to look
  // at the files while the request is still open.
  waits.plain_answer_ms = 3000;
  // The old waits must be gone before the new ones are made. A plain assignment would build the
  // new object first and destroy the old one afterwards, so the old one's cleanup would run last.
  waits_.reset();
  waits_ = std::make_unique<ScopedLinkWaits>(waits);
  HostConfig config = Answering(ColumnAnswer("0000"));
  config.answer_delay_ms = 300;
  hostsim::Host& host = StartHost(config);
  Call c;
  // Main_Vork returns after the answer, so it runs on its own thread while this one watches. The
  // polling loop gives up after three seconds, so a request that never connects fails the test and
  // does not hang it.
  std::thread request([&] { c = Vork(ColumnRequest("AA"), HostPort(), "TT"); });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (host.Accepted() == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The host holds the connection while the request is out: the record is there already.
  EXPECT_EQ(host.Accepted(), 1u);
  EXPECT_TRUE(RdatExists("VORK"));
  EXPECT_EQ(Ini("VORK", "RFLAG"), "Y");
  EXPECT_EQ(Rdat("VORK"), ReversalOf(ColumnBody(kTerminalId)));
  // c is written by the other thread, so it may be read once the join is done and not before.
  request.join();
  EXPECT_GT(c.result, 10);
  const int stored = FindLine("[VORK][0001][Storing R Transactions. Store for deleting after Confirm]");
  ASSERT_GE(stored, 0);
  // The telegram as sent, its card number made 'X' behind the entry mode.
  const std::string sent = Replace(SentTelegram(ColumnBody(kTerminalId), ColumnBody(kExpandedTid)),
                                   kPan, std::string(16, 'X'));
  // Checks the order in the log: stored first, then sent. FindLine gives -1 for a missing send
  // line, and as stored is 0 or more, that case fails here too.
  EXPECT_LT(stored, FindLine("[SEND][0001][" + sent + "]"));
}

// Kind "CC" has no reversal, yet the flag is set and a record of length 0 is written. The next
// request finds the flag, sees that the record is empty, logs it and goes on. Its own reversal
// then takes the record's place, with number 0002.
TEST_F(MainVork, KindWithoutReversalArmsAnEmptyRecordThatTheNextRequestPassesOver) {
  hostsim::Host& host = StartHost(Answering(ColumnAnswer("0000")));
  const Call first = Vork(ColumnRequest("CC"), HostPort(), "TT");
  EXPECT_GT(first.result, 10);
  EXPECT_EQ(Ini("VORK", "RFLAG"), "Y");
  // Starts at -2, which is neither an empty record (0) nor a missing one (-1), so the 0 below must
  // come from the read.
  int length = -2;
  Rdat("VORK", &length);
  EXPECT_EQ(length, 0);
  EXPECT_TRUE(RdatExists("VORK"));

  const Call second = Vork(ColumnRequest("AA"), HostPort(), "TT");
  EXPECT_GT(second.result, 10);
  EXPECT_TRUE(HasLine("[RDAT][0002][******************* No R Data *******************][VORK]"));
  // One connection per request: the empty record was not sent.
  EXPECT_EQ(host.WaitConnections(2).size(), 2u);
  EXPECT_EQ(Rdat("VORK"), ReversalOf(ColumnBody(kTerminalId, "0002")));
}

TEST_F(MainVork, KindOutsideTheTableGivesKindCodeXxAndNoReversal) {
  hostsim::Host& host = StartHost(Answering(ColumnAnswer("0000")));
  EXPECT_GT(Vork(ColumnRequest("ZZ"), HostPort(), "TT").result, 10);
  const auto records = host.WaitConnections(1);
  ASSERT_EQ(records.size(), 1u);
  // The kind code stands behind the STX and the ten-byte head, at bytes 11 and 12 of the telegram.
  EXPECT_EQ(Text(records[0].request).substr(11, 2), "XX");
  int length = -2;
  Rdat("VORK", &length);
  EXPECT_EQ(length, 0);
}

// ---------------------------------------------------------------- the pending reversal

TEST_F(MainVork, ArmedReversalGoesOutFirstAndIsDeletedOnceAnswered) {
  const std::string pending = ReversalOf(ColumnBody(kTerminalId, "0007"));
  ArmRecord("VORK", pending);
  hostsim::Host& host = StartHost(Answering(ColumnAnswer("0000")));
  const Call c = Vork(ColumnRequest("AA"), HostPort(), "TT");
  EXPECT_GT(c.result, 10);
  const auto records = host.WaitConnections(2);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(Text(records[0].request), pending);
  EXPECT_EQ(Text(records[1].request).substr(0, 21), std::string(1, kStx) + "JQYY102030D1= 000175");
  // The new request armed its own reversal.
  EXPECT_EQ(Rdat("VORK"), ReversalOf(ColumnBody(kTerminalId)));
  EXPECT_EQ(Ini("VORK", "RFLAG"), "Y");

  std::string copy = pending;
  copy.replace(copy.find(std::string("A") + kPan) + 1, 16, std::string(16, 'X'));
  const int sent = FindLine("[RDAT][0001][" + copy + "]");
  ASSERT_GE(sent, 0);
  EXPECT_EQ(FindLine("[RDAT][0001][*******************R transactions - Succeeded to send"
                     "*****************][VORK]",
                     static_cast<size_t>(sent)),
            sent + 2);
  EXPECT_EQ(FindLine("[VORK][0001][*******************Deleting recorded R transactions"
                     "*******************]"),
            sent + 3);
}

TEST_F(MainVork, ArmedReversalThatFailsBlocksTheRequestAndStaysArmed) {
  const std::string pending = ReversalOf(ColumnBody(kTerminalId, "0007"));
  ArmRecord("VORK", pending);
  SetIni("VORK", "LASTOK", "0000");
  const std::string port = std::to_string(ClosedPort());
  for (const std::string& request : {ColumnRequest("AA"), FramedRequest("D1", "A=1")}) {
    SCOPED_TRACE(request.substr(0, 2));
    const Call c = Vork(request, port, "TT");
    EXPECT_EQ(c.result, kConnectError);
    if (request[0] == kStx) {
      EXPECT_EQ(c.answer, kConnectText);
    } else {
      // The request was never read: no terminal id; the text fills the message column.
      EXPECT_EQ(c.answer, FailureResponse(kConnectText, ""));
    }
    EXPECT_EQ(Ini("VORK", "RFLAG"), "Y");
    EXPECT_EQ(Rdat("VORK"), pending);
    EXPECT_EQ(Ini("VORK", "LASTOK"), "0000");
  }
  EXPECT_TRUE(HasLine("[RET ][0001][-2003]"));
  EXPECT_TRUE(HasLine(std::string("[RECV][0001][") + kConnectText + "]"));
  EXPECT_TRUE(HasLine("[RDAT][0001][*******************R transactions - Failed to send"
                      "*******************][VORK]"));
}

// A flag without a record file is treated like an empty record: one log line, no connection for a
// reversal, and the request goes on. The single connection counted here is the request's own.
TEST_F(MainVork, ArmedFlagWithoutRecordIsDisarmedAndTheRequestGoesOut) {
  SetIni("VORK", "RFLAG", "Y");
  hostsim::Host& host = StartHost(Answering(ColumnAnswer("0000")));
  EXPECT_GT(Vork(ColumnRequest("AA"), HostPort(), "TT").result, 10);
  EXPECT_TRUE(HasLine("[RDAT][0001][******************* No R Data *******************][VORK]"));
  EXPECT_EQ(host.WaitConnections(1).size(), 1u);
  EXPECT_EQ(Ini("VORK", "RFLAG"), "Y");  // armed again by the request
}

// ---------------------------------------------------------------- ports, sections, numbers

struct PortCase {
  const char* port;
  const char* mode;
  const char* port_after;
  int connects_to;
};

// Ports below 6000 gain 10100 and the new text is written into the caller's buffer: 80 becomes
// 10180 and 5999 becomes 16099, while 6000 stays. Mode "TT+" leaves 80 alone, although "TT" raises
// it. The remap of the expected port leads to the host, so a wrong port would not get there.
TEST_F(MainVork, LowPortsAreRaisedBy10100UnlessTheModeKeepsThem) {
  const PortCase cases[] = {
      {"80", "TS", "10180", 10180}, {"80", "TT+", "80", 80},   {"6000", "TS", "6000", 6000},
      {"5999", "ND", "16099", 16099}, {"80", "TT", "10180", 10180},
  };
  for (const PortCase& pc : cases) {
    SCOPED_TRACE(std::string(pc.port) + " " + pc.mode);
    HostConfig config = Answering(ColumnAnswer("0000"), pc.mode[0] == 'T' ? Script::kPlain
                                                                           : Script::kSecure);
    config.plain_cipher = std::string(pc.mode) == "TS" ? PlainCipher::kSeed : PlainCipher::kNone;
    config.seed_key = kSeedTextKey;
    hostsim::Host host(config);
    Remap(pc.connects_to, host.port());
    const Call c = Vork(ColumnRequest("AA"), pc.port, pc.mode);
    EXPECT_GT(c.result, 10);
    EXPECT_EQ(c.port, pc.port_after);
    EXPECT_EQ(host.WaitConnections(1).size(), 1u);
    // Both keys are put back for the next case: an armed reversal would open a second connection,
    // and a remembered port could move the start of a rotating mode.
    SetIni("VORK", "RFLAG", "N");
    SetIni("VORK", "CPORT", "0");
  }
}

// In modes "TD" and "ND" the port moves on by one with each request and returns to the first after
// ten. The loop makes eleven requests: i = 0 to 9 use 16000 to 16009, and i = 10 uses 16000 again.
// CPORT holds the port just used, and "0" makes the turn start at the caller's port.
TEST_F(MainVork, RotatingModesUseTenPortsInTurnAndFixedModesOne) {
  for (const char* mode : {"TD", "ND"}) {
    SCOPED_TRACE(mode);
    HostConfig config = Answering(ColumnAnswer("0000"), mode[0] == 'T' ? Script::kPlain
                                                                       : Script::kSecure);
    config.plain_cipher = mode[0] == 'T' ? PlainCipher::kDes3 : PlainCipher::kNone;
    config.des3_key = kRecordFileKey;
    hostsim::Host rotating(config);
    SetIni("VORK", "CPORT", "0");
    for (int i = 0; i <= 10; ++i) {
      const int expected = 16000 + i % 10;
      Remap(expected, rotating.port());
      char section[8] = "VORK";
      EXPECT_GT(Vork(ColumnRequest("AA"), "16000", mode).result, 10) << i;
      EXPECT_EQ(Ini("VORK", "CPORT"), std::to_string(expected));
      EXPECT_EQ(Main_Confirm(section), 1);  // the next request sends no reversal first
    }
    EXPECT_EQ(rotating.WaitConnections(11).size(), 11u);
  }
  // A remembered port in the middle of the range shows that mode "TS" ignores it: all three
  // requests reach 16000, and CPORT still reads 16004 afterwards.
  SetIni("VORK", "CPORT", "16004");
  HostConfig fixed = Answering(ColumnAnswer("0000"));
  fixed.plain_cipher = PlainCipher::kSeed;
  fixed.seed_key = kSeedTextKey;
  hostsim::Host one(fixed);
  Remap(16000, one.port());
  for (int i = 0; i < 3; ++i) {
    char section[8] = "VORK";
    EXPECT_GT(Vork(ColumnRequest("AA"), "16000", "TS").result, 10);
    Main_Confirm(section);
  }
  EXPECT_EQ(one.WaitConnections(3).size(), 3u);
  EXPECT_EQ(Ini("VORK", "CPORT"), "16004");
}

// The stored number is the one sent, and its successor is written back. 9999 goes out as it is and
// is followed by 0001, so 0000 is left out. The text "x" goes out unchanged and unpadded, but
// counts as 0 for the successor, which is again 0001.
TEST_F(MainVork, MessageNumberRunsFrom0001To9999AndAgain) {
  hostsim::Host& host = StartHost(Answering(ColumnAnswer("0000")));
  SetIni("VORK", "DDCNO", "9999");
  EXPECT_GT(Vork(ColumnRequest("BL"), HostPort(), "TT").result, 10);
  EXPECT_EQ(Ini("VORK", "DDCNO"), "0001");
  EXPECT_TRUE(HasLine("[VER ][9999][5.2.1.4]"));
  SetIni("VORK", "RFLAG", "N");
  SetIni("VORK", "DDCNO", "x");  // no number: counts 0
  EXPECT_GT(Vork(ColumnRequest("BL"), HostPort(), "TT").result, 10);
  EXPECT_EQ(Ini("VORK", "DDCNO"), "0001");
  const auto records = host.WaitConnections(2);
  ASSERT_EQ(records.size(), 2u);
  // For kind "BL" the two characters behind the number are "BL", where kind "AA" has "75".
  EXPECT_EQ(Text(records[0].request).substr(11, 10), "D1= 9999BL");
  EXPECT_EQ(Text(records[1].request).substr(11, 7), "D1= xBL");
}

// The default name is written into the caller's section buffer, so that a later call with the same
// buffer finds the same keys. A secured mode is used here because it also leaves a CPORT key to
// check.
TEST_F(MainVork, EmptySectionBecomesVorkAndItsKeysAndRecordAreUsed) {
  StartHost(Answering(ColumnAnswer("0000"), Script::kSecure));
  const Call c = Vork(ColumnRequest("AA"), HostPort(), "ND", "");
  EXPECT_GT(c.result, 10);
  EXPECT_EQ(c.section, "VORK");
  EXPECT_EQ(Ini("VORK", "DDCNO"), "0002");
  EXPECT_EQ(Ini("VORK", "CPORT"), HostPort());
  EXPECT_EQ(Ini("VORK", "RFLAG"), "Y");
  EXPECT_EQ(Ini("VORK", "LASTOK"), "0000");
  EXPECT_TRUE(RdatExists("VORK"));
}

// The flag, the last result and the record file all go by the section's name. The missing number
// under "VORK" shows that a request with its own section leaves the default one alone.
TEST_F(MainVork, OwnSectionKeepsItsKeysApart) {
  StartHost(Answering(ColumnAnswer("0000")));
  EXPECT_GT(Vork(ColumnRequest("AA"), HostPort(), "TT", "SHOP2").result, 10);
  EXPECT_EQ(Ini("SHOP2", "RFLAG"), "Y");
  EXPECT_EQ(Ini("SHOP2", "LASTOK"), "0000");
  EXPECT_TRUE(RdatExists("SHOP2"));
  EXPECT_EQ(Ini("VORK", "DDCNO"), "<none>");
}

// Accepted lengths are 89, 105 and 107 to 1,999; the cases sit on both sides of each edge. A
// refused request has already had its port raised and its number taken, but the empty section is
// not filled in, and the flag and LASTOK keep their values.
TEST_F(MainVork, RequestLengthsOutsideTheLayoutAreRefusedBeforeAnythingButTheNumber) {
  const std::string base = ColumnRequest("AA");
  struct LengthCase {
    size_t length;
    bool accepted;
  };
  const LengthCase cases[] = {{88, false}, {89, true},   {90, false},  {104, false},
                              {105, true}, {106, false}, {107, true},  {1999, true},
                              {2000, false}};
  hostsim::Host& host = StartHost(Answering(ColumnAnswer("0000")), 10180);
  size_t sent = 0;
  for (const LengthCase& lc : cases) {
    SCOPED_TRACE(lc.length);
    std::string request = base;
    // Cuts the base request for 88 and fills up with '0' for the longer cases.
    request.resize(lc.length, '0');
    SetIni("VORK", "RFLAG", "N");
    const std::string lastok = Ini("VORK", "LASTOK");
    const Call c = Vork(request, "80", "TT", "");
    EXPECT_EQ(c.port, "10180");
    if (lc.accepted) {
      EXPECT_GT(c.result, 10);
      EXPECT_EQ(c.section, "VORK");
      ++sent;
      continue;
    }
    EXPECT_EQ(c.result, -1);
    EXPECT_EQ(c.answer, FailureResponse(kLengthText, ""));
    EXPECT_EQ(c.answer.size(), 183u);
    EXPECT_EQ(c.section, "");
    EXPECT_EQ(Ini("VORK", "RFLAG"), "N");
    EXPECT_EQ(Ini("VORK", "LASTOK"), lastok);
  }
  // Nine cases, accepted or not, each took a number: 0001 to 0009 were used and 0010 is next.
  EXPECT_EQ(Ini("VORK", "DDCNO"), "0010");
  EXPECT_EQ(Ini("VORK", "CPORT"), "<none>");
  EXPECT_EQ(host.WaitConnections(sent).size(), sent);
}

// A framed caller gets the bare text, where a fixed-width caller would get it inside the message
// column. The 2,000 extra bytes go in before the ETX, so the telegram itself is too long and not
// some tail behind it.
TEST_F(MainVork, LongFramedRequestIsRefusedWithTheLengthText) {
  std::string request = FramedRequest("D1", "A=1");
  request.insert(30, 2000, 'p');
  const Call c = Vork(request, "80", "TT");
  EXPECT_EQ(c.result, -1);
  EXPECT_EQ(c.answer, kLengthText);
  EXPECT_EQ(Ini("VORK", "RFLAG"), "<none>");
  EXPECT_FALSE(RdatExists("VORK"));
}

// The section becomes part of the record file's name, so path characters and a name of 101
// characters are turned down. This comes before the other steps: the port is not raised, no number
// is taken, and vork.ini is not even created.
TEST_F(MainVork, SectionThatCannotNameAFileIsRefusedAndNothingChanges) {
  for (const std::string& section : {std::string("../x"), std::string("a/b"),
                                     std::string(101, 's'), std::string("c:d")}) {
    SCOPED_TRACE(section);
    const Call c = Vork(ColumnRequest("AA"), "80", "TT", section);
    EXPECT_EQ(c.result, -1);
    EXPECT_EQ(c.answer, FailureResponse("Section name is incorrect. Check it.", ""));
    EXPECT_EQ(c.port, "80");
    EXPECT_EQ(c.section, section);
    const Call f = Vork(FramedRequest("D1", "A=1"), "80", "TT", section);
    EXPECT_EQ(f.result, -1);
    EXPECT_EQ(f.answer, "Section name is incorrect. Check it.");
  }
  EXPECT_FALSE(std::filesystem::exists(Paths().ini_path));
}

// ---------------------------------------------------------------- the answer tests

TEST_F(MainVork, AnswersOfOneToTenBytesAreFailuresWithTheirLength) {
  // Up to ten bytes count as no answer, yet the result is their positive length. A caller
  // therefore has to test for more than 10 and not for more than 0. The bytes received are still
  // passed on: in the message column for a fixed-width request, as they are for a framed one.
  for (size_t n : {1u, 5u, 10u}) {
    SCOPED_TRACE(n);
    const std::string answer = std::string(1, kStx) + std::string(n - 1, 'k');
    hostsim::Host host(Answering(answer));
    SetIni("VORK", "RFLAG", "N");
    const Call s = Vork(ColumnRequest("AA"), std::to_string(host.port()), "TT");
    EXPECT_EQ(s.result, static_cast<int>(n));
    EXPECT_EQ(s.answer, FailureResponse(answer));
    EXPECT_EQ(Ini("VORK", "LASTOK"), "9999");
    EXPECT_EQ(Ini("VORK", "RFLAG"), "Y");
    SetIni("VORK", "RFLAG", "N");
    const Call f = Vork(FramedRequest("D1", "A=1"), std::to_string(host.port()), "TT");
    EXPECT_EQ(f.result, static_cast<int>(n));
    EXPECT_EQ(f.answer, answer);
    EXPECT_EQ(Ini("VORK", "LASTOK"), "9999");
  }
}

TEST_F(MainVork, WrongLrcGivesMinus99UnlessTheModeStartsTT) {
  std::string answer = ColumnAnswer("0000");
  // Flipping bit 0 leaves bit 5 set, so the byte still looks like an LRC but has the wrong value.
  answer.back() = static_cast<char>(answer.back() ^ 0x01);
  for (const char* mode : {"TD", "TS", "TX", "TT", "TT+"}) {
    SCOPED_TRACE(mode);
    HostConfig config = Answering(answer);
    config.plain_cipher = mode[1] == 'D' ? PlainCipher::kDes3
                          : mode[1] == 'S' ? PlainCipher::kSeed
                                           : PlainCipher::kNone;
    config.des3_key = kRecordFileKey;
    config.seed_key = kSeedTextKey;
    hostsim::Host host(config);
    SetIni("VORK", "RFLAG", "N");
    // Mode "TD" rotates its ports and each case has a host of its own, so the turn must start at
    // that host's port.
    SetIni("VORK", "CPORT", "0");
    const Call c = Vork(ColumnRequest("AA"), std::to_string(host.port()), mode);
    if (mode[1] == 'T') {
      EXPECT_GT(c.result, 10);
      EXPECT_EQ(Ini("VORK", "LASTOK"), "0000");
    } else {
      EXPECT_EQ(c.result, -99);
      EXPECT_EQ(c.answer, FailureResponse(kLrcText));
      EXPECT_EQ(Ini("VORK", "LASTOK"), "9999");
    }
  }
  // The line names the position after the ETX (1-based ETX position + 1).
  std::string copy = answer;
  const size_t etx = answer.find(kEtx);
  // etx counts from 0, so etx + 2 is the 1-based place of the LRC byte: an ETX at index 100 is
  // logged as 102. The answer has no fields 20 and 21, so its masked copy equals the answer.
  EXPECT_TRUE(HasLine("[RECV][0001][" + std::to_string(etx + 2) + "][" + copy + "]"));
}

// The answer has 21 bytes and so gets past the test for short answers; the LRC test then fails
// because there is no ETX to find the LRC by.
TEST_F(MainVork, FramedAnswerWithoutEtxFailsTheLrcTest) {
  hostsim::Host host(Answering(std::string(1, kStx) + "JQYY102031D1001234AB"));
  const Call c = Vork(FramedRequest("D1", "A=1"), std::to_string(host.port()), "TX");
  EXPECT_EQ(c.result, -99);
  EXPECT_EQ(c.answer, kLrcText);
}

// One answer code and what must become of it: the result, the LASTOK text, and whether the
// response is rewritten as an approval.
struct CodeCase {
  const char* code;
  int result;  // 0: the answer's length
  const char* lastok;  // as vork.ini reads it back (blanks trimmed)
  bool passed_on;      // accepted as a normal cancellation
};

// "0000" and "00" with two blanks are approvals, but "0001" is not, so the first two digits alone
// do not decide. 5024 and 3242 are turned into "0000", both in LASTOK and in the code column.
// Other codes give -2, and the caller still gets the complete columns with the host's message.
TEST_F(MainVork, AnswerCodesDecideTheResultAndLastOk) {
  const CodeCase cases[] = {
      {"0000", 0, "0000", false}, {"00  ", 0, "00", false}, {"5024", 0, "0000", true},
      {"3242", 0, "0000", true},  {"8000", -2, "8000", false}, {"0001", -2, "0001", false},
  };
  for (const CodeCase& cc : cases) {
    SCOPED_TRACE(cc.code);
    const std::string answer = ColumnAnswer(cc.code, "HOSTTEXT");
    hostsim::Host host(Answering(answer));
    SetIni("VORK", "RFLAG", "N");
    const Call c = Vork(ColumnRequest("AA"), std::to_string(host.port()), "TT");
    EXPECT_EQ(c.result, cc.result == 0 ? static_cast<int>(answer.size()) : cc.result);
    EXPECT_EQ(Ini("VORK", "LASTOK"), cc.lastok);
    if (cc.passed_on) {
      // Field 7 takes the request's element 6, the message is two blanks.
      std::string expected = ApprovedResponse("0000", "  ");
      // Field 7 starts behind 8 + 4 + 3 + 4 + 13 + 12 = 44 characters and is 8 wide.
      expected.replace(44, 8, "AP123456");
      EXPECT_EQ(c.answer, expected);
    } else {
      EXPECT_EQ(c.answer, ApprovedResponse(cc.code, "HOSTTEXT"));
    }
  }
}

// One way for the exchange to break: the stage at which the host closes or falls silent, and the
// text the caller must then receive.
struct BreakCase {
  const char* name;
  Script script;
  Stage close_at;
  Stage silent_at;
  const char* text;
};

// Once the request is out, nobody knows whether the host has booked it. Each break therefore gives
// the same -99, whatever the link reported, and leaves the reversal armed for the next call. The
// text alone tells a closed connection from a silent one.
TEST_F(MainVork, ExchangeThatBreaksAfterSendingGivesMinus99WithItsOwnText) {
  const BreakCase cases[] = {
      {"plain closes", Script::kPlain, Stage::kAnswer, Stage::kNone, kReceiveText},
      {"plain silent", Script::kPlain, Stage::kNone, Stage::kAnswer, kTimeoutText},
      {"secure closes", Script::kSecure, Stage::kAnswer, Stage::kNone,
       " = COMMUNICATION ERROR =    Data Read Error         "},
  };
  for (const BreakCase& bc : cases) {
    SCOPED_TRACE(bc.name);
    HostConfig config = Answering(ColumnAnswer("0000"), bc.script);
    config.close_at = bc.close_at;
    config.silent_at = bc.silent_at;
    hostsim::Host host(config);
    const std::string mode = bc.script == Script::kPlain ? "TT" : "NT";
    SetIni("VORK", "RFLAG", "N");
    // LASTOK starts as an approval, so the "9999" below proves that the break was recorded.
    SetIni("VORK", "LASTOK", "0000");
    SetIni("VORK", "CPORT", "0");  // secured modes rotate: start from the host's port
    const Call f = Vork(FramedRequest("D1", "A=1"), std::to_string(host.port()), mode);
    EXPECT_EQ(f.result, -99);
    EXPECT_EQ(f.answer, bc.text);
    EXPECT_EQ(Ini("VORK", "LASTOK"), "9999");
    EXPECT_EQ(Ini("VORK", "RFLAG"), "Y");
    SetIni("VORK", "RFLAG", "N");
    SetIni("VORK", "CPORT", "0");
    const Call s = Vork(ColumnRequest("AA"), std::to_string(host.port()), mode);
    EXPECT_EQ(s.result, -99);
    EXPECT_EQ(s.answer, FailureResponse(bc.text));
  }
}

// The link's own code comes back here and not -99, because nothing was sent. The reversal is armed
// all the same, since it is stored before the connection is tried; the next request will have to
// deal with it first.
TEST_F(MainVork, LinkErrorBeforeSendingIsReturnedAsItIsAndCountsAsFailed) {
  const Call c = Vork(FramedRequest("D1", "A=1"), std::to_string(ClosedPort()), "TT");
  EXPECT_EQ(c.result, kConnectError);
  EXPECT_EQ(c.answer, kConnectText);
  EXPECT_EQ(Ini("VORK", "LASTOK"), "9999");
  EXPECT_EQ(Ini("VORK", "RFLAG"), "Y");
}

// The caller's area has 1,042 bytes and the last one is for the NUL. Framing adds three bytes, so
// a body of 1,038 gives 1,041 and fits, while 1,039 gives 1,042 and leaves no room. The longer
// answer counts as a receive error after sending, with -99 and LASTOK "9999".
TEST_F(MainVork, FramedAnswerLongerThanTheCallersAreaFailsAfterSending) {
  const std::string fits = Framed(std::string(1038, 'a'));  // 1,041 bytes
  const std::string too_long = Framed(std::string(1039, 'a'));
  // One host with two configurations: the first connection gets the answer that fits, the second
  // the longer one.
  hostsim::Host host({Answering(fits), Answering(too_long)});
  const Call ok = Vork(FramedRequest("D1", "A=1"), std::to_string(host.port()), "TT");
  EXPECT_EQ(ok.result, 1041);
  EXPECT_EQ(ok.answer, fits);
  SetIni("VORK", "RFLAG", "N");
  const Call c = Vork(FramedRequest("D1", "A=1"), std::to_string(host.port()), "TT");
  EXPECT_EQ(c.result, -99);
  EXPECT_EQ(c.answer, kReceiveText);
  EXPECT_EQ(Ini("VORK", "LASTOK"), "9999");
}

// ---------------------------------------------------------------- the ColumnResponse forms

TEST_F(MainVork, ColumnResponseWidthsFollowKindAndMode) {
  // The basic form has 183 characters. Kinds "B1" and "B2" add 37, which gives 220, and a '+' as
  // the mode's third character adds 7, for 190 and 227. Another third character, as in "TTS", adds
  // nothing.
  struct FormCase {
    const char* kind;
    const char* mode;
    size_t width;
  };
  const FormCase cases[] = {{"AA", "TT", 183}, {"AA", "TT+", 190}, {"B1", "TT", 220},
                            {"B2", "TT+", 227}, {"AA", "TTS", 183}};
  for (const FormCase& fc : cases) {
    SCOPED_TRACE(std::string(fc.kind) + " " + fc.mode);
    hostsim::Host host(Answering(ColumnAnswer("0000")));
    SetIni("VORK", "RFLAG", "N");
    const Call c = Vork(ColumnRequest(fc.kind), std::to_string(host.port()), fc.mode);
    EXPECT_GT(c.result, 10);
    EXPECT_EQ(c.answer.size(), fc.width);
    // For a mode of two characters this reads the NUL that ends the text, which is inside the
    // array. The seven added characters are the control and sequence digits of the answer's
    // header, "001234", and its field 12, "C".
    if (fc.mode[2] == '+') {
      EXPECT_EQ(c.answer.substr(fc.width - 7), "001234C");
    }
  }
}

// The message is 16 characters wider than its column, so kind "AA" would reach 183 + 16 + 7 = 206
// and kind "B1" 220 + 16 + 7 = 243. The cut means the seven characters of the '+' form do not
// survive at the end, so a caller cannot count on them with a long message.
TEST_F(MainVork, LongMessageIsCutAt190Or227Characters) {
  const std::string message(64, 'm');
  for (const char* kind : {"AA", "B1"}) {
    SCOPED_TRACE(kind);
    hostsim::Host host(Answering(ColumnAnswer("8000", message)));
    SetIni("VORK", "RFLAG", "N");
    const Call c = Vork(ColumnRequest(kind), std::to_string(host.port()), "TT+");
    EXPECT_EQ(c.result, -2);
    EXPECT_TRUE(c.answer_nul);
    EXPECT_EQ(c.answer.size(), kind[0] == 'A' ? 190u : 227u);
  }
  // A failure's text in the message column: 183 + 11 characters, cut at 190.
  SetIni("VORK", "RFLAG", "N");
  const Call c = Vork(ColumnRequest("AA"), std::to_string(ClosedPort()), "TT");
  EXPECT_EQ(c.result, kConnectError);
  EXPECT_EQ(c.answer.size(), 190u);
  EXPECT_EQ(c.answer, FailureResponse(kConnectText));
  EXPECT_EQ(c.answer.substr(95, 59), kConnectText);
}

// ---------------------------------------------------------------- key download and card data

class MainVorkCards : public MainCardsTest {};

// Code 4345 starts a download for both kinds, with the request's own terminal id as its first
// field. The caller still sees the code as usual: -2 and LASTOK "4345" for the fixed-width kind,
// the plain length and an empty LASTOK for the framed one. The remap of port 9250 brings the
// download to the local host.
TEST_F(MainVorkCards, AnswerCode4345StartsTheKeyDownloadOnPort9250) {
  HostConfig download;
  download.script = Script::kKeyDownload;
  hostsim::Host& keys = StartHost(download, 9250);
  for (bool framed : {false, true}) {
    SCOPED_TRACE(framed);
    const std::string answer = ColumnAnswer("4345");
    hostsim::Host host(Answering(answer));
    SetIni("VORK", "RFLAG", "N");
    const std::string request = framed ? FramedRequest("D1", "A=1") : ColumnRequest("AA");
    const Call c = Vork(request, std::to_string(host.port()), "TT");
    EXPECT_EQ(c.result, framed ? static_cast<int>(answer.size()) : -2);
    EXPECT_EQ(Ini("VORK", "LASTOK"), framed ? "" : "4345");
  }
  const auto records = keys.WaitConnections(2);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(hostsim::ReadKeyDownload(records[0].request).fields.at(0), kTerminalId);
  EXPECT_EQ(hostsim::ReadKeyDownload(records[1].request).fields.at(0), kFramedTid);
}

// Card data beginning with "9901" needs the terminal id that the security program keeps. When it
// is empty, the keys are downloaded and the request ends with -999. The answer is then an empty
// text for both kinds, without the usual columns, and neither the record nor the flags are
// written.
TEST_F(MainVorkCards, NoTerminalIdInTheSecurityProgramGivesMinus999AndAnEmptyAnswer) {
  StandinStatics statics;
  statics.tid = "";
  HostConfig download;
  download.script = Script::kKeyDownload;
  hostsim::Host& keys = StartHost(download, 9250);
  for (bool framed : {false, true}) {
    SCOPED_TRACE(framed);
    // Written again on each turn, because the download of the turn before has filled in the
    // terminal id and the second request would otherwise take another path.
    ASSERT_TRUE(StandinWriteStatics(statics));  // the download stores the terminal id
    const std::string request =
        framed ? FramedRequest("D1", "A=9901") : ColumnRequest("AA", "=9901");
    const Call c = Vork(request, std::to_string(ClosedPort()), "TT");
    EXPECT_EQ(c.result, -999);
    EXPECT_EQ(c.answer, "");
    EXPECT_TRUE(c.answer_nul);
    EXPECT_FALSE(RdatExists("VORK"));
    EXPECT_EQ(Ini("VORK", "RFLAG"), "<none>");
    EXPECT_EQ(Ini("VORK", "LASTOK"), "<none>");
  }
  EXPECT_TRUE(HasLine("[RECV][PK DOWNLOAD]"));
  EXPECT_TRUE(HasLine("[RECV][-999]"));
  EXPECT_EQ(keys.WaitConnections(2).size(), 2u);
}

// The card reader is asked before anything is stored, so a failure leaves no record, no flag and
// the old LASTOK. Nothing listens on the port given: a request that went as far as connecting
// would return -2003 and not the reader's code.
TEST_F(MainVorkCards, ReaderFailureEndsTheRequestWithItsTextAndNothingStoredOrSent) {
  ASSERT_TRUE(StandinWriteStatics(StandinStatics{}));
  struct ReaderCase {
    int result;
    const char* text;
  };
  const ReaderCase cases[] = {{-3002, " = Reading Fail  =  Please try again "},
                              {-3003, " = Unauthorized Error  =  Please Check Reader "}};
  for (const ReaderCase& rc : cases) {
    SCOPED_TRACE(rc.result);
    // The first case lets the reader report a status; the second lets it deliver a card whose data
    // has "21" where the successful test below has "20".
    if (rc.result == -3002) {
      standin_.ReaderStatus(0, "01", 0x0A).RunAll();
    } else {
      Card98 card;
      card.crypto_data = Bytes("01234567" "21" "0123456789abcdef0123456789abcdef0123");
      standin_.ClearCard(0, "01").Card(0, card).RunAll();
    }
    SetIni("VORK", "LASTOK", "0000");
    const Call f = Vork(FramedRequest("D1", "A=9801234567"), std::to_string(ClosedPort()), "TT");
    EXPECT_EQ(f.result, rc.result);
    EXPECT_EQ(f.answer, rc.text);
    const Call s =
        Vork(ColumnRequest("AA", "=9801234567"), std::to_string(ClosedPort()), "TT");
    EXPECT_EQ(s.result, rc.result);
    EXPECT_EQ(s.answer, FailureResponse(rc.text));
    EXPECT_FALSE(RdatExists("VORK"));
    EXPECT_EQ(Ini("VORK", "RFLAG"), "<none>");
    EXPECT_EQ(Ini("VORK", "LASTOK"), "0000");
  }
}

// The card block is put into the telegram in place of seven filler bytes, and the trailer is made
// once, after that. The result has one ETX and one LRC, unlike the double trailer of an ordinary
// request.
TEST_F(MainVorkCards, CardDataOfTheSecurityProgramIsMergedAndTheTelegramClosedOnce) {
  ASSERT_TRUE(StandinWriteStatics(StandinStatics{}));
  Card98 card;
  const std::string encrypted = "ENCIPHEREDCARDDATA-0123456789abcdef";
  card.crypto_data = Bytes(std::string("01234567" "20") + encrypted);
  standin_.Card(0, card).RunAll();
  hostsim::Host& host = StartHost(Answering(ColumnAnswer("0000")));
  // The card block takes the place of the seven bytes before the ETX.
  const std::string request = FramedRequest("D1", "A=9801234567") + "";
  const std::string padded = request.substr(0, request.size() - 1) + "1234567" + kEtx;
  const Call c = Vork(padded, HostPort(), "TT");
  EXPECT_GT(c.result, 10);
  const auto records = host.WaitConnections(1);
  ASSERT_EQ(records.size(), 1u);
  const std::string sent = Text(records[0].request);
  const size_t block = sent.find("\x11\x11" "HP");
  ASSERT_NE(block, std::string::npos);
  // The block follows directly on field 16, so the seven filler bytes in front of the ETX are
  // gone.
  EXPECT_EQ(sent.substr(block - 4, 4), std::string(1, kFs) + "f16");
  EXPECT_NE(sent.find(encrypted), std::string::npos);  // the card data reaches the host
  EXPECT_EQ(sent[sent.size() - 2], kEtx);
  EXPECT_EQ(sent.find(kEtx), sent.size() - 2);  // one ETX: the merge ends the head at it
  EXPECT_TRUE(LrcHolds(sent));
  // The reversal is the request as the POS framed it.
  const std::string body = padded.substr(1, padded.size() - 2);
  // The record still has the filler bytes and none of the card data, so the enciphered block is
  // not written to disk with the reversal.
  EXPECT_EQ(Rdat("VORK"), ReversalOf(body));
}

// ---------------------------------------------------------------- the masked log

TEST_F(MainVork, LogShowsRequestTelegramAndAnswerMaskedByteForByte) {
  const std::string answer = LongFramedAnswer();
  hostsim::Host host(Answering(answer));
  const std::string request = ColumnRequest("AA", std::string(kPan) + "=28121010000077");
  EXPECT_EQ(Vork(request, std::to_string(host.port()), "TT").result,
            static_cast<int>(answer.size()));

  std::string column = request.substr(0, 15) + std::string(50, 'X') + request.substr(65);
  EXPECT_TRUE(HasLine("[RECV][0001][" + column + "]"));
  std::string masked_answer = answer;
  masked_answer.replace(masked_answer.find("SECRET20"), 8, "XXXXXXXX");
  masked_answer.replace(masked_answer.find("SECRET21"), 8, "XXXXXXXX");
  EXPECT_TRUE(HasLine("[RECV][0001][" + std::to_string(answer.size()) + "][" + masked_answer +
                      "]"));
  // The telegram: the card field keeps its entry mode.
  const std::vector<std::string> lines = LogLines();
  bool sent = false;
  for (const std::string& line : lines) {
    if (line.rfind("[SEND][0001][", 0) != 0) continue;
    sent = true;
    const std::string card_field = std::string(1, kFs) + "A" + std::string(31, 'X') + kFs;
    EXPECT_NE(line.find(card_field), std::string::npos) << line;
  }
  EXPECT_TRUE(sent);
  EXPECT_TRUE(HasLine("[RECV][" + std::to_string(answer.size()) + "]"));
}

// A request's lines begin with an empty line and then the version, which is why the version must
// be at index 1 or later before the line above it is read. The route line names "VORK" although
// the caller gave an empty section, so it is written after the default name has been filled in.
TEST_F(MainVork, VersionAndRouteLinesNameTagHostPortModeAndSection) {
  hostsim::Host host(Answering(ColumnAnswer("0000")));
  const std::string port = std::to_string(host.port());
  EXPECT_GT(Vork(ColumnRequest("AA"), port, "TT", "").result, 10);
  const int version = FindLine("[VER ][0001][5.2.1.4]");
  ASSERT_GE(version, 1);
  EXPECT_EQ(LogLines()[static_cast<size_t>(version) - 1], "");
  EXPECT_TRUE(HasLine("[VORK][0001][127.0.0.1][" + port + "][TT][VORK]"));
}

}  // namespace
}  // namespace vork::test
