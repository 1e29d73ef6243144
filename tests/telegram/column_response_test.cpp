// The answer side of the Main_Vork road: the host's answer split into its fields, the answer
// codes, and the fixed-width answer (ColumnResponse) byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "state/state.h"
#include "support/column_fixture.h"

namespace vork {
namespace {

using test::Column;
using test::kEtx;
using test::kFs;
using test::kSi;
using test::kStx;
using test::LrcOf;

std::string Blanks(size_t n) { return std::string(n, ' '); }

// The fields of an answer, 1 to 15; field 9 is its part before the SI and its part after.
struct AnswerSpec {
  // Twenty characters, split by position: JQYY102031, D1, AB, 1234 and 75.
  std::string header = "JQYY102031D1AB123475";
  // Entry 0 is a filler, so that the index equals the field number. Field 2 is the answer code and
  // field 13 the message; field 9 carries its SI inside its own text.
  std::string field[16] = {
      "",
      "12345678",
      "0000",
      "026",
      "0100",
      "260315102031",
      "000012345678",
      "30001234",
      "",
      std::string("BCCARD") + kSi + "00123456789",
      "TRN0001",
      "INFO",
      "Y",
      "APPROVED",
      "D1  ",
      "THANK YOU",
  };
};

std::string AnswerText(const AnswerSpec& a) {
  std::string body = a.header;
  // A separator goes in front of each field, the first included, so the header ends at an FS. The
  // LRC below is taken over the body with its ETX but without the STX.
  for (int i = 1; i <= 15; ++i) body += kFs + a.field[i];
  body += kEtx;
  return std::string(1, kStx) + body + LrcOf(body);
}

// An answer with every value longer than its place: the letters of the field's own number.
AnswerSpec OversizedAnswer() {
  // The first 20 characters fill the five header parts in turn: ten H, kk, cc, ssss, tt. What
  // follows must be dropped.
  AnswerSpec a;
  a.header = "HHHHHHHHHHkkccssssttEXTRA-HEADER";
  // Field 1 becomes a run of 'b' and field 15 a run of 'p', so a value that spills into another
  // place is recognised by its letter. Field 9 is then replaced by runs of 'h' and 'i' around an
  // SI, letters that fields 7 and 8 use too.
  for (int i = 1; i <= 15; ++i) a.field[i] = std::string(100, static_cast<char>('a' + i));
  a.field[9] = std::string(100, 'h') + kSi + std::string(100, 'i');
  return a;
}

class ColumnAnswer : public test::ColumnTest {
 protected:
  void SetUp() override {
    ColumnTest::SetUp();
    Paths_Init();
  }
  // Hands over the length explicitly, so a NUL placed inside the answer reaches the reader as
  // data.
  void Read(const std::string& answer) {
    Tlg_ReadResponseFields(&ctx_, &fields_, reinterpret_cast<const uint8_t*>(answer.data()),
                           static_cast<int>(answer.size()));
  }
  // Tlg_CheckResponse splits the answer itself, so no Read is needed before it. It returns 1 or -1
  // and may replace the answer code, the message and field 7.
  int Check(const std::string& answer) {
    return Tlg_CheckResponse(&ctx_, &fields_, reinterpret_cast<const uint8_t*>(answer.data()),
                             static_cast<int>(answer.size()), "VORK");
  }
  // The fields as read, in answer order (header parts, then fields 1 to 15 with 9 in two).
  std::vector<std::string> Fields() const {
    // The answer code and the message live in ctx_ and the others in fields_.answer. They are put
    // back at their places in the answer, which makes 21 values: five header parts and fields 1 to
    // 15, with field 9 counted twice.
    const ColumnAnswerFields& a = fields_.answer;
    return {a.header,  a.kind_code, a.control,     a.sequence,    a.terminal_type,
            a.field1,  ctx_.answer_code, a.field3, a.field4,      a.field5,
            a.field6,  a.field7,    a.field8,      a.field9_head, a.field9_tail,
            a.field10, a.field11,   a.field12,     ctx_.message,  a.field14,
            a.field15};
  }
};

TEST_F(ColumnAnswer, SplitsTheAnswerIntoItsFields) {
  Read(AnswerText(AnswerSpec()));
  // The blanks at the end of "D1  " stay: splitting cuts values to length but does not trim them.
  const std::vector<std::string> expected = {
      "JQYY102031", "D1",       "AB",    "1234",  "75",           "12345678",
      "0000",       "026",      "0100",  "260315102031", "000012345678", "30001234",
      "",           "BCCARD",   "00123456789", "TRN0001", "INFO", "Y",
      "APPROVED",   "D1  ",     "THANK YOU"};
  EXPECT_EQ(Fields(), expected);
}

TEST_F(ColumnAnswer, MissingSeparatorsLeaveTheLaterFieldsEmpty) {
  const std::string full = AnswerText(AnswerSpec());
  const size_t si = full.find(kSi);
  const size_t etx = full.rfind(kEtx);
  struct Case {
    const char* name;
    std::string answer;
    std::vector<std::string> expected;
  };
  // Without an SI the first part of field 9 runs on over the rest of the answer: its place keeps
  // 16 characters, "BCCARD0012345678", and the later fields find nothing left. A short header does
  // not disturb the fields behind it, since these are found by their separators and not by
  // position.
  const std::vector<Case> cases = {
      {"no STX", full.substr(1), std::vector<std::string>(21, "")},
      {"bytes before the STX", "noise" + full,
       {"JQYY102031", "D1", "AB", "1234", "75", "12345678", "0000", "026", "0100",
        "260315102031", "000012345678", "30001234", "", "BCCARD", "00123456789", "TRN0001",
        "INFO", "Y", "APPROVED", "D1  ", "THANK YOU"}},
      {"no SI", full.substr(0, si) + full.substr(si + 1),
       {"JQYY102031", "D1", "AB", "1234", "75", "12345678", "0000", "026", "0100",
        "260315102031", "000012345678", "30001234", "", "BCCARD0012345678", "", "", "", "",
        "", "", ""}},
      {"ends in field 5", full.substr(0, full.find("000012345678") - 1),
       {"JQYY102031", "D1", "AB", "1234", "75", "12345678", "0000", "026", "0100",
        "260315102031", "", "", "", "", "", "", "", "", "", "", ""}},
      {"no ETX", full.substr(0, etx),
       {"JQYY102031", "D1", "AB", "1234", "75", "12345678", "0000", "026", "0100",
        "260315102031", "000012345678", "30001234", "", "BCCARD", "00123456789", "TRN0001",
        "INFO", "Y", "APPROVED", "D1  ", "THANK YOU"}},
      {"short header", std::string(1, kStx) + "JQYY1020D" + kFs + "T1" + kFs + "00",
       {"JQYY1020D", "", "", "", "", "T1", "00", "", "", "", "", "", "", "", "", "", "", "",
        "", "", ""}},
      {"header only", std::string(1, kStx) + "JQYY102031D1AB",
       {"JQYY102031", "D1", "AB", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
        "", "", ""}},
      {"empty", "", std::vector<std::string>(21, "")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same fields_ serve every case, so an expected "" also shows that a value of the case
    // before was cleared.
    Read(c.answer);
    EXPECT_EQ(Fields(), c.expected);
  }
}

TEST_F(ColumnAnswer, ValuesLongerThanTheirPlacesAreCut) {
  std::memset(&fields_.answer, 'x', sizeof fields_.answer);  // nothing of an earlier answer stays
  Read(AnswerText(OversizedAnswer()));
  auto n = [](size_t count, char c) { return std::string(count, c); };
  // Each run is 100 characters long and appears only at its own place: what exceeds the place is
  // skipped up to the next separator and does not flow into the following field.
  const std::vector<std::string> expected = {
      "HHHHHHHHHH", "kk",       "cc",        "ssss",      "tt",        n(10, 'b'),
      n(4, 'c'),    n(3, 'd'),  n(4, 'e'),   n(13, 'f'),  n(14, 'g'),  n(9, 'h'),
      n(16, 'i'),   n(16, 'h'), n(14, 'i'),  n(15, 'k'),  n(14, 'l'),  n(1, 'm'),
      n(64, 'n'),   n(8, 'o'),  n(61, 'p')};
  EXPECT_EQ(Fields(), expected);
}

TEST_F(ColumnAnswer, ReadsNoFurtherThanTheAnswerLength) {
  const std::string full = AnswerText(AnswerSpec());
  // Six characters into field 5, so that "260315" is the last thing the reader may see.
  const size_t in_field5 = full.find("260315102031") + 6;
  // A buffer without a NUL, exactly as long as the given length: reading past it is caught.
  auto exact = std::make_unique<uint8_t[]>(in_field5);
  std::memcpy(exact.get(), full.data(), in_field5);
  Tlg_ReadResponseFields(&ctx_, &fields_, exact.get(), static_cast<int>(in_field5));
  EXPECT_EQ(std::string(fields_.answer.field4), "0100");
  EXPECT_EQ(std::string(fields_.answer.field5), "260315");
  EXPECT_EQ(std::string(fields_.answer.field6), "");
  EXPECT_EQ(std::string(fields_.answer.field15), "");

  // A NUL ends the answer too.
  std::string with_nul = full;
  // The NUL replaces the first character of field 4. Field 3 before it is complete, and field 4
  // and those after it are empty although their bytes are still in the buffer.
  with_nul[full.find("0100")] = '\0';
  Read(with_nul);
  EXPECT_EQ(std::string(fields_.answer.field3), "026");
  EXPECT_EQ(std::string(fields_.answer.field4), "");
  EXPECT_EQ(std::string(fields_.answer.field5), "");

  // Only the first 2,048 bytes are read.
  AnswerSpec long_field1;
  long_field1.field[1] = std::string(3000, '1');
  const std::string long_answer = AnswerText(long_field1);
  auto long_exact = std::make_unique<uint8_t[]>(long_answer.size());
  std::memcpy(long_exact.get(), long_answer.data(), long_answer.size());
  Tlg_ReadResponseFields(&ctx_, &fields_, long_exact.get(), static_cast<int>(long_answer.size()));
  EXPECT_EQ(std::string(fields_.answer.field1), std::string(10, '1'));
  // STX, header and separator take 22 bytes, so the separator after the 3,000 ones lies beyond
  // byte 2,048. The answer code behind it is never reached.
  EXPECT_EQ(std::string(ctx_.answer_code), "");

  // A null answer, even with a positive length, and a negative length both count as an empty
  // answer. The header read just before must be gone.
  Tlg_ReadResponseFields(&ctx_, &fields_, nullptr, 10);
  EXPECT_EQ(std::string(fields_.answer.header), "");
  Tlg_ReadResponseFields(&ctx_, &fields_, exact.get(), -5);
  EXPECT_EQ(std::string(fields_.answer.header), "");
}

TEST_F(ColumnAnswer, AnswerCodeTable) {
  struct Case {
    const char* code;
    int result;
    const char* code_after;
    bool as_normal;  // passed on as a normal cancellation
  };
  // Blanks matter: "00" and "00  " are approvals, but "00 " with one blank is not. Longer codes
  // are judged after the cut to four characters, so "00000" passes as "0000" and "32420" as
  // "3242". The codes with as_normal set return 1 and have their code replaced by "0000".
  const Case cases[] = {
      {"0000", 1, "0000", false}, {"00  ", 1, "00  ", false}, {"00", 1, "00", false},
      {"00000", 1, "0000", false},  // the field holds four characters
      {"0001", -1, "0001", false}, {"000", -1, "000", false},   {"00 ", -1, "00 ", false},
      {"0", -1, "0", false},       {"", -1, "", false},         {"8000", -1, "8000", false},
      {"4345", -1, "4345", false}, {"5024", 1, "0000", true},   {"6023", 1, "0000", true},
      {"8433", 1, "0000", true},   {"3201", 1, "0000", true},   {"3202", 1, "0000", true},
      {"3242", 1, "0000", true},   {"32420", 1, "0000", true},  {"324", -1, "324", false},
  };
  const std::string request = Column(89, {{0, "BC"}, {2, "12345678"}, {10, "A"}, {11, "4111"},
                                          {65, "00001000"}, {75, "3000123 "}, {83, "260314"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Emptied for each case, so that the comparison at the end sees the line of this case alone.
    test::WriteFileText(LogPath(), "");
    char body[kColumnBodyCapacity];
    // The request has to be parsed before Check, because an answer passed on as a normal
    // cancellation takes field 7 from it: column 75 holds "3000123 ", and the answer's own
    // 30001234 gives way to it without the blank.
    ASSERT_GT(Tlg_ParseColumnRequest(&ctx_, &fields_, request.c_str(), body, sizeof body), 0);
    AnswerSpec a;
    a.field[2] = c.code;
    EXPECT_EQ(Check(AnswerText(a)), c.result);
    EXPECT_EQ(std::string(ctx_.answer_code), c.code_after);
    EXPECT_EQ(std::string(ctx_.message), c.as_normal ? "  " : "APPROVED");
    EXPECT_EQ(std::string(fields_.answer.field7), c.as_normal ? "3000123" : "30001234");
    // Just the cancellations passed on as normal leave a log line; approvals and refusals in this
    // table write none.
    const std::string line = c.as_normal
        ? "[10:20:30][" + std::to_string(platform::ProcessId()) +
              "][VORK][0042]["
              // "이미 취소된 것이지만 정상취소로 보냄."
              "\xC0\xCC\xB9\xCC \xC3\xEB\xBC\xD2\xB5\xC8 \xB0\xCD\xC0\xCC\xC1\xF6\xB8\xB8 "
              "\xC1\xA4\xBB\xF3\xC3\xEB\xBC\xD2\xB7\xCE \xBA\xB8\xB3\xBF.][VORK]\r\n"
        : "";
    EXPECT_EQ(LogText(), line);
  }
}

// ---------------------------------------------------------------- the ColumnResponse

class ColumnResponse : public ColumnAnswer {
 protected:
  // Parses a request of the given kind and splits the answer.
  void Answered(const char* kind, const AnswerSpec& a = AnswerSpec()) {
    // The kind must be parsed before formatting, since B1 and B2 select the wide layout. The
    // answer is read afterwards into the same fields_.
    const std::string request = Column(89, {{0, kind}, {2, "12345678"}, {10, "A"},
                                            {11, "4111"}, {65, "00001000"}});
    char body[kColumnBodyCapacity];
    ASSERT_GT(Tlg_ParseColumnRequest(&ctx_, &fields_, request.c_str(), body, sizeof body), 0);
    Read(AnswerText(a));
  }
  std::string Format(const char* mode, size_t area = kColumnResponseCapacity) {
    // Allocated at exactly the given size, so a small area is a real limit and not part of a
    // larger buffer. The returned length must match the text up to its NUL.
    auto out = std::make_unique<char[]>(area);
    const int n = Tlg_FormatColumnResponse(&ctx_, &fields_, 1, out.get(), area, mode);
    const std::string text(out.get());
    EXPECT_EQ(static_cast<size_t>(n), text.size());
    return text;
  }
};

// The columns of the usual answer before the last two, for the usual and the wide layout.
const std::string kFirstColumns = std::string("12345678") + "0000" + "026" + "0100" +
                                  "260315102031 " + "000012345678" + "30001234" +
                                  "00123456789   " + "TRN0001        " + "INFO          ";
// Field 7 has nine characters here against eight in the usual layout, which makes 96 columns in
// place of 95. The first part of field 9, "BCCARD", appears in neither.
const std::string kFirstColumnsWide = std::string("12345678") + "0000" + "026" + "0100" +
                                      "260315102031 " + "000012345678" + "30001234 " +
                                      "00123456789   " + "TRN0001        " + "INFO          ";

TEST_F(ColumnResponse, UsualLayoutIs183Characters) {
  Answered("AA");
  const std::string text = Format("TD");
  // 95 columns, then 48 for the message and 40 for field 15, make 183.
  EXPECT_EQ(text, kFirstColumns + "APPROVED" + Blanks(40) + "THANK YOU" + Blanks(31));
  EXPECT_EQ(text.size(), kColumnResponseWidth);
}

TEST_F(ColumnResponse, KindsB1AndB2Use220Characters) {
  for (const char* kind : {"B1", "B2"}) {
    SCOPED_TRACE(kind);
    Answered(kind);
    const std::string text = Format("TD");
    // The wide layout has 96 columns, 64 for the message and 60 for field 15, together 220.
    EXPECT_EQ(text, kFirstColumnsWide + "APPROVED" + Blanks(56) + "THANK YOU" + Blanks(51));
    EXPECT_EQ(text.size(), kColumnResponseWidthWide);
  }
}

TEST_F(ColumnResponse, PlusModeAppendsHeaderPartsAndField12) {
  Answered("AA");
  // The seven extra characters are the control part "AB", the sequence "1234" and field 12, "Y".
  // They follow the padded last column, so the earlier positions do not move.
  EXPECT_EQ(Format("TT+"),
            kFirstColumns + "APPROVED" + Blanks(40) + "THANK YOU" + Blanks(31) + "AB1234Y");
  Answered("B2");
  const std::string wide = Format("TT+");
  EXPECT_EQ(wide.size(), 227u);
  EXPECT_EQ(wide.substr(220), "AB1234Y");
}

TEST_F(ColumnResponse, SModeRewritesTheLastColumnAsField14AndField15) {
  Answered("AA");
  const std::string text = Format("TTS");
  // The last column keeps its 40 characters: "D1  " is written in three, and field 15 with its
  // padding takes the other 37. The wide layout splits its 60 into 3 and 57 in the same way.
  EXPECT_EQ(text, kFirstColumns + "APPROVED" + Blanks(40) + "D1 " + "THANK YOU" + Blanks(28));
  EXPECT_EQ(text.size(), 183u);
  Answered("B1");
  const std::string wide = Format("TTS");
  EXPECT_EQ(wide, kFirstColumnsWide + "APPROVED" + Blanks(56) + "D1 " + "THANK YOU" + Blanks(48));
  EXPECT_EQ(wide.size(), 220u);
}

TEST_F(ColumnResponse, ModeCharacterComesFromTheGivenModeOrTheContext) {
  Answered("AA");
  const std::string usual = Format("TD");
  EXPECT_EQ(Format("T"), usual);
  EXPECT_EQ(Format(""), usual);
  // The '+' stands second here, so the third place holds the closing NUL and the usual layout
  // results.
  EXPECT_EQ(Format("S+"), usual) << "only the third character counts";
  // Four bytes, to bring the NUL along. A null mode makes the formatter use this one.
  std::memcpy(ctx_.mode, "TT+", 4);
  EXPECT_EQ(Format(nullptr), usual + "AB1234Y");
}

TEST_F(ColumnResponse, LongerValuesMoveTheLaterColumns) {
  AnswerSpec a;
  a.field[6] = "00001234567890";  // 14 characters in a column of 12
  Answered("AA", a);
  const std::string text = Format("TD");
  EXPECT_EQ(text.size(), 185u);
  // Offset 32 is the sum of the columns before field 6: 8 + 4 + 3 + 4 + 13. The value is written
  // whole, and field 7 follows at once, two places later than usual.
  EXPECT_EQ(text.substr(32, 14 + 8), "00001234567890" "30001234");
}

TEST_F(ColumnResponse, FailureShowsBlankColumnsAndTheMessage) {
  // A refused request: nothing parsed, the path's text in the message column.
  const std::string message = "Request message length is incorrect. Check it.";
  // No request or answer is read in this test, so the message is all there is to show. Its 46
  // characters leave two blanks in the column of 48.
  std::strcpy(ctx_.message, message.c_str());
  const std::string text = Format("TD");
  EXPECT_EQ(text, Blanks(95) + message + Blanks(48 - message.size()) + Blanks(40));
  EXPECT_EQ(text.size(), 183u);
}

TEST_F(ColumnResponse, LongestAnswerStaysInsideItsArea) {
  Answered("B1", OversizedAnswer());
  // The request in Answered has a terminal id of eight characters; this one uses all ten, and the
  // eleventh byte copied is the NUL.
  std::memcpy(fields_.request.terminal_id, "1234567890", 11);
  // Every value at its capacity: 225 characters, 232 with '+'.
  EXPECT_EQ(Format("TD").size(), 225u);
  const std::string plus = Format("TT+");
  EXPECT_EQ(plus.size(), kColumnResponseCapacity - 1);
  // The parts after '+' at full size: two characters of control, four of sequence and one of field
  // 12. 225 + 7 = 232, and with the NUL the text fills the capacity.
  EXPECT_EQ(plus.substr(225), "ccssssm");
  const std::string s_form = Format("TTS");
  // The long values reach to 100 + 64 = 164 before the last column, but the S form is written from
  // that column's regular start, 96 + 64 = 160. From there come 8 characters of field 14 and 61 of
  // field 15, 229 in all.
  EXPECT_EQ(s_form.size(), 160u + 8 + 61);
  // A smaller area gets the beginning of the text and its NUL, nothing more.
  for (size_t area : {size_t{1}, size_t{2}, size_t{50}, size_t{183}}) {
    SCOPED_TRACE(area);
    // An area of 1 yields an empty text, and one of 183 yields 182 characters, since the NUL is
    // always counted in.
    EXPECT_EQ(Format("TT+", area), plus.substr(0, area - 1));
  }
}

// ---------------------------------------------------------------- Str_ReadUntil

TEST(StrReadUntil, CopiesTheRunAndMovesPastTheDelimiter) {
  const std::string text = "abc|defgh|";
  const char* cursor = text.data();
  const char* end = text.data() + text.size();
  // Room for three characters and the NUL, so "abc" just fits and "defgh" has to be cut.
  char out[4];
  EXPECT_EQ(Str_ReadUntil(&cursor, end, '|', out, sizeof out), 3u);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(cursor, text.data() + 4);
  // The result is the length of the run in the text and not of the copy, so a caller can tell that
  // a value was cut. The cursor passes the whole run and its delimiter all the same.
  EXPECT_EQ(Str_ReadUntil(&cursor, end, '|', out, sizeof out), 5u) << "the run, cut in out";
  EXPECT_STREQ(out, "def");
  EXPECT_EQ(cursor, end);
  // With the cursor at the end nothing is read: the result is 0, the old content of out is cleared
  // and the cursor stays where it is.
  EXPECT_EQ(Str_ReadUntil(&cursor, end, '|', out, sizeof out), 0u);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(cursor, end);
}

TEST(StrReadUntil, MissingDelimiterTakesTheRest) {
  const std::string text = "abcdef";
  const char* cursor = text.data();
  const char* end = text.data() + 4;  // the text ends here for the reader
  char out[16];
  EXPECT_EQ(Str_ReadUntil(&cursor, end, '|', out, sizeof out), 4u);
  EXPECT_STREQ(out, "abcd");
  // Without a delimiter the cursor stops exactly at the end and not one past it, so the next call
  // finds an empty rest.
  EXPECT_EQ(cursor, end);
  cursor = text.data();
  // A null out of size 0 skips a value: the run "ab" is counted, and the cursor moves past the
  // 'c'.
  EXPECT_EQ(Str_ReadUntil(&cursor, end, 'c', nullptr, 0), 2u);
  EXPECT_EQ(cursor, text.data() + 3);
}

}  // namespace
}  // namespace vork
