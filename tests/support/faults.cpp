#include "support/faults.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <linux/capability.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <cstring>

namespace vork::test {

#if defined(_WIN32)
GuardedPage::GuardedPage() {
  SYSTEM_INFO info {};
  GetSystemInfo(&info);
  page_ = info.dwPageSize;
  void* p = VirtualAlloc(nullptr, 2 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (p == nullptr) return;
  base_ = static_cast<char*>(p);
  DWORD old = 0;
  if (!VirtualProtect(base_ + page_, page_, PAGE_NOACCESS, &old)) {
    VirtualFree(base_, 0, MEM_RELEASE);
    base_ = nullptr;
  }
}

GuardedPage::~GuardedPage() {
  if (base_ != nullptr) VirtualFree(base_, 0, MEM_RELEASE);
}
#else
namespace {

// The calling thread's capability sets (version 3: two 32-bit words).
struct Caps {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
};

bool ReadCaps(Caps& c) { return syscall(SYS_capget, &c.header, c.data) == 0; }
bool WriteCaps(Caps& c) { return syscall(SYS_capset, &c.header, c.data) == 0; }

// Clears (or sets again) the thread's effective CAP_DAC_OVERRIDE; true when it was held.
bool SetDacOverride(bool on) {
  Caps c;
  if (!ReadCaps(c)) return false;
  const unsigned bit = 1u << CAP_DAC_OVERRIDE;
  const bool held = (c.data[0].effective & bit) != 0;
  if (on) {
    c.data[0].effective |= bit;
  } else {
    c.data[0].effective &= ~bit;
  }
  return WriteCaps(c) && held;
}

}  // namespace

GuardedPage::GuardedPage() : page_(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
  void* p = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return;
  base_ = static_cast<char*>(p);
  if (mprotect(base_ + page_, page_, PROT_NONE) != 0) {
    munmap(base_, 2 * page_);
    base_ = nullptr;
  }
}

GuardedPage::~GuardedPage() {
  if (base_ != nullptr) munmap(base_, 2 * page_);
}
#endif

char* GuardedPage::Place(const std::string& bytes) {
  if (base_ == nullptr || bytes.size() > page_) return nullptr;
  char* at = base_ + page_ - bytes.size();
  std::memcpy(at, bytes.data(), bytes.size());
  return at;
}

#if !defined(_WIN32)
ScopedReadOnlyFolder::ScopedReadOnlyFolder(const std::string& folder) : folder_(folder) {
  struct stat st {};
  if (stat(folder.c_str(), &st) == 0) mode_ = st.st_mode & 07777;
  chmod(folder.c_str(), 0555);
  dropped_ = SetDacOverride(false);
}

ScopedReadOnlyFolder::~ScopedReadOnlyFolder() {
  if (dropped_) SetDacOverride(true);
  chmod(folder_.c_str(), mode_);
}

ScopedFileSizeLimit::ScopedFileSizeLimit(size_t bytes) {
  old_handler_ = signal(SIGXFSZ, SIG_IGN);
  getrlimit(RLIMIT_FSIZE, &old_);
  rlimit limit = old_;
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
  setrlimit(RLIMIT_FSIZE, &old_);
  signal(SIGXFSZ, old_handler_);
}
#endif

}  // namespace vork::test
