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

}  // namespace vork
