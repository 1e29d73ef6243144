// The table-driven Triple-DES codec and the bit-level DES against OpenSSL's EVP ciphers.
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdio>
#include <cstring>

#include "bench.h"
#include "crypto/crypto.h"

namespace {

// OpenSSL's DES lives in the "legacy" provider: a private library context with it and "default".
OSSL_LIB_CTX* LegacyContext() {
  static OSSL_LIB_CTX* ctx = [] {
    OSSL_LIB_CTX* c = OSSL_LIB_CTX_new();
    if (OSSL_PROVIDER_load(c, "default") == nullptr || OSSL_PROVIDER_load(c, "legacy") == nullptr) {
      std::fprintf(stderr, "OpenSSL default and legacy providers are needed\n");
    }
    return c;
  }();
  return ctx;
}

// One EVP ECB encipherment of the 16 KiB buffer per iteration, without padding.
void RefEcb(benchmark::State& state, const char* name, size_t key_size) {
  auto in = vork::bench::Buffer();
  std::vector<uint8_t> out(in.size()), key(in.begin(), in.begin() + static_cast<long>(key_size));
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(LegacyContext(), name, nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (cipher == nullptr || EVP_EncryptInit_ex2(ctx, cipher, key.data(), nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx, 0) != 1) {
    state.SkipWithError("OpenSSL cipher not available");
  } else {
    for (auto _ : state) {
      int n = 0;
      EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
      benchmark::DoNotOptimize(out.data());
    }
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  vork::bench::Bytes(state, in.size());
}

// The codec wipes its input on every call, so each iteration refills it first; the refill (a
// 16 KiB copy) is timed with the codec and counts against it.
void OursDes3CodecEcb(benchmark::State& state) {
  const auto source = vork::bench::Buffer();
  std::vector<uint8_t> in(source.size()), out(source.size());
  const uint8_t* key = source.data();
  for (auto _ : state) {
    std::memcpy(in.data(), source.data(), in.size());
    benchmark::DoNotOptimize(vork::Des3Codec_Crypt('E', key, in.data(), static_cast<int32_t>(in.size()), out.data()));
    benchmark::ClobberMemory();
  }
  vork::bench::Bytes(state, in.size());
}
BENCHMARK(OursDes3CodecEcb)->Name("ours/des3_codec_ecb");

void RefDes3CodecEcb(benchmark::State& state) { RefEcb(state, "DES-EDE-ECB", 16); }
BENCHMARK(RefDes3CodecEcb)->Name("ref/des3_codec_ecb");

// The bit-level DES, ECB in place over the buffer.
void OursDesBitsEcb(benchmark::State& state) {
  auto buf = vork::bench::Buffer();
  const std::vector<uint8_t> key(buf.begin(), buf.begin() + 8);
  for (auto _ : state) {
    benchmark::DoNotOptimize(vork::Des_EcbEncrypt(key.data(), buf.data(), static_cast<int32_t>(buf.size())));
    benchmark::ClobberMemory();
  }
  vork::bench::Bytes(state, buf.size());
}
BENCHMARK(OursDesBitsEcb)->Name("ours/des_bits_ecb");

void RefDesBitsEcb(benchmark::State& state) { RefEcb(state, "DES-ECB", 8); }
BENCHMARK(RefDesBitsEcb)->Name("ref/des_bits_ecb");

}  // namespace
