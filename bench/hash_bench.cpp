// SHA-1 and SHA-256 against OpenSSL's EVP digests, Base64 against EVP_EncodeBlock and
// EVP_DecodeBlock, on the same 16 KiB buffer.
#include <openssl/evp.h>

#include <string>

#include "bench.h"
#include "crypto/crypto.h"

namespace {

void OursSha1(benchmark::State& state) {
  auto buf = vork::bench::Buffer();
  uint8_t digest[vork::kSha1DigestSize];
  for (auto _ : state) {
    vork::Sha1_Digest(buf.data(), buf.size(), digest);
    // The digest is otherwise unread, so this keeps the compiler from treating the hashing as dead
    // work.
    benchmark::DoNotOptimize(digest);
  }
  vork::bench::Bytes(state, buf.size());
}
BENCHMARK(OursSha1)->Name("ours/sha1");

void OursSha256(benchmark::State& state) {
  auto buf = vork::bench::Buffer();
  uint8_t digest[vork::kSha256DigestSize];
  for (auto _ : state) {
    vork::Sha256_Digest(buf.data(), buf.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  vork::bench::Bytes(state, buf.size());
}
BENCHMARK(OursSha256)->Name("ours/sha256");

// The digest is fetched by name once, before the loop, so the provider lookup is not timed.
// EVP_Digest still sets up and releases a context of its own in each iteration, and that is part
// of the measured rate.
void RefDigest(benchmark::State& state, const char* name) {
  auto buf = vork::bench::Buffer();
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  if (md == nullptr) {
    state.SkipWithError("no OpenSSL digest");
    // Nothing needs freeing here, as the fetch returned null.
    return;
  }
  // EVP_MAX_MD_SIZE is 64, enough for the 20 bytes of SHA-1 and the 32 of SHA-256.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  for (auto _ : state) {
    EVP_Digest(buf.data(), buf.size(), digest, &len, md, nullptr);
    benchmark::DoNotOptimize(digest);
  }
  EVP_MD_free(md);
  vork::bench::Bytes(state, buf.size());
}
BENCHMARK_CAPTURE(RefDigest, sha1, "SHA1")->Name("ref/sha1");
BENCHMARK_CAPTURE(RefDigest, sha256, "SHA256")->Name("ref/sha256");

// Encoding counts the bytes encoded, decoding the characters decoded.
void OursBase64Encode(benchmark::State& state) {
  auto buf = vork::bench::Buffer();
  // 16,384 bytes are 5,461 groups of three and one byte over. The division drops that last byte,
  // so the product is 21,844, while the padded text takes 21,848 characters; the 8 extra bytes
  // cover the last group.
  std::string text(buf.size() / 3 * 4 + 8, '\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        vork::Base64_EncodeBuffer(buf.data(), static_cast<int32_t>(buf.size()), text.data()));
    benchmark::ClobberMemory();
  }
  vork::bench::Bytes(state, buf.size());
}
BENCHMARK(OursBase64Encode)->Name("ours/base64_encode");

void RefBase64Encode(benchmark::State& state) {
  auto buf = vork::bench::Buffer();
  // EVP_EncodeBlock also writes a NUL after the text, so it needs 21,849 of these 21,852 bytes.
  std::string text(buf.size() / 3 * 4 + 8, '\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                             buf.data(), static_cast<int>(buf.size())));
    benchmark::ClobberMemory();
  }
  vork::bench::Bytes(state, buf.size());
}
BENCHMARK(RefBase64Encode)->Name("ref/base64_encode");

// Builds the input of both decoders, which therefore read identical text. It runs before their
// loops and is not timed. The resize cuts the spare bytes off at the length the encoder returned,
// so that no trailing NULs reach a decoder.
std::string EncodedBuffer() {
  auto buf = vork::bench::Buffer();
  std::string text(buf.size() / 3 * 4 + 8, '\0');
  int n = vork::Base64_EncodeBuffer(buf.data(), static_cast<int32_t>(buf.size()), text.data());
  text.resize(static_cast<size_t>(n));
  return text;
}

void OursBase64Decode(benchmark::State& state) {
  std::string text = EncodedBuffer();
  std::vector<uint8_t> out(text.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        vork::Base64_DecodeBuffer(text.data(), static_cast<int32_t>(text.size()), out.data()));
    benchmark::ClobberMemory();
  }
  vork::bench::Bytes(state, text.size());
}
BENCHMARK(OursBase64Decode)->Name("ours/base64_decode");

void RefBase64Decode(benchmark::State& state) {
  std::string text = EncodedBuffer();
  // Larger than needed: EVP_DecodeBlock writes three bytes for every four characters and counts
  // padding as zero bytes, so 21,848 characters give 16,386 bytes, two more than were encoded.
  std::vector<uint8_t> out(text.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(),
                                             reinterpret_cast<const unsigned char*>(text.data()),
                                             static_cast<int>(text.size())));
    benchmark::ClobberMemory();
  }
  vork::bench::Bytes(state, text.size());
}
BENCHMARK(RefBase64Decode)->Name("ref/base64_decode");

}  // namespace
