// What the Main_* road keeps before it sends, on every path that stores a reversal (Main_Vork,
// the secure-reader paths, Main_VorkEMV): a reversal that cannot be stored and armed, or a data
// folder that cannot be had, sends nothing; a delete that fails keeps the reversal armed; a
// resend answered with a lone NAK is a failed resend. Also: the TRS outcome stays out of
// LASTOK, and "TD" answers with their cipher padding pass the secure-reader paths' CRC test.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "settings.h"
#include "state/state.h"
#include "support/secure_road_fixture.h"
#include "txn/secure_paths.h"
#include "vork.h"

namespace vork::test {
namespace {

using hostsim::HostConfig;
using hostsim::PlainCipher;
using hostsim::Script;

constexpr char kStoreFailedText[] = " = STORE ERROR  =  Reversal not stored, not sent ";
constexpr char kNoDataFolderText[] = " = STORE ERROR  =  No data folder, not sent ";
constexpr char kDeleteFailedText[] = " = STORE ERROR  =  Reversal not deleted ";
constexpr char kNakText[] = " = COMMUNICATION ERROR =  Reversal refused (NAK) ";
constexpr char kNak[] = "\x15";

// A card field that holds the card number itself: nothing to merge.
std::string ClearCard() { return std::string("A") + kPan + "=2812"; }

// An older request's reversal (an approved sale's), as it may lie in the section's file.
std::string OldReversal() { return SecureReversal(SecureRequest("D1", ClearCard()), Check::kCrc16); }

struct Outcome {
  int result = 0;
  std::string text;  // what the caller's answer shows ("" where the path writes none)
};

// One request of a path that stores a reversal, in section "VORK" with mode "TT".
struct RoadPath {
  const char* name;
  std::function<Outcome(SecureRoadTest*, const std::string& port)> run;
};

class ReversalStore : public SecureRoadTest {
 protected:
  void SetUp() override {
    SecureRoadTest::SetUp();
    SetKeyDate("20260315");  // the BMP path's daily key refresh has run today
  }

  Outcome RunVork(const std::string& request, const std::string& port) {
    const Call c = Vork(request, port, "TT");
    return {c.result, c.answer};
  }
  Outcome RunSecure(Export e, const std::string& port) {
    const Reply r = Run(e, SecureRequest("D1", ClearCard()), port, "TT");
    return {r.result, r.text()};
  }
  static Outcome RunEmv(const std::string& port) {
    const std::string m = SecureRequest("D1", ClearCard());
    std::vector<unsigned char> answer(1024, 0);
    char section[8] = "VORK";
    const int r = Main_VorkEMV(reinterpret_cast<const unsigned char*>(m.data()),
                               static_cast<int>(m.size()), answer.data(), kHost, port.c_str(), "TT",
                               section);
    return {r, ""};
  }

  std::vector<RoadPath> Paths() {
    return {
        {"Main_Vork framed",
         [](SecureRoadTest* t, const std::string& p) {
           return static_cast<ReversalStore*>(t)->RunVork(FramedRequest("D1", "A=1"), p);
         }},
        {"Main_Vork fixed-width",
         [](SecureRoadTest* t, const std::string& p) {
           return static_cast<ReversalStore*>(t)->RunVork(ColumnRequest("AA"), p);
         }},
        {"Main_VorkDSC",
         [](SecureRoadTest* t, const std::string& p) {
           return static_cast<ReversalStore*>(t)->RunSecure(Export::kDsc, p);
         }},
        {"Main_VorkDSC_SK",
         [](SecureRoadTest* t, const std::string& p) {
           return static_cast<ReversalStore*>(t)->RunSecure(Export::kSk, p);
         }},
        {"Main_VorkDSCBMP",
         [](SecureRoadTest* t, const std::string& p) {
           return static_cast<ReversalStore*>(t)->RunSecure(Export::kBmp, p);
         }},
        {"Main_VorkEMV", [](SecureRoadTest*, const std::string& p) { return RunEmv(p); }},
    };
  }

  // The section's record file becomes a folder (holding a file): it can neither be written,
  // read nor deleted.
  void BlockRecordFile(const std::string& section) {
    std::filesystem::remove(RdatPath(section));
    std::filesystem::create_directory(RdatPath(section));
    WriteFileText(RdatPath(section) + "/keep", "x");
  }
  void UnblockRecordFile(const std::string& section) {
    std::filesystem::remove_all(RdatPath(section));
  }

  static bool ShowsText(const RoadPath& p, const Outcome& o, const char* text) {
    // These two hand back no text for a failure (it reaches the log only).
    if (std::string(p.name) == "Main_VorkEMV" || std::string(p.name) == "Main_VorkDSCBMP") {
      return true;
    }
    return o.text.find(text) != std::string::npos;
  }
};

// ---------------------------------------------------------------- store, check, arm, send

TEST_F(ReversalStore, ReversalThatCannotBeStoredSendsNothingAndLeavesNothingArmed) {
  hostsim::Host& host = StartHost(Answering(SecureAnswer("0000", Check::kCrc16)));
  for (const RoadPath& p : Paths()) {
    SCOPED_TRACE(p.name);
    SetIni("VORK", "RFLAG", "N");
    BlockRecordFile("VORK");
    const size_t before = host.Accepted();
    const Outcome o = p.run(this, HostPort());
    EXPECT_EQ(o.result, -4101);
    EXPECT_TRUE(ShowsText(p, o, kStoreFailedText)) << o.text;
    host.WaitIdle();
    EXPECT_EQ(host.Accepted(), before) << "the host saw a connection";
    EXPECT_NE(Ini("VORK", "RFLAG"), "Y");
    EXPECT_TRUE(HasLine("[RDAT][Storing R Transactions failed - nothing sent][VORK]"));
    UnblockRecordFile("VORK");
  }
}

TEST_F(ReversalStore, StoreThatWorksArmsTheNewRecordOverAnOlderOne) {
  hostsim::Host& host = StartHost(Answering(SecureAnswer("0000", Check::kCrc16)));
  StoreRecord("VORK", OldReversal());  // left behind, disarmed (an accepted DSC sale)
  SetIni("VORK", "RFLAG", "N");
  const Reply r = Sk(SecureRequest("D2", ClearCard()), HostPort(), "TT");
  EXPECT_GT(r.result, 10);
  EXPECT_EQ(host.WaitConnections(1).size(), 1u);
  EXPECT_EQ(Ini("VORK", "RFLAG"), "Y");
  EXPECT_EQ(Rdat("VORK"), SecureReversal(SecureRequest("D2", ClearCard()), Check::kXmodem));
}

TEST_F(ReversalStore, MissingDataFolderRefusesBeforeSending) {
  hostsim::Host& host = StartHost(Answering(SecureAnswer("0000", Check::kCrc16)));
  // The data folder's place is taken by a file: it cannot be had.
  const std::string folder = home_->data_folder().substr(0, home_->data_folder().size() - 1);
  std::filesystem::remove_all(folder);
  WriteFileText(folder, "not a folder");
  for (const RoadPath& p : Paths()) {
    SCOPED_TRACE(p.name);
    const Outcome o = p.run(this, HostPort());
    EXPECT_EQ(o.result, -4102);
    EXPECT_TRUE(ShowsText(p, o, kNoDataFolderText)) << o.text;
  }
  host.WaitIdle();
  EXPECT_EQ(host.Accepted(), 0u);
}

// ---------------------------------------------------------------- deletes

// A record file that can be neither replaced nor deleted while it stays readable, until the
// guard goes: on Linux the immutable attribute (not every file system or container allows it:
// ok() is false then), on Windows a handle that shares reading only.
class LockedFile {
 public:
  explicit LockedFile(std::string path) : path_(std::move(path)) { ok_ = Set(true); }
  ~LockedFile() {
    if (ok_) Set(false);
  }
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  bool ok() const { return ok_; }

 private:
#if defined(_WIN32)
  bool Set(bool on) {
    if (!on) return CloseHandle(handle_) != 0;
    handle_ = CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle_ != INVALID_HANDLE_VALUE;
  }
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  bool Set(bool on) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
  }
#endif
  std::string path_;
  bool ok_ = false;
};

TEST_F(ReversalStore, OlderRecordThatCannotBeReplacedIsNeverArmedForTheNextRequest) {
  // An approved DSC sale left its record, disarmed; the next request cannot replace it.
  StoreRecord("VORK", OldReversal());
  SetIni("VORK", "RFLAG", "N");
  LockedFile locked(RdatPath("VORK"));
  if (!locked.ok()) GTEST_SKIP() << "the immutable attribute is not available here";
  hostsim::Host host(Answering(SecureAnswer("0000", Check::kCrc16)));
  const Reply r = Dsc(SecureRequest("D2", ClearCard()), std::to_string(host.port()), "TT");
  EXPECT_EQ(r.result, -4101);
  EXPECT_EQ(r.text(), kStoreFailedText);
  EXPECT_EQ(Ini("VORK", "RFLAG"), "N");
  // So the next request does not send the sale's reversal first.
  const Reply next = Dsc(SecureRequest("D2", ClearCard()), std::to_string(host.port()), "TT");
  EXPECT_EQ(next.result, -4101);
  host.WaitIdle();
  EXPECT_EQ(host.Accepted(), 0u);
}

TEST_F(ReversalStore, DeleteThatFailsIsReportedAndTheReversalStaysArmed) {
  ArmRecord("VORK", OldReversal());
  SetIni("VORK", "LASTOK", "0000");
  {
    LockedFile locked(RdatPath("VORK"));
    if (!locked.ok()) GTEST_SKIP() << "the immutable attribute is not available here";
    char section[8] = "VORK";
    EXPECT_EQ(Main_Confirm(section), -4103);
    EXPECT_EQ(Ini("VORK", "RFLAG"), "Y");
    EXPECT_EQ(Ini("VORK", "LASTOK"), "0000");
    EXPECT_TRUE(HasLine("[RDAT][Deleting R Transactions failed - kept armed][VORK]"));

    // An answered resend whose record cannot go: reported, still armed; and before a request,
    // the request is not sent.
    hostsim::Host host(Answering("REVERSED-OK"));
    const std::string port = std::to_string(host.port());
    EXPECT_EQ(Main_Rtran(kHost, port.c_str(), "TT", section), -4103);
    EXPECT_EQ(Ini("VORK", "RFLAG"), "Y");
    const Reply r = Sk(SecureRequest("D2", ClearCard()), port, "TT");
    EXPECT_EQ(r.result, -4103);
    EXPECT_EQ(r.text(), kDeleteFailedText);
    EXPECT_EQ(Ini("VORK", "RFLAG"), "Y");
    EXPECT_EQ(Rdat("VORK"), OldReversal());
    host.WaitIdle();
    EXPECT_EQ(host.Accepted(), 2u);  // the two resends, no request
  }
  // Once the file can go, the confirmation goes through.
  char section[8] = "VORK";
  EXPECT_EQ(Main_Confirm(section), 1);
  EXPECT_EQ(Ini("VORK", "RFLAG"), "N");
  EXPECT_FALSE(RdatExists("VORK"));
}

// ---------------------------------------------------------------- resends answered with a NAK

TEST_F(ReversalStore, ResendOnDemandAnsweredWithALoneNakKeepsTheReversalArmed) {
  StartHost(Answering(kNak));
  using Resend = int(VORK_CALL*)(const char*, const char*, const char*, char*);
  const std::pair<const char*, Resend> resends[] = {
      {"Main_Rtran", Main_Rtran}, {"Main_RtranDSC", Main_RtranDSC}, {"Main_RtranEMV", Main_RtranEMV}};
  for (const auto& [name, resend] : resends) {
    SCOPED_TRACE(name);
    ArmRecord("VORK", OldReversal());
    char section[8] = "VORK";
    EXPECT_EQ(resend(kHost, HostPort().c_str(), "TT", section), -4104);
    EXPECT_EQ(Ini("VORK", "RFLAG"), "Y");
    EXPECT_EQ(Rdat("VORK"), OldReversal());
  }
  EXPECT_FALSE(HasLine("[RTRN][*******************Deleting recorded R transactions"
                       "*******************]"));
}

TEST_F(ReversalStore, ResendBeforeARequestAnsweredWithALoneNakBlocksTheRequest) {
  for (const RoadPath& p : Paths()) {
    SCOPED_TRACE(p.name);
    // The NAK for the reversal; an answer for a request that must not come.
    hostsim::Host host(std::vector<HostConfig>{
        Answering(kNak), Answering(kNak), Answering(SecureAnswer("0000", Check::kCrc16))});
    ArmRecord("VORK", OldReversal());
    const Outcome o = p.run(this, std::to_string(host.port()));
    EXPECT_EQ(o.result, -4104);
    EXPECT_TRUE(ShowsText(p, o, kNakText)) << o.text;
    host.WaitIdle();
    // Main_VorkEMV tries twice: each attempt resends the reversal, and it is refused each time.
    const auto records = host.Records();
    EXPECT_EQ(records.size(), std::string(p.name) == "Main_VorkEMV" ? 2u : 1u);
    for (const auto& rec : records) EXPECT_EQ(Text(rec.request), OldReversal());
    EXPECT_EQ(Ini("VORK", "RFLAG"), "Y");
    EXPECT_EQ(Rdat("VORK"), OldReversal());
  }
}

// ---------------------------------------------------------------- TRS and Main_Confirm

int Trs(const std::string& port, const std::string& data) {
  std::vector<unsigned char> answer(16384, 0);
  return Main_VorkTRS(reinterpret_cast<const unsigned char*>(data.data()),
                      static_cast<int>(data.size()), answer.data(), kHost, port.c_str(), 1, "TT",
                      0);
}

TEST_F(ReversalStore, TrsOutcomeDoesNotDecideWhatMainConfirmDeletes) {
  const std::string request = FramedRequest("D1", "A=1");
  // A request that timed out after going out, then a successful TRS: the reversal stays.
  {
    HostConfig breaks = Answering(LongFramedAnswer());
    breaks.close_at = hostsim::Stage::kAnswer;
    hostsim::Host host({breaks, Answering("TRS-ANSWER-0000")});
    const std::string port = std::to_string(host.port());
    EXPECT_EQ(Vork(request, port, "TT").result, -99);
    EXPECT_GT(Trs(port, "TRS-DATA"), 10);
    EXPECT_EQ(Ini("VORK", "TRSOK"), "0000");
    char section[8] = "VORK";
    EXPECT_EQ(Main_Confirm(section), 1);
    EXPECT_EQ(Ini("VORK", "RFLAG"), "Y");
    EXPECT_TRUE(RdatExists("VORK"));
    host.WaitIdle();
  }
  // An approved sale, then a TRS that fails: confirming the sale disarms its reversal.
  {
    SetIni("VORK", "RFLAG", "N");
    hostsim::Host host(Answering(LongFramedAnswer()));
    EXPECT_GT(Vork(request, std::to_string(host.port()), "TT").result, 10);
    EXPECT_LT(Trs(std::to_string(ClosedPort()), "TRS-DATA"), 0);
    EXPECT_EQ(Ini("VORK", "TRSOK"), "9999");
    char section[8] = "VORK";
    EXPECT_EQ(Main_Confirm(section), 1);
    EXPECT_EQ(Ini("VORK", "RFLAG"), "N");
    EXPECT_FALSE(RdatExists("VORK"));
    host.WaitIdle();
  }
}

// ---------------------------------------------------------------- "TD" answers

// An answer of exactly n bytes with the check of the path: field 3 holds tag, then 'p' to fit.
std::string AnswerOfLength(size_t n, Check check, const std::string& tag = "") {
  std::string head =
      std::string(1, kStx) + "JQYY102031D1001234AB" + kFs + "f1" + kFs + "0000" + kFs + tag;
  while (head.size() + 3 < n) head += 'p';
  return CloseWith(check, head + kEtx);
}

TEST_F(ReversalStore, TdAnswersOfEveryLengthPassTheTrailerTestWithoutTheirPadding) {
  struct PathCase {
    Export e;
    Check check;
  };
  const PathCase paths[] = {{Export::kDsc, Check::kCrc16}, {Export::kSk, Check::kXmodem},
                            {Export::kBmp, Check::kCrc16}};
  for (const PathCase& pc : paths) {
    std::vector<std::string> answers;
    for (size_t n = 40; n < 48; ++n) answers.push_back(AnswerOfLength(n, pc.check));
    // A trailer whose low byte is zero is not padding.
    for (int k = 0; k < 10000; ++k) {
      const std::string a = AnswerOfLength(51, pc.check, std::to_string(k));
      if (a.back() == '\0') {
        answers.push_back(a);
        break;
      }
    }
    ASSERT_EQ(answers.size(), 9u);
    for (const std::string& answer : answers) {
      SCOPED_TRACE(std::to_string(static_cast<int>(pc.e)) + " length " +
                   std::to_string(answer.size()));
      HostConfig c = Answering(answer);
      c.plain_cipher = PlainCipher::kDes3;
      c.des3_key = kRecordFileKey;
      hostsim::Host host(c);
      SetIni("VORK", "RFLAG", "N");
      SetIni("VORK", "CPORT", "0");  // the rotation starts at the given port
      const Reply r = Run(pc.e, SecureRequest("D1", ClearCard()), std::to_string(host.port()), "TD");
      if (pc.check == Check::kXmodem) {
        // CRC-16/XMODEM holds over a check value followed by zero bytes: the padded answer
        // passes as received and comes back with its padding.
        EXPECT_EQ(r.result, static_cast<int>((answer.size() + 7) / 8 * 8));
      } else {
        EXPECT_EQ(r.result, static_cast<int>(answer.size()));
      }
      EXPECT_EQ(r.bytes(answer.size()), answer);
      EXPECT_EQ(Ini("VORK", "LASTOK"), "0000");
      host.WaitIdle();
    }
  }
  // A wrong trailer is still wrong with its padding dropped.
  std::string bad = AnswerOfLength(43, Check::kCrc16);
  bad[bad.size() - 1] ^= 0x5A;
  HostConfig c = Answering(bad);
  c.plain_cipher = PlainCipher::kDes3;
  c.des3_key = kRecordFileKey;
  hostsim::Host host(c);
  SetIni("VORK", "CPORT", "0");
  SetIni("VORK", "RFLAG", "N");
  const Reply r = Dsc(SecureRequest("D1", ClearCard()), std::to_string(host.port()), "TD");
  EXPECT_EQ(r.result, -99);
  EXPECT_EQ(r.text(), " = CRC ERROR  =  Please try again ");
  host.WaitIdle();
}

}  // namespace
}  // namespace vork::test
