// The answer parsers to tag=value text: golden answers of both sets in every label style, the
// masked copies, the notice lines and the EMV tail, and answers that are cut short, lack a
// separator or carry values longer than their area.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/answer_samples.h"
#include "telegram/answer.h"
#include "telegram/fields.h"

namespace vork {
namespace {

using namespace std::string_literals;
using test::Answer;
using test::kFs;
using test::kSi;

using Items = std::vector<std::pair<std::string, std::string>>;

std::string Text(const Items& items) {
  std::string text;
  for (const auto& [label, value] : items) text += label + "=" + value + ";";
  return text;
}

// Splits a text into its items; a value may not hold ';'.
Items Split(const std::string& text) {
  Items items;
  size_t at = 0;
  while (at < text.size()) {
    const size_t eq = text.find('=', at);
    const size_t semi = text.find(';', eq);
    if (eq == std::string::npos || semi == std::string::npos) {
      ADD_FAILURE() << "not an item: " << text.substr(at);
      break;
    }
    items.emplace_back(text.substr(at, eq - at), text.substr(eq + 1, semi - eq - 1));
    at = semi + 1;
  }
  return items;
}

std::string Pad40(const std::string& s) { return s + std::string(40 - s.size(), ' '); }

struct Parsed {
  int result;
  std::string clear;
  std::string masked;
};

constexpr char kCanary = '\x5A';

// Parses the answer (held in a buffer of exactly its size) into outputs of the given capacity;
// the bytes past the result must stay untouched.
Parsed Parse(const std::vector<uint8_t>& answer, int style, std::string_view pos_tran_no,
             bool oil = false, size_t capacity = kTaggedResponseCapacity) {
  std::string clear(capacity + 8, kCanary);
  std::string masked(capacity + 8, kCanary);
  const int n = oil ? Tlg_ParseOilResponse(answer.data(), answer.size(), style, clear.data(),
                                           masked.data(), capacity)
                    : Tlg_ParseTaggedResponse(answer.data(), answer.size(), style,
                                              clear.data(), masked.data(), capacity,
                                              pos_tran_no);
  const size_t used = n < 0 ? 0 : static_cast<size_t>(n);
  EXPECT_LE(used, capacity);
  EXPECT_EQ(clear.find_first_not_of(kCanary, used), std::string::npos);
  EXPECT_EQ(masked.find_first_not_of(kCanary, used), std::string::npos);
  return {n, clear.substr(0, used), masked.substr(0, used)};
}

// ---------------------------------------------------------------- the general set

// Fields 1 to count, field k holding letter and k ("v7"), the notice fields notice_letter and
// k; field 9 holds the SI between its two halves ("v9a", "v9b").
std::vector<std::string> NumberedFields(int count, char letter, int notice_from, int notice_to,
                                        char notice_letter) {
  std::vector<std::string> f;
  for (int k = 1; k <= count; ++k) {
    const bool notice = k >= notice_from && k <= notice_to;
    f.push_back(std::string(1, notice ? notice_letter : letter).append(std::to_string(k)));
  }
  f[8] = f[8] + "a" + kSi + letter + "9b";
  return f;
}

// Fields 1 to 29 of the general answer, each with a value of its own; field 29 runs on into
// the tail with two EM markers, of which the last starts the EMV data.
std::vector<std::string> GeneralFields() {
  auto f = NumberedFields(29, 'v', 22, 28, 'n');
  f[28] = "v29"s + kFs + "\x19" "EMA" + kFs + "\x19" "EM\x00\x02\x91\x9F"s + kFs;
  return f;
}

const Items kGeneralGolden = {
    {"R01", "H1"}, {"R02", "c"}, {"R03", "j"}, {"R04", "0427"}, {"R05", "TT"},
    {"R06", "v1"}, {"R07", "v2"}, {"R08", "v3"}, {"R09", "v4"}, {"R10", "v5"},
    {"R11", "v6"}, {"R12", "v7"}, {"R13", "v8"}, {"R14", "v9a"}, {"R15", "v9b"},
    {"R16", "v10"}, {"R17", "v11"}, {"R18", "v12"}, {"R19", "v13"}, {"R20", "v14"},
    {"R21", "v15"}, {"R22", "v16"}, {"R23", "v17"}, {"R24", "v18"}, {"R25", "v19"},
    {"R26", "v20"}, {"R27", "v21"},
    {"R28", Pad40("n22") + Pad40("n23") + Pad40("n24")},
    {"R29", Pad40("n25") + Pad40("n26") + Pad40("n27") + Pad40("n28")},
    {"R30", "v29\x1C\x19" "EMA\x1C"},
    {"R31", "$19454D0002919F1C"},
    {"R32", "PT123"},
};

// The items with the values at the given indexes written as 'X'.
Items MaskedItems(Items items, std::initializer_list<size_t> masked) {
  for (size_t i : masked) items[i].second.assign(items[i].second.size(), 'X');
  return items;
}
constexpr std::initializer_list<size_t> kGeneralMasked = {25, 26};  // R26, R27
constexpr std::initializer_list<size_t> kOilMasked = {34, 35};      // R35, R36

// Checks the items of a parse of a cut answer against those of the whole answer: every label in
// order, the values of the whole answer up to the first one that was cut off, then empty values
// (the last item, the caller's R32, excepted when keep_last is set). Returns how many items kept
// their value.
size_t ExpectCutItems(const Items& got, const Items& whole, bool keep_last, size_t n) {
  EXPECT_EQ(got.size(), whole.size()) << n;
  if (got.size() != whole.size()) return 0;
  const size_t from_answer = keep_last ? whole.size() - 1 : whole.size();
  size_t known = 0;
  while (known < from_answer && got[known] == whole[known]) ++known;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].first, whole[i].first) << n;
    if (i >= known && i < from_answer) {
      EXPECT_EQ(got[i].second, "") << n << " item " << i;
    }
  }
  if (keep_last) {
    EXPECT_EQ(got.back(), whole.back()) << n;
  }
  return known;
}

Items WithoutValues(Items items, size_t from, size_t to) {
  for (size_t i = from; i < to && i < items.size(); ++i) items[i].second.clear();
  return items;
}

TEST(AnswerText, GeneralAnswerInTagStyles) {
  const std::string want = Text(kGeneralGolden);
  const std::string want_masked = Text(MaskedItems(kGeneralGolden, kGeneralMasked));
  for (int style : {3, kLabelTags}) {
    const Parsed p = Parse(Answer(GeneralFields()), style, "PT123");
    EXPECT_EQ(p.result, static_cast<int>(want.size())) << style;
    EXPECT_EQ(p.clear, want) << style;
    EXPECT_EQ(p.masked, want_masked) << style;
  }
}

TEST(AnswerText, GeneralAnswerInHangulLabelsKeepsR32) {
  Items want = kGeneralGolden;
  const auto rows = Fld_GeneralAnswerRows();
  for (size_t i = 0; i + 1 < want.size(); ++i) want[i].first = rows[i].name[kLabelName];
  const Parsed p = Parse(Answer(GeneralFields()), kLabelHangul, "PT123");
  EXPECT_EQ(p.clear, Text(want));
  EXPECT_EQ(p.masked, Text(MaskedItems(want, kGeneralMasked)));
  const Items got = Split(p.masked);
  ASSERT_EQ(got.size(), want.size());
  // R07 is labelled with the code page 949 bytes of its Hangul name, R32 with its tag.
  EXPECT_EQ(got[6].first, "\xC0\xC0\xB4\xE4\xC4\xDA\xB5\xE5");  // 응답코드
  EXPECT_EQ(got[31].first, "R32");
}

TEST(AnswerText, EmptyPosTranNoLeavesTheR32ItemOut) {
  const Items want(kGeneralGolden.begin(), kGeneralGolden.end() - 1);
  EXPECT_EQ(Parse(Answer(GeneralFields()), 3, "").clear, Text(want));
}

TEST(AnswerText, TrailerAfterTheEtxIsNotRead) {
  const std::string want = Parse(Answer(GeneralFields(), ""), 3, "PT123").clear;
  for (const std::string& trailer : {"\x1C\x1C"s, "\x0F\x03"s, "\x19" "EM\x1C"s}) {
    EXPECT_EQ(Parse(Answer(GeneralFields(), trailer), 3, "PT123").clear, want);
  }
}

// The tail after FS 29 splits at its last EM marker and ends at the first 03 byte.
TEST(AnswerText, EmvTailCases) {
  struct Case {
    const char* name;
    std::string tail;
    std::string dginfo;
    std::string emv;
  };
  const Case cases[] = {
      {"block after field 29", "v29\x1C\x19" "EM\x00\x02\xAB\xCD\x1C"s, "v29\x1C",
       "$19454D0002ABCD1C"},
      {"BCD length 00 03 ends the text", "v29\x1C\x19" "EM\x00\x03\xAB\x1C"s, "v29\x1C",
       "$19454D00"},
      {"no marker", "v29\x1C" "x\x1C" "y", "v29\x1C" "x\x1C" "y", ""},
      {"marker at the start", "\x19" "EM\x01", "", "$19454D01"},
      {"two bytes are not searched", "\x19" "E", "\x19" "E", ""},
      {"empty tail", "", "", ""},
  };
  for (const Case& c : cases) {
    auto fields = GeneralFields();
    fields[28] = c.tail;
    const Items got = Split(Parse(Answer(fields), 3, "").clear);
    ASSERT_EQ(got.size(), 31u) << c.name;
    EXPECT_EQ(got[29], std::make_pair("R30"s, c.dginfo)) << c.name;
    EXPECT_EQ(got[30], std::make_pair("R31"s, c.emv)) << c.name;
  }
}

TEST(AnswerText, NoticeLinesFillFortyColumnsPerPiece) {
  struct Case {
    std::string text;
    size_t capacity;
    std::string lines;
  };
  const std::string run45(45, 'q');
  const Case cases[] = {
      {"ABC\x1C" "DE", 1023, "ABC" + std::string(37, ' ') + "DE" + std::string(38, ' ')},
      {"\x1C\x1C", 1023, std::string(120, ' ')},
      {"", 1023, std::string(40, ' ')},
      // A piece of 45 characters runs on into the next line.
      {run45 + "\x1C" "B", 1023, run45 + "B" + std::string(34, ' ')},
      {"ABC\x1C" "DE", 50, "ABC" + std::string(37, ' ') + "DE" + std::string(8, ' ')},
  };
  for (const Case& c : cases) {
    std::string out(c.capacity + 1, kCanary);
    const size_t n = Fld_FormatLines40(reinterpret_cast<const uint8_t*>(c.text.data()),
                                       c.text.size(), out.data(), c.capacity);
    EXPECT_EQ(out.substr(0, n), c.lines);
    EXPECT_EQ(out[c.capacity], kCanary);
  }
}

// Every prefix of the answer keeps every label in order; the values are those of the whole
// answer up to the first item whose separator was cut off, and empty from there on.
TEST(AnswerText, TruncatedAnswersKeepEveryLabel) {
  const std::vector<uint8_t> whole = Answer(GeneralFields(), "");
  size_t last_known = 0;
  for (size_t n = 0; n <= whole.size(); ++n) {
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(n));
    const Parsed p = Parse(cut, 3, "PT123");
    const Items got = Split(p.clear);
    const size_t known = ExpectCutItems(got, kGeneralGolden, true, n);
    EXPECT_GE(known, last_known) << n;
    EXPECT_EQ(known == kGeneralGolden.size() - 1, n == whole.size()) << n;
    last_known = known;
    EXPECT_EQ(p.masked, Text(MaskedItems(got, kGeneralMasked))) << n;
  }
}

TEST(AnswerText, MissingSeparatorEmptiesItsItemAndEveryLaterOne) {
  const auto without = [](const std::string& bytes_out) {
    std::vector<uint8_t> a = Answer(GeneralFields(), "");
    std::erase_if(a, [&](uint8_t b) { return bytes_out.find(static_cast<char>(b)) !=
                                              std::string::npos; });
    return a;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> answer;
    size_t first_empty;  // index of the first item without its value
  };
  auto fields = GeneralFields();
  fields[28] = "v29";
  std::vector<uint8_t> cut_after_field_5 = Answer(fields, "");
  cut_after_field_5.resize(1 + 20 + 3 + 3 + 3 + 3 + 3);  // STX, header, FS v1 .. FS v5
  // Fields 1 to 28 only: the FS that the trailer holds is not FS 29.
  const std::vector<uint8_t> no_fs_29 = Answer({fields.begin(), fields.end() - 1}, "\x1C\x0F");
  const Case cases[] = {
      {"no SI", without("\x0F"), 13},
      {"FS 29 only after the ETX", no_fs_29, 28},
      {"no ETX", Answer(GeneralFields(), "", false), 29},
      {"cut after field 5", cut_after_field_5, 9},
      {"header only", Answer({}, "", false), 5},
      {"short header", Answer({}, "", false, "ABCDEFGHIJH1c"), 2},
  };
  for (const Case& c : cases) {
    const Items got = Split(Parse(c.answer, 3, "PT123").clear);
    EXPECT_EQ(got, WithoutValues(kGeneralGolden, c.first_empty, 31)) << c.name;
  }
}

TEST(AnswerText, ValuesLongerThanTheirAreaAreCut) {
  auto fields = GeneralFields();
  fields[4] = std::string(2000, 'a');
  fields[28] = "v29" + std::string(1500, 'b') + "\x19" "EM";
  const Items got = Split(Parse(Answer(fields), 3, "").clear);
  ASSERT_EQ(got.size(), 31u);
  EXPECT_EQ(got[9].second, std::string(1023, 'a'));
  // The tail is cut at its area before the marker is searched.
  EXPECT_EQ(got[29].second, "v29" + std::string(1020, 'b'));
  EXPECT_EQ(got[30].second, "");
  EXPECT_EQ(got[10].second, "v6");
}

TEST(AnswerText, OutputCapacityCutsValuesButKeepsEveryItem) {
  const std::vector<uint8_t> answer = Answer(GeneralFields());
  const std::string whole = Text(kGeneralGolden);
  // One byte short: the last value loses its last character.
  Parsed p = Parse(answer, 3, "PT123", false, whole.size() - 1);
  EXPECT_EQ(p.clear, whole.substr(0, whole.size() - 3) + "2;");
  // Room for the items with empty values only.
  const size_t bare = Text(WithoutValues(kGeneralGolden, 0, 32)).size();
  p = Parse(answer, 3, "PT123", false, bare);
  EXPECT_EQ(p.clear, Text(WithoutValues(kGeneralGolden, 0, 32)));
  // Less than that: refused, nothing written.
  p = Parse(answer, 3, "PT123", false, bare - 1);
  EXPECT_EQ(p.result, -1);
  // Fields that together pass the text's limit: every item is there and the text is full.
  auto fields = GeneralFields();
  for (int k : {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12}) {
    fields[static_cast<size_t>(k - 1)] = std::string(1000, 'w');
  }
  p = Parse(Answer(fields), 3, "PT123");
  EXPECT_EQ(p.result, static_cast<int>(kTaggedResponseCapacity));
  const Items got = Split(p.clear);
  ASSERT_EQ(got.size(), 32u);
  EXPECT_EQ(got[31], std::make_pair("R32"s, ""s));
}

TEST(AnswerText, EitherCopyMayBeLeftOut) {
  const std::vector<uint8_t> answer = Answer(GeneralFields());
  std::string out(kTaggedResponseCapacity, '\0');
  int n = Tlg_ParseTaggedResponse(answer.data(), answer.size(), 3, nullptr, out.data(),
                                  out.size(), "PT123");
  EXPECT_EQ(out.substr(0, static_cast<size_t>(n)),
            Text(MaskedItems(kGeneralGolden, kGeneralMasked)));
  n = Tlg_ParseTaggedResponse(answer.data(), answer.size(), 3, out.data(), nullptr, out.size(),
                              "PT123");
  EXPECT_EQ(out.substr(0, static_cast<size_t>(n)), Text(kGeneralGolden));
  EXPECT_EQ(Tlg_ParseTaggedResponse(answer.data(), answer.size(), 3, nullptr, nullptr,
                                    out.size(), ""),
            -1);
  // No answer at all: the items with empty values.
  n = Tlg_ParseTaggedResponse(nullptr, 0, 3, out.data(), nullptr, out.size(), "");
  const Items bare(kGeneralGolden.begin(), kGeneralGolden.end() - 1);
  EXPECT_EQ(out.substr(0, static_cast<size_t>(n)), Text(WithoutValues(bare, 0, 31)));
}

// ---------------------------------------------------------------- the oil-station set

// Fields 1 to 37 of the oil-station answer; field 37 is the tail, hex as a whole.
std::vector<std::string> OilFields() {
  auto f = NumberedFields(37, 'o', 24, 29, 'm');
  f[36] = "T\x1C\x19" "EM\x00\x02\xAB\xCD"s;
  return f;
}

const Items kOilGolden = {
    {"R01", "H1"}, {"R02", "c"}, {"R03", "j"}, {"R04", "0427"}, {"R05", "TT"},
    {"R06", "o1"}, {"R07", "o2"}, {"R08", "o3"}, {"R09", "o4"}, {"R10", "o5"},
    {"R11", "o6"}, {"R12", "o7"}, {"R13", "o8"}, {"R14", "o9a"}, {"R15", "o9b"},
    {"R16", "o10"}, {"R17", "o11"}, {"R18", "o12"}, {"R19", "o13"}, {"R20", "o14"},
    {"R21", "o15"}, {"R22", "o16"}, {"R23", "o17"}, {"R24", "o18"}, {"R25", "o19"},
    {"R26", "o20"}, {"R27", "o21"}, {"R28", "o22"}, {"R29", "o23"},
    {"R30", Pad40("m24") + Pad40("m25") + Pad40("m26")},
    {"R31", Pad40("m27") + Pad40("m28") + Pad40("m29")},
    {"R32", "o30"}, {"R33", "o31"}, {"R34", "o32"}, {"R35", "o33"}, {"R36", "o34"},
    {"R37", "o35"}, {"R38", "o36"},
    {"R39", "$541C19454D0002ABCD"},
};

TEST(AnswerText, OilAnswerMasksOnlyItsCardChecks) {
  const Parsed p = Parse(Answer(OilFields()), kLabelTags, "", true);
  EXPECT_EQ(p.result, static_cast<int>(Text(kOilGolden).size()));
  EXPECT_EQ(p.clear, Text(kOilGolden));
  EXPECT_EQ(p.masked, Text(MaskedItems(kOilGolden, kOilMasked)));
}

TEST(AnswerText, OilAnswerInHangulLabels) {
  Items want = kOilGolden;
  const auto rows = Fld_OilAnswerRows();
  for (size_t i = 0; i < want.size(); ++i) want[i].first = rows[i].name[kLabelName];
  EXPECT_EQ(Parse(Answer(OilFields()), kLabelHangul, "", true).clear, Text(want));
}

TEST(AnswerText, OilTailIsCutAtItsHexArea) {
  auto fields = OilFields();
  fields[36] = std::string(600, '\xEE');
  fields[4] = std::string(2000, 'a');
  const Items got = Split(Parse(Answer(fields), kLabelTags, "", true).clear);
  ASSERT_EQ(got.size(), 39u);
  std::string hex = "$";
  for (int i = 0; i < 511; ++i) hex += "EE";
  EXPECT_EQ(got[38].second, hex);
  EXPECT_EQ(got[9].second, std::string(1023, 'a'));
}

TEST(AnswerText, TruncatedOilAnswersKeepEveryLabel) {
  const std::vector<uint8_t> whole = Answer(OilFields(), "");
  for (size_t n = 0; n <= whole.size(); ++n) {
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(n));
    const Parsed p = Parse(cut, kLabelTags, "", true);
    const Items got = Split(p.clear);
    const size_t known = ExpectCutItems(got, kOilGolden, false, n);
    EXPECT_EQ(known == kOilGolden.size(), n == whole.size()) << n;
    EXPECT_EQ(p.masked, Text(MaskedItems(got, kOilMasked))) << n;
  }
}

}  // namespace
}  // namespace vork
