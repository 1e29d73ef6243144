// The four field tables: their rows, names and value slots. The Hangul labels are checked
// byte for byte against the code page 949 form that the system makes of their Unicode text
// (iconv on POSIX, MultiByteToWideChar and WideCharToMultiByte on Windows).
#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "support/home.h"
#include "telegram/fields.h"

namespace vork {
namespace {

using test::ToHex;

// The Unicode text in code page 949, as the system converts it.
std::string Cp949(const char* utf8) {
#if defined(_WIN32)
  const int wide_len = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
  EXPECT_GT(wide_len, 0) << utf8;
  if (wide_len <= 0) return {};
  std::vector<wchar_t> wide(static_cast<size_t>(wide_len));
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, wide.data(), wide_len);
  BOOL lossy = FALSE;
  const int len = WideCharToMultiByte(949, 0, wide.data(), -1, nullptr, 0, nullptr, &lossy);
  EXPECT_GT(len, 0) << "no code page 949";
  if (len <= 0) return {};
  std::vector<char> out(static_cast<size_t>(len));
  WideCharToMultiByte(949, 0, wide.data(), -1, out.data(), len, nullptr, &lossy);
  EXPECT_FALSE(lossy) << utf8;
  return std::string(out.data(), static_cast<size_t>(len - 1));
#else
  iconv_t cd = iconv_open("CP949", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv has no CP949";
    return {};
  }
  std::string in(utf8);
  std::vector<char> out(in.size() * 2 + 4);
  char* ip = in.data();
  char* op = out.data();
  size_t il = in.size();
  size_t ol = out.size();
  const size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  EXPECT_NE(r, static_cast<size_t>(-1)) << utf8;
  return std::string(out.data(), static_cast<size_t>(op - out.data()));
#endif
}

// Stops at the first NUL, so the name must be terminated.
std::string HexOf(const char* s) {
  return ToHex(reinterpret_cast<const uint8_t*>(s), std::strlen(s));
}

// English key and Unicode label of each row, in row order.
struct Expected {
  const char* key;
  // Held as UTF-8 here; ExpectSet converts it before comparing.
  const char* label;
};

// The place in the list is the row number: index 11, AMOUNT, must be S12. The oil set reuses the
// first 33 entries, up to ENCKEY, so a row inserted among those moves the rows of both sets.
const Expected kGeneralRequest[] = {
    {"MAKERCD", "메이커코드"}, {"MSGCD", "전문구분코드"}, {"JSINDEX", "정산INDEX"},
    {"TTYPECD", "단말기구분코드"}, {"TID", "단말기번호"}, {"DGFLAG", "동글FLAG"},
    {"TRFLAG", "거래구분FLAG"}, {"WCC", "WCC"}, {"CARDDATA", "신용카드번호"},
    {"EXPIRE", "신용유효기간"}, {"INSTALL", "할부개월"}, {"AMOUNT", "금액"},
    {"CASHAMT", "현금지급금액"}, {"APPRNUM", "원승인번호"}, {"APPRDATE", "원거래일자"},
    {"CARDPASS", "비밀번호"}, {"TIP", "봉사료"}, {"VAT", "부가세"}, {"DSCYN", "DSC사용유무"},
    {"BWCC", "보너스카드WCC"}, {"BCARDDATA", "보너스카드번호"}, {"BEXPIRE", "보너스카드유효기간"},
    {"BAPPRNUM", "보너스원승인번호"}, {"DGLOGON1", "동글로그온1"}, {"DGLOGON2", "동글로그온2"},
    {"EXTRA", "추가필드"}, {"TSN", "TSN"}, {"CONNUMBER", "접속번호"}, {"SWNUMBER", "SW인증번호"},
    {"SIGN", "SIGN"}, {"EMV", "EMV"}, {"HWCODE", "한화제휴사코드"}, {"ENCKEY", "암호화키"},
    {"XO", "확장거래"}, {"POSPGKIND", "POSPG종류"}, {"POSPGVER", "POSPG버전"},
    {"POSSERIAL", "POS일련번호"}, {"RTRANCODE", "통신취소구분"}, {"RTRANSEQ", "통신취소순번"},
    {"POSTRANNO", "POS거래번호"}, {"HWNUMBER", "HW인증번호"},
};
// Continues after the 33 shared rows, so OILTYPE is S34 and XO is S40, while XO in the general set
// is S34.
const Expected kOilRequestTail[] = {
    {"OILTYPE", "직영자영구분"}, {"OILCODE", "유종코드"}, {"OILAMOUNT", "유류단가"},
    {"POINTPER", "포인트율"}, {"RESERVED1", "RESERVED1"}, {"RESERVED2", "RESERVED2"},
    {"XO", "확장거래"},
};
const Expected kGeneralAnswer[] = {
    {"MSGCD", "전문구분코드"}, {"TRCTRLCD", "거래제어코드"}, {"JSINDEX", "정산INDEX"},
    {"TRSEQ", "거래일련번호"}, {"TTYPECD", "단말기구분코드"}, {"TID", "단말기번호"},
    {"RESCD", "응답코드"}, {"ACQCD", "매입사코드"}, {"ACQSEQ", "매입일련번호"},
    {"APRDATE", "승인일시"}, {"TRUNUM", "거래고유번호"}, {"APRNUM", "승인번호"}, {"TPK", "TPK"},
    {"TMK", "TMK"}, {"ISSCD", "발급사코드"}, {"ISSNM", "발급사명"}, {"MEMNUM", "가맹점번호"},
    {"ACQNM", "매입사명"}, {"SCRCD", "화면제어코드"}, {"SCRMK", "화면표시"},
    {"CASHAMT", "현금승인금액"}, {"NOTICE", "NOTICE"}, {"DSCTRUNUM", "DSC용거래고유번호"},
    {"BPPRNUM", "보너스승인번호"}, {"PRTNUM", "매출전표수"}, {"CARDCHK", "카드확인번호"},
    {"EXPCHK", "카드유효기간확인번호"}, {"INFO1", "알림1"}, {"INFO2", "알림2"},
    {"DGINFO", "동글정보"}, {"EMV", "EMV"}, {"POSTRANNO", "POS거래번호"},
};
// Follows 22 shared rows, so CUSTOMERNAME is R23. Some keys occur in both answer sets under
// different numbers: BPPRNUM is R24 in the general set and R29 here.
const Expected kOilAnswerTail[] = {
    {"CUSTOMERNAME", "고객명"}, {"OILNAME", "유종명"}, {"HDUSEPOINT", "HD사용점수"},
    {"HDUSABLEPOINT", "HD가용점수"}, {"SSUSABLEPOINT", "SS가용점수"}, {"SSUSEPOINT", "SS사용점수"},
    {"BPPRNUM", "보너스승인번호"}, {"OILMESSAGE1", "정유메시지1"}, {"OILMESSAGE2", "정유메시지2"},
    {"OILMESSAGE3", "정유메시지3"}, {"DSCTRUNUM", "DSC용거래고유번호"}, {"DSCTR", "DSC거래래유무"},
    {"CARDCHK", "카드확인번호"}, {"EXPCHK", "카드유효기간확인번호"}, {"RESERVED1", "RESERVED1"},
    {"RESERVED2", "RESERVED2"}, {"EMV", "EMV"},
};

// Request rows wrap their names in a larger record, while answer rows are the names themselves.
// These two overloads let the one ExpectSet template walk both kinds.
const FieldNames& NamesOf(const RequestRowDef& row) { return row.names; }
const FieldNames& NamesOf(const FieldNames& names) { return names; }

// Checks a set row by row: the tag numbers the row; key and label are those of `head` (the rows
// it shares with the general set, or all of them) and then of `tail`.
template <typename Row>
void ExpectSet(std::span<const Row> rows, char letter, std::span<const Expected> head,
               std::span<const Expected> tail) {
  // Must be fatal: with more rows than expected entries, the loop would index past the end of
  // tail.
  ASSERT_EQ(rows.size(), head.size() + tail.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    // For the oil requests head has 33 entries, so i = 32 still reads head[32], ENCKEY, and i = 33
    // reads tail[0], OILTYPE.
    const Expected& want = i < head.size() ? head[i] : tail[i - head.size()];
    const FieldNames& got = NamesOf(rows[i]);
    char tag[32];
    // Tags count from 1 and have at least two digits, so i = 0 with the letter S gives S01.
    std::snprintf(tag, sizeof tag, "%c%02zu", letter, i + 1);
    EXPECT_STREQ(got.name[kTagName], tag);
    EXPECT_STREQ(got.name[kKeyName], want.key) << tag;
    // Compared as hex because code page 949 bytes are not readable UTF-8 in a failure message.
    EXPECT_EQ(HexOf(got.name[kLabelName]), ToHex(test::Bytes(Cp949(want.label))))
        << tag << " " << want.label;
  }
}

TEST(FieldSets, GeneralRequestRowsCarryTheirNames) {
  ExpectSet(Fld_GeneralRequestRows(), 'S', std::span(kGeneralRequest), {});
}

TEST(FieldSets, OilRequestRowsShareRowsOneTo33WithTheGeneralSet) {
  ExpectSet(Fld_OilRequestRows(), 'S', std::span(kGeneralRequest).first(33),
            std::span(kOilRequestTail));
}

TEST(FieldSets, GeneralAnswerRowsCarryTheirNames) {
  ExpectSet(Fld_GeneralAnswerRows(), 'R', std::span(kGeneralAnswer), {});
}

TEST(FieldSets, OilAnswerRowsShareRowsOneTo22WithTheGeneralSet) {
  ExpectSet(Fld_OilAnswerRows(), 'R', std::span(kGeneralAnswer).first(22),
            std::span(kOilAnswerTail));
}

// Typed from the output of `iconv -f UTF-8 -t CP949`.
TEST(FieldSets, HangulLabelsAreCodePage949Bytes) {
  // These bytes are fixed in the test, so the check does not depend on the iconv of the machine
  // that runs it.
  struct Case {
    std::span<const RequestRowDef> rows;
    int field;
    const char* hex;
  };
  const Case cases[] = {
      {Fld_GeneralRequestRows(), req::kAmount, "B1DDBED7"},                     // 금액
      {Fld_GeneralRequestRows(), req::kDgFlag, "B5BFB1DB464C4147"},             // 동글FLAG
      {Fld_GeneralRequestRows(), req::kCardData, "BDC5BFEBC4ABB5E5B9F8C8A3"},   // 신용카드번호
      {Fld_GeneralRequestRows(), req::kDgLogon2, "B5BFB1DBB7CEB1D7BFC232"},     // 동글로그온2
      {Fld_GeneralRequestRows(), req::kSwNumber, "5357C0CEC1F5B9F8C8A3"},       // SW인증번호
      {Fld_OilRequestRows(), oil_req::kOilType, "C1F7BFB5C0DABFB5B1B8BAD0"},    // 직영자영구분
  };
  for (const Case& c : cases) {
    // Field numbers start at 1 and the span at 0, so kAmount, field 12, is read from rows[11].
    EXPECT_EQ(HexOf(c.rows[static_cast<size_t>(c.field - 1)].names.name[kLabelName]), c.hex)
        << c.field;
  }
  // 보너스카드유효기간, the longest request label, and DSC거래래유무 as the host spells it.
  EXPECT_EQ(HexOf(Fld_GeneralRequestRows()[req::kBExpire - 1].names.name[kLabelName]),
            "BAB8B3CABDBAC4ABB5E5C0AFC8BFB1E2B0A3");
  // An answer row is a FieldNames itself, so there is no names member to go through as in the
  // request rows.
  EXPECT_EQ(HexOf(Fld_OilAnswerRows()[oil_ans::kDscTr - 1].name[kLabelName]),
            "445343B0C5B7A1B7A1C0AFB9AB");
}

TEST(FieldSets, ExtraSignAndEmvShareOneBufferOfTheirOwnSize) {
  // The same field constants serve both sets because EXTRA, SIGN and EMV are rows 26, 30 and 31,
  // inside the 33 shared rows.
  for (auto rows : {Fld_GeneralRequestRows(), Fld_OilRequestRows()}) {
    for (size_t i = 0; i < rows.size(); ++i) {
      const int field = static_cast<int>(i) + 1;
      const RequestRowDef& row = rows[i];
      switch (field) {
        case req::kExtra:
        case req::kEmv:
          EXPECT_TRUE(row.shared);
          EXPECT_EQ(row.capacity, 1024) << field;
          break;
        case req::kSign:
          EXPECT_TRUE(row.shared);
          // Capacities count the closing NUL, so a SIGN value keeps at most 2,299 characters.
          EXPECT_EQ(row.capacity, 2300);
          break;
        // A row that is newly given a shared buffer fails here until it gets a case of its own.
        default:
          EXPECT_FALSE(row.shared) << field;
          EXPECT_EQ(row.capacity, kNameValueCapacity) << field;
      }
    }
  }
}

TEST(AnswerDictionary, FieldOutsideTheSetGivesRowOne) {
  AnswerDictionary general;
  AnswerDictionary oil;
  Fld_InitResponseTable(general);
  Fld_InitOilResponseTable(oil);
  // 33 is the first number past the 32 general rows; 0 and -1 would give a negative index if they
  // were used unchecked.
  for (int field : {0, -1, 33, 1000}) {
    EXPECT_STREQ(Fld_AnswerRow(general, field).name[kTagName], "R01") << field;
  }
  EXPECT_STREQ(Fld_AnswerRow(general, 32).name[kKeyName], "POSTRANNO");
  // The limit belongs to the set the dictionary was initialised with: 39 is the last oil row,
  // though it lies outside the general set.
  EXPECT_STREQ(Fld_AnswerRow(oil, 39).name[kKeyName], "EMV");
  EXPECT_STREQ(Fld_AnswerRow(oil, 40).name[kTagName], "R01");
  AnswerDictionary none;
  // Without initialisation there is no row one to fall back on, so even field 1 gives a row whose
  // tag is an empty string.
  EXPECT_STREQ(Fld_AnswerRow(none, 1).name[kTagName], "");
}

}  // namespace
}  // namespace vork
