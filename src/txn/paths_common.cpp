// What the EMV, sign, TRS, Trans and Down paths share: the wiped request context and the copy of
// the caller's data that goes to the exchange.
#include <cstring>

#include "state/state.h"
#include "txn/paths.h"

namespace vork {

PathContext::~PathContext() { Mem_Wipe(&ctx, sizeof ctx); }

int Txn_PathCopyLength(const uint8_t* area, int length, int max_bytes) {
  if (length > 0) return length < max_bytes ? length : max_bytes;
  return static_cast<int>(
      strnlen(reinterpret_cast<const char*>(area), static_cast<size_t>(max_bytes)));
}

int Txn_PathCopyRequest(const uint8_t* data, int length, uint8_t* area, int max_bytes) {
  if (length < 0) return -1;
  // length 0: the text, looked at one byte past the area to see whether it fits.
  const size_t n =
      length > 0 ? static_cast<size_t>(length)
                 : strnlen(reinterpret_cast<const char*>(data), static_cast<size_t>(max_bytes) + 1);
  const size_t kept = n < static_cast<size_t>(max_bytes) ? n : static_cast<size_t>(max_bytes);
  std::memcpy(area, data, kept);
  area[kept] = 0;
  return n > static_cast<size_t>(max_bytes) ? -1 : length;
}

}  // namespace vork
