// Hex text, the field finder, key search, trimming and the three-pass wipe.
#include <cstdlib>
#include <cstring>
#include <new>

#include "state/state.h"

namespace vork {
namespace {

int DigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - 48;
  if (c >= 'A' && c <= '`') return c - 55;
  return c - 87;  // 'a'..'f'; any other character decodes to a meaningless value, never refused
}

uint8_t PairValue(const char* p) {
  return static_cast<uint8_t>(DigitValue(static_cast<unsigned char>(p[0])) * 16 +
                              DigitValue(static_cast<unsigned char>(p[1])));
}

}  // namespace

void Hex_FromBytes(const uint8_t* bytes, int len, char* out) {
  static const char kDigits[] = "0123456789ABCDEF";
  if (len < 0) len = 0;
  // The caller's area holds 2*len+1 bytes: clear the first four only when they are there.
  size_t clear = static_cast<size_t>(len) * 2 + 1;
  std::memset(out, 0, clear < 4 ? clear : 4);
  for (int i = 0; i < len; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 15];
  }
}

void Hex_DecodePairs(const char* text, int len, uint8_t* out) {
  for (int i = 0; i + 1 < len; i += 2) out[i / 2] = PairValue(text + i);
}

int Hex_ToBytes(const char* text, int len, uint8_t* out) {
  if (len <= 0) return 0;
  int start = 0;
  if (text[0] == '$') {
    start = 1;
    --len;
  }
  int count = len / 2;
  for (int i = 0; i < count; ++i) out[i] = PairValue(text + start + 2 * i);
  return count;
}

int Str_FindNth(const uint8_t* buffer, int last, uint8_t c, int n) {
  if (last < 0 || n <= 0) return 0;
  int seen = 0;
  for (int i = 0; i <= last; ++i) {
    if (buffer[i] == c && ++seen == n) return i + 1;
  }
  return 0;
}

int Mem_FindText(const uint8_t* data, int len, const char* needle, int nlen) {
  if (needle == nullptr || needle[0] == '\0' || nlen <= 0 || len <= 0) return -1;
  // Never compare past the needle's own NUL.
  size_t readable = std::strlen(needle) + 1;
  if (static_cast<size_t>(nlen) > readable) nlen = static_cast<int>(readable);
  // Every offset whose compare stays inside the data, the last one included.
  for (int i = 0; i + nlen <= len; ++i) {
    if (std::memcmp(data + i, needle, static_cast<size_t>(nlen)) == 0) return i;
  }
  return -1;
}

int Str_TrimRight(char* text) {
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
  return 0;
}

int Mem_Wipe(void* buffer, size_t size) {
  if (buffer == nullptr) return 0;
  for (int pattern : {0xAA, 0xFF, 0x00}) {
    std::memset(buffer, pattern, size);
    // The barrier tells the compiler that the bytes are read here: each pass reaches memory
    // before the next one starts, and none is folded into the last or dropped.
    __asm__ __volatile__("" : : "r"(buffer) : "memory");
  }
  return 0;
}

WipedBuffer::WipedBuffer(size_t size)
    : data_(static_cast<uint8_t*>(std::calloc(size == 0 ? 1 : size, 1))), size_(size) {
  if (data_ == nullptr) std::abort();  // out of memory: there is no way to go on safely
}

WipedBuffer::~WipedBuffer() {
  Mem_Wipe(data_, size_);
  std::free(data_);
}

}  // namespace vork
