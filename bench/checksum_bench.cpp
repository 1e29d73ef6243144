/*
 * Times the CRC-32 of the 16 KiB buffer with vork::Crc32_Update and with zlib's crc32, both
 * starting from 0 and taking the whole buffer in one call, so the two rates compare directly.
 */
#include <zlib.h>

#include "bench.h"
#include "crypto/crypto.h"

namespace {

void OursCrc32(benchmark::State& state) {
  auto buf = vork::bench::Buffer();
  for (auto _ : state) {
    benchmark::DoNotOptimize(vork::Crc32_Update(0, buf.data(), static_cast<uint32_t>(buf.size())));
  }
  vork::bench::Bytes(state, buf.size());
}
BENCHMARK(OursCrc32)->Name("ours/crc32");

void RefCrc32(benchmark::State& state) {
  auto buf = vork::bench::Buffer();
  for (auto _ : state) {
    benchmark::DoNotOptimize(crc32(0L, buf.data(), static_cast<uInt>(buf.size())));
  }
  vork::bench::Bytes(state, buf.size());
}
BENCHMARK(RefCrc32)->Name("ref/crc32");

}  // namespace
