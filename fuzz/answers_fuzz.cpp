// Fuzz target: arbitrary bytes as a host answer, parsed into tag=value text (both sets, every
// label style, full and small outputs) and into the fixed answer record. Nothing is read past
// the answer or written past an output, the masked copy differs from the clear one only by 'X',
// and the text always opens with the first item's label.
//
//   clang++ -fsanitize=fuzzer,address -std=c++20 -Isrc -Iinclude fuzz/answers_fuzz.cpp \
//       build/libvork_static.a -lcrypto
// For the parsers themselves instrumented, compile their sources in place of the library:
//   clang++ -fsanitize=fuzzer,address,undefined -std=c++20 -Isrc -Iinclude \
//       fuzz/answers_fuzz.cpp src/telegram/answer_*.cpp src/telegram/fields.cpp
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_home.h"
#include "telegram/answer.h"

namespace {

constexpr char kCanary = '\x5A';
constexpr size_t kSlack = 16;

// Whether the bytes of out from index from on still hold the canary.
bool Untouched(const std::vector<char>& out, size_t from) {
  static const std::vector<char> kCanaries(vork::kTaggedResponseCapacity + kSlack, kCanary);
  return from <= out.size() && out.size() <= kCanaries.size() &&
         std::memcmp(out.data() + from, kCanaries.data(), out.size() - from) == 0;
}

// The two outputs of one parse, each followed by canary bytes.
struct Outputs {
  explicit Outputs(size_t capacity)
      : clear(capacity + kSlack, kCanary), masked(capacity + kSlack, kCanary) {}
  void CheckAfter(size_t used) const {
    Fuzz_Check(Untouched(clear, used) && Untouched(masked, used));
  }
  void CheckMasking(size_t used) const {
    for (size_t i = 0; i < used; ++i) Fuzz_Check(masked[i] == clear[i] || masked[i] == 'X');
  }
  std::vector<char> clear;
  std::vector<char> masked;
};

void ParseText(const uint8_t* data, size_t size, bool oil, int style, size_t capacity,
               std::string_view pos_tran_no) {
  Outputs out(capacity);
  const int n = oil ? vork::Tlg_ParseOilResponse(data, size, style, out.clear.data(),
                                                 out.masked.data(), capacity)
                    : vork::Tlg_ParseTaggedResponse(data, size, style, out.clear.data(),
                                                    out.masked.data(), capacity, pos_tran_no);
  const size_t used = n < 0 ? 0 : static_cast<size_t>(n);
  Fuzz_Check(used <= capacity && used <= vork::kTaggedResponseCapacity);
  out.CheckAfter(used);
  out.CheckMasking(used);
  if (n > 0 && style != vork::kLabelHangul) {
    Fuzz_Check(std::memcmp(out.clear.data(), "R01=", 4) == 0);
  }
  if (n > 0) Fuzz_Check(out.clear[used - 1] == ';');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The answer in a buffer of exactly its size.
  const std::vector<uint8_t> answer(data, data + size);
  const uint8_t* bytes = answer.empty() ? nullptr : answer.data();
  // A small output from the first byte, so that the cuts of a full text are reached as well.
  const size_t small = 100 + (size > 0 ? size_t{data[0]} * 4 : 0);
  for (bool oil : {false, true}) {
    for (int style : {3, vork::kLabelHangul, vork::kLabelTags}) {
      ParseText(bytes, answer.size(), oil, style, vork::kTaggedResponseCapacity, "PT1");
      ParseText(bytes, answer.size(), oil, style, small, "");
    }
  }

  Outputs record(vork::kFixedResponseLength);
  const int n = vork::Tlg_ParseFixedResponse(bytes, answer.size(), record.clear.data(),
                                             record.masked.data(), vork::kFixedResponseLength);
  Fuzz_Check(n == static_cast<int>(vork::kFixedResponseLength));
  record.CheckAfter(vork::kFixedResponseLength);
  record.CheckMasking(vork::kFixedResponseLength);

  std::vector<char> lines(vork::kAnswerValueCapacity + kSlack, kCanary);
  const size_t m = vork::Fld_FormatLines40(bytes, answer.size(), lines.data(),
                                           vork::kAnswerValueCapacity);
  Fuzz_Check(m <= vork::kAnswerValueCapacity);
  Fuzz_Check(Untouched(lines, vork::kAnswerValueCapacity));
  return 0;
}
