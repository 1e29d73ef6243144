// The reversal lifecycle of the key=value road: Vork_GetTRNO, Vork_RollBack and Vork_RollBackA
// against the loopback host, from a reversal that the driver stored for an approval.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/faults.h"
#include "support/kv_road_fixture.h"
#include "txn/kv_exchange.h"
#include "vork.h"

namespace vork {
namespace {

using hostsim::Host;
using test::HostAnswer;
using test::kIp;
using test::kSection;
using test::kTid;
using test::PlainHost;
using test::SecureHost;
using test::Telegram;
using test::WithTrailer;

// Each test arms a reversal by storing one through Txn_Exchange, then calls the exported rollback
// functions and compares the return code, the message text, the stored record, its TRNO, the MSGNO
// counter, the log lines and the bytes the loopback host received. A reversal that got an answer
// must vanish together with its TRNO, while a failed exchange must leave both in place so that a
// later call can send the same bytes again.
class KvRollBack : public test::KvTest {
 protected:
  // The reversal of an approval, stored as the driver stores it (link type 2 sends nothing).
  std::string ArmRecord(const char* tr_no, const std::string& card = "K" + test::kCard) {
    const std::string request =
        WithTrailer(Telegram(test::Header(), {"A1234567890###", card, "1004", "END"}));
    std::vector<uint8_t> answer(64);
    std::vector<char> error(64);
    // kCallNoLinkType is the wanted outcome here: the record and tr_no are stored although the
    // call ends without an exchange, so port 9000 needs no listener.
    EXPECT_EQ(Txn_Exchange(reinterpret_cast<const uint8_t*>(request.data()),
                           static_cast<int>(request.size()), answer.data(), answer.size(),
                           error.data(), error.size(), kIp, 9000, 2, kSection, "Y", tr_no),
              kCallNoLinkType);
    // The expected reversal is the request with byte 13 turned into 'R'. The two trailer bytes
    // come off first and WithTrailer runs again, so the trailer belongs to the changed bytes.
    std::string reversal = request.substr(0, request.size() - 2);
    reversal[13] = 'R';
    return WithTrailer(reversal);
  }

  struct Result {
    int result;
    std::string msg;
  };
  Result RollBack(int port, int link_type, const char* tid = kTid) {
    std::vector<char> msg(1024, 0);
    const int r = Vork_RollBack(msg.data(), kIp, port, link_type, tid);
    return {r, test::MsgText(msg)};
  }
};

TEST_F(KvRollBack, GetTrnoGivesTheStoredNumberWithoutANul) {
  char out[16];
  // The 'Z' fill makes each written byte visible: a failed lookup must leave all 16 in place.
  std::fill(std::begin(out), std::end(out), 'Z');
  EXPECT_EQ(Vork_GetTRNO(kTid, out), -1);
  EXPECT_EQ(std::string(out, sizeof out), std::string(16, 'Z'));
  ArmRecord("TRN-0042");
  EXPECT_EQ(Vork_GetTRNO(kTid, out), 0);
  // Eight characters are copied and the other eight bytes keep their 'Z', so a caller that wants a
  // C string must zero the buffer beforehand, as is done below for "V-1".
  EXPECT_EQ(std::string(out, sizeof out), "TRN-0042" + std::string(8, 'Z'));
  EXPECT_EQ(Trno(kSection), "TRN-0042");

  // An empty terminal id reads section "VORK" of TRNOVORK.ini.
  test::WriteFileText(TrnoFile("VORK"), "[VORK]\r\nTRNO=V-1\r\n");
  std::fill(std::begin(out), std::end(out), 0);
  EXPECT_EQ(Vork_GetTRNO("", out), 0);
  EXPECT_EQ(std::string(out), "V-1");
}

TEST_F(KvRollBack, TerminalIdsThatCannotNameAFileTouchNothing) {
  // These ids hold path separators, a drive colon, a wildcard, or a line break that would add a
  // TRNO line to an ini file. Vork_RollBackA gives -2 even for the empty number, which would match
  // any stored one.
  for (const char* tid : {"../etc", "a/b", "x\\y", "id\r\nTRNO=1", "c:d", "*"}) {
    SCOPED_TRACE(tid);
    char out[8] = {};
    EXPECT_EQ(Vork_GetTRNO(tid, out), -1);
    const Result r = RollBack(9000, 1, tid);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.msg, kTextNoRdata);
    std::vector<char> msg(1024, 0);
    EXPECT_EQ(Vork_RollBackA(msg.data(), kIp, 9000, 1, tid, ""), -2);
  }
  // The lengths straddle the limit: 99 is accepted, while 100, 101 and 300 are refused. The
  // section is still filled with 'R' and at most the first 100 characters, so for 100 the whole id
  // is there although the call returns false.
  for (size_t n : {99u, 100u, 101u, 300u}) {
    const std::string long_id(n, '7');
    EXPECT_EQ(RollBack(9000, 1, long_id.c_str()).result, -1);
    char section[kKvSectionCapacity];
    EXPECT_EQ(Txn_FormSection(long_id.c_str(), section), n < 100);
    std::string expected("R");  // built in steps: GCC 12's -Wrestrict
    expected += long_id.substr(0, 100);
    EXPECT_EQ(std::string(section), expected);
  }
  // No refused id may have left a file behind; directories are allowed in the data folder.
  std::vector<platform::DirEntry> entries;
  ASSERT_TRUE(platform::Dir_List(Paths().data_folder, entries));
  for (const auto& e : entries) EXPECT_TRUE(e.name == "." || e.name == ".." || e.is_dir) << e.name;
}

TEST_F(KvRollBack, NothingStoredGivesNoRdataAndSendsNothing) {
  const Result r = RollBack(9000, 1);
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.msg, kTextNoRdata);
  // MSGNO is not even created, because the counter moves only when a reversal is really sent.
  EXPECT_EQ(Ini(kSection, "MSGNO"), "<missing>");
  EXPECT_EQ(LogLines("[ERR ]"), std::vector<std::string>{"[ERR ][-1] = CALL ERROR =    No RDATA"});
  // RDATA 처리
  EXPECT_EQ(LogLines("[===").front(),
            "[======================== RDATA \xC3\xB3\xB8\xAE =======================]");
  EXPECT_EQ(LogLines("[VER ]").front(), "[VER ][1234567890][R1234567890][5.2.1.4]");
}

TEST_F(KvRollBack, AnsweredReversalIsDeletedWithItsTrno) {
  struct Case {
    int link_type;
    std::string answer;
    int result;
    std::string msg;
  };
  // Code 0 gives the text " " whatever the host wrote. Another code passes the host's text on, cut
  // to fit the 1024-byte buffer: 1500 letters become 1023 plus the closing NUL.
  const Case cases[] = {
      {0, HostAnswer("0000", "OK"), 0, " "},
      {1, HostAnswer("8020", "CANCEL REFUSED"), 8020, "CANCEL REFUSED"},
      {1, HostAnswer("0000", std::string(1500, 'L')), 0, " "},
      {1, HostAnswer("9999", std::string(1500, 'L')), 9999, std::string(1023, 'L')},
      // Without field 2 the answer code reads as 0.
      {0,
       "\x02"
       "NO FIELDS AT ALL\x03",
       0, " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    // Armed anew in each round, since the round before deleted its record.
    const std::string reversal = ArmRecord("TRN-1");
    SetIni(kSection, "MSGNO", "0041");
    Host host(c.link_type == 0 ? SecureHost(c.answer) : PlainHost(c.answer));
    ASSERT_TRUE(host.ok());
    const Result r = RollBack(host.port(), c.link_type);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.msg, c.msg);
    auto records = host.WaitConnections(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(test::AsString(records[0].request), reversal);
    if (c.link_type == 0) {
      EXPECT_EQ(records[0].tag, "DSC ");
    }
    // A refusal such as 8020 or 9999 settles the reversal just as 0000 does: what counts is that
    // the host answered.
    EXPECT_EQ(Record(kSection), "<none>");
    EXPECT_EQ(Trno(kSection), "");
    EXPECT_EQ(Ini(kSection, "MSGNO"), "0042");
    EXPECT_EQ(LogLines("[VORK][R1234567890][Del").back(),
              "[VORK][R1234567890][Deleting R transactions]");
    // The driver's line carries the stored number.
    EXPECT_EQ(LogLines("[VORK][127.0.0.1]").back().substr(0, 18), "[VORK][127.0.0.1][");
    EXPECT_NE(LogLines("[VORK][127.0.0.1]").back().find("[R1234567890][TRN-1]"), std::string::npos);
    // Nothing is left to settle.
    EXPECT_EQ(RollBack(host.port(), c.link_type).result, -1);
  }
}

TEST_F(KvRollBack, FailedExchangeKeepsTheReversalForTheNextCall) {
  const std::string reversal = ArmRecord("TRN-2");
  // The three scripts serve one connection each, in this order: no answer, an answer of the wrong
  // form, then an approval.
  Host host({test::SilentHost(), PlainHost("12345"), PlainHost(HostAnswer("0000"))});
  ASSERT_TRUE(host.ok());

  const Result timeout = RollBack(host.port(), 1);
  EXPECT_EQ(timeout.result, kLinkReceiveError);
  EXPECT_EQ(timeout.msg, test::kPlainTimeoutText);
  EXPECT_EQ(Record(kSection), reversal);
  EXPECT_EQ(Trno(kSection), "TRN-2");

  const Result nak = RollBack(host.port(), 1);
  EXPECT_EQ(nak.result, -5);
  EXPECT_EQ(nak.msg, kTextRejected);
  EXPECT_EQ(Record(kSection), reversal);
  EXPECT_EQ(LogLines("[ERR ]").back(), std::string("[ERR ][-5]") + kTextRejected);

  const Result done = RollBack(host.port(), 1);
  EXPECT_EQ(done.result, 0);
  auto records = host.WaitConnections(3);
  ASSERT_EQ(records.size(), 3u);
  // The retries repeat the stored bytes unchanged, so neither failure altered the record.
  for (const auto& rec : records) EXPECT_EQ(test::AsString(rec.request), reversal);
  EXPECT_EQ(Record(kSection), "<none>");
}

// POSIX only: the folder is made read-only also for root by dropping CAP_DAC_OVERRIDE; Windows
// has no cheap form of a folder this user cannot write into.
#if !defined(_WIN32)
TEST_F(KvRollBack, AnsweredReversalWhoseRecordCannotBeDeletedIsReportedAndStaysStored) {
  for (const char* code : {"0000", "8020"}) {
    SCOPED_TRACE(code);
    const std::string reversal = ArmRecord("TRN-3");
    Host host(PlainHost(HostAnswer(code, "CANCEL REFUSED")));
    ASSERT_TRUE(host.ok());
    // Counted before the call, because in the second round the log already holds the deletion line
    // of the first.
    const size_t settled = LogLines("[VORK][R1234567890][Del").size();
    Result r{};
    {
      // The inner scope ends the lock before the final RollBack, which must be able to delete the
      // record.
      test::ScopedReadOnlyFolder locked(Paths().data_folder);
      r = RollBack(host.port(), 1);
    }
    // The delete error takes the place of the host's code, for 0000 and 8020 alike; the host's
    // code comes back from the later call that can delete.
    EXPECT_EQ(r.result, kCallRdataDeleteError);
    EXPECT_EQ(r.msg, kTextRdataDeleteError);
    EXPECT_EQ(host.WaitConnections(1).size(), 1u);
    // Not counted as settled: the record and its TRNO stay, the next call sends it again.
    EXPECT_EQ(Record(kSection), reversal);
    EXPECT_EQ(Trno(kSection), "TRN-3");
    EXPECT_EQ(LogLines("[VORK][R1234567890][Del").size(), settled);
    std::string error_line = test::Numbered("[ERR ][", kCallRdataDeleteError);
    error_line += std::string("]") + kTextRdataDeleteError;
    const std::vector<std::string> errors = LogLines("[ERR ]");
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), error_line);
    EXPECT_EQ(RollBack(host.port(), 1).result, std::atoi(code));
    EXPECT_EQ(Record(kSection), "<none>");
  }
}
#endif

TEST_F(KvRollBack, CompactedReversalIsSentWithItsStoredLength) {
  // A 100-character card field: the filler goes on from the length reached, so 'f' follows the
  // five characters "1SECU", and after 'z' it starts again at 'a'.
  std::string card = "1SECU";
  while (card.size() < 100) card += static_cast<char>('a' + card.size() % 26);
  ArmRecord("TRN-3", card);
  const std::string stored = Record(kSection);
  // Compacting shortens the content but not the record, which ends in 79 NUL bytes. They must be
  // sent too, so the length cannot come from a search for the first NUL.
  ASSERT_EQ(stored.substr(stored.size() - 79), std::string(79, '\0'));
  Host host(PlainHost(HostAnswer("0000")));
  ASSERT_TRUE(host.ok());
  EXPECT_EQ(RollBack(host.port(), 1).result, 0);
  auto records = host.WaitConnections(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(test::AsString(records[0].request), stored);
}

TEST_F(KvRollBack, RollBackASendsOnlyTheMatchingTransaction) {
  Host host(PlainHost(HostAnswer("0000")));
  ASSERT_TRUE(host.ok());
  std::vector<char> msg(1024, 0);
  const std::string reversal = ArmRecord("TRN-12345");
  // One differs in the last digit, one is longer than the stored number and one shares nothing
  // with it. Each gives -1 and leaves the message buffer untouched.
  for (const char* other : {"TRN-12346", "TRN-123456", "X"}) {
    SCOPED_TRACE(other);
    msg.assign(1024, '#');
    EXPECT_EQ(Vork_RollBackA(msg.data(), kIp, host.port(), 1, kTid, other), -1);
    EXPECT_EQ(msg, std::vector<char>(1024, '#'));
  }
  EXPECT_EQ(Record(kSection), reversal);
  msg.assign(1024, 0);
  // The given number is compared as a prefix: "TRN-123" matches the stored "TRN-12345", whereas
  // "TRN-123456" above did not.
  EXPECT_EQ(Vork_RollBackA(msg.data(), kIp, host.port(), 1, kTid, "TRN-123"), 0);
  EXPECT_EQ(test::MsgText(msg), " ");
  EXPECT_EQ(Record(kSection), "<none>");
  // Settled: TRNO is empty.
  msg.assign(1024, '#');
  // -2 means that no number is stored, unlike the -1 for a number that does not match.
  EXPECT_EQ(Vork_RollBackA(msg.data(), kIp, host.port(), 1, kTid, "TRN-123"), -2);
  EXPECT_EQ(msg, std::vector<char>(1024, '#'));
  // An empty number matches every stored one.
  ArmRecord("ANY");
  msg.assign(1024, 0);
  EXPECT_EQ(Vork_RollBackA(msg.data(), kIp, host.port(), 1, kTid, ""), 0);
  // Two connections for the two matching calls show that the mismatches and the -2 call never
  // reached the host.
  EXPECT_EQ(host.WaitConnections(2).size(), 2u);
}

}  // namespace
}  // namespace vork
