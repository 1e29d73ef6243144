#pragma once
// Test hooks of the platform layer: compiled into the library, never exported, and at their
// defaults (the real clock, real sleeps) unless a test sets them. tests/support/ wraps them.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/platform.h"

namespace vork::platform::hooks {

// Freezes the clock at the given local time. Clock_Now, Clock_EpochSeconds and Clock_TickMs
// then read the virtual clock, which only virtual sleeps and AdvanceClock move.
void SetFakeClock(const LocalTime& t);
void AdvanceClock(uint32_t ms);
void ClearFakeClock();
bool FakeClockActive();

// Makes Sleep_Ms virtual: it returns at once, advances the virtual clock (when frozen) and the
// virtual elapsed time by ms, then calls on_sleep with the new virtual elapsed time, so that a
// scripted stand-in can act "while" the library waits. nullptr restores real sleeps.
using SleepObserver = std::function<void(uint64_t virtual_elapsed_ms)>;
void SetVirtualSleep(SleepObserver on_sleep);
void ClearVirtualSleep();
uint64_t VirtualElapsedMs();

// Called with the folder after each flush of a folder (File_WriteAtomic after its rename,
// File_Delete after its unlink; on Windows, which cannot flush a folder, after the write-through
// rename and the delete), so that a test can see that a replace is on the disk; nullptr removes
// the observer.
using FolderSyncObserver = std::function<void(const std::string& folder)>;
void SetFolderSyncObserver(FolderSyncObserver observer);

}  // namespace vork::platform::hooks
