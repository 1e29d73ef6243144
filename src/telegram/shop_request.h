#pragma once
// The oil-station and the fixed request telegrams, which carry the shop block (request_shop.cpp,
// request_oil.cpp, request_fixed.cpp).

#include <cstddef>
#include <cstdint>

#include "state/state.h"
#include "telegram/fields.h"
#include "telegram/request.h"
#include "telegram/shop_registry.h"

namespace vork {

// Two more request telegrams of the key=value road, in the frame and header of the general one.
// In field 1 both carry the shop block where the general request has its POS program
// sub-fields: sub-field 14 the shop item "5002" stored for the terminal, 15 "214", 16 "D5214"
// followed by "/" and the POS application's MODVER when that is set.

namespace tlg {
// Sub-field 15 of the shop block: the last three version digits.
constexpr char kShopVersionDigits[] = "214";
}  // namespace tlg

// The slots of the shop block's values in FieldValues.
constexpr int kSlotShopItem = kSlotBuilder0;
constexpr int kSlotShopVersion = kSlotBuilder1;

// Both registry values are read into areas of this size (a value of at most 1,023 bytes).
constexpr size_t kShopValueCapacity = 1024;
struct ShopBlock {
  char item[kShopValueCapacity];  // "5002" of the terminal; "" when missing
  char version[sizeof kLibraryVersionCode + kShopValueCapacity];  // "D5214" and "/" MODVER
};
// Reads the shop block of a terminal id (the sub-field 1 id, trailing blanks cut) and points
// kSlotShopItem and kSlotShopVersion at it. An id that is empty or holds a backslash or a control
// byte names no key: the item is then empty. Registry failures read as missing values.
void Tlg_ReadShopBlock(const char* terminal_id, ShopBlock& shop, FieldValues& values);

// What a request with the shop block reads once per build, beside its own values: the clock,
// MSGNO of the section, the terminal id of its TID slot and the shop block of that id. Fills
// kSlotTime, kSlotMessageNumber, kSlotShopItem and kSlotShopVersion; values.slot[req::kTid]
// must be set first.
struct ShopRequestInputs {
  TelegramClock clock;
  char message_number[5];
  char terminal_id[kTerminalIdOutSize];
  ShopBlock shop;
};
void Tlg_ReadShopRequestInputs(const char* ini_section, ShopRequestInputs& in,
                               FieldValues& values);

// The oil-station request (request type 6). request: KeyValueRequest read with the oil-station
// dictionary; the other arguments and the results as for Tlg_BuildTaggedRequest (there is no POS
// transaction number out). Field 1: sub-fields 1-13 of the general request, the shop block, two
// empty, SWNUMBER without its leading '#', empty. Body: card to tax as the general request, then
// EXTRA, OILTYPE, OILCODE, OILAMOUNT, POINTPER, BWCC and BCARDDATA, BEXPIRE (kBonusExpiry),
// DGLOGON1, DGLOGON2, DSCYN ("XO" and XO), RESERVED1, RESERVED2, and the EMV field, which is
// written (FS, the EmvBlock's middle or nothing, FS) in every telegram; then the sign bytes.
// Returns the telegram length, or kTlgNoRoom with nothing written to the outs or the registry.
int Tlg_BuildOilRequest(const char* request, const char* sign_hex, const char* emv_hex,
                        uint8_t* out, size_t out_size, char* terminal_id_out,
                        int* sign_length_out, const char* ini_section);

// FixedRequestRecord (request type 2): request text at fixed positions (the layout table in
// request_fixed.cpp; terminal type "TP" gives the long password layout), read up to its NUL and
// at most kFixedRecordMaxLength characters. Positions beyond the text read as blanks. A
// trailing extra of up to 210 characters follows the layout.
constexpr size_t kFixedRecordLength = 252;      // without the trailing extra
constexpr size_t kFixedRecordLongPassword = 24; // "TP": the password is 40 characters, not 16
constexpr size_t kFixedRecordExtraMax = 210;
constexpr size_t kFixedRecordMaxLength =
    kFixedRecordLength + kFixedRecordLongPassword + kFixedRecordExtraMax;  // 486
// The fixed request: header "ZK", "NG", the time, record positions 0-3, MSGNO of the section,
// positions 4-5. Field 1: "A" and the terminal id; seven empty; the dongle flag; the three flag
// characters (positions 21, 19, 20; a blank gives an empty sub-field); empty; the shop block;
// three empty. Body: the general request's order from the card to the dongle logon 1 (expiry
// only for the entry modes '@', 'P', '1'..'4', no "G9" rule; no XO), an empty field and the
// trailing extra; then the EmvBlock of emv_hex and, with DSC flag "Y", the sign bytes of
// sign_hex. Values are cut from their positions, trailing blanks cut; the header characters and
// the terminal id stand as they are. out, out_size, terminal_id_out and ini_section as for
// Tlg_BuildTaggedRequest. Returns the telegram length, or kTlgNoRoom with nothing written.
int Tlg_BuildFixedRequest(const char* record, const char* sign_hex, const char* emv_hex,
                          uint8_t* out, size_t out_size, char* terminal_id_out,
                          const char* ini_section);

}  // namespace vork
