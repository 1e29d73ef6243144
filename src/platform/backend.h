#pragma once
// What each backend (src/platform/posix/, src/platform/win32/) gives the code of the platform
// layer that is the same on every system (the virtual clock of the test hooks, clock.cpp); not
// part of the platform interface.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace vork::platform::backend {

LocalTime RealNow();            // the local time of day and date
int64_t RealEpochSeconds();     // seconds since 1970-01-01 UTC
uint32_t RealTickMs();          // a monotonic millisecond count, wrapping at 2^32
void RealSleepMs(uint32_t ms);  // sleeps at least ms milliseconds

// ---- the temporary files of File_WriteAtomic (src/platform/kept_files.cpp)

// A temporary file of File_WriteAtomic: "." + the file's name + kTempMarker + pid + "-" + count.
inline constexpr char kTempMarker[] = ".tmp-";
// The process id in a writer's temporary name: "." ... marker pid "-" count (the last marker of
// the name); 0 when the name is not of that form.
int TemporaryOwner(std::string_view name, std::string_view marker);
// True when no process of that id is alive (pid 0 or less: false). Each backend has its own.
bool ProcessGone(int pid);
// Removes the temporary files of File_WriteAtomic in the folder whose writing process is gone.
void RemoveStaleTemporaryFiles(const std::string& folder);
// Tells the test hook (hooks::SetFolderSyncObserver) that the folder's entries are on the disk.
void ReportFolderSynced(const std::string& folder);

}  // namespace vork::platform::backend
