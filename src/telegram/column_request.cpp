// The request side of the Main_Vork road: the ColumnRequest read into its fields, the body
// printed from them, and the telegram with its LRC and its reversal copy.
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>

#include "crypto/crypto.h"
#include "platform/platform.h"
#include "state/state.h"
#include "telegram/column_layout.h"
#include "telegram/column_road.h"
#include "telegram/fields.h"
#include "telegram/request.h"

namespace vork {
namespace {

using column::PutText;
using column::TrimRight;
using column::View;

// ---------------------------------------------------------------- the ColumnRequest layout

struct Span {
  uint16_t position;
  uint16_t width;
};

enum RequestItem : int {
  kRequestKind,     // mapped to the kind code; selects the special rules
  kTerminalId,      // element 1
  kEntryMode,       // the first character of element 2
  kCardData,        // the rest of element 2
  kExpiry,          // behind the card data with entry mode '@' or 'P'
  kAmount,          // element 4, and the tax
  kPositions73,     // element 3 (kinds B1, B2: element 5)
  kPositions75,     // element 6
  kPositions83,     // element 7 (kind code C1: behind the card data)
  kPositions89,     // element 8
  kExtraMark,       // "AH", "SP" or "AD"
  kPositions105,    // element 5 of kinds AC and DA
  kExtraData,       // the data of the "AD" block
  kRequestItems,
};

constexpr Span kColumnRequest[kRequestItems] = {
    {0, 2}, {2, 8}, {10, 1}, {11, 50}, {61, 4}, {65, 8}, {73, 2},
    {75, 8}, {83, 6}, {89, 16}, {105, 2}, {105, 20}, {107, 70},
};
// Nothing of a request text beyond this is read.
constexpr size_t kColumnRequestSpan = 177;

// The extra block: the pieces of the request that make it, by its mark.
constexpr Span kAhPieces[] = {{105, 2}, {110, 4}, {107, 2}, {114, 2}, {109, 1}};
constexpr Span kSpPieces[] = {{105, 2}, {107, 2}, {109, 1}};
constexpr Span kAdPieces[] = {{107, 70}};
struct ExtraRule {
  const char* mark;
  std::span<const Span> pieces;
};
constexpr ExtraRule kExtraRules[] = {{"AH", kAhPieces}, {"SP", kSpPieces}, {"AD", kAdPieces}};

// Request kind to kind code, the first match in this order; anything else is "XX".
struct KindRow {
  const char* request_kind;
  const char* kind_code;
};
constexpr KindRow kKindMap[] = {
    {"AA", "D1"}, {"BC", "D2"}, {"BB", "D4"}, {"AC", "D5"}, {"DA", "DA"}, {"CC", "C1"},
    {"DD", "D3"}, {"B1", "B1"}, {"B2", "B2"}, {"M1", "M1"}, {"M2", "M2"}, {"M3", "M3"},
    {"M4", "M4"}, {"M8", "M8"}, {"BL", "D1"}, {"V1", "D1"}, {"V2", "D1"},
};
// Request kind to terminal type; anything else is "75".
constexpr KindRow kTerminalTypes[] = {{"BL", "BL"}, {"V1", "hp"}, {"V2", "hp"}};
// Request kinds whose entry mode '@' becomes 'P' and 'A' becomes 'Q'.
constexpr const char* kSwipedAsManual[] = {"BB", "BC", "B2", "M2", "M4"};
// Kind codes whose telegram gets a reversal copy (M7 is not among them).
constexpr const char* kReversalKinds[] = {"D1", "D2", "D3", "D4", "d1", "d2", "e1",
                                          "e2", "E1", "E2", "B1", "B2", "M1", "M2",
                                          "M3", "M4", "M5", "M6", "M8"};

template <size_t N>
bool OneOf(std::string_view text, const char* const (&list)[N]) {
  for (const char* item : list) {
    if (text == item) return true;
  }
  return false;
}

const char* Lookup(std::span<const KindRow> rows, std::string_view request_kind,
                   const char* otherwise) {
  for (const KindRow& row : rows) {
    if (request_kind == row.request_kind) return row.kind_code;
  }
  return otherwise;
}

// The piece of the request at a span: shorter, or empty, where the text ends.
std::string_view At(std::string_view request, Span span) {
  if (span.position >= request.size()) return {};
  return request.substr(span.position, span.width);
}

template <size_t N>
void TrimRight(char (&text)[N]) {
  Str_TrimRight(text);
}

// The amount as atoi reads a text: leading white space, a sign, then digits.
int AmountValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 100000000; ++i) {
    value = value * 10 + (text[i] - '0');
  }
  return static_cast<int>(negative ? -value : value);
}

// The tax of an amount: a eleventh of it, rounded half up, truncated toward zero.
void PutTax(ColumnRequestFields& f) {
  const double tax = AmountValue(View(f.amount)) * (1.0 / 11.0) + 0.5;
  std::snprintf(f.tax, sizeof f.tax, "%d", static_cast<int>(tax));
}

// "JQYY" and the time of day, "%.2d%.2d%.2d".
void PutHeaderText(ColumnRequestFields& f, const platform::LocalTime& now) {
  column::TextOut out{f.header_text, sizeof f.header_text};
  out.Append("JQYY");
  for (int part : {now.hour, now.minute, now.second}) {
    const int v = part < 0 ? 0 : part % 100;
    out.AppendChar(static_cast<char>('0' + v / 10));
    out.AppendChar(static_cast<char>('0' + v % 10));
  }
}

// Element 2's card part: the first `width` characters of the card data with trailing blanks
// cut, FS, then the piece that follows it.
void PutCardWithTail(ColumnRequestFields& f, std::string_view card, std::string_view tail) {
  char text[sizeof f.card_element] = {};
  column::TextOut out{text, sizeof text};
  out.Append(TrimRight(card));
  out.AppendChar(ctl::kFs);
  out.Append(tail);
  PutText(f.card_element, View(text));
  Mem_Wipe(text, sizeof text);
}

void PutExtraBlock(ColumnRequestFields& f, std::string_view request) {
  const std::string_view mark = At(request, kColumnRequest[kExtraMark]);
  for (const ExtraRule& rule : kExtraRules) {
    if (mark != rule.mark) continue;
    column::TextOut out{f.extra_block, sizeof f.extra_block};
    for (const Span& piece : rule.pieces) out.Append(At(request, piece));
    return;
  }
}

// ---------------------------------------------------------------- the body layout

struct BodyItem {
  bool fs_before;
  column::Slot slot;
};
constexpr BodyItem kColumnBody[] = {
    {false, VORK_COLUMN_FIELD(request.header_text)},
    {false, VORK_COLUMN_FIELD(request.kind_code)},
    {false, VORK_COLUMN_FIELD(request.separator)},
    {false, VORK_COLUMN_CONTEXT(message_number)},
    {false, VORK_COLUMN_FIELD(request.terminal_type)},
    {true, VORK_COLUMN_FIELD(request.terminal_id)},
    {true, VORK_COLUMN_FIELD(request.entry_mode)},
    {false, VORK_COLUMN_FIELD(request.card_element)},
    {true, VORK_COLUMN_FIELD(request.element3)},
    {true, VORK_COLUMN_FIELD(request.amount)},
    {true, VORK_COLUMN_FIELD(request.element5)},
    {true, VORK_COLUMN_FIELD(request.element6)},
    {true, VORK_COLUMN_FIELD(request.element7)},
    {true, VORK_COLUMN_FIELD(request.element8)},
    {true, VORK_COLUMN_FIELD(request.element9)},
    {true, VORK_COLUMN_FIELD(request.tax)},
    {true, VORK_COLUMN_FIELD(request.extra_block)},
};

constexpr size_t BodyCapacity() {
  size_t n = 1;  // the NUL
  for (const BodyItem& item : kColumnBody) n += (item.fs_before ? 1u : 0u) + item.slot.capacity - 1;
  return n;
}
static_assert(BodyCapacity() == kColumnBodyCapacity);

// ---------------------------------------------------------------- the telegram

// The work area of a framed request: the text is looked at up to here.
constexpr size_t kFrameWorkCapacity = 2048;
// Body byte 12 ('=' behind the kind code) is 'R' in the reversal.
constexpr size_t kReversalMarkByte = 12;
constexpr size_t kKindCodeByte = 10;

// STX, the body, ETX and the LRC of the body and the ETX, then a NUL; the telegram's length.
size_t PutTelegram(uint8_t* out, const char* body, size_t body_len) {
  out[0] = ctl::kStx;
  std::memcpy(out + 1, body, body_len);
  out[body_len + 1] = ctl::kEtx;
  out[body_len + 2] = Lrc_Compute(out + 1, static_cast<int32_t>(body_len + 1));
  out[body_len + 3] = 0;
  return body_len + 3;
}

void ClearOutputs(RequestContext* ctx, uint8_t* out, size_t out_capacity) {
  std::memset(ctx->reversal, 0, sizeof ctx->reversal);
  std::memset(ctx->kind_code, 0, sizeof ctx->kind_code);
  if (out_capacity > 0) out[0] = 0;
}

}  // namespace

ColumnFields::~ColumnFields() {
  Mem_Wipe(&request, sizeof request);
  Mem_Wipe(&answer, sizeof answer);
}

int Tlg_ParseColumnRequest(RequestContext* ctx, ColumnFields* fields, const char* text,
                           char* body, size_t body_capacity) {
  ColumnRequestFields& f = fields->request;
  Mem_Wipe(&f, sizeof f);
  const std::string_view request(text, text == nullptr ? 0 : strnlen(text, kColumnRequestSpan));
  const platform::LocalTime now = platform::Clock_Now();

  const std::string_view kind = At(request, kColumnRequest[kRequestKind]);
  PutText(f.kind_code, Lookup(kKindMap, kind, "XX"));
  PutHeaderText(f, now);
  PutText(f.separator, "= ");
  PutText(f.terminal_type, Lookup(kTerminalTypes, kind, "75"));
  PutText(f.terminal_id, At(request, kColumnRequest[kTerminalId]));

  // Element 2: entry mode and card data.
  PutText(f.entry_mode, At(request, kColumnRequest[kEntryMode]));
  if (OneOf(kind, kSwipedAsManual)) {
    if (f.entry_mode[0] == '@') f.entry_mode[0] = 'P';
    if (f.entry_mode[0] == 'A') f.entry_mode[0] = 'Q';
  }
  const std::string_view card = At(request, kColumnRequest[kCardData]);
  if (f.entry_mode[0] == '@' || f.entry_mode[0] == 'P') {
    PutCardWithTail(f, card.substr(0, 20), At(request, kColumnRequest[kExpiry]));
  } else {
    PutText(f.card_element, card);
  }

  PutText(f.element3, At(request, kColumnRequest[kPositions73]));
  PutText(f.amount, At(request, kColumnRequest[kAmount]));
  PutText(f.element6, At(request, kColumnRequest[kPositions75]));
  PutText(f.element7, At(request, kColumnRequest[kPositions83]));
  PutText(f.element8, At(request, kColumnRequest[kPositions89]));

  // The kind rules.
  if (kind == "B1" || kind == "B2") {
    PutText(f.element5, At(request, kColumnRequest[kPositions73]));
    PutText(f.element3, kind == "B2" ? "1" : "");
  }
  const bool long_element5 = kind == "AC" || kind == "DA";
  if (long_element5) PutText(f.element5, At(request, kColumnRequest[kPositions105]));
  PutExtraBlock(f, request);

  const std::string_view kind_code = View(f.kind_code);
  if (kind_code == "C1") {
    f.entry_mode[0] = 'O';
    f.entry_mode[1] = '\0';
    PutCardWithTail(f, card, At(request, kColumnRequest[kPositions83]));
    f.element7[0] = '\0';
  }
  if (kind_code == "D2") f.element7[0] = '\0';
  if (kind != "CC") PutTax(f);

  TrimRight(f.terminal_id);
  TrimRight(f.card_element);
  TrimRight(f.amount);
  TrimRight(f.element3);
  TrimRight(f.element6);
  TrimRight(f.element7);
  TrimRight(f.element8);
  TrimRight(f.extra_block);
  if (long_element5) TrimRight(f.element5);

  return Tlg_FormatColumnBody(ctx, fields, body, body_capacity);
}

int Tlg_FormatColumnBody(const RequestContext* ctx, const ColumnFields* fields, char* body,
                         size_t body_capacity) {
  column::TextOut out{body, body_capacity};
  for (const BodyItem& item : kColumnBody) {
    if (item.fs_before) out.AppendChar(ctl::kFs);
    out.Append(column::SlotView(*ctx, *fields, item.slot));
  }
  if (out.overflow) {
    if (body_capacity > 0) Mem_Wipe(body, body_capacity);
    return kColumnTooLarge;
  }
  return static_cast<int>(out.length);
}

int Tlg_FrameRequest(RequestContext* ctx, ColumnFields* fields, const char* request,
                     uint8_t* out, size_t out_capacity, const char* /*section*/) {
  ClearOutputs(ctx, out, out_capacity);
  if (request == nullptr) request = "";

  WipedArray<kColumnBodyCapacity> column_body;
  const char* body = nullptr;
  size_t body_len = 0;
  if (ctx->request_kind == 'S') {
    const int n = Tlg_ParseColumnRequest(ctx, fields, request, column_body.chars(),
                                         kColumnBodyCapacity);
    if (n < 0) return kColumnTooLarge;
    body = column_body.chars();
    body_len = static_cast<size_t>(n);
  } else {
    const size_t n = strnlen(request, kFrameWorkCapacity);
    const void* etx = std::memchr(request, ctl::kEtx, n);
    if (etx == nullptr) {
      // No ETX: the text goes out as it is, when it fits.
      if (n == kFrameWorkCapacity || n + 1 > out_capacity) return kColumnTooLarge;
      std::memcpy(out, request, n + 1);
      return static_cast<int>(n);
    }
    const size_t end = static_cast<size_t>(static_cast<const char*>(etx) - request);
    body = request + (end > 0 ? 1 : 0);
    body_len = end > 0 ? end - 1 : 0;
  }
  if (body_len + 4 > out_capacity) return kColumnTooLarge;

  const size_t length = PutTelegram(out, body, body_len);
  if (body_len > kKindCodeByte) {
    const std::string_view rest(body + kKindCodeByte, body_len - kKindCodeByte);
    PutText(ctx->kind_code, rest.substr(0, 2));
  }

  if (body_len > kReversalMarkByte && OneOf(View(ctx->kind_code), kReversalKinds)) {
    static_assert(sizeof ctx->reversal >= kFrameWorkCapacity + 4);
    PutTelegram(ctx->reversal, body, body_len);
    ctx->reversal[1 + kReversalMarkByte] = 'R';
    ctx->reversal[body_len + 2] =
        Lrc_Compute(ctx->reversal + 1, static_cast<int32_t>(body_len + 1));
  }
  return static_cast<int>(length);
}

}  // namespace vork
