// The terminal field (field 1): its expansion from a bare terminal id, and the id itself.
#include <cstring>

#include "security/card_scan.h"
#include "security/security.h"
#include "state/state.h"

namespace vork {
namespace {

// Copies a message to the caller's buffer, expanding its terminal field, the text between the
// first and second FS, when that holds only an id; the id can also be read back. Expansion pads
// the id to this width and appends parts that start with '#', so a '#' marks a field as expanded
// and ends the id for the reader.
constexpr int kIdMinWidth = 8;

}  // namespace

int Req_ExpandTerminalField(const uint8_t* message, int length, uint8_t* out,
                            size_t out_capacity, int variant) {
  if (length == 0) return 0;
  if (message == nullptr || out == nullptr || length < 0 || length > kSecMessageMax) return -1;
  const int fs1 = scan::FindNthIndex(message, length, scan::kFs, 1);
  const int fs2 = scan::FindNthIndex(message, length, scan::kFs, 2);
  scan::Writer w(out, out_capacity);
  // With fewer than two FS, or a '#' already in the field, the message passes through unchanged,
  // so expanding twice adds nothing.
  if (fs1 < 0 || fs2 < 0 || scan::FindFirst(message + fs1 + 1, fs2 - fs1 - 1, '#') < fs2 - fs1 - 1) {
    if (static_cast<size_t>(length) > out_capacity) return -1;
    w.Bytes(message, static_cast<size_t>(length));
    return length;
  }

  WipedBuffer poscd(kSecValueArea);
  int n = Reg_ReadValue(RegRoot::kCurrentUser, kSecTerminalKey, kSecPoscd, poscd.data(),
                        kSecValueArea);
  WipedBuffer work(kSecMessageArea + 64);
  scan::Writer e(work.data(), kSecMessageMax);
  e.Bytes(message, static_cast<size_t>(fs1 + 1));
  const int id = fs2 - fs1 - 1;
  e.Bytes(message + fs1 + 1, static_cast<size_t>(id));
  // Id "1234567", variant 1 and no stored value give "1234567 ###99#001#000000000001".
  for (int i = id; i < kIdMinWidth; ++i) e.Byte(' ');
  e.Text(variant == 2 ? "##" : "###");
  if (n > 1) {
    e.Bytes(poscd.data(), static_cast<size_t>(scan::TextLength(poscd.data(), 2)));
  } else {
    e.Text("99");
  }
  e.Text("#001#000000000001");
  e.Bytes(message + fs2, static_cast<size_t>(length - fs2));
  if (!e.ok) return -1;
  w.Bytes(work.data(), e.length);
  if (!w.ok) return -1;
  return static_cast<int>(e.length);
}

int Req_GetTerminalId(const uint8_t* message, int length, char* out, size_t out_capacity) {
  if (message == nullptr || out == nullptr || length <= 0) return 0;
  const int fs1 = scan::FindNthIndex(message, length, scan::kFs, 1);
  if (fs1 < 0) return 0;
  int fs2 = scan::FindNthIndex(message, length, scan::kFs, 2);
  // Without a second FS the field runs to the end of the message.
  if (fs2 < 0) fs2 = length;
  const int n = scan::FindFirst(message + fs1 + 1, fs2 - fs1 - 1, '#');
  if (static_cast<size_t>(n) > out_capacity) return -1;
  // No zero byte is added; padding blanks before the '#' count as part of the id.
  std::memcpy(out, message + fs1 + 1, static_cast<size_t>(n));
  return n;
}

}  // namespace vork
