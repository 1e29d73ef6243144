#pragma once
// The export table of the library (src/exports/exports.tsv) as the export tests read it.

#include <map>
#include <string>

namespace vork::test {

struct ExportRow {
  int ordinal;
  bool built;
};

// Every row by name; a row whose state is neither "built" nor "planned", or a name given twice,
// is a test failure.
std::map<std::string, ExportRow> ReadExportTable();

}  // namespace vork::test
