// Fuzz target: arbitrary bytes as a ColumnRequest, as a framed request and as the host's
// answer of the Main_Vork road. Every telegram, body and fixed-width answer stays inside its
// area (the guard byte behind each area is never written) and is NUL-terminated, the telegram
// ends with its LRC, and every parsed field is terminated within its place.
//
//   clang++ -fsanitize=fuzzer,address -std=c++20 -Isrc -Iinclude fuzz/column_fuzz.cpp \
//       build/libvork_static.a -lcrypto
// For the road itself instrumented, compile its sources in place of the library:
//   clang++ -fsanitize=fuzzer,address,undefined -std=c++20 -Isrc -Iinclude fuzz/column_fuzz.cpp \
//       src/telegram/column_request.cpp src/telegram/column_response.cpp src/state/text.cpp \
//       src/state/log.cpp src/state/paths.cpp src/crypto/checksum.cpp \
//       src/platform/posix/clock.cpp src/platform/posix/files.cpp
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_home.h"
#include "crypto/crypto.h"
#include "link/link.h"
#include "telegram/column_road.h"

namespace {

constexpr size_t kTelegramArea = 1042;  // the telegram area of the Main_Vork path
using vork::fuzz::kGuard;

template <size_t N>
void CheckTerminated(const char (&text)[N]) {
  Fuzz_Check(strnlen(text, N) < N);
}

void CheckFields(const vork::RequestContext& ctx, const vork::ColumnFields& f) {
  const vork::ColumnRequestFields& q = f.request;
  const vork::ColumnAnswerFields& a = f.answer;
  CheckTerminated(q.header_text);
  CheckTerminated(q.kind_code);
  CheckTerminated(q.terminal_id);
  CheckTerminated(q.card_element);
  CheckTerminated(q.amount);
  CheckTerminated(q.element5);
  CheckTerminated(q.tax);
  CheckTerminated(q.extra_block);
  CheckTerminated(a.header);
  CheckTerminated(a.field1);
  CheckTerminated(a.field9_head);
  CheckTerminated(a.field9_tail);
  CheckTerminated(a.field14);
  CheckTerminated(a.field15);
  CheckTerminated(ctx.answer_code);
  CheckTerminated(ctx.message);
  CheckTerminated(ctx.kind_code);
}

void Frame(vork::RequestContext& ctx, vork::ColumnFields& fields, const std::string& text,
           char kind) {
  ctx.request_kind = kind;
  auto out = std::make_unique<uint8_t[]>(kTelegramArea + 1);
  out[kTelegramArea] = kGuard;
  const int n = vork::Tlg_FrameRequest(&ctx, &fields, text.c_str(), out.get(), kTelegramArea,
                                       "VORK");
  Fuzz_Check(out[kTelegramArea] == kGuard);
  if (n < 0) {
    Fuzz_Check(out[0] == 0 && ctx.reversal[0] == 0);
    return;
  }
  const size_t len = static_cast<size_t>(n);
  Fuzz_Check(len < kTelegramArea && out[len] == 0);
  const bool framed = len >= 3 && out[0] == 0x02 && out[len - 2] == 0x03;
  if (kind == 'S') Fuzz_Check(framed);
  if (framed && std::memchr(out.get() + 1, 0x03, len - 2) == out.get() + len - 2) {
    Fuzz_Check(out[len - 1] == vork::Lrc_Compute(out.get() + 1, static_cast<int32_t>(len - 2)));
  }
  CheckFields(ctx, fields);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto ctx = std::make_unique<vork::RequestContext>();
  auto fields = std::make_unique<vork::ColumnFields>();
  std::memcpy(ctx->message_number, "0001", 5);
  const char* chars = reinterpret_cast<const char*>(data);
  const std::string text(chars, strnlen(chars, size));
  Frame(*ctx, *fields, text, 'S');
  Frame(*ctx, *fields, "\x02" + text, 'F');

  // The answer: the bytes as they came, in an area of exactly their size.
  auto answer = std::make_unique<uint8_t[]>(size == 0 ? 1 : size);
  if (size > 0) std::memcpy(answer.get(), data, size);
  // (Tlg_ReadResponseFields: the split itself; the code table would write to the log.)
  vork::Tlg_ReadResponseFields(ctx.get(), fields.get(), answer.get(), static_cast<int>(size));
  CheckFields(*ctx, *fields);
  for (const char* mode : {"TD", "TT+", "TTS", ""}) {
    auto out = std::make_unique<char[]>(vork::kColumnResponseCapacity + 1);
    out[vork::kColumnResponseCapacity] = static_cast<char>(kGuard);
    const int n = vork::Tlg_FormatColumnResponse(ctx.get(), fields.get(), 1, out.get(),
                                                 vork::kColumnResponseCapacity, mode);
    Fuzz_Check(static_cast<uint8_t>(out[vork::kColumnResponseCapacity]) == kGuard);
    Fuzz_Check(n >= 0 && static_cast<size_t>(n) == std::strlen(out.get()));
  }
  return 0;
}
