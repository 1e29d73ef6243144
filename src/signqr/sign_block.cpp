// Sign images as the POS hands them over: the key text made on every encoding, the SignBlock,
// the encoders that read a picture file or picture bytes, and the operations behind the
// sign-image and DSC exports. Pictures and sign data come from outside: a picture is used only
// after its header passed the test over the bytes actually read, and every copy is bounded by
// its work area.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "signqr/signqr.h"
#include "state/state.h"

namespace vork {
namespace {

using ctl::kGs;
// The smallest reads the encoders accept: 55 rows of form A, 27 of form B, 28 of form C.
constexpr int kMinReadDk = 942;
constexpr int kMinReadDj = 500;
constexpr int kMinReadSmall = 286;
// Picture data given as "$" hex: a 1,086-byte picture, one character either way.
constexpr int kBmpHexMin = 2 * kSignBmp64Size;
constexpr int kBmpHexMax = 2 * kSignBmp64Size + 2;

bool Empty(const char* text) { return text == nullptr || text[0] == '\0'; }

// An empty path, or one that does not fit the 260-byte path area.
bool PathRefused(const char* path) {
  return Empty(path) || ::strnlen(path, kSignPathCapacity) >= kSignPathCapacity;
}

// A picture file read into its work area. The area is white (FF) wherever the file gave no
// byte, and also after the size the header declares, so that trailing bytes are never pixels.
struct PictureFile {
  WipedBuffer area{kSignFileArea};
  int count = 0;   // bytes read
  int header = 0;  // Sign_CheckBmpHeader over those bytes
};

// 0 with the picture read and its header tested; -1 for a refused path, -2 when the file does
// not open.
int LoadPicture(const char* path, PictureFile& picture) {
  if (PathRefused(path)) return -1;
  std::vector<uint8_t> bytes;
  WipeOnExit wipe(bytes);
  if (!platform::File_Read(path, bytes, kSignFileArea)) return -2;
  uint8_t* area = picture.area.data();
  std::memset(area, 0xFF, kSignFileArea);
  if (!bytes.empty()) std::memcpy(area, bytes.data(), bytes.size());
  picture.count = static_cast<int>(bytes.size());
  picture.header = Sign_CheckBmpHeader(area, picture.count);
  if (picture.header >= 0) {
    const int declared = Sign_BmpDeclaredSize(area);
    if (declared < picture.count) std::memset(area + declared, 0xFF, kSignFileArea - declared);
  }
  return 0;
}

// Forms A and B by their header, when enough of the file was read; -1 for any other.
int EncodeLoaded(PictureFile& picture, const char* key_text, uint8_t* out) {
  if (picture.header != 0) return -1;
  const uint8_t* bmp = picture.area.data();
  const int declared = Sign_BmpDeclaredSize(bmp);
  if (declared == kSignBmp64Size && picture.count >= kMinReadDk) {
    return Sign_EncodeDK(key_text, bmp, out);
  }
  if (declared == kSignBmp32Size && picture.count >= kMinReadDj) {
    return Sign_EncodeDJ(key_text, bmp, out);
  }
  return -1;
}

// Form C, doubled to form A: DK data; -1 for any other form or a short file.
int EncodeLoadedSmall(PictureFile& picture, const char* key_text, uint8_t* out) {
  if (picture.header != 2 || picture.count < kMinReadSmall) return -1;
  WipedArray<kSignBmp64Size> large;
  const uint8_t* small = picture.area.data();
  std::memcpy(large.bytes, small, kSignBmpHeaderSize);
  Sign_DoubleSmallBmp(small, large.bytes + kSignBmpHeaderSize);
  return Sign_EncodeDK(key_text, large.bytes, out);
}

// The steps of the file encoders: the key text, the file, the key seed, the header, then the
// encoding (of a 64x32 picture too when small is set). Returns n or the error result.
int EncodePictureFile(const char* path, const char* key_seed, bool small, char* key_text,
                      uint8_t* sign) {
  Sign_MakeKeyText(key_seed, key_text);
  PictureFile picture;
  if (const int r = LoadPicture(path, picture); r != 0) return r;
  if (Empty(key_seed)) return -3;
  if (picture.header < 0) return picture.header;
  if (small && picture.header == 2) return EncodeLoadedSmall(picture, key_text, sign);
  return EncodeLoaded(picture, key_text, sign);
}

// "$" and the hex of count bytes into out (2 * count + 1 characters), then a NUL when asked.
void WriteDollarHex(const uint8_t* bytes, int count, char* out, bool nul) {
  out[0] = '$';
  Hex_FromBytes(bytes, count, out + 1);
  if (nul) out[1 + 2 * count] = '\0';
}

// The SignBlock hex of n bytes of sign data into out, with its NUL; returns 2n + 115.
int WriteBlockHex(const char* key_text, const uint8_t* sign, int n, char* out) {
  WipedArray<kSignBlockMaxSize> block;
  const int size = Sign_BuildBlock(key_text, sign, n, block.bytes);
  WipedArray<kSignBlockHexMax + 1> hex;
  WriteDollarHex(block.bytes, size, hex.chars(), true);
  std::memcpy(out, hex.bytes, static_cast<size_t>(2 * size + 2));
  return 2 * size + 1;
}

// Sign data given as "$" hex or raw bytes into area (capacity bytes): the byte count, or -1
// when it would not fit.
int SignInputToBytes(const char* data, int length, uint8_t* area, int capacity) {
  if (data[0] == '$') {
    if ((length - 1) / 2 > capacity) return -1;
    return Hex_ToBytes(data, length, area);
  }
  if (length > capacity) return -1;
  std::memcpy(area, data, static_cast<size_t>(length));
  return length;
}

bool HasLetters(const uint8_t* data, int length, const char* letters) {
  return length >= 2 && data[0] == letters[0] && data[1] == letters[1];
}

// DZ data is expanded into expanded (kSignDataArea bytes), which then stands for the data.
// Returns 0, -1 when the expansion does not fit the area, -2 when the stream is cut in a run.
int ExpandIfDz(const uint8_t*& data, int& length, uint8_t* expanded) {
  if (!HasLetters(data, length, "DZ")) return 0;
  const int n = Sign_ExpandDZ(data + 2, length - 2, expanded, kSignDataArea);
  if (n < 0) return n;
  data = expanded;
  length = n;
  return 0;
}

// DK or DJ data to its picture: the picture size, a decoder code, or -99 for another form.
int DecodeForm(const char* key_text, const uint8_t* data, int length, uint8_t* bmp) {
  if (HasLetters(data, length, "DK")) return Sign_DecodeDK(key_text, data, length, bmp);
  if (HasLetters(data, length, "DJ")) return Sign_DecodeDJ(key_text, data, length, bmp);
  return -99;
}

// Steps shared by the two decoding exports after the key text and data are known.
int DecodeToFile(const char* key_text, const uint8_t* data, int length, const char* path) {
  WipedArray<kSignBmp64Size> bmp;
  const int size = DecodeForm(key_text, data, length, bmp.bytes);
  if (size < 0) return size;
  if (path != nullptr && ::strnlen(path, 3) >= 3 && !Sign_WriteFile(bmp.bytes, size, path)) {
    return kSignFileNotWritten;
  }
  return 0;
}

}  // namespace

int Bcd_FromLength(int n, uint8_t* out) {
  if (n < 0 || n > 9999) return -1;
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04d", n);
  Bcd_Pack(digits, out, 4);
  return 2;
}

void Sign_MakeKeyText(const char* key_seed, char* key_text) {
  const platform::LocalTime now = platform::Clock_Now();
  char text[kSignKeyTextSize + 1];
  std::memset(text, '0', 8);
  const size_t seed = key_seed == nullptr ? 0 : ::strnlen(key_seed, 8);
  if (seed > 0) std::memcpy(text, key_seed, seed);
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "%.2d%.2d%.2d%.2d%.2d%.2d", now.year % 100, now.month,
                now.day, now.hour, now.minute, now.second);
  std::memcpy(text + 8, stamp, 12);
  std::memcpy(text + 20, stamp, 12);
  std::memcpy(key_text, text, kSignKeyTextSize);
}

int Sign_BuildBlock(const char* key_text, const uint8_t* sign, int n, uint8_t* out) {
  out[0] = kGs;
  out[1] = 'G';
  out[2] = 'P';
  std::memcpy(out + 3, key_text, kSignKeyTextSize);
  std::memset(out + 35, ' ', 20);
  Bcd_FromLength(n, out + 55);
  std::memcpy(out + kSignBlockHeadSize, sign, static_cast<size_t>(n));
  return kSignBlockHeadSize + n;
}

int Sign_EncodeBmpFile(const char* path, const char* key_text, uint8_t* out) {
  PictureFile picture;
  if (LoadPicture(path, picture) != 0) return -1;
  return EncodeLoaded(picture, key_text, out);
}

int Sign_EncodeSmallBmpFile(const char* path, const char* key_text, uint8_t* out) {
  PictureFile picture;
  if (LoadPicture(path, picture) != 0) return -1;
  return EncodeLoadedSmall(picture, key_text, out);
}

int Sign_EncodeBmpData(const uint8_t* bmp, const char* key_text, uint8_t* out) {
  return Sign_EncodeDK(key_text, bmp, out);
}

int Vork_Bmp2SignDataImpl(const char* path, const char* key_seed, char* key_text_out,
                          char* hex_out) {
  char key_text[kSignKeyTextSize];
  WipedArray<kSignDkMaxSize> sign;
  const int n = EncodePictureFile(path, key_seed, false, key_text, sign.bytes);
  if (n < 0) return n;
  std::memcpy(key_text_out, key_text, kSignKeyTextSize);
  WipedArray<1 + 2 * kSignDkMaxSize + 1> hex;
  WriteDollarHex(sign.bytes, n, hex.chars(), false);
  std::memcpy(hex_out, hex.bytes, static_cast<size_t>(2 * n + 1));
  return 2 * n + 1;
}

int Sign_Bmp2SignDataN(const char* path, const char* key_seed, char* key_text_out,
                       char* block_hex_out) {
  char key_text[kSignKeyTextSize];
  WipedArray<kSignDkMaxSize> sign;
  const int n = EncodePictureFile(path, key_seed, true, key_text, sign.bytes);
  if (n < 0) return n;
  std::memcpy(key_text_out, key_text, kSignKeyTextSize);
  return WriteBlockHex(key_text, sign.bytes, n, block_hex_out);
}

int Vork_BmpData2SignDataImpl(const char* data, int length, const char* key_seed,
                              char* block_hex_out) {
  char key_text[kSignKeyTextSize];
  Sign_MakeKeyText(key_seed, key_text);
  WipedArray<2 * kSignBmp64Size> bmp;
  std::memset(bmp.bytes, 0xFF, sizeof bmp.bytes);  // a missing last digit reads as white
  int count = 0;
  if (data != nullptr && length >= kBmpHexMin && length <= kBmpHexMax && data[0] == '$') {
    count = Hex_ToBytes(data, length, bmp.bytes);
  } else if (data != nullptr && length == kSignBmp64Size) {
    std::memcpy(bmp.bytes, data, kSignBmp64Size);
    count = kSignBmp64Size;
  } else {
    return -1;
  }
  if (Empty(key_seed)) return -3;
  const int header = Sign_CheckBmpHeader(bmp.bytes, count);
  if (header < 0) return header;
  // The data is a 128x64 picture: a header of another form does not describe it.
  if (Sign_BmpDeclaredSize(bmp.bytes) != kSignBmp64Size) return -24;
  WipedArray<kSignDkMaxSize> sign;
  const int n = Sign_EncodeBmpData(bmp.bytes, key_text, sign.bytes);
  return WriteBlockHex(key_text, sign.bytes, n, block_hex_out);
}

int Vork_SignData2BmpImpl(const char* data, int length, const char* key_text, const char* path) {
  if (data == nullptr || length < 1) return -1;
  if (key_text == nullptr || ::strnlen(key_text, kSignKeyTextSize) < kSignKeyTextSize) return -2;
  if (path != nullptr && ::strnlen(path, kSignPathCapacity) >= kSignPathCapacity) return -1;
  WipedBuffer area(kSignDataArea);
  WipedBuffer expanded(kSignDataArea);
  int n = SignInputToBytes(data, length, area.data(), kSignDataArea);
  if (n < 0) return -1;
  const uint8_t* sign = area.data();
  if (const int r = ExpandIfDz(sign, n, expanded.data()); r != 0) return r;
  return DecodeToFile(key_text, sign, n, path);
}

int Vork_SignData2BmpNImpl(const char* data, int length, const char* path) {
  Paths_Init();
  Log_Write("======================");
  if (data == nullptr || length < 1) return -1;
  if (path != nullptr && ::strnlen(path, kSignPathCapacity) >= kSignPathCapacity) return -1;
  WipedBuffer area(kSignDataArea);
  WipedBuffer expanded(kSignDataArea);
  const int size = SignInputToBytes(data, length, area.data(), kSignDataArea);
  // The key text and the sign data lie behind the block's 57-byte head.
  if (size < kSignBlockHeadSize) return -1;
  char key_text[kSignKeyTextSize + 1] = {};
  std::memcpy(key_text, area.data() + 3, kSignKeyTextSize);
  const uint8_t* sign = area.data() + kSignBlockHeadSize;
  int n = size - kSignBlockHeadSize;
  if (const int r = ExpandIfDz(sign, n, expanded.data()); r != 0) return r;
  const size_t shown = ::strnlen(reinterpret_cast<const char*>(sign), static_cast<size_t>(n));
  Log_Write("%.*s", static_cast<int>(shown), reinterpret_cast<const char*>(sign));
  return DecodeToFile(key_text, sign, n, path);
}

int Vork_Bmp2RowDataImpl(const char* path, uint8_t* rows_out, char* hex_out) {
  PictureFile picture;
  if (const int r = LoadPicture(path, picture); r != 0) return r;
  if (picture.header < 0) return picture.header;
  // The row image is of the 128-pixel forms; a 64x32 picture's rows are half as wide.
  if (picture.header != 0) return -1;
  WipedArray<kSignRowImageSize> rows;
  Sign_BmpToRows(picture.area.data(), rows.bytes);
  WipedArray<1 + 2 * kSignRowImageSize + 1> hex;
  WriteDollarHex(rows.bytes, kSignRowImageSize, hex.chars(), false);
  std::memcpy(rows_out, rows.bytes, kSignRowImageSize);
  std::memcpy(hex_out, hex.bytes, 1 + 2 * kSignRowImageSize);
  return kSignRowImageSize;
}

int DecryptDSCImpl(const char* key_text, const char* data, int length, uint8_t* bmp_out) {
  Paths_Init();
  if (key_text == nullptr || ::strnlen(key_text, kSignKeyTextSize) < kSignKeyTextSize) return -1;
  if (data == nullptr || length < 0) return -1;
  WipedBuffer area(kSignDscArea);
  // A lone "$" is no sign data either way.
  const int n = length == 0 ? 0 : SignInputToBytes(data, length, area.data(), kSignDscArea);
  if (n < 0) return -1;
  WipedArray<kSignBmp64Size> bmp;
  int size = -1;
  if (HasLetters(area.data(), n, "DK")) size = Sign_DecodeDK(key_text, area.data(), n, bmp.bytes);
  if (HasLetters(area.data(), n, "DJ")) size = Sign_DecodeDJ(key_text, area.data(), n, bmp.bytes);
  if (size > 0) std::memcpy(bmp_out, bmp.bytes, static_cast<size_t>(size));
  return size;
}

int EncryptDSCImpl(const char* form, const char* key_text, const uint8_t* bmp, uint8_t* out) {
  Paths_Init();
  if (form == nullptr || key_text == nullptr || bmp == nullptr || out == nullptr) return -1;
  if (::strnlen(key_text, kSignKeyTextSize) < kSignKeyTextSize) return -1;
  if (std::strncmp(form, "DK", 2) == 0) return Sign_EncodeDK(key_text, bmp, out);
  if (std::strncmp(form, "DJ", 2) == 0) return Sign_EncodeDJ(key_text, bmp, out);
  return -1;
}

}  // namespace vork
