// The real clock, sleep, process id and memory wiping on Windows.
#include "platform/win32/win32.h"

#include "platform/backend.h"
#include "platform/platform.h"

namespace vork::platform {

namespace backend {

LocalTime RealNow() {
  SYSTEMTIME st {};
  GetLocalTime(&st);
  LocalTime t;
  t.year = st.wYear;
  t.month = st.wMonth;
  t.day = st.wDay;
  t.hour = st.wHour;
  t.minute = st.wMinute;
  t.second = st.wSecond;
  t.millisecond = st.wMilliseconds;
  t.weekday = st.wDayOfWeek;
  return t;
}

int64_t RealEpochSeconds() {
  FILETIME ft {};
  GetSystemTimeAsFileTime(&ft);
  const uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  constexpr uint64_t kUnixEpochTicks = 116444736000000000ull;  // 1970-01-01 in 100 ns units
  return static_cast<int64_t>((ticks - kUnixEpochTicks) / 10000000ull);
}

uint32_t RealTickMs() { return static_cast<uint32_t>(GetTickCount64()); }

void RealSleepMs(uint32_t ms) { ::Sleep(ms); }

}  // namespace backend

int ProcessId() { return static_cast<int>(GetCurrentProcessId()); }

void SecureZero(void* p, size_t len) {
  if (p != nullptr && len > 0) SecureZeroMemory(p, len);
}

}  // namespace vork::platform
