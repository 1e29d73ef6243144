// What the oil-station and fixed request telegrams share: the shop block (the terminal's stored
// shop item "5002" and the POS application's MODVER behind the version code) and the inputs
// each build reads once.
#include <cstring>
#include <string_view>

#include "state/state.h"
#include "telegram/fields.h"
#include "telegram/request.h"
#include "telegram/shop_registry.h"
#include "telegram/shop_request.h"

namespace vork {
namespace {

// A terminal id names the registry key below ShopInfo: a backslash would name a key further
// down, a control byte no key the POS application can write.
bool NamesShopKey(std::string_view id) {
  if (id.empty()) return false;
  for (char ch : id) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '\\' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// The string value into out (kShopValueCapacity bytes, zero-filled by the read); a missing value,
// or one that does not fit, reads as empty.
void ReadText(const char* key, const char* name, char* out) {
  if (Reg_ReadValue(RegRoot::kCurrentUser, key, name, out, static_cast<int>(kShopValueCapacity)) <
      0) {
    out[0] = '\0';
  }
}

}  // namespace

void Tlg_ReadShopBlock(const char* terminal_id, ShopBlock& shop, FieldValues& values) {
  shop.item[0] = '\0';
  const std::string_view id = terminal_id != nullptr ? terminal_id : "";
  if (id.size() < kTerminalIdOutSize && NamesShopKey(id)) {
    char key[sizeof tlg::kShopKeyPrefix.text + kTerminalIdOutSize];
    std::memcpy(key, tlg::kShopKeyPrefix.text, sizeof tlg::kShopKeyPrefix.text - 1);
    std::memcpy(key + sizeof tlg::kShopKeyPrefix.text - 1, id.data(), id.size());
    key[sizeof tlg::kShopKeyPrefix.text - 1 + id.size()] = '\0';
    ReadText(key, kShopItemTerminalInfo, shop.item);
  }

  char modver[kShopValueCapacity];
  ReadText(kVorkPosInfoKey, kPosInfoModver, modver);
  constexpr size_t code = sizeof kLibraryVersionCode - 1;
  std::memcpy(shop.version, kLibraryVersionCode, code);
  size_t n = code;
  const size_t extra = strnlen(modver, sizeof modver - 1);
  if (extra > 0) {
    shop.version[n++] = '/';
    std::memcpy(shop.version + n, modver, extra);
    n += extra;
  }
  shop.version[n] = '\0';

  values.slot[kSlotShopItem] = std::string_view(shop.item, strnlen(shop.item, sizeof shop.item));
  values.slot[kSlotShopVersion] = std::string_view(shop.version, n);
}

void Tlg_ReadShopRequestInputs(const char* ini_section, ShopRequestInputs& in,
                               FieldValues& values) {
  in.clock = Tlg_ReadClock();
  Tlg_ReadMessageNumber(ini_section, in.message_number);
  values.slot[kSlotTime] = in.clock.hhmmss;
  values.slot[kSlotMessageNumber] = in.message_number;
  Tlg_TerminalId(values.slot[req::kTid], in.terminal_id);
  Tlg_ReadShopBlock(in.terminal_id, in.shop, values);
}

}  // namespace vork
