// The probe of the approval benchmarks: poll, fsync, fdatasync, rename and renameat of this
// program are interposed here, so that the library (linked statically) calls these definitions. On a thread
// whose probe is on, they add up the time spent waiting for the network (every wait of the link
// is a poll), count the flushes and add up their time and the time of the renames that put
// replaced files in place (on a journalling file system a rename after a flush can wait for the
// journal); everywhere else they only forward.
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <ctime>

#include "bench.h"

namespace vork::bench {

int64_t NowNs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

Probe& ThreadProbe() {
  thread_local Probe probe;
  return probe;
}

}  // namespace vork::bench

namespace {

template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// Runs the real call; on a probed thread adds its time to *total and, when cpu is given, the
// thread's CPU time in it to *cpu.
template <typename Call>
int Timed(int64_t vork::bench::Probe::*total, int64_t vork::bench::Probe::*cpu, Call call) {
  vork::bench::Probe& p = vork::bench::ThreadProbe();
  if (!p.on) return call();
  const int64_t c0 = cpu == nullptr ? 0 : vork::bench::NowNs(CLOCK_THREAD_CPUTIME_ID);
  const int64_t t0 = vork::bench::NowNs(CLOCK_MONOTONIC);
  const int r = call();
  p.*total += vork::bench::NowNs(CLOCK_MONOTONIC) - t0;
  if (cpu != nullptr) p.*cpu += vork::bench::NowNs(CLOCK_THREAD_CPUTIME_ID) - c0;
  return r;
}

}  // namespace

extern "C" int poll(struct pollfd* fds, nfds_t count, int timeout) {
  static auto real = Next<int (*)(struct pollfd*, nfds_t, int)>("poll");
  return Timed(&vork::bench::Probe::wait_ns, nullptr, [&] { return real(fds, count, timeout); });
}

extern "C" int fsync(int fd) {
  static auto real = Next<int (*)(int)>("fsync");
  if (vork::bench::ThreadProbe().on) ++vork::bench::ThreadProbe().flushes;
  return Timed(&vork::bench::Probe::flush_ns, &vork::bench::Probe::flush_cpu_ns,
               [&] { return real(fd); });
}

extern "C" int fdatasync(int fd) {
  static auto real = Next<int (*)(int)>("fdatasync");
  if (vork::bench::ThreadProbe().on) ++vork::bench::ThreadProbe().flushes;
  return Timed(&vork::bench::Probe::flush_ns, &vork::bench::Probe::flush_cpu_ns,
               [&] { return real(fd); });
}

extern "C" int rename(const char* from, const char* to) noexcept {
  static auto real = Next<int (*)(const char*, const char*)>("rename");
  return Timed(&vork::bench::Probe::rename_ns, &vork::bench::Probe::rename_cpu_ns,
               [&] { return real(from, to); });
}

extern "C" int renameat(int from_dir, const char* from, int to_dir, const char* to) noexcept {
  static auto real = Next<int (*)(int, const char*, int, const char*)>("renameat");
  return Timed(&vork::bench::Probe::rename_ns, &vork::bench::Probe::rename_cpu_ns,
               [&] { return real(from_dir, from, to_dir, to); });
}
