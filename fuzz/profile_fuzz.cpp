// The profile (INI) reader and writer on file content from outside: any bytes as the file, then
// reads of a section and key of the fuzzer's choosing with buffers of its choosing, and a write.
//
// Invariants: a read writes at most size bytes, returns less than size and ends the text at the
// result with a NUL; a shorter buffer gives the leading part of what a longer one gives; a
// write that succeeds reads back (trimmed, a pair of quotes stripped) and leaves every other key
// reading as before.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_home.h"
#include "platform/platform.h"

namespace {

using vork::fuzz::Home;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

bool SameName(std::string_view a, std::string_view b) {
  a = Trim(a);
  b = Trim(b);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A text without NUL (what a C caller can pass).
std::string Name(FuzzedDataProvider& in, size_t most) {
  std::string s = in.ConsumeRandomLengthString(most);
  s.erase(std::remove(s.begin(), s.end(), '\0'), s.end());
  return s;
}

// Reads with a buffer of exactly size bytes on the heap and checks the bounds.
std::string Read(const std::string& section, const std::string& key, const char* fallback, int size,
                 const std::string& path) {
  std::unique_ptr<char[]> out(new char[static_cast<size_t>(size > 0 ? size : 0) + 1]);
  std::memset(out.get(), 0x5A, static_cast<size_t>(size > 0 ? size : 0) + 1);
  int r = vork::platform::Profile_ReadString(section.c_str(), key.c_str(), fallback, out.get(), size, path);
  if (size <= 0) {
    Fuzz_Check(r == 0);
    Fuzz_Check(out[0] == 0x5A);
    return std::string();
  }
  Fuzz_Check(r >= 0 && r < size);
  Fuzz_Check(out[r] == '\0');
  Fuzz_Check(out[size] == 0x5A);  // the byte after the buffer (a guard of our own)
  return std::string(out.get(), static_cast<size_t>(r));
}

constexpr int kLarge = 1 << 16;  // more than any value of the inputs

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = Home().home + "/test.ini";
  FuzzedDataProvider in(data, size);
  const uint8_t flags = in.ConsumeIntegral<uint8_t>();
  std::string section = Name(in, 40);
  std::string key = Name(in, 40);
  std::string section2 = Name(in, 40);
  std::string key2 = Name(in, 40);
  std::string fallback = Name(in, 20);
  std::string value = Name(in, 60);
  const int size1 = in.ConsumeIntegralInRange<int>(-2, 300);
  std::string content = in.ConsumeRemainingBytesAsString();

  if ((flags & 1) != 0) {
    vork::platform::File_Delete(path);  // the file is missing
  } else {
    vork::fuzz::WriteFile(path, content.data(), content.size());
  }
  const char* fallback_ptr = (flags & 2) != 0 ? nullptr : fallback.c_str();
  const std::string fallback_text = fallback_ptr != nullptr ? fallback : "";

  // Reads: the whole value, then cut to the fuzzer's size, which must be its leading part.
  std::string whole = Read(section, key, fallback_ptr, kLarge, path);
  std::string cut = Read(section, key, fallback_ptr, size1, path);
  if (size1 > 0) Fuzz_Check(cut == whole.substr(0, static_cast<size_t>(size1 - 1)));
  std::string other_before = Read(section2, key2, "\x01missing", kLarge, path);

  // A write (or, with flag 4, a delete) and its effect.
  const bool remove = (flags & 4) != 0;
  bool ok = vork::platform::Profile_WriteString(section.c_str(), key.c_str(),
                                                remove ? nullptr : value.c_str(), path);
  if (!ok) return 0;
  if (!remove) {
    std::string back = Read(section, key, "\x01missing", kLarge, path);
    Fuzz_Check(back == Unquote(Trim(value)));
  }
  if (!(SameName(section, section2) && SameName(key, key2))) {
    Fuzz_Check(Read(section2, key2, "\x01missing", kLarge, path) == other_before);
  }
  return 0;
}
