// The per-card sub-key of the security program's tree.
#include "security/registry_contract.h"

#include <cstring>

namespace vork {
namespace {

bool IsAsciiAlnum(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

bool Sec_IsCardSubKey(const uint8_t* two) {
  // The checks run left to right, so an empty string fails on its NUL and the second byte is not
  // read.
  return two != nullptr && IsAsciiAlnum(two[0]) && IsAsciiAlnum(two[1]);
}

bool Sec_CardKeyPath(const uint8_t* two, char (&out)[kSecCardKeyCapacity]) {
  out[0] = '\0';
  if (!Sec_IsCardSubKey(two)) return false;
  constexpr size_t prefix = sizeof(kSecCardKeyPrefix) - 1;
  std::memcpy(out, kSecCardKeyPrefix, prefix);
  out[prefix] = static_cast<char>(two[0]);
  out[prefix + 1] = static_cast<char>(two[1]);
  out[prefix + 2] = '\\';
  // The NUL lands on the last byte of out: the prefix length plus 4 is exactly
  // kSecCardKeyCapacity.
  out[prefix + 3] = '\0';
  return true;
}

}  // namespace vork
