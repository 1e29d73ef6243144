// The integrator's reference in docs/ against the code: every result code that vork.h (or a
// result family's header) declares is in a table of docs/result-codes.md, every text quoted
// there is one of the library's texts byte for byte, every export is named there, and every
// link between the documents leads to a file.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/home.h"

namespace vork {
namespace {

std::string Source(const std::string& relative) {
  return test::ReadFileText(std::string(VORK_SOURCE_DIR) + "/" + relative);
}

// open, text and close (built in steps: a literal + std::string trips GCC 12's -Wrestrict).
std::string Framed(char open, const std::string& text, char close) {
  std::string out(1, open);
  out += text;
  out += close;
  return out;
}

bool Digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool Word(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '.';
}

// Every negative number of the text whose '-' follows no letter, digit, '_' or '.' (so
// "CRC-16", "8-9" and "5.2.1.4" hold no codes).
std::set<int> NegativeNumbers(const std::string& text) {
  std::set<int> out;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '-' || !Digit(text[i + 1]) || (i > 0 && Word(text[i - 1]))) continue;
    out.insert(-std::atoi(text.c_str() + i + 1));
  }
  return out;
}

// Every number of the text, with its sign.
std::set<int> Numbers(const std::string& text) {
  std::set<int> out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (!Digit(text[i]) || (i > 0 && Digit(text[i - 1]))) continue;
    const bool negative = i > 0 && text[i - 1] == '-';
    out.insert((negative ? -1 : 1) * std::atoi(text.c_str() + i));
  }
  return out;
}

// The values of the constants "kName = -N" (enumerators and constexpr ints) of a header.
std::set<int> NegativeConstants(const std::string& text) {
  std::set<int> out;
  for (size_t eq = text.find('='); eq != std::string::npos; eq = text.find('=', eq + 1)) {
    size_t v = eq + 1;
    while (v < text.size() && text[v] == ' ') ++v;
    if (v + 1 >= text.size() || text[v] != '-' || !Digit(text[v + 1])) continue;
    size_t end = eq;
    while (end > 0 && text[end - 1] == ' ') --end;
    size_t begin = end;
    while (begin > 0 && Word(text[begin - 1])) --begin;
    if (begin < end && text[begin] == 'k') out.insert(-std::atoi(text.c_str() + v + 1));
  }
  return out;
}

// The texts between open and close, in order.
std::vector<std::string> Between(const std::string& text, const std::string& open,
                                 const std::string& close) {
  std::vector<std::string> out;
  size_t at = text.find(open);
  while (at != std::string::npos) {
    const size_t from = at + open.size();
    const size_t to = text.find(close, from);
    if (to == std::string::npos) break;
    out.push_back(text.substr(from, to - from));
    at = text.find(open, to + close.size());
  }
  return out;
}

// The negative codes vork.h names anywhere, and the negative constants of the headers that
// hold the result families (every header of the txn and telegram areas, which split theirs by
// road); codes added to any of them later are held to the table too.
std::set<int> DeclaredCodes() {
  std::set<int> codes = NegativeNumbers(Source("include/vork.h"));
  std::vector<std::string> headers = {"src/link/link.h", "src/security/security.h",
                                      "src/signqr/signqr.h", "src/crypto/crypto.h"};
  for (const char* area : {"src/txn", "src/telegram"}) {
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(VORK_SOURCE_DIR) / area)) {
      if (entry.path().extension() == ".h") {
        headers.push_back(std::string(area) + "/" + entry.path().filename().string());
      }
    }
  }
  for (const std::string& header : headers) {
    const std::set<int> more = NegativeConstants(Source(header));
    codes.insert(more.begin(), more.end());
  }
  return codes;
}

std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  std::string cell;
  for (size_t i = 1; i < row.size(); ++i) {
    if (row[i] == '|' && row[i - 1] != '\\') {
      cells.push_back(cell);
      cell.clear();
    } else {
      cell += row[i];
    }
  }
  return cells;
}

// The numbers in the "code" column of every table of the page.
std::set<int> TabledCodes(const std::string& page) {
  std::set<int> codes;
  int code_column = -1;
  bool in_table = false;
  size_t from = 0;
  while (from < page.size()) {
    size_t to = page.find('\n', from);
    if (to == std::string::npos) to = page.size();
    const std::string line = page.substr(from, to - from);
    from = to + 1;
    if (line.empty() || line[0] != '|') {
      in_table = false;
      continue;
    }
    const std::vector<std::string> cells = Cells(line);
    if (!in_table) {  // the header row
      in_table = true;
      code_column = -1;
      for (size_t i = 0; i < cells.size(); ++i) {
        if (cells[i].find("code") != std::string::npos) code_column = static_cast<int>(i);
      }
      continue;
    }
    if (code_column < 0 || static_cast<size_t>(code_column) >= cells.size()) continue;
    const std::set<int> here = Numbers(cells[static_cast<size_t>(code_column)]);
    codes.insert(here.begin(), here.end());
  }
  return codes;
}

TEST(Reference, EveryDeclaredResultCodeIsInTheTable) {
  const std::string page = Source("docs/result-codes.md");
  ASSERT_FALSE(page.empty());
  const std::set<int> declared = DeclaredCodes();
  ASSERT_GT(declared.size(), 40u);  // the parse found the families
  const std::set<int> tabled = TabledCodes(page);
  for (int code : declared) EXPECT_EQ(tabled.count(code), 1u) << "code " << code;
}

TEST(Reference, QuotedTextsAreTheLibrarysOwn) {
  std::string sources;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(
           std::string(VORK_SOURCE_DIR) + "/src")) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".cpp" || ext == ".h") sources += test::ReadFileText(entry.path().string());
  }
  const std::vector<std::string> quoted =
      Between(Source("docs/result-codes.md"), "`\"", "\"`");
  for (const std::string& text : quoted) {
    const std::string literal = Framed('"', text, '"');
    EXPECT_NE(sources.find(literal), std::string::npos) << literal;
  }
  EXPECT_GT(quoted.size(), 40u);
}

TEST(Reference, EveryExportIsNamedInTheResultCodes) {
  const std::string page = Source("docs/result-codes.md");
  const std::vector<std::string> names = Between(Source("include/vork.h"), "VORK_API int VORK_CALL ", "(");
  for (const std::string& name : names) {
    EXPECT_NE(page.find(Framed('`', name, '`')), std::string::npos) << name;
  }
  EXPECT_GT(names.size(), 90u);
}

TEST(Reference, LinksBetweenTheDocumentsLeadToFiles) {
  const std::filesystem::path root(VORK_SOURCE_DIR);
  std::vector<std::filesystem::path> pages = {root / "README.md"};
  for (const auto& entry : std::filesystem::directory_iterator(root / "docs")) {
    if (entry.path().extension() == ".md") pages.push_back(entry.path());
  }
  int links = 0;
  for (const std::filesystem::path& page : pages) {
    for (std::string target : Between(test::ReadFileText(page.string()), "](", ")")) {
      if (target.find(':') != std::string::npos) continue;  // not a file of the tree
      target = target.substr(0, target.find('#'));
      if (target.empty()) continue;
      ++links;
      EXPECT_TRUE(std::filesystem::exists(page.parent_path() / target)) << page << " -> " << target;
    }
  }
  EXPECT_GT(links, 10);
}

}  // namespace
}  // namespace vork
