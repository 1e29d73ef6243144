// The profile code against the system's own profile functions (Windows; Wine in CI): for a
// table of INI files, GetPrivateProfileStringA and Profile_ReadString read the same; files
// written by WritePrivateProfileStringA and by Profile_WriteString read the same through both.
// A POS or its installer may write vork.ini with the Windows API; the library reads it with its
// own code, and the other way round.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/home.h"

namespace vork {
namespace {

using test::HomeTest;

struct Lookup {
  const char* section;
  const char* key;
};

struct FileCase {
  const char* what;
  std::string text;
  std::vector<Lookup> lookups;
};

const std::vector<FileCase>& Files() {
  static const std::vector<FileCase> files = {
      {"CR LF lines", "[VORK]\r\nLASTOK=0000\r\nRFLAG=Y\r\n", {{"VORK", "LASTOK"}, {"VORK", "RFLAG"}}},
      {"LF lines, no end on the last", "[VORK]\nLASTOK=0000\nRFLAG=Y", {{"VORK", "LASTOK"}, {"VORK", "RFLAG"}}},
      {"names in other cases", "[vork]\r\nlastok=1\r\n", {{"VORK", "LASTOK"}, {"Vork", "LastOK"}}},
      {"blanks around names and values", "  [ VORK ]  \r\n  KEY  =  a value  \r\n\tTAB\t=\tx\t\r\n",
       {{"VORK", "KEY"}, {"VORK", "TAB"}, {" VORK ", " KEY "}}},
      {"quotes", "[S]\r\nD=\"two words\"\r\nS='single'\r\nHALF=\"open\r\nMIXED=\"x'\r\nIN=a\"b\"c\r\n",
       {{"S", "D"}, {"S", "S"}, {"S", "HALF"}, {"S", "MIXED"}, {"S", "IN"}}},
      {"empty and '=' values", "[S]\r\nE=\r\nEQ=a=b=c\r\n", {{"S", "E"}, {"S", "EQ"}}},
      {"the first of two keys", "[S]\r\nK=first\r\nK=second\r\n", {{"S", "K"}}},
      // (A lookup of the key ";K" itself differs: the system reads that line as a key, the
      // library as a comment; the library never names a key that starts with ';'.)
      {"comments and lines without '='", "[S]\r\n;K=comment\r\nno equals here\r\nK=real\r\n",
       {{"S", "K"}, {"S", "no equals here"}}},
      {"text after the header's ']'", "[S] trailing\r\nK=v\r\n", {{"S", "K"}}},
      {"keys before the first section", "K=outside\r\n[S]\r\nK=inside\r\n", {{"S", "K"}}},
      {"missing section and key", "[S]\r\nK=v\r\n", {{"T", "K"}, {"S", "L"}}},
      {"a long value", "[S]\r\nK=" + std::string(300, 'x') + "\r\n", {{"S", "K"}}},
      {"bytes of code page 949", "[S]\r\nK=\xB5\xBF\xB1\xDB\r\n", {{"S", "K"}}},
  };
  return files;
}

class ProfileCompat : public HomeTest {
 protected:
  std::string File(const std::string& name) { return home_->root() + "\\" + name; }

  // Both readers, with the same default and a buffer of size bytes.
  void ExpectSameRead(const std::string& path, const Lookup& l, int size, const std::string& what) {
    std::vector<char> theirs(static_cast<size_t>(size) + 8, '\x7E');
    std::vector<char> ours(theirs.size(), '\x7E');
    const DWORD n_theirs = GetPrivateProfileStringA(l.section, l.key, "DEF", theirs.data(),
                                                    static_cast<DWORD>(size), path.c_str());
    const int n_ours = platform::Profile_ReadString(l.section, l.key, "DEF", ours.data(), size, path);
    EXPECT_EQ(std::string(ours.data()), std::string(theirs.data()))
        << what << ": [" << l.section << "] " << l.key << " size " << size;
    EXPECT_EQ(n_ours, static_cast<int>(n_theirs)) << what << ": [" << l.section << "] " << l.key;
  }
};

TEST_F(ProfileCompat, OurReaderReadsAsGetPrivateProfileStringA) {
  int index = 0;
  for (const FileCase& f : Files()) {
    const std::string path = File("read" + std::to_string(index++) + ".ini");
    test::WriteFileText(path, f.text);
    for (const Lookup& l : f.lookups) {
      ExpectSameRead(path, l, 256, f.what);
      ExpectSameRead(path, l, 4, f.what);  // cut at size - 1
    }
  }
  // No file at all: the default.
  ExpectSameRead(File("missing.ini"), {"S", "K"}, 16, "no file");
}

struct Write {
  const char* section;
  const char* key;
  const char* value;  // nullptr deletes the key
};

TEST_F(ProfileCompat, FilesWrittenEitherWayReadTheSameBothWays) {
  const std::string start = "; made by hand\r\n[VORK]\r\nLASTOK=0000\r\nRFLAG=N\r\n\r\n[OTHER]\r\nK=v\r\n";
  const std::vector<Write> writes = {
      {"VORK", "RFLAG", "Y"},        // replaces a value
      {"vork", "DDCNO", "0002"},     // a new key in a section named in another case
      {"NEW", "KEY", "first"},       // a new section at the end
      {"OTHER", "K", nullptr},       // deletes a key
      {"VORK", "LASTOK", "  9999"},  // a value with leading blanks (read back trimmed)
      {"VORK", "EMPTY", ""},
  };
  const std::vector<Lookup> lookups = {{"VORK", "LASTOK"}, {"VORK", "RFLAG"}, {"VORK", "DDCNO"},
                                       {"NEW", "KEY"},     {"OTHER", "K"},    {"VORK", "EMPTY"},
                                       {"", "K"}};
  for (bool start_empty : {false, true}) {
    const std::string theirs = File(start_empty ? "theirs-new.ini" : "theirs.ini");
    const std::string ours = File(start_empty ? "ours-new.ini" : "ours.ini");
    if (!start_empty) {
      test::WriteFileText(theirs, start);
      test::WriteFileText(ours, start);
    }
    for (const Write& w : writes) {
      EXPECT_TRUE(WritePrivateProfileStringA(w.section, w.key, w.value, theirs.c_str()));
      EXPECT_TRUE(platform::Profile_WriteString(w.section, w.key, w.value, ours));
    }
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, theirs.c_str());  // flush the cache
    for (const Lookup& l : lookups) {
      ExpectSameRead(theirs, l, 64, "written by WritePrivateProfileStringA");
      ExpectSameRead(ours, l, 64, "written by Profile_WriteString");
      char a[64] = {};
      char b[64] = {};
      platform::Profile_ReadString(l.section, l.key, "DEF", a, sizeof a, theirs);
      platform::Profile_ReadString(l.section, l.key, "DEF", b, sizeof b, ours);
      EXPECT_STREQ(a, b) << "[" << l.section << "] " << l.key;
    }
  }
}

}  // namespace
}  // namespace vork
