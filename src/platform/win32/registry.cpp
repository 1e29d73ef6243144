// The registry on Windows: the real HKEY_CURRENT_USER. The names, limits and results follow the
// platform interface. A REG_SZ (or REG_EXPAND_SZ) value reads without its terminating NUL
// whether or not its writer stored one (RegSetValueExA with the NUL counted, as most writers do,
// or without it; Wine adds one to every text it stores), so it reads as the text the library
// stores: its bytes without a NUL. Its size, and the bound a reader's capacity sets, count the
// text without that NUL.
#include "platform/win32/win32.h"

#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace vork::platform {
namespace {

constexpr size_t kMaxKeyName = 255;
constexpr size_t kMaxValueName = 16383;
constexpr size_t kMaxValueBytes = size_t{1} << 20;

// The key path without empty components; false for a component that is too long.
bool Normalize(const std::string& key_path, std::string& out) {
  out.clear();
  size_t at = 0;
  while (at <= key_path.size()) {
    size_t end = key_path.find('\\', at);
    if (end == std::string::npos) end = key_path.size();
    if (end > at) {
      if (end - at > kMaxKeyName) return false;
      if (!out.empty()) out.push_back('\\');
      out.append(key_path, at, end - at);
    }
    at = end + 1;
  }
  return true;
}

// An open key, closed on every exit. HKEY_CURRENT_USER itself is never closed.
class Key {
 public:
  ~Key() {
    if (h_ != nullptr && h_ != HKEY_CURRENT_USER) RegCloseKey(h_);
  }
  RegStatus Open(const std::string& key_path, REGSAM access) {
    std::string path;
    if (!Normalize(key_path, path)) return RegStatus::kBadName;
    if (path.empty()) {
      h_ = HKEY_CURRENT_USER;
      return RegStatus::kOk;
    }
    LONG r = RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, access, &h_);
    if (r == ERROR_SUCCESS) return RegStatus::kOk;
    h_ = nullptr;
    return r == ERROR_FILE_NOT_FOUND ? RegStatus::kNoKey : RegStatus::kIoError;
  }
  HKEY get() const { return h_; }

 private:
  HKEY h_ = nullptr;
};

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

}  // namespace

RegStatus Registry_CreateKey(const std::string& key_path) {
  std::string path;
  if (!Normalize(key_path, path)) return RegStatus::kBadName;
  if (path.empty()) return RegStatus::kOk;
  HKEY h = nullptr;
  LONG r = RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_READ | KEY_WRITE, nullptr, &h, nullptr);
  if (r != ERROR_SUCCESS) return RegStatus::kIoError;
  RegCloseKey(h);
  return RegStatus::kOk;
}

RegStatus Registry_OpenKey(const std::string& key_path) {
  Key key;
  return key.Open(key_path, KEY_READ);
}

RegStatus Registry_QueryValue(const std::string& key_path, const std::string& value_name, void* buf,
                              size_t cap, uint32_t* type, size_t* size) {
  if (value_name.size() > kMaxValueName) return RegStatus::kBadName;
  Key key;
  RegStatus opened = key.Open(key_path, KEY_QUERY_VALUE);
  if (opened != RegStatus::kOk) return opened;
  // The value is read whole into a buffer of its own size first: whether a text ends in its
  // NUL is known only after reading.
  std::vector<uint8_t> data;
  DWORD value_type = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD n = static_cast<DWORD>(data.size());
    LONG r = RegQueryValueExA(key.get(), value_name.c_str(), nullptr, &value_type,
                              data.empty() ? nullptr : data.data(), &n);
    if (r == ERROR_FILE_NOT_FOUND) return RegStatus::kNoValue;
    if (r == ERROR_MORE_DATA || (r == ERROR_SUCCESS && data.empty() && n > 0)) {
      if (n > kMaxValueBytes + 1) return RegStatus::kIoError;  // + 1: a text's NUL
      SecureZero(data.data(), data.size());
      data.assign(n, 0);
      continue;
    }
    if (r != ERROR_SUCCESS) return RegStatus::kIoError;
    data.resize(n);
    if (IsText(value_type) && !data.empty() && data.back() == 0) data.pop_back();
    if (type != nullptr) *type = value_type;
    if (size != nullptr) *size = data.size();
    RegStatus status = RegStatus::kOk;
    if (data.size() > cap) {
      status = RegStatus::kTooLarge;
    } else if (!data.empty()) {
      std::memcpy(buf, data.data(), data.size());
    }
    SecureZero(data.data(), data.size());
    return status;
  }
  SecureZero(data.data(), data.size());
  return RegStatus::kIoError;  // the value kept growing while it was read
}

RegStatus Registry_SetValue(const std::string& key_path, const std::string& value_name,
                            uint32_t type, const void* data, size_t len) {
  if (value_name.size() > kMaxValueName) return RegStatus::kBadName;
  if (len > kMaxValueBytes) return RegStatus::kTooLarge;
  if (data == nullptr && len > 0) return RegStatus::kIoError;
  Key key;
  RegStatus opened = key.Open(key_path, KEY_SET_VALUE);
  if (opened != RegStatus::kOk) return opened;
  static const BYTE kNothing = 0;
  LONG r = RegSetValueExA(key.get(), value_name.c_str(), 0, type,
                          len == 0 ? &kNothing : static_cast<const BYTE*>(data),
                          static_cast<DWORD>(len));
  return r == ERROR_SUCCESS ? RegStatus::kOk : RegStatus::kIoError;
}

RegStatus Registry_DeleteValue(const std::string& key_path, const std::string& value_name) {
  if (value_name.size() > kMaxValueName) return RegStatus::kBadName;
  Key key;
  RegStatus opened = key.Open(key_path, KEY_SET_VALUE);
  if (opened != RegStatus::kOk) return opened;
  LONG r = RegDeleteValueA(key.get(), value_name.c_str());
  if (r == ERROR_SUCCESS) return RegStatus::kOk;
  return r == ERROR_FILE_NOT_FOUND ? RegStatus::kNoValue : RegStatus::kIoError;
}

RegStatus Registry_DeleteKey(const std::string& key_path) {
  std::string path;
  if (!Normalize(key_path, path)) return RegStatus::kBadName;
  if (path.empty()) return RegStatus::kIoError;  // HKEY_CURRENT_USER itself stays
  {
    Key key;
    RegStatus opened = key.Open(path, KEY_READ);
    if (opened != RegStatus::kOk) return opened;
    DWORD subkeys = 0;
    if (RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS ||
        subkeys > 0) {
      return RegStatus::kIoError;
    }
  }
  LONG r = RegDeleteKeyA(HKEY_CURRENT_USER, path.c_str());
  if (r == ERROR_SUCCESS) return RegStatus::kOk;
  return r == ERROR_FILE_NOT_FOUND ? RegStatus::kNoKey : RegStatus::kIoError;
}

RegStatus Registry_EnumSubkeys(const std::string& key_path, std::vector<std::string>& out) {
  out.clear();
  Key key;
  RegStatus opened = key.Open(key_path, KEY_ENUMERATE_SUB_KEYS);
  if (opened != RegStatus::kOk) return opened;
  for (DWORD index = 0;; ++index) {
    char name[kMaxKeyName + 1];
    DWORD n = sizeof name;
    LONG r = RegEnumKeyExA(key.get(), index, name, &n, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS) return RegStatus::kOk;
    if (r != ERROR_SUCCESS) return RegStatus::kIoError;
    out.emplace_back(name, n);
  }
}

}  // namespace vork::platform
