// The registry store on input from outside: the tree is shared with other processes, so its
// files are outside input, and so are the key and value names that callers pass.
//
// Mode 0 (first byte even): a value (or a key's name file, or a foreign entry) written by
// "another process" as arbitrary bytes, then Registry_QueryValue with several capacities and
// Registry_EnumSubkeys. The value file's result is checked against the format of
// src/platform/posix/registry.cpp.
// Mode 1 (first byte odd): a run of Create/Set/Query/Delete/Enum calls on key paths and value
// names of the fuzzer's choosing. A value written reads back, also with the case of the names
// changed; a key made opens and is listed by its parent; a deleted value or key is gone. After
// every call the tree holds only the store's own entries and nothing exists outside the
// registry root.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_home.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;
using vork::fuzz::FuzzHome;
using vork::fuzz::Home;
using vork::platform::RegStatus;
using Bytes = std::vector<uint8_t>;

// These limits count bytes, not characters. Parse and the enumeration checks measure the store's
// answers against them, so they have to agree with the limits the store applies.
constexpr size_t kMaxKeyName = 255;
constexpr size_t kMaxValueName = 16383;
constexpr size_t kMaxValueBytes = size_t{1} << 20;

// Removing the NULs comes after the draw, so the result can be shorter than the bytes consumed,
// and empty even when most is large.
std::string Text(FuzzedDataProvider& in, size_t most) {
  std::string s = in.ConsumeRandomLengthString(most);
  s.erase(std::remove(s.begin(), s.end(), '\0'), s.end());  // names hold any byte but NUL
  return s;
}

// A name of the fuzzer's choosing; now and then stretched (repeated) to a length around the
// store's limits.
std::string Name(FuzzedDataProvider& in, size_t most) {
  std::string s = Text(in, most);
  if (in.ConsumeIntegralInRange<int>(0, 15) == 0) {
    static const size_t kLengths[] = {kMaxKeyName, kMaxKeyName + 1, 4096, kMaxValueName,
                                      kMaxValueName + 1};
    // The sum runs from one below the chosen length to two above it: 255 gives 254 to 257, so a
    // limit is tried from both sides.
    size_t to = kLengths[in.ConsumeIntegralInRange<size_t>(0, 4)] +
                in.ConsumeIntegralInRange<size_t>(0, 3) - 1;
    // An empty text would never grow in the loop below, which would then not end.
    if (s.empty()) s = "x";
    std::string out;
    while (out.size() < to) out += s;
    // The loop stops at or past the target, so the last repeat is cut: "ab" grows to 256 bytes for
    // a target of 255 and loses one.
    out.resize(to);
    s = out;
  }
  return s;
}

// Changes ASCII letters only. Other bytes, those of UTF-8 sequences among them, stay as they are,
// so the flipped name is expected to reach the same key or value.
std::string FlipCase(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

bool SameNoCase(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

// The key path's components: empty ones (leading, trailing or doubled '\') do not count.
std::vector<std::string> Components(const std::string& path) {
  std::vector<std::string> out;
  size_t pos = 0;
  // The comparison includes the end itself, so an empty path or one ending in a separator takes
  // one more turn that adds nothing. For \a\\b the turns start at 0, 1, 3 and 4 and yield "a" and
  // "b".
  while (pos <= path.size()) {
    size_t sep = path.find('\\', pos);
    if (sep == std::string::npos) sep = path.size();
    if (sep > pos) out.push_back(path.substr(pos, sep - pos));
    pos = sep + 1;
  }
  return out;
}

// Rebuilds a path from the first count components. With one less than their number it gives the
// parent, which for a single component is the empty path, the root.
std::string Join(const std::vector<std::string>& parts, size_t count) {
  std::string s;
  for (size_t i = 0; i < count; ++i) s += (i ? "\\" : "") + parts[i];
  return s;
}

// Gives each input an empty tree, so a result depends on that input alone. Removing a folder that
// does not exist is no error, so the check also holds when nothing was made yet.
void ResetTree() {
  std::error_code ec;
  fs::remove_all(Home().config + "/vork", ec);
  Fuzz_Check(!ec);
}

// ---------------------------------------------------------------- the tree holds what it should

bool EncodedNameOk(const std::string& e) {
  // The length leaves out the leading 'k' or 'v', which the caller strips. A bare prefix letter
  // therefore passes as an empty encoded name.
  if (e.size() > 97) return false;
  for (char c : e) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '%' ||
              (c >= 'A' && c <= 'F') || c == '~';
    if (!ok) return false;
  }
  return true;
}

// Walks a key folder and, through the recursion, the keys below it. With foreign_entries set,
// unknown entries and missing name files are accepted, but a name file in the root or one that is
// a folder still fails.
void CheckKeyFolder(const fs::path& folder, bool is_root, bool foreign_entries) {
  std::error_code ec;
  bool has_name = false;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    std::string n = e.path().filename().string();
    // is_directory follows links, so a link to a folder has to be excluded explicitly. Otherwise
    // the recursion could leave the tree through it.
    bool dir = e.is_directory() && !e.is_symlink();
    if (n == "=name") {
      Fuzz_Check(!dir && !is_root);
      has_name = true;
    } else if (n[0] == 'k' && dir && EncodedNameOk(n.substr(1))) {
      CheckKeyFolder(e.path(), false, foreign_entries);
    } else if (n[0] == 'v' && !dir && EncodedNameOk(n.substr(1))) {
    } else {
      // A temporary entry left behind, or a name no caller's input may make.
      Fuzz_Check(foreign_entries);
    }
  }
  // A folder that cannot be opened gives an iterator already at its end, so the loop passes
  // without looking at anything. This check is what notices it.
  Fuzz_Check(!ec);
  Fuzz_Check(is_root || has_name || foreign_entries);
}

// Outside the registry root only the folders of the temporary home exist.
void CheckOutside() {
  const FuzzHome& h = Home();
  std::error_code ec;
  // The error code is left unread in these loops: a folder that does not exist simply counts as
  // empty, which is normal before the first key is made.
  for (const auto& e : fs::directory_iterator(h.root, ec)) {
    std::string n = e.path().filename().string();
    Fuzz_Check(n == "home" || n == "config");
  }
  for (const auto& e : fs::directory_iterator(h.config, ec)) Fuzz_Check(e.path().filename() == "vork");
  for (const auto& e : fs::directory_iterator(h.config + "/vork", ec)) {
    Fuzz_Check(e.path().filename() == "registry");
  }
  for (const auto& e : fs::directory_iterator(h.home, ec)) Fuzz_Check(e.path().filename() == "Documents");
}

void CheckTree(bool foreign_entries) {
  CheckOutside();
  std::error_code ec;
  // A call that made nothing may leave no registry folder, and CheckKeyFolder would fail on a
  // folder it cannot open.
  if (fs::exists(Home().registry, ec)) CheckKeyFolder(Home().registry, true, foreign_entries);
}

// ---------------------------------------------------------------- mode 0: files of another process

// The value file's meaning according to the documented format.
struct Expected {
  bool valid = false;
  uint32_t type = 0;
  Bytes data;
};

uint32_t Le32(const uint8_t* p) {
  // The bytes are widened before the shift because a top byte of 0x80 or more would not fit a
  // signed int. The bytes 01 02 00 00 give 513.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

Expected Parse(const Bytes& b) {
  Expected x;
  // The size test comes first so that the header reads up to byte 15 stay inside the buffer.
  if (b.size() < 16 || std::memcmp(b.data(), "VRG1", 4) != 0) return x;
  uint64_t name_len = Le32(&b[8]), data_len = Le32(&b[12]);
  // The size must match exactly; one byte too many is as invalid as one too few. Name length 2 and
  // data length 3 need 21 bytes, with the data starting at byte 18. The stored name itself is not
  // compared with the name asked for.
  if (name_len > kMaxValueName || data_len > kMaxValueBytes || b.size() != 16 + name_len + data_len) return x;
  x.valid = true;
  x.type = Le32(&b[4]);
  x.data.assign(b.begin() + 16 + static_cast<long>(name_len), b.end());
  return x;
}

void QueryAndCompare(const std::string& key, const std::string& value_name, const Expected& x) {
  // The list holds the exact fit and one byte more, whatever the data's size. For 5 bytes of data,
  // capacities 0, 1, 3 and 4 must be refused and 5, 6, 16 and 4096 accepted.
  const size_t capacities[] = {0, 1, 3, 4, 16, x.data.size(), x.data.size() + 1, 4096};
  for (size_t cap : capacities) {
    Bytes buf(cap + 1, 0xA5);  // one guard byte after the capacity
    uint32_t type = 0xDEADBEEF;
    size_t got = 0x12345;
    RegStatus s = vork::platform::Registry_QueryValue(key, value_name, buf.data(), cap, &type, &got);
    Fuzz_Check(buf[cap] == 0xA5);
    if (!x.valid) {
      Fuzz_Check(s == RegStatus::kIoError);
      continue;
    }
    if (x.data.size() > cap) {
      Fuzz_Check(s == RegStatus::kTooLarge && got == x.data.size());
      // A refusal reports the full size but must leave the buffer untouched, with no partial copy.
      Fuzz_Check(std::all_of(buf.begin(), buf.end(), [](uint8_t b) { return b == 0xA5; }));
      continue;
    }
    Fuzz_Check(s == RegStatus::kOk && got == x.data.size() && type == x.type);
    Fuzz_Check(std::equal(x.data.begin(), x.data.end(), buf.begin()));
  }
  size_t got = 0;
  // Asks for the size alone, with no buffer and no type. Empty data fits a capacity of zero, so
  // that case succeeds instead of reporting kTooLarge.
  RegStatus s = vork::platform::Registry_QueryValue(key, value_name, nullptr, 0, nullptr, &got);
  if (x.valid) {
    Fuzz_Check(s == (x.data.empty() ? RegStatus::kOk : RegStatus::kTooLarge) && got == x.data.size());
  } else {
    Fuzz_Check(s == RegStatus::kIoError);
  }
}

// The one file of the tree whose name starts with prefix, and its folder.
fs::path FindEntry(const char* prefix, bool dir) {
  std::error_code ec;
  fs::path found;
  for (const auto& e : fs::recursive_directory_iterator(Home().registry, ec)) {
    std::string n = e.path().filename().string();
    // With several matches the last one visited wins. The result is unambiguous here because the
    // tree was just emptied and holds a single value.
    if (n.rfind(prefix, 0) == 0 && e.is_directory() == dir) found = e.path();
  }
  return found;
}

void OtherProcessFiles(FuzzedDataProvider& in) {
  // The low two bits pick the kind of foreign data, 4 makes the entry a folder, 8 gives that
  // folder a name file and 0x10 takes the key from the input. 0x0F thus means a folder with a name
  // file under the fixed key.
  const uint8_t what = in.ConsumeIntegral<uint8_t>();
  std::string key = (what & 0x10) != 0 ? Text(in, 300) : std::string("Software\\Vork\\Fuzz");
  std::string value_name = Text(in, 64);
  std::vector<std::string> parts = Components(key);
  // A path of separators alone means the root, which has no name file and no parent. Without the
  // replacement, parts.size() - 1 below would also wrap around.
  if (parts.empty()) {
    key = "Fuzz";
    parts = {key};
  }
  if (vork::platform::Registry_CreateKey(key) != RegStatus::kOk) return;  // a name too long
  std::string parent = Join(parts, parts.size() - 1);
  const uint8_t one = 1;
  Fuzz_Check(vork::platform::Registry_SetValue(key, value_name, 1, &one, 1) == RegStatus::kOk);
  fs::path value_file = FindEntry("v", false);
  Fuzz_Check(!value_file.empty());
  fs::path key_folder = value_file.parent_path();

  switch (what & 3) {
    case 0:
    case 1: {  // the value file's bytes
      std::string content = in.ConsumeRemainingBytesAsString();
      Bytes b(content.begin(), content.end());
      vork::fuzz::WriteFile(value_file.string(), b.data(), b.size());
      QueryAndCompare(key, value_name, Parse(b));
      // The changed case must lead to the same file, so the expectation is the same.
      QueryAndCompare(FlipCase(key), FlipCase(value_name), Parse(b));
      break;
    }
    case 2: {  // the key's name file
      std::string content = in.ConsumeRemainingBytesAsString();
      vork::fuzz::WriteFile((key_folder / "=name").string(), content.data(), content.size());
      std::vector<std::string> names;
      Fuzz_Check(vork::platform::Registry_EnumSubkeys(parent, names) == RegStatus::kOk);
      bool listed = std::find(names.begin(), names.end(), content) != names.end();
      // The content must come back byte for byte, or the key must be left out: empty content or
      // 256 bytes of it hide the key without making the enumeration fail.
      Fuzz_Check(listed == (!content.empty() && content.size() <= kMaxKeyName));
      // The created path is a single chain, so the parent has one subkey at most.
      Fuzz_Check(names.size() <= 1);
      break;
    }
    default: {  // an entry of any name and kind beside the key's own
      std::string entry = Text(in, 120);
      // A slash would place the entry in some other folder, and the two dot names below stand for
      // folders that already exist.
      entry.erase(std::remove(entry.begin(), entry.end(), '/'), entry.end());
      if (entry.empty() || entry == "." || entry == "..") return;
      bool as_dir = (what & 4) != 0;
      std::string content = in.ConsumeRemainingBytesAsString();
      fs::path p = key_folder / entry;
      std::error_code ec;
      // The name may hit the key's own name file or value file. Overwriting either would spoil the
      // last query, which expects the original value.
      if (fs::exists(p, ec)) return;
      if (as_dir) {
        fs::create_directory(p, ec);
        if (ec) return;
        if ((what & 8) != 0) vork::fuzz::WriteFile((p / "=name").string(), content.data(), content.size());
      } else {
        vork::fuzz::WriteFile(p.string(), content.data(), content.size());
      }
      std::vector<std::string> names;
      Fuzz_Check(vork::platform::Registry_EnumSubkeys(key, names) == RegStatus::kOk);
      for (const std::string& n : names) Fuzz_Check(!n.empty() && n.size() <= kMaxKeyName);
      // The key was made without subkeys, so the foreign entry is the only one that can be listed.
      Fuzz_Check(names.size() <= 1);
      Bytes buf(64);
      uint32_t type = 0;
      size_t got = 0;
      // Dropping the first letter aims the query at the foreign entry when its name looks like a
      // value file: "vabc" asks for "abc". Any status is accepted, as the content is arbitrary.
      std::string as_value = entry.size() > 1 ? entry.substr(1) : std::string();
      RegStatus s = vork::platform::Registry_QueryValue(key, as_value, buf.data(), buf.size(), &type, &got);
      if (s == RegStatus::kOk) Fuzz_Check(got <= buf.size());
      // The key's own value must still read back as the single byte 1 with type 1, whatever lies
      // beside it.
      s = vork::platform::Registry_QueryValue(key, value_name, buf.data(), buf.size(), &type, &got);
      Fuzz_Check(s == RegStatus::kOk && got == 1 && buf[0] == 1 && type == 1);
      break;
    }
  }
  // Only the outside is checked, as the tree itself now holds foreign data on purpose.
  CheckOutside();
}

// ---------------------------------------------------------------- mode 1: names through the calls

void Calls(FuzzedDataProvider& in) {
  // A small fixed set is drawn up front so that later steps meet the keys and values of earlier
  // ones.
  std::string paths[3], names[3];
  for (auto& p : paths) p = Name(in, 80);
  for (auto& n : names) n = Name(in, 40);
  for (int step = 0; step < 12 && in.remaining_bytes() > 0; ++step) {
    const uint8_t op = in.ConsumeIntegral<uint8_t>();
    // The low three bits choose the call and the higher ones the path and the name. 0x29 is call 1
    // with path 2 (5 % 3) and name 1. The two choices share bits, so they are not independent.
    const std::string& path = paths[(op >> 3) % 3];
    const std::string& name = names[(op >> 5) % 3];
    const std::vector<std::string> parts = Components(path);
    switch (op & 7) {
      case 0: {
        RegStatus s = vork::platform::Registry_CreateKey(path);
        Fuzz_Check(s == RegStatus::kOk || s == RegStatus::kBadName);
        if (s != RegStatus::kOk) break;
        Fuzz_Check(vork::platform::Registry_OpenKey(path) == RegStatus::kOk);
        Fuzz_Check(vork::platform::Registry_OpenKey(FlipCase(path)) == RegStatus::kOk);
        // The root has no parent that could list it.
        if (!parts.empty()) {
          std::vector<std::string> listed;
          Fuzz_Check(vork::platform::Registry_EnumSubkeys(Join(parts, parts.size() - 1), listed) ==
                     RegStatus::kOk);
          // The comparison ignores case because an earlier step may have made the same key in
          // another case.
          Fuzz_Check(std::any_of(listed.begin(), listed.end(),
                                 [&](const std::string& l) { return SameNoCase(l, parts.back()); }));
        }
        break;
      }
      case 1: {
        const uint32_t type = in.ConsumeIntegral<uint32_t>();
        Bytes data;
        if (in.ConsumeIntegralInRange<int>(0, 63) == 0) {
          // Gives 1,048,576 or 1,048,577 bytes: the largest value allowed and the first one
          // refused.
          data.assign(kMaxValueBytes + in.ConsumeIntegralInRange<size_t>(0, 1), 0x42);
        } else {
          data = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 64));
        }
        RegStatus s = vork::platform::Registry_SetValue(path, name, type, data.data(), data.size());
        // A missing key or a bad name may be reported before the size, so kTooLarge is required
        // only when neither is.
        if (data.size() > kMaxValueBytes && s != RegStatus::kNoKey && s != RegStatus::kBadName) {
          Fuzz_Check(s == RegStatus::kTooLarge);
        }
        if (s != RegStatus::kOk) {
          Fuzz_Check(s == RegStatus::kNoKey || s == RegStatus::kBadName || s == RegStatus::kTooLarge);
          break;
        }
        for (int flip = 0; flip < 2; ++flip) {
          Bytes back(data.size() + 1, 0xA5);
          uint32_t t = 0;
          size_t got = 0;
          RegStatus q = vork::platform::Registry_QueryValue(flip ? FlipCase(path) : path,
                                                            flip ? FlipCase(name) : name, back.data(),
                                                            data.size(), &t, &got);
          Fuzz_Check(q == RegStatus::kOk && t == type && got == data.size());
          Fuzz_Check(std::equal(data.begin(), data.end(), back.begin()) && back[data.size()] == 0xA5);
        }
        if (!data.empty()) {
          // The size is the reduced capacity plus one guard byte. For 4 bytes of data the store is
          // offered 3, and all 4 bytes of the block must stay 0xA5.
          Bytes small(data.size() - 1 + 1, 0xA5);
          size_t got = 0;
          RegStatus q = vork::platform::Registry_QueryValue(path, name, small.data(), data.size() - 1,
                                                            nullptr, &got);
          Fuzz_Check(q == RegStatus::kTooLarge && got == data.size());
          Fuzz_Check(std::all_of(small.begin(), small.end(), [](uint8_t b) { return b == 0xA5; }));
        }
        break;
      }
      case 2: {
        Bytes buf(80, 0xA5);
        uint32_t t = 0;
        size_t got = 0;
        RegStatus s = vork::platform::Registry_QueryValue(path, name, buf.data(), 79, &t, &got);
        // In this mode the store wrote all the files itself, so a damaged one cannot be the
        // caller's doing.
        Fuzz_Check(s != RegStatus::kIoError);
        Fuzz_Check(buf[79] == 0xA5);
        if (s == RegStatus::kOk) Fuzz_Check(got <= 79);
        if (s == RegStatus::kTooLarge) Fuzz_Check(got > 79);
        break;
      }
      case 3: {
        RegStatus s = vork::platform::Registry_DeleteValue(path, name);
        Fuzz_Check(s != RegStatus::kIoError && s != RegStatus::kTooLarge);
        if (s == RegStatus::kOk) {
          size_t got = 0;
          // A query without a buffer is enough to tell a missing value from one that is still
          // there. The key must remain, so kNoKey would fail too.
          Fuzz_Check(vork::platform::Registry_QueryValue(path, name, nullptr, 0, nullptr, &got) ==
                     RegStatus::kNoValue);
        }
        break;
      }
      case 4: {
        RegStatus s = vork::platform::Registry_DeleteKey(path);
        // Other results of the deletion are accepted; only a reported success is verified.
        if (s == RegStatus::kOk) Fuzz_Check(vork::platform::Registry_OpenKey(path) == RegStatus::kNoKey);
        break;
      }
      case 5: {
        std::vector<std::string> listed;
        RegStatus s = vork::platform::Registry_EnumSubkeys(path, listed);
        Fuzz_Check(s == RegStatus::kOk || s == RegStatus::kNoKey || s == RegStatus::kBadName);
        for (const std::string& l : listed) Fuzz_Check(!l.empty() && l.size() <= kMaxKeyName);
        break;
      }
      // Calls 6 and 7 both land here, so opening a key is drawn twice as often as any other call.
      default: {
        RegStatus s = vork::platform::Registry_OpenKey(path);
        Fuzz_Check(s == RegStatus::kOk || s == RegStatus::kNoKey || s == RegStatus::kBadName);
        break;
      }
    }
    // The breaks above leave only the switch, so refused calls reach this check too. No other
    // process writes here, so a leftover temporary entry fails it.
    CheckTree(false);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Home();
  ResetTree();
  FuzzedDataProvider in(data, size);
  // An exhausted provider returns zeros, so empty input takes the first branch with the fixed key,
  // writes an empty value file and expects kIoError.
  if ((in.ConsumeIntegral<uint8_t>() & 1) == 0) {
    OtherProcessFiles(in);
  } else {
    Calls(in);
  }
  return 0;
}
