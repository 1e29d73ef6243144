#pragma once
// Running the oil-station and fixed request builders for the tests: the registry values of the
// shop block, the builders with heap outs of exactly their contract sizes, and fixed records
// written piece by piece.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "support/request_fixture.h"
#include "state/state.h"
#include "telegram/request.h"
#include "telegram/shop_registry.h"
#include "telegram/shop_request.h"

namespace vork::test {

// The shop item "5002" of a terminal, stored as the shop information stores it.
inline void StoreShopItem(const std::string& terminal_id, const std::string& value) {
  ASSERT_EQ(Reg_WriteValue(RegRoot::kCurrentUser,
                           (std::string(tlg::kShopKeyPrefix.text) + terminal_id).c_str(),
                           kShopItemTerminalInfo, static_cast<int>(platform::kRegSz), value.c_str(),
                           nullptr, 0, 0),
            0);
}

inline void StoreModVer(const std::string& value) {
  ASSERT_EQ(Reg_WriteValue(RegRoot::kCurrentUser, kVorkPosInfoKey, kPosInfoModver,
                           static_cast<int>(platform::kRegSz), value.c_str(), nullptr, 0, 0),
            0);
}

inline Built BuildOil(const std::string& request, const char* sign_hex = "",
                      const char* emv_hex = "", const char* section = "",
                      size_t out_size = kTelegramAreaCapacity) {
  return RunBuilder(out_size, [&](Built& b) {
    return Tlg_BuildOilRequest(request.c_str(), sign_hex, emv_hex, b.area.data(), out_size,
                               b.terminal_id_area.data(), &b.sign_length, section);
  });
}

// The record is handed over in a heap block of exactly its length and NUL, so that a read past
// its end shows under the sanitizer.
inline Built BuildFixed(const std::string& record, const char* sign_hex = "",
                        const char* emv_hex = "", const char* section = "",
                        size_t out_size = kTelegramAreaCapacity) {
  auto text = std::make_unique<char[]>(record.size() + 1);
  std::memcpy(text.get(), record.c_str(), record.size() + 1);
  return RunBuilder(out_size, [&](Built& b) {
    return Tlg_BuildFixedRequest(text.get(), sign_hex, emv_hex, b.area.data(), out_size,
                                 b.terminal_id_area.data(), section);
  });
}

// Field 1 made of `count` sub-fields: the given ones (1-based) over the defaults.
inline std::string SubFieldsJoined(int count, std::map<int, std::string> subs,
                                   const std::map<int, std::string>& defaults) {
  for (const auto& [n, text] : defaults) subs.emplace(n, text);
  std::string out;
  for (int n = 1; n <= count; ++n) {
    if (n > 1) out += '#';
    out += subs[n];
  }
  return out;
}

// Sub-field n (from 1) of field 1; "" when there is none.
inline std::string SubField(const std::string& telegram, size_t n) {
  const std::vector<std::string> subs = SubFields(telegram);
  return n >= 1 && n <= subs.size() ? subs[n - 1] : "";
}

// A record of blank-padded pieces at their positions; the text is `length` characters (blanks
// after the last piece), or just as long as the pieces reach when length is 0.
inline std::string Record(const std::vector<std::pair<size_t, std::string>>& pieces,
                          size_t length = kFixedRecordLength) {
  std::string r(length, ' ');
  for (const auto& [pos, text] : pieces) {
    if (r.size() < pos + text.size()) r.resize(pos + text.size(), ' ');
    r.replace(pos, text.size(), text);
  }
  return r;
}

}  // namespace vork::test
