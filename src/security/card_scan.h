#pragma once
// Inside the security bridge: the frame bytes, the field finder over a telegram's text, the
// card-field placeholder search of the "99" and "98" merges, and the small byte writers of
// their blocks.

#include <cstddef>
#include <cstdint>

#include "state/state.h"

namespace vork::scan {

using ctl::kStx;
using ctl::kEtx;
using ctl::kDc1;
using ctl::kEm;
using ctl::kFs;
using ctl::kGs;

// Index of the first byte c in [0, end), or end.
int FindFirst(const uint8_t* msg, int end, uint8_t c);
// Index of the n-th byte c in [0, end), or -1.
int FindNthIndex(const uint8_t* msg, int end, uint8_t c, int n);

// A placeholder: a letter A, C, D, I, Q or W, '=' and the placeholder text, whose third and
// fourth characters name the card's sub-key.
enum class PlaceholderForm {
  k99,  // the first '=' after the letter; "99" is checked by the merge
  k98,  // an '=' followed by "98" and eight more digits
};
struct Placeholder {
  int text = 0;          // index of the text's first character
  bool in_card_field = false;
  uint8_t head[4] = {};  // the text's first four characters
};
constexpr int kMaxPlaceholders = 2;

// The two ranges searched: the card field (from its first byte up to FS 3) and fields 12 and 13
// (from the first byte of field 12 up to FS 14), found within the first text_end bytes. A range
// whose FS is missing is not searched. Within a range, the '=' is looked for among at most
// (range length, closing FS counted) - 4 bytes after each letter, never past the range's closing
// FS; the text must lie inside the range and its sub-key characters be [0-9A-Za-z]; a range
// gives at most one placeholder. any_digits (form k98): the card field's placeholder needs only
// "98" and its sub-key, not ten digits. Returns the count written to out.
int FindPlaceholders(const uint8_t* msg, int text_end, PlaceholderForm form, bool any_digits,
                     Placeholder (&out)[kMaxPlaceholders]);
// The placeholders of the "98" merge: form k98, the card field's digits free when the byte after
// the 8th '#' of the text is 'R'.
int FindCryptoPlaceholders(const uint8_t* msg, int text_end, Placeholder (&out)[kMaxPlaceholders]);

// The range of fields first..last: [*start, *close) with *close the index of the FS after field
// last. false when an FS is missing within text_end.
bool FieldRange(const uint8_t* msg, int text_end, int first, int last, int* start, int* close);

// Length of the text in a value area: up to its first zero byte, at most max.
int TextLength(const uint8_t* area, int max);

// An output cursor over a bounded area: every write checks the room left; once a write did not
// fit, ok is false and nothing more is written.
struct Writer {
  uint8_t* data;
  size_t capacity;
  size_t length = 0;
  bool ok = true;

  Writer(uint8_t* d, size_t cap) : data(d), capacity(cap) {}
  void Bytes(const void* p, size_t n);
  void Byte(uint8_t b) { Bytes(&b, 1); }
  void Text(const char* s);
  // The text of a value area (up to its first zero byte) padded with blanks or cut to width;
  // fallback (width characters) when the text is empty.
  void Padded(const uint8_t* area, int width, const char* fallback = nullptr);
  // n as `digits` decimal digits with leading zeros.
  void Decimal(int n, int digits);
  // The block length L: the bytes from offset 8 on, as 4 digits at offset 4.
  void PutBlockLength();
};

}  // namespace vork::scan
