#pragma once
// Helpers shared by the POSIX sources of the platform layer; not part of the platform interface.

#include <string>
#include <string_view>

namespace vork::platform::posix {

// The user's home folder without a trailing '/' ("/" stays "/"): HOME, else the password
// database. false when there is none.
bool HomeFolder(std::string& out);

// The process id in a writer's temporary name: "." ... marker pid "-" count (the last marker of
// the name); 0 when the name is not of that form.
int TemporaryOwner(std::string_view name, std::string_view marker);
// True when no process of that id is alive (pid 0 or less: false).
bool ProcessGone(int pid);
// Flushes the folder's entries to the disk (fsync of the folder).
bool SyncFolder(const std::string& folder);

inline char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace vork::platform::posix
