// The answer side of the Main_Vork road: the host's answer split into its fields, the answer
// code judged, and the fixed-width answer (ColumnResponse) printed for the POS.
#include <cstring>
#include <iterator>
#include <string_view>

#include "state/ini_keys.h"
#include "state/state.h"
#include "telegram/column_layout.h"
#include "telegram/column_road.h"

namespace vork {
namespace {

using column::PutText;
using column::View;

// ---------------------------------------------------------------- the answer layout

// The header is the run up to the first FS; its parts sit at fixed places in it.
struct HeaderPart {
  uint16_t offset;
  uint16_t width;
  column::Slot slot;
};
constexpr HeaderPart kAnswerHeader[] = {
    {0, 10, VORK_COLUMN_FIELD(answer.header)},
    {10, 2, VORK_COLUMN_FIELD(answer.kind_code)},
    {12, 2, VORK_COLUMN_FIELD(answer.control)},
    {14, 4, VORK_COLUMN_FIELD(answer.sequence)},
    {18, 2, VORK_COLUMN_FIELD(answer.terminal_type)},
};
constexpr size_t kAnswerHeaderLength = 20;

// The fields after the header, each read up to its delimiter.
struct AnswerItem {
  char delimiter;
  column::Slot slot;
};
constexpr AnswerItem kAnswerFields[] = {
    {ctl::kFs, VORK_COLUMN_FIELD(answer.field1)},
    {ctl::kFs, VORK_COLUMN_CONTEXT(answer_code)},  // field 2
    {ctl::kFs, VORK_COLUMN_FIELD(answer.field3)},
    {ctl::kFs, VORK_COLUMN_FIELD(answer.field4)},
    {ctl::kFs, VORK_COLUMN_FIELD(answer.field5)},
    {ctl::kFs, VORK_COLUMN_FIELD(answer.field6)},
    {ctl::kFs, VORK_COLUMN_FIELD(answer.field7)},
    {ctl::kFs, VORK_COLUMN_FIELD(answer.field8)},
    {ctl::kSi, VORK_COLUMN_FIELD(answer.field9_head)},
    {ctl::kFs, VORK_COLUMN_FIELD(answer.field9_tail)},
    {ctl::kFs, VORK_COLUMN_FIELD(answer.field10)},
    {ctl::kFs, VORK_COLUMN_FIELD(answer.field11)},
    {ctl::kFs, VORK_COLUMN_FIELD(answer.field12)},
    {ctl::kFs, VORK_COLUMN_CONTEXT(message)},  // field 13
    {ctl::kFs, VORK_COLUMN_FIELD(answer.field14)},
    {ctl::kEtx, VORK_COLUMN_FIELD(answer.field15)},
};
// An answer is read up to here (the size of the parser's copy of it).
constexpr int kAnswerReadLimit = 2048;

// ---------------------------------------------------------------- the answer codes

// Codes accepted as they are: the first four characters of field 2 are compared, so "00"
// matches only a field of exactly "00".
constexpr const char* kAcceptedCodes[] = {kAnswerAccepted, "00  ", "00"};
// Codes of a transaction that was cancelled before: passed on as a normal cancellation.
constexpr const char* kAcceptedAsNormal[] = {"5024", "6023", "8433", "3201", "3202", "3242"};
// "이미 취소된 것이지만 정상취소로 보냄." (already cancelled, sent on as a normal cancellation)
constexpr char kAlreadyCancelledNote[] =
    "\xC0\xCC\xB9\xCC \xC3\xEB\xBC\xD2\xB5\xC8 \xB0\xCD\xC0\xCC\xC1\xF6\xB8\xB8 "
    "\xC1\xA4\xBB\xF3\xC3\xEB\xBC\xD2\xB7\xCE \xBA\xB8\xB3\xBF.";

template <size_t N>
bool CodeIn(const char* code, const char* const (&list)[N]) {
  for (const char* item : list) {
    if (std::strncmp(code, item, 4) == 0) return true;
  }
  return false;
}

// ---------------------------------------------------------------- the ColumnResponse layout

struct ResponseColumn {
  column::Slot slot;
  uint8_t width;
  uint8_t wide_width;  // kind codes B1 and B2
};
constexpr ResponseColumn kColumnResponse[] = {
    {VORK_COLUMN_FIELD(request.terminal_id), 8, 8},
    {VORK_COLUMN_CONTEXT(answer_code), 4, 4},
    {VORK_COLUMN_FIELD(answer.field3), 3, 3},
    {VORK_COLUMN_FIELD(answer.field4), 4, 4},
    {VORK_COLUMN_FIELD(answer.field5), 13, 13},
    {VORK_COLUMN_FIELD(answer.field6), 12, 12},
    {VORK_COLUMN_FIELD(answer.field7), 8, 9},
    {VORK_COLUMN_FIELD(answer.field9_tail), 14, 14},
    {VORK_COLUMN_FIELD(answer.field10), 15, 15},
    {VORK_COLUMN_FIELD(answer.field11), 14, 14},
    {VORK_COLUMN_CONTEXT(message), 48, 64},
    {VORK_COLUMN_FIELD(answer.field15), 40, 60},
};
constexpr size_t kLastColumn = std::size(kColumnResponse) - 1;
// Third mode character '+': these follow the columns, unpadded.
constexpr column::Slot kPlusItems[] = {
    VORK_COLUMN_FIELD(answer.control),
    VORK_COLUMN_FIELD(answer.sequence),
    VORK_COLUMN_FIELD(answer.field12),
};
// Third mode character 'S': the last column becomes field 14 (blanks cut) and field 15.
constexpr uint8_t kShortCodeWidth = 3;

constexpr size_t Width(bool wide, size_t last) {
  size_t n = 0;
  for (size_t i = 0; i < last; ++i) {
    n += wide ? kColumnResponse[i].wide_width : kColumnResponse[i].width;
  }
  return n;
}
constexpr size_t LongestResponse() {
  size_t n = 1;  // the NUL
  for (const ResponseColumn& c : kColumnResponse) {
    const size_t longest = c.slot.capacity - 1u;
    const size_t width = c.width > c.wide_width ? c.width : c.wide_width;
    n += longest > width ? longest : width;
  }
  for (const column::Slot& s : kPlusItems) n += s.capacity - 1u;
  return n;
}
static_assert(Width(false, std::size(kColumnResponse)) == kColumnResponseWidth);
static_assert(Width(true, std::size(kColumnResponse)) == kColumnResponseWidthWide);
static_assert(LongestResponse() == kColumnResponseCapacity);

}  // namespace

size_t Str_ReadUntil(const char** cursor, const char* end, char delimiter, char* out,
                     size_t out_capacity) {
  const char* start = *cursor;
  const size_t available = start < end ? static_cast<size_t>(end - start) : 0;
  const char* stop = available > 0
                         ? static_cast<const char*>(std::memchr(start, delimiter, available))
                         : nullptr;
  const size_t run = stop != nullptr ? static_cast<size_t>(stop - start) : available;
  if (out != nullptr && out_capacity > 0) PutText(out, out_capacity, std::string_view(start, run));
  *cursor = stop != nullptr ? stop + 1 : start + available;
  return run;
}

void Tlg_ReadResponseFields(RequestContext* ctx, ColumnFields* fields, const uint8_t* answer,
                            int length) {
  Mem_Wipe(&fields->answer, sizeof fields->answer);
  std::memset(ctx->answer_code, 0, sizeof ctx->answer_code);
  std::memset(ctx->message, 0, sizeof ctx->message);
  if (answer == nullptr || length <= 0) return;

  const char* text = reinterpret_cast<const char*>(answer);
  const size_t limit = static_cast<size_t>(length < kAnswerReadLimit ? length : kAnswerReadLimit);
  const char* const end = text + strnlen(text, limit);
  const char* cursor = text;

  Str_ReadUntil(&cursor, end, ctl::kStx, nullptr, 0);
  char header[kAnswerHeaderLength + 1];
  Str_ReadUntil(&cursor, end, ctl::kFs, header, sizeof header);
  const std::string_view head = View(header);
  for (const HeaderPart& part : kAnswerHeader) {
    const std::string_view piece =
        part.offset < head.size() ? head.substr(part.offset, part.width) : std::string_view();
    PutText(column::SlotText(*ctx, *fields, part.slot), part.slot.capacity, piece);
  }
  for (const AnswerItem& item : kAnswerFields) {
    Str_ReadUntil(&cursor, end, item.delimiter, column::SlotText(*ctx, *fields, item.slot),
                  item.slot.capacity);
  }
}

int Tlg_CheckResponse(RequestContext* ctx, ColumnFields* fields, const uint8_t* answer,
                      int length, const char* section) {
  Tlg_ReadResponseFields(ctx, fields, answer, length);
  if (CodeIn(ctx->answer_code, kAcceptedCodes)) return 1;
  if (!CodeIn(ctx->answer_code, kAcceptedAsNormal)) return -1;

  PutText(ctx->answer_code, kAnswerAccepted);
  PutText(fields->answer.field7, View(fields->request.element6));
  PutText(ctx->message, "  ");
  Log_Write("[VORK][%.4s][%s][%s]", ctx->message_number, kAlreadyCancelledNote,
            section != nullptr ? section : "");
  return 1;
}

int Tlg_FormatColumnResponse(const RequestContext* ctx, const ColumnFields* fields,
                             int /*result: the layout is the same for every outcome*/, char* out,
                             size_t out_capacity, const char* mode) {
  if (out == nullptr) return 0;
  if (mode == nullptr) mode = ctx->mode;
  const char form = (mode[0] != '\0' && mode[1] != '\0') ? mode[2] : '\0';
  const std::string_view kind_code = View(fields->request.kind_code);
  const bool wide = kind_code == "B1" || kind_code == "B2";

  column::TextOut text{out, out_capacity};
  for (const ResponseColumn& c : kColumnResponse) {
    text.AppendPadded(column::SlotView(*ctx, *fields, c.slot), wide ? c.wide_width : c.width);
  }
  if (form == '+') {
    for (const column::Slot& s : kPlusItems) text.Append(column::SlotView(*ctx, *fields, s));
  } else if (form == 'S') {
    const ResponseColumn& last = kColumnResponse[kLastColumn];
    text.CutTo(Width(wide, kLastColumn));
    text.AppendPadded(column::TrimRight(View(fields->answer.field14)), kShortCodeWidth);
    text.AppendPadded(View(fields->answer.field15),
                      (wide ? last.wide_width : last.width) - kShortCodeWidth);
  }
  return static_cast<int>(text.length);
}

}  // namespace vork
