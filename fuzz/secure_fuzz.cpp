// Fuzz target: arbitrary bytes as a request, a pending reversal and a host answer of the
// secure-reader paths, through the masked log copies, the reversal record and the blocks the
// BMP path prepares. Every output stays inside its area (the guard bytes behind it are never
// written); a log copy is NUL-terminated and shows no byte of the card field but the first; an
// answer copy shows nothing of fields 20, 21, 33 and 34 that lie between two FS; the reversal
// keeps the message's length and its 'R'.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_home.h"
#include "txn/secure_paths.h"

namespace {

using vork::fuzz::kGuard;
using vork::fuzz::kGuardBytes;
using vork::ctl::kFs;

struct Area {
  explicit Area(size_t capacity) : bytes(capacity + kGuardBytes, kGuard), capacity(capacity) {}
  char* chars() { return reinterpret_cast<char*>(bytes.data()); }
  void CheckGuard() const {
    for (size_t i = capacity; i < bytes.size(); ++i) Fuzz_Check(bytes[i] == kGuard);
  }
  void CheckCopy(size_t n) const {
    Fuzz_Check(n < capacity || (capacity == 0 && n == 0));
    if (capacity > 0) Fuzz_Check(bytes[n] == 0);
    CheckGuard();
  }
  std::vector<uint8_t> bytes;
  size_t capacity;
};

// The index of the k-th FS of the n bytes, or n.
size_t NthFs(const uint8_t* p, size_t n, int k) {
  int seen = 0;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] == kFs && ++seen == k) return i;
  }
  return n;
}

// The card field of a copy keeps its first byte; the rest is 'X' up to the next FS.
void CheckCardMasked(const uint8_t* copy, size_t n) {
  const size_t card = NthFs(copy, n, 2);
  if (card + 1 >= n || copy[card + 1] == kFs) return;
  for (size_t i = card + 2; i < n && copy[i] != kFs; ++i) Fuzz_Check(copy[i] == 'X');
}

void CheckRequestCopy(const uint8_t* data, size_t capacity, int tail) {
  Area out(capacity);
  const size_t n = vork::Txn_SecureRequestCopy(data, tail, 128, 5, 40, out.chars(), capacity);
  out.CheckCopy(n);
  CheckCardMasked(out.bytes.data(), n);
}

void CheckPendingCopy(const uint8_t* data, size_t size, size_t capacity, size_t gs_tail) {
  Area out(capacity);
  const size_t n = vork::Txn_SecurePendingCopy(data, static_cast<int>(size), gs_tail, true,
                                               out.chars(), capacity);
  out.CheckCopy(n);
  Fuzz_Check(n <= size);
  CheckCardMasked(out.bytes.data(), n);
}

void CheckAnswerCopy(const uint8_t* data, size_t size, size_t capacity) {
  Area out(capacity);
  const size_t n =
      vork::Txn_SecureAnswerCopy(data, size, static_cast<int>(size), out.chars(), capacity);
  out.CheckCopy(n);
  const uint8_t* copy = out.bytes.data();
  if (size < 10) return;
  for (int k : {20, 21, 33, 34}) {
    const size_t open = NthFs(copy, n, k);
    const size_t close = NthFs(copy, n, k + 1);
    if (close >= n) continue;
    for (size_t i = open + 1; i < close; ++i) Fuzz_Check(copy[i] == 'X');
  }
}

void CheckReversal(const uint8_t* data, size_t size, size_t capacity) {
  Area out(capacity);
  const int length = static_cast<int>(size);
  const int r = vork::Txn_SecureFormReversal(data, length, vork::SecureTrailer::kXmodem,
                                             out.bytes.data(), capacity);
  out.CheckGuard();
  if (r < 0) {
    Fuzz_Check(length < vork::kSecureRequestMin || size > capacity);
    return;
  }
  Fuzz_Check(r == length);
  // Byte 13 is the 'R' unless the trailer of a record of 14 or 15 bytes covers it.
  Fuzz_Check(out.bytes[13] == 'R' || length < 16);
}

void CheckBlocks(const uint8_t* data, size_t size, size_t capacity, size_t emv_length) {
  Area out(capacity);
  if (emv_length > size) emv_length = size;
  const int r = vork::Txn_SecureBmpBlocks(data, static_cast<int>(size), "T0123456", "",
                                          data, static_cast<int>(emv_length), out.bytes.data(),
                                          capacity);
  out.CheckGuard();
  Fuzz_Check(r <= static_cast<int>(capacity));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vork::fuzz::Home();
  if (size < 3) return 0;
  // The first two bytes choose the capacity of the outputs (0 to 8,191 bytes), the third the
  // tail of the request copy and the length of the EMV data.
  const size_t capacity = (static_cast<size_t>(data[0]) << 5 | data[1] >> 3) & 0x1FFF;
  const size_t pick = data[2];
  data += 3;
  size -= 3;
  const int tail = static_cast<int>(pick * size / 255);
  CheckRequestCopy(data, capacity, tail);
  CheckPendingCopy(data, size, capacity, 54);
  CheckPendingCopy(data, size, capacity, 2);
  CheckAnswerCopy(data, size, capacity);
  CheckReversal(data, size, capacity);
  CheckBlocks(data, size, capacity, pick);
  return 0;
}
