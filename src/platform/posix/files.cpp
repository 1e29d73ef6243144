// Files, folders, the documents folder and module file names on POSIX.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/hooks.h"
#include "platform/platform.h"
#include "platform/posix/posix.h"

namespace vork::platform {
namespace {

// What the library keeps is the user's own: files 0600, folders 0700 (less what the umask takes).
constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

// Implements the file, folder and module lookups directly on system calls, reporting failure
// through the return value. Both writers send their bytes through WriteAll, which carries on after
// short or interrupted writes, and they count a failed close as a failed write. The module lookups
// search the loaded objects and fall back to the running program's path. The only state kept
// between calls is the counter that numbers temporary files.
bool WriteAll(int fd, const uint8_t* p, size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, p, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

using posix::EqualsNoCase;

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

using backend::kTempMarker;

// Flushes the entries of the open folder to the disk and tells the test observer.
bool SyncOpenFolder(int dir, const std::string& folder) {
  // A file system that cannot flush a folder (EINVAL) keeps no more than it already has.
  bool ok = ::fsync(dir) == 0 || errno == EINVAL;
  if (ok) backend::ReportFolderSynced(folder);
  return ok;
}

// Removes the temporary files of the open folder whose writing process is gone. The entries are
// read straight from the folder's descriptor (whose offset nothing else uses).
void RemoveStaleTemporariesAt(int dir) {
  alignas(8) char buf[8192];
  for (;;) {
    const ssize_t n = ::getdents64(dir, buf, sizeof buf);
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buf + at);
      at += e->d_reclen;
      if (e->d_type == DT_DIR) continue;
      const int owner = backend::TemporaryOwner(e->d_name, kTempMarker);
      if (backend::ProcessGone(owner)) ::unlinkat(dir, e->d_name, 0);
    }
  }
}

}  // namespace

namespace backend {
bool ProcessGone(int pid) { return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH; }
}  // namespace backend

namespace posix {

bool SyncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = SyncOpenFolder(fd, folder);
  ::close(fd);
  return ok;
}

}  // namespace posix

bool File_Append(const std::string& path, const void* data, size_t len) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, kFileMode);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, static_cast<const uint8_t*>(data), len);
  if (::close(fd) != 0) ok = false;
  return ok;
}

bool File_Read(const std::string& path, std::vector<uint8_t>& out, size_t max_bytes,
               bool* truncated) {
  out.clear();
  if (truncated != nullptr) *truncated = false;
  // Opened without blocking (a FIFO or a device would wait in open), then only a regular file
  // is read, as fstat of the opened file says; for a regular file the flag changes nothing.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  const size_t size_seen = static_cast<size_t>(st.st_size);
  uint8_t chunk[4096];
  for (;;) {
    size_t want = sizeof chunk;
    if (out.size() + want > max_bytes) want = max_bytes - out.size();
    if (want == 0) {
      if (truncated == nullptr) break;
      // One more byte tells whether the file goes on.
      uint8_t probe = 0;
      ssize_t n = ::read(fd, &probe, 1);
      if (n > 0) *truncated = true;
      break;
    }
    ssize_t n = ::read(fd, chunk, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      SecureZero(chunk, sizeof chunk);
      return false;
    }
    if (n == 0) break;
    out.insert(out.end(), chunk, chunk + n);
    // A short read that brought the size fstat gave is the end of the file; a file that grew
    // since gives more than that and is read on.
    if (static_cast<size_t>(n) < want && out.size() == size_seen) break;
  }
  SecureZero(chunk, sizeof chunk);
  ::close(fd);
  return true;
}

bool File_WriteAtomic(const std::string& path, const void* data, size_t len) {
  static std::atomic<unsigned> counter{0};
  const std::string folder = FolderOf(path);
  const std::string name = BaseName(path);
  // The folder is opened once: its listing, the temporary file, the rename and the flush all
  // go through the one descriptor.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  // Temporary files of writers that were killed (they may hold a whole record) go first; those
  // of live processes, this one included, stay.
  RemoveStaleTemporariesAt(dir);
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, "%s%d-%u", kTempMarker, ProcessId(), counter.fetch_add(1));
  const std::string tmp = "." + name + suffix;
  constexpr int kCreate = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY;
  int fd = ::openat(dir, tmp.c_str(), kCreate, kFileMode);
  if (fd < 0 && errno == EEXIST) {
    // Left by an earlier process of the same id: this process owns the count, so it is stale.
    ::unlinkat(dir, tmp.c_str(), 0);
    fd = ::openat(dir, tmp.c_str(), kCreate, kFileMode);
  }
  if (fd < 0) {
    ::close(dir);
    return false;
  }
  bool ok = WriteAll(fd, static_cast<const uint8_t*>(data), len);
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::renameat(dir, tmp.c_str(), dir, name.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlinkat(dir, tmp.c_str(), 0);
    ::close(dir);
    return false;
  }
  // The new name is on the disk only when the folder is.
  ok = SyncOpenFolder(dir, folder);
  ::close(dir);
  return ok;
}

bool File_Delete(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return false;
  posix::SyncFolder(FolderOf(path));  // a settled record must not come back after a power cut
  return true;
}

bool File_Exists(const std::string& path) {
  struct stat st {};
  // A folder at this path counts as no file.
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool Dir_Create(const std::string& path) {
  if (::mkdir(path.c_str(), kFolderMode) == 0) return true;
  struct stat st {};
  return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Dir_IsWritable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::access(path.c_str(), W_OK | X_OK) == 0;
}

FileLock::FileLock(const std::string& lock_path) {
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW,
                  kFileMode);
  if (fd < 0) return;
  // flock belongs to the open file: two threads of one process exclude each other as well.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      return;
    }
  }
  handle_ = fd;
}

FileLock::~FileLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));  // closing releases the lock
}

bool Dir_List(const std::string& path, std::vector<DirEntry>& out) {
  out.clear();
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return false;
  while (struct dirent* e = ::readdir(dir)) {
    DirEntry entry;
    entry.name = e->d_name;
    if (e->d_type == DT_DIR) {
      entry.is_dir = true;
    } else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st {};
      std::string full = path + "/" + entry.name;
      // Some file systems do not report a type, and a link reports only itself, so stat looks at
      // the target. A dangling link is listed with is_dir false.
      entry.is_dir = ::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    out.push_back(std::move(entry));
  }
  ::closedir(dir);
  return true;
}

namespace posix {

bool HomeFolder(std::string& out) {
  const char* home = std::getenv("HOME");
  std::string base;
  // An empty HOME is treated like an unset one.
  if (home != nullptr && home[0] != '\0') {
    base = home;
  } else {
    struct passwd pw {};
    struct passwd* found = nullptr;
    char buf[4096];
    if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) != 0 || found == nullptr ||
        pw.pw_dir == nullptr || pw.pw_dir[0] == '\0') {
      return false;
    }
    // pw_dir points into buf, so the text is copied before buf goes out of scope.
    base = pw.pw_dir;
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  out = base;
  return true;
}

}  // namespace posix

bool DocumentsFolder(std::string& out) {
  std::string base;
  if (!posix::HomeFolder(base)) return false;
  out = base == "/" ? "/Documents" : base + "/Documents";
  Dir_Create(out);  // the Windows shell folder is always there; a home need not have one
  return true;
}

namespace {

struct ModuleSearch {
  const char* wanted;
  std::string found;
};

// Callback of dl_iterate_phdr: returning 1 ends the walk, so the first match wins. Objects without
// a name are skipped.
int MatchModule(struct dl_phdr_info* info, size_t, void* data) {
  auto* search = static_cast<ModuleSearch*>(data);
  if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') return 0;
  std::string name = info->dlpi_name;
  if (EqualsNoCase(BaseName(name), search->wanted)) {
    search->found = name;
    return 1;
  }
  return 0;
}

bool ProgramFileName(std::string& out) {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return false;
  // readlink writes no terminating NUL, so the length must come from its result.
  out.assign(buf, static_cast<size_t>(n));
  return true;
}

}  // namespace

bool ModuleFileName(const char* module_name, std::string& out) {
  if (module_name == nullptr) {
    Dl_info info {};
    // Looking up the address of this very function yields the object that contains this code,
    // whether a shared library or the program itself.
    if (dladdr(reinterpret_cast<void*>(&ModuleFileName), &info) != 0 &&
        info.dli_fname != nullptr && info.dli_fname[0] != '\0') {
      // A relative name (library found through a relative path) is made absolute.
      char resolved[PATH_MAX];
      if (::realpath(info.dli_fname, resolved) != nullptr) {
        out = resolved;
      } else {
        out = info.dli_fname;
      }
      return true;
    }
    return ProgramFileName(out);
  }
  ModuleSearch search{module_name, {}};
  dl_iterate_phdr(MatchModule, &search);
  if (!search.found.empty()) {
    out = search.found;
    return true;
  }
  return ProgramFileName(out);
}

}  // namespace vork::platform
