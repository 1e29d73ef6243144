#pragma once
// The world of a fuzz target: one temporary home per process (documents folder, data folder and
// registry root), made on the first call and removed when the process ends normally. HOME and
// XDG_CONFIG_HOME point into it and the data-folder paths are built for it, so a target never
// touches the user's own files. The folder is made under TMPDIR (scripts/fuzz.sh points it to a
// folder of its own, in memory when it can), else /tmp.
//
// Also: Fuzz_Check, a failed invariant that aborts (libFuzzer then keeps the input), and a few
// small helpers the targets share.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "state/hooks.h"
#include "state/state.h"

namespace vork::fuzz {

struct FuzzHome {
  std::string root;         // everything of the process is below
  std::string home;         // $HOME
  std::string config;       // $XDG_CONFIG_HOME
  std::string registry;     // config + "/vork/registry"
  std::string data_folder;  // <home>/Documents/VORK/VorkDLL/
  std::string log_folder;   // data folder + "LOG/"
};

namespace detail {
// Kept in static storage of its own: the atexit handler may run after FuzzHome's destructor.
inline char g_root[4096];
inline void RemoveRoot() {
  std::error_code ec;
  if (g_root[0] != '\0') std::filesystem::remove_all(g_root, ec);
}
}  // namespace detail

inline const FuzzHome& Home() {
  static const FuzzHome home = [] {
    FuzzHome h;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/vork-fuzz-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr || buf.size() >= sizeof detail::g_root) {
      std::fprintf(stderr, "fuzz: cannot make a temporary home under %s\n", pattern.c_str());
      std::abort();
    }
    h.root = buf.data();
    std::memcpy(detail::g_root, buf.data(), buf.size());
    std::atexit(detail::RemoveRoot);
    h.home = h.root + "/home";
    h.config = h.root + "/config";
    h.registry = h.config + "/vork/registry";
    std::filesystem::create_directories(h.home + "/Documents");
    std::filesystem::create_directories(h.config);
    ::setenv("HOME", h.home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", h.config.c_str(), 1);
    hooks::Paths_Reset();
    Paths_Init();
    h.data_folder = Paths().data_folder;
    h.log_folder = Paths().log_folder;
    if (h.data_folder != h.home + "/Documents/VORK/VorkDLL/") {
      std::fprintf(stderr, "fuzz: data folder is '%s', not in the temporary home\n", h.data_folder.c_str());
      std::abort();
    }
    return h;
  }();
  return home;
}

// The guard behind a caller's area: kGuardBytes bytes of kGuard that no call may change.
inline constexpr uint8_t kGuard = 0x5A;
inline constexpr size_t kGuardBytes = 16;

// Empties the log folder: every call that logs appends to today's log, which would otherwise
// grow for the whole run.
inline void ClearLog() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(Home().log_folder, ec)) {
    std::filesystem::remove_all(e.path(), ec);
  }
}

inline void WriteFile(const std::string& path, const void* data, size_t len) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
    std::abort();
  }
  if (len > 0 && std::fwrite(data, 1, len, f) != len) std::abort();
  std::fclose(f);
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  uint8_t chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
  std::fclose(f);
  return out;
}

// The part of the input up to the next zero byte, from *pos on: how a target cuts one input into
// several texts.
inline std::string NextPart(const uint8_t* data, size_t size, size_t* pos) {
  std::string part;
  while (*pos < size && data[*pos] != 0) part.push_back(static_cast<char>(data[(*pos)++]));
  if (*pos < size) ++*pos;
  return part;
}

[[noreturn]] inline void Fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "fuzz: invariant failed at %s:%d: %s\n", file, line, what);
  std::abort();
}

}  // namespace vork::fuzz

#define Fuzz_Check(cond) \
  ((cond) ? static_cast<void>(0) : ::vork::fuzz::Fail(__FILE__, __LINE__, #cond))
