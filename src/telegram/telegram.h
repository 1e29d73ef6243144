#pragma once
// Host telegram formats: the field dictionaries of the key=value road and the reader of the
// POS's key=value request text.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "state/state.h"

namespace vork {

// ---------------------------------------------------------------- field dictionaries
//
// Every field of the key=value telegrams has three names: a tag ("S01".."S41" in requests,
// "R01".."R39" in answers), an English key ("CARDDATA") and a Hangul label in code page 949.
// Each dictionary is one static table of rows (fields.cpp); row n describes field n. The request
// reader, the request builders and the answer parsers all read these tables.

// The three names of a row, in search order; index a row's `name` with these.
enum NameKind : int { kTagName = 0, kKeyName = 1, kLabelName = 2 };
constexpr int kNameKinds = 3;

struct FieldNames {
  const char* name[kNameKinds];  // tag, English key, Hangul label (code page 949)
};

// One row of a request set. A value is NUL-terminated text of at most capacity-1 bytes.
struct RequestRowDef {
  FieldNames names;
  uint16_t capacity;       // bytes of the value slot, NUL included
  bool shared;             // one buffer shared by the three names (EXTRA, SIGN, EMV), else one
                           // slot of kNameValueCapacity per name
  bool card;               // card data: wiped by Fld_WipeCardValues once the request is built
  uint16_t shared_offset;  // shared rows: where the row's buffer starts in the shared pool
};

constexpr size_t kNameValueCapacity = 256;
constexpr int kMaxRequestRows = 41;
// The pool of the shared rows: EXTRA 1,024, SIGN 2,300 and EMV 1,024 bytes.
constexpr size_t kSharedValueBytes = 1024 + 2300 + 1024;
// The largest value slot (SIGN): an out of this size holds any field's value.
constexpr size_t kMaxValueCapacity = 2300;
// A request text is read up to its first NUL, at most kRequestTextCapacity-1 characters; the
// rest of a longer text is not read.
constexpr size_t kRequestTextCapacity = 4096;

std::span<const RequestRowDef> Fld_GeneralRequestRows();  // 41 rows
std::span<const RequestRowDef> Fld_OilRequestRows();      // 40 rows; 1..33 as the general set
std::span<const FieldNames> Fld_GeneralAnswerRows();      // 32 rows
std::span<const FieldNames> Fld_OilAnswerRows();          // 39 rows; 1..22 as the general set

// Field numbers of the request sets (row n is field n). The oil-station set shares rows 1 to 33
// with the general set and has rows of its own from 34 on.
namespace req {
enum Field : int {
  kMakerCd = 1, kMsgCd, kJsIndex, kTTypeCd, kTid, kDgFlag, kTrFlag, kWcc, kCardData, kExpire,
  kInstall, kAmount, kCashAmt, kApprNum, kApprDate, kCardPass, kTip, kVat, kDscYn, kBWcc,
  kBCardData, kBExpire, kBApprNum, kDgLogon1, kDgLogon2, kExtra, kTsn, kConNumber, kSwNumber,
  kSign, kEmv, kHwCode, kEncKey,
  // general set only
  kXo, kPosPgKind, kPosPgVer, kPosSerial, kRtranCode, kRtranSeq, kPosTranNo, kHwNumber,
};
}  // namespace req
namespace oil_req {
enum Field : int { kOilType = 34, kOilCode, kOilAmount, kPointPer, kReserved1, kReserved2, kXo };
}  // namespace oil_req

// Field numbers of the answer sets. The oil-station set shares rows 1 to 22.
namespace ans {
enum Field : int {
  kMsgCd = 1, kTrCtrlCd, kJsIndex, kTrSeq, kTTypeCd, kTid, kResCd, kAcqCd, kAcqSeq, kAprDate,
  kTruNum, kAprNum, kTpk, kTmk, kIssCd, kIssNm, kMemNum, kAcqNm, kScrCd, kScrMk, kCashAmt,
  kNotice,
  // general set only
  kDscTruNum, kBpprNum, kPrtNum, kCardChk, kExpChk, kInfo1, kInfo2, kDgInfo, kEmv, kPosTranNo,
};
}  // namespace ans
namespace oil_ans {
enum Field : int {
  kCustomerName = 23, kOilName, kHdUsePoint, kHdUsablePoint, kSsUsablePoint, kSsUsePoint,
  kBpprNum, kOilMessage1, kOilMessage2, kOilMessage3, kDscTruNum, kDscTr, kCardChk, kExpChk,
  kReserved1, kReserved2, kEmv,
};
}  // namespace oil_ans

// The values of one request, filed under the name the POS used. A builder holds it as a local
// for one build: initialise, parse the text, read, wipe the card values. Its destructor wipes
// all of it (Mem_Wipe), on every exit, since it also holds the card password, sign and chip data.
struct RequestDictionary {
  RequestDictionary() = default;
  ~RequestDictionary();
  RequestDictionary(const RequestDictionary&) = delete;
  RequestDictionary& operator=(const RequestDictionary&) = delete;

  std::span<const RequestRowDef> rows;                           // empty until initialised
  char value[kMaxRequestRows][kNameKinds][kNameValueCapacity] = {};  // per-name slots
  char shared[kSharedValueBytes] = {};                           // buffers of the shared rows
};

// Clear the dictionary and attach the general or the oil-station request set.
void Fld_InitRequestTable(RequestDictionary& dict);
void Fld_InitOilRequestTable(RequestDictionary& dict);

// File every pair of a key=value request text ("name=value;...", the last ";" optional) into
// the dictionary. The name is the text before the pair's first '='; it matches the first row
// (from row 1; tag, then key, then label) whose name begins with it, byte for byte. Pairs
// without '=' and names that match nothing are passed over; a later pair replaces an earlier
// one of the same slot. Values are cut at their slot's capacity-1 bytes. text may be null.
void Fld_ParseRequestText(RequestDictionary& dict, const char* text);
void Fld_ParseOilRequestText(RequestDictionary& dict, const char* text);

// The value of field n: rows EXTRA, SIGN, EMV their shared buffer; other rows the tag's slot,
// else the key's, else the label's. A field outside 1..row count reads row 1. The view points
// into the dictionary and stays valid until the next parse, wipe or release.
std::string_view Fld_RequestValue(const RequestDictionary& dict, int field);

// Copies the value of field n into out, at most out_size bytes and no NUL; returns the number
// of bytes copied (0 for an empty value, out then unchanged). With out_size of
// kMaxValueCapacity (kNameValueCapacity for rows other than EXTRA, SIGN, EMV) nothing is cut.
int Fld_GetRequestValue(const RequestDictionary& dict, int field, char* out, size_t out_size);
int Fld_GetOilRequestValue(const RequestDictionary& dict, int field, char* out, size_t out_size);

// Wipes (Mem_Wipe over the text each holds) the three value slots of the card rows CARDDATA,
// EXPIRE, BCARDDATA, BEXPIRE and DGLOGON2, in either set. The other fields keep their values.
void Fld_WipeCardValues(RequestDictionary& dict);

// The names of an answer set, for the answer parsers' labels.
struct AnswerDictionary {
  std::span<const FieldNames> rows;  // empty until initialised
};
void Fld_InitResponseTable(AnswerDictionary& dict);
void Fld_InitOilResponseTable(AnswerDictionary& dict);
// The row of field n; a field outside 1..row count gives row 1. The dictionary must be
// initialised.
const FieldNames& Fld_AnswerRow(const AnswerDictionary& dict, int field);

// ---------------------------------------------------------------- request telegrams
//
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

// ---------------------------------------------------------------- oil-station and fixed requests
//
// Two more request telegrams of the key=value road, in the frame and header of the general one.
// In field 1 both carry the shop block where the general request has its POS program
// sub-fields: sub-field 14 the shop item "5002" stored for the terminal, 15 "214", 16 "D5214"
// followed by "/" and the POS application's MODVER when that is set.

namespace tlg {
// The library's version code ("D5214", version 5.2.1.4), also sent in the shop block.
constexpr char kVersionCode[] = "D5214";
constexpr char kShopVersionDigits[] = "214";
// The shop information of a terminal, under HKEY_CURRENT_USER: this key followed by the
// terminal id, and its item "5002". The POS application's version value MODVER of PosInfo.
constexpr char kShopInfoKey[] = "SOFTWARE\\VORK\\ShopInfo\\";
constexpr char kShopItemName[] = "5002";
constexpr char kPosInfoKey[] = "SOFTWARE\\VORK\\PosInfo";
constexpr char kModVerName[] = "MODVER";
}  // namespace tlg

// The slots of the shop block's values in FieldValues.
constexpr int kSlotShopItem = kSlotBuilder0;
constexpr int kSlotShopVersion = kSlotBuilder1;

// Both registry values are read into areas of this size (a value of at most 1,023 bytes).
constexpr size_t kShopValueCapacity = 1024;
struct ShopBlock {
  char item[kShopValueCapacity];  // "5002" of the terminal; "" when missing
  char version[sizeof tlg::kVersionCode + kShopValueCapacity];  // "D5214" and "/" MODVER
};
// Reads the shop block of a terminal id (the sub-field 1 id, trailing blanks cut) and points
// kSlotShopItem and kSlotShopVersion at it. An id that is empty or holds a backslash or a control
// byte names no key: the item is then empty. Registry failures read as missing values.
void Tlg_ReadShopBlock(const char* terminal_id, ShopBlock& shop, FieldValues& values);

// What a request with the shop block reads once per build, beside its own values: the clock,
// MSGNO of the section, the terminal id of its TID slot and the shop block of that id. Fills
// kSlotTime, kSlotMessageNumber, kSlotShopItem and kSlotShopVersion; values.slot[req::kTid]
// must be set first.
struct ShopRequestInputs {
  TelegramClock clock;
  char message_number[5];
  char terminal_id[kTerminalIdOutSize];
  ShopBlock shop;
};
void Tlg_ReadShopRequestInputs(const char* ini_section, ShopRequestInputs& in,
                               FieldValues& values);

// The oil-station request (request type 6). request: KeyValueRequest read with the oil-station
// dictionary; the other arguments and the results as for Tlg_BuildTaggedRequest (there is no POS
// transaction number out). Field 1: sub-fields 1-13 of the general request, the shop block, two
// empty, SWNUMBER without its leading '#', empty. Body: card to tax as the general request, then
// EXTRA, OILTYPE, OILCODE, OILAMOUNT, POINTPER, BWCC and BCARDDATA, BEXPIRE (kBonusExpiry),
// DGLOGON1, DGLOGON2, DSCYN ("XO" and XO), RESERVED1, RESERVED2, and the EMV field, which is
// written (FS, the EmvBlock's middle or nothing, FS) in every telegram; then the sign bytes.
// Returns the telegram length, or kTlgNoRoom with nothing written to the outs or the registry.
int Tlg_BuildOilRequest(const char* request, const char* sign_hex, const char* emv_hex,
                        uint8_t* out, size_t out_size, char* terminal_id_out,
                        int* sign_length_out, const char* ini_section);

// FixedRequestRecord (request type 2): request text at fixed positions (the layout table in
// request_fixed.cpp; terminal type "TP" gives the long password layout), read up to its NUL and
// at most kFixedRecordMaxLength characters. Positions beyond the text read as blanks. A
// trailing extra of up to 210 characters follows the layout.
constexpr size_t kFixedRecordLength = 252;      // without the trailing extra
constexpr size_t kFixedRecordLongPassword = 24; // "TP": the password is 40 characters, not 16
constexpr size_t kFixedRecordExtraMax = 210;
constexpr size_t kFixedRecordMaxLength =
    kFixedRecordLength + kFixedRecordLongPassword + kFixedRecordExtraMax;  // 486
// The fixed request: header "ZK", "NG", the time, record positions 0-3, MSGNO of the section,
// positions 4-5. Field 1: "A" and the terminal id; seven empty; the dongle flag; the three flag
// characters (positions 21, 19, 20; a blank gives an empty sub-field); empty; the shop block;
// three empty. Body: the general request's order from the card to the dongle logon 1 (expiry
// only for the entry modes '@', 'P', '1'..'4', no "G9" rule; no XO), an empty field and the
// trailing extra; then the EmvBlock of emv_hex and, with DSC flag "Y", the sign bytes of
// sign_hex. Values are cut from their positions, trailing blanks cut; the header characters and
// the terminal id stand as they are. out, out_size, terminal_id_out and ini_section as for
// Tlg_BuildTaggedRequest. Returns the telegram length, or kTlgNoRoom with nothing written.
int Tlg_BuildFixedRequest(const char* record, const char* sign_hex, const char* emv_hex,
                          uint8_t* out, size_t out_size, char* terminal_id_out,
                          const char* ini_section);

// ---------------------------------------------------------------- telegram exports
//
// The work of Vork_MessageSend, Vork_MessageRecv and Vork_GetVersion (contracts in vork.h).

// The hex text of the general request telegram with its CRC-16, at most
// 2 x kTelegramAreaCapacity characters, no NUL.
constexpr size_t kMessageSendOutSize = 8200;
// Vork_MessageRecv decodes at most this many hex characters (its 9,192-byte answer area).
constexpr int kMessageRecvMaxHex = 2 * 9192;

int Vork_MessageSendImpl(const char* request, const char* sign_hex, const char* emv_hex,
                         char* out);
int Vork_MessageRecvImpl(const char* hex, int hex_length, char* out);
int Vork_GetVersionImpl(char* out);

// ---------------------------------------------------------------- BC-card QR local answer

// Recognises a BC-card QR payment request in a filled general dictionary and writes its answer
// (TaggedResponse text and a NUL) into out (out_size bytes), from the EMV QR payload of
// CARDDATA; an unreadable payload gives the error answer (R07 "9999"). Logs the answer with the
// card values masked. Returns 0 (answered), -1 (a length test failed), -2 (a value test failed)
// or kTlgNoRoom (the answer does not fit out; nothing written, nothing logged).
int Tlg_BcQrLocalAnswer(const RequestDictionary& dict, char* out, size_t out_size);

// ---------------------------------------------------------------- answer telegrams
//
// The host's answer: STX (byte 0), header bytes 1-20, then fields separated by FS (0x1C); field
// k is the bytes after the k-th FS up to the next FS, and field 9 is divided by an SI (0x0F).
// The text of the answer ends before its first ETX (0x03); the trailer after it is not read, and
// no separator is searched for there. The parsers below take the answer's length from their
// caller and never read past it.
//
// An answer that lacks a separator (an FS, the SI of field 9, the ETX) is read up to the first
// value that needs a missing one: that value and every later value of the answer are empty,
// while the labels, the item order and the record's layout stay as they are.

constexpr uint8_t kAnswerFs = ctl::kFs;
constexpr uint8_t kAnswerSi = ctl::kSi;
constexpr uint8_t kAnswerEtx = ctl::kEtx;
// The separators that the answer layouts name: FS 1 to FS 37 (the oil-station set).
constexpr int kAnswerMaxFs = 37;

// Which bytes of the answer a value is cut from.
enum class AnswerPart : uint8_t {
  kHeader,    // header bytes first..last (STX is byte 0)
  kFields,    // fields first..last, the FS bytes between them included
  kBeforeSi,  // field first up to its SI
  kAfterSi,   // field first after its SI, up to the next FS
  kTail,      // everything after FS first up to the ETX
};
struct AnswerCut {
  AnswerPart part;
  uint8_t first;
  uint8_t last;
};
constexpr AnswerCut AnswerHeader(uint8_t first, uint8_t last) {
  return {AnswerPart::kHeader, first, last};
}
constexpr AnswerCut AnswerField(uint8_t k) { return {AnswerPart::kFields, k, k}; }
constexpr AnswerCut AnswerFields(uint8_t first, uint8_t last) {
  return {AnswerPart::kFields, first, last};
}
constexpr AnswerCut AnswerBeforeSi(uint8_t k) { return {AnswerPart::kBeforeSi, k, k}; }
constexpr AnswerCut AnswerAfterSi(uint8_t k) { return {AnswerPart::kAfterSi, k, k}; }
constexpr AnswerCut AnswerTail(uint8_t fs) { return {AnswerPart::kTail, fs, fs}; }

// The separators of one answer, found in one pass over its text.
struct AnswerFrame {
  const uint8_t* bytes = nullptr;
  size_t text = 0;      // bytes before the first ETX (all of them when there is none)
  bool closed = false;  // an ETX ends the text
  int fs_count = 0;     // FS bytes of the text, counted up to kAnswerMaxFs
  size_t fs[kAnswerMaxFs + 1] = {};  // fs[k]: index of the k-th FS (fs[0] unused)
};
AnswerFrame Tlg_ScanAnswer(const uint8_t* answer, size_t length);
// The bytes of one cut: true and the span, or false and an empty span when a separator that
// the cut needs is missing (or a header byte lies beyond the text). The SI of field k is the
// first SI inside that field.
bool Tlg_CutAnswer(const AnswerFrame& frame, AnswerCut cut, std::span<const uint8_t>& part);

// ---------------------------------------------------------------- answers as tag=value text
//
// TaggedResponse: items "label=value;" in a fixed order, no line end, no closing NUL; values are
// the answer's bytes as they stand (FS bytes and blanks included), notice lines, or "$" and two
// uppercase hex digits per byte. Every parse writes two copies of the same length: the clear
// copy for the POS and the masked copy for the log, in which the values of the card-check items
// are one 'X' per character.

// Label style 4 takes the Hangul labels of the answer dictionary; every other style (3, 6) the
// tags "R01".."R39". The POS transaction number item is "R32=" in every style.
constexpr int kLabelHangul = 4;
constexpr int kLabelTags = 6;
// The longest text of one answer, and of one value.
constexpr size_t kTaggedResponseCapacity = 4095;
constexpr size_t kAnswerValueCapacity = 1023;

// General set: R01..R31 from the answer, then "R32=" pos_tran_no ";" when pos_tran_no is not
// empty. Oil-station set: R01..R39. Both write the clear copy to clear and the masked copy to
// masked (either may be null: that copy is not written; both null gives -1; the two must not
// overlap), at most min(capacity, kTaggedResponseCapacity) bytes each, no NUL, and return the
// number of bytes written to each. Masked items: general R26 and R27, oil-station R35 and R36.
// The answer may be null when length is 0; any style other than 4 gives tags.
// Values longer than their area are cut: a field, a notice item and the general tail at
// kAnswerValueCapacity bytes, the oil-station tail at 511 bytes before it becomes hex. When the
// whole text would pass the output, the values are cut further, in item order, so that every
// item's label, '=' and ';' still fit. A capacity that cannot hold every item with an empty
// value gives -1, and nothing is written.
int Tlg_ParseTaggedResponse(const uint8_t* answer, size_t length, int style, char* clear,
                            char* masked, size_t capacity, std::string_view pos_tran_no);
int Tlg_ParseOilResponse(const uint8_t* answer, size_t length, int style, char* clear,
                         char* masked, size_t capacity);

// The label of field n: its tag, or its Hangul label for style 4; row 1's for a field outside
// the dictionary.
std::string_view Fld_ResponseLabel(const AnswerDictionary& dict, int field, int style);
// Notice lines: the text with each FS dropped; at the k-th FS the text so far, when shorter, is
// filled with blanks to column 40k, and at the end to column 40 x (number of FS + 1). Writes at
// most capacity bytes (the first capacity bytes of the lines) and returns the count.
size_t Fld_FormatLines40(const uint8_t* text, size_t length, char* out, size_t capacity);

// ---------------------------------------------------------------- answers as a fixed record
//
// FixedResponseRecord: 1,238 characters, no closing NUL, each answer value at its own offset and
// cut at its width, blanks elsewhere (the layout table in answer_fixed.cpp). The masked record
// has one 'X' per character of the card-check values.
constexpr size_t kFixedResponseLength = 1238;

// Writes the clear record to clear and the masked record to masked (either may be null, not
// both) and returns 1238; a capacity below 1238 gives -1 and nothing is written.
int Tlg_ParseFixedResponse(const uint8_t* answer, size_t length, char* clear, char* masked,
                           size_t capacity);

// ---------------------------------------------------------------- fixed-width road (Main_Vork)
//
// The Main_Vork road takes fixed-width request text (a ColumnRequest: 89, 105, or 107 or more
// characters, positions from 0) or a telegram the POS framed itself, and sends the host
// STX, body, ETX and a one-byte LRC. The body's header is "JQYY", the time "hhmmss", the kind
// code, "= ", the message number and the terminal type (20 characters); the elements follow,
// each opened by FS. For a ColumnRequest the POS gets back a fixed-width answer, the
// ColumnResponse.
//
// The parsed request and answer fields live in ColumnFields, which the request path holds
// beside its RequestContext (link/link.h) and passes together with it. The context keeps what
// the rest of the path also uses: the message number (read into the header), the answer code
// (answer field 2), the message text (answer field 13, or an error text), the mode, the
// request kind, the reversal telegram and the telegram's kind code. Every field below holds a
// NUL-terminated text of at most its size-1 characters; longer input is cut to that.

struct RequestContext;

struct ColumnRequestFields {
  char header_text[11];    // "JQYY" and the time
  char kind_code[3];       // the kind code (MSGCD) the request kind maps to
  char separator[3];       // "= "
  char terminal_type[3];   // "75", "hp" or "BL"
  char terminal_id[11];    // element 1
  char entry_mode[2];      // the first byte of element 2
  char card_element[60];   // the rest of element 2
  char element3[3];
  char amount[18];         // element 4
  char element5[21];
  char element6[9];
  char element7[7];
  char element8[17];
  char element9[9];        // always empty
  char tax[51];            // element 10
  char extra_block[73];    // element 11
};

// The host's answer: STX, a 20-character header, fields after the 1st..15th FS (field 9 split
// by an SI), ETX, LRC. Field 2 (the answer code) goes to RequestContext::answer_code and field
// 13 (the message text) to RequestContext::message.
struct ColumnAnswerFields {
  char header[11];         // header bytes 0-9 (counted after STX)
  char kind_code[3];       // header bytes 10-11
  char control[3];         // header bytes 12-13
  char sequence[5];        // header bytes 14-17
  char terminal_type[3];   // header bytes 18-19
  char field1[11];
  char field3[4];
  char field4[5];
  char field5[14];
  char field6[15];
  char field7[10];
  char field8[17];
  char field9_head[17];    // field 9 up to the SI
  char field9_tail[15];    // field 9 after the SI
  char field10[16];
  char field11[15];
  char field12[2];
  char field14[9];
  char field15[62];        // up to the ETX
};

// The parsed fixed-width request and answer of one request. It holds card data: the
// destructor wipes it (Mem_Wipe) on every exit.
struct ColumnFields {
  ColumnFields() = default;
  ~ColumnFields();
  ColumnFields(const ColumnFields&) = delete;
  ColumnFields& operator=(const ColumnFields&) = delete;

  ColumnRequestFields request = {};
  ColumnAnswerFields answer = {};
};

// The longest body a ColumnFields prints (every field full, eleven FS) with its NUL.
constexpr size_t kColumnBodyCapacity = 301;
// The longest ColumnResponse (every value at its capacity, the '+' form) with its NUL.
constexpr size_t kColumnResponseCapacity = 233;
// Widths of the ColumnResponse: kind codes B1 and B2 use the wide layout. The '+' form adds
// up to 7 characters.
constexpr size_t kColumnResponseWidth = 183;
constexpr size_t kColumnResponseWidthWide = 220;
// Result of Tlg_FrameRequest, Tlg_ParseColumnRequest and Tlg_FormatColumnBody: the telegram
// or body does not fit its area (nothing is written but an empty text).
constexpr int kColumnTooLarge = -1;

// Builds the telegram of the Main_Vork road into out (out_capacity bytes) from the request
// text (NUL-terminated), by ctx->request_kind: 'S' a ColumnRequest (Tlg_ParseColumnRequest
// fills fields->request), any other kind a framed telegram, whose body is the bytes between
// its first byte and its first ETX (the bytes after that ETX are dropped). out receives STX,
// the body, ETX, the LRC of the body and ETX, and a NUL. A framed text without an ETX (within
// its first 2,048 characters) is copied unchanged, with its NUL.
// Sets ctx->kind_code (body bytes 10-11) and, for the approval kinds (D1, D2, D3, D4, d1, d2,
// e1, e2, E1, E2, B1, B2, M1-M6, M8) of a body of 13 bytes or more, the reversal telegram in
// ctx->reversal: the telegram with 'R' for body byte 12 and its LRC anew; otherwise the
// reversal stays empty. Returns the length written (without the NUL), or kColumnTooLarge when
// the telegram does not fit out (or a framed text without ETX is longer than 2,047 characters);
// then out is empty and so are the kind code and the reversal. section is not used.
int Tlg_FrameRequest(RequestContext* ctx, ColumnFields* fields, const char* request,
                     uint8_t* out, size_t out_capacity, const char* section);

// Reads a ColumnRequest (NUL-terminated; characters beyond its end count as absent) into
// fields->request with the header's time read once from the clock and the message number of
// ctx->message_number, and prints the body (Tlg_FormatColumnBody). Returns the body length.
int Tlg_ParseColumnRequest(RequestContext* ctx, ColumnFields* fields, const char* request,
                           char* body, size_t body_capacity);

// Prints the body: the header parts, then FS and each element. body receives the text and a
// NUL; kColumnBodyCapacity always suffices. Returns its length, or kColumnTooLarge.
int Tlg_FormatColumnBody(const RequestContext* ctx, const ColumnFields* fields, char* body,
                         size_t body_capacity);

// Copies the bytes from *cursor up to delimiter or end into out, at most out_capacity-1 of
// them (the rest of the run is passed over), NUL-terminates out (out may be null with
// capacity 0: nothing is copied) and moves *cursor past the delimiter, or to end when none
// comes. Returns the length of the run.
size_t Str_ReadUntil(const char** cursor, const char* end, char delimiter, char* out,
                     size_t out_capacity);

// Splits an answer (the first length bytes, at most 2,048, up to a NUL) into fields->answer,
// ctx->answer_code and ctx->message, each cut at its capacity. A separator that does not come
// leaves the fields after it empty.
void Tlg_ReadResponseFields(RequestContext* ctx, ColumnFields* fields, const uint8_t* answer,
                            int length);

// Tlg_ReadResponseFields, then the answer codes: "0000", "00  " and "00" give 1; "5024",
// "6023", "8433", "3201", "3202" and "3242" give 1 as "0000" (answer field 7 takes the
// request's element 6, the message text becomes two blanks, and the log says so, with the
// section); any other code gives -1.
int Tlg_CheckResponse(RequestContext* ctx, ColumnFields* fields, const uint8_t* answer,
                      int length, const char* section);

// Prints the ColumnResponse into out (kColumnResponseCapacity always suffices; a smaller area
// gets the first out_capacity-1 characters) with its NUL: twelve left-aligned columns, 183
// characters (220 for the request kind codes B1 and B2; longer values are written whole). The
// third character of mode (null: ctx->mode) '+' appends the answer header bytes 12-17 and
// field 12; 'S' rewrites the last column as field 14 (3) and field 15 (37, wide 57). The
// layout does not depend on result. Returns the length written.
int Tlg_FormatColumnResponse(const RequestContext* ctx, const ColumnFields* fields, int result,
                             char* out, size_t out_capacity, const char* mode);

}  // namespace vork
