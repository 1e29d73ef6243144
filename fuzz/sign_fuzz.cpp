// Fuzz target of the signature images: arbitrary bytes as BMP data and as sign data. The first
// input byte chooses the forms, the rest is the data:
//   bit 0: the BMP data is sent as "$" hex (else as raw bytes)
//   bit 1: the BMP data is cut or padded to 1,086 bytes (else sent at its own length)
//   bit 2: the sign data gets "DK" in front, bit 3 "DJ" (both: "DZ")
//   bit 4: the sign data is sent as "$" hex
//   bit 5: also through the file encoders (the data written to a file first)
//   bit 6: also through Vork_SignData2BmpN (which logs) as the sign data of a block
// Every call must end with a result of its contract and never read or write past a buffer: the
// inputs and outputs are heap blocks of exactly their documented sizes.
//
// Build against the library (for coverage inside the library, build it with clang and
// -fsanitize=fuzzer-no-link,address,undefined first) and run:
//   clang++ -fsanitize=fuzzer,address -std=c++20 -Isrc -Iinclude fuzz/sign_fuzz.cpp \
//       build/libvork_static.a -lcrypto -o sign_fuzz
//   ./sign_fuzz -max_total_time=60 corpus/
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_home.h"
#include "signqr/signqr.h"
#include "vork.h"

namespace {

constexpr char kKeyText[] = "12345000260315102030260315102030";
std::string g_folder;

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s = "$";
  for (uint8_t b : bytes) {
    s.push_back(kDigits[b >> 4]);
    s.push_back(kDigits[b & 15]);
  }
  return s;
}

// A block result: "$", 2n + 114 digits and a NUL, n at most 1,046.
void CheckBlockHex(int r, const std::vector<char>& out) {
  if (r <= 0) return;
  Fuzz_Check(r % 2 == 1 && r >= 115 && r <= vork::kSignBlockHexMax);
  Fuzz_Check(out[0] == '$' && out[static_cast<size_t>(r)] == '\0');
}

void BmpData(uint8_t form, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> bmp = body;
  if (form & 2) bmp.resize(vork::kSignBmp64Size, 0xFF);
  std::vector<char> data;
  if (form & 1) {
    std::string hex = Hex(bmp);
    data.assign(hex.begin(), hex.end());
  } else {
    data.assign(bmp.begin(), bmp.end());
  }
  std::vector<char> out(vork::kSignBlockHexMax + 1);
  int r = Vork_BmpData2SignData(data.empty() ? nullptr : data.data(),
                                static_cast<int>(data.size()), "12345", out.data());
  Fuzz_Check(r == -1 || r == -3 || (r >= -26 && r <= -21) || r > 0);
  CheckBlockHex(r, out);

  Fuzz_Check(vork::Sign_CheckBmpHeader(body.empty() ? nullptr : body.data(),
                                  static_cast<int>(body.size())) >= -26);

  if (form & 32) {
    const std::string path = g_folder + "/in.bmp";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(body.data(), 1, body.size(), f);
    std::fclose(f);
    std::vector<char> key(vork::kSignKeyTextSize), hex(1 + 2 * vork::kSignDkMaxSize);
    r = Vork_Bmp2SignData(path.c_str(), "1", key.data(), hex.data());
    Fuzz_Check(r == -1 || r == -2 || (r >= -26 && r <= -21) || (r > 0 && r % 2 == 1 && r <= 2093));
    std::vector<char> block(vork::kSignBlockHexMax + 1);
    r = Vork_Bmp2SignDataN(path.c_str(), "1", key.data(), block.data());
    Fuzz_Check(r == -1 || r == -2 || (r >= -26 && r <= -21) || r > 0);
    CheckBlockHex(r, block);
    std::vector<unsigned char> rows(vork::kSignRowImageSize);
    std::vector<char> row_hex(1 + 2 * vork::kSignRowImageSize);
    r = Vork_Bmp2RowData(path.c_str(), rows.data(), row_hex.data());
    Fuzz_Check(r == 1024 || r == -1 || r == -2 || (r >= -26 && r <= -21));
  }
}

void SignData(uint8_t form, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> sign;
  if ((form & 12) == 4) sign = {'D', 'K'};
  if ((form & 12) == 8) sign = {'D', 'J'};
  if ((form & 12) == 12) sign = {'D', 'Z'};
  sign.insert(sign.end(), body.begin(), body.end());
  std::vector<char> data;
  if (form & 16) {
    std::string hex = Hex(sign);
    data.assign(hex.begin(), hex.end());
  } else {
    data.assign(sign.begin(), sign.end());
  }
  const int length = static_cast<int>(data.size());
  const char* p = data.empty() ? nullptr : data.data();

  int r = Vork_SignData2Bmp(p, length, kKeyText, "");
  Fuzz_Check(r == 0 || r == -1 || r == -2 || r == -99);

  std::vector<unsigned char> bmp(vork::kSignBmp64Size);
  r = DecryptDSC(kKeyText, p, length, bmp.data());
  Fuzz_Check(r == 1086 || r == 574 || r == -1 || r == -2);

  // The decoders and the expansion on the bytes themselves.
  const uint8_t* s = sign.data();
  const int n = static_cast<int>(sign.size());
  r = vork::Sign_DecodeDK(kKeyText, s, n, bmp.data());
  Fuzz_Check(r == 1086 || r == -1 || r == -2);
  r = vork::Sign_DecodeDJ(kKeyText, s, n, bmp.data());
  Fuzz_Check(r == 574 || r == -1 || r == -2);
  std::vector<uint8_t> expanded(64);
  r = vork::Sign_ExpandDZ(s, n, expanded.data(), static_cast<int>(expanded.size()));
  Fuzz_Check(r >= -2 && r <= 64);

  if (form & 64) {
    std::vector<uint8_t> block = {0x1D, 'G', 'P'};
    block.insert(block.end(), kKeyText, kKeyText + 32);
    block.insert(block.end(), 22, ' ');
    block.insert(block.end(), sign.begin(), sign.end());
    std::vector<char> b(block.begin(), block.end());
    r = Vork_SignData2BmpN(b.data(), static_cast<int>(b.size()), "");
    Fuzz_Check(r == 0 || r == -1 || r == -2 || r == -99);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A home of its own: the data folder and the log of Vork_SignData2BmpN, and the input file.
  g_folder = vork::fuzz::Home().home;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 6000) return 0;
  const uint8_t form = data[0];
  const std::vector<uint8_t> body(data + 1, data + size);
  BmpData(form, body);
  SignData(form, body);
  return 0;
}
