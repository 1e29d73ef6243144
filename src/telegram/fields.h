#pragma once
// The field dictionaries of the key=value telegrams and the reader of the POS's key=value
// request text (fields.cpp, kv_text.cpp).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vork {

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

}  // namespace vork
