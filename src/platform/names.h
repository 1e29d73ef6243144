#pragma once
// Name comparison shared by the backends of the platform layer (profile sections and keys,
// registry names, module names): ASCII case is ignored, every other byte compares as it is.

#include <string_view>

namespace vork::platform {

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

}  // namespace vork::platform
