// Fuzz target of the oil-station and fixed request builders and of Vork_MessageRecv. The first
// byte chooses: even the oil-station request, odd the fixed record; the rest is the request text
// (or record), the sign hex and the EMV hex, separated by zero bytes (missing parts are empty).
// Every build must end with a telegram of STX to ETX that leaves the trailer its two bytes, or
// the refusal with nothing written, and never read or write past a buffer; the outs are heap
// blocks of exactly their documented sizes, and the record a block of exactly its text. The
// whole input is also handed to Vork_MessageRecv as hex text without a NUL. The builders read
// and write registry values and the log: all of it goes to a temporary home.
//
//   clang++ -fsanitize=fuzzer,address -std=c++20 -Isrc -Iinclude fuzz/shop_request_fuzz.cpp \
//       build/libvork_static.a -lcrypto -o shop_request_fuzz
//   ./shop_request_fuzz -max_total_time=60 corpus/
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_home.h"
#include "state/state.h"
#include "telegram/answer.h"
#include "telegram/request.h"
#include "telegram/shop_request.h"
#include "vork.h"

namespace {

void CheckTelegram(int r, const uint8_t* out, const char* tid) {
  if (r == vork::kTlgNoRoom) {
    for (size_t i = 0; i < vork::kTelegramAreaCapacity; ++i) Fuzz_Check(out[i] == 0);
    for (size_t i = 0; i < vork::kTerminalIdOutSize; ++i) Fuzz_Check(tid[i] == 0);
    return;
  }
  Fuzz_Check(r > 21 && static_cast<size_t>(r) <= vork::kTelegramAreaCapacity - vork::kTrailerRoom);
  Fuzz_Check(out[0] == vork::tlg::kStx && out[static_cast<size_t>(r) - 1] == vork::tlg::kEtx);
  Fuzz_Check(tid[vork::kTerminalIdOutSize - 1] == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)vork::fuzz::Home();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto hex = std::make_unique<char[]>(size);
  if (size > 0) std::memcpy(hex.get(), data, size);
  auto text = std::make_unique<char[]>(vork::kTaggedResponseCapacity);
  const int n = Vork_MessageRecv(hex.get(), static_cast<int>(size), text.get());
  Fuzz_Check(n >= 0 && static_cast<size_t>(n) <= vork::kTaggedResponseCapacity);

  if (size == 0) return 0;
  size_t pos = 1;
  const std::string request = vork::fuzz::NextPart(data, size, &pos);
  const std::string sign = vork::fuzz::NextPart(data, size, &pos);
  const std::string emv = vork::fuzz::NextPart(data, size, &pos);

  auto out = std::make_unique<uint8_t[]>(vork::kTelegramAreaCapacity);
  auto tid = std::make_unique<char[]>(vork::kTerminalIdOutSize);
  std::memset(out.get(), 0, vork::kTelegramAreaCapacity);
  std::memset(tid.get(), 0, vork::kTerminalIdOutSize);
  if (data[0] % 2 == 0) {
    int sign_length = -1;
    const int r = vork::Tlg_BuildOilRequest(request.c_str(), sign.c_str(), emv.c_str(),
                                            out.get(), vork::kTelegramAreaCapacity, tid.get(),
                                            &sign_length, "");
    CheckTelegram(r, out.get(), tid.get());
    Fuzz_Check(sign_length >= 0 && (r < 0 ? sign_length == 0 : sign_length < r));
  } else {
    auto record = std::make_unique<char[]>(request.size() + 1);
    std::memcpy(record.get(), request.c_str(), request.size() + 1);
    const int r = vork::Tlg_BuildFixedRequest(record.get(), sign.c_str(), emv.c_str(), out.get(),
                                              vork::kTelegramAreaCapacity, tid.get(), "");
    CheckTelegram(r, out.get(), tid.get());
  }
  return 0;
}
