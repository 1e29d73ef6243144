#pragma once
// The steps of the EMV QR reader and its test hooks: compiled into the library, never exported,
// and used by nothing but the reader itself and its tests.

#include <cstdint>

namespace vork {

// Decodes text_len characters of standard Base64 into out (capacity bytes). "=" ends the text
// wherever it stands; a final group of two characters gives one byte, of three two bytes, a
// lone last character is dropped. A zero byte follows the bytes when there is room. Returns 1
// with the byte count; -1 for a character outside the alphabet (nothing decoded); -2 when the
// bytes would pass capacity (*out_len = the count they would have; nothing written).
int Qr_Base64Decode(const char* text, int text_len, uint8_t* out, int capacity, int* out_len);

// BER-TLV fields at data, of which available bytes belong to the data. A field cut off by the
// end of the data reads its missing bytes as zero; the callers refuse such an item as a length
// error. Tlv_ReadTag returns the tag size (1 to 3) and writes the tag zero-filled to three
// bytes; Tlv_ReadLength returns the size of the length field (1 to 3) and writes the length.
int Tlv_ReadTag(const uint8_t* data, int available, uint8_t tag[3]);
int Tlv_ReadLength(const uint8_t* data, int available, int* length);

// Searches data depth-first for tag (three bytes, zero-filled; compared over the size of the
// tag read). Returns 1 (value and its length copied; a value longer than value_capacity is a
// length error), 0 (not found) or -1 (a length error, its line printed). *value_len is 0
// unless found.
int Tlv_FindTag(const uint8_t* data, int data_len, const uint8_t tag[3], int* value_len,
                uint8_t* value, int value_capacity);

// Over the value of one application template: the 6-character QrAidRecord; the track-2 text
// and its zero byte (at most 39 bytes); the chip-data block (at most kQrChipBlockCapacity
// bytes). Each returns 1 or -1.
int Qr_ParseAid(const uint8_t* tmpl, int tmpl_len, char* record);
int Qr_ParseTrack2(const uint8_t* tmpl, int tmpl_len, char* text);
int Qr_BuildChipData(const uint8_t* tmpl, int tmpl_len, const char* terminal_data, uint8_t* block,
                     int* block_len);

namespace hooks {

// The chip-data sequence counter: the value the last block carried (0 after loading).
unsigned QrSequence_Value();
void QrSequence_Set(unsigned value);

}  // namespace hooks
}  // namespace vork
