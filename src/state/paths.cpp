// The data folder under the user's documents folder, built once per process.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "state/hooks.h"
#include "state/state.h"

namespace vork {
namespace {

DataPaths g_paths{};

// Joins the parts into out (kPathCapacity bytes), each '/' of b written as the platform's path
// separator; false, and out left empty, when they do not fit.
bool BuildPath(char* out, const char* a, const char* b) {
  std::string tail = b;
  for (char& c : tail) {
    if (c == '/') c = platform::kPathSeparator;
  }
  int n = std::snprintf(out, kPathCapacity, "%s%s", a, tail.c_str());
  if (n < 0 || static_cast<size_t>(n) >= kPathCapacity) {
    out[0] = '\0';
    return false;
  }
  return true;
}

// The folder that holds VORK/: the documents folder, or, when there is none or it is too long
// for the paths, the folder of the running program.
bool BaseFolder(std::string& out) {
  constexpr size_t kLongestSuffix = sizeof("/VORK/VorkDLL/LOG/log00000000.txt");
  if (platform::DocumentsFolder(out) && out.size() + kLongestSuffix <= kPathCapacity) return true;
  std::string program;
  if (!platform::ModuleFileName("", program)) return false;
  size_t slash = program.find_last_of(platform::kPathSeparators);
  out = slash == std::string::npos ? std::string(".") : program.substr(0, slash);
  return out.size() + kLongestSuffix <= kPathCapacity;
}

// Creates the folders in their order (each one's parent first); true when all are there. The
// TRLOG folder is only created: nothing of the library lives in it.
bool CreateFolders(const DataPaths& p) {
  if (p.product_folder[0] == '\0') return false;
  bool ok = platform::Dir_Create(p.product_folder);
  ok = platform::Dir_Create(p.data_folder) && ok;
  platform::Dir_Create(p.trlog_folder);
  ok = platform::Dir_Create(p.log_folder) && ok;
  return ok;
}

}  // namespace

const DataPaths& Paths() { return g_paths; }

int Paths_Init() {
  if (g_paths.ready) return 0;
  std::string base;
  DataPaths p{};
  if (BaseFolder(base)) {
    bool ok = BuildPath(p.product_folder, base.c_str(), "/VORK/") &&
              BuildPath(p.data_folder, p.product_folder, "VorkDLL/") &&
              BuildPath(p.trlog_folder, p.data_folder, "TRLOG/") &&
              BuildPath(p.log_folder, p.data_folder, "LOG/") &&
              BuildPath(p.ini_path, p.data_folder, "vork.ini") &&
              BuildPath(p.log_prefix, p.log_folder, "log");
    if (!ok) p = DataPaths{};
  }
  p.ready = 1;
  g_paths = p;
  CreateFolders(g_paths);
  return 0;
}

bool Paths_DataFolderReady() {
  if (!g_paths.ready || g_paths.data_folder[0] == '\0') return false;
  // The usual case costs no folder creation: LOG and TRLOG there as folders means that the
  // folders above them are too.
  const bool there = platform::Dir_IsWritable(g_paths.log_folder) &&
                     platform::Dir_IsWritable(g_paths.trlog_folder);
  if (!there && !CreateFolders(g_paths)) return false;
  return platform::Dir_IsWritable(g_paths.data_folder);
}

namespace hooks {
void Paths_Reset() { g_paths = DataPaths{}; }
}  // namespace hooks

}  // namespace vork
