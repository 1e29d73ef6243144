// Files, folders, the documents folder and module file names on Windows (ANSI calls).
//
// The contracts of platform.h, in their Windows forms:
// - durable replace: FlushFileBuffers of the temporary file, then MoveFileExA with
//   MOVEFILE_WRITE_THROUGH, which returns once the rename is on the disk. Windows has no call
//   that flushes a folder: the write-through rename is the durable rename there, and the folder
//   sync hook is told after it (and after DeleteFileA);
// - private files: the files and folders keep the default ACLs they inherit, which give the
//   user's profile (where the documents folder is) to the user, the system and administrators
//   only; nothing here widens or narrows them;
// - the lock beside a profile file: LockFileEx on a handle of the lock file, a handle of its own
//   per lock, so that two threads of one process exclude each other as two processes do;
// - a writer is alive while OpenProcess(SYNCHRONIZE) opens its id and the handle is not
//   signalled.
#include "platform/win32/win32.h"

#include <shlobj.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/backend.h"
#include "platform/platform.h"

namespace vork::platform {
namespace {

using backend::kTempMarker;

// A sharing violation (another process holds the file open without FILE_SHARE_DELETE, a virus
// scanner, an indexer) is brief: the replace is tried again for about a second.
constexpr int kReplaceTries = 20;
constexpr DWORD kReplacePauseMs = 50;

bool WriteAll(HANDLE h, const uint8_t* p, size_t len) {
  while (len > 0) {
    DWORD chunk = len > 0x40000000u ? 0x40000000u : static_cast<DWORD>(len);
    DWORD written = 0;
    if (!WriteFile(h, p, chunk, &written, nullptr) || written == 0) return false;
    p += written;
    len -= written;
  }
  return true;
}

HANDLE OpenForWrite(const std::string& path, DWORD access, DWORD disposition) {
  return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of(kPathSeparators);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of(kPathSeparators);
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

namespace backend {
bool ProcessGone(int pid) {
  if (pid <= 0) return false;
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (h == nullptr) {
    // No such process; a process this user may not open (another user's) is taken as alive.
    return GetLastError() == ERROR_INVALID_PARAMETER;
  }
  // An ended process whose handle someone still holds keeps its id: signalled means gone.
  bool gone = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
  CloseHandle(h);
  return gone;
}
}  // namespace backend

bool File_Append(const std::string& path, const void* data, size_t len) {
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end of the file. Windows
  // makes such a write atomic, Wine does not (appenders of several threads or processes there
  // overwrite each other's lines now and then): each append also holds an exclusive lock of
  // one byte far beyond any end of file, where it blocks no reader, so that appenders of every
  // process and thread take turns. (FILE_READ_DATA: a lock needs read or write access.)
  HANDLE h = OpenForWrite(path, FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE, OPEN_ALWAYS);
  if (h == INVALID_HANDLE_VALUE) return false;
  OVERLAPPED turn {};
  turn.OffsetHigh = 0x7FFFFFFF;
  bool ok = LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn) != 0;
  if (ok) {
    ok = WriteAll(h, static_cast<const uint8_t*>(data), len);
    UnlockFileEx(h, 0, 1, 0, &turn);
  }
  if (!CloseHandle(h)) ok = false;
  return ok;
}

bool File_Read(const std::string& path, std::vector<uint8_t>& out, size_t max_bytes,
               bool* truncated) {
  out.clear();
  if (truncated != nullptr) *truncated = false;
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // Opening a file does not wait on Windows (a pipe without a free instance fails at once, a
  // folder does not open without FILE_FLAG_BACKUP_SEMANTICS); only a regular disk file is read
  // (no folder, pipe, console or device).
  BY_HANDLE_FILE_INFORMATION info {};
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(h);
    return false;
  }
  uint8_t chunk[4096];
  bool ok = true;
  for (;;) {
    size_t want = sizeof chunk;
    if (out.size() + want > max_bytes) want = max_bytes - out.size();
    if (want == 0) {
      // One more byte tells whether the file goes on.
      uint8_t probe = 0;
      DWORD n = 0;
      if (ReadFile(h, &probe, 1, &n, nullptr) && n > 0 && truncated != nullptr) *truncated = true;
      break;
    }
    DWORD n = 0;
    if (!ReadFile(h, chunk, static_cast<DWORD>(want), &n, nullptr)) {
      ok = false;
      break;
    }
    if (n == 0) break;
    out.insert(out.end(), chunk, chunk + n);
  }
  SecureZero(chunk, sizeof chunk);
  CloseHandle(h);
  if (!ok) out.clear();
  return ok;
}

bool File_WriteAtomic(const std::string& path, const void* data, size_t len) {
  static std::atomic<unsigned> counter{0};
  const std::string folder = FolderOf(path);
  // Temporary files of writers that were killed (they may hold a whole record) go first; those
  // of live processes, this one included, stay.
  backend::RemoveStaleTemporaryFiles(folder);
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, "%s%lu-%u", kTempMarker,
                static_cast<unsigned long>(GetCurrentProcessId()), counter.fetch_add(1));
  std::string tmp = folder + kPathSeparator + "." + BaseName(path) + suffix;
  HANDLE h = OpenForWrite(tmp, GENERIC_WRITE, CREATE_NEW);
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
    // Left by an earlier process of the same id: this process owns the count, so it is stale.
    DeleteFileA(tmp.c_str());
    h = OpenForWrite(tmp, GENERIC_WRITE, CREATE_NEW);
  }
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = WriteAll(h, static_cast<const uint8_t*>(data), len);
  if (ok && !FlushFileBuffers(h)) ok = false;
  if (!CloseHandle(h)) ok = false;
  if (ok) {
    ok = false;
    for (int attempt = 0; attempt < kReplaceTries; ++attempt) {
      if (MoveFileExA(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ok = true;
        break;
      }
      DWORD err = GetLastError();
      if (err != ERROR_SHARING_VIOLATION && err != ERROR_ACCESS_DENIED && err != ERROR_LOCK_VIOLATION)
        break;
      ::Sleep(kReplacePauseMs);
    }
  }
  if (!ok) {
    DeleteFileA(tmp.c_str());
    return false;
  }
  // The write-through rename is on the disk: as far as Windows goes, the folder is flushed.
  backend::ReportFolderSynced(folder);
  return true;
}

bool File_Delete(const std::string& path) {
  if (!DeleteFileA(path.c_str())) return false;
  backend::ReportFolderSynced(FolderOf(path));
  return true;
}

bool File_Exists(const std::string& path) {
  DWORD attrs = GetFileAttributesA(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool Dir_Create(const std::string& path) {
  if (CreateDirectoryA(path.c_str(), nullptr)) return true;
  DWORD attrs = GetFileAttributesA(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool Dir_IsWritable(const std::string& path) {
  DWORD attrs = GetFileAttributesA(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
  // Whether this process may create files there is for the ACLs to say (the read-only attribute
  // of a folder means nothing to the system): a file is created and removed again. It is named
  // as a writer's temporary file and gone with its handle, also when the process is killed.
  static std::atomic<unsigned> counter{0};
  char name[64];
  std::snprintf(name, sizeof name, ".writable%s%lu-%u", kTempMarker,
                static_cast<unsigned long>(GetCurrentProcessId()), counter.fetch_add(1));
  std::string probe = path;
  if (probe.empty() || std::strchr(kPathSeparators, probe.back()) == nullptr)
    probe.push_back(kPathSeparator);
  probe += name;
  HANDLE h = CreateFileA(probe.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

FileLock::FileLock(const std::string& lock_path) {
  HANDLE h = CreateFileA(lock_path.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  // A lock of the handle: another handle (another FileLock of this process, or another
  // process) waits here until it is released.
  OVERLAPPED at {};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
    CloseHandle(h);
    return;
  }
  handle_ = reinterpret_cast<intptr_t>(h);
}

FileLock::~FileLock() {
  if (handle_ < 0) return;
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  OVERLAPPED at {};
  UnlockFileEx(h, 0, 1, 0, &at);
  CloseHandle(h);
}

bool Dir_List(const std::string& path, std::vector<DirEntry>& out) {
  out.clear();
  std::string pattern = path;
  if (pattern.empty() || std::strchr(kPathSeparators, pattern.back()) == nullptr)
    pattern.push_back(kPathSeparator);
  pattern.push_back('*');
  WIN32_FIND_DATAA found {};
  HANDLE h = FindFirstFileA(pattern.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) {
    // An empty folder still lists "." and ".." on Windows; no entry at all means no folder.
    return false;
  }
  do {
    DirEntry entry;
    entry.name = found.cFileName;
    entry.is_dir = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    out.push_back(std::move(entry));
  } while (FindNextFileA(h, &found));
  FindClose(h);
  return true;
}

bool DocumentsFolder(std::string& out) {
  // The shell's folder exists on any ordinary profile; one that was removed is made again by the
  // shell (CSIDL_FLAG_CREATE). When it cannot be made, its name is still given (without the
  // check that it exists): whether the data folder can be had is for the caller to find out.
  char buf[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathA(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr,
                              SHGFP_TYPE_CURRENT, buf)) &&
      FAILED(SHGetFolderPathA(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_DONT_VERIFY, nullptr,
                              SHGFP_TYPE_CURRENT, buf))) {
    return false;
  }
  if (buf[0] == '\0') return false;
  std::string folder = buf;
  while (folder.size() > 3 && std::strchr(kPathSeparators, folder.back()) != nullptr) folder.pop_back();
  out = folder;
  return true;
}

namespace {

bool FileNameOf(HMODULE module, std::string& out) {
  char buf[MAX_PATH + 1] = {};
  DWORD n = GetModuleFileNameA(module, buf, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return false;  // failed, or cut
  out.assign(buf, n);
  return true;
}

}  // namespace

bool ModuleFileName(const char* module_name, std::string& out) {
  if (module_name == nullptr) {
    HMODULE self = nullptr;
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCSTR>(&ModuleFileName), &self) &&
        FileNameOf(self, out)) {
      return true;
    }
    return FileNameOf(nullptr, out);
  }
  // A name with a folder part would make the loader look elsewhere: only a base name is asked
  // for (case is ignored by the loader itself).
  HMODULE found = nullptr;
  if (module_name[0] != '\0' && std::strpbrk(module_name, kPathSeparators) == nullptr &&
      GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, module_name, &found) &&
      FileNameOf(found, out)) {
    return true;
  }
  return FileNameOf(nullptr, out);
}

}  // namespace vork::platform
