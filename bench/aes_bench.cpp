// AES-128 and AES-256 in CBC and ECB over 16 KiB, beside OpenSSL's EVP ciphers (no padding).
// Our ECB rebuilds the key schedule for every block, and AES-256 computes every S-box value as
// it goes: both are slow by design.
#include <openssl/evp.h>

#include "bench.h"
#include "crypto/crypto.h"

namespace {

// The key of every run here: the AES-256 ciphers use all 32 bytes, while EVP reads only the first
// 16 for an AES-128 cipher.
const uint8_t kKey[32] = {0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe, 0x2b, 0x73, 0xae,
                          0xf0, 0x85, 0x7d, 0x77, 0x81, 0x1f, 0x35, 0x2c, 0x07, 0x3b, 0x61,
                          0x08, 0xd7, 0x2d, 0x98, 0x10, 0xa3, 0x09, 0x14, 0xdf, 0xf4};
// Each CBC call starts again from this IV. Ref also passes it for ECB, where EVP ignores it.
const uint8_t kIv[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

using CbcFn = int32_t (*)(const uint8_t*, const uint8_t*, uint8_t*, int32_t);
using EcbFn = int32_t (*)(const uint8_t*, uint8_t*, int32_t);

// Times encryption or decryption, whichever fn is. The buffer holds 16,384 bytes, which is exactly
// 1,024 blocks of 16, so there is no partial block to handle.
void OursCbc(benchmark::State& state, CbcFn fn) {
  auto buf = vork::bench::Buffer();
  for (auto _ : state) {
    // buf is the only writable argument and is not refilled, so an iteration starts from the bytes
    // the one before it left, and no copy is timed.
    benchmark::DoNotOptimize(fn(kKey, kIv, buf.data(), static_cast<int32_t>(buf.size())));
    // Makes the compiler treat the bytes written to buf as used, since nothing here reads them.
    benchmark::ClobberMemory();
  }
  vork::bench::Bytes(state, buf.size());
}

void OursEcb(benchmark::State& state, EcbFn fn) {
  auto buf = vork::bench::Buffer();
  for (auto _ : state) {
    benchmark::DoNotOptimize(fn(kKey, buf.data(), static_cast<int32_t>(buf.size())));
    benchmark::ClobberMemory();
  }
  vork::bench::Bytes(state, buf.size());
}

// The whole buffer through one EVP context per iteration, set up with the key and IV as ours is.
void Ref(benchmark::State& state, const char* name, int enc) {
  auto buf = vork::bench::Buffer();
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // Both pointers are tested together, and the frees at the end run on this path too: OpenSSL's
  // free functions accept null.
  if (cipher == nullptr || ctx == nullptr) {
    state.SkipWithError("no OpenSSL cipher");
  } else {
    for (auto _ : state) {
      int out_len = 0;
      // enc is 1 to encrypt and 0 to decrypt. Padding is turned off before the update because a
      // padded decryption holds back the last block: it would put out 16,368 of the 16,384 bytes
      // and leave the rest to a final call, which this loop does not make.
      bool ok = EVP_CipherInit_ex2(ctx, cipher, kKey, kIv, enc, nullptr) == 1 &&
                EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
                EVP_CipherUpdate(ctx, buf.data(), &out_len, buf.data(), static_cast<int>(buf.size())) == 1;
      if (!ok) {
        state.SkipWithError("OpenSSL cipher failed");
        // After SkipWithError inside the loop, the library requires leaving it explicitly.
        break;
      }
      benchmark::DoNotOptimize(out_len);
      benchmark::ClobberMemory();
    }
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  vork::bench::Bytes(state, buf.size());
}

// The part after the slash pairs the two sides in main.cpp, so it must match exactly. A differing
// suffix gives two separate rows, neither with a ratio.
BENCHMARK_CAPTURE(OursCbc, aes128_cbc, vork::Aes128_CbcEncrypt)->Name("ours/aes128_cbc");
BENCHMARK_CAPTURE(Ref, aes128_cbc, "AES-128-CBC", 1)->Name("ref/aes128_cbc");
BENCHMARK_CAPTURE(OursCbc, aes128_cbc_decrypt, vork::Aes128_CbcDecrypt)->Name("ours/aes128_cbc_decrypt");
BENCHMARK_CAPTURE(Ref, aes128_cbc_decrypt, "AES-128-CBC", 0)->Name("ref/aes128_cbc_decrypt");
BENCHMARK_CAPTURE(OursEcb, aes128_ecb, vork::Aes128_EcbEncrypt)->Name("ours/aes128_ecb");
BENCHMARK_CAPTURE(Ref, aes128_ecb, "AES-128-ECB", 1)->Name("ref/aes128_ecb");
BENCHMARK_CAPTURE(OursCbc, aes256_cbc, vork::Aes256_CbcEncrypt)->Name("ours/aes256_cbc");
BENCHMARK_CAPTURE(Ref, aes256_cbc, "AES-256-CBC", 1)->Name("ref/aes256_cbc");
BENCHMARK_CAPTURE(OursCbc, aes256_cbc_decrypt, vork::Aes256_CbcDecrypt)->Name("ours/aes256_cbc_decrypt");
BENCHMARK_CAPTURE(Ref, aes256_cbc_decrypt, "AES-256-CBC", 0)->Name("ref/aes256_cbc_decrypt");
BENCHMARK_CAPTURE(OursEcb, aes256_ecb, vork::Aes256_EcbEncrypt)->Name("ours/aes256_ecb");
BENCHMARK_CAPTURE(Ref, aes256_ecb, "AES-256-ECB", 1)->Name("ref/aes256_ecb");

}  // namespace
