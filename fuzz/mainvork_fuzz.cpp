// Fuzz target: arbitrary bytes as a telegram, a fixed-width request, a pending reversal and a
// host answer of the Main_* road, through the masked copies that go to the log. Every copy
// stays inside its area (the guard bytes behind it are never written) and is NUL-terminated;
// a telegram copy shows no byte of its card field but the first (the sent telegram's none of the
// items of a "99" card block), a fixed-width copy nothing of positions 15-64 and 89-104, an
// answer copy nothing of fields 20, 21, 33 and 34.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_home.h"
#include "txn/main_road.h"

namespace {

using vork::fuzz::kGuard;
using vork::fuzz::kGuardBytes;
using vork::ctl::kFs;

struct Area {
  explicit Area(size_t capacity) : bytes(capacity + kGuardBytes, kGuard), capacity(capacity) {}
  char* chars() { return reinterpret_cast<char*>(bytes.data()); }
  void CheckCopy(size_t n) const {
    Fuzz_Check(n < capacity || (capacity == 0 && n == 0));
    if (capacity > 0) Fuzz_Check(bytes[n] == 0);
    for (size_t i = capacity; i < bytes.size(); ++i) Fuzz_Check(bytes[i] == kGuard);
  }
  std::vector<uint8_t> bytes;
  size_t capacity;
};

// The index after the k-th FS of the n bytes, or n.
size_t AfterFs(const uint8_t* p, size_t n, int k) {
  int seen = 0;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] == kFs && ++seen == k) return i + 1;
  }
  return n;
}

void CheckTelegramCopy(const uint8_t* data, size_t size, size_t capacity, bool cut) {
  Area out(capacity);
  const size_t n = vork::Txn_MainTelegramCopy(data, size, cut, out.chars(), capacity);
  out.CheckCopy(n);
  const uint8_t* copy = out.bytes.data();
  const size_t text = strnlen(reinterpret_cast<const char*>(data), size);
  Fuzz_Check(n <= text);
  // The card field keeps its first byte; the rest is 'X' up to the third FS.
  const size_t field = AfterFs(copy, n, 2);
  if (field < n && copy[field] != kFs) {
    for (size_t i = field + 1; i < n && copy[i] != kFs; ++i) Fuzz_Check(copy[i] == 'X');
  }
  for (size_t i = 0; i < n && i <= field; ++i) Fuzz_Check(copy[i] == data[i]);
  if (!cut) return;
  // Every "99" card block behind the card field (DC1 DC1 "PO" and four digits of L) shows none of
  // its items: 'X' from block offset 107 to its end.
  for (size_t at = AfterFs(data, n, 3); at + 8 <= n; ++at) {
    const uint8_t* b = data + at;
    bool block = b[0] == 0x11 && b[1] == 0x11 && b[2] == 'P' && b[3] == 'O';
    size_t l = 0;
    for (int i = 4; i < 8 && block; ++i) {
      block = b[i] >= '0' && b[i] <= '9';
      l = l * 10 + static_cast<size_t>(b[i] - '0');
    }
    if (!block) continue;
    for (size_t i = at + 107; i < n && i < at + 8 + l; ++i) Fuzz_Check(copy[i] == 'X');
  }
}

void CheckColumnCopy(const uint8_t* data, size_t size, size_t capacity) {
  Area out(capacity);
  const size_t n = vork::Txn_MainColumnCopy(reinterpret_cast<const char*>(data), size,
                                            out.chars(), capacity);
  out.CheckCopy(n);
  const size_t text = strnlen(reinterpret_cast<const char*>(data), size);
  const size_t shown = text < 15 ? text : 15;
  for (size_t i = shown; i < n && i < shown + 44; ++i) Fuzz_Check(out.bytes[i] == 'X');
  Fuzz_Check(n <= shown + 44 + (text > 59 ? text - 59 : 0));
  // From position 59 on the copy stands where the text does: the end of the card data, the
  // expiry and the password are hidden too.
  if (text >= 59) {
    for (size_t i = 59; i < n && i < 65; ++i) Fuzz_Check(out.bytes[i] == 'X');
    for (size_t i = 89; i < n && i < 105; ++i) Fuzz_Check(out.bytes[i] == 'X');
  }
}

void CheckAnswerCopy(const uint8_t* data, size_t size, size_t capacity) {
  Area out(capacity);
  const size_t n = vork::Txn_MainAnswerCopy(data, size, out.chars(), capacity);
  out.CheckCopy(n);
  const uint8_t* copy = out.bytes.data();
  for (int k : {20, 21, 33, 34}) {
    for (size_t i = AfterFs(copy, n, k); i < n && copy[i] != kFs; ++i) Fuzz_Check(copy[i] == 'X');
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the capacity of the copies (0 to 4,095 bytes).
  const size_t capacity = (static_cast<size_t>(data[0]) << 4 | data[1] >> 4) & 0xFFF;
  data += 2;
  size -= 2;
  CheckTelegramCopy(data, size, capacity, false);
  CheckTelegramCopy(data, size, capacity, true);
  CheckColumnCopy(data, size, capacity);
  CheckAnswerCopy(data, size, capacity);
  Area request(capacity);
  request.CheckCopy(vork::Txn_MainRequestCopy(data, size, request.chars(), capacity));
  return 0;
}
