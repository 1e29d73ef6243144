#pragma once
// Local state: the data folder and its daily log, the configuration store (vork.ini and the
// registry), the record files, and the text and memory utilities that every area uses.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vork {

// ---------------------------------------------------------------- control bytes

// The control bytes of telegrams, packets and record containers, defined once.
namespace ctl {
constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kSi = 0x0F;
constexpr uint8_t kDc1 = 0x11;
constexpr uint8_t kNak = 0x15;
constexpr uint8_t kEm = 0x19;
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kFs = 0x1C;
constexpr uint8_t kGs = 0x1D;
constexpr uint8_t kRs = 0x1E;
}  // namespace ctl

// ---------------------------------------------------------------- library version

// The library's version as its log lines and the card block show it, and its version code
// (the shop block, Vork_GetVersion, the key download).
constexpr char kLibraryVersionText[] = "5.2.1.4";
constexpr char kLibraryVersionCode[] = "D5214";

// ---------------------------------------------------------------- data folder and daily log

// The data-folder paths, built once per process by Paths_Init. Each is at most 259 characters
// and separated by platform::kPathSeparator; all are empty until Paths_Init has run.
constexpr size_t kPathCapacity = 260;
struct DataPaths {
  char product_folder[kPathCapacity];  // <documents>/VORK/
  char data_folder[kPathCapacity];     // <documents>/VORK/VorkDLL/
  char ini_path[kPathCapacity];        // data folder + "vork.ini"
  char log_folder[kPathCapacity];      // data folder + "LOG/"
  char log_prefix[kPathCapacity];      // data folder + "LOG/log"
  char trlog_folder[kPathCapacity];    // data folder + "TRLOG/"
  int ready;
};
const DataPaths& Paths();
int Paths_Init();
// True when Paths_Init has run and the data folder and its LOG folder are there as folders
// (created again when missing) in which this process may create files: the paths that keep
// state (counters, flags, reversal records) refuse before sending when it is false. False, for
// instance, when HOME names a file or a place where no folder can be made.
bool Paths_DataFolderReady();

// Appends one line "[hh:mm:ss][pid]text" CR LF to today's log; an empty text writes CR LF alone.
void Log_Write(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "[hh:mm:ss][pid]text" without CR LF; an empty text writes CR LF.
void Log_WriteNoEol(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The text alone; an empty text writes CR LF.
void Log_WriteRaw(const char* format, ...) __attribute__((format(printf, 1, 2)));
// 0 equal, 1 a sorts after b, 2 a sorts before b (signed bytes, then length).
int Log_CompareNames(const char* a, const char* b);

int Main_GetPathImpl(const char* module_name, char* out);
int DeleteLogImpl(int months);
int DelLogImpl(int year, int month, int day);

// ---------------------------------------------------------------- configuration store

enum class RegRoot { kCurrentUser };

constexpr int kIniReadCapacity = 1024;
// Section rule: "" -> "VORK", longer than 100 characters -> its first 100.
int Ini_ReadString(const char* section, const char* key, const char* ini_path, char* out);
// Writes (value nullptr: deletes) the key; true when the file holds the value afterwards.
bool Ini_WriteString(const char* section, const char* key, const char* ini_path,
                     const char* value);
// Zero-fills out (size bytes) and reads the value into it: its byte count, or -1 when the key or
// value is missing or the value has size bytes or more (so every value read is terminated).
int Reg_ReadValue(RegRoot root, const char* subkey, const char* value_name, void* out, int size);
// Creates the key and stores the value: type 4 the number (4 bytes), type 3 byte_count bytes (at
// most 1,024), any other type the text without its NUL. 0, or -1 (logged) when it fails.
int Reg_WriteValue(RegRoot root, const char* subkey, const char* value_name, int type,
                   const char* text, const void* bytes, int byte_count, uint32_t number);
int Reg_DeleteValue(RegRoot root, const char* subkey, const char* value_name);
int Reg_DeleteKey(RegRoot root, const char* subkey);

// ---------------------------------------------------------------- text and memory utilities

// Two uppercase digits per byte; writes 2*len characters and no NUL (out holds 2*len+1).
void Hex_FromBytes(const uint8_t* bytes, int len, char* out);
void Hex_DecodePairs(const char* text, int len, uint8_t* out);
int Hex_ToBytes(const char* text, int len, uint8_t* out);
int Str_FindNth(const uint8_t* buffer, int last, uint8_t c, int n);
int Mem_FindText(const uint8_t* data, int len, const char* needle, int nlen);
int Str_TrimRight(char* text);
int Mem_Wipe(void* buffer, size_t size);

// A heap work buffer that is wiped (Mem_Wipe) on every exit of its scope.
class WipedBuffer {
 public:
  explicit WipedBuffer(size_t size);
  ~WipedBuffer();
  WipedBuffer(const WipedBuffer&) = delete;
  WipedBuffer& operator=(const WipedBuffer&) = delete;
  uint8_t* data() { return data_; }
  char* chars() { return reinterpret_cast<char*>(data_); }
  size_t size() const { return size_; }

 private:
  uint8_t* data_;
  size_t size_;
};

// A fixed-size work area (on the stack or in a record) that is wiped when it goes out of scope.
template <size_t N>
struct WipedArray {
  uint8_t bytes[N] = {};
  WipedArray() = default;
  WipedArray(const WipedArray&) = delete;
  WipedArray& operator=(const WipedArray&) = delete;
  ~WipedArray() { Mem_Wipe(bytes, N); }
  char* chars() { return reinterpret_cast<char*>(bytes); }
};

// Wipes the bytes of a vector when the scope ends (for data read by the platform layer).
class WipeOnExit {
 public:
  explicit WipeOnExit(std::vector<uint8_t>& v) : v_(v) {}
  ~WipeOnExit() { Mem_Wipe(v_.data(), v_.size()); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  std::vector<uint8_t>& v_;
};

}  // namespace vork

#include "state/records.h"
