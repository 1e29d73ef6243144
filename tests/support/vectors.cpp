/*
 * Reads a text file into field blocks in one pass: lines collect in a current block, which is
 * stored once a blank line, a section header or the end of the file closes it. Problems are
 * reported as non-fatal test failures, so the caller still gets what was parsed, possibly an empty
 * list. Looking up an absent field likewise reports and carries on.
 */
#include "support/vectors.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vork::test {
namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

}  // namespace

const std::string& Vector::operator[](const std::string& name) const {
  // Static, so the reference returned for an absent field outlives the call.
  static const std::string kEmpty;
  auto it = fields.find(name);
  if (it == fields.end()) {
    ADD_FAILURE() << where() << ": no field " << name;
    return kEmpty;
  }
  return it->second;
}

std::vector<Vector> LoadVectors(const std::string& file) {
  std::vector<Vector> out;
  std::ifstream in(std::string(VORK_TEST_VECTORS_DIR) + "/" + file);
  if (!in) {
    ADD_FAILURE() << "cannot read vectors " << file;
    return out;
  }
  std::string section, line;
  Vector cur;
  int lineno = 0;
  auto flush = [&] {
    // Repeated blank lines add no empty block.
    if (!cur.fields.empty()) out.push_back(cur);
    cur = Vector{};
  };
  while (std::getline(in, line)) {
    ++lineno;
    std::string t = Trim(line);
    if (t.empty()) {
      flush();
      continue;
    }
    if (t[0] == '#') continue;
    if (t.front() == '[' && t.back() == ']') {
      flush();
      section = t.substr(1, t.size() - 2);
      continue;
    }
    size_t eq = t.find('=');
    if (eq == std::string::npos) {
      ADD_FAILURE() << file << ":" << lineno << ": expected Name = value";
      continue;
    }
    if (cur.fields.empty()) {
      cur.file = file;
      cur.line = lineno;
      cur.section = section;
    }
    // Splits at the first '=', so "A = b=c" stores "b=c" under "A"; a repeated name keeps its last
    // value.
    cur.fields[Trim(t.substr(0, eq))] = Trim(t.substr(eq + 1));
  }
  flush();
  if (out.empty()) ADD_FAILURE() << "no vectors in " << file;
  return out;
}

std::vector<Vector> LoadVectors(const std::string& file, const std::string& section) {
  // The whole file is parsed first, so a malformed line in another section also fails the test.
  std::vector<Vector> all = LoadVectors(file), out;
  for (auto& v : all) {
    if (v.section == section) out.push_back(v);
  }
  if (out.empty()) ADD_FAILURE() << "no vectors in section [" << section << "] of " << file;
  return out;
}

}  // namespace vork::test
