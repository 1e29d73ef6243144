// The fixed answer record: every slot at its offset and width, the masked record, values longer
// than their slot, empty and cut-short answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/answer_samples.h"
#include "telegram/answer.h"

namespace vork {
namespace {

using namespace std::string_literals;
using test::Answer;
using test::Distinct;
using test::kFs;
using test::kSi;

// The record as the POS reads it: where each answer field stands. Field 0 is header bytes
// 13-20, field 9 is cut in two by its SI (the halves are given as 9 and 90), field 29 is the
// tail up to the ETX.
struct Slot {
  int field;
  size_t offset;
  size_t width;
};
constexpr int kIssCd = 90;
const Slot kSlots[] = {
    {0, 0, 8},       {2, 8, 4},       {3, 12, 3},      {4, 15, 4},      {5, 19, 13},
    {6, 32, 12},     {7, 44, 12},     {8, 56, 16},     {9, 72, 16},     {kIssCd, 88, 3},
    {10, 91, 14},    {11, 105, 15},   {12, 120, 14},   {13, 134, 1},    {14, 135, 64},
    {15, 199, 8},    {16, 207, 500},  {17, 707, 12},   {18, 719, 12},   {19, 731, 1},
    {20, 732, 20},   {21, 752, 6},    {22, 758, 40},   {23, 798, 40},   {24, 838, 40},
    {25, 878, 40},   {26, 918, 40},   {27, 958, 40},   {28, 998, 40},   {29, 1038, 200},
};

// An answer whose value of each slot is Distinct(its index, width + extra); field 1 and header
// bytes 1-12 hold text that the record leaves out.
std::vector<uint8_t> SlotAnswer(size_t extra, std::string_view trailer = "") {
  std::vector<std::string> fields(29);
  std::string header = "ABCDEFGHIJH1" + Distinct(0, 8);
  fields[0] = "TERMINAL01";
  for (size_t i = 1; i < std::size(kSlots); ++i) {
    const Slot& s = kSlots[i];
    const std::string value = Distinct(static_cast<int>(i), s.width + extra);
    if (s.field == 9) {
      fields[8] = value + kSi;
    } else if (s.field == kIssCd) {
      fields[8] += value;
    } else {
      fields[static_cast<size_t>(s.field - 1)] = value;
    }
  }
  return Answer(fields, trailer, true, header);
}

// The record that SlotAnswer gives: each slot holds the first width characters of its value.
std::string SlotRecord() {
  std::string record;
  for (size_t i = 0; i < std::size(kSlots); ++i) {
    EXPECT_EQ(record.size(), kSlots[i].offset);
    record += Distinct(static_cast<int>(i), kSlots[i].width);
  }
  EXPECT_EQ(record.size(), kFixedResponseLength);
  return record;
}

struct Records {
  int result;
  std::string clear;
  std::string masked;
};

constexpr char kCanary = '\x5A';

// Parses the answer (held in a buffer of exactly its size) into outputs of the given capacity;
// the bytes past the result must stay untouched.
Records Parse(const std::vector<uint8_t>& answer, size_t capacity = kFixedResponseLength) {
  std::string clear(capacity + 8, kCanary);
  std::string masked(capacity + 8, kCanary);
  const int n = Tlg_ParseFixedResponse(answer.data(), answer.size(), clear.data(),
                                       masked.data(), capacity);
  const size_t used = n < 0 ? 0 : static_cast<size_t>(n);
  EXPECT_EQ(clear.find_first_not_of(kCanary, used), std::string::npos);
  EXPECT_EQ(masked.find_first_not_of(kCanary, used), std::string::npos);
  return {n, clear.substr(0, used), masked.substr(0, used)};
}

std::string MaskedRecord(std::string record) {
  for (size_t at : {size_t{732}, size_t{752}}) {
    const size_t width = at == 732 ? 20 : 6;
    for (size_t i = at; i < at + width; ++i) {
      if (record[i] != ' ') record[i] = 'X';
    }
  }
  return record;
}

TEST(FixedAnswer, EverySlotStandsAtItsOffset) {
  const Records r = Parse(SlotAnswer(0, "\x1C\x0F"));
  EXPECT_EQ(r.result, 1238);
  EXPECT_EQ(r.clear, SlotRecord());
  EXPECT_EQ(r.masked, MaskedRecord(SlotRecord()));
  EXPECT_EQ(r.masked.substr(732, 26), std::string(26, 'X'));
}

TEST(FixedAnswer, LongerValuesStayInsideTheirSlot) {
  const Records r = Parse(SlotAnswer(5));
  EXPECT_EQ(r.clear, SlotRecord());
  EXPECT_EQ(r.masked, MaskedRecord(SlotRecord()));
}

// Fields 1 to 29, all empty; field 9 holds its SI alone.
std::vector<std::string> EmptyFields() {
  std::vector<std::string> fields(29);
  fields[8] = kSi;
  return fields;
}

TEST(FixedAnswer, EmptyAnswerGivesBlanksBesideTheHeader) {
  const Records r = Parse(Answer(EmptyFields()));
  const std::string want = "cj0427TT" + std::string(1230, ' ');
  EXPECT_EQ(r.clear, want);
  EXPECT_EQ(r.masked, want);
}

TEST(FixedAnswer, ShortValuesAreBlankFilled) {
  auto fields = EmptyFields();
  fields[1] = "000";                          // answer code: offset 11 stays blank
  fields[7] = "0123456789ABCDEF";             // TPK fills 56-71 exactly
  fields[19] = "123456789012";                // card check: 12 characters of 20
  fields[28] = "d29\x1C\x19" "EM\x00\x02\x91\x9F\x1C"s;  // the tail with an EMV block
  const Records r = Parse(Answer(fields));
  EXPECT_EQ(r.clear.substr(8, 4), "000 ");
  EXPECT_EQ(r.clear.substr(55, 18), " 0123456789ABCDEF ");
  EXPECT_EQ(r.clear.substr(732, 20), "123456789012        ");
  EXPECT_EQ(r.masked.substr(732, 20), "XXXXXXXXXXXX        ");
  EXPECT_EQ(r.masked.substr(0, 732), r.clear.substr(0, 732));
  EXPECT_EQ(r.masked.substr(752), r.clear.substr(752));
  const std::string tail = "d29\x1C\x19" "EM\x00\x02\x91\x9F\x1C"s;
  EXPECT_EQ(r.clear.substr(1038), tail + std::string(200 - tail.size(), ' '));
}

TEST(FixedAnswer, TailEndsAtTheFirstEtxAndIsCutAtTheRecordEnd) {
  auto fields = EmptyFields();
  fields[28] = "\x19" "EM\x00\x03\xAB"s;
  EXPECT_EQ(Parse(Answer(fields)).clear.substr(1038, 5), "\x19" "EM\x00 "s);
  fields[28] = std::string(600, 't');
  EXPECT_EQ(Parse(Answer(fields)).clear.substr(1038), std::string(200, 't'));
  fields[15] = std::string(2000, 'n');  // NOTICE
  const Records r = Parse(Answer(fields));
  EXPECT_EQ(r.clear.substr(207, 501), std::string(500, 'n') + ' ');
}

// Every prefix of the answer fills a leading run of the slots as the whole answer does and
// leaves every later slot blank.
TEST(FixedAnswer, TruncatedAnswersFillALeadingRunOfSlots) {
  const std::vector<uint8_t> whole = SlotAnswer(0);
  const std::string full = SlotRecord();
  size_t last_filled = 0;
  for (size_t n = 0; n <= whole.size(); ++n) {
    const Records r =
        Parse(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(n)));
    ASSERT_EQ(r.clear.size(), kFixedResponseLength) << n;
    size_t filled = 0;
    while (filled < std::size(kSlots) &&
           r.clear.compare(kSlots[filled].offset, kSlots[filled].width, full,
                           kSlots[filled].offset, kSlots[filled].width) == 0) {
      ++filled;
    }
    const size_t blank_from = filled < std::size(kSlots) ? kSlots[filled].offset : 1238;
    EXPECT_EQ(r.clear.find_first_not_of(' ', blank_from), std::string::npos) << n;
    EXPECT_GE(filled, last_filled) << n;
    EXPECT_EQ(filled == std::size(kSlots), n == whole.size()) << n;
    last_filled = filled;
    EXPECT_EQ(r.masked, MaskedRecord(r.clear)) << n;
  }
}

TEST(FixedAnswer, MissingSiOrEtxBlanksTheRestOfTheRecord) {
  const std::string full = SlotRecord();
  std::vector<uint8_t> no_si = SlotAnswer(0);
  std::erase(no_si, static_cast<uint8_t>(kSi));
  EXPECT_EQ(Parse(no_si).clear, full.substr(0, 72) + std::string(1238 - 72, ' '));
  std::vector<uint8_t> no_etx = SlotAnswer(0);
  no_etx.pop_back();
  EXPECT_EQ(Parse(no_etx).clear, full.substr(0, 1038) + std::string(200, ' '));
}

TEST(FixedAnswer, SmallOutputIsRefused) {
  const Records r = Parse(SlotAnswer(0), kFixedResponseLength - 1);
  EXPECT_EQ(r.result, -1);
  const std::vector<uint8_t> answer = SlotAnswer(0);
  std::string out(kFixedResponseLength, '\0');
  EXPECT_EQ(Tlg_ParseFixedResponse(answer.data(), answer.size(), nullptr, out.data(), 1238),
            1238);
  EXPECT_EQ(out, MaskedRecord(SlotRecord()));
  EXPECT_EQ(Tlg_ParseFixedResponse(answer.data(), answer.size(), nullptr, nullptr, 1238), -1);
}

}  // namespace
}  // namespace vork
