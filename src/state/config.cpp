// The configuration store: INI keys through the profile functions and registry values under
// HKEY_CURRENT_USER, the only root.
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "state/state.h"

namespace vork {
namespace {

// Reads and writes settings in INI files and in per-user registry values: each call checks and
// normalises its arguments, then hands the work to the platform layer. The INI calls pass the
// section name through Section first. The registry calls refuse a null subkey or another root
// before they reach the platform, and turn its status into a byte count, 0 or -1. Nothing is kept
// between calls, so they need no set order.
constexpr size_t kSectionMaxChars = 100;
constexpr int kRegWorkBytes = 1024;

// The section rule: "" (or none) -> "VORK", longer than 100 characters -> its first 100.
struct Section {
  char text[kSectionMaxChars + 1];
  explicit Section(const char* name) {
    if (name == nullptr || name[0] == '\0') name = "VORK";
    // strnlen stops at 100, so the copy and its NUL fit the 101 bytes. Two longer names that
    // differ only after character 100 share one section.
    size_t n = strnlen(name, kSectionMaxChars);
    std::memcpy(text, name, n);
    text[n] = '\0';
  }
};

// A std::string must not be built from a null pointer, so a null value name becomes an empty one.
std::string Text(const char* s) { return s != nullptr ? std::string(s) : std::string(); }

}  // namespace

// out needs room for kIniReadCapacity bytes: that size is passed on, and the caller has no way to
// give a smaller one.
int Ini_ReadString(const char* section, const char* key, const char* ini_path, char* out) {
  if (out == nullptr) return 0;
  if (ini_path == nullptr) {
    out[0] = '\0';
    return 0;
  }
  Section s(section);
  return platform::Profile_ReadString(s.text, key, "", out, kIniReadCapacity, ini_path);
}

bool Ini_WriteString(const char* section, const char* key, const char* ini_path,
                     const char* value) {
  if (ini_path == nullptr) return false;
  Section s(section);
  return platform::Profile_WriteString(s.text, key, value, ini_path);
}

// A value that fills the whole buffer (or more) would leave no terminating zero behind it, so it
// reads as missing: every value read here is terminated.
int Reg_ReadValue(RegRoot root, const char* subkey, const char* value_name, void* out, int size) {
  if (out == nullptr || size <= 0) return -1;
  // Cleared before the root and subkey checks, so a refusal there still leaves zeros in out.
  std::memset(out, 0, static_cast<size_t>(size));
  if (root != RegRoot::kCurrentUser || subkey == nullptr) return -1;
  uint32_t type = 0;
  size_t got = 0;
  // Offering size - 1 bytes keeps the last zero from memset in place: a 16-byte buffer takes at
  // most 15. The stored type is not passed back to the caller.
  platform::RegStatus s = platform::Registry_QueryValue(subkey, Text(value_name), out,
                                                        static_cast<size_t>(size) - 1, &type, &got);
  if (s != platform::RegStatus::kOk) return -1;
  return static_cast<int>(got);
}

int Reg_WriteValue(RegRoot root, const char* subkey, const char* value_name, int type,
                   const char* text, const void* bytes, int byte_count, uint32_t number) {
  if (root != RegRoot::kCurrentUser || subkey == nullptr) {
    Log_Write("[REG ][WRITE FAIL][no key]");
    return -1;
  }
  std::string name = Text(value_name);
  WipedBuffer work(kRegWorkBytes);
  // The key is created before the value is checked, so a refused binary or a null text returns -1
  // with the key already created.
  platform::RegStatus s = platform::Registry_CreateKey(subkey);
  if (s != platform::RegStatus::kOk) {
    Log_Write("[REG ][CREATE FAIL][%.100s][%d]", subkey, static_cast<int>(s));
    return -1;
  }
  if (type == static_cast<int>(platform::kRegDword)) {
    uint8_t* p = work.data();
    // Lowest byte first, whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(number >> (8 * i));
    s = platform::Registry_SetValue(subkey, name, platform::kRegDword, p, 4);
  } else if (type == static_cast<int>(platform::kRegBinary)) {
    // A null pointer is accepted with a count of 0; 1024 bytes still fit in work, 1025 are
    // refused.
    if (byte_count < 0 || byte_count > kRegWorkBytes || (bytes == nullptr && byte_count > 0)) {
      Log_Write("[REG ][WRITE FAIL][%.100s][%.100s][%d bytes refused]", subkey, name.c_str(),
                byte_count);
      return -1;
    }
    if (byte_count > 0) std::memcpy(work.data(), bytes, static_cast<size_t>(byte_count));
    s = platform::Registry_SetValue(subkey, name, platform::kRegBinary, work.data(),
                                    static_cast<size_t>(byte_count));
  } else {
    if (text == nullptr) {
      Log_Write("[REG ][WRITE FAIL][%.100s][%.100s][no text]", subkey, name.c_str());
      return -1;
    }
    // Text goes straight from the caller's memory, so the kRegWorkBytes limit does not apply to
    // it.
    s = platform::Registry_SetValue(subkey, name, static_cast<uint32_t>(type), text,
                                    std::strlen(text));
  }
  if (s != platform::RegStatus::kOk) {
    Log_Write("[REG ][WRITE FAIL][%.100s][%.100s][%d]", subkey, name.c_str(), static_cast<int>(s));
    return -1;
  }
  return 0;
}

int Reg_DeleteValue(RegRoot root, const char* subkey, const char* value_name) {
  if (root != RegRoot::kCurrentUser || subkey == nullptr) return -1;
  // Unlike in Reg_WriteValue, a failure is not logged; the caller sees just the -1.
  platform::RegStatus s = platform::Registry_DeleteValue(subkey, Text(value_name));
  return s == platform::RegStatus::kOk ? 0 : -1;
}

int Reg_DeleteKey(RegRoot root, const char* subkey) {
  if (root != RegRoot::kCurrentUser || subkey == nullptr) return -1;
  return platform::Registry_DeleteKey(subkey) == platform::RegStatus::kOk ? 0 : -1;
}

}  // namespace vork
