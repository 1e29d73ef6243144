#include "support/home.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/hooks.h"
#include "state/hooks.h"

namespace vork::test {
namespace fs = std::filesystem;

TempHome::TempHome() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/vork-test-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
    return;
  }
  root_ = buf.data();
  home_ = root_ + "/home";
  cwd_ = root_ + "/cwd";
  fs::create_directories(home_ + "/Documents");
  fs::create_directories(cwd_);
  fs::create_directories(root_ + "/config");

  if (const char* h = std::getenv("HOME")) {
    had_home_ = true;
    old_home_ = h;
  }
  if (const char* x = std::getenv("XDG_CONFIG_HOME")) {
    had_xdg_ = true;
    old_xdg_ = x;
  }
  setenv("HOME", home_.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
  old_cwd_ = fs::current_path().string();
  fs::current_path(cwd_);
}

TempHome::~TempHome() {
  std::error_code ec;
  if (!old_cwd_.empty()) fs::current_path(old_cwd_, ec);
  if (had_home_) setenv("HOME", old_home_.c_str(), 1); else unsetenv("HOME");
  if (had_xdg_) setenv("XDG_CONFIG_HOME", old_xdg_.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
  if (!root_.empty() && std::getenv("VORK_KEEP_TEST_HOME") == nullptr) fs::remove_all(root_, ec);
}

platform::LocalTime MakeTime(int year, int month, int day, int hour, int minute, int second) {
  platform::LocalTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  return t;
}

platform::LocalTime DefaultTestTime() { return MakeTime(2026, 3, 15, 10, 20, 30); }

void HomeTest::SetUp() {
  home_ = new TempHome();
  hooks::Paths_Reset();
  platform::hooks::ClearVirtualSleep();
  platform::hooks::SetFakeClock(DefaultTestTime());
}

void HomeTest::TearDown() {
  platform::hooks::ClearVirtualSleep();
  platform::hooks::ClearFakeClock();
  hooks::Paths_Reset();
  delete home_;
  home_ = nullptr;
}

void HomeTest::SetClock(const platform::LocalTime& t) { platform::hooks::SetFakeClock(t); }

std::string HomeTest::LogPathFor(int year, int month, int day) const {
  char name[32];
  std::snprintf(name, sizeof name, "log%04d%02d%02d.txt", year, month, day);
  return home_->data_folder() + "LOG/" + name;
}

std::string HomeTest::LogPath() const {
  platform::LocalTime t = platform::Clock_Now();
  return LogPathFor(t.year, t.month, t.day);
}

std::string HomeTest::LogText() const { return ReadFileText(LogPath()); }

std::vector<std::string> HomeTest::LogLines(const std::string& prefix) const {
  std::vector<std::string> lines;
  const std::string log = LogText();
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find("\r\n", at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    const size_t first = line.find(']');
    const size_t second = first == std::string::npos ? first : line.find(']', first + 1);
    std::string text = second == std::string::npos ? line : line.substr(second + 1);
    if (text.compare(0, prefix.size(), prefix) == 0) lines.push_back(std::move(text));
    at = end + 2;
  }
  return lines;
}

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFileText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> out;
  int hi = -1;
  for (char c : hex) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<uint8_t>(hi * 16 + v));
      hi = -1;
    }
  }
  return out;
}

std::string ToHex(const uint8_t* p, size_t n) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    s.push_back(kDigits[p[i] >> 4]);
    s.push_back(kDigits[p[i] & 15]);
  }
  return s;
}

}  // namespace vork::test
