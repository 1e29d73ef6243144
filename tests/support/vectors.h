#pragma once
// Known-answer data files in tests/vectors/: blocks of "Name = value" lines, a blank line ends a
// block, "[Section]" names the blocks that follow, '#' starts a comment line. Values are kept
// as written (hex is decoded by the test with FromHex).
//
//   [DES-ECB]
//   Key = 133457799BBCDFF1
//   In  = 0123456789ABCDEF
//   Out = 85E813540F0AB405

#include <map>
#include <string>
#include <vector>

namespace vork::test {

struct Vector {
  std::string file;
  int line = 0;  // line of the block's first field
  std::string section;
  std::map<std::string, std::string> fields;

  bool has(const std::string& name) const { return fields.count(name) != 0; }
  const std::string& operator[](const std::string& name) const;
  std::string where() const { return file + ":" + std::to_string(line); }
};

// Reads tests/vectors/<file>; a missing or malformed file fails the calling test.
std::vector<Vector> LoadVectors(const std::string& file);
// The blocks of one section.
std::vector<Vector> LoadVectors(const std::string& file, const std::string& section);

}  // namespace vork::test
