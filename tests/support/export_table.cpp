#include "support/export_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace vork::test {

std::map<std::string, ExportRow> ReadExportTable() {
  std::map<std::string, ExportRow> rows;
  std::ifstream in(VORK_EXPORT_TABLE_PATH);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string name, state;
    int ordinal = 0;
    fields >> name >> ordinal >> state;
    EXPECT_TRUE(state == "built" || state == "planned") << line;
    EXPECT_EQ(rows.count(name), 0u) << "duplicate name " << name;
    rows[name] = ExportRow{ordinal, state == "built"};
  }
  return rows;
}

}  // namespace vork::test
