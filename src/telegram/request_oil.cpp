// The oil-station request telegram of the key=value road: the general request's header, terminal
// field head and body head (layout.cpp), with the shop block, the oil and point fields and an
// EMV field of its own.
#include <cstring>
#include <string_view>

#include "state/state.h"
#include "telegram/fields.h"
#include "telegram/request.h"
#include "telegram/shop_request.h"

namespace vork {
namespace {

constexpr SubFieldDef kOilTerminalTail[] = {
    {SubRule::kValue, kSlotShopItem, 0, ""},             // 14
    {SubRule::kText, 0, 0, tlg::kShopVersionDigits},     // 15
    {SubRule::kValue, kSlotShopVersion, 0, ""},          // 16
    {SubRule::kEmpty, 0, 0, ""},                         // 17
    {SubRule::kEmpty, 0, 0, ""},                         // 18
    {SubRule::kNoLeadingHash, req::kSwNumber, 0, ""},    // 19
    {SubRule::kEmpty, 0, 0, ""},                         // 20: the field ends with '#'
};

constexpr BodyItemDef Item(int field) {
  return {ItemWhen::kAlways, ItemWhen::kNever, field, ItemJoin::kNone, "", 0};
}

// After the tax: the extra as field 11, the bonus card as field 16, the DSC flag as field 19,
// the reserved fields 20 and 21 (without the conditional items).
constexpr BodyItemDef kOilBodyTail[] = {
    Item(req::kExtra),
    Item(oil_req::kOilType),
    Item(oil_req::kOilCode),
    Item(oil_req::kOilAmount),
    Item(oil_req::kPointPer),
    {ItemWhen::kAlways, ItemWhen::kNever, req::kBWcc, ItemJoin::kThen, "", req::kBCardData},
    {ItemWhen::kBonusExpiry, ItemWhen::kNever, req::kBExpire, ItemJoin::kNone, "", 0},
    Item(req::kDgLogon1),
    Item(req::kDgLogon2),
    {ItemWhen::kAlways, ItemWhen::kNever, req::kDscYn, ItemJoin::kTaggedSecond, "XO",
     oil_req::kXo},
    Item(oil_req::kReserved1),
    Item(oil_req::kReserved2),
};

std::string_view Arg(const char* text) {
  return text != nullptr ? std::string_view(text) : std::string_view();
}

}  // namespace

int Tlg_BuildOilRequest(const char* request, const char* sign_hex, const char* emv_hex,
                        uint8_t* out, size_t out_size, char* terminal_id_out,
                        int* sign_length_out, const char* ini_section) {
  if (sign_length_out != nullptr) *sign_length_out = 0;
  if (out == nullptr) out_size = 0;

  RequestDictionary dict;  // wiped whole when it goes out of scope
  Fld_InitOilRequestTable(dict);
  Fld_ParseOilRequestText(dict, request);

  FieldValues values;
  Tlg_ResolveFields(dict, values);
  ShopRequestInputs in;
  Tlg_ReadShopRequestInputs(ini_section, in, values);
  char* const terminal_id = in.terminal_id;

  WipedArray<kTelegramAreaCapacity> area;
  TelegramWriter w = Tlg_AreaWriter(area.bytes, out_size);
  Tlg_WriteHead(w, Tlg_RequestHeader(), values);
  Tlg_WriteTerminalField(w, Tlg_TerminalFieldHead(), kOilTerminalTail, values, terminal_id);
  Tlg_WriteBody(w, Tlg_BodyHead(), values);
  Tlg_WriteBody(w, kOilBodyTail, values);

  // The EMV field is there in every telegram, empty without EMV data.
  Tw_PutByte(w, tlg::kFs);
  const std::string_view emv = Tlg_ChooseEmvHex(Arg(emv_hex), values.slot[req::kEmv]);
  if (!emv.empty()) Tw_PutHex(w, emv);
  Tw_PutByte(w, tlg::kFs);
  const std::string_view sign =
      Tlg_ChooseSignHex(values.slot[req::kDscYn], Arg(sign_hex), values.slot[req::kSign]);
  const int sign_bytes = sign.empty() ? 0 : Tw_PutHex(w, sign);

  const int length = Tlg_Finish(w);
  if (length < 0) {
    Fld_WipeCardValues(dict);
    return kTlgNoRoom;
  }
  std::memcpy(out, area.bytes, static_cast<size_t>(length));
  Tlg_StoreSwNumber(values.slot[req::kSwNumber]);
  if (terminal_id_out != nullptr) std::memcpy(terminal_id_out, terminal_id, kTerminalIdOutSize);
  if (sign_length_out != nullptr) *sign_length_out = sign_bytes;
  Fld_WipeCardValues(dict);
  return length;
}

}  // namespace vork
