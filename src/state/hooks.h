#pragma once
// Test hooks of the local state: compiled into the library, never exported.

namespace vork::hooks {

// Forgets the data-folder paths so that the next Paths_Init builds them again (for a test's
// own home folder).
void Paths_Reset();

}  // namespace vork::hooks
