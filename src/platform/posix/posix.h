#pragma once
// Helpers shared by the POSIX sources of the platform layer; not part of the platform interface.

#include <string>
#include <string_view>

#include "platform/backend.h"
#include "platform/names.h"

namespace vork::platform::posix {

// The user's home folder without a trailing '/' ("/" stays "/"): HOME, else the password
// database. false when there is none.
bool HomeFolder(std::string& out);

using platform::AsciiLower;
using platform::EqualsNoCase;

using backend::ProcessGone;
using backend::TemporaryOwner;

// Flushes the folder's entries to the disk (fsync of the folder).
bool SyncFolder(const std::string& folder);

}  // namespace vork::platform::posix
