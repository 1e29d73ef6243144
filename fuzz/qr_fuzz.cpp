// Fuzz target of the EMV QR reader. The first input byte chooses the form, the rest is the data:
//   bit 0: mode 1 (else mode 0) for GetQRChipData
//   bit 1: the data is the QR text as it stands (else it is a payload, sent as Base64)
//   bit 2: the payload gets the format indicator 85 05 "CPV01" in front (reaches the TLV walk)
//   bit 3: terminal data one character short
// Every call must end with a result of its contract and never read or write past a buffer;
// the output areas are heap blocks of exactly the documented sizes.
//
// Build against the library (for coverage inside the library, build it with clang and
// -fsanitize=fuzzer-no-link,address,undefined first) and run:
//   clang++ -fsanitize=fuzzer,address -std=c++20 -Isrc -Iinclude fuzz/qr_fuzz.cpp \
//       build/libvork_static.a -lcrypto -o qr_fuzz
//   ./qr_fuzz -max_total_time=60 corpus/
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vork.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The reader prints its diagnostics on standard output; they would only slow the run down.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  const uint8_t form = data[0];
  std::vector<uint8_t> body(data + 1, data + size);

  std::string text;
  if (form & 2) {
    text.assign(body.begin(), body.end());
  } else {
    if (form & 4) body.insert(body.begin(), {0x85, 0x05, 'C', 'P', 'V', '0', '1'});
    text.assign(4 * ((body.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), body.data(),
                            static_cast<int>(body.size()));
    text.resize(static_cast<size_t>(n));
  }
  std::string terminal = "01" "20260315102030" "000012345" "TSN00001";
  if (form & 8) terminal.pop_back();

  std::vector<unsigned char> record(304);
  int r = GetQRChipData(text.c_str(), static_cast<int>(text.size()), terminal.c_str(),
                        record.data(), form & 1);
  if (r < -1 || r > 304 || (r > 0 && r < 48)) std::abort();
  if (r > 0) {
    int n = (record[46] >> 4) * 1000 + (record[46] & 15) * 100 + (record[47] >> 4) * 10 +
            (record[47] & 15);
    if (48 + n != r || n > 256) std::abort();
  }

  std::vector<unsigned char> value(256);
  int u = GetUPLANData(text.c_str(), static_cast<int>(text.size()), value.data());
  if (u < -1 || u > 256) std::abort();
  return 0;
}
