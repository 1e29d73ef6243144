#pragma once
// The host link's test hooks as the tests use them: shortened waits, injected faults, the port
// remap, and a count of the process's open descriptors.

#include "link/hooks.h"

namespace vork::test {

// Waits short enough that every time-out case runs in well under a second.
hooks::LinkWaits ShortLinkWaits();

// Sets the link's waits (default: ShortLinkWaits) and restores the real ones, the faults and
// the port remap when it goes out of scope.
class ScopedLinkWaits {
 public:
  ScopedLinkWaits() : ScopedLinkWaits(ShortLinkWaits()) {}
  explicit ScopedLinkWaits(const hooks::LinkWaits& waits);
  ~ScopedLinkWaits();
  ScopedLinkWaits(const ScopedLinkWaits&) = delete;
  ScopedLinkWaits& operator=(const ScopedLinkWaits&) = delete;
};

// The number of descriptors the process has open (/proc/self/fd).
int OpenDescriptorCount();

// A 127.0.0.1 port on which nothing listens (bound once by the kernel's choice, then closed).
int ClosedLoopbackPort();

}  // namespace vork::test
