#pragma once
// What each backend (src/platform/posix/, src/platform/win32/) gives the code of the platform
// layer that is the same on every system (the virtual clock of the test hooks, clock.cpp); not
// part of the platform interface.

#include <cstdint>

#include "platform/platform.h"

namespace vork::platform::backend {

LocalTime RealNow();            // the local time of day and date
int64_t RealEpochSeconds();     // seconds since 1970-01-01 UTC
uint32_t RealTickMs();          // a monotonic millisecond count, wrapping at 2^32
void RealSleepMs(uint32_t ms);  // sleeps at least ms milliseconds

}  // namespace vork::platform::backend
