#pragma once
// OpenSSL's libcrypto as an independent reference for the tests. The ciphers come from a
// private library context with the "default" and "legacy" providers (DES and SEED live in
// "legacy"), so the tests do not depend on the process-wide configuration.

#include <cstdint>
#include <string>
#include <vector>

namespace vork::test {

// Runs an EVP cipher ("DES-ECB", "DES-EDE-CBC", "SEED-CBC", "AES-128-ECB" ...) without padding
// over whole blocks. enc: true enciphers. Fails the test when the cipher is not available.
std::vector<uint8_t> OracleCipher(const char* name, bool enc, const std::vector<uint8_t>& key,
                                  const std::vector<uint8_t>& iv, const std::vector<uint8_t>& data,
                                  bool pkcs_padding = false);
// An EVP digest ("SHA1", "SHA224", "SHA256").
std::vector<uint8_t> OracleDigest(const char* name, const std::vector<uint8_t>& data);
// n random bytes from OpenSSL's generator.
std::vector<uint8_t> RandomBytes(size_t n);

}  // namespace vork::test
