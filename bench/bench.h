#pragma once
// Benchmarks pair one of our functions with a named reference, on the same 16 KiB buffers in the
// same run. Register them as "ours/<name>" and "ref/<name>": main.cpp prints MB/s of both and
// the ratio ours/ref for every name that has both. Each benchmark calls SetBytesProcessed.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

namespace vork::bench {

constexpr size_t kBufferSize = 16 * 1024;

// kBufferSize bytes of a fixed pseudo-random pattern.
inline std::vector<uint8_t> Buffer(size_t size = kBufferSize) {
  std::vector<uint8_t> b(size);
  uint32_t x = 0x12345678u;
  for (auto& c : b) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<uint8_t>(x >> 24);
  }
  return b;
}

inline void Bytes(benchmark::State& state, size_t per_iteration) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(per_iteration));
}

// What a probed thread spent (probe.cpp interposes poll, fsync, fdatasync and rename): the time
// waiting for the network, the flushes to disk with their time, the renames' time, and the
// thread's CPU time inside the flushes and the renames.
struct Probe {
  bool on = false;
  int64_t wait_ns = 0;
  int64_t flushes = 0;
  int64_t flush_ns = 0;
  int64_t flush_cpu_ns = 0;
  int64_t rename_ns = 0;
  int64_t rename_cpu_ns = 0;
};
Probe& ThreadProbe();
int64_t NowNs(clockid_t clock);

}  // namespace vork::bench
