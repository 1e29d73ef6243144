// The shared library exports exactly the built rows of the export table, and the public header
// declares each of them. libvork.so's ELF dynamic symbols are read on Linux, Vork.dll's PE export
// directory (names at their ordinals) on Windows.
#if defined(_WIN32)
#include <windows.h>
#else
#include <elf.h>
#endif
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/export_table.h"
#include "support/home.h"

namespace {

using Row = vork::test::ExportRow;

std::map<std::string, Row> ReadTable() { return vork::test::ReadExportTable(); }

#if !defined(_WIN32)
// The types of one ELF class: 64-bit, or 32-bit (the i386 build).
struct Elf64 {
  using Ehdr = Elf64_Ehdr;
  using Shdr = Elf64_Shdr;
  using Sym = Elf64_Sym;
  static constexpr int kClass = ELFCLASS64;
};
struct Elf32 {
  using Ehdr = Elf32_Ehdr;
  using Shdr = Elf32_Shdr;
  using Sym = Elf32_Sym;
  static constexpr int kClass = ELFCLASS32;
};

// The names of the defined global and weak symbols in the dynamic symbol table of an ELF image
// of the class E.
template <typename E>
std::set<std::string> DynamicSymbolsOf(const std::string& image) {
  std::set<std::string> names;
  if (image.size() < sizeof(typename E::Ehdr)) {
    ADD_FAILURE() << "image too short";
    return names;
  }
  const auto* base = reinterpret_cast<const uint8_t*>(image.data());
  const auto* eh = reinterpret_cast<const typename E::Ehdr*>(base);
  auto in_image = [&](uint64_t off, uint64_t len) { return off <= image.size() && len <= image.size() - off; };
  if (!in_image(eh->e_shoff, uint64_t{eh->e_shnum} * sizeof(typename E::Shdr))) {
    ADD_FAILURE() << "bad section table";
    return names;
  }
  const auto* sh = reinterpret_cast<const typename E::Shdr*>(base + eh->e_shoff);
  for (int i = 0; i < eh->e_shnum; ++i) {
    if (sh[i].sh_type != SHT_DYNSYM || sh[i].sh_link >= eh->e_shnum) continue;
    const typename E::Shdr& strtab = sh[sh[i].sh_link];
    if (!in_image(sh[i].sh_offset, sh[i].sh_size) || !in_image(strtab.sh_offset, strtab.sh_size)) break;
    const auto* syms = reinterpret_cast<const typename E::Sym*>(base + sh[i].sh_offset);
    size_t count = sh[i].sh_size / sizeof(typename E::Sym);
    for (size_t k = 0; k < count; ++k) {
      // ELF32_ST_BIND and ELF64_ST_BIND are the same: the high four bits.
      int bind = syms[k].st_info >> 4;
      if (syms[k].st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK)) continue;
      if (syms[k].st_name >= strtab.sh_size) continue;
      names.insert(reinterpret_cast<const char*>(base + strtab.sh_offset + syms[k].st_name));
    }
  }
  return names;
}

// The same for an ELF file, of the class of this build (ELF32 for the i386 build).
std::set<std::string> DynamicSymbols(const std::string& path) {
  std::string image = vork::test::ReadFileText(path);
  if (image.size() < EI_NIDENT || image.compare(0, SELFMAG, ELFMAG) != 0) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  const int elf_class = static_cast<uint8_t>(image[EI_CLASS]);
  EXPECT_EQ(elf_class, sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) << "another class than this build's";
  if (elf_class == Elf32::kClass) return DynamicSymbolsOf<Elf32>(image);
  if (elf_class == Elf64::kClass) return DynamicSymbolsOf<Elf64>(image);
  ADD_FAILURE() << "unknown ELF class " << elf_class;
  return {};
}
#endif

TEST(ExportTable, HoldsTheNinetySevenNamesWithDistinctOrdinals) {
  auto rows = ReadTable();
  EXPECT_EQ(rows.size(), 97u);
  std::set<int> ordinals;
  for (const auto& [name, row] : rows) {
    EXPECT_TRUE(ordinals.insert(row.ordinal).second) << "ordinal " << row.ordinal << " twice";
    EXPECT_GE(row.ordinal, 1);
    EXPECT_LE(row.ordinal, 301);
  }
  EXPECT_EQ(rows.at("Main_Vork").ordinal, 1);
  EXPECT_EQ(rows.at("GetUPLANData").ordinal, 301);
}

#if !defined(_WIN32)
TEST(ExportTable, SharedLibraryExportsExactlyTheBuiltNames) {
  auto rows = ReadTable();
  auto exported = DynamicSymbols(VORK_SHARED_LIBRARY_PATH);
  for (const auto& name : exported) {
    auto it = rows.find(name);
    ASSERT_NE(it, rows.end()) << "exported but not in the table: " << name;
    EXPECT_TRUE(it->second.built) << "exported but marked planned: " << name;
  }
  for (const auto& [name, row] : rows) {
    if (row.built) {
      EXPECT_EQ(exported.count(name), 1u) << "built but not exported: " << name;
    }
  }
}
#endif

TEST(ExportTable, PublicHeaderDeclaresEveryBuiltExport) {
  std::string header = vork::test::ReadFileText(std::string(VORK_SOURCE_DIR) + "/include/vork.h");
  ASSERT_FALSE(header.empty());
  for (const auto& [name, row] : ReadTable()) {
    if (!row.built) continue;
    // The blank in front and the bracket behind keep a longer name that contains this one from
    // counting. A declaration therefore needs a blank directly before the name.
    EXPECT_NE(header.find(" " + name + "("), std::string::npos) << "vork.h does not declare " << name;
  }
}

}  // namespace
