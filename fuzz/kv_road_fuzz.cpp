// Fuzz target of what the key=value road reads from outside before and after an exchange: the
// masked log copies of a request telegram (every mode and layout) and of a host answer, the card-field
// compaction of a reversal, the masking of key=value text, the answer code and the host's
// message of an answer, and the section of a terminal id. The input is the telegram, the answer
// and the text at once. Every copy lives in a heap block of exactly its size, so that a read or
// write past it shows under the sanitizer, and each function keeps its invariants: the copies
// are no longer than their input and change bytes only into their masks, the compaction frees
// bytes at the end only as zeros, the key=value mask keeps the text's length.
//
//   clang++ -fsanitize=fuzzer,address -std=c++20 -Isrc -Iinclude fuzz/kv_road_fuzz.cpp \
//       build/libvork_static.a -lcrypto -o kv_road_fuzz
//   ./kv_road_fuzz -max_total_time=60 corpus/
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_home.h"
#include "txn/kv_exchange.h"
#include "txn/kv_road.h"

namespace {

// A masked byte: the original, or one of the mask characters.
bool MaskedFrom(char masked, uint8_t original, const char* masks) {
  return static_cast<uint8_t>(masked) == original || std::strchr(masks, masked) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int n = static_cast<int>(size);

  for (char mode : {'Y', 'L'}) {
    for (vork::KvLayout layout : {vork::KvLayout::kUnknown, vork::KvLayout::kGeneral,
                                  vork::KvLayout::kOil, vork::KvLayout::kFixed}) {
      auto copy = std::make_unique<char[]>(size + 1);
      vork::Txn_MaskRequestCopy(data, n, mode, copy.get(), size + 1, layout);
      const size_t logged = strnlen(copy.get(), size + 1);
      Fuzz_Check(logged <= size);
      // Bytes before the tail marks are the telegram's or 'X'; the marks are letters and digits.
      for (size_t i = 0; i < logged; ++i) {
        Fuzz_Check(MaskedFrom(copy[i], data[i], "XEMGP0123456789"));
      }
    }
  }

  {
    auto copy = std::make_unique<char[]>(size + 1);
    vork::Txn_MaskAnswerCopy(data, n, copy.get(), size + 1);
    Fuzz_Check(copy[size] == '\0');
    for (size_t i = 0; i < size; ++i) Fuzz_Check(MaskedFrom(copy[i], data[i], "X"));
  }

  {
    auto telegram = std::make_unique<uint8_t[]>(size + 1);
    if (size > 0) std::memcpy(telegram.get(), data, size);
    const int shrunk = vork::Txn_ShrinkCardField(telegram.get(), n);
    Fuzz_Check(shrunk >= 0 && shrunk <= n);
    for (int i = shrunk; i < n && shrunk < n; ++i) {
      Fuzz_Check(telegram[static_cast<size_t>(i)] == 0);
    }
    if (shrunk == n) Fuzz_Check(size == 0 || std::memcmp(telegram.get(), data, size) == 0);
  }

  {
    auto text = std::make_unique<char[]>(size + 1);
    if (size > 0) std::memcpy(text.get(), data, size);
    text[size] = '\0';
    const size_t length = std::strlen(text.get());
    vork::kv::MaskKeyValueText(text.get());
    Fuzz_Check(std::strlen(text.get()) == length);
    for (size_t i = 0; i < length; ++i) Fuzz_Check(MaskedFrom(text[i], data[i], "*"));

    char section[vork::kKvSectionCapacity];
    vork::Txn_FormSection(text.get(), section);
    Fuzz_Check(std::strlen(section) < vork::kKvSectionCapacity);
  }

  Fuzz_Check(vork::kv::AnswerCode(data, n) >= 0);
  auto message = std::make_unique<char[]>(vork::kKvMessageCapacity - 1);
  Fuzz_Check(vork::kv::PutHostMessage(data, n, message.get(), vork::kKvMessageCapacity - 1) <
        vork::kKvMessageCapacity);
  return 0;
}
