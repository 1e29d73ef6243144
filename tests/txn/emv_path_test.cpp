// Main_VorkEMV end to end against the loopback host: the telegram with its CRC-16 computed anew,
// the reversal cut before the chip data and stored before the send, the armed reversal resent
// first, the second attempt, the answer handed back as bytes, LASTOK, the port rotation, and the
// masked log copies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/link.h"
#include "support/paths_fixture.h"
#include "txn/main_road.h"
#include "txn/paths.h"
#include "vork.h"

namespace vork {
namespace {

using hostsim::Host;
using hostsim::HostConfig;
using hostsim::Script;
using hostsim::Stage;
using test::GuardedBuffer;
using test::PathAnswer;
using test::PathEmvBlock;
using test::PathFields;
using test::PathTelegram;
using test::PathTrailer;
using test::SectionBuffer;

// Runs the EMV message call against a loopback host and compares four things afterwards: the
// result with the answer area, the telegrams the host received, the section's INI keys and the
// stored reversal record. EmvMessage builds the input, and SentTelegram and ExpectedReversal
// derive from that input what must go out and what must be stored, without using the code under
// test. CallEmv runs one call in guarded buffers. The section's RFLAG, CPORT and record outlive a
// call, so a test that calls more than once either relies on the state left behind or resets it
// first.
constexpr char kSection[] = "EMVT";

// A message as the POS builds it: the telegram and a two-byte trailer slot whose content does
// not matter.
std::string EmvMessage(const std::vector<std::string>& fields = PathFields(),
                       const std::string& tail = PathEmvBlock(),
                       const std::string& header = test::PathHeader()) {
  // The two question marks occupy the trailer slot and count in the length passed to the call.
  // Tests that expect a telegram at the host compare it with SentTelegram, so these bytes reaching
  // the wire would fail them.
  return PathTelegram(fields, tail, header) + "??";
}

// The telegram the host must receive: the message with its trailer computed anew.
std::string SentTelegram(const std::string& message) {
  // The last two bytes are dropped whatever they hold, and the CRC is taken over all that remains,
  // the ETX included. The order matters: a trailer computed with the old slot still attached would
  // cover two bytes too many.
  const std::string body = message.substr(0, message.size() - 2);
  return body + PathTrailer(body);
}

// The reversal written from the rules: the message up to the FS before the EmvBlock, ETX, 'R' at
// byte 13, a new CRC-16.
std::string ExpectedReversal(const std::string& message) {
  std::string r = message.substr(0, message.find(test::kEm));
  r += test::kEtx;
  r[13] = 'R';
  return r + PathTrailer(r);
}

// Holds what one call leaves behind. The section is kept beside the answer because it is an output
// too: an empty name comes back as VORK.
struct EmvCall {
  int result = 0;
  GuardedBuffer answer{kEmvAnswerArea};
  SectionBuffer section{kSection};
};

// The message goes in by pointer and length, not as text, so it may hold zero bytes such as those
// of chip data. The section is handed over in a writable buffer that lives in the returned
// EmvCall, which lets a test look at it after the call.
EmvCall CallEmv(const std::string& message, int port, const char* mode,
                const std::string& section = kSection) {
  EmvCall call;
  call.section = SectionBuffer(section);
  const std::string port_text = std::to_string(port);
  call.result = Main_VorkEMV(reinterpret_cast<const unsigned char*>(message.data()),
                             static_cast<int>(message.size()), call.answer.data(), test::kPathIp,
                             port_text.c_str(), mode, call.section.text);
  return call;
}

using EmvPath = test::PathsTest;

// Runs the same message over the plain link (TT) and the secure link (NS). The bytes the host
// reads must be the same on both; the secure one also carries the tag.
TEST_F(EmvPath, RequestGoesOutWholeWithItsCrcAndTheAnswerComesBackAsBytes) {
  struct Case {
    const char* mode;
    Script script;
  };
  // A wrong trailer and a NUL inside: the answer is neither tested nor cut.
  const std::string answer = PathAnswer() + std::string("\0TAIL", 5);
  const std::string message = EmvMessage();
  for (const Case& c : {Case{"TT", Script::kPlain}, Case{"NS", Script::kSecure}}) {
    SCOPED_TRACE(c.mode);
    HostConfig config = c.script == Script::kPlain ? test::PathPlainHost(answer)
                                                   : test::PathSecureHost(answer, c.script);
    Host host(config);
    ASSERT_TRUE(host.ok());
    // The first pass leaves its own reversal armed. Without this reset the second pass would send
    // that reversal first, and the host would see two connections where one is expected.
    SetIni(kSection, "RFLAG", "N");
    const EmvCall call = CallEmv(message, host.port(), c.mode);
    const auto records = host.WaitConnections(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(test::PathText(records[0].request), SentTelegram(message));
    if (c.script == Script::kSecure) {
      EXPECT_EQ(records[0].tag, "EMV ");
    }

    // The result counts the bytes behind the embedded NUL as well, so a caller has to use it as
    // the length; reading the area as text would lose the five bytes from that NUL on. One more
    // NUL is written behind the answer.
    ASSERT_EQ(call.result, static_cast<int>(answer.size()));
    EXPECT_EQ(call.answer.Take(answer.size() + 1), answer + '\0');
    EXPECT_TRUE(call.answer.GuardIntact());
    EXPECT_EQ(Ini(kSection, "LASTOK"), "0000");
    // An approval does not disarm the reversal. It stays stored with RFLAG at Y until something
    // settles it, as the test with Main_RtranEMV and Main_Confirm shows.
    EXPECT_EQ(Ini(kSection, "RFLAG"), "Y");
    EXPECT_EQ(Record(kSection), ExpectedReversal(message));
    EXPECT_EQ(host.Accepted(), 1u);
  }
}

TEST_F(EmvPath, ReversalIsCutBeforeTheChipDataOrTheTrailerSlot) {
  const std::string plain_body = PathTelegram(PathFields()) + "XY";  // bytes behind the ETX
  std::string no_etx = PathTelegram(PathFields());
  no_etx.pop_back();
  const std::string secu_card =
      "@SECU" + std::string(10, 'k') + "KEPT0123456789ABCDEF" + std::string(70, 'z');  // 101 bytes
  struct Case {
    const char* name;
    std::string message;
    std::string reversal;  // without 'R' and trailer
  };
  std::string with_block = EmvMessage();
  const std::vector<Case> cases = {
      {"chip data: up to the FS before the block, then ETX", with_block,
       with_block.substr(0, with_block.find(test::kEm)) + test::kEtx},
      {"no marker: the message without its trailer slot", plain_body + "ZZ", plain_body},
      {"marker in the trailer slot: up to the first ETX", plain_body + "\x19Z",
       PathTelegram(PathFields())},
      {"no ETX: the last byte becomes ETX", no_etx + "ZZ",
       no_etx.substr(0, no_etx.size() - 1) + test::kEtx},
      {"enciphered card field compacted", EmvMessage(PathFields(secu_card), ""),
       PathTelegram(PathFields("nKEPT0123456789ABCDEF"))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out(c.message.size() + 8, 0xEE);
    const int n = Txn_EmvReversal(reinterpret_cast<const uint8_t*>(c.message.data()),
                                  static_cast<int>(c.message.size()), out.data(), out.size());
    std::string expected = c.reversal;
    expected[13] = 'R';
    expected += PathTrailer(expected);
    ASSERT_EQ(n, static_cast<int>(expected.size()));
    EXPECT_EQ(std::string(out.begin(), out.begin() + n), expected);
  }
  const std::string short_message(13, 'a');
  std::vector<uint8_t> out(64);
  EXPECT_EQ(Txn_EmvReversal(reinterpret_cast<const uint8_t*>(short_message.data()), 13, out.data(),
                            out.size()),
            -1);
}

TEST_F(EmvPath, ArmedReversalGoesFirstAndAnAnsweredOneIsDeletedEvenWhenDeclined) {
  struct Case {
    const char* mode;
    Script script;
  };
  // The old message carries code D2, so its reversal differs from the one the new message stores.
  // Otherwise the record check after the call could not tell a replaced reversal from one that was
  // left in place.
  const std::string old_message = EmvMessage(PathFields(), PathEmvBlock(), test::PathHeader("D2"));
  const std::string old_reversal = ExpectedReversal(old_message);
  const std::string message = EmvMessage();
  for (const Case& c : {Case{"TT", Script::kPlain}, Case{"NS", Script::kSecure}}) {
    SCOPED_TRACE(c.mode);
    // Arming again in each pass replaces the reversal that the previous pass left behind, so both
    // links start from the same pending record.
    ArmRecord(kSection, old_reversal);
    auto make = [&](const std::string& answer) {
      return c.script == Script::kPlain ? test::PathPlainHost(answer)
                                        : test::PathSecureHost(answer);
    };
    // The reversal is declined; the request approved.
    Host host({make(PathAnswer("8000")), make(PathAnswer("0000"))});
    // Two connections are served in order: the resend is declined with 8000, the message approved
    // with 0000. A declined resend still counts as answered, so it is settled and the message may
    // follow. The caller sees the second answer; the first one shows up in the log alone.
    const EmvCall call = CallEmv(message, host.port(), c.mode);
    const auto records = host.WaitConnections(2);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(test::PathText(records[0].request), old_reversal);
    EXPECT_EQ(test::PathText(records[1].request), SentTelegram(message));
    if (c.script == Script::kSecure) {
      EXPECT_EQ(records[0].tag, "EMV ");
      EXPECT_EQ(records[1].tag, "EMV ");
    }
    EXPECT_EQ(call.result, static_cast<int>(PathAnswer().size()));
    EXPECT_EQ(call.answer.Take(PathAnswer().size()), PathAnswer("0000"));
    // The old reversal is gone; the request's own is armed in its place.
    EXPECT_EQ(Record(kSection), ExpectedReversal(message));
    EXPECT_EQ(Ini(kSection, "RFLAG"), "Y");
    // RDATA holds no reversal: a single blank after the answered resend.
    EXPECT_NE(test::ReadFileText(Paths().ini_path).find("RDATA= \r\n"), std::string::npos);
    EXPECT_EQ(Ini(kSection, "LASTOK"), "0000");
  }
  // Both passes write to the same log, so one deletion and one resend answer per pass make two
  // lines each.
  EXPECT_EQ(LogLines("[VORK][** Deleting recorded R transactions **]").size(), 2u);
  EXPECT_EQ(LogLines("[RRCV][").size(), 2u);
}

TEST_F(EmvPath, UnansweredArmedReversalBlocksTheMessageInBothAttempts) {
  const std::string old_reversal = ExpectedReversal(EmvMessage());
  ArmRecord(kSection, old_reversal);
  // Planting 0000 gives the later check something to compare with. The key must keep it, because
  // the message itself was not attempted: the pending reversal could not be delivered, and a new
  // message would have replaced its record.
  SetIni(kSection, "LASTOK", "0000");
  const EmvCall call = CallEmv(EmvMessage(), test::ClosedLoopbackPort(), "TT");
  EXPECT_EQ(call.result, kLinkConnectError);
  EXPECT_TRUE(call.answer.Untouched());
  EXPECT_EQ(Ini(kSection, "RFLAG"), "Y");
  EXPECT_EQ(Record(kSection), old_reversal);
  EXPECT_EQ(Ini(kSection, "LASTOK"), "0000");
  // One version line is written per attempt. Two lines therefore show that the failed resend led
  // to a second attempt, which was stopped in the same way.
  EXPECT_EQ(LogLines("[VER ][5.2.1.4][EMV]").size(), 2u);
  EXPECT_EQ(LogLines("[RDAT][** R transactions - Failed to send **][EMVT]").size(), 2u);
  // Per attempt: the failed resend, the worker's result and the export's.
  EXPECT_EQ(LogLines("[RECV][-2003][" + test::kPathConnectText + "]").size(), 6u);
}

// Differs from the test above in its start: nothing is armed, so the first attempt gets as far as
// storing its reversal and setting LASTOK to 9999. The second finds that reversal armed and fails
// while resending it, which gives one storing line and one failed-resend line.
TEST_F(EmvPath, UnreachableHostIsTriedTwiceTheSecondTimeWithTheArmedReversal) {
  const std::string message = EmvMessage();
  const EmvCall call = CallEmv(message, test::ClosedLoopbackPort(), "TT");
  EXPECT_EQ(call.result, kLinkConnectError);
  EXPECT_TRUE(call.answer.Untouched());
  // The first attempt armed its reversal and failed after that: the second sent the reversal,
  // which failed too, and the message did not go out again.
  EXPECT_EQ(Ini(kSection, "RFLAG"), "Y");
  EXPECT_EQ(Record(kSection), ExpectedReversal(message));
  EXPECT_EQ(Ini(kSection, "LASTOK"), "9999");
  EXPECT_EQ(LogLines("[VER ][5.2.1.4][EMV]").size(), 2u);
  EXPECT_EQ(LogLines("[VORK][Storing R Transactions. Store for deleting after Confirm]").size(),
            1u);
  EXPECT_EQ(LogLines("[RDAT][** R transactions - Failed to send **][EMVT]").size(), 1u);
}

TEST_F(EmvPath, SecondAttemptResendsTheReversalAndThenTheMessage) {
  const std::string message = EmvMessage();
  HostConfig broken = test::PathPlainHost("");
  // The request is read and the connection closed without an answer, so the library cannot know
  // whether the host booked it. This is why the reversal has to go out before the same message is
  // sent again, as the order of the three records shows.
  broken.close_at = Stage::kAnswer;  // reads the request, then closes
  Host host({broken, test::PathPlainHost("REVERSAL-OK"), test::PathPlainHost(PathAnswer())});
  const EmvCall call = CallEmv(message, host.port(), "TT");
  const auto records = host.WaitConnections(3);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(test::PathText(records[0].request), SentTelegram(message));
  EXPECT_EQ(test::PathText(records[1].request), ExpectedReversal(message));
  EXPECT_EQ(test::PathText(records[2].request), SentTelegram(message));
  EXPECT_EQ(call.result, static_cast<int>(PathAnswer().size()));
  EXPECT_EQ(call.answer.Take(PathAnswer().size() + 1), PathAnswer() + '\0');
  EXPECT_EQ(LogLines("[RECV][-99][").size(), 2u);  // the worker's line and the export's
  EXPECT_EQ(Ini(kSection, "LASTOK"), "0000");
}

// A three-byte answer gives the positive result 3, so the sign of the result does not tell success
// from failure here; LASTOK at 9999 does. An answer did arrive, so no second attempt follows.
TEST_F(EmvPath, ShortAnswerFailsButIsHandedBackWithoutASecondAttempt) {
  Host host(test::PathPlainHost("ABC"));
  const EmvCall call = CallEmv(EmvMessage(), host.port(), "TT");
  // Waiting until the host is idle before counting lets a late second connection show up in the
  // count.
  host.WaitIdle();
  EXPECT_EQ(call.result, 3);
  EXPECT_EQ(call.answer.Take(4), std::string("ABC\0", 4));
  EXPECT_EQ(Ini(kSection, "LASTOK"), "9999");
  EXPECT_EQ(host.Accepted(), 1u);
}

TEST_F(EmvPath, ExchangeThatBreaksAfterSendingGivesMinus99) {
  // The host will not answer, so the test lasts as long as the link's waits; shortening them keeps
  // it quick.
  hooks::Link_SetWaits(test::ShortLinkWaits());
  HostConfig silent = test::PathPlainHost("");
  silent.silent_at = Stage::kAnswer;
  Host host(silent);
  std::vector<uint8_t> answer(kEmvAnswerArea, 0);
  const std::string message = EmvMessage();
  char section[16] = "EMVT";
  const std::string port = std::to_string(host.port());
  // The worker is called directly to see one attempt by itself, since Main_VorkEMV would follow it
  // with a second. The worker writes the error text into its answer area, whereas the export
  // leaves the caller's area untouched when it ends with a link error.
  const int r = Txn_ApprovalEMV(reinterpret_cast<const uint8_t*>(message.data()),
                                static_cast<int>(message.size()), answer.data(), test::kPathIp,
                                port.c_str(), "TT", section);
  EXPECT_EQ(r, kPathInFlight);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer.data())), test::kPathPlainTimeoutText);
  EXPECT_EQ(Ini(kSection, "LASTOK"), "9999");
  EXPECT_EQ(Ini(kSection, "RFLAG"), "Y");
}

// From base port 80 the rotation stays within 80 to 89: a stored 88 leads to 89, and 89 wraps to
// 80. No stored port, or one outside the range such as 79 or 95, starts again at 80. TT stays on
// the base port whatever is stored.
TEST_F(EmvPath, PortIsNeverRemappedAndRotatesOverTenPortsUnlessTheModeKeepsIt) {
  struct Mode {
    const char* mode;
    bool rotates;
    hostsim::PlainCipher cipher;
    Script script;
  };
  // CPORT before the call (empty: none) and the port the call uses.
  const std::vector<test::PortStep> steps = {{"", 80},   {"80", 81}, {"88", 89},
                                             {"89", 80}, {"79", 80}, {"95", 80}};
  const std::string message = EmvMessage();
  for (const Mode& c : {Mode{"ND", true, hostsim::PlainCipher::kNone, Script::kSecure},
                        Mode{"TD", true, hostsim::PlainCipher::kDes3, Script::kPlain},
                        Mode{"TT", false, hostsim::PlainCipher::kNone, Script::kPlain}}) {
    SCOPED_TRACE(c.mode);
    HostConfig config = test::PathSecureHost(PathAnswer(), c.script);
    config.plain_cipher = c.cipher;
    // The TD exchange is enciphered, so the host has to hold the same key as the library for the
    // answer to be readable.
    config.des3_key = kRecordFileKey;
    Host host(config);
    RunPortSteps(kSection, host, steps, c.rotates, 80, [&] {
      // Disarms the reversal that the previous step stored. Otherwise a resend would come first
      // and take a connection of its own, and the step would no longer show the port of one
      // request.
      SetIni(kSection, "RFLAG", "N");
      char port_text[8] = "80";
      char section[16] = "EMVT";
      GuardedBuffer answer(kEmvAnswerArea);
      const int r = Main_VorkEMV(reinterpret_cast<const unsigned char*>(message.data()),
                                 static_cast<int>(message.size()), answer.data(), test::kPathIp,
                                 port_text, c.mode, section);
      // ("TD" answers come deciphered in whole blocks.)
      EXPECT_GE(r, static_cast<int>(PathAnswer().size()));
      // The caller's port text must still read 80 after the call: the rotated port is not written
      // back through it.
      EXPECT_STREQ(port_text, "80");
      return r;
    });
  }
}

// The copy the log shows: field 2 keeps its first byte, then 'X' up to the third FS, or, with
// entry mode '@' (an expiry follows), up to the fourth, the third included; the chip data behind
// the block's header 'X' up to the ETX and trailer.
std::string Masked(const std::string& telegram) {
  std::string m = telegram;
  size_t fs = m.find(test::kFs);
  fs = m.find(test::kFs, fs + 1);
  const bool expiry = m[fs + 1] == '@';
  size_t i = fs + 2;
  for (; i < m.size() && m[i] != test::kFs; ++i) m[i] = 'X';
  if (expiry) {
    for (m[i++] = 'X'; i < m.size() && m[i] != test::kFs; ++i) m[i] = 'X';
  }
  const size_t marker = m.find(test::kEm);
  if (marker != std::string::npos && marker + 2 < m.size()) {
    for (size_t k = marker + 5; k + 3 < m.size(); ++k) m[k] = 'X';
  }
  return m;
}

TEST_F(EmvPath, LogShowsNoCardDataOfTheMessageTheReversalOrTheAnswer) {
  const std::string message = EmvMessage();
  const std::string old_reversal =
      ExpectedReversal(EmvMessage(PathFields(), PathEmvBlock(), test::PathHeader("D2")));
  ArmRecord(kSection, old_reversal);
  Host host({test::PathPlainHost(PathAnswer("8000")), test::PathPlainHost(PathAnswer())});
  const EmvCall call = CallEmv(message, host.port(), "TT");
  ASSERT_GT(call.result, 0);

  const std::string masked = Masked(message);
  EXPECT_EQ(LogLines("[Data][")[0],
            "[Data][" + std::to_string(message.size()) + "][" +
                test::ToHex(reinterpret_cast<const uint8_t*>(masked.data()), masked.size()) + "]");
  const std::string request_copy = masked.substr(0, masked.find(test::kEm) + 1 + 54);
  EXPECT_EQ(LogLines("[RECV][" + request_copy + "][TT][EMVT]").size(), 1u);
  const std::string masked_old = Masked(old_reversal);
  EXPECT_EQ(
      LogLines("[RDAT][" + masked_old.substr(0, masked_old.find(test::kEtx) + 1) + "]").size(),
      1u);
  const std::string answer = test::PathMaskedAnswer(PathAnswer());
  EXPECT_EQ(LogLines("[HEX ][" + std::to_string(answer.size()) + "][" +
                     test::ToHex(test::Bytes(answer)) + "]")
                .size(),
            1u);
  EXPECT_EQ(LogLines("[RECV][" + std::to_string(answer.size()) + "][" + answer + "]").size(), 2u);
  EXPECT_EQ(LogLines("[RRCV][" + std::to_string(answer.size()) + "][" +
                     test::PathMaskedAnswer(PathAnswer("8000")) + "]")
                .size(),
            1u);
}

TEST_F(EmvPath, PendingSignUploadIsLoggedWithoutItsData) {
  std::string sign = PathTelegram({"AAAA", "S2"}, std::string(1, test::kGs) + "GPsigndata");
  sign.replace(3, 8, "AAAAAAAA");
  ArmRecord(kSection, sign);
  Host host({test::PathPlainHost("SIGN-OK"), test::PathPlainHost(PathAnswer())});
  const EmvCall call = CallEmv(EmvMessage(), host.port(), "TT");
  EXPECT_GT(call.result, 0);
  EXPECT_EQ(LogLines("[RDAT][Sign Data ...]").size(), 1u);
  const auto records = host.WaitConnections(2);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(test::PathText(records[0].request), sign);
}

TEST_F(EmvPath, EmptySectionBecomesVorkAndARefusedOneChangesNothing) {
  Host host(test::PathPlainHost(PathAnswer()));
  EmvCall call = CallEmv(EmvMessage(), host.port(), "TT", "");
  EXPECT_GT(call.result, 0);
  // The name is written into the caller's own buffer, which therefore needs room for VORK and its
  // NUL even when an empty section is passed.
  EXPECT_STREQ(call.section.text, "VORK");
  EXPECT_EQ(Ini("VORK", "LASTOK"), "0000");
  EXPECT_EQ(Record("VORK"), ExpectedReversal(EmvMessage()));

  // Names that hold a path separator or a colon are turned down before anything is stored or sent.
  // The three log lines for three names show that a refusal is not tried a second time.
  for (const char* name : {"../up", "a/b", "c:d"}) {
    SCOPED_TRACE(name);
    call = CallEmv(EmvMessage(), host.port(), "TT", name);
    EXPECT_EQ(call.result, kPathRefused);
    EXPECT_TRUE(call.answer.Untouched());
    EXPECT_STREQ(call.section.text, name);
  }
  EXPECT_EQ(LogLines("[VORK][refused section name]").size(), 3u);
  host.WaitIdle();
  EXPECT_EQ(host.Accepted(), 1u);
}

TEST_F(EmvPath, MessageThatCannotHoldAReversalOrDoesNotFitIsRefused) {
  Host host(test::PathPlainHost(PathAnswer()));
  // Length 13 is one byte too short to hold byte 13, and the last value is one byte above the
  // accepted maximum. Each refusal writes one version line, so no second attempt is made, and
  // RFLAG has not been created.
  for (int length : {0, 13, kEmvMessageMax + 1}) {
    SCOPED_TRACE(length);
    const std::string message(static_cast<size_t>(length), 'M');
    const EmvCall call = CallEmv(message, host.port(), "TT");
    EXPECT_EQ(call.result, kPathRefused);
    EXPECT_TRUE(call.answer.Untouched());
  }
  EXPECT_EQ(LogLines("[VER ][5.2.1.4][EMV]").size(), 3u);
  EXPECT_EQ(Ini(kSection, "RFLAG"), "<missing>");
  host.WaitIdle();
  EXPECT_EQ(host.Accepted(), 0u);
}

TEST_F(EmvPath, StoredReversalIsTheOneMainRtranEmvResendsAndMainConfirmClears) {
  const std::string message = EmvMessage();
  Host host({test::PathPlainHost(PathAnswer()), test::PathPlainHost("R-OK")});
  EmvCall call = CallEmv(message, host.port(), "TT");
  ASSERT_GT(call.result, 0);
  const std::string port = std::to_string(host.port());
  char section[16] = "EMVT";
  // The result 4 is the length of R-OK. The resend sends the stored record as it is and then
  // disarms it, so the host's second request equals the expected reversal byte for byte.
  EXPECT_EQ(Main_RtranEMV(test::kPathIp, port.c_str(), "TT", section), 4);
  const auto records = host.WaitConnections(2);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(test::PathText(records[1].request), ExpectedReversal(message));
  EXPECT_EQ(Ini(kSection, "RFLAG"), "N");

  // Armed again by the next request, cleared by the confirmation.
  Host host2(test::PathPlainHost(PathAnswer()));
  call = CallEmv(message, host2.port(), "TT");
  ASSERT_GT(call.result, 0);
  // The confirmation goes a step further than clearing the flag: the record itself is deleted, so
  // no later call can reverse the confirmed payment.
  EXPECT_EQ(Main_Confirm(section), 1);
  EXPECT_EQ(Ini(kSection, "RFLAG"), "N");
  EXPECT_EQ(Record(kSection), "<none>");
}

TEST_F(EmvPath, AnswerLargerThanTheAnswerAreaFailsWithoutTouchingTheCallersAnswer) {
  // The area has to hold the closing NUL too, so the longest answer that fits is one byte shorter
  // than the area. An answer as long as the area is refused below.
  const std::string longest(kEmvAnswerArea - 1, 'L');
  Host fits(test::PathPlainHost(longest));
  EmvCall call = CallEmv(EmvMessage(), fits.port(), "TT");
  EXPECT_EQ(call.result, static_cast<int>(longest.size()));
  EXPECT_EQ(call.answer.Take(kEmvAnswerArea), longest + '\0');
  EXPECT_TRUE(call.answer.GuardIntact());

  Host too_long(test::PathPlainHost(std::string(kEmvAnswerArea, 'L')));
  // The fitting call left its reversal armed. Without this reset the next call would begin with a
  // resend, and the oversized answer would belong to that instead of the message.
  SetIni(kSection, "RFLAG", "N");
  call = CallEmv(EmvMessage(), too_long.port(), "TT");
  EXPECT_LT(call.result, 0);
  EXPECT_TRUE(call.answer.Untouched());
  EXPECT_EQ(Ini(kSection, "LASTOK"), "9999");
  // The host has received the message although its answer could not be taken, so the reversal must
  // stay armed.
  EXPECT_EQ(Ini(kSection, "RFLAG"), "Y");
}

}  // namespace
}  // namespace vork
