// The answer parsers to tag=value text: the general set (R01..R32) and the oil-station set
// (R01..R39). Each set is one table of items in output order; the parser walks it once, cutting
// every value from the answer and writing the clear and the masked copy side by side.
#include <algorithm>
#include <array>
#include <cstring>

#include "state/state.h"
#include "telegram/answer.h"
#include "telegram/fields.h"

namespace vork {
namespace {

// How an item's bytes become its value.
enum class Form : uint8_t {
  kPlain,          // the bytes as they stand
  kNotice,         // notice lines of 40 columns (Fld_FormatLines40)
  kBeforeMarker,   // the tail up to its last EM marker, all of it without one
  kHexFromMarker,  // "$" and the hex of the tail from its last EM marker; empty without one
  kHex,            // "$" and the hex of the bytes; empty when there are none
};

struct TextItem {
  int row;  // the answer dictionary's row (field number) that labels the item
  AnswerCut cut;
  Form form = Form::kPlain;
  bool masked = false;  // a card-check value: one 'X' per character in the masked copy
};

constexpr TextItem CardCheck(int row, AnswerCut cut) { return {row, cut, Form::kPlain, true}; }
constexpr TextItem Notice(int row, AnswerCut cut) { return {row, cut, Form::kNotice, false}; }

// R01 to R22, the same in both sets.
constexpr TextItem kCommonItems[] = {
    {ans::kMsgCd, AnswerHeader(11, 12)},
    {ans::kTrCtrlCd, AnswerHeader(13, 13)},
    {ans::kJsIndex, AnswerHeader(14, 14)},
    {ans::kTrSeq, AnswerHeader(15, 18)},
    {ans::kTTypeCd, AnswerHeader(19, 20)},
    {ans::kTid, AnswerField(1)},
    {ans::kResCd, AnswerField(2)},
    {ans::kAcqCd, AnswerField(3)},
    {ans::kAcqSeq, AnswerField(4)},
    {ans::kAprDate, AnswerField(5)},
    {ans::kTruNum, AnswerField(6)},
    {ans::kAprNum, AnswerField(7)},
    {ans::kTpk, AnswerField(8)},
    {ans::kTmk, AnswerBeforeSi(9)},
    {ans::kIssCd, AnswerAfterSi(9)},
    {ans::kIssNm, AnswerField(10)},
    {ans::kMemNum, AnswerField(11)},
    {ans::kAcqNm, AnswerField(12)},
    {ans::kScrCd, AnswerField(13)},
    {ans::kScrMk, AnswerField(14)},
    {ans::kCashAmt, AnswerField(15)},
    {ans::kNotice, AnswerField(16)},
};

// R23 to R31 of the general set; R32 is the caller's POS transaction number.
constexpr TextItem kGeneralTail[] = {
    {ans::kDscTruNum, AnswerField(17)},
    {ans::kBpprNum, AnswerField(18)},
    {ans::kPrtNum, AnswerField(19)},
    CardCheck(ans::kCardChk, AnswerField(20)),
    CardCheck(ans::kExpChk, AnswerField(21)),
    Notice(ans::kInfo1, AnswerFields(22, 24)),
    Notice(ans::kInfo2, AnswerFields(25, 28)),
    {ans::kDgInfo, AnswerTail(29), Form::kBeforeMarker},
    {ans::kEmv, AnswerTail(29), Form::kHexFromMarker},
};

// R23 to R39 of the oil-station set.
constexpr TextItem kOilTail[] = {
    {oil_ans::kCustomerName, AnswerField(17)},
    {oil_ans::kOilName, AnswerField(18)},
    {oil_ans::kHdUsePoint, AnswerField(19)},
    {oil_ans::kHdUsablePoint, AnswerField(20)},
    {oil_ans::kSsUsablePoint, AnswerField(21)},
    {oil_ans::kSsUsePoint, AnswerField(22)},
    {oil_ans::kBpprNum, AnswerField(23)},
    Notice(oil_ans::kOilMessage1, AnswerFields(24, 26)),
    Notice(oil_ans::kOilMessage2, AnswerFields(27, 29)),
    {oil_ans::kOilMessage3, AnswerField(30)},
    {oil_ans::kDscTruNum, AnswerField(31)},
    {oil_ans::kDscTr, AnswerField(32)},
    CardCheck(oil_ans::kCardChk, AnswerField(33)),
    CardCheck(oil_ans::kExpChk, AnswerField(34)),
    {oil_ans::kReserved1, AnswerField(35)},
    {oil_ans::kReserved2, AnswerField(36)},
    {oil_ans::kEmv, AnswerTail(37), Form::kHex},
};

template <size_t A, size_t B>
constexpr std::array<TextItem, A + B> Join(const TextItem (&head)[A], const TextItem (&tail)[B]) {
  std::array<TextItem, A + B> items{};
  for (size_t i = 0; i < A; ++i) items[i] = head[i];
  for (size_t i = 0; i < B; ++i) items[A + i] = tail[i];
  return items;
}

constexpr auto kGeneralItems = Join(kCommonItems, kGeneralTail);
constexpr auto kOilItems = Join(kCommonItems, kOilTail);

// Item n is labelled by row n: the items follow the dictionary's rows.
template <size_t N>
constexpr bool ItemsFollowTheRows(const std::array<TextItem, N>& items) {
  for (size_t i = 0; i < N; ++i) {
    if (items[i].row != static_cast<int>(i + 1)) return false;
  }
  return true;
}
static_assert(kGeneralItems.size() == ans::kEmv && ItemsFollowTheRows(kGeneralItems));
static_assert(kOilItems.size() == oil_ans::kEmv && ItemsFollowTheRows(kOilItems));

constexpr std::string_view kPosTranNoLabel = "R32";
// The oil-station tail is turned into "$" and hex within one value's area.
constexpr size_t kHexTailBytes = (kAnswerValueCapacity - 1) / 2;
constexpr uint8_t kEmMarker[] = {0x19, 'E', 'M'};

std::span<const uint8_t> Head(std::span<const uint8_t> bytes, size_t n) {
  return bytes.first(std::min(bytes.size(), n));
}

// Where the last EM marker of a tail longer than two bytes starts; the tail's size without one.
size_t LastMarker(std::span<const uint8_t> tail) {
  if (tail.size() <= 2) return tail.size();
  for (size_t i = tail.size() - 2; i-- > 0;) {
    if (std::memcmp(tail.data() + i, kEmMarker, sizeof kEmMarker) == 0) return i;
  }
  return tail.size();
}

size_t PutBytes(std::span<const uint8_t> bytes, char* out, size_t room) {
  const size_t n = std::min(bytes.size(), room);
  if (n > 0) std::memcpy(out, bytes.data(), n);
  return n;
}

// "$" and two uppercase digits per byte, as many whole bytes as the room holds.
size_t PutHex(std::span<const uint8_t> bytes, char* out, size_t room) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  if (bytes.empty() || room < 3) return 0;
  const size_t n = std::min(bytes.size(), (room - 1) / 2);
  out[0] = '$';
  for (size_t i = 0; i < n; ++i) {
    out[1 + 2 * i] = kDigits[bytes[i] >> 4];
    out[2 + 2 * i] = kDigits[bytes[i] & 15];
  }
  return 1 + 2 * n;
}

// Writes the value of an item made from bytes at out, at most room bytes; returns its length.
size_t PutValue(std::span<const uint8_t> bytes, Form form, char* out, size_t room) {
  switch (form) {
    case Form::kPlain:
      return PutBytes(Head(bytes, kAnswerValueCapacity), out, room);
    case Form::kNotice:
      return Fld_FormatLines40(bytes.data(), bytes.size(), out,
                               std::min(room, kAnswerValueCapacity));
    case Form::kBeforeMarker: {
      const auto tail = Head(bytes, kAnswerValueCapacity);
      return PutBytes(tail.first(LastMarker(tail)), out, room);
    }
    case Form::kHexFromMarker: {
      const auto tail = Head(bytes, kAnswerValueCapacity);
      return PutHex(tail.subspan(LastMarker(tail)), out, room);
    }
    case Form::kHex:
      return PutHex(Head(bytes, kHexTailBytes), out, room);
  }
  return 0;
}

// The two copies being written. pos + reserve never passes limit: reserve is the room that the
// labels, '=' and ';' of the items still to come need.
struct TextOut {
  char* clear;
  char* masked;
  size_t limit;
  size_t pos = 0;
  size_t reserve = 0;
};

constexpr size_t ItemOverhead(std::string_view label) { return label.size() + 2; }

// Appends "label=value;" to both copies, the value cut to the room that is left; an item whose
// bytes are missing from the answer gets an empty value.
void PutItem(TextOut& out, std::string_view label, bool present, std::span<const uint8_t> bytes,
             Form form, bool masked) {
  out.reserve -= ItemOverhead(label);
  char* item = (out.clear != nullptr ? out.clear : out.masked) + out.pos;
  std::memcpy(item, label.data(), label.size());
  const size_t head = label.size() + 1;
  item[head - 1] = '=';
  const size_t room = out.limit - out.pos - head - 1 - out.reserve;
  const size_t n = present ? PutValue(bytes, form, item + head, room) : 0;
  item[head + n] = ';';
  const size_t length = head + n + 1;
  if (out.masked != nullptr) {
    if (out.masked + out.pos != item) std::memcpy(out.masked + out.pos, item, length);
    if (masked) std::memset(out.masked + out.pos + head, 'X', n);
  }
  out.pos += length;
}

template <size_t N>
int ParseText(const std::array<TextItem, N>& items, const AnswerDictionary& dict,
              const uint8_t* answer, size_t length, int style, char* clear, char* masked,
              size_t capacity, std::string_view pos_tran_no) {
  if (clear == nullptr && masked == nullptr) return -1;
  TextOut out{clear, masked, std::min(capacity, kTaggedResponseCapacity)};
  for (const TextItem& item : items) {
    out.reserve += ItemOverhead(Fld_ResponseLabel(dict, item.row, style));
  }
  if (!pos_tran_no.empty()) out.reserve += ItemOverhead(kPosTranNoLabel);
  if (out.reserve > out.limit) return -1;

  const AnswerFrame frame = Tlg_ScanAnswer(answer, length);
  // The answer is read up to its first missing separator; every later value is empty.
  bool intact = true;
  for (const TextItem& item : items) {
    std::span<const uint8_t> bytes;
    intact = intact && Tlg_CutAnswer(frame, item.cut, bytes);
    PutItem(out, Fld_ResponseLabel(dict, item.row, style), intact, bytes, item.form,
            item.masked);
  }
  if (!pos_tran_no.empty()) {
    const std::span text(reinterpret_cast<const uint8_t*>(pos_tran_no.data()),
                         pos_tran_no.size());
    PutItem(out, kPosTranNoLabel, true, text, Form::kPlain, false);
  }
  return static_cast<int>(out.pos);
}

}  // namespace

std::string_view Fld_ResponseLabel(const AnswerDictionary& dict, int field, int style) {
  return Fld_AnswerRow(dict, field).name[style == kLabelHangul ? kLabelName : kTagName];
}

size_t Fld_FormatLines40(const uint8_t* text, size_t length, char* out, size_t capacity) {
  constexpr size_t kColumns = 40;
  size_t n = 0;
  size_t lines = 1;
  const auto fill_to = [&](size_t column) {
    while (n < column && n < capacity) out[n++] = ' ';
  };
  for (size_t i = 0; i < length && n < capacity; ++i) {
    if (text[i] == ctl::kFs) {
      fill_to(kColumns * lines++);
    } else {
      out[n++] = static_cast<char>(text[i]);
    }
  }
  fill_to(kColumns * lines);
  return n;
}

int Tlg_ParseTaggedResponse(const uint8_t* answer, size_t length, int style, char* clear,
                            char* masked, size_t capacity, std::string_view pos_tran_no) {
  AnswerDictionary dict;
  Fld_InitResponseTable(dict);
  return ParseText(kGeneralItems, dict, answer, length, style, clear, masked, capacity,
                   pos_tran_no);
}

int Tlg_ParseOilResponse(const uint8_t* answer, size_t length, int style, char* clear,
                         char* masked, size_t capacity) {
  AnswerDictionary dict;
  Fld_InitOilResponseTable(dict);
  return ParseText(kOilItems, dict, answer, length, style, clear, masked, capacity, {});
}

}  // namespace vork
