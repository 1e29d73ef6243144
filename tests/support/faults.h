#pragma once
// Faults a test puts in the library's way from outside: caller memory that ends at an unreadable
// page, a folder that cannot be written, and a limit on the size of the files the process
// writes. Each is undone when it goes out of scope. The guarded page is on both systems; the
// other two are POSIX's (a thread's file-permission override, RLIMIT_FSIZE) and have no cheap
// Windows form.

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include <cstddef>
#include <string>

namespace vork::test {

// Two pages of memory, the second PROT_NONE (PAGE_NOACCESS on Windows): bytes placed with Place end at the last readable
// byte, so a read one byte past them faults.
class GuardedPage {
 public:
  GuardedPage();
  ~GuardedPage();
  GuardedPage(const GuardedPage&) = delete;
  GuardedPage& operator=(const GuardedPage&) = delete;

  bool ok() const { return base_ != nullptr; }
  // Copies bytes (at most one page) so that their last byte is the page's last; returns them.
  char* Place(const std::string& bytes);

 private:
  char* base_ = nullptr;
  size_t page_ = 0;
};

#if !defined(_WIN32)
// Makes a folder read-only (0555) for the calling thread, also when the tests run as root (the
// thread gives up its override of file permissions meanwhile); restores both.
class ScopedReadOnlyFolder {
 public:
  explicit ScopedReadOnlyFolder(const std::string& folder);
  ~ScopedReadOnlyFolder();
  ScopedReadOnlyFolder(const ScopedReadOnlyFolder&) = delete;
  ScopedReadOnlyFolder& operator=(const ScopedReadOnlyFolder&) = delete;

 private:
  std::string folder_;
  unsigned mode_ = 0;
  bool dropped_ = false;
};

// Files of the process cannot grow past bytes (a write beyond fails with EFBIG instead of
// raising SIGXFSZ); restores the limit and the signal.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(size_t bytes);
  ~ScopedFileSizeLimit();
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};
#endif

}  // namespace vork::test
