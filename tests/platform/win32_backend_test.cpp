// What the Win32 backend adds to the platform interface's contracts: registry texts read the same
// whether their writer stored the NUL, the atomic replace waits out a brief sharing violation
// and gives up on a lasting one without leaving its temporary file, a refused connect fails
// instead of waiting out its time, and folder listings carry "." and "..". And the Windows forms
// of what the kept files need: temporaries of gone writers removed by the next replace (a second
// process is the test program itself, started suspended, or with a filter that picks one test),
// the lock of the profile writers across processes and threads, whole log lines of appenders in
// several threads, readers that open only regular files, a writable data folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/hooks.h"
#include "platform/platform.h"
#include "state/state.h"
#include "support/home.h"
#include "support/kept_writers.h"
#include "support/link_env.h"

namespace vork {
namespace {

namespace fs = std::filesystem;
using platform::RegStatus;
using test::DataFolderTest;
using test::HomeTest;

class Win32Backend : public HomeTest {};

TEST_F(Win32Backend, RegistryTextReadsTheSameWithOrWithoutItsStoredNul) {
  ASSERT_EQ(platform::Registry_CreateKey("Software\\Vork Test\\Texts"), RegStatus::kOk);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Vork Test\\Texts", 0, KEY_SET_VALUE, &key),
            ERROR_SUCCESS);
  const char text[] = "TERMINAL 7012";
  RegSetValueExA(key, "with nul", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
  RegSetValueExA(key, "without nul", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text - 1);
  RegCloseKey(key);
  for (const char* name : {"with nul", "WITHOUT NUL"}) {
    char buf[32] = {};
    uint32_t type = 0;
    size_t size = 0;
    ASSERT_EQ(platform::Registry_QueryValue("software\\VORK TEST\\texts", name, buf, sizeof buf, &type, &size),
              RegStatus::kOk)
        << name;
    EXPECT_EQ(type, platform::kRegSz);
    EXPECT_EQ(std::string(buf, size), "TERMINAL 7012") << name;
    // A capacity of exactly the text's length holds it; one less does not.
    EXPECT_EQ(platform::Registry_QueryValue("Software\\Vork Test\\Texts", name, buf, size, &type, &size),
              RegStatus::kOk);
    EXPECT_EQ(platform::Registry_QueryValue("Software\\Vork Test\\Texts", name, buf, size - 1, &type, &size),
              RegStatus::kTooLarge);
    EXPECT_EQ(size, sizeof text - 1);
  }
  // Binary values keep every byte, a final zero too.
  const uint8_t bytes[] = {1, 0, 2, 0};
  ASSERT_EQ(platform::Registry_SetValue("Software\\Vork Test\\Texts", "bin", platform::kRegBinary, bytes,
                                        sizeof bytes),
            RegStatus::kOk);
  uint8_t back[8] = {};
  size_t size = 0;
  ASSERT_EQ(platform::Registry_QueryValue("Software\\Vork Test\\Texts", "bin", back, sizeof back, nullptr, &size),
            RegStatus::kOk);
  EXPECT_EQ(size, sizeof bytes);
}

TEST_F(Win32Backend, RegistryKeysNamesAndResults) {
  EXPECT_EQ(platform::Registry_OpenKey("Software\\Nowhere"), RegStatus::kNoKey);
  ASSERT_EQ(platform::Registry_CreateKey("\\Software\\\\Vork Test\\Parent\\Child One\\"), RegStatus::kOk);
  ASSERT_EQ(platform::Registry_CreateKey("Software\\Vork Test\\Parent\\Child Two"), RegStatus::kOk);
  std::vector<std::string> subkeys;
  ASSERT_EQ(platform::Registry_EnumSubkeys("Software\\Vork Test\\Parent", subkeys), RegStatus::kOk);
  EXPECT_EQ(subkeys, (std::vector<std::string>{"Child One", "Child Two"}));
  // Not recursive: a key with subkeys stays.
  EXPECT_EQ(platform::Registry_DeleteKey("Software\\Vork Test\\Parent"), RegStatus::kIoError);
  EXPECT_EQ(platform::Registry_DeleteKey("Software\\Vork Test\\Parent\\CHILD ONE"), RegStatus::kOk);
  EXPECT_EQ(platform::Registry_DeleteKey("Software\\Vork Test\\Parent\\Child One"), RegStatus::kNoKey);
  EXPECT_EQ(platform::Registry_DeleteValue("Software\\Vork Test\\Parent", "none"), RegStatus::kNoValue);
  EXPECT_EQ(platform::Registry_SetValue("Software\\Nowhere", "v", platform::kRegSz, "x", 1), RegStatus::kNoKey);
  EXPECT_EQ(platform::Registry_CreateKey("Software\\" + std::string(256, 'k')), RegStatus::kBadName);
  uint32_t type = 0;
  size_t size = 0;
  char buf[4];
  EXPECT_EQ(platform::Registry_QueryValue("Software\\Vork Test\\Parent", "none", buf, sizeof buf, &type, &size),
            RegStatus::kNoValue);
}

// Holds the file open without sharing its deletion, as a scanner or another program may.
class Holder {
 public:
  explicit Holder(const std::string& path)
      : h_(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~Holder() { Release(); }
  bool held() const { return h_ != INVALID_HANDLE_VALUE; }
  void Release() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_;
};

TEST_F(Win32Backend, AtomicReplaceWaitsOutABriefSharingViolation) {
  const std::string path = home_->root() + "\\vork.ini";
  test::WriteFileText(path, "old");
  Holder holder(path);
  ASSERT_TRUE(holder.held());
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    holder.Release();
  });
  EXPECT_TRUE(platform::File_WriteAtomic(path, "new", 3));
  release.join();
  EXPECT_EQ(test::ReadFileText(path), "new");
}

TEST_F(Win32Backend, AtomicReplaceThatStaysBlockedFailsAndLeavesTheFileAndNoTemporary) {
  const std::string path = home_->root() + "\\vork.ini";
  test::WriteFileText(path, "old");
  {
    Holder holder(path);
    ASSERT_TRUE(holder.held());
    EXPECT_FALSE(platform::File_WriteAtomic(path, "new", 3));
  }
  EXPECT_EQ(test::ReadFileText(path), "old");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(home_->root())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"cwd", "home", "vork.ini"}));
}

TEST_F(Win32Backend, RefusedConnectFailsInsteadOfTimingOut) {
  ASSERT_TRUE(platform::Socket_Startup());
  const int port = test::ClosedLoopbackPort();
  const int s = platform::Socket_Create();
  ASSERT_NE(s, -1);
  EXPECT_EQ(platform::Socket_Connect(s, "127.0.0.1", static_cast<uint16_t>(port), 10000),
            platform::ConnectStatus::kFailed);
  platform::Socket_Close(s);
}

TEST_F(Win32Backend, FolderListingHoldsTheDotEntriesAndFolderFlags) {
  const std::string folder = home_->root() + "\\list";
  ASSERT_TRUE(platform::Dir_Create(folder));
  ASSERT_TRUE(platform::Dir_Create(folder + "\\sub"));
  test::WriteFileText(folder + "\\file.txt", "x");
  std::vector<platform::DirEntry> entries;
  ASSERT_TRUE(platform::Dir_List(folder, entries));
  std::map<std::string, bool> seen;
  for (const auto& e : entries) seen[e.name] = e.is_dir;
  EXPECT_EQ(seen, (std::map<std::string, bool>{{".", true}, {"..", true}, {"file.txt", false}, {"sub", true}}));
  EXPECT_FALSE(platform::Dir_List(folder + "\\missing", entries));
}

// ---------------------------------------------------------------- kept files

// This test program again, as a second process: started suspended (alive until Kill, which is
// TerminateProcess, the kill -9 of Windows), or run with args to its end (Wait).
class SelfProcess {
 public:
  SelfProcess(const std::string& args, bool suspended) {
    std::string command = "\"" + test::ProgramFile() + "\" " + args;
    STARTUPINFOA si {};
    si.cb = sizeof si;
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE,
                       suspended ? CREATE_SUSPENDED : 0, nullptr, nullptr, &si, &info_)) {
      CloseHandle(info_.hThread);
    } else {
      info_.hProcess = nullptr;
    }
  }
  ~SelfProcess() { Kill(); }
  SelfProcess(const SelfProcess&) = delete;
  SelfProcess& operator=(const SelfProcess&) = delete;
  int pid() const { return info_.hProcess != nullptr ? static_cast<int>(info_.dwProcessId) : -1; }
  // The exit code once it ended (-1 when it did not start or did not end within a minute).
  int Wait() {
    if (info_.hProcess == nullptr || WaitForSingleObject(info_.hProcess, 60000) != WAIT_OBJECT_0)
      return -1;
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return static_cast<int>(code);
  }
  // Ends it at once; once this returns its id is the id of no running process.
  void Kill() {
    if (info_.hProcess == nullptr) return;
    TerminateProcess(info_.hProcess, 9);
    WaitForSingleObject(info_.hProcess, INFINITE);
    CloseHandle(info_.hProcess);
    info_.hProcess = nullptr;
  }

 private:
  PROCESS_INFORMATION info_ {};
};

class Win32KeptFiles : public DataFolderTest {
 protected:
  void TearDown() override {
    platform::hooks::SetFolderSyncObserver(nullptr);
    HomeTest::TearDown();
  }
  // The data folder without its trailing '\'.
  std::string Data() const {
    const std::string d = Paths().data_folder;
    return d.substr(0, d.size() - 1);
  }
  struct Writer {
    const char* name;
    std::string file;  // in the data folder
    std::function<bool(const char* value)> write;
  };
  std::vector<Writer> Writers() const {
    const std::string ini = Paths().ini_path;
    const std::string trno = Data() + "\\TRNOR1400.ini";
    return {
        {"ReversalRecord", "rdatR1400.dat",
         [](const char* v) {
           return Rdat_Write("R1400", reinterpret_cast<const uint8_t*>(v),
                             static_cast<int>(std::strlen(v))) > 0;
         }},
        {"Profile", "vork.ini",
         [ini](const char* v) { return platform::Profile_WriteString("VORK", "MSGNO", v, ini); }},
        {"TrnoFile", "TRNOR1400.ini",
         [trno](const char* v) { return platform::Profile_WriteString("TRNO", "NO", v, trno); }},
    };
  }
  std::string Temporary(const std::string& file, int pid, int count = 7) const {
    return Data() + "\\." + file + ".tmp-" + std::to_string(pid) + "-" + std::to_string(count);
  }
};

TEST_F(Win32KeptFiles, TemporariesOfAKilledWriterGoWithTheNextWriteThereAndLiveOnesStay) {
  for (const Writer& w : Writers()) {
    SCOPED_TRACE(w.name);
    ASSERT_TRUE(w.write("first"));
    SelfProcess killed("--gtest_list_tests", true);
    SelfProcess live("--gtest_list_tests", true);
    ASSERT_GT(killed.pid(), 0);
    ASSERT_GT(live.pid(), 0);
    const std::string killed_file = Temporary(w.file, killed.pid());
    const std::string live_file = Temporary(w.file, live.pid());
    const std::string own_file = Temporary(w.file, static_cast<int>(GetCurrentProcessId()), 999999);
    test::WriteFileText(own_file, "mine");
    test::WriteFileText(killed_file, "0034A1B2C3D4E5F60718293A4B5C6D7E8F90");
    test::WriteFileText(live_file, "0034A1B2C3D4E5F60718293A4B5C6D7E8F90");
    killed.Kill();
    test::WriteFileText(Data() + "\\.keep", "");  // not a writer's temporary: stays

    ASSERT_TRUE(w.write("second"));
    EXPECT_FALSE(fs::exists(killed_file));
    EXPECT_TRUE(fs::exists(live_file)) << "a live writer's file was pulled away";
    EXPECT_TRUE(fs::exists(Data() + "\\.keep"));

    live.Kill();
    ASSERT_TRUE(w.write("third"));
    EXPECT_FALSE(fs::exists(live_file));
    EXPECT_TRUE(fs::exists(own_file)) << "this process is alive";
    fs::remove(own_file);
  }
}

TEST_F(Win32KeptFiles, EachReplaceAndDeleteTellsTheFolderHookOnceTheNewNameIsThere) {
  for (const Writer& w : Writers()) {
    SCOPED_TRACE(w.name);
    ASSERT_TRUE(w.write("old"));
    const std::string target = Data() + "\\" + w.file;
    const std::string before = test::ReadFileText(target);
    std::vector<std::string> flushed;
    bool replaced_when_flushed = false;
    platform::hooks::SetFolderSyncObserver([&](const std::string& folder) {
      flushed.push_back(folder);
      replaced_when_flushed = test::ReadFileText(target) != before;
    });
    ASSERT_TRUE(w.write("new"));
    platform::hooks::SetFolderSyncObserver(nullptr);
    EXPECT_EQ(flushed, std::vector<std::string>{Data()});
    EXPECT_TRUE(replaced_when_flushed) << "told before the rename";
  }
  std::vector<std::string> flushed;
  platform::hooks::SetFolderSyncObserver([&](const std::string& f) { flushed.push_back(f); });
  ASSERT_TRUE(Rdat_Delete("R1400"));
  EXPECT_EQ(flushed, std::vector<std::string>{Data()});
}

TEST_F(Win32KeptFiles, LockExcludesAnotherThreadUntilItIsReleased) {
  const std::string lock_path = Data() + "\\.vork.ini.lock";
  std::atomic<bool> released{false};
  std::atomic<bool> second_had_it_early{false};
  std::thread second;
  {
    platform::FileLock first(lock_path);
    ASSERT_TRUE(first.held());
    second = std::thread([&] {
      platform::FileLock other(lock_path);
      second_had_it_early = other.held() && !released;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    released = true;
  }
  second.join();
  EXPECT_FALSE(second_had_it_early);
  EXPECT_TRUE(fs::exists(lock_path)) << "the lock file is kept";
  EXPECT_FALSE(platform::FileLock(Data() + "\\missing\\x.lock").held());
}

constexpr int kWriterThreads = 2;
constexpr int kWriterKeys = 30;
constexpr char kWriterIniVariable[] = "VORK_TEST_WRITER_INI";

// The second process of the test below: skipped unless that test started it.
TEST(Win32ProfileWriter, WritesItsKeysWhenStartedAsASecondProcess) {
  const char* ini = std::getenv(kWriterIniVariable);
  const char* p = std::getenv("VORK_TEST_WRITER_NUMBER");
  if (ini == nullptr || p == nullptr) GTEST_SKIP() << "run by ProfileWritersInSeveralProcesses...";
  EXPECT_TRUE(test::WriteProfileKeys(ini, std::atoi(p), kWriterThreads, kWriterKeys));
}

TEST_F(Win32KeptFiles, ProfileWritersInSeveralProcessesAndThreadsLoseNoKey) {
  constexpr int kProcesses = 3;  // this one and two started
  const std::string ini = Paths().ini_path;
  SetEnvironmentVariableA(kWriterIniVariable, ini.c_str());
  std::vector<std::unique_ptr<SelfProcess>> children;
  for (int p = 1; p < kProcesses; ++p) {
    SetEnvironmentVariableA("VORK_TEST_WRITER_NUMBER", std::to_string(p).c_str());
    children.push_back(std::make_unique<SelfProcess>(
        "--gtest_filter=Win32ProfileWriter.WritesItsKeysWhenStartedAsASecondProcess", false));
    ASSERT_GT(children.back()->pid(), 0);
  }
  SetEnvironmentVariableA(kWriterIniVariable, nullptr);
  SetEnvironmentVariableA("VORK_TEST_WRITER_NUMBER", nullptr);
  EXPECT_TRUE(test::WriteProfileKeys(ini, 0, kWriterThreads, kWriterKeys));
  for (auto& child : children) EXPECT_EQ(child->Wait(), 0);
  EXPECT_EQ(test::LostProfileKeys(ini, kProcesses, kWriterThreads, kWriterKeys), 0)
      << "of " << 2 * kProcesses * kWriterThreads * kWriterKeys << " keys";
}

TEST_F(Win32KeptFiles, LogLinesOfSeveralThreadsStayWhole) {
  constexpr int kThreads = 4;
  constexpr int kLines = 150;
  const std::string filler(3000, 'f');
  std::vector<std::thread> threads;
  for (int p = 0; p < kThreads; ++p) {
    threads.emplace_back([&, p] {
      for (int i = 0; i < kLines; ++i) Log_Write("[TEST]%d:%d:%s:end", p, i, filler.c_str());
    });
  }
  for (auto& th : threads) th.join();
  test::ExpectWholeLogLines(LogLines(), kThreads, kLines, filler);
}

// A folder, a pipe or a console in place of a kept file reads as "does not open".
TEST_F(Win32KeptFiles, ReadersOfAFolderAPipeOrAConsoleGetNothing) {
  std::vector<uint8_t> out;
  const std::string record = Data() + "\\rdatR1.dat";
  ASSERT_TRUE(platform::Dir_Create(record));
  EXPECT_FALSE(platform::File_Read(record, out, 64));
  uint8_t bytes[64];
  EXPECT_EQ(Rdat_Read("R1", bytes, sizeof bytes), -1);
  HANDLE pipe = CreateNamedPipeA("\\\\.\\pipe\\vork-test-reader", PIPE_ACCESS_DUPLEX,
                                 PIPE_TYPE_BYTE, 2, 64, 64, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(platform::File_Read("\\\\.\\pipe\\vork-test-reader", out, 64));
  CloseHandle(pipe);
  EXPECT_FALSE(platform::File_Read("CONIN$", out, 64));
  EXPECT_TRUE(out.empty());
}

TEST_F(Win32KeptFiles, DataFolderIsWritableAndAFileOrAMissingFolderIsNot) {
  EXPECT_TRUE(platform::Dir_IsWritable(Data()));
  EXPECT_TRUE(platform::Dir_IsWritable(Paths().data_folder));
  EXPECT_FALSE(platform::Dir_IsWritable(Data() + "\\missing"));
  test::WriteFileText(Data() + "\\file", "x");
  EXPECT_FALSE(platform::Dir_IsWritable(Data() + "\\file"));
  // The probe leaves nothing behind.
  std::vector<platform::DirEntry> entries;
  ASSERT_TRUE(platform::Dir_List(Data(), entries));
  for (const auto& e : entries) EXPECT_EQ(e.name.find(".writable"), std::string::npos) << e.name;
}

TEST_F(Win32KeptFiles, MissingDocumentsFolderIsMade) {
  fs::remove_all(home_->documents());
  std::string docs;
  ASSERT_TRUE(platform::DocumentsFolder(docs));
  EXPECT_TRUE(fs::is_directory(docs));
  EXPECT_EQ(docs, test::Native(home_->documents()));
}

}  // namespace
}  // namespace vork
