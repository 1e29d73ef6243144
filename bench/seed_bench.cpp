// SEED-CBC over 16 KiB: the mode library against OpenSSL's EVP SEED-CBC (no padding).
#include <openssl/evp.h>
#include <openssl/provider.h>

#include "bench.h"
#include "crypto/crypto.h"
#include "platform/platform.h"

namespace {

const uint8_t kKey[16] = {0x47, 0x06, 0x48, 0x08, 0x51, 0xE6, 0x1B, 0xE8,
                          0x5D, 0x74, 0xBF, 0xB3, 0xFD, 0x95, 0x61, 0x85};
const uint8_t kIv[16] = {0x83, 0xA2, 0xF8, 0xA2, 0x88, 0x64, 0x1F, 0xB9,
                         0xA4, 0xE9, 0xA5, 0xCC, 0x2F, 0x13, 0x1C, 0x7D};

// The mode, IV and key schedule are set once before the loop; an iteration then runs init, update
// and final. The reference splits its work the same way, so neither side times its key setup.
void OursSeedCbc(benchmark::State& state) {
  auto in = vork::bench::Buffer();
  std::vector<uint8_t> out(in.size());
  vork::SeedContext ctx;
  vork::SEED_SetAlgInfo(vork::kSeedModeCbc, vork::kSeedNoPadding, kIv, &ctx);
  vork::SEED_KeySchedule(kKey, sizeof kKey, &ctx);
  for (auto _ : state) {
    uint32_t n = 0, f = 0;
    vork::SEED_EncInit(&ctx);
    vork::SEED_EncUpdate(&ctx, in.data(), static_cast<uint32_t>(in.size()), out.data(), &n);
    // Final writes behind the n bytes that the update reported, so the order of the two calls
    // matters.
    vork::SEED_EncFinal(&ctx, out.data() + n, &f);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // The context was given the key, so it is wiped before it goes out of scope.
  vork::platform::SecureZero(&ctx, sizeof ctx);
  vork::bench::Bytes(state, in.size());
}
BENCHMARK(OursSeedCbc)->Name("ours/seed_cbc");

void RefSeedCbc(benchmark::State& state) {
  // SEED comes from OpenSSL's legacy provider. Loading it into a separate library context leaves
  // the default context, which other benchmarks fetch from, unchanged.
  OSSL_LIB_CTX* lib = OSSL_LIB_CTX_new();
  OSSL_PROVIDER* def = OSSL_PROVIDER_load(lib, "default");
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(lib, "legacy");
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(lib, "SEED-CBC", nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // If the legacy provider did not load, the fetch returns null and the run is skipped without a
  // byte count, so the ratio table gets no reference rate.
  if (cipher == nullptr || EVP_EncryptInit_ex2(ctx, cipher, kKey, kIv, nullptr) != 1) {
    state.SkipWithError("OpenSSL has no SEED-CBC");
  } else {
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    auto in = vork::bench::Buffer();
    std::vector<uint8_t> out(in.size() + 16);
    for (auto _ : state) {
      int n = 0, f = 0;
      // Null cipher and key keep those set above; only the IV is renewed, which restarts the CBC
      // chain.
      EVP_EncryptInit_ex2(ctx, nullptr, nullptr, kIv, nullptr);
      EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
      EVP_EncryptFinal_ex(ctx, out.data() + n, &f);
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
    vork::bench::Bytes(state, in.size());
  }
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  // The cipher objects are released first, then the providers, and the library context they belong
  // to last. A provider that failed to load is null and is passed over.
  if (legacy != nullptr) OSSL_PROVIDER_unload(legacy);
  if (def != nullptr) OSSL_PROVIDER_unload(def);
  OSSL_LIB_CTX_free(lib);
}
BENCHMARK(RefSeedCbc)->Name("ref/seed_cbc");

}  // namespace
