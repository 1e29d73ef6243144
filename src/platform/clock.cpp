// Clock and sleep as the library sees them: the backend's real clock, or the virtual clock and
// sleeps of the test hooks. The same code on every system.
#include <mutex>

#include "platform/backend.h"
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

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

int64_t CivilToEpochMs(const LocalTime& t) {
  const int64_t days = DaysFromCivil(t.year, t.month, t.day);
  return ((days * 24 + t.hour) * 60 + t.minute) * 60000 + int64_t{t.second} * 1000 + t.millisecond;
}

LocalTime EpochMsToCivil(int64_t ms) {
  LocalTime t;
  const int64_t days = FloorDiv(ms, 86400000);
  int64_t in_day = ms - days * 86400000;
  CivilFromDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(in_day / 3600000);
  t.minute = static_cast<int>(in_day / 60000 % 60);
  t.second = static_cast<int>(in_day / 1000 % 60);
  t.millisecond = static_cast<int>(in_day % 1000);
  t.weekday = static_cast<int>((days % 7 + 11) % 7);  // 1970-01-01 was a Thursday
  return t;
}

}  // namespace

LocalTime Clock_Now() {
  {
    VirtualClock& v = Virtual();
    std::lock_guard<std::mutex> lock(v.mutex);
    if (v.frozen) return EpochMsToCivil(v.epoch_ms);
  }
  return backend::RealNow();
}

int64_t Clock_EpochSeconds() {
  {
    VirtualClock& v = Virtual();
    std::lock_guard<std::mutex> lock(v.mutex);
    if (v.frozen) return v.epoch_ms / 1000;
  }
  return backend::RealEpochSeconds();
}

uint32_t Clock_TickMs() {
  {
    VirtualClock& v = Virtual();
    std::lock_guard<std::mutex> lock(v.mutex);
    if (v.frozen) return static_cast<uint32_t>(v.epoch_ms);
  }
  return backend::RealTickMs();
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
  backend::RealSleepMs(ms);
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
