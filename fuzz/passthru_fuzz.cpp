// Fuzz target of what the pass-through approvals and the sign upload read from the POS before
// anything is sent: the request as bytes or '$' hex text with the DMLI suffix
// (Vork_Approval_DMLI), the request and caller's tag of Vork_RSA, and the fields, key field and
// sign data of Vork_SendSign. No exchange runs: the approval gets no host address, and Vork_RSA
// and Vork_SendSign a port that no connection can use. Every input lives in a heap block of
// exactly its size and every output buffer has guard bytes behind its contract size, so that a
// read or write past either shows; the results are the refusals and nothing else, texts end
// with their NUL inside their buffers, and the caller's fields lose exactly their trailing
// blanks.
//
// Input: byte 0 picks the DMLI flag and the link type; bytes 1 to 3 the lengths; the rest is
// the request, the extra data, field 1 (also the tag), field 3 (also the key field) and the
// sign data, separated by 0xFE.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_home.h"
#include "link/link.h"
#include "txn/kv_exchange.h"
#include "txn/passthru.h"
#include "vork.h"

namespace {

using vork::fuzz::kGuard;
using vork::fuzz::kGuardBytes;
constexpr int kNoSuchPort = 70000;

// A text in a heap block of exactly its bytes and a NUL.
struct HeapText {
  explicit HeapText(const std::string& s) : size(s.size()), bytes(new char[s.size() + 1]) {
    std::memcpy(bytes.get(), s.data(), s.size());
    bytes[s.size()] = '\0';
  }
  char* get() { return bytes.get(); }
  size_t size;
  std::unique_ptr<char[]> bytes;
};

struct Guarded {
  explicit Guarded(size_t n) : capacity(n), bytes(n + kGuardBytes, kGuard) {
    std::memset(bytes.data(), 0, n);
  }
  char* get() { return reinterpret_cast<char*>(bytes.data()); }
  bool Intact() const {
    for (size_t i = capacity; i < bytes.size(); ++i) {
      if (bytes[i] != kGuard) return false;
    }
    return true;
  }
  bool Terminated() const { return std::memchr(bytes.data(), 0, capacity) != nullptr; }
  size_t capacity;
  std::vector<uint8_t> bytes;
};

// A length from -5 to the text's size (never past the block).
int LengthOf(const HeapText& t, uint8_t pick) {
  return static_cast<int>(pick % (t.size + 6)) - 5;
}

std::string TrimmedRight(std::string s) {
  // What the call sees is the text up to its first NUL.
  s = s.substr(0, std::strlen(s.c_str()));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  (void)vork::fuzz::Home();
  vork::fuzz::ClearLog();
  const uint8_t options = data[0];
  const uint8_t picks[3] = {data[1], data[2], data[3]};
  std::vector<std::string> parts(1);
  for (size_t i = 4; i < size; ++i) {
    if (data[i] == 0xFE && parts.size() < 5) {
      parts.emplace_back();
    } else {
      parts.back().push_back(static_cast<char>(data[i]));
    }
  }
  parts.resize(5);

  {
    HeapText request(parts[0]), extra(parts[1]);
    Guarded answer(vork::kPassAnswerArea), message(vork::kPassMessageCapacity);
    const int r = Vork_Approval_DMLI(request.get(), LengthOf(request, picks[0]),
                                     (options & 1) ? "E" : "N", extra.get(), picks[2] * 17,
                                     answer.get(), message.get(), "", 9000);
    Fuzz_Check(r == vork::kCallShortRequest || r == vork::kCallNoIpAddress ||
               r == vork::kLinkSendError);
    Fuzz_Check(answer.Intact() && message.Intact() && message.Terminated());
  }

  {
    HeapText request(parts[0]), tag(parts[2]);
    Guarded answer(vork::kRsaAnswerCapacity);
    const int r = Vork_RSA(tag.get(), request.get(), LengthOf(request, picks[0]), answer.get(),
                           "127.0.0.1", kNoSuchPort, picks[1] % 12);
    Fuzz_Check(r == vork::kLinkSendError || r == vork::kLinkConnectError);
    Fuzz_Check(answer.Intact() && answer.Terminated());
  }

  {
    HeapText field1(parts[2]), field2(parts[1]), field3(parts[3]), key(parts[3]), sign(parts[4]);
    const int r = Vork_SendSign(field1.get(), field2.get(), field3.get(), key.get(), sign.get(),
                                LengthOf(sign, picks[1]), "127.0.0.1", kNoSuchPort,
                                (options >> 1) & 1);
    Fuzz_Check(r == vork::kLinkSendError || r == vork::kLinkConnectError);
    Fuzz_Check(field1.get() == TrimmedRight(parts[2]) && field2.get() == TrimmedRight(parts[1]) &&
               field3.get() == TrimmedRight(parts[3]));
  }
  return 0;
}
