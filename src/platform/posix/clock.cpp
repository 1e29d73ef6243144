// Clock, sleep, process id and memory wiping on POSIX, with the virtual clock of the test hooks.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/hooks.h"
#include "platform/platform.h"

namespace vork::platform {
namespace {

struct VirtualClock {
  std::mutex mutex;
  bool frozen = false;
  int64_t epoch_ms = 0;  // the frozen civil time, counted as if it were UTC
  bool virtual_sleep = false;
  uint64_t elapsed_ms = 0;
  hooks::SleepObserver observer;
};

VirtualClock& Virtual() {
  static VirtualClock clock;
  return clock;
}

int64_t CivilToEpochMs(const LocalTime& t) {
  struct tm tmv {};
  tmv.tm_year = t.year - 1900;
  tmv.tm_mon = t.month - 1;
  tmv.tm_mday = t.day;
  tmv.tm_hour = t.hour;
  tmv.tm_min = t.minute;
  tmv.tm_sec = t.second;
  return static_cast<int64_t>(timegm(&tmv)) * 1000 + t.millisecond;
}

LocalTime FromTm(const struct tm& tmv, int millisecond) {
  LocalTime t;
  t.year = tmv.tm_year + 1900;
  t.month = tmv.tm_mon + 1;
  t.day = tmv.tm_mday;
  t.hour = tmv.tm_hour;
  t.minute = tmv.tm_min;
  t.second = tmv.tm_sec;
  t.millisecond = millisecond;
  t.weekday = tmv.tm_wday;
  return t;
}

}  // namespace

LocalTime Clock_Now() {
  {
    VirtualClock& v = Virtual();
    std::lock_guard<std::mutex> lock(v.mutex);
    if (v.frozen) {
      time_t secs = static_cast<time_t>(v.epoch_ms / 1000);
      struct tm tmv {};
      gmtime_r(&secs, &tmv);
      return FromTm(tmv, static_cast<int>(v.epoch_ms % 1000));
    }
  }
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tmv {};
  time_t secs = ts.tv_sec;
  localtime_r(&secs, &tmv);
  return FromTm(tmv, static_cast<int>(ts.tv_nsec / 1000000));
}

int64_t Clock_EpochSeconds() {
  {
    VirtualClock& v = Virtual();
    std::lock_guard<std::mutex> lock(v.mutex);
    if (v.frozen) return v.epoch_ms / 1000;
  }
  return static_cast<int64_t>(time(nullptr));
}

uint32_t Clock_TickMs() {
  {
    VirtualClock& v = Virtual();
    std::lock_guard<std::mutex> lock(v.mutex);
    if (v.frozen) return static_cast<uint32_t>(v.epoch_ms);
  }
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void Sleep_Ms(uint32_t ms) {
  hooks::SleepObserver observer;
  uint64_t elapsed = 0;
  bool is_virtual = false;
  {
    VirtualClock& v = Virtual();
    std::lock_guard<std::mutex> lock(v.mutex);
    if (v.virtual_sleep) {
      is_virtual = true;
      v.elapsed_ms += ms;
      if (v.frozen) v.epoch_ms += ms;
      elapsed = v.elapsed_ms;
      observer = v.observer;
    }
  }
  if (is_virtual) {
    if (observer) observer(elapsed);
    return;
  }
  struct timespec req {};
  req.tv_sec = ms / 1000;
  req.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  while (nanosleep(&req, &req) != 0 && errno == EINTR) {
  }
}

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

namespace hooks {

void SetFakeClock(const LocalTime& t) {
  VirtualClock& v = Virtual();
  std::lock_guard<std::mutex> lock(v.mutex);
  v.frozen = true;
  v.epoch_ms = CivilToEpochMs(t);
}

void AdvanceClock(uint32_t ms) {
  VirtualClock& v = Virtual();
  std::lock_guard<std::mutex> lock(v.mutex);
  v.epoch_ms += ms;
}

void ClearFakeClock() {
  VirtualClock& v = Virtual();
  std::lock_guard<std::mutex> lock(v.mutex);
  v.frozen = false;
}

bool FakeClockActive() {
  VirtualClock& v = Virtual();
  std::lock_guard<std::mutex> lock(v.mutex);
  return v.frozen;
}

void SetVirtualSleep(SleepObserver on_sleep) {
  VirtualClock& v = Virtual();
  std::lock_guard<std::mutex> lock(v.mutex);
  v.virtual_sleep = true;
  v.elapsed_ms = 0;
  v.observer = std::move(on_sleep);
}

void ClearVirtualSleep() {
  VirtualClock& v = Virtual();
  std::lock_guard<std::mutex> lock(v.mutex);
  v.virtual_sleep = false;
  v.observer = nullptr;
}

uint64_t VirtualElapsedMs() {
  VirtualClock& v = Virtual();
  std::lock_guard<std::mutex> lock(v.mutex);
  return v.elapsed_ms;
}

}  // namespace hooks
}  // namespace vork::platform
