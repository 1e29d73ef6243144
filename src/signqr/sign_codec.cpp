// The sign data codec: the sign key of a key text, DK data of 128x64 pictures, DJ data of
// 128x32 pictures, and the run-length expansion of DZ data. The picture's page image is cut
// into 8-byte tiles; the present (inked) tiles travel in the clear behind a DES-enciphered tile
// bitmap and a 4-byte check value.
#include <cstring>

#include "crypto/crypto.h"
#include "settings.h"
#include "signqr/signqr.h"
#include "state/state.h"

namespace vork {
namespace {

// One form of sign data: its letters, tiles and head.
struct SignForm {
  int tiles;         // 128 (DK) or 64 (DJ)
  int bitmap_bytes;  // tiles / 8
  int head;          // 22 or 14: the tiles start here
  int page_bytes;    // 8 * tiles
  int bmp_size;      // the picture decoded
  void (*to_pages)(const uint8_t*, uint8_t*);
  void (*to_bmp)(const uint8_t*, uint8_t*);
};

constexpr SignForm kDk{128, 16, kSignDkHeadSize, kSignPages64Size, kSignBmp64Size,
                       Sign_BmpToPages64, Sign_PagesToBmp64};
constexpr SignForm kDj{64, 8, kSignDjHeadSize, kSignPages32Size, kSignBmp32Size,
                       Sign_BmpToPages32, Sign_PagesToBmp32};

// The check value's input: the bitmap folded to 8 bytes.
void FoldBitmap(const uint8_t* bitmap, int bitmap_bytes, uint8_t* f) {
  std::memcpy(f, bitmap, 8);
  for (int i = 8; i < bitmap_bytes; ++i) f[i - 8] ^= bitmap[i];
}

void XorBlock(uint8_t* f, const uint8_t* tile) {
  for (int i = 0; i < 8; ++i) f[i] ^= tile[i];
}

bool TilePresent(const uint8_t* tile) {
  for (int i = 0; i < 8; ++i) {
    if (tile[i] != 0) return true;
  }
  return false;
}

bool BitmapBit(const uint8_t* bitmap, int t) { return (bitmap[t / 8] >> (7 - t % 8)) & 1; }

int Encode(const SignForm& form, const char letters[2], const char* key_text, const uint8_t* bmp,
           uint8_t* out) {
  WipedArray<8> key;
  WipedArray<kSignPages64Size> pages;
  WipedArray<16> bitmap;
  WipedArray<8> f;
  Sign_DeriveKey(key_text, key.bytes);
  form.to_pages(bmp, pages.bytes);
  int length = form.head;
  for (int t = 0; t < form.tiles; ++t) {
    const uint8_t* tile = pages.bytes + 8 * t;
    if (!TilePresent(tile)) continue;
    bitmap.bytes[t / 8] = static_cast<uint8_t>(bitmap.bytes[t / 8] | (0x80u >> (t % 8)));
    std::memcpy(out + length, tile, 8);
    length += 8;
  }
  FoldBitmap(bitmap.bytes, form.bitmap_bytes, f.bytes);
  for (int p = form.head; p < length; p += 8) XorBlock(f.bytes, out + p);
  Des_CryptBlock(kDesEncipher, f.bytes, key.bytes, f.bytes);
  out[0] = static_cast<uint8_t>(letters[0]);
  out[1] = static_cast<uint8_t>(letters[1]);
  std::memcpy(out + 2, f.bytes + 4, 4);
  for (int b = 0; b < form.bitmap_bytes; b += 8) {
    Des_CryptBlock(kDesEncipher, bitmap.bytes + b, key.bytes, out + 6 + b);
  }
  return length;
}

int Decode(const SignForm& form, const char* key_text, const uint8_t* data, int length,
           uint8_t* bmp) {
  // The head is read unconditionally below: data shorter than it is refused first.
  if (data == nullptr || length < form.head) return kSignShortData;
  WipedArray<8> key;
  WipedArray<16> bitmap;
  WipedArray<8> f;
  WipedArray<kSignPages64Size> pages;
  Sign_DeriveKey(key_text, key.bytes);
  for (int b = 0; b < form.bitmap_bytes; b += 8) {
    Des_CryptBlock(kDesDecipher, data + 6 + b, key.bytes, bitmap.bytes + b);
  }
  int n = 0;
  for (int t = 0; t < form.tiles; ++t) n += BitmapBit(bitmap.bytes, t) ? 1 : 0;
  FoldBitmap(bitmap.bytes, form.bitmap_bytes, f.bytes);
  for (int i = 0; i < n; ++i) {
    if (length < form.head + 8 * (i + 1)) return kSignShortData;
    XorBlock(f.bytes, data + form.head + 8 * i);
  }
  Des_CryptBlock(kDesEncipher, f.bytes, key.bytes, f.bytes);
  if (std::memcmp(f.bytes + 4, data + 2, 4) != 0) return kSignCheckMismatch;
  // Every announced tile lies inside the data (tested above).
  int next = form.head;
  for (int t = 0; t < form.tiles; ++t) {
    if (!BitmapBit(bitmap.bytes, t)) continue;
    std::memcpy(pages.bytes + 8 * t, data + next, 8);
    next += 8;
  }
  form.to_bmp(pages.bytes, bmp);
  return form.bmp_size;
}

}  // namespace

void Sign_DeriveKey(const char* key_text, uint8_t* key) {
  WipedArray<8> a;
  WipedArray<8> b;
  WipedArray<8> e;
  WipedArray<8> t;
  Bcd_Pack(key_text, a.bytes, 16);
  Bcd_Pack(key_text + 16, b.bytes, 16);
  Des_CryptBlock(kDesEncipher, a.bytes, b.bytes, e.bytes);
  // The mixing table: eight groups "<byte of A><operator><byte of B>" and a blank.
  for (int i = 0; i < 8; ++i) {
    const char* group = kSignKeyMix + 4 * i;
    const uint8_t x = a.bytes[(group[0] - '0') & 7];
    const uint8_t y = b.bytes[(group[2] - '0') & 7];
    switch (group[1]) {
      case '|':
        t.bytes[i] = static_cast<uint8_t>(x | y);
        break;
      case '&':
        t.bytes[i] = static_cast<uint8_t>(x & y);
        break;
      default:
        t.bytes[i] = static_cast<uint8_t>(x ^ y);
        break;
    }
  }
  Des_CryptBlock(kDesEncipher, t.bytes, e.bytes, key);
}

int Sign_EncodeDK(const char* key_text, const uint8_t* bmp, uint8_t* out) {
  return Encode(kDk, "DK", key_text, bmp, out);
}

int Sign_EncodeDJ(const char* key_text, const uint8_t* bmp, uint8_t* out) {
  return Encode(kDj, "DJ", key_text, bmp, out);
}

int Sign_DecodeDK(const char* key_text, const uint8_t* data, int length, uint8_t* bmp) {
  return Decode(kDk, key_text, data, length, bmp);
}

int Sign_DecodeDJ(const char* key_text, const uint8_t* data, int length, uint8_t* bmp) {
  return Decode(kDj, key_text, data, length, bmp);
}

int Sign_ExpandDZ(const uint8_t* in, int count, uint8_t* out, int capacity) {
  auto is_escape = [](uint8_t c) { return (c >> 4) == 7; };
  int written = 0;
  int i = 0;
  while (i < count) {
    const uint8_t c = in[i];
    int run = 1;
    uint8_t fill = c;
    if (!is_escape(c)) {
      i += 1;
    } else if (i + 1 >= count) {
      return -2;
    } else if (!is_escape(in[i + 1])) {
      fill = in[i + 1];
      run = c & 15;
      i += 2;
    } else if (i + 2 >= count) {
      return -2;
    } else {
      fill = in[i + 1];
      run = in[i + 2];
      i += 3;
    }
    if (run > capacity - written) return -1;
    std::memset(out + written, fill, static_cast<size_t>(run));
    written += run;
  }
  return written;
}

}  // namespace vork
