// The reversal lifecycle of the Main_* road against the loopback host: the on-demand resends
// Main_Rtran, Main_RtranDSC and Main_RtranEMV, Main_Confirm, and their interplay with Main_Vork.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "settings.h"
#include "state/state.h"
#include "support/main_road_fixture.h"
#include "vork.h"

namespace vork::test {
namespace {

using hostsim::HostConfig;
using hostsim::PlainCipher;
using hostsim::Script;

using ResendFunction = int (VORK_CALL*)(const char*, const char*, const char*, char*);

// Ties an export to what its tests need. empty_section is both the section most tests arm and the
// name the export must fall back to when it is called with an empty one. tag is compared only
// where the exchange is secured.
struct Variant {
  const char* name;
  ResendFunction resend;
  const char* empty_section;
  const char* tag;  // ServiceTag of the secured exchange
};

// Some tests pick entries by index (0 Rtran, 1 RtranDSC, 2 RtranEMV) because their limits and
// record checks differ, so the order must stay. Tags are four characters, hence the blank behind
// DSC.
constexpr Variant kVariants[] = {
    {"Rtran", Main_Rtran, "VORK", "NDCC"},
    {"RtranDSC", Main_RtranDSC, "DSC", "DSC "},
    {"RtranEMV", Main_RtranEMV, "EMV", "NDCC"},
};

// A reversal of the Main_Vork road whose field 1 is a full terminal field, so that the card
// number stands behind position 51.
std::string RoadReversal() {
  // In the body alone, 20 leading characters, a separator, the 31 characters of field 1 and
  // another separator put the A at index 53 and the card number at 54. The hidden range 42-50 of
  // the log copy therefore lies inside field 1 and cannot overlap the card mask.
  std::string body = "JQYY102030D1R 000775";
  body += std::string(1, kFs) + "7012345678##99#001#000000000001" + kFs + "A" + kPan + "=2812" +
          kFs + "03" + kFs + "00001000";
  return Framed(body);
}

// The answer to a resend: any bytes; this one has fields 20 and 21 to hide.
std::string ResendAnswer() { return LongFramedAnswer(); }

// Replaces only the first occurrence and leaves the text unchanged when there is none. The number
// of X equals the length of the hidden text, so positions and lengths taken from the clear text
// stay valid in the masked one.
std::string Masked(std::string s, const std::string& clear) {
  const size_t at = s.find(clear);
  if (at != std::string::npos) s.replace(at, clear.size(), std::string(clear.size(), 'X'));
  return s;
}

class Rtran : public MainRoadTest {
 protected:
  // The section comes back with the result because an export may write its own name into the
  // caller's buffer.
  struct Resent {
    int result;
    std::string section;
  };
  static Resent Resend(const Variant& v, const std::string& port, const std::string& mode,
                       const std::string& section) {
    // Five spare bytes, all zero, hold the terminator and, for an empty section, a name written
    // back: "VORK" needs 4 + 1. A smaller buffer would be overrun by the empty-section case.
    std::vector<char> text(section.size() + 5, '\0');
    std::copy(section.begin(), section.end(), text.begin());
    const int r = v.resend(kHost, port.c_str(), mode.c_str(), text.data());
    return {r, text.data()};
  }
};

// ---------------------------------------------------------------- nothing to send

TEST_F(Rtran, NothingArmedGivesZeroWithoutAnyExchange) {
  hostsim::Host& host = StartHost(Answering(ResendAnswer(), Script::kSecure));
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    StoreRecord(v.empty_section, RoadReversal());
    for (const char* flag : {"", "N"}) {
      if (flag[0] != '\0') SetIni(v.empty_section, "RFLAG", flag);
      EXPECT_EQ(Resend(v, HostPort(), "ND", v.empty_section).result, 0);
      EXPECT_EQ(Ini(v.empty_section, "CPORT"), "<none>");
    }
    EXPECT_TRUE(RdatExists(v.empty_section));
  }
  EXPECT_EQ(host.Accepted(), 0u);
  EXPECT_TRUE(HasLine("[RTRN][*******************No R Transactions*******************"));
}

TEST_F(Rtran, ArmedWithoutReadableRecordIsDisarmed) {
  hostsim::Host& host = StartHost(Answering(ResendAnswer()));
  // Main_Rtran: the read's result, the bracketed line; a short record counts as none.
  struct RtranCase {
    bool file;
    std::string record;
    int result;
  };
  const RtranCase cases[] = {{false, "", -1}, {true, "", 0}, {true, "\x02" "12345678", 9}};
  for (const RtranCase& rc : cases) {
    SCOPED_TRACE(rc.result);
    if (rc.file) StoreRecord("VORK", rc.record);
    SetIni("VORK", "RFLAG", "Y");
    EXPECT_EQ(Resend(kVariants[0], HostPort(), "TT", "VORK").result, rc.result);
    EXPECT_EQ(Ini("VORK", "RFLAG"), "N");
  }
  EXPECT_TRUE(HasLine("[RDAT][******************* No R Transactions *******************][VORK]"));
  // The DSC and EMV resends: only a record that cannot be read counts as none.
  for (const Variant& v : {kVariants[1], kVariants[2]}) {
    SCOPED_TRACE(v.name);
    SetIni(v.empty_section, "RFLAG", "Y");
    EXPECT_EQ(Resend(v, HostPort(), "TT", v.empty_section).result, 0);
    EXPECT_EQ(Ini(v.empty_section, "RFLAG"), "N");
  }
  EXPECT_EQ(host.Accepted(), 0u);
}

TEST_F(Rtran, DscResendSendsAShortRecordAsItIs) {
  hostsim::Host& host = StartHost(Answering("ok"));
  const std::string record("\x02" "AB\0CD" "\x03" "x", 8);
  ArmRecord("DSC", record);
  EXPECT_EQ(Resend(kVariants[1], HostPort(), "TT", "DSC").result, 2);
  const auto records = host.WaitConnections(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(Text(records[0].request), record);
  EXPECT_EQ(Ini("DSC", "RFLAG"), "N");
  EXPECT_FALSE(RdatExists("DSC"));
}

// ---------------------------------------------------------------- sending

TEST_F(Rtran, AnsweredResendDisarmsAndDeletesTheRecord) {
  const std::string answer = ResendAnswer();
  for (const Variant& v : kVariants) {
    for (const char* mode : {"TT", "NT"}) {
      SCOPED_TRACE(std::string(v.name) + " " + mode);
      hostsim::Host host(Answering(answer, mode[0] == 'T' ? Script::kPlain : Script::kSecure));
      const std::string section = "S1";
      ArmRecord(section, RoadReversal());
      SetIni(section, "LASTOK", "9999");
      SetIni(section, "CPORT", "0");
      EXPECT_EQ(Resend(v, std::to_string(host.port()), mode, section).result,
                static_cast<int>(answer.size()));
      const auto records = host.WaitConnections(1);
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(Text(records[0].request), RoadReversal());
      if (mode[0] != 'T') {
        EXPECT_EQ(records[0].tag, v.tag);
      }
      EXPECT_EQ(Ini(section, "RFLAG"), "N");
      EXPECT_FALSE(RdatExists(section));
      EXPECT_EQ(Ini(section, "LASTOK"), "9999");
    }
  }
  std::string masked = Masked(Masked(answer, "SECRET20"), "SECRET21");
  EXPECT_TRUE(HasLine("[RRCV][" + std::to_string(answer.size()) + "][" + masked + "]"));
  EXPECT_TRUE(HasLine("[RDAT][*******************R transactions - Succeeded to send"
                      "*****************][S1]"));
  EXPECT_TRUE(HasLine("[RTRN][*******************Deleting recorded R transactions"
                      "*******************]"));
}

TEST_F(Rtran, FailedResendKeepsTheReversalArmed) {
  const std::string port = std::to_string(ClosedPort());
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    ArmRecord(v.empty_section, RoadReversal());
    EXPECT_EQ(Resend(v, port, "TT", v.empty_section).result, kConnectError);
    EXPECT_EQ(Ini(v.empty_section, "RFLAG"), "Y");
    EXPECT_EQ(Rdat(v.empty_section), RoadReversal());
  }
  EXPECT_TRUE(HasLine(std::string("[RRCV][-2003][") + kConnectText + "]"));
  EXPECT_TRUE(HasLine("[RDAT][*******************R transactions - Failed to send"
                      "*******************][EMV]"));
}

TEST_F(Rtran, AnswerLargerThanTheResendsAreaCountsAsNotAnswered) {
  struct AreaCase {
    const Variant* v;
    size_t fits;  // the largest answer the area takes
  };
  const AreaCase cases[] = {{&kVariants[0], 1041}, {&kVariants[1], 2047}, {&kVariants[2], 1023}};
  for (const AreaCase& ac : cases) {
    SCOPED_TRACE(ac.v->name);
    hostsim::Host host({Answering(std::string(ac.fits, 'a')),
                        Answering(std::string(ac.fits + 1, 'a'))});
    const std::string port = std::to_string(host.port());
    ArmRecord("S2", RoadReversal());
    EXPECT_EQ(Resend(*ac.v, port, "TT", "S2").result, static_cast<int>(ac.fits));
    ArmRecord("S2", RoadReversal());
    EXPECT_EQ(Resend(*ac.v, port, "TT", "S2").result, -2099);
    EXPECT_EQ(Ini("S2", "RFLAG"), "Y");
    EXPECT_TRUE(RdatExists("S2"));
  }
}

TEST_F(Rtran, ModeChoosesFixedOrRotatingPortOverThePlainExchange) {
  HostConfig seed = Answering("answered");
  seed.plain_cipher = PlainCipher::kSeed;
  seed.seed_key = kSeedTextKey;
  hostsim::Host fixed(seed);
  Remap(16000, fixed.port());
  for (int i = 0; i < 2; ++i) {
    ArmRecord("VORK", RoadReversal());
    EXPECT_GT(Resend(kVariants[0], "16000", "TS", "VORK").result, 0);
  }
  EXPECT_EQ(Ini("VORK", "CPORT"), "<none>");
  EXPECT_EQ(fixed.WaitConnections(2).size(), 2u);

  HostConfig des = Answering("answered");
  des.plain_cipher = PlainCipher::kDes3;
  des.des3_key = kRecordFileKey;
  hostsim::Host rotating(des);
  for (int port : {16000, 16001}) {
    Remap(port, rotating.port());
    ArmRecord("VORK", RoadReversal());
    EXPECT_GT(Resend(kVariants[0], "16000", "TD", "VORK").result, 0);
    EXPECT_EQ(Ini("VORK", "CPORT"), std::to_string(port));
  }
  EXPECT_TRUE(HasLine("[RTRN][127.0.0.1][16001][TD][VORK]"));
}

TEST_F(Rtran, EmptySectionTakesTheResendsOwnName) {
  hostsim::Host& host = StartHost(Answering(ResendAnswer()));
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    ArmRecord(v.empty_section, RoadReversal());
    const Resent r = Resend(v, HostPort(), "TT", "");
    EXPECT_GT(r.result, 0);
    EXPECT_EQ(r.section, v.empty_section);
    EXPECT_EQ(Ini(v.empty_section, "RFLAG"), "N");
  }
  EXPECT_EQ(host.WaitConnections(3).size(), 3u);
}

TEST_F(Rtran, RefusedSectionTouchesNothing) {
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    const Resent r = Resend(v, "80", "TT", "..\\up");
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.section, "..\\up");
  }
  char section[] = "a/b";
  EXPECT_EQ(Main_Confirm(section), -1);
  // Not even the ini file has been created, so the name is refused before a flag, port or record
  // is touched.
  EXPECT_FALSE(std::filesystem::exists(Paths().ini_path));
}

// ---------------------------------------------------------------- the log copies

TEST_F(Rtran, RecordCopiesHideTheCardField) {
  hostsim::Host& host = StartHost(Answering("ok"));
  // Main_Rtran: the card field masked, then positions 42-50 hidden.
  const std::string record = RoadReversal();
  ArmRecord("VORK", record);
  EXPECT_EQ(Resend(kVariants[0], HostPort(), "TT", "VORK").result, 2);
  const std::string masked = Masked(record, std::string(kPan) + "=2812");
  EXPECT_TRUE(HasLine("[RDAT][" + masked.substr(0, 42) + "XXXXXXXXX" + masked.substr(51) + "]"));
  EXPECT_TRUE(HasLine("[RRCV][2][ok]"));

  // DSC: the copy ends 53 bytes behind the GS; EMV: behind the EM.
  const std::string head = std::string(1, kStx) + "JQYY102030D1R 000775" + kFs + "7012345678" +
                           kFs + "A" + kPan2 + kFs + "f3" + kFs;
  const std::string sign = std::string(1, kGs) + "GP" + std::string(52, 'k') + "0003" + "abc";
  ArmRecord("DSC", head + sign + kEtx + "\x12\x34");
  EXPECT_EQ(Resend(kVariants[1], HostPort(), "TT", "DSC").result, 2);
  EXPECT_TRUE(HasLine("[RDAT]TEMP[" + Masked(head, kPan2) + sign.substr(0, 54) + "]"));

  const std::string emv = std::string(1, kEm) + "EM" + "\x01\x20" + std::string(120, 'e');
  ArmRecord("EMV", head + emv + kFs + kEtx + "\x12\x34");
  EXPECT_EQ(Resend(kVariants[2], HostPort(), "TT", "EMV").result, 2);
  EXPECT_TRUE(HasLine("[RDAT]TEMP[" + Masked(head, kPan2) + emv.substr(0, 54) + "]"));

  // Without a mark: up to the first ETX.
  ArmRecord("DSC", head + kEtx + "\x12\x34");
  EXPECT_EQ(Resend(kVariants[1], HostPort(), "TT", "DSC").result, 2);
  EXPECT_TRUE(HasLine("[RDAT]TEMP[" + Masked(head, kPan2) + kEtx + "]"));
  EXPECT_EQ(host.WaitConnections(4).size(), 4u);
}

// ---------------------------------------------------------------- Main_Confirm

TEST_F(Rtran, ConfirmDisarmsUnlessTheLastRequestFailedAfterSending) {
  struct ConfirmCase {
    const char* lastok;  // nullptr: missing
    bool disarms;
  };
  const ConfirmCase cases[] = {{"0000", true}, {"", true}, {nullptr, true}, {"9999", false},
                               {"99991", false}, {"4345", true}};
  for (const ConfirmCase& cc : cases) {
    SCOPED_TRACE(cc.lastok == nullptr ? "missing" : cc.lastok);
    ArmRecord("VORK", RoadReversal());
    if (cc.lastok != nullptr) {
      SetIni("VORK", "LASTOK", cc.lastok);
    } else {
      platform::Profile_WriteString("VORK", "LASTOK", nullptr, Paths().ini_path);
    }
    char section[8] = "";
    EXPECT_EQ(Main_Confirm(section), 1);
    EXPECT_STREQ(section, "VORK");
    EXPECT_EQ(Ini("VORK", "RFLAG"), cc.disarms ? "N" : "Y");
    EXPECT_EQ(RdatExists("VORK"), !cc.disarms);
    if (cc.disarms) {
      EXPECT_EQ(Ini("VORK", "LASTOK"), "");
    } else {
      EXPECT_EQ(Ini("VORK", "LASTOK"), cc.lastok);
    }
  }
  EXPECT_TRUE(HasLine("[RECV][Confirm OK - Deleting R Transactions.][0000][VORK]"));
  EXPECT_TRUE(HasLine("[RECV][Confirm OK - Not deleting R Transactions.][9999][VORK]"));
}

// ---------------------------------------------------------------- the whole lifecycle

TEST_F(Rtran, FailedRequestStaysArmedThroughConfirmUntilItsReversalIsResent) {
  HostConfig breaks = Answering(ColumnAnswer("0000"));
  breaks.close_at = hostsim::Stage::kAnswer;
  // The scripts are used in the order of the connections: broken request, resent reversal, second
  // request.
  hostsim::Host host({breaks, Answering("reversed"), Answering(ColumnAnswer("0000"))});
  const std::string port = std::to_string(host.port());
  const std::string request = FramedRequest("D1", "A=1");

  // The request goes out, the host breaks off: -99, LASTOK "9999".
  char answer[1042];
  char port_text[8];
  std::snprintf(port_text, sizeof port_text, "%s", port.c_str());
  char section[8] = "";
  EXPECT_EQ(Main_Vork(request.c_str(), answer, kHost, port_text, "TT", section), -99);
  const std::string stored = Rdat("VORK");
  // Index 13 follows the STX, the ten leading characters and "D1"; the R there marks the stored
  // record as a reversal and not a copy of the request.
  EXPECT_EQ(stored[13], 'R');
  EXPECT_EQ(Main_Confirm(section), 1);
  EXPECT_EQ(Ini("VORK", "RFLAG"), "Y");

  // The POS sends the reversal on demand: the host gets the stored record as it is.
  EXPECT_EQ(Main_Rtran(kHost, port_text, "TT", section), 8);
  EXPECT_EQ(Ini("VORK", "RFLAG"), "N");
  EXPECT_FALSE(RdatExists("VORK"));

  // The next request sends no reversal first; once confirmed, nothing stays armed.
  EXPECT_GT(Main_Vork(request.c_str(), answer, kHost, port_text, "TT", section), 10);
  EXPECT_EQ(Main_Confirm(section), 1);
  EXPECT_EQ(Ini("VORK", "RFLAG"), "N");
  EXPECT_FALSE(RdatExists("VORK"));
  const auto records = host.WaitConnections(3);
  // Exactly three: had the second request sent a reversal of its own first, there would be a
  // fourth connection.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(Text(records[1].request), stored);
}

}  // namespace
}  // namespace vork::test
