#pragma once
// A test's own world: a temporary home (documents folder and registry root), its own current
// directory, a frozen clock and fresh data-folder paths. Every test that touches files, the log,
// vork.ini or the registry derives its fixture from HomeTest.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vork::test {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::string& root() const { return root_; }          // everything of the test is below
  const std::string& home() const { return home_; }          // $HOME
  const std::string& cwd() const { return cwd_; }            // the process's current directory
  // The documents folder and the data folder as the library names them (the platform's
  // separator; the data folder with its trailing one).
  std::string documents() const { return home_ + kSep + "Documents"; }
  std::string data_folder() const {
    return documents() + kSep + "VORK" + kSep + "VorkDLL" + kSep;
  }
  std::string registry_root() const { return root_ + "/config/vork/registry"; }  // POSIX store
  // Moves the user's home for the rest of the test: the documents folder becomes
  // home + "/Documents" (HOME on POSIX, the shell's documents folder on Windows).
  void MoveHome(const std::string& home);

 private:
  static constexpr char kSep = platform::kPathSeparator;
  std::string root_, home_, cwd_, old_cwd_;
  std::string old_home_, old_xdg_;
  bool had_home_ = false, had_xdg_ = false;
#if defined(_WIN32)
  // The test's own HKEY_CURRENT_USER (a fresh key that the process's HKEY_CURRENT_USER is
  // mapped to), whose shell folders name documents() as the documents folder.
  std::string registry_key_;
  void* registry_handle_ = nullptr;
#endif
};

// The default frozen time of HomeTest: Sunday 2026-03-15 10:20:30.
platform::LocalTime DefaultTestTime();
platform::LocalTime MakeTime(int year, int month, int day, int hour = 0, int minute = 0,
                             int second = 0);

class HomeTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void SetClock(const platform::LocalTime& t);
  // The path of the day's log file for the frozen clock's date.
  std::string LogPath() const;
  std::string LogPathFor(int year, int month, int day) const;
  // The whole of today's log ("" when there is none).
  std::string LogText() const;
  // Today's log line by line, each without its time and process id ("[hh:mm:ss][pid]"); only
  // the lines whose text starts with prefix.
  std::vector<std::string> LogLines(const std::string& prefix = "") const;

  TempHome* home_ = nullptr;
};

// A HomeTest whose data-folder paths are built (Paths_Init) before each test: the fixture of
// every test that reaches vork.ini, the log, the record files or the registry through the library.
class DataFolderTest : public HomeTest {
 protected:
  void SetUp() override;
};

// ---------------------------------------------------------------- small helpers

// The path with each '/' written as the platform's separator, as the library writes its paths.
std::string Native(std::string path);
// The file of the running test program, and its process id.
std::string ProgramFile();
int TestProcessId();

std::string ReadFileText(const std::string& path);  // "" when missing
void WriteFileText(const std::string& path, const std::string& text);
std::vector<uint8_t> FromHex(const std::string& hex);  // ignores blanks
std::string ToHex(const uint8_t* p, size_t n);         // uppercase
inline std::string ToHex(const std::vector<uint8_t>& v) { return ToHex(v.data(), v.size()); }
inline std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace vork::test
