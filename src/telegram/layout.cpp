// The request layout of the key=value road, described once: the header parts, the sub-fields of
// field 1 and the body items, as tables, and the walkers that write a telegram from them. The
// general builder (request_general.cpp) and the oil-station builder read the same tables; each
// adds the tail that is its own.
#include <cstring>
#include <string_view>

#include "state/state.h"
#include "telegram/fields.h"
#include "telegram/request.h"

namespace vork {
namespace {

using tlg::kIndexOffset;
using tlg::kKeyOffset;
using tlg::kKindOffset;
using tlg::kMakerOffset;
using tlg::kMarkOffset;
using tlg::kNumberOffset;
using tlg::kTimeOffset;
using tlg::kTTypeOffset;

// Rows must stand in wire order: Tlg_WriteHead appends them one after another and never looks at
// the offset in the first member. The widths add up to 20, so with STX at byte 0 the kMsgCd pair
// lands at bytes 11 and 12, which Holds reads back through kKindOffset.
constexpr HeaderPartDef kRequestHeader[] = {
    {kMakerOffset, 2, HeaderRule::kFirstOrDefault, req::kMakerCd, "ZK"},
    {kKeyOffset, 2, HeaderRule::kFirstOrDefault, req::kEncKey, "NG"},
    {kTimeOffset, 6, HeaderRule::kFirstPadded, kSlotTime, ""},
    {kKindOffset, 2, HeaderRule::kFirstPadded, req::kMsgCd, ""},
    {kMarkOffset, 1, HeaderRule::kText, 0, "="},
    {kIndexOffset, 1, HeaderRule::kFirstPadded, req::kJsIndex, ""},
    {kNumberOffset, 4, HeaderRule::kFirstPadded, kSlotMessageNumber, ""},
    {kTTypeOffset, 2, HeaderRule::kFirstPadded, req::kTTypeCd, ""},
};

// An empty sub-field still costs its separator, so the sub-fields after it keep their positions.
constexpr SubFieldDef Empty() { return {SubRule::kEmpty, 0, 0, ""}; }
constexpr SubFieldDef Value(int slot) { return {SubRule::kValue, slot, 0, ""}; }

// Position is the meaning here: dropping or inserting a row shifts every later sub-field. Rows 10
// to 12 pick characters 2, 0 and 1 of the same flag value, so "ABC" goes out as C#A#B.
constexpr SubFieldDef kTerminalFieldHead[] = {
    {SubRule::kTerminalId, req::kTid, 0, ""},            // 1
    Empty(), Empty(), Empty(),                           // 2-4
    Value(req::kTsn),                                    // 5
    {SubRule::kMarkWhenSet, req::kTsn, 0, "M"},          // 6
    Empty(),                                             // 7
    {SubRule::kPadded, req::kConNumber, 12, tlg::kVersionDigits},  // 8
    {SubRule::kPadded, req::kDgFlag, 3, ""},             // 9
    {SubRule::kFlagChar, req::kTrFlag, 2, ""},           // 10
    {SubRule::kFlagChar, req::kTrFlag, 0, ""},           // 11
    {SubRule::kFlagChar, req::kTrFlag, 1, ""},           // 12
    Empty(),                                             // 13
};

// Continues the 13 rows of the head to 21 sub-fields with 20 separators; the closing empty row is
// what produces the final '#'.
constexpr SubFieldDef kGeneralTerminalTail[] = {
    Value(req::kPosPgKind),                        // 14
    Value(req::kPosPgVer),                         // 15
    Value(req::kPosSerial),                        // 16
    Empty(), Empty(),                              // 17, 18
    {SubRule::kNoLeadingHash, req::kSwNumber, 0, ""},  // 19
    {SubRule::kNoLeadingHash, req::kHwNumber, 0, ""},  // 20
    Empty(),                                       // 21: the field ends with '#'
};

constexpr BodyItemDef Item(int field) {
  return {ItemWhen::kAlways, ItemWhen::kNever, field, ItemJoin::kNone, "", 0};
}
constexpr BodyItemDef Only(ItemWhen when, int field) {
  return {when, ItemWhen::kNever, field, ItemJoin::kNone, "", 0};
}
// Both values share one field and are written back to back, with nothing between them.
constexpr BodyItemDef Pair(int first, int second) {
  return {ItemWhen::kAlways, ItemWhen::kNever, first, ItemJoin::kThen, "", second};
}

// req::kApprDate is listed twice but sent once. A kWcc starting with 'O' puts it in the early
// place and leaves the later field blank; otherwise the early item vanishes, separator included,
// and the later one carries the date. Both "O" and "1" therefore give 10 fields, since "1" brings
// the expiry instead.
constexpr BodyItemDef kBodyHead[] = {
    Pair(req::kWcc, req::kCardData),                      // card
    Only(ItemWhen::kCardExpiry, req::kExpire),       // expiry
    Only(ItemWhen::kPriorDate, req::kApprDate),      // prior date
    Item(req::kInstall),
    Item(req::kAmount),
    Item(req::kCashAmt),
    Item(req::kApprNum),
    {ItemWhen::kAlways, ItemWhen::kPriorDate, req::kApprDate, ItemJoin::kNone, "", 0},
    Item(req::kCardPass),
    Item(req::kTip),
    Item(req::kVat),
};

// With kDscYn "Y" and kXo "12" the first item reads "YXO12", and just "Y" when kXo is empty. In
// the last item "A" and "B" give "A^B", while an empty kHwCode gives "B" without the mark.
constexpr BodyItemDef kGeneralBodyTail[] = {
    {ItemWhen::kAlways, ItemWhen::kNever, req::kDscYn, ItemJoin::kTaggedSecond, "XO", req::kXo},
    Pair(req::kBWcc, req::kBCardData),                    // bonus card
    Only(ItemWhen::kBonusExpiry, req::kBExpire),     // bonus expiry
    Item(req::kBApprNum),
    Item(req::kDgLogon1),
    Item(req::kDgLogon2),
    {ItemWhen::kAlways, ItemWhen::kNever, req::kHwCode, ItemJoin::kMarkedFirst, "^",
     req::kExtra},  // partner and extra
};

std::string_view SlotValue(const FieldValues& values, int slot) {
  return (slot >= 0 && slot < kFieldSlots) ? values.slot[slot] : std::string_view();
}

// A character test on an empty value fails.
bool StartsWithOneOf(std::string_view value, std::string_view chars) {
  return !value.empty() && chars.find(value[0]) != std::string_view::npos;
}

// Decides from the values and, for the card expiry, from header bytes already in the writer. The
// header must therefore be written first, at the start of the same area.
bool Holds(ItemWhen when, const TelegramWriter& w, const FieldValues& values) {
  const std::string_view wcc = values.slot[req::kWcc];
  switch (when) {
    case ItemWhen::kAlways:
      return true;
    case ItemWhen::kNever:
      return false;
    case ItemWhen::kPriorDate:
      return StartsWithOneOf(wcc, "O");
    case ItemWhen::kCardExpiry: {
      if (StartsWithOneOf(wcc, "@P1234")) return true;
      // The length test keeps this from reading bytes not yet written, for instance after an
      // overflow in the header.
      const bool g9 = w.length >= size_t(kKindOffset + 2) && w.data[kKindOffset] == 'G' &&
                      w.data[kKindOffset + 1] == '9';
      // For "G9" even an empty kWcc gets the expiry field; 'O' is left out because kPriorDate
      // fills that place with the date.
      return g9 && !StartsWithOneOf(wcc, "O");
    }
    case ItemWhen::kEntryExpiry:
      return StartsWithOneOf(wcc, "@P1234");
    case ItemWhen::kBonusExpiry:
      return StartsWithOneOf(values.slot[req::kBWcc], "@PO1234");
  }
  return false;
}

// The terminal id in exactly 10 characters.
void TerminalIdChars(std::string_view tid, char ten[10]) {
  // Six characters get a leading '0' and three blanks: "123456" becomes "0123456" plus three
  // blanks. Other lengths start at the left, cut at 10 or filled with blanks; no NUL is written.
  std::memset(ten, ' ', 10);
  if (tid.size() == 6) {
    ten[0] = '0';
    std::memcpy(ten + 1, tid.data(), 6);
  } else if (!tid.empty()) {
    std::memcpy(ten, tid.data(), tid.size() < 10 ? tid.size() : 10);
  }
}

// "A" and the terminal id in exactly 10 characters; id receives those 10, trailing blanks cut.
void PutTerminalId(TelegramWriter& w, std::string_view tid, char id[11]) {
  char ten[10];
  TerminalIdChars(tid, ten);
  Tw_PutByte(w, 'A');
  Tw_Put(w, ten, sizeof ten);
  Tlg_TerminalId(tid, id);
}

// Writes the content alone; the separators belong to Tlg_WriteTerminalField. The id buffer is
// touched only by the kTerminalId rule.
void PutSubField(TelegramWriter& w, const SubFieldDef& def, const FieldValues& values,
                 char id[11]) {
  std::string_view v = SlotValue(values, def.slot);
  switch (def.rule) {
    case SubRule::kEmpty:
      break;
    case SubRule::kTerminalId:
      PutTerminalId(w, v, id);
      break;
    case SubRule::kValue:
      Tw_PutText(w, v);
      break;
    case SubRule::kPadded:
      // A longer value is cut to def.n, so the fixed text always starts at the same distance from
      // the sub-field's start.
      Tw_PutFixed(w, v, static_cast<size_t>(def.n), ' ');
      Tw_PutText(w, def.text);
      break;
    case SubRule::kMarkWhenSet:
      if (!v.empty()) Tw_PutText(w, def.text);
      break;
    case SubRule::kFlagChar:
    case SubRule::kFlagCharNotBlank:
      // All three flag characters must be present: "AB" sends nothing, even for position 0.
      if (v.size() >= 3 && def.n >= 0 && def.n < 3) {
        const char c = v[size_t(def.n)];
        if (c != ' ' || def.rule == SubRule::kFlagChar) Tw_PutByte(w, uint8_t(c));
      }
      break;
    case SubRule::kText:
      Tw_PutText(w, def.text);
      break;
    case SubRule::kNoLeadingHash: {
      // Strips every leading mark, since each would open an extra sub-field: "##12" is sent as
      // "12", and a value of marks alone sends nothing.
      const size_t first = v.find_first_not_of(tlg::kSubFieldMark);
      if (first != std::string_view::npos) Tw_PutText(w, v.substr(first));
      break;
    }
  }
}

}  // namespace

// These spans view constant tables of static duration, so callers may keep them.
std::span<const HeaderPartDef> Tlg_RequestHeader() { return kRequestHeader; }
std::span<const SubFieldDef> Tlg_TerminalFieldHead() { return kTerminalFieldHead; }
std::span<const SubFieldDef> Tlg_GeneralTerminalTail() { return kGeneralTerminalTail; }
std::span<const BodyItemDef> Tlg_BodyHead() { return kBodyHead; }
std::span<const BodyItemDef> Tlg_GeneralBodyTail() { return kGeneralBodyTail; }

void Tlg_TerminalId(std::string_view tid, char id[kTerminalIdOutSize]) {
  TerminalIdChars(tid, id);
  // The terminator has to be in place before trimming, which works on a C string. An empty tid
  // ends as an empty id.
  id[10] = '\0';
  Str_TrimRight(id);
}

// The slots receive views into the dictionary's own buffers, not copies, so the dictionary must
// outlive the values and be wiped only after the telegram is written. The field number is the slot
// index; slot 0 and slots past the last row are left as the caller set them.
void Tlg_ResolveFields(const RequestDictionary& dict, FieldValues& values) {
  const int rows = static_cast<int>(dict.rows.size());
  for (int field = 1; field <= rows && field < kFieldSlots; ++field) {
    values.slot[field] = Fld_RequestValue(dict, field);
  }
}

void Tlg_WriteHead(TelegramWriter& w, std::span<const HeaderPartDef> header,
                   const FieldValues& values) {
  Tw_PutByte(w, tlg::kStx);
  for (const HeaderPartDef& part : header) {
    const std::string_view v = SlotValue(values, part.slot);
    const auto width = static_cast<size_t>(part.width);
    switch (part.rule) {
      case HeaderRule::kFirstOrDefault:
        // A value shorter than the width is replaced whole, not padded: for kMakerCd "A" gives
        // "ZK", while "ABC" gives "AB".
        Tw_PutFixed(w, v.size() < width ? std::string_view(part.text) : v, width, ' ');
        break;
      case HeaderRule::kFirstPadded:
        Tw_PutFixed(w, v, width, ' ');
        break;
      case HeaderRule::kText:
        Tw_PutFixed(w, part.text, width, ' ');
        break;
    }
  }
}

void Tlg_WriteTerminalField(TelegramWriter& w, std::span<const SubFieldDef> head,
                            std::span<const SubFieldDef> tail, const FieldValues& values,
                            char terminal_id[kTerminalIdOutSize]) {
  // Leaves a valid empty string even if neither table has a kTerminalId row.
  terminal_id[0] = '\0';
  Tw_PutByte(w, tlg::kFs);
  // The flag lives across both spans, so a separator also falls between the last head row and the
  // first tail row.
  bool first = true;
  for (std::span<const SubFieldDef> part : {head, tail}) {
    for (const SubFieldDef& def : part) {
      if (!first) Tw_PutByte(w, tlg::kSubFieldMark);
      first = false;
      PutSubField(w, def, values, terminal_id);
    }
  }
}

// No result is returned: once the writer overflows, further writes are refused and Tlg_Finish
// reports it.
void Tlg_WriteBody(TelegramWriter& w, std::span<const BodyItemDef> items,
                   const FieldValues& values) {
  for (const BodyItemDef& item : items) {
    // A failed condition drops the field with its separator, moving later fields up; blank_when
    // below keeps the separator and drops just the content.
    if (!Holds(item.when, w, values)) continue;
    Tw_PutByte(w, tlg::kFs);
    if (Holds(item.blank_when, w, values)) continue;
    const std::string_view first = SlotValue(values, item.first);
    const std::string_view second = SlotValue(values, item.second);
    Tw_PutText(w, first);
    switch (item.join) {
      case ItemJoin::kNone:
        break;
      case ItemJoin::kThen:
        Tw_PutText(w, second);
        break;
      case ItemJoin::kTaggedSecond:
        if (!second.empty()) {
          Tw_PutText(w, item.text);
          Tw_PutText(w, second);
        }
        break;
      case ItemJoin::kMarkedFirst:
        if (!first.empty()) Tw_PutText(w, item.text);
        Tw_PutText(w, second);
        break;
    }
  }
}

}  // namespace vork
