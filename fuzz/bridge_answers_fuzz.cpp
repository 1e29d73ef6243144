// Fuzz target of the host answers of the key download and the shop information: the input is
// one answer, given to both readers in a heap block of exactly its length. A public-key answer
// is stored whole or not at all (1 to 1,024 key bytes, a mode of at most 14 characters); the
// shop reader reports an item stored exactly when one is, and no stored item holds an ETX. The
// readers write the registry and the log: both go to a temporary home.
//
//   clang++ -fsanitize=fuzzer,address -std=c++20 -Isrc -Iinclude fuzz/bridge_answers_fuzz.cpp \
//       build/libvork_static.a -lcrypto -o bridge_answers_fuzz
//   ./bridge_answers_fuzz -max_total_time=60 corpus/
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_home.h"
#include "link/link.h"
#include "platform/platform.h"
#include "security/security.h"
#include "state/state.h"

namespace {

constexpr char kTerminalKey[] = "SOFTWARE\\DOV_ODU_VEZOZARU\\1400";
constexpr char kShopKey[] = "SOFTWARE\\VORK\\ShopInfo\\0123456";

// The value's byte count (its bytes in *bytes), or -1 when it is missing.
long ValueSize(const std::string& key, const std::string& name, std::vector<uint8_t>* bytes) {
  bytes->assign(1 << 16, 0);
  uint32_t type = 0;
  size_t size = 0;
  if (vork::platform::Registry_QueryValue(key, name, bytes->data(), bytes->size(), &type,
                                          &size) != vork::platform::RegStatus::kOk)
    return -1;
  bytes->resize(size);
  return static_cast<long>(size);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)vork::fuzz::Home();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > static_cast<size_t>(vork::kPlainWorkBuffer)) return 0;  // the largest answer
  auto answer = std::make_unique<uint8_t[]>(size == 0 ? 1 : size);
  if (size > 0) std::memcpy(answer.get(), data, size);
  const int length = static_cast<int>(size);

  vork::platform::Registry_DeleteValue(kTerminalKey, "PUBLIC KEY");
  vork::platform::Registry_DeleteValue(kTerminalKey, "BLOCK_CIPHER");
  const int r = vork::PK_StoreDownloadAnswer(answer.get(), length, "1234567890");
  std::vector<uint8_t> bytes;
  const long key = ValueSize(kTerminalKey, "PUBLIC KEY", &bytes);
  const long mode = ValueSize(kTerminalKey, "BLOCK_CIPHER", &bytes);
  if (r == 0) {
    Fuzz_Check(key >= 1 && key <= 1024);
    Fuzz_Check(mode >= 0 && mode <= 14);
  } else {
    Fuzz_Check(r == vork::kBridgeDownloadFailed && key < 0 && mode < 0);
  }

  const int s = vork::Shop_StoreDownloadAnswer(answer.get(), length, "0123456");
  int stored = 0;
  for (const char* code : {"1200", "1300", "1301", "1302", "1303", "1304", "3304", "3210", "5000",
                           "5001", "5002"}) {
    if (ValueSize(kShopKey, code, &bytes) >= 0) {
      ++stored;
      Fuzz_Check(std::memchr(bytes.data(), 0x03, bytes.size()) == nullptr);
    }
  }
  Fuzz_Check((s == 0) == (stored > 0));
  return 0;
}
