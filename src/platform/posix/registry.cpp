// The registry (HKEY_CURRENT_USER) on POSIX: a folder tree that this library and other
// processes (the POS security program, test stand-ins) read and write at the same time.
//
// ---------------------------------------------------------------- on-disk format
//
// Root: $XDG_CONFIG_HOME/vork/registry when XDG_CONFIG_HOME is an absolute path, else
// $HOME/.config/vork/registry (HOME, else the password database). The root is worked out again
// on every call and nothing is cached. The root folder is HKEY_CURRENT_USER itself; it and
// every key folder are created with mode 0700 (the store is the user's own, as on Windows).
//
// A key is a folder. Its entries:
//   "=name"       a file holding the key's name exactly as it was created (no line end); the
//                 root has none
//   "k" + E(n)    the subkey named n: a folder of the same layout
//   "v" + E(n)    the value named n: a file, format below
//   "." + ...     a writer's temporary file or folder; never read as a key or a value. Their
//                 names end in "-<pid>-<count>" of the writing process (".v<E(n)>.tmp-...",
//                 ".new-...", ".del-..."); the next write into the folder removes those whose
//                 process is no longer alive, and never those of a live process
// Anything else is ignored. Subkeys and values live in separate name spaces ("k"/"v"), so a
// value and a subkey of the same name do not meet.
//
// E(n), the encoded name: n with ASCII letters lowered (so "Foo" and "FOO" are one entry), each
// byte of a-z, 0-9, '-' and '_' kept and every other byte written as '%' and two uppercase
// hexadecimal digits ("PUBLIC KEY" -> "public%20key", "DATA\01" -> "data%5C01"). No encoded
// name holds '/', '.' or a control byte, so "k"/"v" entries can never be ".", "..", a path or one
// of the store's own files. An encoding longer than 96 characters is cut to at most its first
// 64 (never inside a "%XX"), followed by '~' and the first 32 hexadecimal digits (lowercase)
// of the SHA-256 of the lowered name; every entry name is thus at most 98 characters.
//
// Names: a key name (one component of a '\'-separated key path; empty components are ignored)
// has 1 to 255 bytes, a value name 0 to 16,383 bytes (Windows' limits); longer ones are refused
// with kBadName. Key and value names may hold any byte; value names may hold '\'. A key path
// whose folder path would reach PATH_MAX (4,096) bytes is refused the same way.
//
// Value file, little-endian:
//   bytes 0-3    "VRG1"
//   bytes 4-7    the type (1 REG_SZ, 3 REG_BINARY, 4 REG_DWORD, or any other number as given)
//   bytes 8-11   n, the byte count of the value's name
//   bytes 12-15  d, the byte count of the data (at most 1 MiB)
//   then the n bytes of the name as last written, then the d data bytes exactly as stored
//   (a text without its NUL, a DWORD as its 4 bytes). A file of any other size is damaged and
//   reads as kIoError.
//
// Writing: a value is written to a temporary file in its key's folder, flushed and renamed over
// the value file (then the folder is flushed), so a reader sees the old or the new value, never a part of one. A key is made
// as a temporary folder holding its "=name" file, then renamed into place: a visible key always
// has its name, and when two processes create one key at once the first rename wins and the
// other process uses that key. A key is deleted by renaming it out of the tree to a temporary
// name first (it vanishes at once for every reader), then emptying and removing it.
#include <errno.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/posix.h"

namespace vork::platform {
namespace {

constexpr size_t kMaxKeyName = 255;
constexpr size_t kMaxValueName = 16383;
constexpr size_t kMaxValueBytes = size_t{1} << 20;
constexpr size_t kMaxPlainEncoding = 96;
constexpr size_t kHashedPrefix = 64;
constexpr size_t kHeaderBytes = 16;
constexpr char kMagic[4] = {'V', 'R', 'G', '1'};
constexpr const char* kNameFile = "=name";
constexpr mode_t kFolderMode = 0700;

using posix::AsciiLower;

std::string Lowered(const std::string& name) {
  std::string s = name;
  for (char& c : s) c = AsciiLower(c);
  return s;
}

bool IsPlain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

constexpr char kHexUpper[] = "0123456789ABCDEF";
constexpr char kHexLower[] = "0123456789abcdef";

std::string Encode(const std::string& name) {
  std::string lowered = Lowered(name);
  std::string plain;
  std::string cut;  // the longest prefix of whole characters within kHashedPrefix
  for (char c : lowered) {
    if (IsPlain(c)) {
      plain.push_back(c);
    } else {
      auto b = static_cast<unsigned char>(c);
      plain.push_back('%');
      plain.push_back(kHexUpper[b >> 4]);
      plain.push_back(kHexUpper[b & 15]);
    }
    if (plain.size() <= kHashedPrefix) cut = plain;
  }
  if (plain.size() <= kMaxPlainEncoding) return plain;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int md_len = 0;
  if (EVP_Digest(lowered.data(), lowered.size(), md, &md_len, EVP_sha256(), nullptr) != 1) {
    return std::string();  // refused by the callers as a name that cannot be stored
  }
  cut.push_back('~');
  for (unsigned int i = 0; i < 16 && i < md_len; ++i) {
    cut.push_back(kHexLower[md[i] >> 4]);
    cut.push_back(kHexLower[md[i] & 15]);
  }
  return cut;
}

bool IsDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeFolder(const std::string& path) {
  return ::mkdir(path.c_str(), kFolderMode) == 0 || (errno == EEXIST && IsDir(path));
}

// A name for a temporary entry in a folder, unique among this process's calls and processes.
std::string TempName(const std::string& folder, const char* kind) {
  static std::atomic<unsigned> counter{0};
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, "/.%s-%d-%u", kind, static_cast<int>(::getpid()),
                counter.fetch_add(1));
  return folder + suffix;
}

// The configuration folder that holds vork/registry.
bool ConfigFolder(std::string& out) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    out = xdg;
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    if (out == "/") out.clear();
    return true;
  }
  if (!posix::HomeFolder(out)) return false;
  out = (out == "/" ? std::string() : out) + "/.config";
  return true;
}

// The root folder and its two parents, made when missing.
bool EnsureRoot(const std::string& config) {
  std::string vork = config + "/vork";
  std::string root = vork + "/registry";
  if (IsDir(root)) return true;
  return (config.empty() || MakeFolder(config)) && MakeFolder(vork) && MakeFolder(root);
}

// A key path resolved to its folders.
struct KeyPath {
  std::string config;  // the configuration folder
  std::string root;    // config + "/vork/registry"
  std::vector<std::string> names;    // the components as given
  std::vector<std::string> folders;  // folders[i]: the folder of names[0..i]
  const std::string& folder() const { return folders.empty() ? root : folders.back(); }
  std::string parent() const { return folders.size() < 2 ? root : folders[folders.size() - 2]; }
};

RegStatus ResolveKey(const std::string& key_path, KeyPath& out) {
  if (!ConfigFolder(out.config)) return RegStatus::kIoError;
  out.root = out.config + "/vork/registry";
  std::string folder = out.root;
  size_t pos = 0;
  while (pos <= key_path.size()) {
    size_t sep = key_path.find('\\', pos);
    if (sep == std::string::npos) sep = key_path.size();
    if (sep > pos) {
      std::string name = key_path.substr(pos, sep - pos);
      if (name.size() > kMaxKeyName) return RegStatus::kBadName;
      std::string encoded = Encode(name);
      if (encoded.empty()) return RegStatus::kBadName;
      folder += "/k" + encoded;
      if (folder.size() + kMaxPlainEncoding + 40 >= PATH_MAX) return RegStatus::kBadName;
      out.names.push_back(std::move(name));
      out.folders.push_back(folder);
    }
    pos = sep + 1;
  }
  return RegStatus::kOk;
}

RegStatus ValueFile(const KeyPath& key, const std::string& value_name, std::string& out) {
  if (value_name.size() > kMaxValueName) return RegStatus::kBadName;
  std::string encoded = Encode(value_name);
  if (encoded.empty() && !value_name.empty()) return RegStatus::kBadName;
  out = key.folder() + "/v" + encoded;
  return RegStatus::kOk;
}

// kOk when the key's folder exists (the root always counts as existing).
RegStatus ResolveExisting(const std::string& key_path, KeyPath& key) {
  RegStatus s = ResolveKey(key_path, key);
  if (s != RegStatus::kOk) return s;
  if (key.folders.empty()) return RegStatus::kOk;
  return IsDir(key.folder()) ? RegStatus::kOk : RegStatus::kNoKey;
}

void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// A byte vector wiped before it is released (value files may hold card data and keys).
struct WipedBytes {
  std::vector<uint8_t> bytes;
  ~WipedBytes() {
    bytes.resize(bytes.capacity());
    SecureZero(bytes.data(), bytes.size());
  }
};

// Removes the files of a folder, and the files of the temporary folders in it, then the folder.
void RemoveFolder(const std::string& folder, bool descend) {
  std::vector<DirEntry> entries;
  Dir_List(folder, entries);
  for (const DirEntry& e : entries) {
    if (e.name == "." || e.name == "..") continue;
    std::string path = folder + "/" + e.name;
    if (!e.is_dir) {
      ::unlink(path.c_str());
    } else if (descend && e.name[0] == '.') {
      RemoveFolder(path, false);
    }
  }
  ::rmdir(folder.c_str());
}

// Removes the folders ".new-<pid>-<n>" and ".del-<pid>-<n>" of a key folder whose process is gone
// (killed while it made or deleted a key). The temporary value files go with File_WriteAtomic.
void RemoveStaleKeyFolders(const std::string& folder) {
  std::vector<DirEntry> entries;
  if (!Dir_List(folder, entries)) return;
  for (const DirEntry& e : entries) {
    if (!e.is_dir) continue;
    int owner = e.name.compare(0, 5, ".new-") == 0 || e.name.compare(0, 5, ".del-") == 0
                    ? posix::TemporaryOwner(e.name, e.name.substr(0, 5))
                    : 0;
    if (posix::ProcessGone(owner)) RemoveFolder(folder + "/" + e.name, true);
  }
}

// Makes one key folder under parent: a temporary folder with the name file, renamed into place.
bool MakeKey(const std::string& parent, const std::string& folder, const std::string& name) {
  RemoveStaleKeyFolders(parent);
  std::string tmp = TempName(parent, "new");
  int made = ::mkdir(tmp.c_str(), kFolderMode);
  if (made != 0 && errno == EEXIST) {
    RemoveFolder(tmp, false);  // an earlier process of this id left it: this process owns the count
    made = ::mkdir(tmp.c_str(), kFolderMode);
  }
  if (made != 0) return false;
  // The name file flushed with its folder, then the key renamed into place and its parent
  // flushed: a key that is there after a power cut has its name.
  bool ok = File_WriteAtomic(tmp + "/" + kNameFile, name.data(), name.size());
  if (ok && ::rename(tmp.c_str(), folder.c_str()) == 0) return posix::SyncFolder(parent);
  RemoveFolder(tmp, false);
  return ok && IsDir(folder);  // another process made the key first
}

bool HasSubkeys(const std::string& folder) {
  std::vector<DirEntry> entries;
  if (!Dir_List(folder, entries)) return false;
  return std::any_of(entries.begin(), entries.end(),
                     [](const DirEntry& e) { return e.is_dir && e.name[0] == 'k'; });
}

}  // namespace

RegStatus Registry_CreateKey(const std::string& key_path) {
  KeyPath key;
  RegStatus s = ResolveKey(key_path, key);
  if (s != RegStatus::kOk) return s;
  if (!EnsureRoot(key.config)) return RegStatus::kIoError;
  std::string parent = key.root;
  for (size_t i = 0; i < key.folders.size(); ++i) {
    if (!IsDir(key.folders[i]) && !MakeKey(parent, key.folders[i], key.names[i])) {
      return RegStatus::kIoError;
    }
    parent = key.folders[i];
  }
  return RegStatus::kOk;
}

RegStatus Registry_OpenKey(const std::string& key_path) {
  KeyPath key;
  return ResolveExisting(key_path, key);
}

RegStatus Registry_QueryValue(const std::string& key_path, const std::string& value_name, void* buf,
                              size_t cap, uint32_t* type, size_t* size) {
  KeyPath key;
  std::string path;
  RegStatus s = ResolveExisting(key_path, key);
  if (s == RegStatus::kOk) s = ValueFile(key, value_name, path);
  if (s != RegStatus::kOk) return s;

  WipedBytes file;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return errno == ENOENT ? RegStatus::kNoValue : RegStatus::kIoError;
  }
  constexpr size_t kMaxFile = kHeaderBytes + kMaxValueName + kMaxValueBytes;
  file.bytes.reserve(std::min(static_cast<size_t>(st.st_size), kMaxFile) + 1);
  bool truncated = false;
  if (!File_Read(path, file.bytes, kMaxFile, &truncated)) {
    return File_Exists(path) || IsDir(path) ? RegStatus::kIoError : RegStatus::kNoValue;
  }
  const std::vector<uint8_t>& b = file.bytes;
  if (truncated || b.size() < kHeaderBytes || std::memcmp(b.data(), kMagic, 4) != 0) {
    return RegStatus::kIoError;
  }
  uint32_t stored_type = GetLe32(&b[4]);
  size_t name_len = GetLe32(&b[8]);
  size_t data_len = GetLe32(&b[12]);
  if (name_len > kMaxValueName || data_len > kMaxValueBytes ||
      b.size() != kHeaderBytes + name_len + data_len) {
    return RegStatus::kIoError;
  }
  if (size != nullptr) *size = data_len;
  if (data_len > cap || (buf == nullptr && data_len > 0)) return RegStatus::kTooLarge;
  if (data_len > 0) std::memcpy(buf, &b[kHeaderBytes + name_len], data_len);
  if (type != nullptr) *type = stored_type;
  return RegStatus::kOk;
}

RegStatus Registry_SetValue(const std::string& key_path, const std::string& value_name,
                            uint32_t type, const void* data, size_t len) {
  KeyPath key;
  std::string path;
  RegStatus s = ResolveExisting(key_path, key);
  if (s == RegStatus::kOk) s = ValueFile(key, value_name, path);
  if (s != RegStatus::kOk) return s;
  if (len > kMaxValueBytes) return RegStatus::kTooLarge;
  if (data == nullptr && len > 0) return RegStatus::kIoError;
  if (key.folders.empty() && !EnsureRoot(key.config)) return RegStatus::kIoError;

  WipedBytes file;
  file.bytes.resize(kHeaderBytes + value_name.size() + len);
  uint8_t* p = file.bytes.data();
  std::memcpy(p, kMagic, 4);
  PutLe32(p + 4, type);
  PutLe32(p + 8, static_cast<uint32_t>(value_name.size()));
  PutLe32(p + 12, static_cast<uint32_t>(len));
  if (!value_name.empty()) std::memcpy(p + kHeaderBytes, value_name.data(), value_name.size());
  if (len > 0) std::memcpy(p + kHeaderBytes + value_name.size(), data, len);
  RemoveStaleKeyFolders(key.folder());
  return File_WriteAtomic(path, p, file.bytes.size()) ? RegStatus::kOk : RegStatus::kIoError;
}

RegStatus Registry_DeleteValue(const std::string& key_path, const std::string& value_name) {
  KeyPath key;
  std::string path;
  RegStatus s = ResolveExisting(key_path, key);
  if (s == RegStatus::kOk) s = ValueFile(key, value_name, path);
  if (s != RegStatus::kOk) return s;
  if (::unlink(path.c_str()) == 0) return RegStatus::kOk;
  return errno == ENOENT ? RegStatus::kNoValue : RegStatus::kIoError;
}

RegStatus Registry_DeleteKey(const std::string& key_path) {
  KeyPath key;
  RegStatus s = ResolveExisting(key_path, key);
  if (s != RegStatus::kOk) return s;
  if (key.folders.empty()) return RegStatus::kIoError;  // HKEY_CURRENT_USER itself stays
  if (HasSubkeys(key.folder())) return RegStatus::kIoError;
  RemoveStaleKeyFolders(key.parent());
  std::string doomed = TempName(key.parent(), "del");
  if (::rename(key.folder().c_str(), doomed.c_str()) != 0) {
    return errno == ENOENT ? RegStatus::kNoKey : RegStatus::kIoError;
  }
  // A subkey made by another process between the test and the rename puts the key back.
  if (HasSubkeys(doomed)) {
    ::rename(doomed.c_str(), key.folder().c_str());
    return RegStatus::kIoError;
  }
  RemoveFolder(doomed, true);
  posix::SyncFolder(key.parent());
  return RegStatus::kOk;
}

RegStatus Registry_EnumSubkeys(const std::string& key_path, std::vector<std::string>& out) {
  out.clear();
  KeyPath key;
  RegStatus s = ResolveExisting(key_path, key);
  if (s != RegStatus::kOk) return s;
  std::vector<DirEntry> entries;
  if (!Dir_List(key.folder(), entries)) {
    return key.folders.empty() ? RegStatus::kOk : RegStatus::kIoError;  // no root yet: none
  }
  for (const DirEntry& e : entries) {
    if (!e.is_dir || e.name[0] != 'k') continue;
    std::vector<uint8_t> name;
    bool truncated = false;
    std::string name_file = key.folder() + "/" + e.name + "/" + kNameFile;
    if (!File_Read(name_file, name, kMaxKeyName, &truncated) || truncated || name.empty()) continue;
    out.emplace_back(name.begin(), name.end());
  }
  std::sort(out.begin(), out.end(),
            [](const std::string& a, const std::string& b) { return Lowered(a) < Lowered(b); });
  return RegStatus::kOk;
}

}  // namespace vork::platform
