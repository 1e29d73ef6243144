#pragma once
// The eight ECB and CBC buffer exports behind one signature (each called through the header's
// declaration, whatever its calling convention), with the OpenSSL cipher that
// computes the same thing.

#include <vector>

#include "vork.h"

namespace vork::test {

struct DesBufferExport {
  const char* name;
  const char* oracle;  // OpenSSL EVP cipher name
  bool enc;
  size_t key_size;
  bool cbc;
  // iv is ignored by the ECB exports.
  int (*call)(const unsigned char* key, const unsigned char* iv, unsigned char* buffer, int length);
};

inline const std::vector<DesBufferExport>& DesBufferExports() {
  static const std::vector<DesBufferExport> exports = {
      {"DES_ECB_Encrypt", "DES-ECB", true, 8, false,
       [](const unsigned char* k, const unsigned char*, unsigned char* b, int n) { return DES_ECB_Encrypt(k, b, n); }},
      {"DES_ECB_Decrypt", "DES-ECB", false, 8, false,
       [](const unsigned char* k, const unsigned char*, unsigned char* b, int n) { return DES_ECB_Decrypt(k, b, n); }},
      {"DES_CBC_Encrypt", "DES-CBC", true, 8, true,
       [](const unsigned char* k, const unsigned char* iv, unsigned char* b, int n) { return DES_CBC_Encrypt(k, iv, b, n); }},
      {"DES_CBC_Decrypt", "DES-CBC", false, 8, true,
       [](const unsigned char* k, const unsigned char* iv, unsigned char* b, int n) { return DES_CBC_Decrypt(k, iv, b, n); }},
      {"DES3_ECB_Encrypt", "DES-EDE-ECB", true, 16, false,
       [](const unsigned char* k, const unsigned char*, unsigned char* b, int n) { return DES3_ECB_Encrypt(k, b, n); }},
      {"DES3_ECB_Decrypt", "DES-EDE-ECB", false, 16, false,
       [](const unsigned char* k, const unsigned char*, unsigned char* b, int n) { return DES3_ECB_Decrypt(k, b, n); }},
      {"DES3_CBC_Encrypt", "DES-EDE-CBC", true, 16, true,
       [](const unsigned char* k, const unsigned char* iv, unsigned char* b, int n) { return DES3_CBC_Encrypt(k, iv, b, n); }},
      {"DES3_CBC_Decrypt", "DES-EDE-CBC", false, 16, true,
       [](const unsigned char* k, const unsigned char* iv, unsigned char* b, int n) { return DES3_CBC_Decrypt(k, iv, b, n); }},
  };
  return exports;
}

}  // namespace vork::test
