// Profile (INI) files: reads and writes with the behaviour of the Windows profile functions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/home.h"

namespace vork::platform {
namespace {
namespace fs = std::filesystem;
using test::HomeTest;
using test::ReadFileText;
using test::WriteFileText;

// Checks reading and writing of INI files through Profile_ReadString and Profile_WriteString, on
// one file below the test's own home folder. The fixture makes the folder but not the file, so
// each test decides whether a file exists. Two tables carry most cases: a read row writes a file
// and compares the text and count returned for one key, and a write row sets or deletes one key
// and compares the whole file byte for byte. The remaining tests cover refused arguments,
// replacement by rename, missing folders and the limit on file size.
class Profile : public HomeTest {
 protected:
  std::string Path() const { return home_->root() + "/ini/vork.ini"; }
  void SetUp() override {
    // The base class comes first because home_ is used on the next line.
    HomeTest::SetUp();
    // Profile_WriteString does not create a missing folder, so the writing tests need this one.
    fs::create_directories(home_->root() + "/ini");
  }
  // Reads with a buffer of the given size; out holds what the buffer holds up to its NUL.
  int Read(const char* section, const char* key, const char* def, int size, std::string& out) {
    // Eight guard bytes lie behind the size the function is told about. The fill character also
    // shows up in the text if the NUL is missing.
    std::vector<char> buf(static_cast<size_t>(size) + 8, '#');
    int n = Profile_ReadString(section, key, def, buf.data(), size, Path());
    // strnlen stops at the end of the vector, so a missing NUL fails the comparison and does not
    // run into foreign memory.
    out.assign(buf.data(), strnlen(buf.data(), buf.size()));
    // Nothing is written past the buffer.
    for (size_t i = static_cast<size_t>(size); i < buf.size(); ++i) EXPECT_EQ(buf[i], '#');
    return n;
  }
};

// One read. expected serves twice: as the text in the buffer and, through its length, as the
// return value.
struct ReadCase {
  const char* name;
  const char* file;  // nullptr: no file
  const char* section;
  const char* key;
  const char* def;
  // Counts the NUL, so a size of 5 leaves room for four characters.
  int size;
  const char* expected;
};

// The rows fix the order of the steps on a value: blanks are trimmed first, then one matching pair
// of quotes goes, so blanks inside the quotes stay. A header needs a closing bracket and its name
// runs to the last one: "[a]b] tail" names the section a]b, while "[A" opens nothing and the key
// below it belongs to no section. The default is cut to the buffer just like a value.
const ReadCase kReadCases[] = {
    {"SectionAndKeyCaseIgnored", "[Vork]\r\nMsgNo=0012\r\n", "VORK", "msgno", "d", 64, "0012"},
    {"BlanksTrimmed", "  [ \tVORK  ]  \r\n \t MSGNO \t=  12 34 \t\r\n", "VORK", "MSGNO", "d", 64,
     "12 34"},
    {"BlanksInArgumentsTrimmed", "[VORK]\r\nMSGNO=7\r\n", " VORK\t", " MSGNO ", "d", 64, "7"},
    {"DoubleQuotesStripped", "[A]\nK= \"  a b \" \n", "A", "K", "d", 64, "  a b "},
    {"SingleQuotesStripped", "[A]\nK='x'\n", "A", "K", "d", 64, "x"},
    {"MismatchedQuotesKept", "[A]\nK=\"x'\n", "A", "K", "d", 64, "\"x'"},
    {"LoneQuoteKept", "[A]\nK=\"\n", "A", "K", "d", 64, "\""},
    {"EmptyQuotesGiveEmpty", "[A]\nK=\"\"\n", "A", "K", "d", 64, ""},
    {"EmptyValueIsNotTheDefault", "[A]\nK=\n", "A", "K", "d", 64, ""},
    {"ValueKeepsLaterEquals", "[A]\nK=a=b\n", "A", "K", "d", 64, "a=b"},
    {"MissingFileGivesDefault", nullptr, "A", "K", "dflt", 64, "dflt"},
    {"MissingKeyGivesDefault", "[A]\nJ=1\n", "A", "K", "dflt", 64, "dflt"},
    {"MissingSectionGivesDefault", "[B]\nK=1\n", "A", "K", "dflt", 64, "dflt"},
    {"KeyOfAnotherSectionNotSeen", "[A]\nJ=1\n[B]\nK=1\n", "A", "K", "dflt", 64, "dflt"},
    {"KeyBeforeAnySectionNotSeen", "K=1\n[A]\nJ=1\n", "A", "K", "dflt", 64, "dflt"},
    {"CommentIsNoKey", "[A]\n;K=5\n  ; K=6\nK=7\n", "A", "K", "d", 64, "7"},
    {"FirstKeyWins", "[A]\nK=1\nK=2\n", "A", "K", "d", 64, "1"},
    {"FirstSectionWins", "[A]\nK=1\n[a]\nK=3\n", "A", "K", "d", 64, "1"},
    {"LfOnlyLines", "[A]\nJ=1\nK=2\n", "A", "K", "d", 64, "2"},
    {"LastLineWithoutEnd", "[A]\r\nK=2", "A", "K", "d", 64, "2"},
    {"HeaderClosedByLastBracket", "[a]b] tail\nK=9\n", "A]B", "K", "d", 64, "9"},
    {"OddLinesIgnored", "[A\nK=1\n[A]\nnothing here\nK=2\n", "A", "K", "d", 64, "2"},
    {"CutAtSizeOne", "[A]\nK=123456789\n", "A", "K", "d", 1, ""},
    {"CutAtSizeTwo", "[A]\nK=123456789\n", "A", "K", "d", 2, "1"},
    {"CutAtSizeFive", "[A]\nK=123456789\n", "A", "K", "d", 5, "1234"},
    {"ValueThatFitsExactly", "[A]\nK=1234\n", "A", "K", "d", 5, "1234"},
    {"DefaultCutAtSizeTwo", nullptr, "A", "K", "xyz", 2, "x"},
    {"DefaultCutAtSizeFive", "[A]\n", "A", "K", "123456", 5, "1234"},
    {"NullDefaultIsEmpty", nullptr, "A", "K", nullptr, 8, ""},
    {"NullSectionGivesDefault", "[A]\nK=1\n", nullptr, "K", "d", 8, "d"},
    {"NullKeyGivesDefault", "[A]\nK=1\n", "A", nullptr, "d", 8, "d"},
};

TEST_F(Profile, ReadCases) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(c.name);
    // A row without a file must not find the one of the row before. Removing a file that does not
    // exist is no error.
    fs::remove(Path());
    if (c.file != nullptr) WriteFileText(Path(), c.file);
    std::string out;
    int n = Read(c.section, c.key, c.def, c.size, out);
    EXPECT_EQ(out, c.expected);
    // The count is that of the characters stored after the cut, without the NUL: "123456789" read
    // with size 5 gives 4.
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.expected)));
  }
}

TEST_F(Profile, SizeZeroOrLessWritesNothing) {
  WriteFileText(Path(), "[A]\nK=1\n");
  for (int size : {0, -1}) {
    char buf[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(Profile_ReadString("A", "K", "d", buf, size, Path()), 0);
    // Nothing ends this array with a NUL, so the string is built with an explicit length.
    EXPECT_EQ(std::string(buf, 4), "####");
  }
  EXPECT_EQ(Profile_ReadString("A", "K", "d", nullptr, 8, Path()), 0);
}

// One write or delete. The file is compared as a whole, so a change to a neighbouring line or its
// line end fails the row.
struct WriteCase {
  const char* name;
  const char* before;  // nullptr: no file
  const char* section;
  const char* key;
  const char* value;  // nullptr: delete the key
  const char* after;  // nullptr: no file
};

// Lines that are not touched keep their bytes, even a bare LF, while a line that is written ends
// in CR LF. A replaced line keeps its indent and the spelling of its key but loses the blanks
// around the equals sign: "  msgno = 5 " becomes "  msgno=6". A new key goes behind the last key
// line of its section, so a comment above the next header stays with that header.
const WriteCase kWriteCases[] = {
    {"CreatesFileSectionAndKey", nullptr, "VORK", "MSGNO", "1", "[VORK]\r\nMSGNO=1\r\n"},
    {"ReplacesInPlaceKeepingEveryOtherLine",
     "; head comment\n\n[Other]\nMSGNO=9\n[vork]  ; note\n"
     "  msgno = 5 \nodd line\nLAST=x\n\n; tail\n",
     "VORK", "MSGNO", "6",
     "; head comment\n\n[Other]\nMSGNO=9\n[vork]  ; note\n"
     "  msgno=6\r\nodd line\nLAST=x\n\n; tail\n"},
    {"AppendsKeyAfterLastKeyLineOfItsSection",
     "[A]\r\nK=1\r\n; about B\r\n\r\n[B]\r\nK=2\r\n", "a", "N", "v",
     "[A]\r\nK=1\r\nN=v\r\n; about B\r\n\r\n[B]\r\nK=2\r\n"},
    {"AppendsKeyUnderHeaderOfEmptySection", "[A]\n[B]\nX=1\n", "A", "K", "1",
     "[A]\nK=1\r\n[B]\nX=1\n"},
    {"AppendsSectionAtEnd", "[A]\nK=1\n", "B", "K", "2", "[A]\nK=1\n[B]\r\nK=2\r\n"},
    {"EndsAnUnendedLastLineFirst", "[A]\nK=1", "B", "K", "2", "[A]\nK=1\r\n[B]\r\nK=2\r\n"},
    {"EndsAnUnendedHeaderFirst", "[A]", "A", "K", "1", "[A]\r\nK=1\r\n"},
    // A lone CR at the end is half a line end: completing it must not change the last value.
    {"CompletesALoneCrBeforeANewSection", "[S]\r\nk=v\r", "T", "x", "y",
     "[S]\r\nk=v\r\n[T]\r\nx=y\r\n"},
    {"CompletesALoneCrBeforeANewKey", "[S]\r\nk=v\r", "S", "x", "y", "[S]\r\nk=v\r\nx=y\r\n"},
    {"ReplacesAnUnendedLastKey", "[A]\nK=1", "A", "K", "2", "[A]\nK=2\r\n"},
    {"ReplacesOnlyTheFirstMatch", "[A]\nK=1\nK=2\n[a]\nK=3\n", "A", "K", "0",
     "[A]\nK=0\r\nK=2\n[a]\nK=3\n"},
    {"WritesQuotesAsGiven", "[A]\r\n", "A", "K", "\" x \"", "[A]\r\nK=\" x \"\r\n"},
    {"EmptyValue", "[A]\r\nK=1\r\n", "A", "K", "", "[A]\r\nK=\r\n"},
    {"DeletesTheKeyLine", "[A]\r\nK=1\r\nJ=2\r\n", "A", "k", nullptr, "[A]\r\nJ=2\r\n"},
    {"DeleteOfMissingKeyChangesNothing", "[A]\nJ=2", "A", "K", nullptr, "[A]\nJ=2"},
    {"DeleteInMissingFileCreatesNothing", nullptr, "A", "K", nullptr, nullptr},
};

TEST_F(Profile, WriteCases) {
  for (const WriteCase& c : kWriteCases) {
    SCOPED_TRACE(c.name);
    fs::remove(Path());
    if (c.before != nullptr) WriteFileText(Path(), c.before);
    // Deleting a key that is not there, or from a file that is not there, also counts as success.
    EXPECT_TRUE(Profile_WriteString(c.section, c.key, c.value, Path()));
    if (c.after == nullptr) {
      EXPECT_FALSE(fs::exists(Path()));
    } else {
      EXPECT_EQ(ReadFileText(Path()), c.after);
    }
  }
}

TEST_F(Profile, WrittenValuesReadBack) {
  ASSERT_TRUE(Profile_WriteString("R1234", "TRNO", "000017", Path()));
  // The other spelling finds the same section and key, so this replaces the value and leaves the
  // names as first written.
  ASSERT_TRUE(Profile_WriteString("r1234", "trno", "000018", Path()));
  ASSERT_TRUE(Profile_WriteString("R1234", "Q", "'quoted'", Path()));
  std::string out;
  EXPECT_EQ(Read("R1234", "TRNO", "", 64, out), 6);
  EXPECT_EQ(out, "000018");
  // Quotes are stored as given and removed only by the read: eight characters go in and six come
  // back, while the file still holds all eight.
  EXPECT_EQ(Read("R1234", "Q", "", 64, out), 6);
  EXPECT_EQ(out, "quoted");
  EXPECT_EQ(ReadFileText(Path()), "[R1234]\r\nTRNO=000018\r\nQ='quoted'\r\n");
}

TEST_F(Profile, WritesThatWouldAddOrHideLinesAreRefused) {
  const std::string before = "[A]\r\nK=1\r\n";
  // Each refused argument would change how the file reads. A line end in a value could open a new
  // section, "J=K" would come back as key J, "[B]" as a header and ";K" as a comment. Names that
  // are empty after trimming are refused too. A null value is not listed because it means delete.
  struct {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"A", "K", "1\r\n[B]"}, {"A", "K", "x\ny"},   {"A\n", "K", "1"}, {"A", "K\r", "1"},
      {"A", "J=K", "1"},      {"A", "[B]", "1"},    {"A", ";K", "1"},  {"", "K", "1"},
      {" \t", "K", "1"},      {"A", "", "1"},       {nullptr, "K", "1"}, {"A", nullptr, "1"},
  };
  for (const auto& c : cases) {
    // Written anew for each row, so a row that damages the file cannot affect the next.
    WriteFileText(Path(), before);
    EXPECT_FALSE(Profile_WriteString(c.section, c.key, c.value, Path()))
        << (c.section ? c.section : "(null)") << " / " << (c.key ? c.key : "(null)");
    EXPECT_EQ(ReadFileText(Path()), before);
  }
}

TEST_F(Profile, WriteReplacesTheFileAtomically) {
  WriteFileText(Path(), "[A]\r\nK=1\r\n");
  // A second name of the old file still sees the old content: the file was replaced by a
  // rename, not rewritten where it stands.
  std::string old_name = home_->root() + "/ini/old.ini";
  fs::create_hard_link(Path(), old_name);
  ASSERT_TRUE(Profile_WriteString("A", "K", "2", Path()));
  EXPECT_EQ(ReadFileText(old_name), "[A]\r\nK=1\r\n");
  EXPECT_EQ(ReadFileText(Path()), "[A]\r\nK=2\r\n");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(home_->root() + "/ini")) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  // No temporary file left; the writers' lock file stays beside the file.
  EXPECT_EQ(names, (std::vector<std::string>{".vork.ini.lock", "old.ini", "vork.ini"}));
}


TEST_F(Profile, WriteThatChangesNothingLeavesTheFileInPlace) {
  // A key that already holds the value: the file is not replaced (it keeps the modification time
  // of a day ago, as far as the file system keeps times); any change, an emptied value included,
  // replaces it.
  WriteFileText(Path(), "[A]\r\nK=1\r\nE=\r\n");
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
  fs::last_write_time(Path(), old_time);
  ASSERT_TRUE(Profile_WriteString("A", "K", "1", Path()));
  ASSERT_TRUE(Profile_WriteString("a", " k ", "1", Path()));
  ASSERT_TRUE(Profile_WriteString("A", "E", "", Path()));
  EXPECT_LT(fs::last_write_time(Path()), old_time + std::chrono::hours(1));
  ASSERT_TRUE(Profile_WriteString("A", "K", "", Path()));
  EXPECT_GT(fs::last_write_time(Path()), old_time + std::chrono::hours(1));
  EXPECT_EQ(ReadFileText(Path()), "[A]\r\nK=\r\nE=\r\n");
}
TEST_F(Profile, WriteIntoAMissingFolderFails) {
  std::string path = home_->root() + "/no/such/folder/vork.ini";
  EXPECT_FALSE(Profile_WriteString("A", "K", "1", path));
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(Profile, FileOverTheBoundReadsAsMissingAndIsNeverRewritten) {
  // The file is ten bytes longer than 1 MiB. Its key stands at the very start, so getting the
  // default shows that the whole file is turned away and not merely cut.
  std::string big = "[A]\r\nK=1\r\n" + std::string((1u << 20), ';');
  WriteFileText(Path(), big);
  std::string out;
  EXPECT_EQ(Read("A", "K", "dflt", 64, out), 4);
  EXPECT_EQ(out, "dflt");
  // A write must not treat the file as missing as the read does, for then it would replace all of
  // it with a single key.
  EXPECT_FALSE(Profile_WriteString("A", "K", "2", Path()));
  EXPECT_EQ(fs::file_size(Path()), big.size());
}

TEST_F(Profile, WriteThatWouldPassTheBoundFails) {
  // This text is 7 bytes short of 1 MiB. The new line "K=0123456789" with its CR LF takes 14 bytes
  // and would bring the file 7 bytes past it.
  std::string near = "[A]\r\nJ=" + std::string((1u << 20) - 16, 'j') + "\r\n";
  WriteFileText(Path(), near);
  EXPECT_FALSE(Profile_WriteString("A", "K", "0123456789", Path()));
  EXPECT_EQ(fs::file_size(Path()), near.size());
}

TEST_F(Profile, VeryLongLineIsCutAtTheBuffer) {
  std::string value(900000, 'v');
  WriteFileText(Path(), "[A]\nK=" + value + "\nJ=after\n");
  std::string out;
  EXPECT_EQ(Read("A", "K", "", 1024, out), 1023);
  EXPECT_EQ(out, value.substr(0, 1023));
  // Finding J shows that the rest of the long line was skipped and not taken for lines of its own.
  EXPECT_EQ(Read("A", "J", "", 1024, out), 5);
  ASSERT_TRUE(Profile_WriteString("A", "J", "new", Path()));
  // The cut applies only to the caller's buffer: a write to another key carries the long value
  // over in full.
  EXPECT_EQ(ReadFileText(Path()), "[A]\nK=" + value + "\nJ=new\r\n");
}

}  // namespace
}  // namespace vork::platform
