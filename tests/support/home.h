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
  std::string documents() const { return home_ + "/Documents"; }
  std::string data_folder() const { return home_ + "/Documents/VORK/VorkDLL/"; }
  std::string registry_root() const { return root_ + "/config/vork/registry"; }

 private:
  std::string root_, home_, cwd_, old_cwd_;
  std::string old_home_, old_xdg_;
  bool had_home_ = false, had_xdg_ = false;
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

// ---------------------------------------------------------------- small helpers

std::string ReadFileText(const std::string& path);  // "" when missing
void WriteFileText(const std::string& path, const std::string& text);
std::vector<uint8_t> FromHex(const std::string& hex);  // ignores blanks
std::string ToHex(const uint8_t* p, size_t n);         // uppercase
inline std::string ToHex(const std::vector<uint8_t>& v) { return ToHex(v.data(), v.size()); }
inline std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace vork::test
