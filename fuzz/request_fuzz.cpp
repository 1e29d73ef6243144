// Fuzz target of the general request builder: the input is the request text, the sign hex and
// the EMV hex, separated by zero bytes (missing parts are empty). Every build must end with a
// telegram of STX to ETX that leaves the trailer its two bytes, a local BC-card QR answer, or
// the refusal, and never read or write past a buffer; the outs are heap blocks of exactly their
// documented sizes. The builder writes the SWNO registry value and the log: both go to a
// temporary home.
//
//   clang++ -fsanitize=fuzzer,address -std=c++20 -Isrc -Iinclude fuzz/request_fuzz.cpp \
//       build/libvork_static.a -lcrypto -o request_fuzz
//   ./request_fuzz -max_total_time=60 corpus/
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_home.h"
#include "state/state.h"
#include "telegram/request.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)vork::fuzz::Home();  // the log goes to the data folder of that home
  // The QR reader prints its diagnostics on standard output.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t pos = 0;
  const std::string request = vork::fuzz::NextPart(data, size, &pos);
  const std::string sign = vork::fuzz::NextPart(data, size, &pos);
  const std::string emv = vork::fuzz::NextPart(data, size, &pos);

  auto out = std::make_unique<uint8_t[]>(vork::kTelegramAreaCapacity);
  auto tid = std::make_unique<char[]>(vork::kTerminalIdOutSize);
  auto pos_tran_no = std::make_unique<char[]>(vork::kPosTranNoOutSize);
  std::memset(out.get(), 0, vork::kTelegramAreaCapacity);
  std::memset(tid.get(), 0, vork::kTerminalIdOutSize);
  std::memset(pos_tran_no.get(), 0, vork::kPosTranNoOutSize);
  int sign_length = -1;
  const int r = vork::Tlg_BuildTaggedRequest(request.c_str(), sign.c_str(), emv.c_str(),
                                             out.get(), vork::kTelegramAreaCapacity, tid.get(),
                                             &sign_length, "", pos_tran_no.get());
  if (r == vork::kTlgLocalAnswer) {
    Fuzz_Check(memchr(out.get(), 0, vork::kTelegramAreaCapacity) != nullptr);
    Fuzz_Check(std::strncmp(reinterpret_cast<char*>(out.get()), "R01=D1;", 7) == 0);
    return 0;
  }
  if (r == vork::kTlgNoRoom) {
    Fuzz_Check(sign_length == 0);
    for (size_t i = 0; i < vork::kTelegramAreaCapacity; ++i) Fuzz_Check(out[i] == 0);
    return 0;
  }
  Fuzz_Check(r >= 88 && static_cast<size_t>(r) <= vork::kTelegramAreaCapacity - vork::kTrailerRoom);
  Fuzz_Check(out[0] == vork::tlg::kStx && out[static_cast<size_t>(r) - 1] == vork::tlg::kEtx);
  Fuzz_Check(sign_length >= 0 && sign_length < r);
  Fuzz_Check(tid[vork::kTerminalIdOutSize - 1] == 0);
  Fuzz_Check(vork::Tlg_AppendTrailer(out.get(), static_cast<size_t>(r), vork::kTelegramAreaCapacity,
                                vork::Trailer::kCrc16) == r + 2);
  return 0;
}
