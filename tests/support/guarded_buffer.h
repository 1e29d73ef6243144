#pragma once
// A caller's buffer of its contracted size with guard bytes behind it: a call
// that writes past the size it was given changes a guard byte. The fill byte
// and the guard's size are the same for every test that guards a buffer.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vork::test {

inline constexpr uint8_t kGuardFill = 0xEE;
inline constexpr size_t kGuardBytes = 64;
inline constexpr char kGuardChar = static_cast<char>(kGuardFill);  // in a text

class GuardedBuffer {
 public:
  // capacity bytes of fill, then the guard.
  explicit GuardedBuffer(size_t capacity, char fill = static_cast<char>(kGuardFill))
      : bytes_(capacity + kGuardBytes, kGuardFill), capacity_(capacity) {
    std::fill(bytes_.begin(), bytes_.begin() + static_cast<long>(capacity),
              static_cast<uint8_t>(fill));
  }

  uint8_t* data() { return bytes_.data(); }
  char* chars() { return reinterpret_cast<char*>(bytes_.data()); }
  size_t capacity() const { return capacity_; }
  uint8_t at(size_t i) const { return bytes_[i]; }

  // The first n bytes, as text and as bytes.
  std::string Take(size_t n) const {
    return std::string(bytes_.begin(), bytes_.begin() + static_cast<long>(n));
  }
  std::vector<uint8_t> Bytes(size_t n) const {
    return {bytes_.begin(), bytes_.begin() + static_cast<long>(n)};
  }
  // The text up to its NUL (within the capacity).
  std::string Text() const {
    const char* p = reinterpret_cast<const char*>(bytes_.data());
    return std::string(p, strnlen(p, capacity_));
  }
  // The buffer holds text (of length characters) and its NUL, the text cut to
  // capacity - 1 characters when the buffer is smaller.
  bool HoldsText(const char* text, size_t length) const {
    const size_t n = capacity_ > length ? length : capacity_ - 1;
    return std::memcmp(bytes_.data(), text, n) == 0 && bytes_[n] == 0;
  }
  template <class T>
  bool HoldsText(const T& t) const {
    return HoldsText(t.text, t.length);
  }

  bool GuardIntact() const {
    return UntouchedFrom(capacity_, bytes_.size(), static_cast<char>(kGuardFill));
  }
  // Every byte still the default fill (nothing written at all).
  bool Untouched() const { return UntouchedFrom(0, bytes_.size(), static_cast<char>(kGuardFill)); }
  // The bytes from from up to the capacity are still fill.
  bool UntouchedFrom(size_t from, char fill) const { return UntouchedFrom(from, capacity_, fill); }

 private:
  bool UntouchedFrom(size_t from, size_t to, char fill) const {
    for (size_t i = from; i < to; ++i) {
      if (bytes_[i] != static_cast<uint8_t>(fill)) return false;
    }
    return true;
  }
  std::vector<uint8_t> bytes_;
  size_t capacity_;
};

}  // namespace vork::test
