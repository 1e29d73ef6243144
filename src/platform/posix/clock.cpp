// The real clock, sleep, process id and memory wiping on POSIX.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/backend.h"
#include "platform/platform.h"

namespace vork::platform {

namespace backend {

LocalTime RealNow() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tmv {};
  time_t secs = ts.tv_sec;
  localtime_r(&secs, &tmv);
  LocalTime t;
  t.year = tmv.tm_year + 1900;
  t.month = tmv.tm_mon + 1;
  t.day = tmv.tm_mday;
  t.hour = tmv.tm_hour;
  t.minute = tmv.tm_min;
  t.second = tmv.tm_sec;
  t.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
  t.weekday = tmv.tm_wday;
  return t;
}

int64_t RealEpochSeconds() { return static_cast<int64_t>(time(nullptr)); }

uint32_t RealTickMs() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void RealSleepMs(uint32_t ms) {
  struct timespec req {};
  req.tv_sec = ms / 1000;
  req.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  while (nanosleep(&req, &req) != 0 && errno == EINTR) {
  }
}

}  // namespace backend

namespace {

// The process id, asked of the kernel once per process: a child made by fork asks again.
std::atomic<int> g_process_id{0};

void ForgetProcessId() { g_process_id.store(0, std::memory_order_relaxed); }

}  // namespace

int ProcessId() {
  int pid = g_process_id.load(std::memory_order_relaxed);
  if (pid != 0) return pid;
  static const bool registered = pthread_atfork(nullptr, nullptr, ForgetProcessId) == 0;
  pid = static_cast<int>(getpid());
  if (registered) g_process_id.store(pid, std::memory_order_relaxed);
  return pid;
}

void SecureZero(void* p, size_t len) {
  if (p != nullptr && len > 0) explicit_bzero(p, len);
}

}  // namespace vork::platform
