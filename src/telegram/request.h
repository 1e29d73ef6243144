#pragma once
// Request telegrams: the frame, the bounded writer, the layout tables the builders walk, the
// trailer and the general request of the key=value road (frame.cpp, layout.cpp,
// request_general.cpp).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "state/state.h"
#include "telegram/fields.h"

namespace vork {

// HostTelegram: STX, a 20-byte header, fields each opened by FS (field 1, the terminal field,
// divided into sub-fields by '#'), the blocks a request may carry (EmvBlock, then the sign
// bytes), ETX, then a trailer over the bytes after STX through ETX. The builders stop at the ETX
// and leave room for a two-byte trailer behind it in the same area; their callers append it
// (Tlg_AppendTrailer).
//
// The layout is described once, as tables that the builders walk: the header parts, the
// sub-fields of field 1 and the body items. Each entry takes its value from a FieldValues slot:
// slots 1..41 are the request fields of the dictionary (req::, oil_req::), the slots from
// kSlotTime on hold what a builder computes itself. A builder fills the slots, then writes the
// tables through a TelegramWriter, which refuses every write that does not fit its area.

namespace tlg {
using ctl::kStx;
using ctl::kEtx;
using ctl::kFs;
constexpr char kSubFieldMark = '#';

// Header positions, STX being byte 0; the answer header of the host has the same positions
// (offset 13 is its transaction control code, 15-18 its transaction sequence number).
constexpr int kMakerOffset = 1;   // 2 bytes
constexpr int kKeyOffset = 3;     // 2 bytes
constexpr int kTimeOffset = 5;    // 6 bytes, hhmmss
constexpr int kKindOffset = 11;   // 2 bytes, message kind code
constexpr int kMarkOffset = 13;   // "=" in a request, "R" in its reversal
constexpr int kIndexOffset = 14;  // settlement index
constexpr int kNumberOffset = 15; // 4 bytes, message number
constexpr int kTTypeOffset = 19;  // 2 bytes, terminal type
constexpr int kHeaderSize = 20;
constexpr int kFirstFsOffset = 1 + kHeaderSize;  // 21

// The EmvBlock: FS, 0x19 'E' 'M', the data length as four digits in two BCD bytes, the data, FS.
// Requests take the middle (0x19 through the data) from the POS as hex text.
constexpr uint8_t kEmvMark[3] = {0x19, 'E', 'M'};

// The version digits of the terminal field ("5214", version 5.2.1.4).
constexpr char kVersionDigits[] = "5214";
}  // namespace tlg

// Every request telegram is built in one area of this size; the telegram (STX through ETX)
// takes at most kTelegramAreaCapacity - kTrailerRoom bytes of it, so that the CRC-16 fits behind.
constexpr size_t kTelegramAreaCapacity = 4096;
constexpr size_t kTrailerRoom = 2;
// The terminal-id out of the builders (10 characters and a NUL), the POS transaction number out.
constexpr size_t kTerminalIdOutSize = 11;
constexpr size_t kPosTranNoOutSize = 256;

// Results of the builders besides the telegram length.
constexpr int kTlgLocalAnswer = -1001;  // a BC-card QR request, answered without the host
constexpr int kTlgNoRoom = -1002;       // the telegram (or answer) does not fit its area

// The registry key of the POS security program, under HKEY_CURRENT_USER, and the value where
// the builders keep the last SWNUMBER sent.
constexpr char kSecurityProgramKey[] = "SOFTWARE\\DOV_ODU_VEZOZARU";
constexpr char kSwNoValueName[] = "SWNO";

// Bounded writing into a telegram area. Every Tw_ call either writes all of its bytes or none;
// a refused write sets overflow, and every later call is refused too, so a builder tests
// overflow once at the end.
struct TelegramWriter {
  uint8_t* data;
  size_t capacity;
  size_t length = 0;
  bool overflow = false;
};
bool Tw_Put(TelegramWriter& w, const void* bytes, size_t n);
bool Tw_PutByte(TelegramWriter& w, uint8_t b);
bool Tw_PutText(TelegramWriter& w, std::string_view text);
// The text cut or padded with pad to exactly width characters.
bool Tw_PutFixed(TelegramWriter& w, std::string_view text, size_t width, char pad);
// The bytes of HexText (one leading '$' skipped, a final unpaired digit ignored, Hex_ToBytes):
// the number of bytes written, or -1 when they do not fit (nothing written).
int Tw_PutHex(TelegramWriter& w, std::string_view hex);

// The values the layout tables read, by slot. The views point into the dictionary or into the
// builder's own storage and must outlive the writing.
enum Slot : int {
  kSlotTime = kMaxRequestRows + 1,  // "hhmmss" of the build
  kSlotMessageNumber,               // MSGNO, four characters (Tlg_ReadMessageNumber)
  kSlotBuilder0,                    // free for a builder's own values (shop block and the like)
  kSlotBuilder1,
  kSlotBuilder2,
  kSlotBuilder3,
  kFieldSlots,
};
struct FieldValues {
  std::string_view slot[kFieldSlots];
};
// Slots 1..row count from the dictionary (either set); the other slots are left as they are.
void Tlg_ResolveFields(const RequestDictionary& dict, FieldValues& values);

// The local time, read once per telegram (platform::Clock_Now).
struct TelegramClock {
  char hhmmss[7];     // header bytes 5-10
  char stamp14[15];   // "%Y%m%d%H%M%S"
};
TelegramClock Tlg_ReadClock();

// MSGNO of the vork.ini section (Ini_ReadString; "" reads section "VORK"): its first four
// characters; "0001" when empty or missing; a shorter number is padded on the left with '0'.
// Writes four characters and a NUL.
void Tlg_ReadMessageNumber(const char* ini_section, char out[5]);

// Header parts, in the order of their offsets.
enum class HeaderRule : uint8_t {
  kFirstOrDefault,  // the value's first width characters; text when it has fewer
  kFirstPadded,     // the value's first width characters, padded with blanks
  kText,            // text, as it stands
};
struct HeaderPartDef {
  int offset;
  int width;
  HeaderRule rule;
  int slot;
  const char* text;
};
// The request header of the key=value road: maker code (S01, "ZK"), key code (S33, "NG"), the
// time, MSGCD, "=", JSINDEX, the message number, TTYPECD.
std::span<const HeaderPartDef> Tlg_RequestHeader();
// Writes STX and the header parts.
void Tlg_WriteHead(TelegramWriter& w, std::span<const HeaderPartDef> header,
                   const FieldValues& values);

// Sub-fields of field 1, joined by '#'.
enum class SubRule : uint8_t {
  kEmpty,
  kTerminalId,     // "A" and the terminal id in exactly 10 characters: a 6-character value
                   // becomes "0" and those 6; cut or padded with blanks to 10
  kValue,          // the value whole
  kPadded,         // the value cut or padded with blanks to n characters, then text
  kMarkWhenSet,    // text when the value is not empty
  kFlagChar,       // character n of the value; empty when it has fewer than 3 characters
  kFlagCharNotBlank,  // as kFlagChar, and empty when that character is a blank
  kNoLeadingHash,  // the value without its leading '#' characters
  kText,           // text, as it stands
};
struct SubFieldDef {
  SubRule rule;
  int slot;
  int n;
  const char* text;
};
// Sub-fields 1 to 13, the same in the general and the oil-station request: "A" and the terminal
// id; three empty; TSN; "M" or empty; empty; CONNUMBER in 12 and "5214"; DGFLAG in 3; the third,
// first and second character of TRFLAG; empty.
std::span<const SubFieldDef> Tlg_TerminalFieldHead();
// Sub-fields 14 to 21 of the general request: POSPGKIND, POSPGVER, POSSERIAL, two empty,
// SWNUMBER and HWNUMBER without their leading '#', empty.
std::span<const SubFieldDef> Tlg_GeneralTerminalTail();
// The terminal id of a kTerminalId sub-field: its 10 characters with trailing blanks cut,
// NUL-terminated.
void Tlg_TerminalId(std::string_view tid, char id[kTerminalIdOutSize]);
// Writes FS and field 1 (head, then tail). terminal_id receives the 10 characters of the
// kTerminalId sub-field with trailing blanks cut, NUL-terminated ("" when there is none).
void Tlg_WriteTerminalField(TelegramWriter& w, std::span<const SubFieldDef> head,
                            std::span<const SubFieldDef> tail, const FieldValues& values,
                            char terminal_id[kTerminalIdOutSize]);

// Body items, each opened by FS.
enum class ItemWhen : uint8_t {
  kAlways,
  kNever,
  kCardExpiry,   // WCC starts with '@', 'P', '1'..'4'; or header bytes 11-12 are "G9" and
                 // kPriorDate does not hold
  kPriorDate,    // WCC starts with 'O'
  kEntryExpiry,  // WCC starts with '@', 'P', '1'..'4' (kCardExpiry without the "G9" rule)
  kBonusExpiry,  // BWCC starts with '@', 'P', 'O', '1'..'4'
};
enum class ItemJoin : uint8_t {
  kNone,           // first
  kThen,           // first, second
  kTaggedSecond,   // first, then text and second when second is not empty
  kMarkedFirst,    // first, then text when first is not empty, then second
};
struct BodyItemDef {
  ItemWhen when;        // whether the item (and its FS) is written
  ItemWhen blank_when;  // when the item is written empty
  int first;
  ItemJoin join;
  const char* text;
  int second;
};
// Card to tax, the same in the general and the oil-station request: WCC and CARDDATA; EXPIRE
// (kCardExpiry); APPRDATE (kPriorDate); INSTALL; AMOUNT; CASHAMT; APPRNUM; APPRDATE (empty under
// kPriorDate); CARDPASS; TIP; VAT.
std::span<const BodyItemDef> Tlg_BodyHead();
// The rest of the general request: DSCYN ("XO" and XO); BWCC and BCARDDATA; BEXPIRE
// (kBonusExpiry); BAPPRNUM; DGLOGON1; DGLOGON2; HWCODE ("^" when set) and EXTRA.
std::span<const BodyItemDef> Tlg_GeneralBodyTail();
// Writes the items whose condition holds. kCardExpiry reads header bytes 11-12 of the telegram.
void Tlg_WriteBody(TelegramWriter& w, std::span<const BodyItemDef> items,
                   const FieldValues& values);

// The EMV hex to send: the argument when it has more than one character and its first two, or
// its second and third, characters are "19"; else the EMV field value when it has more than two
// characters and passes the same test; else empty.
std::string_view Tlg_ChooseEmvHex(std::string_view emv_arg, std::string_view emv_field);
// The sign hex to append: none unless DSCYN starts with 'Y'; then the argument when not empty,
// else the SIGN field value when it has more than 6 characters, else none.
std::string_view Tlg_ChooseSignHex(std::string_view dscyn, std::string_view sign_arg,
                                   std::string_view sign_field);

// The writer of a builder's telegram area (kTelegramAreaCapacity bytes) for an out of out_size
// bytes: the telegram may take min(out_size, kTelegramAreaCapacity) - kTrailerRoom of them.
TelegramWriter Tlg_AreaWriter(uint8_t* area, size_t out_size);

// Writes ETX; the telegram length, or kTlgNoRoom when anything did not fit.
int Tlg_Finish(TelegramWriter& w);

// Writes SWNUMBER whole (leading '#' included) to the SWNO value when it is not empty; a failed
// write is ignored.
void Tlg_StoreSwNumber(std::string_view sw_number);

// Trailers: one LRC byte, or two CRC bytes high byte first, over the bytes after STX through
// the last byte of the telegram. Returns the new length, or kTlgNoRoom (nothing written) when
// the area has no room or the telegram is empty.
enum class Trailer : uint8_t { kLrc, kCrc16, kCrc16Xmodem };
int Tlg_AppendTrailer(uint8_t* telegram, size_t length, size_t capacity, Trailer kind);

// The general request of the key=value road. request: KeyValueRequest (general set); sign_hex,
// emv_hex: HexText with or without a leading '$', may be empty or null. out: out_size bytes
// (kTelegramAreaCapacity), receives the telegram STX through ETX without a NUL, or, for a
// BC-card QR request, the local answer text with its NUL. terminal_id_out: kTerminalIdOutSize
// bytes. sign_length_out: the sign bytes appended. pos_tran_no_out: kPosTranNoOutSize bytes,
// zero-filled; receives POSTRANNO without a NUL when it is not empty. Any out may be null.
// Returns the telegram length, kTlgLocalAnswer, or kTlgNoRoom when the telegram (or answer)
// does not fit: then nothing is written to out, the other outs or the registry, and
// *sign_length_out is 0.
int Tlg_BuildTaggedRequest(const char* request, const char* sign_hex, const char* emv_hex,
                           uint8_t* out, size_t out_size, char* terminal_id_out,
                           int* sign_length_out, const char* ini_section,
                           char* pos_tran_no_out);

}  // namespace vork
