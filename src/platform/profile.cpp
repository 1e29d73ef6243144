// Profile (INI) files, the same code on every system, with the behaviour of GetPrivateProfileStringA and
// WritePrivateProfileStringA.
//
// A file is a sequence of lines ended by LF or CR LF (the last one may have no end). After
// leading blanks (space, tab) a line is
//   - a section header: '[' name ']' (the last ']' of the line closes it; text after it is
//     ignored; blanks around the name are trimmed);
//   - a comment: ';' and anything;
//   - a key line: key '=' value (split at the first '='; blanks around key and value trimmed);
//   - anything else (blank lines, text without '='), which is kept and never matches.
// Lines before the first header belong to no section. Sections and keys compare without regard
// to ASCII case; the first matching section, and the first matching key in it, win.
//
// Bounds: a file is read whole into memory, at most kMaxFileBytes (1 MiB); lines may be of any
// length within it. A larger file reads as missing (the default) and is never rewritten (the
// write fails and the file stays as it is), so nothing past the bound can be lost; a write whose
// result would pass the bound fails the same way.
//
// Writers exclude each other through the lock file "." + name + ".lock" beside the file (kept);
// readers take no lock, since the file is only ever replaced by a rename.
//
// Writes refuse (false, file untouched) a missing or empty section or key, a CR or LF in the
// section, key or value (it would add lines), and a key holding '=' or starting with '[' or ';'
// (it would read back as another line).
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/names.h"

namespace vork::platform {
namespace {

constexpr size_t kMaxFileBytes = size_t{1} << 20;
constexpr std::string_view kEol = "\r\n";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// One line of the file: its content [begin, end) without the line end, and the start of the
// next line. ended: the line has an LF.
struct Line {
  size_t begin = 0, end = 0, next = 0;
  bool ended = false;
};

bool NextLine(std::string_view data, size_t pos, Line& line) {
  if (pos >= data.size()) return false;
  size_t lf = data.find('\n', pos);
  line.begin = pos;
  line.ended = lf != std::string_view::npos;
  line.next = line.ended ? lf + 1 : data.size();
  line.end = line.ended ? lf : data.size();
  if (line.end > line.begin && data[line.end - 1] == '\r') --line.end;
  return true;
}

// Ends the last line of out, which has no LF. A CR already there is the first half of its line
// end (the reader takes it as such), so only the LF is added.
void EndLastLine(std::string& out) {
  if (!out.empty() && out.back() == '\r') {
    out.push_back('\n');
  } else {
    out.append(kEol);
  }
}

enum class Kind { kOther, kSection, kKey };

struct Parsed {
  Kind kind = Kind::kOther;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // key lines: the value, trimmed
};

Parsed Classify(std::string_view content) {
  Parsed p;
  std::string_view t = Trim(content);
  if (t.empty() || t.front() == ';') return p;
  if (t.front() == '[') {
    size_t close = t.rfind(']');
    if (close == std::string_view::npos) return p;
    p.kind = Kind::kSection;
    p.name = Trim(t.substr(1, close - 1));
    return p;
  }
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return p;
  p.kind = Kind::kKey;
  p.name = Trim(t.substr(0, eq));
  p.value = Trim(t.substr(eq + 1));
  return p;
}

// Where a key stands in the file, as far as a read or a write needs it.
struct Lookup {
  bool section_found = false;
  size_t insert_at = 0;  // after the section's last key line (or its header when it has none)
  bool insert_needs_eol = false;  // the line before insert_at has no line end
  bool key_found = false;
  Line key_line;
  size_t key_name_end = 0;  // offset just past the key's name in the file
  std::string_view value;
};

Lookup Find(std::string_view data, std::string_view section, std::string_view key) {
  Lookup r;
  bool inside = false;
  Line line;
  for (size_t pos = 0; NextLine(data, pos, line); pos = line.next) {
    std::string_view content = data.substr(line.begin, line.end - line.begin);
    Parsed p = Classify(content);
    if (p.kind == Kind::kSection) {
      if (inside) break;  // the end of the first matching section
      if (EqualsNoCase(p.name, section)) {
        inside = true;
        r.section_found = true;
        r.insert_at = line.next;
        r.insert_needs_eol = !line.ended;
      }
      continue;
    }
    if (!inside || p.kind != Kind::kKey) continue;
    r.insert_at = line.next;
    r.insert_needs_eol = !line.ended;
    if (EqualsNoCase(p.name, key)) {
      r.key_found = true;
      r.key_line = line;
      r.key_name_end = static_cast<size_t>(p.name.data() - data.data()) + p.name.size();
      r.value = p.value;
      break;
    }
  }
  return r;
}

std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

int CopyCut(std::string_view text, char* out, int size) {
  size_t n = text.size();
  if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
  if (n > 0) std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return static_cast<int>(n);
}

enum class Load { kOk, kMissing, kFailed };

// The file's bytes; kMissing when there is no such file, kFailed when it exists but cannot be
// read or is larger than the bound.
Load LoadFile(const std::string& path, std::vector<uint8_t>& data) {
  bool truncated = false;
  if (!File_Read(path, data, kMaxFileBytes, &truncated)) {
    data.clear();
    return File_Exists(path) ? Load::kFailed : Load::kMissing;
  }
  return truncated ? Load::kFailed : Load::kOk;
}

// The lock file of a profile file: "." + its name + ".lock" in the same folder.
std::string LockFileOf(const std::string& path) {
  size_t slash = path.find_last_of(kPathSeparators);
  if (slash == std::string::npos) return "." + path + ".lock";
  return path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".lock";
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

int Profile_ReadString(const char* section, const char* key, const char* default_value, char* out,
                       int size, const std::string& path) {
  if (out == nullptr || size <= 0) return 0;
  std::string_view fallback = default_value != nullptr ? default_value : "";
  if (section == nullptr || key == nullptr) return CopyCut(fallback, out, size);
  std::vector<uint8_t> bytes;
  if (LoadFile(path, bytes) != Load::kOk) return CopyCut(fallback, out, size);
  std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  Lookup r = Find(data, Trim(section), Trim(key));
  return CopyCut(r.key_found ? Unquote(r.value) : fallback, out, size);
}

bool Profile_WriteString(const char* section, const char* key, const char* value,
                         const std::string& path) {
  if (section == nullptr || key == nullptr) return false;
  std::string_view sec = Trim(section);
  std::string_view k = Trim(key);
  if (sec.empty() || k.empty() || HasLineBreak(sec) || HasLineBreak(k)) return false;
  if (k.find('=') != std::string_view::npos || k.front() == '[' || k.front() == ';') return false;
  if (value != nullptr && HasLineBreak(value)) return false;

  // The read, the change and the rename are one step for every other writer of the file.
  FileLock lock(LockFileOf(path));
  if (!lock.held()) return false;
  std::vector<uint8_t> bytes;
  Load load = LoadFile(path, bytes);
  if (load == Load::kFailed) return false;
  std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  Lookup r = Find(data, sec, k);
  if (value == nullptr && !r.key_found) return true;  // nothing to delete

  std::string out;
  out.reserve(data.size() + sec.size() + k.size() + (value ? std::strlen(value) : 0) + 16);
  if (r.key_found) {
    out.append(data.substr(0, r.key_name_end));
    if (value == nullptr) {
      out.resize(r.key_line.begin);  // drop the whole line
    } else {
      out.append("=").append(value).append(kEol);
    }
    out.append(data.substr(r.key_line.next));
  } else if (r.section_found) {
    out.append(data.substr(0, r.insert_at));
    if (r.insert_needs_eol) EndLastLine(out);
    out.append(k).append("=").append(value).append(kEol);
    out.append(data.substr(r.insert_at));
  } else {
    out.append(data);
    if (!data.empty() && data.back() != '\n') EndLastLine(out);
    out.append("[").append(sec).append("]").append(kEol);
    out.append(k).append("=").append(value).append(kEol);
  }
  if (out.size() > kMaxFileBytes) return false;
  // A write that leaves the file as it is (the key already holds the value) replaces nothing.
  if (load == Load::kOk && std::string_view(out) == data) return true;
  return File_WriteAtomic(path, out.data(), out.size());
}

}  // namespace vork::platform
