// Signature pictures: the header test of the three BMP forms, the header the library writes, the
// page image of the sign-data codec, the row image, the doubling of the small form and the plain
// file writer.
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "signqr/signqr.h"

namespace vork {
namespace {

constexpr int kRowBytes = 16;  // forms A and B: 128 pixels
constexpr int kSmallRowBytes = 8;
constexpr int kSmallRows = 32;

uint32_t ReadLe(const uint8_t* p, int size) {
  uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void WriteLe(uint8_t* p, uint32_t v, int size) {
  for (int i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The 62-byte header of form A (rows 64) or form B (rows 32).
void WriteHeader(uint8_t* bmp, int rows) {
  const uint32_t pixel_bytes = static_cast<uint32_t>(rows * kRowBytes);
  std::memset(bmp, 0, kSignBmpHeaderSize);
  bmp[0] = 'B';
  bmp[1] = 'M';
  WriteLe(bmp + 2, kSignBmpHeaderSize + pixel_bytes, 4);
  WriteLe(bmp + 10, kSignBmpHeaderSize, 4);
  WriteLe(bmp + 14, 40, 4);
  WriteLe(bmp + 18, 128, 4);
  WriteLe(bmp + 22, static_cast<uint32_t>(rows), 4);
  WriteLe(bmp + 26, 1, 2);
  WriteLe(bmp + 28, 1, 2);
  WriteLe(bmp + 34, pixel_bytes, 4);
  WriteLe(bmp + 38, 3780, 4);
  WriteLe(bmp + 42, 3780, 4);
  // Palette entry 0 stays 00 00 00 00 (black); entry 1 is white.
  bmp[58] = 0xFF;
  bmp[59] = 0xFF;
  bmp[60] = 0xFF;
}

// Pixel rows (bottom-up, 0 = ink) to pages (top page first, 1 = ink).
void RowsToPages(const uint8_t* bmp, int rows, uint8_t* pages) {
  std::memset(pages, 0, static_cast<size_t>(rows / 8) * 128);
  const uint8_t* pixels = bmp + kSignBmpHeaderSize;
  for (int y = 0; y < rows; ++y) {
    const uint8_t* row = pixels + (rows - 1 - y) * kRowBytes;
    uint8_t* page = pages + 128 * (y / 8);
    const uint8_t bit = static_cast<uint8_t>(1u << (y % 8));
    for (int x = 0; x < 128; ++x) {
      if ((row[x / 8] & (0x80u >> (x % 8))) == 0) page[x] |= bit;
    }
  }
}

void PagesToRows(const uint8_t* pages, int rows, uint8_t* bmp) {
  WriteHeader(bmp, rows);
  uint8_t* pixels = bmp + kSignBmpHeaderSize;
  std::memset(pixels, 0xFF, static_cast<size_t>(rows) * kRowBytes);
  for (int y = 0; y < rows; ++y) {
    uint8_t* row = pixels + (rows - 1 - y) * kRowBytes;
    const uint8_t* page = pages + 128 * (y / 8);
    const uint8_t bit = static_cast<uint8_t>(1u << (y % 8));
    for (int x = 0; x < 128; ++x) {
      if (page[x] & bit) row[x / 8] = static_cast<uint8_t>(row[x / 8] & ~(0x80u >> (x % 8)));
    }
  }
}

// Each of the four bits of a nibble written twice (1010 -> 11001100).
uint8_t DoubleNibble(unsigned nibble) {
  unsigned out = 0;
  for (int i = 0; i < 4; ++i) {
    if (nibble & (1u << i)) out |= 3u << (2 * i);
  }
  return static_cast<uint8_t>(out);
}

}  // namespace

int Sign_CheckBmpHeader(const uint8_t* bmp, int available) {
  auto has = [available](int offset, int size) { return offset + size <= available; };
  if (bmp == nullptr || !has(0, 2) || bmp[0] != 'B' || bmp[1] != 'M') return -21;
  if (!has(28, 2) || ReadLe(bmp + 28, 2) != 1) return -22;
  if (!has(6, 1) || bmp[6] != 0) return -23;
  if (!has(2, 4)) return -24;
  const uint32_t size = ReadLe(bmp + 2, 4);
  if (size != kSignBmp64Size && size != kSignBmp32Size && size != kSignBmpSmallSize) return -24;
  const uint32_t width = size == kSignBmpSmallSize ? 64 : 128;
  const uint32_t height = size == kSignBmp64Size ? 64 : 32;
  if (!has(18, 4) || ReadLe(bmp + 18, 4) != width) return -25;
  if (!has(22, 4) || ReadLe(bmp + 22, 4) != height) return -26;
  // The pixel data is read from byte 62: a picture that places it elsewhere is not of these forms.
  if (!has(10, 4) || ReadLe(bmp + 10, 4) != kSignBmpHeaderSize) return -24;
  return size == kSignBmpSmallSize ? 2 : 0;
}

int Sign_BmpDeclaredSize(const uint8_t* bmp) { return static_cast<int>(ReadLe(bmp + 2, 4)); }

void Sign_BmpToPages64(const uint8_t* bmp, uint8_t* pages) { RowsToPages(bmp, 64, pages); }
void Sign_BmpToPages32(const uint8_t* bmp, uint8_t* pages) { RowsToPages(bmp, 32, pages); }
void Sign_PagesToBmp64(const uint8_t* pages, uint8_t* bmp) { PagesToRows(pages, 64, bmp); }
void Sign_PagesToBmp32(const uint8_t* pages, uint8_t* bmp) { PagesToRows(pages, 32, bmp); }

void Sign_BmpToRows(const uint8_t* bmp, uint8_t* rows) {
  const uint8_t* pixels = bmp + kSignBmpHeaderSize;
  for (int r = 0; r < 64; ++r) {
    const uint8_t* stored = pixels + (63 - r) * kRowBytes;
    for (int i = 0; i < kRowBytes; ++i) rows[r * kRowBytes + i] = static_cast<uint8_t>(~stored[i]);
  }
}

void Sign_DoubleSmallBmp(const uint8_t* small, uint8_t* pixels) {
  const uint8_t* source = small + kSignBmpHeaderSize;
  for (int r = 0; r < kSmallRows; ++r) {
    uint8_t* row = pixels + 2 * r * kRowBytes;
    for (int i = 0; i < kSmallRowBytes; ++i) {
      const uint8_t b = source[r * kSmallRowBytes + i];
      row[2 * i] = DoubleNibble(b >> 4);
      row[2 * i + 1] = DoubleNibble(b & 15u);
    }
    std::memcpy(row + kRowBytes, row, kRowBytes);
  }
}

bool Sign_WriteFile(const uint8_t* bytes, int count, const char* path) {
  if (bytes == nullptr || count < 0 || path == nullptr || path[0] == '\0') return false;
  return platform::File_WriteAtomic(path, bytes, static_cast<size_t>(count));
}

}  // namespace vork
