#pragma once
// Signature images and QR data: what the other areas may use.

#include <cstdint>

namespace vork {

// ---------------------------------------------------------------- EMV QR reader

// QrTerminalData, the caller's text of at least kQrTerminalDataMin characters:
//   [0] not read, [1] transaction type digit, [2..15] YYYYMMDDHHMMSS, [16..24] amount (9 digits),
//   [25..32] terminal serial number.
constexpr int kQrTerminalDataMin = 33;

// Work areas: the decoded payload, every tag value read, and one chip-data block.
constexpr int kQrPayloadCapacity = 1024;
constexpr int kQrValueCapacity = 256;
constexpr int kQrChipBlockCapacity = 256;

// QrChipRecord: QrAidRecord ("Q", blank, blank, brand letter, "0", "u"), the track-2 text
// (digits and "=", zero bytes to the full field), the block length n as "%04d" packed into two
// BCD bytes, then the n bytes of the chip-data block.
constexpr int kQrAidRecordSize = 6;
constexpr int kQrTrack2Offset = kQrAidRecordSize;
constexpr int kQrTrack2FieldSize = 40;
constexpr int kQrBlockLengthOffset = kQrTrack2Offset + kQrTrack2FieldSize;  // 46
constexpr int kQrBlockOffset = kQrBlockLengthOffset + 2;                    // 48
constexpr int kQrChipRecordCapacity = kQrBlockOffset + kQrChipBlockCapacity;  // 304

// Reads the Base64 QR text (qr_len characters) and writes the QrChipRecord of one application
// template into out, which holds kQrChipRecordCapacity bytes; *out_len receives its length.
// Mode 1 prefers the last template of brand letter "L" after the first one; any other mode
// takes the first template. Returns 1 (a record written), 0 (terminal data shorter than
// kQrTerminalDataMin, or no application template) or -1 (the payload cannot be read).
// Diagnostics go to standard output.
int Qr_GetChipData(const char* qr_text, int qr_len, const char* terminal_data, uint8_t* out,
                   int* out_len, int mode);

// The value of tag 9F60 of the first application template, into out (kQrValueCapacity bytes,
// no NUL added); *out_len receives its length. Returns 1, 0 (no template, or no 9F60 in the
// first one) or -1.
int Qr_GetUplanData(const char* qr_text, int qr_len, uint8_t* out, int* out_len);

// Packs count characters two to a byte, the first in the high nibble: characters below ':'
// give their low four bits (digits their value, a blank 0), "A"-"F" and "a"-"f" give 10-15, any
// other character 0. An odd count leaves the low nibble of the last byte 0. Writes
// (count + 1) / 2 bytes and reads exactly count characters.
void Bcd_Pack(const char* text, uint8_t* out, int count);

// ---------------------------------------------------------------- signature images

// Picture forms: Windows BMP, 1 bit per pixel, two-colour palette (entry 0 black, entry 1 white),
// pixel data from byte 62, rows bottom-up, most significant bit leftmost, a 0 bit is ink.
//   form A 128 x 64, 1,086 bytes; form B 128 x 32, 574 bytes (both written here);
//   form C 64 x 32, 318 bytes (only read).
constexpr int kSignBmpHeaderSize = 62;
constexpr int kSignBmp64Size = 1086;
constexpr int kSignBmp32Size = 574;
constexpr int kSignBmpSmallSize = 318;
// Page image: pages of eight pixel rows, top page first, one byte per column, bit 0 the page's
// top row, 1 = ink. Pixel (x, y) from the top left is bit (y % 8) of byte 128 * (y / 8) + x.
constexpr int kSignPages64Size = 1024;
constexpr int kSignPages32Size = 512;
// Row image: form A's 64 rows of 16 bytes top-down, every byte inverted (1 = ink).
constexpr int kSignRowImageSize = 1024;

// Header test over the available bytes present at bmp (bytes 0 to 29 are looked at). The first
// failing test decides: -21 not "BM"; -22 bits per pixel (bytes 28-29) not 1; -23 byte 6 not 0;
// -24 file size (bytes 2-5) neither 1086, 574 nor 318; -25 width (bytes 18-21) not 128 (64 for
// 318); -26 height (bytes 22-25) not 64 for 1086, not 32 for 574 and 318; -24 pixel data offset
// (bytes 10-13) not 62. A field whose bytes are not all present fails its test. Returns 0 for
// forms A and B, 2 for form C.
int Sign_CheckBmpHeader(const uint8_t* bmp, int available);
// The file-size field of a picture that passed the header test.
int Sign_BmpDeclaredSize(const uint8_t* bmp);

// Picture bytes (form A: 1,086, form B: 574 readable; the header is not looked at) to the page
// image (1,024 / 512 bytes), and back: the header of the form and its pixel rows.
void Sign_BmpToPages64(const uint8_t* bmp, uint8_t* pages);
void Sign_BmpToPages32(const uint8_t* bmp, uint8_t* pages);
void Sign_PagesToBmp64(const uint8_t* pages, uint8_t* bmp);
void Sign_PagesToBmp32(const uint8_t* pages, uint8_t* bmp);
// Form A picture bytes (1,086 readable) to the 1,024-byte row image.
void Sign_BmpToRows(const uint8_t* bmp, uint8_t* rows);
// The 256 pixel bytes of a form C picture (from byte 62 of small) doubled in both directions
// into the 1,024 pixel bytes of form A (pixels, written from pixels[0]).
void Sign_DoubleSmallBmp(const uint8_t* small, uint8_t* pixels);
// Replaces the file with count bytes (atomically); false when it could not be written.
bool Sign_WriteFile(const uint8_t* bytes, int count, const char* path);
// The result of the decoding exports when the picture file could not be written.
constexpr int kSignFileNotWritten = -3;

// ---------------------------------------------------------------- sign data codec

// Key text: 32 characters, the caller's id (8, written over "00000000") and YYMMDDHHMMSS twice.
constexpr int kSignKeyTextSize = 32;
// DK data (form A): "DK", 4-byte check value, DES of the 16-byte tile bitmap, the present tiles.
// DJ data (form B): "DJ", check value, DES of the 8-byte bitmap, the present tiles.
constexpr int kSignDkHeadSize = 22;
constexpr int kSignDjHeadSize = 14;
constexpr int kSignDkMaxSize = kSignDkHeadSize + 8 * 128;  // 1,046
constexpr int kSignDjMaxSize = kSignDjHeadSize + 8 * 64;   // 526
// Decoding results besides the picture size.
constexpr int kSignCheckMismatch = -1;
constexpr int kSignShortData = -2;

// The 8-byte sign key of the first 32 characters of key_text.
void Sign_DeriveKey(const char* key_text, uint8_t* key);
// Encoders: the picture's pixel data (from byte 62; the header is not tested) to sign data in
// out (at least kSignDkMaxSize / kSignDjMaxSize bytes). Return 22 + 8n / 14 + 8n.
int Sign_EncodeDK(const char* key_text, const uint8_t* bmp, uint8_t* out);
int Sign_EncodeDJ(const char* key_text, const uint8_t* bmp, uint8_t* out);
// Decoders of length bytes of sign data (the letters are not tested) to a form A picture of
// 1,086 bytes / a form B picture of 574 bytes in bmp. Return the picture size, or
// kSignCheckMismatch, or kSignShortData (data shorter than its head or than its bitmap
// announces). Nothing is written to bmp on failure.
int Sign_DecodeDK(const char* key_text, const uint8_t* data, int length, uint8_t* bmp);
int Sign_DecodeDJ(const char* key_text, const uint8_t* data, int length, uint8_t* bmp);
// Expands the DZ stream (the count bytes after the letters "DZ") into out (capacity bytes).
// Returns the expanded length; -1 when it would pass capacity; -2 when the stream ends inside a
// run (an escape byte without its fill or count byte).
int Sign_ExpandDZ(const uint8_t* in, int count, uint8_t* out, int capacity);

// ---------------------------------------------------------------- sign blocks and the file encoders

// SignBlock: GS, "GP", the key text (32), 20 blanks, the sign data length as two BCD bytes,
// the sign data.
constexpr int kSignBlockHeadSize = 57;
constexpr int kSignBlockMaxSize = kSignBlockHeadSize + kSignDkMaxSize;  // 1,103
// "$" and the hex of the longest sign block: 2,207 characters (the callers add the NUL).
constexpr int kSignBlockHexMax = 1 + 2 * kSignBlockMaxSize;
// Work areas of the exports.
constexpr int kSignDataArea = 2500;     // sign data and sign blocks given to the decoders
constexpr int kSignDscArea = 2048;      // sign data given to DecryptDSC
constexpr int kSignFileArea = 2400;     // a picture file read
constexpr int kSignPathCapacity = 260;  // a BMP path: at most 259 characters

// "%04d" of n (0..9999) packed into two BCD bytes (1046 gives 10 46). Returns 2; -1 (nothing
// written) for n outside 0..9999.
int Bcd_FromLength(int n, uint8_t* out);
// The 32 characters of the key text of key_seed (NULL reads as empty) at the clock's time.
void Sign_MakeKeyText(const char* key_seed, char* key_text);
// Writes the SignBlock of n bytes of sign data (n at most kSignDkMaxSize) into out (57 + n
// bytes); returns 57 + n.
int Sign_BuildBlock(const char* key_text, const uint8_t* sign, int n, uint8_t* out);

// Reads the picture file (at most kSignFileArea bytes; bytes missing at its end and bytes after
// the size its header declares read as white), tests its header, and encodes a form A picture
// of at least 942 bytes read as DK data and a form B picture of at least 500 bytes read as DJ
// data into out (kSignDkMaxSize bytes).
// Returns the sign data length; -1 when the path is empty or too long, the file does not open,
// its header fails, or it is of another form or too short.
int Sign_EncodeBmpFile(const char* path, const char* key_text, uint8_t* out);
// A form C file of at least 286 bytes read (28 full rows), doubled to form A and encoded as DK
// data. Returns the sign data length or -1 as above.
int Sign_EncodeSmallBmpFile(const char* path, const char* key_text, uint8_t* out);
// DK data of a form A picture in memory (1,086 bytes; the header is not tested).
int Sign_EncodeBmpData(const uint8_t* bmp, const char* key_text, uint8_t* out);

// Vork_Bmp2SignDataN for the library's own callers: key_text_out receives 32 characters (no
// NUL), block_hex_out "$", the hex of the SignBlock and a NUL (kSignBlockHexMax + 1 bytes).
// Returns 2n + 115, or -1, -2, -3 or a header code.
int Sign_Bmp2SignDataN(const char* path, const char* key_seed, char* key_text_out,
                       char* block_hex_out);

// The export operations (include/vork.h gives their contracts).
int Vork_SignData2BmpImpl(const char* data, int length, const char* key_text, const char* path);
int Vork_SignData2BmpNImpl(const char* data, int length, const char* path);
int Vork_Bmp2SignDataImpl(const char* path, const char* key_seed, char* key_text_out,
                          char* hex_out);
int Vork_BmpData2SignDataImpl(const char* data, int length, const char* key_seed,
                              char* block_hex_out);
int Vork_Bmp2RowDataImpl(const char* path, uint8_t* rows_out, char* hex_out);
int DecryptDSCImpl(const char* key_text, const char* data, int length, uint8_t* bmp_out);
int EncryptDSCImpl(const char* form, const char* key_text, const uint8_t* bmp, uint8_t* out);

}  // namespace vork
