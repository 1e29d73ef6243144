// Fuzz target: arbitrary bytes as the message of the EMV path and as the data of the
// pass-through paths. The reversal telegram stays inside its area, is never longer than the
// message and ends with the CRC-16 of its bytes after STX; the masked log copy keeps its length,
// shows no byte of the card field but the first and writes nothing past the copy; the data copy
// that goes to the exchange holds at most its limit and a NUL, and refuses what does not fit.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "crypto/crypto.h"
#include "fuzz_home.h"
#include "txn/paths.h"

namespace {

using vork::fuzz::kGuard;
using vork::fuzz::kGuardBytes;
using vork::ctl::kFs;

bool GuardIntact(const std::vector<uint8_t>& area, size_t from) {
  for (size_t i = from; i < area.size(); ++i) {
    if (area[i] != kGuard) return false;
  }
  return true;
}

void CheckReversal(const uint8_t* data, size_t size) {
  const size_t capacity = size;
  std::vector<uint8_t> out(capacity + kGuardBytes, kGuard);
  const int n = vork::Txn_EmvReversal(data, static_cast<int>(size), out.data(), capacity);
  Fuzz_Check(GuardIntact(out, capacity));
  if (size < static_cast<size_t>(vork::kEmvMessageMin)) {
    Fuzz_Check(n == -1);
    return;
  }
  Fuzz_Check(n >= 3 && static_cast<size_t>(n) <= size);
  const uint16_t crc = vork::Crc16_Compute(out.data() + 1, n - 3);
  Fuzz_Check(out[static_cast<size_t>(n) - 2] == (crc >> 8) &&
             out[static_cast<size_t>(n) - 1] == (crc & 0xFF));
}

void CheckMaskCopy(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);
  copy.resize(size + kGuardBytes, kGuard);
  vork::Txn_EmvMaskCopy(copy.data(), size);
  Fuzz_Check(GuardIntact(copy, size));
  // Field 2 of the message (after its second FS): every byte after its first is 'X'.
  int seen = 0;
  size_t i = 0;
  while (i < size && seen < 2) {
    if (data[i++] == kFs) ++seen;
  }
  if (seen == 2 && i < size && data[i] != kFs) {
    for (size_t k = i + 1; k < size && data[k] != kFs; ++k) Fuzz_Check(copy[k] == 'X');
  }
}

void CheckDataCopy(const uint8_t* data, size_t size, int max_bytes, int length) {
  std::vector<uint8_t> area(static_cast<size_t>(max_bytes) + 1 + kGuardBytes, kGuard);
  std::memset(area.data(), 0, static_cast<size_t>(max_bytes) + 1);
  // Length 0 reads a text: give the copy one that ends inside the input.
  std::vector<uint8_t> text(data, data + size);
  text.push_back(0);
  const int r = vork::Txn_PathCopyRequest(text.data(), length, area.data(), max_bytes);
  Fuzz_Check(GuardIntact(area, static_cast<size_t>(max_bytes) + 1));
  const size_t n = length > 0 ? static_cast<size_t>(length)
                              : strnlen(reinterpret_cast<const char*>(text.data()), text.size());
  Fuzz_Check(r == (n > static_cast<size_t>(max_bytes) ? -1 : length));
  const int shown = vork::Txn_PathCopyLength(area.data(), length, max_bytes);
  Fuzz_Check(shown >= 0 && shown <= max_bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the data copy's limit (1 to 4,096 bytes).
  const int max_bytes = ((data[0] << 8 | data[1]) & 0xFFF) + 1;
  data += 2;
  size -= 2;
  if (size > static_cast<size_t>(vork::kEmvMessageMax)) size = vork::kEmvMessageMax;
  CheckReversal(data, size);
  CheckMaskCopy(data, size);
  CheckDataCopy(data, size, max_bytes, static_cast<int>(size));
  CheckDataCopy(data, size, max_bytes, 0);
  return 0;
}
