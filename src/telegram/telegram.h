#pragma once
// Host telegram formats: the field dictionaries of the key=value road and the reader of the
// POS's key=value request text.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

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

constexpr uint8_t kAnswerFs = 0x1C;
constexpr uint8_t kAnswerSi = 0x0F;
constexpr uint8_t kAnswerEtx = 0x03;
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

}  // namespace vork
