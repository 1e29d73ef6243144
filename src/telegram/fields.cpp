// The field dictionaries of the key=value telegrams: four static tables (requests and answers,
// each in a general and an oil-station set), one row per field. Row n carries the tag, the
// English key and the Hangul label of field n; the labels are code page 949 bytes, with the
// Hangul in the comment beside them.
#include <array>
#include <string_view>

#include "telegram/fields.h"

namespace vork {
namespace {

// A row whose three names keep their values apart, in a slot of kNameValueCapacity each.
constexpr RequestRowDef Named(const char* tag, const char* key, const char* label) {
  return {{{tag, key, label}}, kNameValueCapacity, false, false, 0};
}
// The same for card data, which the builders wipe once the request is built.
constexpr RequestRowDef Card(const char* tag, const char* key, const char* label) {
  return {{{tag, key, label}}, kNameValueCapacity, false, true, 0};
}
// A row whose value lives in one buffer of its own, whichever name the POS used.
constexpr RequestRowDef Shared(const char* tag, const char* key, const char* label,
                               uint16_t capacity) {
  return {{{tag, key, label}}, capacity, true, false, 0};
}

// Rows 1 to 33, the same in both request sets.
constexpr RequestRowDef kCommonRequestRows[] = {
    Named("S01", "MAKERCD", "\xB8\xDE\xC0\xCC\xC4\xBF\xC4\xDA\xB5\xE5"),  // 메이커코드
    Named("S02", "MSGCD", "\xC0\xFC\xB9\xAE\xB1\xB8\xBA\xD0\xC4\xDA\xB5\xE5"),  // 전문구분코드
    Named("S03", "JSINDEX", "\xC1\xA4\xBB\xEA" "INDEX"),  // 정산INDEX
    // 단말기구분코드
    Named("S04", "TTYPECD", "\xB4\xDC\xB8\xBB\xB1\xE2\xB1\xB8\xBA\xD0\xC4\xDA\xB5\xE5"),
    Named("S05", "TID", "\xB4\xDC\xB8\xBB\xB1\xE2\xB9\xF8\xC8\xA3"),  // 단말기번호
    Named("S06", "DGFLAG", "\xB5\xBF\xB1\xDB" "FLAG"),  // 동글FLAG
    Named("S07", "TRFLAG", "\xB0\xC5\xB7\xA1\xB1\xB8\xBA\xD0" "FLAG"),  // 거래구분FLAG
    Named("S08", "WCC", "WCC"),  // WCC
    Card("S09", "CARDDATA", "\xBD\xC5\xBF\xEB\xC4\xAB\xB5\xE5\xB9\xF8\xC8\xA3"),  // 신용카드번호
    Card("S10", "EXPIRE", "\xBD\xC5\xBF\xEB\xC0\xAF\xC8\xBF\xB1\xE2\xB0\xA3"),  // 신용유효기간
    Named("S11", "INSTALL", "\xC7\xD2\xBA\xCE\xB0\xB3\xBF\xF9"),  // 할부개월
    Named("S12", "AMOUNT", "\xB1\xDD\xBE\xD7"),  // 금액
    Named("S13", "CASHAMT", "\xC7\xF6\xB1\xDD\xC1\xF6\xB1\xDE\xB1\xDD\xBE\xD7"),  // 현금지급금액
    Named("S14", "APPRNUM", "\xBF\xF8\xBD\xC2\xC0\xCE\xB9\xF8\xC8\xA3"),  // 원승인번호
    Named("S15", "APPRDATE", "\xBF\xF8\xB0\xC5\xB7\xA1\xC0\xCF\xC0\xDA"),  // 원거래일자
    Named("S16", "CARDPASS", "\xBA\xF1\xB9\xD0\xB9\xF8\xC8\xA3"),  // 비밀번호
    Named("S17", "TIP", "\xBA\xC0\xBB\xE7\xB7\xE1"),  // 봉사료
    Named("S18", "VAT", "\xBA\xCE\xB0\xA1\xBC\xBC"),  // 부가세
    Named("S19", "DSCYN", "DSC\xBB\xE7\xBF\xEB\xC0\xAF\xB9\xAB"),  // DSC사용유무
    Named("S20", "BWCC", "\xBA\xB8\xB3\xCA\xBD\xBA\xC4\xAB\xB5\xE5" "WCC"),  // 보너스카드WCC
    // 보너스카드번호
    Card("S21", "BCARDDATA", "\xBA\xB8\xB3\xCA\xBD\xBA\xC4\xAB\xB5\xE5\xB9\xF8\xC8\xA3"),
    // 보너스카드유효기간
    Card("S22", "BEXPIRE",
      "\xBA\xB8\xB3\xCA\xBD\xBA\xC4\xAB\xB5\xE5\xC0\xAF\xC8\xBF\xB1\xE2\xB0\xA3"),
    // 보너스원승인번호
    Named("S23", "BAPPRNUM", "\xBA\xB8\xB3\xCA\xBD\xBA\xBF\xF8\xBD\xC2\xC0\xCE\xB9\xF8\xC8\xA3"),
    Named("S24", "DGLOGON1", "\xB5\xBF\xB1\xDB\xB7\xCE\xB1\xD7\xBF\xC2" "1"),  // 동글로그온1
    Card("S25", "DGLOGON2", "\xB5\xBF\xB1\xDB\xB7\xCE\xB1\xD7\xBF\xC2" "2"),  // 동글로그온2
    Shared("S26", "EXTRA", "\xC3\xDF\xB0\xA1\xC7\xCA\xB5\xE5", 1024),  // 추가필드
    Named("S27", "TSN", "TSN"),  // TSN
    Named("S28", "CONNUMBER", "\xC1\xA2\xBC\xD3\xB9\xF8\xC8\xA3"),  // 접속번호
    Named("S29", "SWNUMBER", "SW\xC0\xCE\xC1\xF5\xB9\xF8\xC8\xA3"),  // SW인증번호
    Shared("S30", "SIGN", "SIGN", 2300),  // SIGN
    Shared("S31", "EMV", "EMV", 1024),  // EMV
    // 한화제휴사코드
    Named("S32", "HWCODE", "\xC7\xD1\xC8\xAD\xC1\xA6\xC8\xDE\xBB\xE7\xC4\xDA\xB5\xE5"),
    Named("S33", "ENCKEY", "\xBE\xCF\xC8\xA3\xC8\xAD\xC5\xB0"),  // 암호화키
};

// Rows 34 to 41 of the general request set.
constexpr RequestRowDef kGeneralRequestTail[] = {
    Named("S34", "XO", "\xC8\xAE\xC0\xE5\xB0\xC5\xB7\xA1"),  // 확장거래
    Named("S35", "POSPGKIND", "POSPG\xC1\xBE\xB7\xF9"),  // POSPG종류
    Named("S36", "POSPGVER", "POSPG\xB9\xF6\xC0\xFC"),  // POSPG버전
    Named("S37", "POSSERIAL", "POS\xC0\xCF\xB7\xC3\xB9\xF8\xC8\xA3"),  // POS일련번호
    Named("S38", "RTRANCODE", "\xC5\xEB\xBD\xC5\xC3\xEB\xBC\xD2\xB1\xB8\xBA\xD0"),  // 통신취소구분
    Named("S39", "RTRANSEQ", "\xC5\xEB\xBD\xC5\xC3\xEB\xBC\xD2\xBC\xF8\xB9\xF8"),  // 통신취소순번
    Named("S40", "POSTRANNO", "POS\xB0\xC5\xB7\xA1\xB9\xF8\xC8\xA3"),  // POS거래번호
    Named("S41", "HWNUMBER", "HW\xC0\xCE\xC1\xF5\xB9\xF8\xC8\xA3"),  // HW인증번호
};

// Rows 34 to 40 of the oil-station request set.
constexpr RequestRowDef kOilRequestTail[] = {
    Named("S34", "OILTYPE", "\xC1\xF7\xBF\xB5\xC0\xDA\xBF\xB5\xB1\xB8\xBA\xD0"),  // 직영자영구분
    Named("S35", "OILCODE", "\xC0\xAF\xC1\xBE\xC4\xDA\xB5\xE5"),  // 유종코드
    Named("S36", "OILAMOUNT", "\xC0\xAF\xB7\xF9\xB4\xDC\xB0\xA1"),  // 유류단가
    Named("S37", "POINTPER", "\xC6\xF7\xC0\xCE\xC6\xAE\xC0\xB2"),  // 포인트율
    Named("S38", "RESERVED1", "RESERVED1"),  // RESERVED1
    Named("S39", "RESERVED2", "RESERVED2"),  // RESERVED2
    Named("S40", "XO", "\xC8\xAE\xC0\xE5\xB0\xC5\xB7\xA1"),  // 확장거래
};

// Rows 1 to 22, the same in both answer sets.
constexpr FieldNames kCommonAnswerRows[] = {
    {{"R01", "MSGCD", "\xC0\xFC\xB9\xAE\xB1\xB8\xBA\xD0\xC4\xDA\xB5\xE5"}},  // 전문구분코드
    {{"R02", "TRCTRLCD", "\xB0\xC5\xB7\xA1\xC1\xA6\xBE\xEE\xC4\xDA\xB5\xE5"}},  // 거래제어코드
    {{"R03", "JSINDEX", "\xC1\xA4\xBB\xEA" "INDEX"}},  // 정산INDEX
    {{"R04", "TRSEQ", "\xB0\xC5\xB7\xA1\xC0\xCF\xB7\xC3\xB9\xF8\xC8\xA3"}},  // 거래일련번호
    // 단말기구분코드
    {{"R05", "TTYPECD", "\xB4\xDC\xB8\xBB\xB1\xE2\xB1\xB8\xBA\xD0\xC4\xDA\xB5\xE5"}},
    {{"R06", "TID", "\xB4\xDC\xB8\xBB\xB1\xE2\xB9\xF8\xC8\xA3"}},  // 단말기번호
    {{"R07", "RESCD", "\xC0\xC0\xB4\xE4\xC4\xDA\xB5\xE5"}},  // 응답코드
    {{"R08", "ACQCD", "\xB8\xC5\xC0\xD4\xBB\xE7\xC4\xDA\xB5\xE5"}},  // 매입사코드
    {{"R09", "ACQSEQ", "\xB8\xC5\xC0\xD4\xC0\xCF\xB7\xC3\xB9\xF8\xC8\xA3"}},  // 매입일련번호
    {{"R10", "APRDATE", "\xBD\xC2\xC0\xCE\xC0\xCF\xBD\xC3"}},  // 승인일시
    {{"R11", "TRUNUM", "\xB0\xC5\xB7\xA1\xB0\xED\xC0\xAF\xB9\xF8\xC8\xA3"}},  // 거래고유번호
    {{"R12", "APRNUM", "\xBD\xC2\xC0\xCE\xB9\xF8\xC8\xA3"}},  // 승인번호
    {{"R13", "TPK", "TPK"}},  // TPK
    {{"R14", "TMK", "TMK"}},  // TMK
    {{"R15", "ISSCD", "\xB9\xDF\xB1\xDE\xBB\xE7\xC4\xDA\xB5\xE5"}},  // 발급사코드
    {{"R16", "ISSNM", "\xB9\xDF\xB1\xDE\xBB\xE7\xB8\xED"}},  // 발급사명
    {{"R17", "MEMNUM", "\xB0\xA1\xB8\xCD\xC1\xA1\xB9\xF8\xC8\xA3"}},  // 가맹점번호
    {{"R18", "ACQNM", "\xB8\xC5\xC0\xD4\xBB\xE7\xB8\xED"}},  // 매입사명
    {{"R19", "SCRCD", "\xC8\xAD\xB8\xE9\xC1\xA6\xBE\xEE\xC4\xDA\xB5\xE5"}},  // 화면제어코드
    {{"R20", "SCRMK", "\xC8\xAD\xB8\xE9\xC7\xA5\xBD\xC3"}},  // 화면표시
    {{"R21", "CASHAMT", "\xC7\xF6\xB1\xDD\xBD\xC2\xC0\xCE\xB1\xDD\xBE\xD7"}},  // 현금승인금액
    {{"R22", "NOTICE", "NOTICE"}},  // NOTICE
};

// Rows 23 to 32 of the general answer set.
constexpr FieldNames kGeneralAnswerTail[] = {
    // DSC용거래고유번호
    {{"R23", "DSCTRUNUM", "DSC\xBF\xEB\xB0\xC5\xB7\xA1\xB0\xED\xC0\xAF\xB9\xF8\xC8\xA3"}},
    // 보너스승인번호
    {{"R24", "BPPRNUM", "\xBA\xB8\xB3\xCA\xBD\xBA\xBD\xC2\xC0\xCE\xB9\xF8\xC8\xA3"}},
    {{"R25", "PRTNUM", "\xB8\xC5\xC3\xE2\xC0\xFC\xC7\xA5\xBC\xF6"}},  // 매출전표수
    {{"R26", "CARDCHK", "\xC4\xAB\xB5\xE5\xC8\xAE\xC0\xCE\xB9\xF8\xC8\xA3"}},  // 카드확인번호
    // 카드유효기간확인번호
    {{"R27", "EXPCHK",
      "\xC4\xAB\xB5\xE5\xC0\xAF\xC8\xBF\xB1\xE2\xB0\xA3\xC8\xAE\xC0\xCE\xB9\xF8\xC8\xA3"}},
    {{"R28", "INFO1", "\xBE\xCB\xB8\xB2" "1"}},  // 알림1
    {{"R29", "INFO2", "\xBE\xCB\xB8\xB2" "2"}},  // 알림2
    {{"R30", "DGINFO", "\xB5\xBF\xB1\xDB\xC1\xA4\xBA\xB8"}},  // 동글정보
    {{"R31", "EMV", "EMV"}},  // EMV
    {{"R32", "POSTRANNO", "POS\xB0\xC5\xB7\xA1\xB9\xF8\xC8\xA3"}},  // POS거래번호
};

// Rows 23 to 39 of the oil-station answer set.
constexpr FieldNames kOilAnswerTail[] = {
    {{"R23", "CUSTOMERNAME", "\xB0\xED\xB0\xB4\xB8\xED"}},  // 고객명
    {{"R24", "OILNAME", "\xC0\xAF\xC1\xBE\xB8\xED"}},  // 유종명
    {{"R25", "HDUSEPOINT", "HD\xBB\xE7\xBF\xEB\xC1\xA1\xBC\xF6"}},  // HD사용점수
    {{"R26", "HDUSABLEPOINT", "HD\xB0\xA1\xBF\xEB\xC1\xA1\xBC\xF6"}},  // HD가용점수
    {{"R27", "SSUSABLEPOINT", "SS\xB0\xA1\xBF\xEB\xC1\xA1\xBC\xF6"}},  // SS가용점수
    {{"R28", "SSUSEPOINT", "SS\xBB\xE7\xBF\xEB\xC1\xA1\xBC\xF6"}},  // SS사용점수
    // 보너스승인번호
    {{"R29", "BPPRNUM", "\xBA\xB8\xB3\xCA\xBD\xBA\xBD\xC2\xC0\xCE\xB9\xF8\xC8\xA3"}},
    {{"R30", "OILMESSAGE1", "\xC1\xA4\xC0\xAF\xB8\xDE\xBD\xC3\xC1\xF6" "1"}},  // 정유메시지1
    {{"R31", "OILMESSAGE2", "\xC1\xA4\xC0\xAF\xB8\xDE\xBD\xC3\xC1\xF6" "2"}},  // 정유메시지2
    {{"R32", "OILMESSAGE3", "\xC1\xA4\xC0\xAF\xB8\xDE\xBD\xC3\xC1\xF6" "3"}},  // 정유메시지3
    // DSC용거래고유번호
    {{"R33", "DSCTRUNUM", "DSC\xBF\xEB\xB0\xC5\xB7\xA1\xB0\xED\xC0\xAF\xB9\xF8\xC8\xA3"}},
    {{"R34", "DSCTR", "DSC\xB0\xC5\xB7\xA1\xB7\xA1\xC0\xAF\xB9\xAB"}},  // DSC거래래유무
    {{"R35", "CARDCHK", "\xC4\xAB\xB5\xE5\xC8\xAE\xC0\xCE\xB9\xF8\xC8\xA3"}},  // 카드확인번호
    // 카드유효기간확인번호
    {{"R36", "EXPCHK",
      "\xC4\xAB\xB5\xE5\xC0\xAF\xC8\xBF\xB1\xE2\xB0\xA3\xC8\xAE\xC0\xCE\xB9\xF8\xC8\xA3"}},
    {{"R37", "RESERVED1", "RESERVED1"}},  // RESERVED1
    {{"R38", "RESERVED2", "RESERVED2"}},  // RESERVED2
    {{"R39", "EMV", "EMV"}},  // EMV
};

template <typename Row, size_t A, size_t B>
constexpr std::array<Row, A + B> Join(const Row (&head)[A], const Row (&tail)[B]) {
  std::array<Row, A + B> rows{};
  for (size_t i = 0; i < A; ++i) rows[i] = head[i];
  for (size_t i = 0; i < B; ++i) rows[A + i] = tail[i];
  return rows;
}

// Lays the shared rows' buffers out one after the other in the dictionary's pool.
template <size_t N>
constexpr std::array<RequestRowDef, N> WithSharedOffsets(std::array<RequestRowDef, N> rows) {
  uint16_t offset = 0;
  for (auto& row : rows) {
    if (!row.shared) continue;
    row.shared_offset = offset;
    offset = static_cast<uint16_t>(offset + row.capacity);
  }
  return rows;
}

constexpr auto kGeneralRequestRows =
    WithSharedOffsets(Join(kCommonRequestRows, kGeneralRequestTail));
constexpr auto kOilRequestRows = WithSharedOffsets(Join(kCommonRequestRows, kOilRequestTail));
constexpr auto kGeneralAnswerRows = Join(kCommonAnswerRows, kGeneralAnswerTail);
constexpr auto kOilAnswerRows = Join(kCommonAnswerRows, kOilAnswerTail);

// ---------------------------------------------------------------- checks of the tables

constexpr const FieldNames& NamesOf(const RequestRowDef& row) { return row.names; }
constexpr const FieldNames& NamesOf(const FieldNames& names) { return names; }

// Row n's tag is the letter and n in two digits.
template <typename Rows>
constexpr bool TagsNumberTheRows(const Rows& rows, char letter) {
  for (size_t i = 0; i < rows.size(); ++i) {
    const char* tag = NamesOf(rows[i]).name[kTagName];
    const size_t n = i + 1;
    if (tag[0] != letter || tag[1] != static_cast<char>('0' + n / 10) ||
        tag[2] != static_cast<char>('0' + n % 10) || tag[3] != '\0') {
      return false;
    }
  }
  return true;
}

template <typename Rows>
constexpr std::string_view Key(const Rows& rows, int field) {
  return NamesOf(rows[static_cast<size_t>(field - 1)]).name[kKeyName];
}

template <size_t N>
constexpr bool SharedPoolFits(const std::array<RequestRowDef, N>& rows) {
  size_t end = 0;
  size_t largest = 0;
  for (const auto& row : rows) {
    if (row.capacity > largest) largest = row.capacity;
    if (row.shared) end = row.shared_offset + size_t{row.capacity};
  }
  return end == kSharedValueBytes && largest == kMaxValueCapacity;
}

// The names of the card rows, for the rows that are wiped.
template <size_t N>
constexpr bool CardRowsAre(const std::array<RequestRowDef, N>& rows) {
  constexpr std::string_view kCardKeys[] = {"CARDDATA", "EXPIRE", "BCARDDATA", "BEXPIRE",
                                            "DGLOGON2"};
  size_t found = 0;
  for (const auto& row : rows) {
    if (!row.card) continue;
    bool listed = false;
    for (auto key : kCardKeys) listed = listed || key == row.names.name[kKeyName];
    if (!listed || row.shared) return false;
    ++found;
  }
  return found == std::size(kCardKeys);
}

static_assert(kGeneralRequestRows.size() == kMaxRequestRows);
static_assert(kGeneralRequestRows.size() == req::kHwNumber);
static_assert(kOilRequestRows.size() == oil_req::kXo);
static_assert(kGeneralAnswerRows.size() == ans::kPosTranNo);
static_assert(kOilAnswerRows.size() == oil_ans::kEmv);
static_assert(TagsNumberTheRows(kGeneralRequestRows, 'S'));
static_assert(TagsNumberTheRows(kOilRequestRows, 'S'));
static_assert(TagsNumberTheRows(kGeneralAnswerRows, 'R'));
static_assert(TagsNumberTheRows(kOilAnswerRows, 'R'));
static_assert(SharedPoolFits(kGeneralRequestRows) && SharedPoolFits(kOilRequestRows));
static_assert(CardRowsAre(kGeneralRequestRows) && CardRowsAre(kOilRequestRows));
// The field numbers of the header name these rows.
static_assert(Key(kGeneralRequestRows, req::kCardData) == "CARDDATA");
static_assert(Key(kGeneralRequestRows, req::kExtra) == "EXTRA");
static_assert(Key(kGeneralRequestRows, req::kSign) == "SIGN");
static_assert(Key(kGeneralRequestRows, req::kEmv) == "EMV");
static_assert(Key(kGeneralRequestRows, req::kEncKey) == "ENCKEY");
static_assert(Key(kGeneralRequestRows, req::kXo) == "XO");
static_assert(Key(kGeneralRequestRows, req::kPosTranNo) == "POSTRANNO");
static_assert(Key(kOilRequestRows, oil_req::kOilType) == "OILTYPE");
static_assert(Key(kOilRequestRows, oil_req::kXo) == "XO");
static_assert(Key(kGeneralAnswerRows, ans::kNotice) == "NOTICE");
static_assert(Key(kGeneralAnswerRows, ans::kCardChk) == "CARDCHK");
static_assert(Key(kGeneralAnswerRows, ans::kEmv) == "EMV");
static_assert(Key(kOilAnswerRows, oil_ans::kCustomerName) == "CUSTOMERNAME");
static_assert(Key(kOilAnswerRows, oil_ans::kCardChk) == "CARDCHK");
static_assert(Key(kOilAnswerRows, oil_ans::kEmv) == "EMV");

}  // namespace

std::span<const RequestRowDef> Fld_GeneralRequestRows() { return kGeneralRequestRows; }
std::span<const RequestRowDef> Fld_OilRequestRows() { return kOilRequestRows; }
std::span<const FieldNames> Fld_GeneralAnswerRows() { return kGeneralAnswerRows; }
std::span<const FieldNames> Fld_OilAnswerRows() { return kOilAnswerRows; }

void Fld_InitResponseTable(AnswerDictionary& dict) { dict.rows = kGeneralAnswerRows; }
void Fld_InitOilResponseTable(AnswerDictionary& dict) { dict.rows = kOilAnswerRows; }

const FieldNames& Fld_AnswerRow(const AnswerDictionary& dict, int field) {
  static constexpr FieldNames kNoNames = {{"", "", ""}};
  if (dict.rows.empty()) return kNoNames;
  if (field < 1 || static_cast<size_t>(field) > dict.rows.size()) field = 1;
  return dict.rows[static_cast<size_t>(field - 1)];
}

}  // namespace vork
