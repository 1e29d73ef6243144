#pragma once
// The operating system, as the rest of the library sees it. Nothing outside src/platform/
// includes a system header for files, folders, time, processes, profiles or the registry: it
// calls these functions. The interface uses only standard C++ types so that another backend
// (Win32) can replace src/platform/posix/ without touching the subsystems.
//
// Paths are byte strings. Their separator is kPathSeparator: '/' on POSIX, '\\' on Windows,
// where a path is also split at '/', which the system takes as a separator too.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vork::platform {

#if defined(_WIN32)
inline constexpr char kPathSeparator = '\\';
inline constexpr const char* kPathSeparators = "\\/";
#else
inline constexpr char kPathSeparator = '/';
inline constexpr const char* kPathSeparators = "/";
#endif

// ---------------------------------------------------------------- files and folders

// What these functions create is private to the user: files 0600, folders 0700.
//
// Appends len bytes to the file (created when missing) with one write on a descriptor opened for
// appending, so that lines of several threads and processes never cut into each other; false
// when the file does not open or the write fails.
bool File_Append(const std::string& path, const void* data, size_t len);
// Reads at most max_bytes of a regular file into out. The file is opened without blocking, so a
// FIFO or a device never holds the caller, and anything but a regular file (as the opened file
// says) reads as not opened. Returns false when the file does not open; a file larger than
// max_bytes gives its first max_bytes bytes and sets *truncated.
bool File_Read(const std::string& path, std::vector<uint8_t>& out, size_t max_bytes,
               bool* truncated = nullptr);
// Replaces the file's content: written to a temporary file in the same folder, flushed to the
// disk, renamed over the file and the folder flushed, so that a reader sees the old or the new
// content, never a part, and the new content survives a power cut once this returns true.
// (Windows cannot flush a folder: there the rename is a write-through one, MOVEFILE_WRITE_THROUGH.)
// Temporary files in that folder left by a writer that was killed are removed first; those of
// live writers stay.
bool File_WriteAtomic(const std::string& path, const void* data, size_t len);
// Deletes the file and flushes its folder; false when it could not be deleted (or is missing).
bool File_Delete(const std::string& path);
// True for an existing entry that is not a folder.
bool File_Exists(const std::string& path);
// Creates one folder (its parent must exist); true when it exists afterwards.
bool Dir_Create(const std::string& path);
// True when the path is a folder in which this process may create files.
bool Dir_IsWritable(const std::string& path);

// An exclusive lock across processes and threads, held from construction to destruction, on a
// lock file that is created when missing and never removed. held() is false when the lock file
// could not be had; the caller then must not go on as if it held the lock.
class FileLock {
 public:
  explicit FileLock(const std::string& lock_path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return handle_ >= 0; }

 private:
  intptr_t handle_ = -1;
};

struct DirEntry {
  std::string name;
  bool is_dir = false;
};
// Lists the entries of a folder, "." and ".." included as the Windows listing gives them.
// false when the folder cannot be listed.
bool Dir_List(const std::string& path, std::vector<DirEntry>& out);

// ---------------------------------------------------------------- the user's folders and modules

// The user's documents folder, without a trailing separator. POSIX: the home folder (HOME, else
// the password database) followed by "/Documents", created (0700) when it is missing, as the
// Windows shell folder always exists (whether that worked is for the caller to find out);
// Windows: the shell's documents folder (CSIDL_PERSONAL), made again by the shell when it is
// missing. false when there is none.
bool DocumentsFolder(std::string& out);
// The full file name of a loaded module. module_name == nullptr: this library itself. Otherwise
// the loaded object whose base name equals module_name (ASCII case ignored); when none is loaded,
// the file of the running program.
bool ModuleFileName(const char* module_name, std::string& out);

// ---------------------------------------------------------------- clock, sleep, process

struct LocalTime {
  int year = 0;    // e.g. 2026
  int month = 0;   // 1..12
  int day = 0;     // 1..31
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59
  int second = 0;  // 0..60
  int millisecond = 0;
  int weekday = 0;  // 0 = Sunday
};
// The local time of day and date, read once.
LocalTime Clock_Now();
// Seconds since 1970-01-01 UTC (the C runtime's time()).
int64_t Clock_EpochSeconds();
// Milliseconds of a monotonic clock, wrapping at 2^32 (GetTickCount).
uint32_t Clock_TickMs();
void Sleep_Ms(uint32_t ms);
int ProcessId();

// ---------------------------------------------------------------- memory

// Writes zeros over len bytes in a way the compiler cannot drop.
void SecureZero(void* p, size_t len);

// ---------------------------------------------------------------- profile (INI) files

// GetPrivateProfileStringA semantics: sections and keys compare without regard to ASCII case,
// blanks around names and values are trimmed, a value in a matching pair of quotes loses them;
// the value (or the default, when the file, section or key is missing) is copied cut at size-1
// characters with its NUL. Returns the number of characters copied, without the NUL; size <= 0
// writes nothing and returns 0; a nullptr default reads as "". Files are read whole up to 1 MiB:
// a larger file reads as missing and is never rewritten (src/platform/profile.cpp).
int Profile_ReadString(const char* section, const char* key, const char* default_value,
                       char* out, int size, const std::string& path);
// WritePrivateProfileStringA semantics: creates the file, the section and the key when missing,
// keeps every other line, writes CR LF line ends. value == nullptr deletes the key. The file is
// replaced atomically. Each write is exclusive across processes and threads: it holds the lock
// file "." + the file's name + ".lock" beside the file from its read to its rename, so that two
// writers of different keys never lose each other's line. false when the file cannot be written
// (or the lock cannot be had), and (file untouched) for a section,
// key or value holding CR or LF, or a key holding '=' or starting with '[' or ';'.
bool Profile_WriteString(const char* section, const char* key, const char* value,
                         const std::string& path);

// ---------------------------------------------------------------- registry (HKEY_CURRENT_USER)

// Key paths are relative to HKEY_CURRENT_USER, components separated by '\\' (empty components
// from a leading, trailing or doubled '\\' are ignored). Key and value names compare without
// regard to ASCII case and may hold any byte but NUL; value names may hold '\\'. Key names hold
// at most 255 bytes, value names 16,383, values 1 MiB; the on-disk form of the POSIX store is
// described in src/platform/posix/registry.cpp.
enum : uint32_t {
  kRegSz = 1,
  kRegBinary = 3,
  kRegDword = 4,
};

enum class RegStatus {
  kOk,
  kNoKey,      // the key does not exist
  kNoValue,    // the key exists, the value does not
  kTooLarge,   // the value is larger than the buffer; *size holds its size
  kBadName,    // a name that cannot be stored (too long)
  kIoError,
};

// Creates the key and every missing parent (RegCreateKeyEx).
RegStatus Registry_CreateKey(const std::string& key_path);
// Whether the key exists (RegOpenKeyEx).
RegStatus Registry_OpenKey(const std::string& key_path);
// Reads a value into buf (capacity cap). On kOk *size is its byte count and *type its type;
// on kTooLarge *size is its byte count and buf is not written.
RegStatus Registry_QueryValue(const std::string& key_path, const std::string& value_name,
                              void* buf, size_t cap, uint32_t* type, size_t* size);
// Stores a value of the given type and exact byte count; the key must exist (kNoKey); a value
// over 1 MiB is refused (kTooLarge).
RegStatus Registry_SetValue(const std::string& key_path, const std::string& value_name,
                            uint32_t type, const void* data, size_t len);
RegStatus Registry_DeleteValue(const std::string& key_path, const std::string& value_name);
// Deletes a key with its values; a key that has subkeys is not deleted (kIoError).
RegStatus Registry_DeleteKey(const std::string& key_path);
// The names of the key's subkeys, as they were created.
RegStatus Registry_EnumSubkeys(const std::string& key_path, std::vector<std::string>& out);

// ---------------------------------------------------------------- sockets (IPv4 TCP)

// A socket is an int descriptor; -1 is "no socket" (0 is a valid descriptor). Addresses are
// dotted IPv4 texts, converted without name resolution. Nothing here keeps state.

// The process-wide socket start-up (WSAStartup 2.2 on Windows); POSIX needs none and says true.
bool Socket_Startup();
// A new IPv4 stream socket (close-on-exec), or -1.
int Socket_Create();

enum class ConnectStatus {
  kConnected,
  kFailedAtOnce,  // the connect failed before any wait (also: an address text that is no IPv4)
  kTimedOut,      // not connected within the time-out
  kFailed,        // the wait or the connection failed (refused, unreachable ...)
};
// Connects socket to address:port without blocking longer than timeout_ms (0 or less: no
// limit): a non-blocking connect, a wait for writability, then the socket's pending error. The
// socket is back in blocking mode afterwards.
ConnectStatus Socket_Connect(int socket, const char* dotted_ipv4, uint16_t port, int timeout_ms);
// Sends all len bytes (never raising SIGPIPE). Returns len, or -1 when a send fails part-way.
int Socket_SendAll(int socket, const void* data, size_t len);
enum : int {
  kSocketClosed = 0,     // the peer closed the connection
  kSocketError = -1,     // the receive failed
  kSocketTimedOut = -2,  // nothing became readable within the time-out, or the wait failed
};
// Waits at most timeout_ms (0: only looks) for the socket to become readable, then receives at
// most cap bytes once. Returns the count (> 0), or one of the three values above.
int Socket_Receive(int socket, void* buf, size_t cap, int timeout_ms);
// Shuts the connection down in both directions.
void Socket_Shutdown(int socket);
void Socket_Close(int socket);

}  // namespace vork::platform
