// The daily log and the two log-retention calls.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "state/state.h"

namespace vork {
namespace {

// Appends formatted text to a file named after the current date, and deletes such files once they
// are old enough. The three public writers differ in buffer size and line form and share WriteLog,
// which takes the file name from Paths(), so Paths_Init has to run first for the log to land in
// the data folder. The two delete calls run it themselves and log their own progress.
// DeleteLogImpl works on a folder under the current directory and compares whole names, while
// DelLogImpl works on the data folder's log folder and compares the date digits.
constexpr size_t kLineBuffer = 16384;  // Log_Write
constexpr size_t kPieceBuffer = 5000;  // Log_WriteNoEol, Log_WriteRaw

enum class LineForm { kLine, kNoEol, kRaw };

// Most lines fit this area on the stack; a longer one is formatted again into one of its size.
constexpr size_t kShortLine = 2048;

// Formats the text (a longer text is cut at buffer_size - 1 characters) behind the line's head
// and appends the line to the log file of the clock's date, in one write. The text ends at its
// first NUL; the areas are wiped when the line is written.
void WriteLog(LineForm form, size_t buffer_size, const char* format, va_list args) {
  platform::LocalTime now = platform::Clock_Now();
  char name[kPathCapacity + 16];
  std::snprintf(name, sizeof name, "%s%.4d%.2d%.2d.txt", Paths().log_prefix, now.year, now.month,
                now.day);
  char head[64];
  size_t head_len = 0;
  if (form != LineForm::kRaw) {
    const int n = std::snprintf(head, sizeof head, "[%.2d:%.2d:%.2d][%d]", now.hour, now.minute,
                                now.second, platform::ProcessId());
    head_len = n > 0 ? static_cast<size_t>(n) : 0;
  }

  WipedArray<kShortLine> stack_area;
  uint8_t* area = stack_area.bytes;
  size_t room = kShortLine - head_len - 2;  // the text, its NUL, and CR LF replacing the NUL
  va_list again;
  va_copy(again, args);
  const int wanted = std::vsnprintf(stack_area.chars() + head_len, room, format, args);
  size_t text_len = wanted > 0 ? static_cast<size_t>(wanted) : 0;
  if (text_len > buffer_size - 1) text_len = buffer_size - 1;
  std::vector<uint8_t> long_area;
  WipeOnExit long_wipe(long_area);
  if (text_len >= room) {
    long_area.resize(head_len + text_len + 3);
    area = long_area.data();
    room = text_len + 1;
    std::vsnprintf(reinterpret_cast<char*>(area) + head_len, room, format, again);
  }
  va_end(again);
  text_len = strnlen(reinterpret_cast<const char*>(area) + head_len, text_len);

  if (text_len == 0) {
    platform::File_Append(name, "\r\n", 2);
    return;
  }
  std::memcpy(area, head, head_len);
  size_t total = head_len + text_len;
  if (form == LineForm::kLine) {
    area[total++] = '\r';
    area[total++] = '\n';
  }
  platform::File_Append(name, area, total);
}

bool HasLogPrefix(const std::string& name) { return name.compare(0, 3, "log") == 0; }

// The value of up to count characters of name from index start, read the way atoi reads a text:
// leading digits only, none gives 0.
int LeadingNumber(const std::string& name, size_t start, size_t count) {
  // substr throws when start lies beyond the end, so a short name is answered here: for "log2024",
  // a month read from index 7 gives 0.
  if (start >= name.size()) return 0;
  std::string part = name.substr(start, count);
  return std::atoi(part.c_str());
}

}  // namespace

void Log_Write(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteLog(LineForm::kLine, kLineBuffer, format, args);
  va_end(args);
}

void Log_WriteNoEol(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteLog(LineForm::kNoEol, kPieceBuffer, format, args);
  va_end(args);
}

void Log_WriteRaw(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteLog(LineForm::kRaw, kPieceBuffer, format, args);
  va_end(args);
}

int Log_CompareNames(const char* a, const char* b) {
  size_t la = std::strlen(a), lb = std::strlen(b);
  size_t n = la < lb ? la : lb;
  for (size_t i = 0; i < n; ++i) {
    // The cast fixes the order on platforms where plain char is unsigned: bytes from 0x80 up count
    // as negative and sort before ASCII.
    auto ca = static_cast<signed char>(a[i]);
    auto cb = static_cast<signed char>(b[i]);
    if (ca > cb) return 1;
    if (ca < cb) return 2;
  }
  // One name is a prefix of the other here, so the longer one sorts after: "log1" against "log"
  // gives 1.
  if (la == lb) return 0;
  return la > lb ? 1 : 2;
}

int Main_GetPathImpl(const char* module_name, char* out) {
  std::string file;
  out[0] = '\0';
  if (!platform::ModuleFileName(module_name, file)) return 0;
  size_t slash = file.find_last_of(platform::kPathSeparators);
  std::string folder = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
  if (folder.size() >= kPathCapacity) return 0;  // does not fit the caller's 260 bytes
  std::memcpy(out, folder.c_str(), folder.size() + 1);
  return static_cast<int>(folder.size());
}

int DeleteLogImpl(int months) {
  Paths_Init();
  Log_Write("[DeleteLog][Mon : %d ]", months);
  if (months <= 0 || months > 120) {
    Log_Write("[Error][iMon Range is (0 < iMon <= 120) ]");
    return -1;
  }
  platform::LocalTime today = platform::Clock_Now();
  int year, month;
  if (months < today.month) {
    year = today.year;
    month = today.month - months;
  } else {
    year = today.year - 1 - (months - today.month) / 12;
    month = 12 - (months - today.month) % 12;
  }
  char cutoff[64];
  std::snprintf(cutoff, sizeof cutoff, "log%04d%02d%02d.txt", year, month, today.day);
  Log_Write("[Delete Day][%s]", cutoff);

  // The folder "Log" of the current directory, its name matched without regard to case.
  std::vector<platform::DirEntry> cwd;
  std::string folder;
  if (platform::Dir_List(".", cwd)) {
    for (const auto& e : cwd) {
      if (e.is_dir && e.name.size() == 3 && (e.name[0] | 0x20) == 'l' && (e.name[1] | 0x20) == 'o' &&
          (e.name[2] | 0x20) == 'g') {
        folder = std::string(".") + platform::kPathSeparator + e.name + platform::kPathSeparator;
        break;
      }
    }
  }
  std::vector<platform::DirEntry> entries;
  if (folder.empty() || !platform::Dir_List(folder, entries)) return -2;
  int count = 0;
  for (const auto& e : entries) {
    if (e.name == "." || e.name == ".." || e.is_dir) continue;
    if (Log_CompareNames(cutoff, e.name.c_str()) != 1) continue;
    if (!HasLogPrefix(e.name)) continue;
    std::string path = folder + e.name;
    platform::File_Delete(path);
    Log_Write("[%s is delete]", path.c_str());
    ++count;
  }
  Log_Write("[Delete Log][Cnt : %d]", count);
  return count;
}

// Deletes the logs up to and including the given date: for 2024-03-15, log20240315.txt goes and
// log20240316.txt stays. Returns the count, -1 for a date out of range or -2 when the folder
// cannot be listed. Day 31 is accepted for every month, since the parts are just compared as
// numbers.
int DelLogImpl(int year, int month, int day) {
  Paths_Init();
  if (year <= 1900 || year > 2099) {
    Log_Write("[Error][iYear Range is (1900 < iYear <= 2099) ]");
    return -1;
  }
  if (month <= 0 || month > 12) {
    Log_Write("[Error][iMon Range is (0 < iMon <= 12) ]");
    return -1;
  }
  if (day <= 0 || day > 31) {
    Log_Write("[Error][iDay Range is (0 < iMon <= 31) ]");
    return -1;
  }
  std::vector<platform::DirEntry> entries;
  const std::string folder = Paths().log_folder;
  if (folder.empty() || !platform::Dir_List(folder, entries)) return -2;
  int count = 0;
  for (const auto& e : entries) {
    if (e.name == "." || e.name == ".." || e.is_dir || !HasLogPrefix(e.name)) continue;
    // In "log20240315.txt" the year starts at index 3, the month at 7 and the day at 9.
    int y = LeadingNumber(e.name, 3, 4);
    int m = LeadingNumber(e.name, 7, 2);
    int d = LeadingNumber(e.name, 9, 2);
    if (y < year || (y == year && m < month) || (y == year && m == month && d <= day)) {
      platform::File_Delete(folder + e.name);
      ++count;
    }
  }
  Log_Write("[Delete Log][Cnt : %d]", count);
  return count;
}

}  // namespace vork
