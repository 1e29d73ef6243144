/*
 * Computes reference ciphertexts, digests and random bytes with OpenSSL for comparison in the
 * tests. Ciphers and digests are fetched by name from one lazily built library context that is
 * shared by all calls and never freed. An OpenSSL error is reported as a test failure and does not
 * throw, so the caller carries on, with an empty result from a failed cipher or digest.
 */
#include "support/oracle.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

namespace vork::test {
namespace {

OSSL_LIB_CTX* Context() {
  static OSSL_LIB_CTX* ctx = [] {
    OSSL_LIB_CTX* c = OSSL_LIB_CTX_new();
    // Loading a provider explicitly turns off the automatic loading of "default", so both have to
    // be named here.
    if (OSSL_PROVIDER_load(c, "default") == nullptr) ADD_FAILURE() << "no OpenSSL default provider";
    if (OSSL_PROVIDER_load(c, "legacy") == nullptr) ADD_FAILURE() << "no OpenSSL legacy provider";
    return c;
  }();
  return ctx;
}

}  // namespace

std::vector<uint8_t> OracleCipher(const char* name, bool enc, const std::vector<uint8_t>& key,
                                  const std::vector<uint8_t>& iv, const std::vector<uint8_t>& data,
                                  bool pkcs_padding) {
  std::vector<uint8_t> out;
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(Context(), name, nullptr);
  if (cipher == nullptr) {
    ADD_FAILURE() << "OpenSSL has no cipher " << name;
    return out;
  }
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // Room for a padding block: 16 bytes enciphered with DES and padding give n1 = 16 and n2 = 8,
  // and the result is cut to 24 at the end.
  out.resize(data.size() + 64);
  int n1 = 0, n2 = 0;
  // With padding off, the final step fails when data is not a whole number of blocks.
  bool ok = EVP_CipherInit_ex2(ctx, cipher, key.data(), iv.empty() ? nullptr : iv.data(), enc ? 1 : 0,
                               nullptr) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, pkcs_padding ? 1 : 0) == 1 &&
            EVP_CipherUpdate(ctx, out.data(), &n1, data.data(), static_cast<int>(data.size())) == 1 &&
            EVP_CipherFinal_ex(ctx, out.data() + n1, &n2) == 1;
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  if (!ok) {
    ADD_FAILURE() << "OpenSSL " << name << " failed";
    out.clear();
    return out;
  }
  out.resize(static_cast<size_t>(n1 + n2));
  return out;
}

std::vector<uint8_t> OracleDigest(const char* name, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned len = 0;
  EVP_MD* md = EVP_MD_fetch(Context(), name, nullptr);
  if (md == nullptr || EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr) != 1) {
    ADD_FAILURE() << "OpenSSL digest " << name << " failed";
    len = 0;
  }
  EVP_MD_free(md);
  out.resize(len);
  return out;
}

std::vector<uint8_t> RandomBytes(size_t n) {
  std::vector<uint8_t> out(n);
  if (n > 0 && RAND_bytes(out.data(), static_cast<int>(n)) != 1) ADD_FAILURE() << "RAND_bytes failed";
  return out;
}

}  // namespace vork::test
