// Fuzz target: arbitrary bytes as the POS's key=value request text, read with both request
// sets. Every lookup stays inside its slot and the caller's out, and the card wipe empties the
// card fields.
//
//   clang++ -fsanitize=fuzzer,address -std=c++20 -Isrc -Iinclude fuzz/kv_fuzz.cpp \
//       build/libvork_static.a -lcrypto
// For the reader itself instrumented, compile its sources in place of the library:
//   clang++ -fsanitize=fuzzer,address,undefined -std=c++20 -Isrc -Iinclude fuzz/kv_fuzz.cpp \
//       src/telegram/fields.cpp src/telegram/kv_text.cpp src/state/text.cpp
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_home.h"
#include "telegram/fields.h"

namespace {

void Exercise(const std::string& text, bool oil) {
  auto dict = std::make_unique<vork::RequestDictionary>();
  if (oil) {
    vork::Fld_InitOilRequestTable(*dict);
    vork::Fld_ParseOilRequestText(*dict, text.c_str());
  } else {
    vork::Fld_InitRequestTable(*dict);
    vork::Fld_ParseRequestText(*dict, text.c_str());
  }
  // An out one byte larger than the largest slot, whose last byte must stay as it was.
  auto out = std::make_unique<char[]>(vork::kMaxValueCapacity + 1);
  const int rows = static_cast<int>(dict->rows.size());
  for (int field = -1; field <= rows + 1; ++field) {
    std::memset(out.get(), 0x5A, vork::kMaxValueCapacity + 1);
    const int n = oil ? vork::Fld_GetOilRequestValue(*dict, field, out.get(),
                                                     vork::kMaxValueCapacity)
                      : vork::Fld_GetRequestValue(*dict, field, out.get(),
                                                  vork::kMaxValueCapacity);
    const int row = (field >= 1 && field <= rows) ? field : 1;
    const size_t capacity = dict->rows[static_cast<size_t>(row - 1)].capacity;
    Fuzz_Check(n >= 0 && static_cast<size_t>(n) < capacity);
    Fuzz_Check(static_cast<unsigned char>(out[vork::kMaxValueCapacity]) == 0x5A);
    const std::string_view view = vork::Fld_RequestValue(*dict, field);
    Fuzz_Check(view.size() == static_cast<size_t>(n));
    Fuzz_Check(view.empty() || std::memcmp(view.data(), out.get(), view.size()) == 0);
    // Every value came from the text.
    Fuzz_Check(view.empty() || text.find(view) != std::string::npos);
  }
  vork::Fld_WipeCardValues(*dict);
  for (int field : {vork::req::kCardData, vork::req::kExpire, vork::req::kBCardData,
                    vork::req::kBExpire, vork::req::kDgLogon2}) {
    Fuzz_Check(vork::Fld_RequestValue(*dict, field).empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The POS hands over NUL-terminated text: the bytes up to the first zero, closed by one.
  const char* chars = reinterpret_cast<const char*>(data);
  const std::string text(chars, strnlen(chars, size));
  Exercise(text, false);
  Exercise(text, true);
  return 0;
}
