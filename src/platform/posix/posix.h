#pragma once
// Helpers shared by the POSIX sources of the platform layer; not part of the platform interface.

#include <string>
#include <string_view>

#include "platform/names.h"

namespace vork::platform::posix {

// The user's home folder without a trailing '/' ("/" stays "/"): HOME, else the password
// database. false when there is none.
bool HomeFolder(std::string& out);

using platform::AsciiLower;
using platform::EqualsNoCase;

// The process id in a writer's temporary name: "." ... marker pid "-" count (the last marker of
// the name); 0 when the name is not of that form.
int TemporaryOwner(std::string_view name, std::string_view marker);
// True when no process of that id is alive (pid 0 or less: false).
bool ProcessGone(int pid);
// Removes the temporary files of File_WriteAtomic in the folder whose writing process is gone.
void RemoveStaleTemporaryFiles(const std::string& folder);
// Flushes the folder's entries to the disk (fsync of the folder).
bool SyncFolder(const std::string& folder);

}  // namespace vork::platform::posix
