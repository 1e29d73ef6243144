// Files, folders, the documents folder and module file names on POSIX.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/posix.h"

namespace vork::platform {
namespace {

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

}  // namespace

bool File_Append(const std::string& path, const void* data, size_t len) {
  // O_APPEND moves to the current end of the file at each write, so appends from several
  // descriptors do not overwrite one another.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, static_cast<const uint8_t*>(data), len);
  if (::close(fd) != 0) ok = false;
  return ok;
}

bool File_Read(const std::string& path, std::vector<uint8_t>& out, size_t max_bytes,
               bool* truncated) {
  out.clear();
  if (truncated != nullptr) *truncated = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // A folder can be opened read-only, so it has to be turned away here rather than by open.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  uint8_t chunk[4096];
  for (;;) {
    size_t want = sizeof chunk;
    // out never grows past max_bytes, so the subtraction cannot wrap. With max_bytes 5000 the
    // first read asks for 4096 bytes and, if that is filled, the second for 904.
    if (out.size() + want > max_bytes) want = max_bytes - out.size();
    if (want == 0) {
      // One more byte tells whether the file goes on.
      uint8_t probe = 0;
      ssize_t n = ::read(fd, &probe, 1);
      if (n > 0 && truncated != nullptr) *truncated = true;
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
  }
  // The stack buffer still holds file content, so it is wiped on this path and on the read error
  // path; the copy in out is left to the caller.
  SecureZero(chunk, sizeof chunk);
  ::close(fd);
  return true;
}

bool File_WriteAtomic(const std::string& path, const void* data, size_t len) {
  static std::atomic<unsigned> counter{0};
  size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".tmp-%d-%u", static_cast<int>(getpid()),
                counter.fetch_add(1));
  // The temporary file shares the target's folder because rename cannot cross file systems.
  // Process id and counter keep names apart between processes and threads: "/a/b.ini" in process
  // 12 first gives "/a/.b.ini.tmp-12-0".
  std::string tmp = folder + "/." + BaseName(path) + suffix;
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, static_cast<const uint8_t*>(data), len);
  // The data must reach the disk before the rename; otherwise a crash could leave the new name on
  // incomplete content.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
  // After any failure the target still has its old content, and only the temporary file is
  // removed.
  if (!ok) ::unlink(tmp.c_str());
  return ok;
}

bool File_Delete(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool File_Exists(const std::string& path) {
  struct stat st {};
  // A folder at this path counts as no file.
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool Dir_Create(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0) return true;
  struct stat st {};
  // errno is tested first because the stat call may overwrite it. An existing folder is success;
  // an existing file of that name is not.
  return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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
  // The root folder is the one home that keeps its slash; joining it plainly would give
  // "//Documents".
  out = base == "/" ? "/Documents" : base + "/Documents";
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
