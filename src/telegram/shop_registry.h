#pragma once
// The POS application's registry keys, under HKEY_CURRENT_USER, that the shop-block requests
// and the key download read and the shop-information exports keep.

#include <cstddef>

namespace vork {

// The POS application's own key and its values POSCD and MODVER (its version).
constexpr char kVorkPosInfoKey[] = "SOFTWARE\\VORK\\PosInfo";
constexpr char kPosInfoPoscd[] = "POSCD";
constexpr char kPosInfoModver[] = "MODVER";
// The shop information: kShopInfoKey\<terminal id>, one REG_SZ value per item code.
constexpr char kShopInfoKey[] = "SOFTWARE\\VORK\\ShopInfo";
// The shop item that the shop block and the SEED-mode key download send.
constexpr char kShopItemTerminalInfo[] = "5002";

namespace tlg {

// kShopInfoKey with its closing backslash: a terminal's key is this and the terminal id.
struct ShopKeyPrefix {
  char text[sizeof kShopInfoKey + 1];
};
constexpr ShopKeyPrefix MakeShopKeyPrefix() {
  ShopKeyPrefix p{};
  for (size_t i = 0; i + 1 < sizeof kShopInfoKey; ++i) p.text[i] = kShopInfoKey[i];
  p.text[sizeof kShopInfoKey - 1] = '\\';
  return p;
}
inline constexpr ShopKeyPrefix kShopKeyPrefix = MakeShopKeyPrefix();

}  // namespace tlg
}  // namespace vork
