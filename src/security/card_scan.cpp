// The field finder, the placeholder search and the block writer of the card merges.
#include "security/card_scan.h"

#include <cstdio>
#include <cstring>

#include "security/security.h"

namespace vork {

// Gives 0 when all n bytes are digits and -1 otherwise, so callers compare with 0 instead of
// testing for truth.
int Str_IsDigits(const uint8_t* text, int n) {
  for (int i = 0; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
  }
  return 0;
}

namespace scan {
namespace {

bool IsEntryLetter(uint8_t c) {
  return c == 'A' || c == 'C' || c == 'D' || c == 'I' || c == 'Q' || c == 'W';
}

// The placeholder whose '=' stands at eq, when its text lies before close and its sub-key is
// acceptable.
bool TakeText(const uint8_t* msg, int eq, int close, int need, bool in_card_field,
              Placeholder* out) {
  // With eq 10 and need 4 the text is bytes 11 to 14, so close must be 15 or more. Callers pass a
  // need of at least 4, which keeps the four-byte copy into head inside the range.
  if (eq + need >= close) return false;  // the text's `need` characters end before the FS
  if (!Sec_IsCardSubKey(msg + eq + 3)) return false;
  out->text = eq + 1;
  out->in_card_field = in_card_field;
  std::memcpy(out->head, msg + eq + 1, 4);
  return true;
}

// The one placeholder of the range [start, close), if any.
bool FindInRange(const uint8_t* msg, int start, int close, PlaceholderForm form, bool any_digits,
                 bool in_card_field, Placeholder* out) {
  // A range from 5 to a close of 20 gives 12, so a letter at 5 looks for '=' at 6 to 17. With
  // three bytes or fewer the window is not positive and nothing is found.
  const int window = (close - start + 1) - 4;
  for (int i = start; i < close; ++i) {
    if (!IsEntryLetter(msg[i])) continue;
    int last = i + window;
    if (last > close - 1) last = close - 1;
    for (int e = i + 1; e <= last; ++e) {
      if (msg[e] != '=') continue;
      if (form == PlaceholderForm::k99) {
        // The first '=' after the letter is its placeholder, or none.
        if (TakeText(msg, e, close, 4, in_card_field, out)) return true;
        // Gives up this letter only; a later letter starts its own search and may reach the same
        // '='.
        break;
      }
      if (e + 2 >= close || msg[e + 1] != '9' || msg[e + 2] != '8') continue;
      // The bound is tested first so that the digit check does not read past the closing FS.
      bool digits = e + 10 < close && Str_IsDigits(msg + e + 1, 10) == 0;
      if (digits && TakeText(msg, e, close, 10, in_card_field, out)) return true;
      if (any_digits && TakeText(msg, e, close, 4, in_card_field, out)) return true;
    }
  }
  return false;
}

}  // namespace

int FindFirst(const uint8_t* msg, int end, uint8_t c) {
  for (int i = 0; i < end; ++i) {
    if (msg[i] == c) return i;
  }
  return end;
}

int FindNthIndex(const uint8_t* msg, int end, uint8_t c, int n) {
  if (end <= 0) return -1;
  return Str_FindNth(msg, end - 1, c, n) - 1;
}

bool FieldRange(const uint8_t* msg, int text_end, int first, int last, int* start, int* close) {
  // Field n starts after the n-th FS, so fields 12 to 13 lie between FS 12 and FS 14. An empty
  // field gives start equal to close.
  int open = FindNthIndex(msg, text_end, kFs, first);
  int shut = FindNthIndex(msg, text_end, kFs, last + 1);
  if (open < 0 || shut < 0) return false;
  *start = open + 1;
  *close = shut;
  return true;
}

int FindPlaceholders(const uint8_t* msg, int text_end, PlaceholderForm form, bool any_digits,
                     Placeholder (&out)[kMaxPlaceholders]) {
  int count = 0;
  int start = 0, close = 0;
  if (FieldRange(msg, text_end, 2, 2, &start, &close) &&
      FindInRange(msg, start, close, form, any_digits, true, &out[count])) {
    ++count;
  }
  // Without a card field placeholder this one takes slot 0, so in_card_field tells the origin, not
  // the slot.
  if (FieldRange(msg, text_end, 12, 13, &start, &close) &&
      FindInRange(msg, start, close, form, false, false, &out[count])) {
    ++count;
  }
  return count;
}

int FindCryptoPlaceholders(const uint8_t* msg, int text_end, Placeholder (&out)[kMaxPlaceholders]) {
  const int hash8 = FindNthIndex(msg, text_end, '#', 8);
  const bool any_digits = hash8 >= 0 && hash8 + 1 < text_end && msg[hash8 + 1] == 'R';
  return FindPlaceholders(msg, text_end, PlaceholderForm::k98, any_digits, out);
}

int TextLength(const uint8_t* area, int max) {
  int n = 0;
  while (n < max && area[n] != 0) ++n;
  return n;
}

void Writer::Bytes(const void* p, size_t n) {
  // length stays within capacity, so the subtraction cannot wrap.
  if (!ok || n > capacity - length) {
    ok = false;
    return;
  }
  if (n > 0) std::memcpy(data + length, p, n);
  length += n;
}

void Writer::Text(const char* s) { Bytes(s, std::strlen(s)); }

void Writer::Padded(const uint8_t* area, int width, const char* fallback) {
  int n = TextLength(area, width);
  if (n == 0 && fallback != nullptr) {
    // Copies width bytes without looking for a zero byte, so fallback must hold that many.
    Bytes(fallback, static_cast<size_t>(width));
    return;
  }
  Bytes(area, static_cast<size_t>(n));
  for (int i = n; i < width; ++i) Byte(' ');
}

void Writer::Decimal(int n, int digits) {
  char text[16];
  // 128 in 4 digits becomes "0128"; text has room for at most 15 digits.
  std::snprintf(text, sizeof text, "%0*d", digits, n);
  Bytes(text, static_cast<size_t>(digits));
}

void Writer::PutBlockLength() {
  if (!ok || length < 8) return;
  char text[16];
  std::snprintf(text, sizeof text, "%04d", static_cast<int>(length - 8));
  // Overwrites bytes already written and leaves length alone, so this comes after the last write.
  // A block of 107 bytes gets "0099".
  std::memcpy(data + 4, text, 4);
}

}  // namespace scan
}  // namespace vork
