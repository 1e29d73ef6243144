// The fixed request telegram of the key=value road: a FixedRequestRecord, request text at fixed
// positions, sent in the frame of the general request with a header, terminal field and body
// tail of its own and the general body head (layout.cpp).
#include <algorithm>
#include <cstring>
#include <iterator>
#include <span>
#include <string_view>

#include "state/state.h"
#include "telegram/fields.h"
#include "telegram/request.h"
#include "telegram/shop_request.h"

namespace vork {
namespace {

// Record positions 0-3 (message kind, header mark, settlement index): header bytes 11-14.
constexpr int kSlotRecordHead = kSlotBuilder2;

enum class Cut : uint8_t {
  kAsIs,        // the characters as they stand
  kTrimmed,     // trailing blanks cut (a blank flag or entry mode becomes empty)
  kTerminalId,  // as they stand; six characters and then a blank: those six
};
struct RecordPart {
  int slot;
  size_t pos;
  size_t width;
  Cut cut;
};

// FixedRequestRecord, positions from 0, in the normal layout. Terminal type "TP" (positions 4-5)
// widens the password by kFixedRecordLongPassword characters and moves every later part up by
// as many.
constexpr size_t kPasswordPos = 113;
constexpr RecordPart kRecordParts[] = {
    {kSlotRecordHead, 0, 4, Cut::kAsIs},
    {req::kTTypeCd, 4, 2, Cut::kAsIs},
    {req::kTid, 6, 10, Cut::kTerminalId},
    {req::kDgFlag, 16, 3, Cut::kTrimmed},
    {req::kTrFlag, 19, 3, Cut::kAsIs},  // one sub-field per character
    {req::kWcc, 22, 1, Cut::kTrimmed},
    {req::kCardData, 23, 37, Cut::kTrimmed},
    {req::kExpire, 60, 4, Cut::kTrimmed},
    {req::kInstall, 64, 2, Cut::kTrimmed},
    {req::kAmount, 66, 9, Cut::kTrimmed},
    {req::kCashAmt, 75, 20, Cut::kTrimmed},
    {req::kApprNum, 95, 12, Cut::kTrimmed},
    {req::kApprDate, 107, 6, Cut::kTrimmed},
    {req::kCardPass, kPasswordPos, 16, Cut::kTrimmed},
    {req::kTip, 129, 9, Cut::kTrimmed},
    {req::kVat, 138, 9, Cut::kTrimmed},
    {req::kDscYn, 147, 1, Cut::kTrimmed},
    {req::kBWcc, 148, 1, Cut::kTrimmed},
    {req::kBCardData, 149, 37, Cut::kTrimmed},
    {req::kBExpire, 186, 4, Cut::kTrimmed},
    {req::kBApprNum, 190, 12, Cut::kTrimmed},
    {req::kDgLogon1, 202, 50, Cut::kTrimmed},
};

constexpr bool PartsTileTheRecord() {
  size_t next = 0;
  for (const RecordPart& part : kRecordParts) {
    if (part.pos != next) return false;
    next = part.pos + part.width;
  }
  return next == kFixedRecordLength;
}
static_assert(PartsTileTheRecord());

constexpr HeaderPartDef kFixedHeader[] = {
    {tlg::kMakerOffset, 2, HeaderRule::kText, 0, "ZK"},
    {tlg::kKeyOffset, 2, HeaderRule::kText, 0, "NG"},
    {tlg::kTimeOffset, 6, HeaderRule::kFirstPadded, kSlotTime, ""},
    {tlg::kKindOffset, 4, HeaderRule::kFirstPadded, kSlotRecordHead, ""},
    {tlg::kNumberOffset, 4, HeaderRule::kFirstPadded, kSlotMessageNumber, ""},
    {tlg::kTTypeOffset, 2, HeaderRule::kFirstPadded, req::kTTypeCd, ""},
};

constexpr SubFieldDef kEmpty = {SubRule::kEmpty, 0, 0, ""};

constexpr SubFieldDef kFixedTerminalHead[] = {
    {SubRule::kTerminalId, req::kTid, 0, ""},                        // 1
    kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty,          // 2-8
    {SubRule::kValue, req::kDgFlag, 0, ""},                          // 9
    {SubRule::kFlagCharNotBlank, req::kTrFlag, 2, ""},               // 10: position 21
    {SubRule::kFlagCharNotBlank, req::kTrFlag, 0, ""},               // 11: position 19
    {SubRule::kFlagCharNotBlank, req::kTrFlag, 1, ""},               // 12: position 20
    kEmpty,                                                          // 13
};

constexpr SubFieldDef kFixedTerminalTail[] = {
    {SubRule::kValue, kSlotShopItem, 0, ""},          // 14
    {SubRule::kText, 0, 0, tlg::kShopVersionDigits},  // 15
    {SubRule::kValue, kSlotShopVersion, 0, ""},       // 16
    kEmpty, kEmpty, kEmpty,                           // 17-19: no '#' after the last
};

constexpr BodyItemDef Item(int field) {
  return {ItemWhen::kAlways, ItemWhen::kNever, field, ItemJoin::kNone, "", 0};
}

// After the tax: the DSC flag as field 11, the bonus card as field 12, the dongle logon 1 as
// field 14, an empty field 15 and the trailing extra as field 16 (without conditional items).
constexpr BodyItemDef kFixedBodyTail[] = {
    Item(req::kDscYn),
    {ItemWhen::kAlways, ItemWhen::kNever, req::kBWcc, ItemJoin::kThen, "", req::kBCardData},
    {ItemWhen::kBonusExpiry, ItemWhen::kNever, req::kBExpire, ItemJoin::kNone, "", 0},
    Item(req::kBApprNum),
    Item(req::kDgLogon1),
    {ItemWhen::kAlways, ItemWhen::kAlways, 0, ItemJoin::kNone, "", 0},
    Item(req::kExtra),
};

std::string_view TrimRight(std::string_view v) {
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  return v;
}

std::string_view CutPart(std::string_view chars, Cut cut) {
  switch (cut) {
    case Cut::kAsIs:
      return chars;
    case Cut::kTrimmed:
      return TrimRight(chars);
    case Cut::kTerminalId:
      return chars.find(' ') == 6 ? chars.substr(0, 6) : chars;
  }
  return chars;
}

// The record's values by slot, cut from `record`, the text blank-padded to the longest layout.
void ReadRecord(std::string_view record, size_t text_length, FieldValues& values) {
  const bool long_password = record.substr(4, 2) == "TP";
  const size_t shift = long_password ? kFixedRecordLongPassword : 0;
  for (const RecordPart& part : kRecordParts) {
    const size_t pos = part.pos > kPasswordPos ? part.pos + shift : part.pos;
    const size_t width = part.pos == kPasswordPos ? part.width + shift : part.width;
    values.slot[part.slot] = CutPart(record.substr(pos, width), part.cut);
  }
  // The trailing extra: the text from the end of the layout on, when there is any.
  const size_t extra = kFixedRecordLength + shift;
  values.slot[req::kExtra] =
      text_length > extra
          ? TrimRight(record.substr(extra, std::min(text_length - extra, kFixedRecordExtraMax)))
          : std::string_view();
}

std::string_view Arg(const char* text) {
  return text != nullptr ? std::string_view(text) : std::string_view();
}

}  // namespace

int Tlg_BuildFixedRequest(const char* record, const char* sign_hex, const char* emv_hex,
                          uint8_t* out, size_t out_size, char* terminal_id_out,
                          const char* ini_section) {
  if (out == nullptr) out_size = 0;

  // The record, read up to its NUL; every position it does not reach reads as a blank.
  WipedArray<kFixedRecordMaxLength> text;
  std::memset(text.bytes, ' ', kFixedRecordMaxLength);
  const size_t length = record != nullptr ? strnlen(record, kFixedRecordMaxLength) : 0;
  if (length > 0) std::memcpy(text.bytes, record, length);

  FieldValues values;
  ReadRecord(std::string_view(text.chars(), kFixedRecordMaxLength), length, values);
  ShopRequestInputs in;
  Tlg_ReadShopRequestInputs(ini_section, in, values);
  char* const terminal_id = in.terminal_id;

  // The general body head, its card expiry under the entry-mode rule alone.
  const std::span<const BodyItemDef> head = Tlg_BodyHead();
  BodyItemDef body_head[16];
  size_t items = 0;
  for (const BodyItemDef& item : head.first(std::min(head.size(), std::size(body_head)))) {
    body_head[items] = item;
    if (item.when == ItemWhen::kCardExpiry) body_head[items].when = ItemWhen::kEntryExpiry;
    ++items;
  }

  WipedArray<kTelegramAreaCapacity> area;
  TelegramWriter w = Tlg_AreaWriter(area.bytes, out_size);
  Tlg_WriteHead(w, kFixedHeader, values);
  Tlg_WriteTerminalField(w, kFixedTerminalHead, kFixedTerminalTail, values, terminal_id);
  Tlg_WriteBody(w, std::span(body_head, items), values);
  Tlg_WriteBody(w, kFixedBodyTail, values);

  // The record has no EMV or sign field of its own: both come from the arguments.
  const std::string_view emv = Tlg_ChooseEmvHex(Arg(emv_hex), {});
  if (!emv.empty()) {
    Tw_PutByte(w, tlg::kFs);
    Tw_PutHex(w, emv);
    Tw_PutByte(w, tlg::kFs);
  }
  const std::string_view sign = Tlg_ChooseSignHex(values.slot[req::kDscYn], Arg(sign_hex), {});
  if (!sign.empty()) Tw_PutHex(w, sign);

  const int telegram_length = Tlg_Finish(w);
  if (telegram_length < 0) return kTlgNoRoom;
  std::memcpy(out, area.bytes, static_cast<size_t>(telegram_length));
  if (terminal_id_out != nullptr) std::memcpy(terminal_id_out, terminal_id, kTerminalIdOutSize);
  return telegram_length;
}

}  // namespace vork
