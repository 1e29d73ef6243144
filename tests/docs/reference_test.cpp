// The integrator's reference in docs/ against the code: every result code that vork.h (or a
// result family's header) declares is in a table of docs/result-codes.md, every text quoted
// there is one of the library's texts byte for byte, every export is named there, and every
// link between the documents leads to a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/home.h"

namespace vork {
namespace {

std::string Source(const std::string& relative) {
  return test::ReadFileText(std::string(VORK_SOURCE_DIR) + "/" + relative);
}

// "open", text and "close" (built in steps: a literal + std::string trips GCC 12's -Wrestrict).
std::string Framed(char open, const std::string& text, char close) {
  std::string out(1, open);
  out += text;
  out += close;
  return out;
}

std::set<int> Matches(const std::string& text, const std::regex& pattern) {
  std::set<int> out;
  for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it) {
    out.insert(std::stoi((*it)[1].str()));
  }
  return out;
}

// The negative codes vork.h names anywhere (a '-' that follows no letter, digit or '.'), and
// the negative constants of the headers that hold the result families.
std::set<int> DeclaredCodes() {
  std::set<int> codes =
      Matches(Source("include/vork.h"), std::regex(R"((?:^|[^\w.])(-\d+))"));
  const std::regex constant(R"(\bk\w+\s*=\s*(-\d+))");
  for (const char* header : {"src/link/link.h", "src/txn/txn.h", "src/security/security.h",
                             "src/telegram/telegram.h", "src/signqr/signqr.h",
                             "src/crypto/crypto.h"}) {
    const std::set<int> more = Matches(Source(header), constant);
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

// The codes in the "code" column of every table of the page: each number in that cell.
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
    const std::set<int> here = Matches(cells[code_column], std::regex(R"((-?\d+))"));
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
  const std::string page = Source("docs/result-codes.md");
  const std::regex quoted("`\"([^`]*)\"`");
  int count = 0;
  for (std::sregex_iterator it(page.begin(), page.end(), quoted), end; it != end; ++it, ++count) {
    const std::string literal = Framed('"', (*it)[1].str(), '"');
    EXPECT_NE(sources.find(literal), std::string::npos) << literal;
  }
  EXPECT_GT(count, 40);
}

TEST(Reference, EveryExportIsNamedInTheResultCodes) {
  const std::string header = Source("include/vork.h");
  const std::string page = Source("docs/result-codes.md");
  const std::regex declaration(R"(VORK_API\s+int\s+(\w+)\s*\()");
  int count = 0;
  for (std::sregex_iterator it(header.begin(), header.end(), declaration), end; it != end;
       ++it, ++count) {
    const std::string name = Framed('`', (*it)[1].str(), '`');
    EXPECT_NE(page.find(name), std::string::npos) << name;
  }
  EXPECT_GT(count, 90);
}

TEST(Reference, LinksBetweenTheDocumentsLeadToFiles) {
  const std::filesystem::path root(VORK_SOURCE_DIR);
  std::vector<std::filesystem::path> pages = {root / "README.md"};
  for (const auto& entry : std::filesystem::directory_iterator(root / "docs")) {
    if (entry.path().extension() == ".md") pages.push_back(entry.path());
  }
  const std::regex link(R"(\]\(([^)#:]+)(#[^)]*)?\))");
  for (const std::filesystem::path& page : pages) {
    const std::string text = test::ReadFileText(page.string());
    for (std::sregex_iterator it(text.begin(), text.end(), link), end; it != end; ++it) {
      const std::filesystem::path target = page.parent_path() / (*it)[1].str();
      EXPECT_TRUE(std::filesystem::exists(target)) << page << " -> " << (*it)[1].str();
    }
  }
}

}  // namespace
}  // namespace vork
