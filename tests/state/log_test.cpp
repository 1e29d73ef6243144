// The data folder, the daily log and log retention.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "platform/hooks.h"
#include "state/hooks.h"
#include "state/state.h"
#include "support/home.h"
#include "support/process.h"
#include "vork.h"

namespace vork {
namespace {
namespace fs = std::filesystem;
using test::DataFolderTest;
using test::HomeTest;
using test::MakeTime;
using test::Native;
using test::ProgramFile;
using test::ReadFileText;
using test::TestProcessId;

// Adds no set-up of its own, unlike the other path fixtures: the tests have to change HOME before
// or after the first Paths_Init themselves.
class DataFolder : public HomeTest {};

TEST_F(DataFolder, InitBuildsThePathsAndCreatesTheFolders) {
  Paths_Init();
  const DataPaths& p = Paths();
  std::string docs = home_->documents();
  EXPECT_EQ(std::string(p.product_folder), Native(docs + "/VORK/"));
  EXPECT_EQ(std::string(p.data_folder), Native(docs + "/VORK/VorkDLL/"));
  EXPECT_EQ(std::string(p.ini_path), Native(docs + "/VORK/VorkDLL/vork.ini"));
  EXPECT_EQ(std::string(p.log_folder), Native(docs + "/VORK/VorkDLL/LOG/"));
  EXPECT_EQ(std::string(p.log_prefix), Native(docs + "/VORK/VorkDLL/LOG/log"));
  EXPECT_EQ(std::string(p.trlog_folder), Native(docs + "/VORK/VorkDLL/TRLOG/"));
  EXPECT_TRUE(fs::is_directory(p.log_folder));
  EXPECT_TRUE(fs::is_directory(p.trlog_folder));
  EXPECT_EQ(p.ready, 1);
}

TEST_F(DataFolder, PathsAreBuiltOncePerProcess) {
  Paths_Init();
  std::string first = Paths().data_folder;
  home_->MoveHome(home_->root() + "/elsewhere");
  Paths_Init();
  EXPECT_EQ(std::string(Paths().data_folder), first);
}

TEST_F(DataFolder, DocumentsFolderTooLongFallsBackToTheProgramFolder) {
#if defined(_WIN32)
  GTEST_SKIP() << "a documents folder this long passes MAX_PATH: the shell never reports one";
#endif
  std::string deep = home_->root() + "/" + std::string(240, 'd');
  fs::create_directories(deep);
  home_->MoveHome(deep);
  Paths_Init();
  std::string program = fs::path(ProgramFile()).parent_path().string();
  EXPECT_EQ(std::string(Paths().data_folder), program + Native("/VORK/VorkDLL/"));
  EXPECT_LT(std::strlen(Paths().log_prefix), kPathCapacity);
}

#if !defined(_WIN32)
mode_t Mode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}
#endif

// Windows: the files and folders keep the default ACLs of the user's profile, which is private
// already; what is checked there is that the missing documents folder is made.
TEST_F(DataFolder, HomeWithoutDocumentsGetsThemAndEverythingKeptIsPrivate) {
  fs::remove_all(home_->documents());
#if !defined(_WIN32)
  const mode_t old_mask = ::umask(022);
#endif
  Paths_Init();
  EXPECT_TRUE(Paths_DataFolderReady());
  const std::string data = home_->data_folder();
  for (const std::string& folder : {home_->documents(), home_->documents() + "/VORK", data,
                                    data + "LOG", data + "TRLOG"}) {
    EXPECT_TRUE(fs::is_directory(folder)) << folder;
#if !defined(_WIN32)
    EXPECT_EQ(Mode(folder), 0700u) << folder;
#endif
  }
  Ini_WriteString("VORK", "MSGNO", Paths().ini_path, "0001");
  platform::Profile_WriteString("TRNO", "NO", "1", data + "TRNOR1.ini");
  Log_Write("[TEST]");
  const uint8_t record[] = {0x02, 'A', 0x03};
  ASSERT_GT(Rdat_Write("R1", record, sizeof record), 0);
  ASSERT_EQ(Vork_SaveEncData(record, sizeof record, "0123456789ABCDEF", 0), 1);
  for (const std::string& file : {std::string(Paths().ini_path), data + ".vork.ini.lock",
                                  data + "TRNOR1.ini", LogPath(), data + "rdatR1.dat",
                                  data + "encdata.dat"}) {
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
#if !defined(_WIN32)
    EXPECT_EQ(Mode(file), 0600u) << file;
#endif
  }
#if !defined(_WIN32)
  ::umask(old_mask);
#endif
}

// A data folder that cannot be had: the paths that keep state must know before they send.
TEST_F(DataFolder, DataFolderThatCannotBeHadIsNotReady) {
  struct Case {
    const char* name;
    std::function<std::string(const test::TempHome&)> home;  // makes the place, gives HOME
  };
  const std::vector<Case> cases = {
      {"HomeIsAFile",
       [](const test::TempHome& h) {
         test::WriteFileText(h.root() + "/file", "x");
         return h.root() + "/file";
       }},
      {"DocumentsIsAFile",
       [](const test::TempHome& h) {
         fs::create_directories(h.root() + "/h2");
         test::WriteFileText(h.root() + "/h2/Documents", "x");
         return h.root() + "/h2";
       }},
      {"DataFolderIsAFile",
       [](const test::TempHome& h) {
         fs::create_directories(h.root() + "/h3/Documents/VORK");
         test::WriteFileText(h.root() + "/h3/Documents/VORK/VorkDLL", "x");
         return h.root() + "/h3";
       }},
#if !defined(_WIN32)
      {"NoFolderCanBeMadeThere", [](const test::TempHome&) { return std::string("/proc/self"); }},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hooks::Paths_Reset();
    EXPECT_FALSE(Paths_DataFolderReady()) << "before Paths_Init";
    home_->MoveHome(c.home(*home_));
    Paths_Init();
    EXPECT_FALSE(Paths_DataFolderReady());
  }
  hooks::Paths_Reset();
  home_->MoveHome(home_->home());
  Paths_Init();
  EXPECT_TRUE(Paths_DataFolderReady());
  // Taken away while the process runs, and made again by the next check.
  fs::remove_all(home_->documents() + "/VORK");
  EXPECT_TRUE(Paths_DataFolderReady());
  EXPECT_TRUE(fs::is_directory(home_->data_folder() + "LOG"));
}

class DailyLog : public DataFolderTest {
 protected:
  std::string Pid() const { return std::to_string(TestProcessId()); }
};

TEST_F(DailyLog, LineHasTimeProcessIdTextAndCrLf) {
  Log_Write("[SEND][%s][%d]", "abc", 42);
  EXPECT_EQ(LogText(), "[10:20:30][" + Pid() + "][SEND][abc][42]\r\n");
}

#if !defined(_WIN32)
// The id is the writing process's own, also in a child forked after the parent has logged (the
// id is asked of the system once per process; POSIX only: a Windows process is never forked).
TEST_F(DailyLog, LineOfAForkedChildHasTheChildsId) {
  Log_Write("[PARENT]");
  const int child_result = test::RunInChild([] {
    Log_Write("[CHILD][%d]", static_cast<int>(getpid()));
    return platform::ProcessId() == static_cast<int>(getpid()) ? 0 : 1;
  });
  EXPECT_EQ(child_result, 0);
  const std::string text = LogText();
  const size_t at = text.find("[CHILD][");
  ASSERT_NE(at, std::string::npos) << text;
  const std::string child = text.substr(at + 8, text.find(']', at + 8) - at - 8);
  EXPECT_NE(child, Pid());
  EXPECT_EQ(text, "[10:20:30][" + Pid() + "][PARENT]\r\n[10:20:30][" + child + "][CHILD][" + child +
                      "]\r\n");
}
#endif

// Empty text is a special case in the three functions: each writes only CR LF, without time or
// process id, even the two that otherwise add no line end.
TEST_F(DailyLog, EmptyTextWritesABareLineEnd) {
  Log_Write("%s", "");
  Log_WriteNoEol("%s", "");
  Log_WriteRaw("%s", "");
  EXPECT_EQ(LogText(), "\r\n\r\n\r\n");
}

// Log_WriteNoEol opens the line with the time and process id, Log_WriteRaw adds bare text, and the
// last piece has to bring its own CR LF. Swapping the first two would put the head in the middle
// of the line.
TEST_F(DailyLog, PiecesBuildOneLine) {
  Log_WriteNoEol("[SEND]%s", "02");
  Log_WriteRaw("XXXX");
  Log_WriteRaw("%s\r\n", "03");
  EXPECT_EQ(LogText(), "[10:20:30][" + Pid() + "][SEND]02XXXX03\r\n");
}

TEST_F(DailyLog, MidnightSplitsTheDays) {
  SetClock(MakeTime(2026, 12, 31, 23, 59, 59));
  Log_Write("before");
  // The clock moves by 1000 ms, from 23:59:59 to 00:00:00, and year, month and day all roll over.
  // The file is chosen by the clock at each write, so no call is needed to change the day.
  platform::hooks::AdvanceClock(1000);
  Log_Write("after");
  EXPECT_EQ(ReadFileText(LogPathFor(2026, 12, 31)), "[23:59:59][" + Pid() + "]before\r\n");
  EXPECT_EQ(ReadFileText(LogPathFor(2027, 1, 1)), "[00:00:00][" + Pid() + "]after\r\n");
}

TEST_F(DailyLog, OverlongTextIsCutAtTheWorkBuffer) {
  std::string big(20000, 'x');
  Log_Write("%s", big.c_str());
  Log_WriteRaw("%s", big.c_str());
  std::string text = LogText();
  std::string head = "[10:20:30][" + Pid() + "]";
  // The two functions have different limits: Log_Write keeps 16383 characters of the 20000 and
  // Log_WriteRaw 4999. The 2 is the CR LF, which is added after the cut, so an overlong line still
  // ends properly.
  ASSERT_EQ(text.size(), head.size() + 16383 + 2 + 4999);
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_EQ(text.substr(head.size() + 16383, 2), "\r\n");
}

class EarlyLog : public HomeTest {};

TEST_F(EarlyLog, LineBeforeInitGoesToTheDateFileOfTheCurrentDirectory) {
  Log_Write("early");
  EXPECT_EQ(ReadFileText(home_->cwd() + "/20260315.txt"),
            "[10:20:30][" + std::to_string(TestProcessId()) + "]early\r\n");
}

// The result is 0 for equal names, 1 when the first sorts later and 2 when it sorts earlier; it is
// not the sign convention of strcmp. "log.txt" against "log2" gives 2 because '.' (0x2E) lies
// below '2' (0x32), and a name that is a prefix of the other counts as earlier.
TEST(LogNames, CompareAsSignedBytesThenLength) {
  struct {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"", "", 0},          {"", "a", 2},         {"a", "", 1},
      {"log1", "log2", 2},  {"log2", "log1", 1},  {"log", "log1", 2},
      {"log.txt", "log2", 2}, {"a\x80", "a\x7F", 2},  // 0x80 is negative as a signed byte
  };
  for (const auto& c : cases) EXPECT_EQ(Log_CompareNames(c.a, c.b), c.expected) << c.a << " " << c.b;
}

// ---------------------------------------------------------------- retention

class Retention : public HomeTest {
 protected:
  // Creates the folder on demand, so a test that needs an existing but empty folder has to create
  // it itself.
  void Touch(const std::string& folder, const std::string& name) {
    fs::create_directories(folder);
    test::WriteFileText(folder + "/" + name, "x");
  }
  // Returns a sorted set, so comparisons do not depend on the order in which the directory lists
  // its entries. Subfolders are included.
  std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
  }
};

TEST_F(Retention, DeleteLogRefusesMonthsOutOfRange) {
  for (int months : {0, -1, 121}) {
    // No Log folder exists yet, so getting -1 here instead of -2 shows that the range is tested
    // before the folder is looked for.
    EXPECT_EQ(DeleteLog(months), -1);
  }
  EXPECT_NE(LogText().find("[Error][iMon Range is (0 < iMon <= 120) ]\r\n"), std::string::npos);
  fs::create_directories(home_->cwd() + "/Log");
  // 120 is the last month count accepted. The folder is now there but empty, so the result is a
  // count of 0.
  EXPECT_EQ(DeleteLog(120), 0);
}

struct CutoffCase {
  int months;
  const char* cutoff;
};

// The cutoff is today's date moved back by whole months with the day kept. Three months back from
// March 2026 is month 0, which becomes December 2025; fifteen back crosses two year ends to
// December 2024.
TEST_F(Retention, DeleteLogCutoffMonthArithmetic) {
  // Today is 2026-03-15.
  const CutoffCase cases[] = {
      {1, "log20260215.txt"}, {2, "log20260115.txt"}, {3, "log20251215.txt"},
      {14, "log20250115.txt"}, {15, "log20241215.txt"}, {120, "log20160315.txt"},
  };
  fs::create_directories(home_->cwd() + "/Log");
  for (const auto& c : cases) {
    DeleteLog(c.months);
    // The log grows over the loop, but the cutoff names all differ, so an earlier case cannot
    // satisfy a later search.
    EXPECT_NE(LogText().find(std::string("[Delete Day][") + c.cutoff + "]"), std::string::npos) << c.months;
  }
}

TEST_F(Retention, DeleteLogDeletesOnlyLogFilesOlderThanTheCutoff) {
  SetClock(MakeTime(2026, 3, 5, 9, 0, 0));
  std::string dir = home_->cwd() + "/Log";
  for (const char* n : {"log20260204.txt", "log20260205.txt", "log20260206.txt", "log.txt",
                        "LOG20200101.txt", "xlog2020.txt", "log2019"}) {
    Touch(dir, n);
  }
  // A folder with an old log's name stays (its name differs from the file's in more than case,
  // as Windows' file names ignore case).
  fs::create_directories(dir + "/log20200102.txt");
  EXPECT_EQ(DeleteLog(1), 3);
  EXPECT_EQ(Names(dir), (std::set<std::string>{"log20260205.txt", "log20260206.txt", "LOG20200101.txt",
                                               "xlog2020.txt", "log20200102.txt"}));
  std::string log = LogText();
  EXPECT_NE(log.find("[DeleteLog][Mon : 1 ]"), std::string::npos);
  std::string deleted = Native("[./Log/log20260204.txt is delete]");
  EXPECT_NE(log.find(deleted), std::string::npos) << deleted;
  EXPECT_NE(log.find("[Delete Log][Cnt : 3]"), std::string::npos);
}

TEST_F(Retention, DeleteLogFindsTheFolderWhateverItsCase) {
  Touch(home_->cwd() + "/LOG", "log20000101.txt");
  EXPECT_EQ(DeleteLog(1), 1);
}

TEST_F(Retention, DeleteLogWithoutAFolderIsMinusTwo) { EXPECT_EQ(DeleteLog(6), -2); }

struct DateCase {
  int year, month, day;
  int expected;
  const char* text;
};

// Several rows break more than one rule on purpose. In 2100-13-0 all three parts are wrong, yet
// only the year is reported; the order is year, month, day, and the first failure ends the check.
TEST_F(Retention, DelLogChecksTheDateInOrder) {
  const DateCase cases[] = {
      {1900, 1, 1, -1, "[Error][iYear Range is (1900 < iYear <= 2099) ]"},
      {2100, 13, 0, -1, "[Error][iYear Range is (1900 < iYear <= 2099) ]"},
      {2026, 0, 0, -1, "[Error][iMon Range is (0 < iMon <= 12) ]"},
      {2026, 13, 1, -1, "[Error][iMon Range is (0 < iMon <= 12) ]"},
      {2026, 2, 0, -1, "[Error][iDay Range is (0 < iMon <= 31) ]"},
      {2026, 2, 32, -1, "[Error][iDay Range is (0 < iMon <= 31) ]"},
  };
  for (const auto& c : cases) {
    std::string before = LogText();
    EXPECT_EQ(DelLog(c.year, c.month, c.day), c.expected) << c.year << "-" << c.month << "-" << c.day;
    // Cutting off the text that was there before the call leaves only what this call logged, so
    // the count of line ends belongs to a single case.
    std::string added = LogText().substr(before.size());
    EXPECT_NE(added.find(c.text), std::string::npos);
    EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << "one line for the first failure";
  }
}

// 31 February passes because the day is only tested against 1 to 31, not against the length of the
// month. 1901 is the first year accepted, as 1900 itself is refused.
TEST_F(Retention, DelLogTakesTheEdgesOfTheRangesAndOnlyRangeTestsTheDay) {
  EXPECT_EQ(DelLog(2026, 2, 31), 0);
  EXPECT_EQ(DelLog(1901, 1, 1), 0);
  EXPECT_EQ(DelLog(2099, 12, 31), 1);  // today's own log file goes too
}

TEST_F(Retention, DelLogDeletesUpToAndIncludingTheDay) {
  Paths_Init();
  std::string dir = Paths().log_folder;
  for (const char* n : {"log20260304.txt", "log20260305.txt", "log20260306.txt", "log20251231.txt",
                        "log.txt", "LOG20200101.txt", "other.txt", "log2026"}) {
    Touch(dir, n);
  }
  fs::create_directories(dir + "log20200102.txt");
  EXPECT_EQ(DelLog(2026, 3, 5), 5);  // 0304, 0305, 20251231, log.txt (year 0), log2026 (m = d = 0)
  std::set<std::string> left = Names(dir);
  left.erase(fs::path(LogPath()).filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"log20260306.txt", "LOG20200101.txt", "other.txt", "log20200102.txt"}));
  EXPECT_NE(LogText().find("[Delete Log][Cnt : 5]"), std::string::npos);
}

TEST_F(Retention, DelLogWithoutAFolderIsMinusTwo) {
  Paths_Init();
  // Paths_Init has just created the folder, so it must be removed afterwards to reach the -2
  // result.
  fs::remove_all(Paths().log_folder);
  EXPECT_EQ(DelLog(2026, 1, 1), -2);
}

// ---------------------------------------------------------------- module folders

TEST(ModuleFolder, GetPathGivesTheFolderOfThisLibraryWithItsSlash) {
  char out[260];
  int n = Main_GetPath(out);
  // The tests link the library's objects statically: "this library" is the test program.
  std::string expected = fs::path(ProgramFile()).parent_path().string() + Native("/");
  EXPECT_EQ(std::string(out), expected);
  EXPECT_EQ(n, static_cast<int>(expected.size()));
}

TEST(ModuleFolder, GetPathAOfAModuleThatIsNotLoadedGivesTheProgramFolder) {
  char out[260];
  std::string expected = fs::path(ProgramFile()).parent_path().string() + Native("/");
  EXPECT_EQ(Main_GetPathA("no-such-module.so", out), static_cast<int>(expected.size()));
  EXPECT_EQ(std::string(out), expected);
}

TEST(ModuleFolder, GetPathAFindsALoadedModuleWhateverTheCase) {
  char out[260];
  // The C library (Linux) or KERNEL32 (Windows) is loaded in every test program.
#if defined(_WIN32)
  const char* upper = "KERNEL32.DLL";
  const char* file = "kernel32.dll";
#else
  const char* upper = "LIBC.SO.6";
  const char* file = "libc.so.6";
#endif
  int n = Main_GetPathA(upper, out);
  ASSERT_GT(n, 0);
  EXPECT_TRUE(fs::exists(std::string(out) + file)) << out;
  EXPECT_EQ(std::string(out).back(), platform::kPathSeparator);
}

}  // namespace
}  // namespace vork
