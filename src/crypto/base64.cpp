// Base64 of RFC 4648: the standard alphabet with '=' padding, no line breaks when encoding;
// CR LF and LF are skipped when decoding.
#include <array>
#include <bit>
#include <cstring>

#include "crypto/crypto.h"

namespace vork {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kPadValue = 64;     // '='
constexpr uint8_t kInvalidValue = 127;

// Character to value: 0..63 for the alphabet, 64 for '=', 127 for every other character.
constexpr std::array<uint8_t, 128> MakeDecodeMap() {
  std::array<uint8_t, 128> m{};
  for (auto& v : m) v = kInvalidValue;
  for (uint8_t i = 0; i < 64; ++i) m[static_cast<uint8_t>(kAlphabet[i])] = i;
  m['='] = kPadValue;
  return m;
}
constexpr auto kDecodeMap = MakeDecodeMap();

// The encoder's table: the two characters of every 12-bit value, first character first.
constexpr std::array<std::array<char, 2>, 4096> MakePairs() {
  std::array<std::array<char, 2>, 4096> t{};
  for (unsigned v = 0; v < 4096; ++v) t[v] = {kAlphabet[v >> 6], kAlphabet[v & 63]};
  return t;
}
constexpr auto kPairs = MakePairs();

// What the validation pass sees in each byte.
enum CharClass : uint8_t { kAlpha = 0, kPad, kCr, kLf, kBad };
constexpr std::array<uint8_t, 256> MakeClasses() {
  std::array<uint8_t, 256> t{};
  for (unsigned c = 0; c < 256; ++c) {
    uint8_t v = c < 128 ? kDecodeMap[c] : kInvalidValue;  // 0x80 and above are never valid
    t[c] = v < 64 ? kAlpha : v == kPadValue ? kPad : kBad;
  }
  t['\r'] = kCr;
  t['\n'] = kLf;
  return t;
}
constexpr auto kClasses = MakeClasses();

// The decoder's tables: the value of character k of a group at its place in the 24-bit group
// value; kNotAlpha (above 24 bits) for everything outside the alphabet, '=' included.
constexpr uint32_t kNotAlpha = 0x01000000u;
constexpr std::array<std::array<uint32_t, 256>, 4> MakeGroupTables() {
  std::array<std::array<uint32_t, 256>, 4> t{};
  for (int k = 0; k < 4; ++k) {
    for (unsigned c = 0; c < 256; ++c) {
      uint8_t v = c < 128 ? kDecodeMap[c] : kInvalidValue;
      t[k][c] = v < 64 ? static_cast<uint32_t>(v) << (18 - 6 * k) : kNotAlpha;
    }
  }
  return t;
}
constexpr auto kGroup = MakeGroupTables();

inline uint8_t Byte(const char* text, size_t i) { return static_cast<uint8_t>(text[i]); }

// The two fast paths below each handle half of their characters one way and half another: a
// table read per character loads the processor's memory units, byte-wise arithmetic on a
// 64-bit word its arithmetic units, and the two halves run side by side.

// True when the eight characters at p are all alphabet characters (table).
inline bool EightAlphabet(const char* p) {
  return (kClasses[Byte(p, 0)] | kClasses[Byte(p, 1)] | kClasses[Byte(p, 2)] |
          kClasses[Byte(p, 3)] | kClasses[Byte(p, 4)] | kClasses[Byte(p, 5)] |
          kClasses[Byte(p, 6)] | kClasses[Byte(p, 7)]) == kAlpha;
}

// The same test on one word: each byte is range-tested by adding constants that carry into its
// bit 7 (for bytes below 0x80 no sum reaches 0x100, so no byte disturbs the next; a byte of
// 0x80 or above fails the word by itself). OR-ing 0x20 folds 'A'..'Z' onto 'a'..'z'.
inline bool EightAlphabetWord(const char* p) {
  constexpr uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
  uint64_t x;
  std::memcpy(&x, p, 8);
  auto in_range = [](uint64_t b, unsigned lo, unsigned hi) {
    return (b + (0x80u - lo) * kOnes) & ~(b + (0x7Fu - hi) * kOnes);
  };
  uint64_t alphabet = in_range(x | 0x20 * kOnes, 'a', 'z') | in_range(x, '/', '9') |
                      in_range(x, '+', '+');
  return (((alphabet ^ kHigh) | x) & kHigh) == 0;
}

// Both halves always (no short circuit), so that they overlap.
inline bool SixteenAlphabet(const char* p) {
  return (static_cast<int>(EightAlphabetWord(p)) & static_cast<int>(EightAlphabet(p + 8))) != 0;
}

struct Scan {
  size_t plain;    // the leading run of alphabet characters
  size_t skipped;  // CR and LF characters
};

// The validation pass: 0 when every character is allowed, else the decoder's error result.
int Validate(const char* text, size_t length, Scan& scan) {
  size_t i = 0;
  while (i + 16 <= length && SixteenAlphabet(text + i)) i += 16;
  while (i + 8 <= length && EightAlphabet(text + i)) i += 8;
  while (i < length && kClasses[Byte(text, i)] == kAlpha) ++i;
  scan.plain = i;
  size_t skipped = 0;
  int pads = 0;
  while (i < length) {
    if (pads == 0) {  // the lines after a line break
      while (i + 8 <= length && EightAlphabet(text + i)) i += 8;
      if (i >= length) break;
    }
    switch (kClasses[Byte(text, i)]) {
      case kAlpha:
        if (pads > 0) return kBase64DataAfterPad;
        break;
      case kPad:
        if (++pads > 2) return kBase64TooManyPads;
        break;
      case kCr:  // only as the first half of CR LF
        if (i + 1 >= length || text[i + 1] != '\n') return kBase64BadCharacter;
        ++i;
        skipped += 2;
        break;
      case kLf:
        ++skipped;
        break;
      default:
        return kBase64BadCharacter;
    }
    ++i;
  }
  scan.skipped = skipped;
  return 0;
}

// The 24-bit value of the four alphabet characters at p, or kNotAlpha or more.
inline uint32_t GroupValue(const char* p) {
  return kGroup[0][Byte(p, 0)] | kGroup[1][Byte(p, 1)] | kGroup[2][Byte(p, 2)] |
         kGroup[3][Byte(p, 3)];
}

// The same, the four characters read as one word.
inline uint32_t GroupValueWord(const char* p) {
  uint8_t c[4];
  std::memcpy(c, p, 4);
  uint32_t w = static_cast<uint32_t>(c[0]) | static_cast<uint32_t>(c[1]) << 8 |
               static_cast<uint32_t>(c[2]) << 16 | static_cast<uint32_t>(c[3]) << 24;
  return kGroup[0][w & 0xFFu] | kGroup[1][(w >> 8) & 0xFFu] | kGroup[2][(w >> 16) & 0xFFu] |
         kGroup[3][w >> 24];
}

// w as four bytes, most significant first.
inline void StoreBe32(uint8_t* p, uint32_t w) {
  if constexpr (std::endian::native == std::endian::little) {
#if defined(__GNUC__)
    w = __builtin_bswap32(w);
#else
    w = (w >> 24) | ((w >> 8) & 0xFF00u) | ((w << 8) & 0xFF0000u) | (w << 24);
#endif
  }
  std::memcpy(p, &w, 4);
}

inline void Put3(uint8_t* out, uint32_t v) {
  out[0] = static_cast<uint8_t>(v >> 16);
  out[1] = static_cast<uint8_t>(v >> 8);
  out[2] = static_cast<uint8_t>(v);
}

}  // namespace

int Base64_EncodeBuffer(const uint8_t* data, int32_t length, char* text) {
  // The result must fit an int: at most 1,610,612,733 bytes (4 * 536,870,911 characters).
  constexpr int32_t kLongest = 1610612733;
  if (length <= 0 || length > kLongest) return 0;
  size_t n = static_cast<size_t>(length);
  char* out = text;
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t v = static_cast<uint32_t>(data[i]) << 16 | static_cast<uint32_t>(data[i + 1]) << 8 |
                 data[i + 2];
    std::memcpy(out, kPairs[v >> 12].data(), 2);
    std::memcpy(out + 2, kPairs[v & 0xFFFu].data(), 2);
    out += 4;
  }
  if (n - i == 1) {
    uint32_t v = static_cast<uint32_t>(data[i]) << 16;
    std::memcpy(out, kPairs[v >> 12].data(), 2);
    out[2] = '=';
    out[3] = '=';
    out += 4;
  } else if (n - i == 2) {
    uint32_t v = static_cast<uint32_t>(data[i]) << 16 | static_cast<uint32_t>(data[i + 1]) << 8;
    std::memcpy(out, kPairs[v >> 12].data(), 2);
    out[2] = kAlphabet[(v >> 6) & 63];
    out[3] = '=';
    out += 4;
  }
  *out = '\0';
  return static_cast<int>(out - text);
}

int Base64_DecodeBuffer(const char* text, int32_t length, uint8_t* data) {
  if (length <= 0) return 0;
  size_t n = static_cast<size_t>(length);
  Scan scan{};
  int rc = Validate(text, n, scan);
  if (rc != 0) return rc;
  if (scan.skipped == n) return 0;  // no significant character

  // From here on every character is an alphabet character, '=', CR or LF, and every '=' is at
  // the end. The leading run of alphabet characters first: each group but the last is stored
  // as four bytes, the fourth of which the next group overwrites.
  uint8_t* out = data;
  const char* p = text;
  size_t groups = scan.plain / 4;
  size_t g = 1;
  for (; g + 1 < groups; g += 2, p += 8, out += 6) {
    StoreBe32(out, GroupValue(p) << 8);  // the three bytes, then one the next group overwrites
    StoreBe32(out + 3, GroupValueWord(p + 4) << 8);
  }
  for (; g < groups; ++g, p += 4, out += 3) StoreBe32(out, GroupValue(p) << 8);
  if (groups > 0) {
    Put3(out, GroupValue(p));
    p += 4;
    out += 3;
  }

  // The rest: groups broken by line breaks, and the group that holds '='.
  size_t i = static_cast<size_t>(p - text);
  while (true) {
    uint32_t v;
    while (i + 4 <= n && (v = GroupValue(text + i)) < kNotAlpha) {
      Put3(out, v);
      out += 3;
      i += 4;
    }
    v = 0;
    int taken = 0, pads = 0;
    for (; i < n && taken < 4; ++i) {
      uint8_t c = Byte(text, i);
      if (c == '\r' || c == '\n') continue;
      if (c == '=') {
        ++pads;
      } else {
        v |= kGroup[taken][c];
      }
      ++taken;
    }
    if (taken < 4) break;  // an incomplete last group gives nothing
    // 3 bytes; 2 when the group holds the first '=', 1 when it holds both.
    uint8_t bytes[3];
    Put3(bytes, v);
    int count = 3 - pads;
    std::memcpy(out, bytes, static_cast<size_t>(count));
    out += count;
    if (pads > 0) break;
  }
  return static_cast<int>(out - data);
}

}  // namespace vork
