#include "support/home.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/hooks.h"
#include "state/hooks.h"
#include "state/state.h"

namespace vork::test {
namespace fs = std::filesystem;

#if defined(_WIN32)
TempHome::TempHome() {
  // A fresh folder under the temporary folder, named after the process and a counter.
  static std::atomic<unsigned> counter{0};
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  for (int attempt = 0; root_.empty() && attempt < 100; ++attempt) {
    const std::string name = "vork-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(counter.fetch_add(1));
    if (fs::create_directory(base / name, ec)) root_ = (base / name).string();
  }
  if (root_.empty()) {
    ADD_FAILURE() << "cannot make a temporary folder";
    return;
  }
  home_ = root_ + "\\home";
  cwd_ = root_ + "\\cwd";
  fs::create_directories(documents());
  fs::create_directories(cwd_);

  // HKEY_CURRENT_USER of this process becomes a fresh key of the real one; its User Shell
  // Folders name the test's documents folder, which the shell then reports.
  registry_key_ = "Software\\VorkTests\\" + fs::path(root_).filename().string();
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, registry_key_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS ||
      RegOverridePredefKey(HKEY_CURRENT_USER, key) != ERROR_SUCCESS) {
    ADD_FAILURE() << "cannot map HKEY_CURRENT_USER to " << registry_key_;
  }
  registry_handle_ = key;
  HKEY folders = nullptr;
  const std::string docs = documents();
  if (RegCreateKeyExA(HKEY_CURRENT_USER,
                      "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", 0,
                      nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &folders,
                      nullptr) != ERROR_SUCCESS ||
      RegSetValueExA(folders, "Personal", 0, REG_SZ, reinterpret_cast<const BYTE*>(docs.c_str()),
                     static_cast<DWORD>(docs.size() + 1)) != ERROR_SUCCESS) {
    ADD_FAILURE() << "cannot set the test's documents folder";
  }
  if (folders != nullptr) RegCloseKey(folders);
  old_cwd_ = fs::current_path().string();
  fs::current_path(cwd_);
}

TempHome::~TempHome() {
  std::error_code ec;
  if (!old_cwd_.empty()) fs::current_path(old_cwd_, ec);
  RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  if (registry_handle_ != nullptr) RegCloseKey(static_cast<HKEY>(registry_handle_));
  if (!registry_key_.empty()) RegDeleteTreeA(HKEY_CURRENT_USER, registry_key_.c_str());
  if (!root_.empty() && std::getenv("VORK_KEEP_TEST_HOME") == nullptr) fs::remove_all(root_, ec);
}

#else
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
#endif

void TempHome::MoveHome(const std::string& home) {
#if defined(_WIN32)
  const std::string docs = Native(home + "/Documents");
  HKEY folders = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER,
                    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", 0,
                    KEY_SET_VALUE, &folders) != ERROR_SUCCESS ||
      RegSetValueExA(folders, "Personal", 0, REG_SZ, reinterpret_cast<const BYTE*>(docs.c_str()),
                     static_cast<DWORD>(docs.size() + 1)) != ERROR_SUCCESS) {
    ADD_FAILURE() << "cannot move the documents folder";
  }
  if (folders != nullptr) RegCloseKey(folders);
#else
  setenv("HOME", home.c_str(), 1);
#endif
}

std::string Native(std::string path) {
  for (char& c : path) {
    if (c == '/') c = platform::kPathSeparator;
  }
  return path;
}

std::string ProgramFile() {
#if defined(_WIN32)
  char buf[MAX_PATH + 1] = {};
  DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
  return std::string(buf, n);
#else
  return fs::read_symlink("/proc/self/exe").string();
#endif
}

int TestProcessId() {
#if defined(_WIN32)
  return static_cast<int>(GetCurrentProcessId());
#else
  return static_cast<int>(getpid());
#endif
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

void DataFolderTest::SetUp() {
  HomeTest::SetUp();
  Paths_Init();
}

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
  return home_->data_folder() + "LOG" + platform::kPathSeparator + name;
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
