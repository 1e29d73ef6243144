// The probe of the approval benchmarks: poll, fsync and fdatasync of this program are
// interposed here, so that the library (linked statically) calls these definitions. On a thread
// whose probe is on, they add up the time spent waiting for the network (every wait of the link
// is a poll) and count the flushes and their time; everywhere else they only forward.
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

// Runs the real call; on a probed thread adds its time to *total.
template <typename Call>
int Timed(int64_t vork::bench::Probe::*total, Call call) {
  vork::bench::Probe& p = vork::bench::ThreadProbe();
  if (!p.on) return call();
  const int64_t t0 = vork::bench::NowNs(CLOCK_MONOTONIC);
  const int r = call();
  p.*total += vork::bench::NowNs(CLOCK_MONOTONIC) - t0;
  return r;
}

}  // namespace

extern "C" int poll(struct pollfd* fds, nfds_t count, int timeout) {
  static auto real = Next<int (*)(struct pollfd*, nfds_t, int)>("poll");
  return Timed(&vork::bench::Probe::wait_ns, [&] { return real(fds, count, timeout); });
}

extern "C" int fsync(int fd) {
  static auto real = Next<int (*)(int)>("fsync");
  if (vork::bench::ThreadProbe().on) ++vork::bench::ThreadProbe().flushes;
  return Timed(&vork::bench::Probe::flush_ns, [&] { return real(fd); });
}

extern "C" int fdatasync(int fd) {
  static auto real = Next<int (*)(int)>("fdatasync");
  if (vork::bench::ThreadProbe().on) ++vork::bench::ThreadProbe().flushes;
  return Timed(&vork::bench::Probe::flush_ns, [&] { return real(fd); });
}
