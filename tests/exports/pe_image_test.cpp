// Vork.dll as a Windows program sees the file: a PE32 image for i386 whose export directory holds
// exactly the built rows of the export table, undecorated, at their ordinals; a version resource
// of the library's version; imports of system DLLs only (the C and C++ runtimes are linked in);
// and the exports called through GetProcAddress, by name and by ordinal, from a copy of the DLL
// alone in an empty folder, keep the stack as the header's calling convention says.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/export_table.h"
#include "support/home.h"
#include "vork.h"

namespace {
namespace fs = std::filesystem;

std::map<std::string, int> BuiltOrdinals() {
  std::map<std::string, int> built;
  for (const auto& [name, row] : vork::test::ReadExportTable()) {
    if (row.built) built[name] = row.ordinal;
  }
  return built;
}

// The parts of a PE file the checks read, every offset checked against the file's size.
class PeImage {
 public:
  explicit PeImage(const std::string& path) : bytes_(vork::test::ReadFileText(path)) {
    if (bytes_.size() < sizeof(IMAGE_DOS_HEADER)) return;
    const auto* dos = At<IMAGE_DOS_HEADER>(0);
    if (dos == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE) return;
    nt_ = At<IMAGE_NT_HEADERS32>(static_cast<size_t>(dos->e_lfanew));
    if (nt_ == nullptr || nt_->Signature != IMAGE_NT_SIGNATURE) {
      nt_ = nullptr;
      return;
    }
    const size_t sections_at = static_cast<size_t>(dos->e_lfanew) + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                               nt_->FileHeader.SizeOfOptionalHeader;
    for (int i = 0; i < nt_->FileHeader.NumberOfSections; ++i) {
      const auto* sh = At<IMAGE_SECTION_HEADER>(sections_at + i * sizeof(IMAGE_SECTION_HEADER));
      if (sh != nullptr) sections_.push_back(*sh);
    }
  }
  bool ok() const { return nt_ != nullptr; }
  const IMAGE_NT_HEADERS32& nt() const { return *nt_; }

  static constexpr size_t kNowhere = static_cast<size_t>(-1);
  // The file offset of a relative virtual address, or kNowhere when no section holds it.
  size_t Offset(DWORD rva) const {
    for (const auto& sh : sections_) {
      if (rva >= sh.VirtualAddress && rva < sh.VirtualAddress + std::max(sh.Misc.VirtualSize, sh.SizeOfRawData))
        return rva - sh.VirtualAddress + sh.PointerToRawData;
    }
    return kNowhere;
  }
  template <typename T>
  const T* At(size_t offset) const {
    if (offset > bytes_.size() || sizeof(T) > bytes_.size() - offset) return nullptr;
    return reinterpret_cast<const T*>(bytes_.data() + offset);
  }
  template <typename T>
  const T* AtRva(DWORD rva) const { return At<T>(Offset(rva)); }
  std::string TextAt(DWORD rva) const {
    size_t at = Offset(rva);
    if (at >= bytes_.size()) return "";
    return std::string(bytes_.c_str() + at, strnlen(bytes_.c_str() + at, bytes_.size() - at));
  }
  const IMAGE_DATA_DIRECTORY& Directory(int index) const {
    return nt_->OptionalHeader.DataDirectory[index];
  }

 private:
  std::string bytes_;
  const IMAGE_NT_HEADERS32* nt_ = nullptr;
  std::vector<IMAGE_SECTION_HEADER> sections_;
};

TEST(PeExportTable, IsAThirtyTwoBitDllForI386) {
  PeImage pe(VORK_SHARED_LIBRARY_PATH);
  ASSERT_TRUE(pe.ok()) << VORK_SHARED_LIBRARY_PATH;
  EXPECT_EQ(pe.nt().FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
  EXPECT_EQ(pe.nt().OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
  EXPECT_NE(pe.nt().FileHeader.Characteristics & IMAGE_FILE_DLL, 0);
  EXPECT_EQ(fs::path(VORK_SHARED_LIBRARY_PATH).filename().string(), "Vork.dll");
}

TEST(PeExportTable, ExportsExactlyTheBuiltNamesAtTheirOrdinals) {
  PeImage pe(VORK_SHARED_LIBRARY_PATH);
  ASSERT_TRUE(pe.ok());
  const auto& dir = pe.Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
  const auto* exp = pe.AtRva<IMAGE_EXPORT_DIRECTORY>(dir.VirtualAddress);
  ASSERT_NE(exp, nullptr);
  EXPECT_EQ(pe.TextAt(exp->Name), "Vork.dll");

  std::map<std::string, int> exported;
  std::set<int> named_ordinals;
  for (DWORD i = 0; i < exp->NumberOfNames; ++i) {
    const auto* name_rva = pe.AtRva<DWORD>(exp->AddressOfNames + 4 * i);
    const auto* index = pe.AtRva<WORD>(exp->AddressOfNameOrdinals + 2 * i);
    ASSERT_TRUE(name_rva != nullptr && index != nullptr);
    const std::string name = pe.TextAt(*name_rva);
    EXPECT_EQ(name.find('@'), std::string::npos) << "decorated export " << name;
    exported[name] = static_cast<int>(exp->Base + *index);
    named_ordinals.insert(static_cast<int>(exp->Base + *index));
  }
  EXPECT_EQ(exported, BuiltOrdinals());
  // No function without a name: a symbol marked for export but missing from the .def would
  // take a free ordinal of its own.
  for (DWORD i = 0; i < exp->NumberOfFunctions; ++i) {
    const auto* address = pe.AtRva<DWORD>(exp->AddressOfFunctions + 4 * i);
    ASSERT_NE(address, nullptr);
    if (*address != 0) {
      EXPECT_EQ(named_ordinals.count(static_cast<int>(exp->Base + i)), 1u)
          << "ordinal " << exp->Base + i << " exported without a name";
    }
  }
}

TEST(PeExportTable, ImportsSystemDllsOnly) {
  PeImage pe(VORK_SHARED_LIBRARY_PATH);
  ASSERT_TRUE(pe.ok());
  const std::set<std::string> system = {"advapi32.dll", "kernel32.dll", "msvcrt.dll", "shell32.dll",
                                        "user32.dll",   "ws2_32.dll",   "crypt32.dll"};
  const auto& dir = pe.Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
  std::set<std::string> imported;
  for (DWORD at = dir.VirtualAddress;; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    const auto* desc = pe.AtRva<IMAGE_IMPORT_DESCRIPTOR>(at);
    ASSERT_NE(desc, nullptr);
    if (desc->Name == 0) break;
    std::string name = pe.TextAt(desc->Name);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    imported.insert(name);
  }
  EXPECT_FALSE(imported.empty());
  for (const auto& name : imported) EXPECT_EQ(system.count(name), 1u) << "imports " << name;
}

TEST(PeExportTable, VersionResourceIsTheLibrarysVersion) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(VORK_SHARED_LIBRARY_PATH, &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(VORK_SHARED_LIBRARY_PATH, 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &len));
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->dwFileVersionMS, (5u << 16) | 2u);
  EXPECT_EQ(fixed->dwFileVersionLS, (1u << 16) | 4u);
  EXPECT_EQ(fixed->dwProductVersionMS, (5u << 16) | 2u);
  EXPECT_EQ(fixed->dwProductVersionLS, (1u << 16) | 4u);
}

// ---------------------------------------------------------------- calling convention

// The DLL copied alone into an empty folder: it must load from there with nothing beside it.
class LoneDll : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("vork-lone-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::copy_file(VORK_SHARED_LIBRARY_PATH, folder_ / "Vork.dll");
    module_ = LoadLibraryA((folder_ / "Vork.dll").string().c_str());
    ASSERT_NE(module_, nullptr) << "error " << GetLastError();
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  FARPROC ByName(const char* name) { return GetProcAddress(module_, name); }
  FARPROC ByOrdinal(int ordinal) {
    return GetProcAddress(module_, reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(ordinal)));
  }
  fs::path folder_;
  HMODULE module_ = nullptr;
};

// Calls fn(first, second) the way a caller compiled from vork.h does: both arguments pushed,
// then, for __cdecl only, the caller's own pop. Returns ESP after the call minus ESP before it
// (0 when the DLL's convention is the header's) and the function's result in *result.
uintptr_t g_esp_before = 0;
__attribute__((noinline)) int StackDrift(FARPROC fn, const void* first, void* second, int* result) {
  int drift = 0;
  int r = 0;
  asm volatile(
      "movl %%esp, %[saved]\n\t"
      "pushl %[b]\n\t"
      "pushl %[a]\n\t"
      "call *%[fn]\n\t"
#if defined(VORK_WIN32_CDECL)
      "addl $8, %%esp\n\t"
#endif
      "movl %%eax, %%ecx\n\t"
      "movl %%esp, %%eax\n\t"
      "subl %[saved], %%eax\n\t"
      "movl %[saved], %%esp\n\t"
      : "=a"(drift), "=c"(r), [saved] "+m"(g_esp_before)
      : [fn] "b"(fn), [a] "D"(first), [b] "S"(second)
      : "edx", "memory", "cc");
  *result = r;
  return drift;
}

TEST_F(LoneDll, ExportsCalledByNameAndByOrdinalKeepTheStack) {
  const auto ordinals = BuiltOrdinals();
  // FIPS 46-3 / SP 800-20: key 133457799BBCDFF1 turns 0123456789ABCDEF into 85E813540F0AB405.
  const auto key = vork::test::FromHex("133457799BBCDFF1");
  for (FARPROC fn : {ByName("DES_Encrypt"), ByOrdinal(ordinals.at("DES_Encrypt"))}) {
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn, ByName("DES_Encrypt"));
    auto block = vork::test::FromHex("0123456789ABCDEF");
    int result = -1;
    EXPECT_EQ(StackDrift(fn, key.data(), block.data(), &result), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(vork::test::ToHex(block), "85E813540F0AB405");
  }
}

TEST_F(LoneDll, ManyCallsThroughTheHeadersDeclarationStayBalanced) {
  // A mismatched convention moves ESP by 8 bytes a call; a hundred thousand calls through the
  // header's pointer type would run the stack away or corrupt the caller's frame.
  using Crypt = int(VORK_CALL*)(const unsigned char*, unsigned char*);
  auto encrypt = reinterpret_cast<Crypt>(reinterpret_cast<void*>(ByName("DES_Encrypt")));
  auto decrypt = reinterpret_cast<Crypt>(
      reinterpret_cast<void*>(ByOrdinal(BuiltOrdinals().at("DES_Decrypt"))));
  ASSERT_TRUE(encrypt != nullptr && decrypt != nullptr);
  const auto key = vork::test::FromHex("133457799BBCDFF1");
  auto block = vork::test::FromHex("0123456789ABCDEF");
  int failures = 0;
  for (int i = 0; i < 100000; ++i) {
    failures += encrypt(key.data(), block.data()) != 0;
    failures += decrypt(key.data(), block.data()) != 0;
  }
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(vork::test::ToHex(block), "0123456789ABCDEF");
}

}  // namespace
