// The EMV consumer-presented QR reader: Base64 text of BER-TLV data that opens with the payload
// format indicator 85 05 "CPV01", turned into the QrChipRecord the host telegrams carry, and the
// 9F60 value of GetUPLANData. Diagnostics are printed on standard output.
#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "signqr/hooks.h"
#include "signqr/signqr.h"
#include "state/state.h"

namespace vork {
namespace {

using namespace std::string_view_literals;

// ---------------------------------------------------------------- diagnostics

__attribute__((format(printf, 1, 2))) void Qr_Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  va_end(args);
  // Flushed line by line, so a diagnostic is out even if the process ends abruptly afterwards.
  std::fflush(stdout);
}

void PrintTemplateLengthError(int length) {
  Qr_Print("[EMVQR] ERROR! Template Parsing Length Error...[vlen=%d]\n", length);
}

void PrintTagLengthError(int length) {
  Qr_Print("[EMVQR] ERROR! Tag Parsing Length Error...[vlen=%d]\n", length);
}

void PrintDataParsingFailed(uint8_t tag, int length) {
  Qr_Print("[EMVQR] ERROR! Data Parsing is Failed...[%02x](%d)\n", tag, length);
}

// ---------------------------------------------------------------- work areas

// Zero-filled on entry, wiped on every exit: the areas hold track-2 data.
using ValueArea = WipedArray<kQrValueCapacity>;

// ---------------------------------------------------------------- Base64

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverts the alphabet into a table with an entry for each of the 256 byte values: 'A' gives 0,
// '/' gives 63, and a byte outside the alphabet, '=' included, keeps -1.
constexpr std::array<int8_t, 256> MakeBase64Values() {
  std::array<int8_t, 256> values{};
  values.fill(-1);
  for (size_t i = 0; i < kBase64Alphabet.size(); ++i) {
    values[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<int8_t>(i);
  }
  return values;
}

constexpr auto kBase64Values = MakeBase64Values();

// ---------------------------------------------------------------- TLV items

struct TlvItem {
  uint8_t tag[3];
  int tag_size;
  int header;  // tag and length field
  int length;
};

// A byte of the data, or 0 past its end: nothing outside the data is ever read.
uint8_t ByteAt(const uint8_t* data, int data_len, int i) {
  return i >= 0 && i < data_len ? data[i] : 0;
}

// The low five bits all set announce a second tag byte, and the top bit of the second a third: 9A
// is one byte, 9F 26 is two. Unused bytes stay zero, which matches the form of the three-byte tag
// constants.
int ReadTagAt(const uint8_t* data, int data_len, int pos, uint8_t tag[3]) {
  tag[0] = ByteAt(data, data_len, pos);
  tag[1] = 0;
  tag[2] = 0;
  if ((tag[0] & 0x1F) != 0x1F) return 1;
  tag[1] = ByteAt(data, data_len, pos + 1);
  if ((tag[1] & 0x80) == 0) return 2;
  tag[2] = ByteAt(data, data_len, pos + 2);
  return 3;
}

// Returns the size of the length field itself: 05 gives length 5 in one byte, 81 C8 gives 200 in
// two, 82 01 2C gives 300 in three. 80 counts as length zero, not as the indefinite form of BER.
int ReadLengthAt(const uint8_t* data, int data_len, int pos, int* length) {
  uint8_t first = ByteAt(data, data_len, pos);
  if (first < 0x80) {
    *length = first;
    return 1;
  }
  if (first == 0x80) {
    *length = 0;
    return 1;
  }
  if (first == 0x81) {
    *length = ByteAt(data, data_len, pos + 1);
    return 2;
  }
  // 0x82, and 0x83 to 0xFF read the same way: two length bytes, big-endian.
  *length = ByteAt(data, data_len, pos + 1) << 8 | ByteAt(data, data_len, pos + 2);
  return 3;
}

// False when the item at pos is longer than what the data holds after its length field (a field
// cut off by the end of the data included) or longer than the payload area.
bool ReadItemAt(const uint8_t* data, int data_len, int pos, TlvItem* item) {
  item->tag_size = ReadTagAt(data, data_len, pos, item->tag);
  item->header = item->tag_size + ReadLengthAt(data, data_len, pos + item->tag_size, &item->length);
  // Negative when the tag or length field itself is cut off. A lone 57 reads as length 0 with a
  // two-byte header, so remaining is -1 and the item is refused although its length is 0.
  int remaining = data_len - pos - item->header;
  return item->length <= remaining && item->length <= kQrPayloadCapacity;
}

constexpr uint8_t kTagTemplate = 0x61;
constexpr uint8_t kTagAid[3] = {0x4F, 0, 0};
constexpr uint8_t kTagTrack2[3] = {0x57, 0, 0};
constexpr uint8_t kTagPanSequence[3] = {0x5F, 0x34, 0};
constexpr uint8_t kTagUplan[3] = {0x9F, 0x60, 0};
constexpr uint8_t kFormatIndicator[7] = {0x85, 0x05, 'C', 'P', 'V', '0', '1'};

// ---------------------------------------------------------------- brands

struct AidPrefix {
  // The sv literals keep zero bytes inside a prefix, so size() is the full count to compare; a
  // plain C string would end at the first zero.
  std::string_view prefix;
  char value;
};

// QrAidRecord letters, first match wins.
constexpr AidPrefix kAidLetters[] = {
    {"\xA0\x00\x00\x03\x33"sv, 'C'},          // UnionPay
    {"\xA0\x00\x00\x00\x03"sv, 'q'},          // Visa
    {"\xA0\x00\x00\x00\x04"sv, 'P'},          // Mastercard
    {"\xA0\x00\x00\x00\x65"sv, 'J'},          // JCB
    {"\xA0\x00\x00\x00\x25"sv, 'A'},          // American Express
    {"\xD4\x10\x00\x00\x01\x40\x10"sv, 'L'},  // national registration, country code 410
};

// Chip brands of the chip-data header.
constexpr AidPrefix kChipBrands[] = {
    {"\xA0\x00\x00\x03\x33"sv, 'C'},
    {"\xA0\x00\x00\x00\x03"sv, 'V'},
    {"\xD4\x10\x00\x00\x01\x10\x10"sv, 'V'},
};

// Compares leading bytes only, so longer AIDs of one scheme share a row. An AID shorter than a
// prefix cannot match it. With no match the caller's fallback comes back: ' ' for the AID record,
// 'M' for the chip block.
template <size_t N>
char MatchAid(const AidPrefix (&table)[N], const uint8_t* aid, int aid_len, char fallback) {
  for (const AidPrefix& p : table) {
    if (static_cast<size_t>(aid_len) >= p.prefix.size() &&
        std::memcmp(aid, p.prefix.data(), p.prefix.size()) == 0) {
      return p.value;
    }
  }
  return fallback;
}

// The AID of a template, 5 to 16 bytes; the "Data Parsing" line and false otherwise.
bool FindAid(const uint8_t* tmpl, int tmpl_len, uint8_t* aid, int* aid_len) {
  int found = Tlv_FindTag(tmpl, tmpl_len, kTagAid, aid_len, aid, kQrValueCapacity);
  // When 4F is missing, *aid_len is 0 and the caller fails the template. The upper limit also
  // matters to Qr_BuildChipData, whose block room is reckoned for an AID of at most 16 bytes.
  if (found != 1 || *aid_len < 5 || *aid_len > 16) {
    PrintDataParsingFailed(kTagAid[0], *aid_len);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- chip-data block layout

constexpr int kHeaderSize = 17;
// Both marks are negative so that FixedBlockSize adds no value bytes for them.
constexpr int kAnyLength = -1;  // 9F10: the value's own length
constexpr int kAidLength = -2;  // 84: the AID's length

// Only kTemplate items are searched for in the loop over kChipItems, and only they can fall back
// to a default; kFixed takes its default column directly.
enum class Source : uint8_t { kTemplate, kAid, kCounter, kFixed };
enum class Warn : uint8_t { kNone, kWarning, kWarmimg };
enum class Fill : uint8_t { kBytes, kDate, kType, kSerial, kAmount };

struct Default {
  Fill fill;
  std::string_view bytes;  // kBytes
};

struct ChipItem {
  std::string_view tag;  // empty: bytes without tag or length
  int length;
  Source source;
  Warn warn;
  Default brand_c;  // chip brand "C"
  Default other;
};

constexpr Default Bytes(std::string_view b) { return {Fill::kBytes, b}; }
constexpr Default FromTerminal(Fill f) { return {f, {}}; }

// The items after the header, in block order. Searched items take their default when absent or
// of another length (9F10: when absent).
constexpr ChipItem kChipItems[] = {
    {"\x9F\x26"sv, 8, Source::kTemplate, Warn::kWarning, Bytes("\0\0\0\0\0\0\0\0"sv),
     Bytes("\0\0\0\0\0\0\0\0"sv)},
    {"\x9F\x27"sv, 1, Source::kTemplate, Warn::kNone, Bytes("\x80"sv), Bytes("\x80"sv)},
    {"\x9F\x10"sv, kAnyLength, Source::kTemplate, Warn::kWarmimg, Bytes("\0"sv), Bytes("\0"sv)},
    {"\x9F\x37"sv, 4, Source::kTemplate, Warn::kNone, Bytes("\x12\x34\x56\x78"sv),
     Bytes("\0\0\0\0"sv)},
    {"\x9F\x36"sv, 2, Source::kTemplate, Warn::kWarning, Bytes("\0\0"sv), Bytes("\0\0"sv)},
    {"\x95"sv, 5, Source::kTemplate, Warn::kNone, Bytes("\0\0\0\x08\0"sv), Bytes("\0\0\0\0\0"sv)},
    {"\x9A"sv, 3, Source::kTemplate, Warn::kNone, Bytes("\x01\x01\x01"sv),
     FromTerminal(Fill::kDate)},
    {"\x9C"sv, 1, Source::kTemplate, Warn::kNone, FromTerminal(Fill::kType),
     FromTerminal(Fill::kType)},
    {"\x82"sv, 2, Source::kTemplate, Warn::kNone, Bytes("\0\0"sv), Bytes("\0\0"sv)},
    {"\x9F\x03"sv, 6, Source::kTemplate, Warn::kNone, Bytes("\0\0\0\0\0\0"sv),
     Bytes("\0\0\0\0\0\0"sv)},
    {"\x9F\x34"sv, 3, Source::kTemplate, Warn::kNone, Bytes("\0\0\0"sv), Bytes("\0\0\0"sv)},
    {"\x9F\x33"sv, 3, Source::kTemplate, Warn::kNone, Bytes("\xE0\xE8\xC0"sv),
     Bytes("\xE0\x28\xC0"sv)},
    {"\x9F\x35"sv, 1, Source::kTemplate, Warn::kNone, Bytes("\x21"sv), Bytes("\x21"sv)},
    {"\x9F\x1E"sv, 8, Source::kTemplate, Warn::kNone, FromTerminal(Fill::kSerial),
     FromTerminal(Fill::kSerial)},
    {"\x9F\x53"sv, 1, Source::kTemplate, Warn::kNone, Bytes("\x52"sv), Bytes("\x52"sv)},
    {"\x84"sv, kAidLength, Source::kAid, Warn::kNone, {}, {}},
    {"\x9F\x09"sv, 2, Source::kTemplate, Warn::kNone, Bytes("\0\0"sv), Bytes("\x01\x00"sv)},
    {"\x9F\x41"sv, 4, Source::kCounter, Warn::kNone, {}, {}},
    {""sv, 2, Source::kFixed, Warn::kNone, Bytes("\x03\x20"sv), Bytes("\x13\x00"sv)},
    {"\x9F\x02"sv, 6, Source::kTemplate, Warn::kNone, Bytes("\0\0\0\0\0\x01"sv),
     FromTerminal(Fill::kAmount)},
};

// The block without the 9F10 value and the AID: 131 bytes.
constexpr int FixedBlockSize() {
  int size = kHeaderSize;
  for (const ChipItem& item : kChipItems) {
    // A tagged item costs its tag, one length byte and its value: 9F26 takes 2 + 1 + 8 = 11 bytes.
    // The untagged item costs its two value bytes alone.
    size += static_cast<int>(item.tag.size()) + (item.tag.empty() ? 0 : 1);
    if (item.length > 0) size += item.length;
  }
  return size;
}
constexpr int kFixedBlockSize = FixedBlockSize();
// An edit to kChipItems that alters the block size stops the build here until this number is
// brought in line.
static_assert(kFixedBlockSize == 131);
// Even with a 16-byte AID at least one byte stays for the 9F10 value, which is what its default
// needs.
static_assert(kFixedBlockSize + 16 < kQrChipBlockCapacity);

// FillDefault returns the size of a byte default as the value's length, so a default of another
// size would put a wrong length into the block. Defaults taken from the terminal data are not
// covered here.
constexpr bool DefaultsFitTheirItems() {
  for (const ChipItem& item : kChipItems) {
    for (const Default& d : {item.brand_c, item.other}) {
      if (item.source == Source::kAid || item.source == Source::kCounter) continue;
      if (d.fill != Fill::kBytes) continue;
      int want = item.length == kAnyLength ? 1 : item.length;
      if (static_cast<int>(d.bytes.size()) != want) return false;
    }
  }
  return true;
}
static_assert(DefaultsFitTheirItems());

// Bcd_Pack under the name the chip-data defaults use.
void Bcd_PackText(const char* text, uint8_t* out, int count) { Bcd_Pack(text, out, count); }

// Writes a default value; returns its length. The terminal data holds kQrTerminalDataMin
// characters.
int FillDefault(const ChipItem& item, const Default& d, const char* terminal_data, uint8_t* value) {
  switch (d.fill) {
    case Fill::kBytes:
      std::memcpy(value, d.bytes.data(), d.bytes.size());
      return static_cast<int>(d.bytes.size());
    case Fill::kDate:  // YYMMDD of the terminal's date
      Bcd_PackText(terminal_data + 4, value, 6);
      break;
    case Fill::kType:
      value[0] = static_cast<uint8_t>(terminal_data[1] - '0');
      break;
    case Fill::kSerial:
      std::memcpy(value, terminal_data + 25, 8);
      break;
    case Fill::kAmount: {
      // Nine digits are widened to the twelve of a 6-byte field by three leading zeros:
      // "000001000" becomes 00 00 00 00 10 00.
      char amount[12] = {'0', '0', '0'};
      std::memcpy(amount + 3, terminal_data + 16, 9);
      Bcd_PackText(amount, value, 12);
      break;
    }
  }
  // For values taken from the terminal data the table length is the result, so it must agree with
  // what the case wrote: 3 for the date, 1 for the type, 8 for the serial, 6 for the amount.
  return item.length;
}

struct BlockWriter {
  uint8_t* out;
  int length;
  bool overflow;
};

// Compares with the space left and writes nothing when the bytes do not fit. The overflow flag
// stays set, so one check after the last Put is enough.
void Put(BlockWriter& w, const void* bytes, int count) {
  if (count < 0 || count > kQrChipBlockCapacity - w.length) {
    w.overflow = true;
    return;
  }
  std::memcpy(w.out + w.length, bytes, static_cast<size_t>(count));
  w.length += count;
}

// ---------------------------------------------------------------- sequence counter

constexpr unsigned kSequenceLast = 9999;
std::atomic<unsigned> g_sequence{0};

// 1..9999, one value per block begun.
unsigned Sequence_Advance() {
  // A failed exchange reloads current and next is computed again, so concurrent blocks each
  // advance the counter once. 41 gives 42; 9999, or a larger value stored through the test hook,
  // gives 1. Relaxed order is enough because no other data is published through the counter.
  unsigned current = g_sequence.load(std::memory_order_relaxed);
  unsigned next;
  do {
    next = current >= kSequenceLast ? 1 : current + 1;
  } while (!g_sequence.compare_exchange_weak(current, next, std::memory_order_relaxed));
  return next;
}

// ---------------------------------------------------------------- payload

// Decodes the QR text into the payload area and checks the format indicator. 1 or -1 (its line
// printed).
int OpenPayload(const char* qr_text, int qr_len, uint8_t* area, int* area_len) {
  int decoded = Qr_Base64Decode(qr_text, qr_len, area, kQrPayloadCapacity, area_len);
  if (decoded == -1) {
    Qr_Print("[EMVQR] ERROR! Not BASE64 Encoding...[%.7s]\n", qr_text);
    return -1;
  }
  if (decoded == -2) {  // the payload would not fit the area
    // On -2 the length holds the size the payload would have needed, and that is what gets
    // printed.
    PrintTemplateLengthError(*area_len);
    return -1;
  }
  // The area starts zero-filled, so a payload shorter than the seven bytes compares against zeros
  // and is refused here as well.
  if (std::memcmp(area, kFormatIndicator, sizeof kFormatIndicator) != 0) {
    Qr_Print("[EMVQR] ERROR! Payload Format Indicator...[%02x%02x %.5s]\n", area[0], area[1],
             reinterpret_cast<const char*>(area + 2));
    return -1;
  }
  return 1;
}

// The top-level item at pos of the payload; false, with its line printed, on a length error.
bool ReadTopItem(const uint8_t* payload, int payload_len, int pos, TlvItem* item) {
  if (ReadItemAt(payload, payload_len, pos, item)) return true;
  PrintTemplateLengthError(item->length);
  return false;
}

// Writes one QrChipRecord into record (kQrChipRecordCapacity bytes); *record_len is set only
// when the record is complete.
int WriteRecord(const uint8_t* tmpl, int tmpl_len, const char* terminal_data, const char* aid_record,
                uint8_t* record, int* record_len) {
  std::memcpy(record, aid_record, kQrAidRecordSize);
  char* track2 = reinterpret_cast<char*>(record + kQrTrack2Offset);
  // Cleared first because Qr_ParseTrack2 writes only the text and its zero byte; the rest of the
  // field would keep what the caller's buffer held.
  std::memset(track2, 0, kQrTrack2FieldSize);
  if (Qr_ParseTrack2(tmpl, tmpl_len, track2) != 1) return -1;

  // Built in a local area and copied only when complete. The AID record and track 2 are in the
  // caller's buffer by then, so the caller must go by the return value and not by the buffer's
  // content.
  WipedArray<kQrChipBlockCapacity> block;
  int block_len = 0;
  if (Qr_BuildChipData(tmpl, tmpl_len, terminal_data, block.bytes, &block_len) != 1) return -1;
  char length_text[8];
  // The length goes in as four packed decimal digits: a block of 139 bytes becomes "0139", then 01
  // 39.
  std::snprintf(length_text, sizeof length_text, "%04d", block_len);
  Bcd_Pack(length_text, record + kQrBlockLengthOffset, 4);
  std::memcpy(record + kQrBlockOffset, block.bytes, static_cast<size_t>(block_len));
  *record_len = kQrBlockOffset + block_len;
  return 1;
}

}  // namespace

// ---------------------------------------------------------------- steps

int Qr_Base64Decode(const char* text, int text_len, uint8_t* out, int capacity, int* out_len) {
  *out_len = 0;
  // This first pass checks and counts before anything is written, so a bad character or too small
  // a buffer leaves out untouched. Characters after the first "=" are not checked.
  int count = 0;  // alphabet characters before "=" or the end
  while (count < text_len && text[count] != '=') {
    if (kBase64Values[static_cast<unsigned char>(text[count])] < 0) return -1;
    ++count;
  }
  constexpr int kTailBytes[4] = {0, 0, 1, 2};
  // Three bytes for each full group, plus the tail. "QUI=" counts three characters, so 0 +
  // kTailBytes[3] = 2 bytes, 41 42.
  int bytes = count / 4 * 3 + kTailBytes[count % 4];
  if (bytes > capacity) {
    *out_len = bytes;
    return -2;
  }
  int n = 0;
  unsigned bits = 0;
  int held = 0;
  for (int i = 0; i < count; ++i) {
    // At most 6 bits are held over when the next 6 arrive, so no more than 12 are live and the
    // 16-bit mask drops only bits already written out.
    bits = (bits << 6 | static_cast<unsigned>(kBase64Values[static_cast<unsigned char>(text[i])])) &
           0xFFFFu;
    held += 6;
    if (held >= 8) {
      held -= 8;
      out[n++] = static_cast<uint8_t>(bits >> held);
    }
  }
  if (n < capacity) out[n] = 0;
  *out_len = n;
  return 1;
}

int Tlv_ReadTag(const uint8_t* data, int available, uint8_t tag[3]) {
  return ReadTagAt(data, available, 0, tag);
}

int Tlv_ReadLength(const uint8_t* data, int available, int* length) {
  return ReadLengthAt(data, available, 0, length);
}

int Tlv_FindTag(const uint8_t* data, int data_len, const uint8_t tag[3], int* value_len,
                uint8_t* value, int value_capacity) {
  *value_len = 0;
  int pos = 0;
  // Each turn moves on by at least a tag byte and a length byte, so empty items or runs of zero
  // bytes cannot stall the loop.
  while (pos < data_len) {
    TlvItem item;
    // A bad item ends the search with an error even if the wanted tag would follow it; a match
    // that comes first returns before the later items are read.
    if (!ReadItemAt(data, data_len, pos, &item)) {
      PrintTagLengthError(item.length);
      return -1;
    }
    // A tag's size follows from its own bytes, so equality over item.tag_size means the same tag,
    // not merely a shared beginning.
    if (std::memcmp(item.tag, tag, static_cast<size_t>(item.tag_size)) == 0) {
      if (item.length > value_capacity) {
        PrintTagLengthError(item.length);
        return -1;
      }
      std::memcpy(value, data + pos + item.header, static_cast<size_t>(item.length));
      *value_len = item.length;
      return 1;
    }
    // Constructed items are entered, so nested templates are searched depth-first.
    pos += (item.tag[0] & 0x20) != 0 ? item.header : item.header + item.length;
  }
  return 0;
}

int Qr_ParseAid(const uint8_t* tmpl, int tmpl_len, char* record) {
  ValueArea aid;
  int aid_len = 0;
  if (!FindAid(tmpl, tmpl_len, aid.bytes, &aid_len)) return -1;
  record[0] = 'Q';
  record[1] = ' ';
  record[2] = ' ';
  // A blank letter stands for an AID outside the table; the template is still accepted.
  record[3] = MatchAid(kAidLetters, aid.bytes, aid_len, ' ');
  record[4] = '0';
  record[5] = 'u';
  return 1;
}

int Qr_ParseTrack2(const uint8_t* tmpl, int tmpl_len, char* text) {
  // 19 bytes are 38 nibbles, so the text takes at most 39 bytes with its zero byte.
  constexpr int kMaxBytes = 19;
  ValueArea value;
  int len = 0;
  int found = Tlv_FindTag(tmpl, tmpl_len, kTagTrack2, &len, value.bytes, kQrValueCapacity);
  if (found != 1 || len > kMaxBytes) {
    PrintDataParsingFailed(kTagTrack2[0], len);
    return -1;
  }
  int n = 0;
  for (int i = 0; i < len; ++i) {
    // High nibble first. D becomes '=' and F ends the text at once: 12 34 D2 5F gives "1234=25".
    for (int nibble : {value.bytes[i] >> 4, value.bytes[i] & 0x0F}) {
      if (nibble == 0x0F) {
        text[n] = '\0';
        return 1;
      }
      text[n++] = nibble == 0x0D ? '=' : static_cast<char>('0' + nibble);
    }
  }
  text[n] = '\0';
  return 1;
}

int Qr_BuildChipData(const uint8_t* tmpl, int tmpl_len, const char* terminal_data, uint8_t* block,
                     int* block_len) {
  *block_len = 0;
  // Taken before the AID is checked, so a block that fails still uses up its number.
  unsigned sequence = Sequence_Advance();
  ValueArea aid;
  int aid_len = 0;
  if (!FindAid(tmpl, tmpl_len, aid.bytes, &aid_len)) return -1;
  // Gives the header letter and, through union_pay, the column of defaults: 'C' uses brand_c,
  // while 'V' and the fallback 'M' both use other.
  const char brand = MatchAid(kChipBrands, aid.bytes, aid_len, 'M');
  const bool union_pay = brand == 'C';

  ValueArea value;
  int len = 0;
  // Stays 0 when 5F34 is absent or not exactly one byte long; neither fails the block.
  uint8_t pan_sequence = 0;
  if (Tlv_FindTag(tmpl, tmpl_len, kTagPanSequence, &len, value.bytes, kQrValueCapacity) == 1 &&
      len == 1) {
    pan_sequence = value.bytes[0];
  }
  char sequence_text[8];
  std::snprintf(sequence_text, sizeof sequence_text, "%04u", sequence);

  BlockWriter w{block, 0, false};
  const uint8_t head[3] = {static_cast<uint8_t>(brand), 0x00, pan_sequence};
  Put(w, head, 3);
  Put(w, terminal_data + 8, 2);  // day of month
  Put(w, sequence_text, 4);
  Put(w, terminal_data + 10, 6);  // HHMMSS
  Put(w, union_pay ? "\x01\x56" : "\x04\x10", 2);

  // What the block leaves for the 9F10 value once everything else is counted.
  const int issuer_data_room = kQrChipBlockCapacity - kFixedBlockSize - aid_len;

  // value and len are shared by all turns. Each case must set both, since the Put calls after the
  // switch write whatever they hold.
  for (const ChipItem& item : kChipItems) {
    switch (item.source) {
      case Source::kAid:
        std::memcpy(value.bytes, aid.bytes, static_cast<size_t>(aid_len));
        len = aid_len;
        break;
      case Source::kCounter:
        // Big-endian binary, while the header carries the same number as decimal text: 1234 is
        // "1234" there and 00 00 04 D2 here.
        for (int i = 0; i < 4; ++i) value.bytes[i] = static_cast<uint8_t>(sequence >> (24 - 8 * i));
        len = 4;
        break;
      case Source::kFixed:
        len = FillDefault(item, union_pay ? item.brand_c : item.other, terminal_data, value.bytes);
        break;
      case Source::kTemplate: {
        uint8_t tag[3] = {};
        std::memcpy(tag, item.tag.data(), item.tag.size());
        bool any_length = item.length == kAnyLength;
        // For 9F10 the capacity is the room left in the block, so a longer value comes back as an
        // error and the one-byte default takes its place. Other items are held to their table
        // length by the check that follows.
        int found = Tlv_FindTag(tmpl, tmpl_len, tag, &len, value.bytes,
                                any_length ? issuer_data_room : kQrValueCapacity);
        // Leaves the switch with the template's own value. A missing tag, a length error and a
        // wrong length all go on to the default, so a searched item does not by itself fail the
        // block.
        if (found == 1 && (any_length || len == item.length)) break;
        if (item.warn == Warn::kWarning) {
          Qr_Print("[EMVQR] WARNING! Data Parsing is Failed...[%02x%02x](%d)\n", tag[0], tag[1], len);
        } else if (item.warn == Warn::kWarmimg) {
          Qr_Print("[EMVQR] WARMIMG! Data Parsing is Failed...[%02x%02x](%d)\n", tag[0], tag[1], len);
        }
        len = FillDefault(item, union_pay ? item.brand_c : item.other, terminal_data, value.bytes);
        break;
      }
    }
    if (!item.tag.empty()) {
      Put(w, item.tag.data(), static_cast<int>(item.tag.size()));
      const uint8_t length_byte = static_cast<uint8_t>(len);
      Put(w, &length_byte, 1);
    }
    Put(w, value.bytes, len);
  }
  if (w.overflow) return -1;  // not reached: the 9F10 room keeps the block within its area
  *block_len = w.length;
  return 1;
}

// ---------------------------------------------------------------- readers

int Qr_GetChipData(const char* qr_text, int qr_len, const char* terminal_data, uint8_t* out,
                   int* out_len, int mode) {
  // Cleared before the first check, so an early exit leaves an empty output.
  out[0] = 0;
  *out_len = 0;
  // Looks at no more than kQrTerminalDataMin characters, so no zero byte is needed after them. The
  // block is filled from fixed offsets in this text, hence the refusal of a shorter one, with 0
  // and not -1.
  int terminal_len = static_cast<int>(strnlen(terminal_data, kQrTerminalDataMin));
  if (terminal_len < kQrTerminalDataMin) {
    Qr_Print("[EMVQR] ERROR! Input Data is Failed...(%d)\n", terminal_len);
    return 0;
  }
  WipedArray<kQrPayloadCapacity> area;
  int area_len = 0;
  if (OpenPayload(qr_text, qr_len, area.bytes, &area_len) != 1) return -1;

  int templates = 0;
  // The format indicator is itself one item (85, length 05, five bytes) that OpenPayload has
  // already checked, so the walk starts behind it.
  int pos = sizeof kFormatIndicator;
  while (pos < area_len) {
    TlvItem item;
    if (!ReadTopItem(area.bytes, area_len, pos, &item)) return -1;
    if (item.tag[0] != kTagTemplate) {
      pos += item.header + item.length;
      continue;
    }
    const uint8_t* tmpl = area.bytes + pos + item.header;
    ++templates;
    char aid_record[kQrAidRecordSize];
    if (Qr_ParseAid(tmpl, item.length, aid_record) != 1) return -1;
    // In mode 1 the first template's record stands unless a later template has the letter 'L'.
    // Such a template replaces it, and the last one wins; other later templates are skipped whole,
    // with anything nested in them. Letters C, L, q in that order leave the L record.
    if (mode == 1 && templates > 1) {
      if (aid_record[3] != 'L') {
        pos += item.header + item.length;
        continue;
      }
      // Clears by the length of the earlier record, so this must come before the length is reset.
      // Otherwise a shorter new record would leave the tail of the old one behind it.
      std::memset(out, 0, static_cast<size_t>(*out_len));
      *out_len = 0;
    }
    // The output holds one record: mode 0 stops after the first, mode 1 clears before a later.
    if (WriteRecord(tmpl, item.length, terminal_data, aid_record, out, out_len) != 1) return -1;
    if (mode != 1) return 1;
    pos += item.header;  // mode 1 walks on through the template's own items
  }
  // 0 means that the payload was readable but held no template; errors have already returned -1.
  return templates > 0 ? 1 : 0;
}

int Qr_GetUplanData(const char* qr_text, int qr_len, uint8_t* out, int* out_len) {
  out[0] = 0;
  *out_len = 0;
  WipedArray<kQrPayloadCapacity> area;
  int area_len = 0;
  if (OpenPayload(qr_text, qr_len, area.bytes, &area_len) != 1) return -1;

  int pos = sizeof kFormatIndicator;
  while (pos < area_len) {
    TlvItem item;
    if (!ReadTopItem(area.bytes, area_len, pos, &item)) return -1;
    if (item.tag[0] == kTagTemplate) {
      // The first template decides: its search result of 1, 0 or -1 is returned as it is, and
      // later templates are not looked at. out must have room for kQrValueCapacity bytes.
      return Tlv_FindTag(area.bytes + pos + item.header, item.length, kTagUplan, out_len, out,
                         kQrValueCapacity);
    }
    pos += item.header + item.length;
  }
  return 0;
}

// Packs two characters into each byte, high nibble first. An odd count leaves the last low nibble
// 0, so "123" with count 3 gives 12 30. out needs (count + 1) / 2 bytes.
void Bcd_Pack(const char* text, uint8_t* out, int count) {
  auto nibble = [](char ch) -> uint8_t {
    auto c = static_cast<unsigned char>(ch);
    // Characters below ':' keep their low four bits, so '7' gives 7 and a blank (0x20) gives 0.
    // Letters A to F of either case give 10 to 15, and what remains gives 0.
    if (c < ':') return c & 0x0F;
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    return 0;
  };
  for (int i = 0; i < count; i += 2) {
    uint8_t low = i + 1 < count ? nibble(text[i + 1]) : 0;
    out[i / 2] = static_cast<uint8_t>(nibble(text[i]) << 4 | low);
  }
}

namespace hooks {

unsigned QrSequence_Value() { return g_sequence.load(std::memory_order_relaxed); }
// The next block carries the successor of this value: after setting 41 it is 42, after 9999 it is
// 1.
void QrSequence_Set(unsigned value) { g_sequence.store(value, std::memory_order_relaxed); }

}  // namespace hooks
}  // namespace vork
