// What both backends' atomic replace shares: the names of writers' temporary files, the removal
// of those whose writer is gone, and the test hook that sees a replace reach the disk.
#include <cstdio>
#include <mutex>

#include "platform/backend.h"
#include "platform/hooks.h"
#include "platform/platform.h"

namespace vork::platform {
namespace {

struct SyncObserver {
  std::mutex mutex;
  hooks::FolderSyncObserver observer;
};

SyncObserver& FolderSyncs() {
  static SyncObserver s;
  return s;
}

}  // namespace

namespace backend {

int TemporaryOwner(std::string_view name, std::string_view marker) {
  if (name.size() < 2 || name[0] != '.') return 0;
  size_t at = name.rfind(marker);
  if (at == std::string_view::npos) return 0;
  std::string_view rest = name.substr(at + marker.size());
  size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size() || dash > 9) return 0;
  int pid = 0;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (i == dash) continue;
    if (rest[i] < '0' || rest[i] > '9') return 0;
    if (i < dash) pid = pid * 10 + (rest[i] - '0');
  }
  return pid;
}

void RemoveStaleTemporaryFiles(const std::string& folder) {
  std::vector<DirEntry> entries;
  if (!Dir_List(folder, entries)) return;
  for (const DirEntry& e : entries) {
    if (e.is_dir || !ProcessGone(TemporaryOwner(e.name, kTempMarker))) continue;
    std::remove((folder + kPathSeparator + e.name).c_str());
  }
}

void ReportFolderSynced(const std::string& folder) {
  SyncObserver& s = FolderSyncs();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.observer) s.observer(folder);
}

}  // namespace backend

namespace hooks {
void SetFolderSyncObserver(FolderSyncObserver observer) {
  SyncObserver& s = FolderSyncs();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.observer = std::move(observer);
}
}  // namespace hooks

}  // namespace vork::platform
