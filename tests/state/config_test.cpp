// The configuration store: the INI section rule and the registry access functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "state/state.h"
#include "support/home.h"

namespace vork {
namespace {
namespace fs = std::filesystem;
using test::DataFolderTest;
using test::ReadFileText;

class IniStore : public DataFolderTest {
 protected:
  const char* Ini() const { return Paths().ini_path; }
  std::string ReadBack(const char* section, const char* key, int* n = nullptr) {
    std::vector<char> out(kIniReadCapacity, '#');
    int got = Ini_ReadString(section, key, Ini(), out.data());
    if (n != nullptr) *n = got;
    return std::string(out.data(), strnlen(out.data(), out.size()));
  }
};

TEST_F(IniStore, EmptySectionIsVork) {
  Ini_WriteString("", "MSGNO", Ini(), "0001");
  // Comparing the raw file fixes the on-disk form as well as the read path: a bracketed section
  // line, then KEY=value, both ended by CR LF.
  EXPECT_EQ(ReadFileText(Ini()), "[VORK]\r\nMSGNO=0001\r\n");
  EXPECT_EQ(ReadBack("", "MSGNO"), "0001");
  EXPECT_EQ(ReadBack(nullptr, "MSGNO"), "0001");
  EXPECT_EQ(ReadBack("VORK", "MSGNO"), "0001");
  Ini_WriteString(nullptr, "MSGNO", Ini(), "0002");
  // The null section has replaced the value stored through the empty one, so both reach the same
  // entry. The lower-case names show that the lookup ignores case for section and key.
  EXPECT_EQ(ReadBack("vork", "msgno"), "0002");
}

TEST_F(IniStore, SectionNamesAreCutAtOneHundredCharacters) {
  std::string hundred(100, 'S');
  std::string longer = hundred + "X";
  // The name is 101 characters long, so the final X is dropped and the section is stored under the
  // first 100.
  Ini_WriteString(longer.c_str(), "TRNO", Ini(), "000001");
  EXPECT_EQ(ReadFileText(Ini()), "[" + hundred + "]\r\nTRNO=000001\r\n");
  EXPECT_EQ(ReadBack(hundred.c_str(), "TRNO"), "000001");
  // Reads apply the same cut as writes: 104 characters shrink to the 100 that were stored and
  // match. Without the cut on both sides, a long name could be written but not found again.
  EXPECT_EQ(ReadBack((hundred + "YYYY").c_str(), "TRNO"), "000001");
  std::string ninety_nine(99, 'S');
  // A name one character short is a different section. The match is on the whole cut name, not on
  // a prefix.
  EXPECT_EQ(ReadBack(ninety_nine.c_str(), "TRNO"), "");
}

TEST_F(IniStore, MissingKeyOrFileReadsEmpty) {
  int n = -1;
  EXPECT_EQ(ReadBack("VORK", "RFLAG", &n), "");  // no file yet
  EXPECT_EQ(n, 0);
  // Once the file and section exist, a missing key takes another path than a missing file, yet it
  // has to give the same empty text and count 0.
  Ini_WriteString("VORK", "DDCNO", Ini(), "0007");
  EXPECT_EQ(ReadBack("VORK", "RFLAG", &n), "");
  EXPECT_EQ(n, 0);
}

TEST_F(IniStore, LongValueIsCutAtTheReadCapacity) {
  std::string value(1500, 'h');
  Ini_WriteString("VORK", "RDATA", Ini(), value.c_str());
  int n = 0;
  // One byte of the capacity belongs to the NUL, so the text keeps kIniReadCapacity - 1
  // characters, and the returned count is that of the cut text, not of the 1500 stored.
  EXPECT_EQ(ReadBack("VORK", "RDATA", &n), value.substr(0, kIniReadCapacity - 1));
  EXPECT_EQ(n, kIniReadCapacity - 1);
}

TEST_F(IniStore, NullValueDeletesTheKey) {
  Ini_WriteString("VORK", "LASTOK", Ini(), "0000");
  Ini_WriteString("VORK", "RFLAG", Ini(), "Y");
  // A null value removes the whole KEY= line, while the section header and the other key stay as
  // they were.
  Ini_WriteString("VORK", "LASTOK", Ini(), nullptr);
  EXPECT_EQ(ReadFileText(Ini()), "[VORK]\r\nRFLAG=Y\r\n");
}

// ---------------------------------------------------------------- registry

class RegStore : public DataFolderTest {
 protected:
  static int WriteText(const char* key, const char* name, const char* text) {
    return Reg_WriteValue(RegRoot::kCurrentUser, key, name, 1, text, nullptr, 0, 0);
  }
  static int WriteBytes(const char* key, const char* name, const std::vector<uint8_t>& b) {
    return Reg_WriteValue(RegRoot::kCurrentUser, key, name, 3, nullptr, b.data(),
                          static_cast<int>(b.size()), 0);
  }
  // Reads into a buffer of the given size, pre-filled with 0x5A.
  static int Read(const char* key, const char* name, int size, std::vector<uint8_t>& buf) {
    buf.assign(static_cast<size_t>(size), 0x5A);
    return Reg_ReadValue(RegRoot::kCurrentUser, key, name, buf.data(), size);
  }
  static bool AllZero(const std::vector<uint8_t>& buf) {
    return std::all_of(buf.begin(), buf.end(), [](uint8_t b) { return b == 0; });
  }
};

constexpr char kShop[] = "SOFTWARE\\VORK\\ShopInfo\\0123456";

// The returned length leaves out the NUL: "ABCD-123" gives 8. The rest of the 1024-byte buffer
// must be zero, which also terminates the text at buf[8].
TEST_F(RegStore, TextReadsBackWithItsLengthAndATerminator) {
  ASSERT_EQ(WriteText(kShop, "5002", "ABCD-123"), 0);
  std::vector<uint8_t> buf;
  EXPECT_EQ(Read(kShop, "5002", 1024, buf), 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data())), "ABCD-123");
  EXPECT_TRUE(std::all_of(buf.begin() + 8, buf.end(), [](uint8_t b) { return b == 0; }));
  uint32_t type = 0;
  size_t size = 0;
  uint8_t raw[16];
  // Asks the platform layer directly, bypassing Reg_ReadValue, to see the stored type and size
  // rather than what the read function makes of them.
  ASSERT_EQ(platform::Registry_QueryValue(kShop, "5002", raw, sizeof raw, &type, &size),
            platform::RegStatus::kOk);
  EXPECT_EQ(type, platform::kRegSz);
  EXPECT_EQ(size, 8u);  // stored without its NUL
}

TEST_F(RegStore, BinaryOfTheWholeWorkBufferIsStoredWhole) {
  std::vector<uint8_t> key(1024);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i ^ 0x5C);
  ASSERT_EQ(WriteBytes("SOFTWARE\\DOV_ODU_VEZOZARU\\1400", "PUBLIC KEY", key), 0);
  std::vector<uint8_t> buf;
  // The buffer is one byte larger than the value because a read needs room for a terminator. With
  // 1024 bytes the same value would read as missing.
  ASSERT_EQ(Read("SOFTWARE\\DOV_ODU_VEZOZARU\\1400", "PUBLIC KEY", 1025, buf), 1024);
  EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 1024), key);
  EXPECT_EQ(buf[1024], 0);
  ASSERT_EQ(WriteBytes("SOFTWARE\\DOV_ODU_VEZOZARU\\1400", "EMPTY", {}), 0);
  // A value of length 0 exists and reads as 0, which callers can tell apart from the -1 of a
  // missing value.
  EXPECT_EQ(Read("SOFTWARE\\DOV_ODU_VEZOZARU\\1400", "EMPTY", 16, buf), 0);
}

TEST_F(RegStore, NumberIsStoredAsFourLittleEndianBytes) {
  // Type 4 is the registry's 32-bit number type. It takes the last argument and leaves the text
  // aside, so 0x01020304 is stored as 04 03 02 01, lowest byte first.
  ASSERT_EQ(Reg_WriteValue(RegRoot::kCurrentUser, "K", "KEY_LENGTH", 4, "ignored", nullptr, 0,
                           0x01020304u),
            0);
  std::vector<uint8_t> buf;
  ASSERT_EQ(Read("K", "KEY_LENGTH", 8, buf), 4);
  EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 4),
            (std::vector<uint8_t>{0x04, 0x03, 0x02, 0x01}));
}

TEST_F(RegStore, ValueThatDoesNotLeaveRoomForATerminatorReadsAsMissing) {
  ASSERT_EQ(WriteText("K", "TWENTY", "01234567890123456789"), 0);
  ASSERT_EQ(WriteText("K", "SIXTEEN", "0123456789ABCDEF"), 0);
  ASSERT_EQ(WriteText("K", "FIFTEEN", "0123456789ABCDE"), 0);
  std::vector<uint8_t> buf;
  EXPECT_EQ(Read("K", "TWENTY", 16, buf), -1);  // larger than the buffer
  EXPECT_TRUE(AllZero(buf));
  EXPECT_EQ(Read("K", "SIXTEEN", 16, buf), -1);  // exactly the buffer: no room for the NUL
  EXPECT_TRUE(AllZero(buf));
  // Fifteen characters plus the NUL fill the 16 bytes exactly, the longest text this buffer can
  // take. The two failing reads before it also had to clear the buffer, leaving no partial value
  // behind.
  EXPECT_EQ(Read("K", "FIFTEEN", 16, buf), 15);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data())), "0123456789ABCDE");
  EXPECT_EQ(buf[15], 0);
}

TEST_F(RegStore, MissingKeyOrValueReadsAsMissingWithAZeroBuffer) {
  std::vector<uint8_t> buf;
  EXPECT_EQ(Read("No\\Such\\Key", "V", 32, buf), -1);
  EXPECT_TRUE(AllZero(buf));
  ASSERT_EQ(WriteText("K", "A", "x"), 0);
  EXPECT_EQ(Read("K", "B", 32, buf), -1);
  EXPECT_TRUE(AllZero(buf));
  // Value A does exist here, so the -1 comes from the null buffer and not from a missing value.
  EXPECT_EQ(Reg_ReadValue(RegRoot::kCurrentUser, "K", "A", nullptr, 32), -1);
  uint8_t one = 0x5A;
  // One byte has room for the NUL but not for "x" as well, so the read fails and still clears that
  // byte. A size of 0 fails too.
  EXPECT_EQ(Reg_ReadValue(RegRoot::kCurrentUser, "K", "A", &one, 1), -1);
  EXPECT_EQ(one, 0);
  EXPECT_EQ(Reg_ReadValue(RegRoot::kCurrentUser, "K", "A", &one, 0), -1);
}

TEST_F(RegStore, BinaryOverTheWorkBufferIsRefused) {
  // One byte more than the 1024 that the work buffer holds. The value is refused as a whole rather
  // than cut, so the read that follows finds nothing.
  std::vector<uint8_t> big(1025, 0x33);
  EXPECT_EQ(WriteBytes("K", "BIG", big), -1);
  std::vector<uint8_t> buf;
  EXPECT_EQ(Read("K", "BIG", 2048, buf), -1);
  EXPECT_NE(LogText().find("[REG ]"), std::string::npos);
  // A negative length, or a null pointer with a length above 0, is turned down as well.
  EXPECT_EQ(Reg_WriteValue(RegRoot::kCurrentUser, "K", "NEG", 3, nullptr, big.data(), -1, 0), -1);
  EXPECT_EQ(Reg_WriteValue(RegRoot::kCurrentUser, "K", "NUL", 3, nullptr, nullptr, 4, 0), -1);
}

TEST_F(RegStore, FailedCreateOrSetIsReportedAndLoggedWithoutTheValue) {
  // A value name too long to store: the key is made, the set fails.
  std::string long_name(20000, 'n');
  EXPECT_EQ(WriteText("K", long_name.c_str(), "SECRET-TEXT-1"), -1);
#if defined(_WIN32)
  // A key name longer than the registry allows: the key cannot be made.
  const std::string key(300, 'K');
#else
  // A file where the store's folder must be: the key cannot be made.
  std::string root = home_->root() + "/blocked";
  fs::create_directories(root);
  test::WriteFileText(root + "/vork", "not a folder");
  setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  const std::string key = "K";
#endif
  EXPECT_EQ(WriteText(key.c_str(), "V", "SECRET-TEXT-2"), -1);
  EXPECT_EQ(WriteBytes(key.c_str(), "V", test::Bytes("SECRET-BYTES")), -1);
  EXPECT_EQ(Reg_WriteValue(RegRoot::kCurrentUser, key.c_str(), "V", 4, nullptr, nullptr, 0, 7), -1);

  std::string log = LogText();
  size_t lines = 0;
  for (size_t at = log.find("[REG ]"); at != std::string::npos; at = log.find("[REG ]", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 4u) << log;
  EXPECT_EQ(log.find("SECRET"), std::string::npos) << log;
}

TEST_F(RegStore, TextWithoutAPointerIsRefused) {
  EXPECT_EQ(WriteText("K", "V", nullptr), -1);
  std::vector<uint8_t> buf;
  EXPECT_EQ(Read("K", "V", 16, buf), -1);
}

// The order matters: a key with a subkey cannot be deleted, so A\B has to go before A. Deleting
// something that is absent gives -1, also on the second try.
TEST_F(RegStore, DeleteValueAndKey) {
  ASSERT_EQ(WriteText("A", "V", "x"), 0);
  ASSERT_EQ(WriteText("A\\B", "W", "y"), 0);
  EXPECT_EQ(Reg_DeleteValue(RegRoot::kCurrentUser, "A", "missing"), -1);
  EXPECT_EQ(Reg_DeleteValue(RegRoot::kCurrentUser, "Nope", "V"), -1);
  EXPECT_EQ(Reg_DeleteKey(RegRoot::kCurrentUser, "A"), -1);  // it has a subkey
  std::vector<uint8_t> buf;
  EXPECT_EQ(Read("A", "V", 16, buf), 1);  // and stays whole
  EXPECT_EQ(Reg_DeleteKey(RegRoot::kCurrentUser, "A\\B"), 0);
  EXPECT_EQ(Read("A\\B", "W", 16, buf), -1);
  EXPECT_EQ(Reg_DeleteKey(RegRoot::kCurrentUser, "A\\B"), -1);
  EXPECT_EQ(Reg_DeleteValue(RegRoot::kCurrentUser, "A", "V"), 0);
  EXPECT_EQ(Reg_DeleteValue(RegRoot::kCurrentUser, "A", "V"), -1);
  EXPECT_EQ(Reg_DeleteKey(RegRoot::kCurrentUser, "A"), 0);
}

TEST_F(RegStore, OnlyTheCurrentUserRootIsServed) {
  ASSERT_EQ(WriteText("K", "V", "x"), 0);
  // Any enum value other than kCurrentUser serves here. Each function must refuse it, and the
  // final read shows that the refused write and deletes did not fall through to the current user's
  // data.
  const RegRoot other = static_cast<RegRoot>(1);
  std::vector<uint8_t> buf(16, 0x5A);
  EXPECT_EQ(Reg_ReadValue(other, "K", "V", buf.data(), 16), -1);
  EXPECT_TRUE(AllZero(buf));
  EXPECT_EQ(Reg_WriteValue(other, "K", "V", 1, "y", nullptr, 0, 0), -1);
  EXPECT_EQ(Reg_DeleteValue(other, "K", "V"), -1);
  EXPECT_EQ(Reg_DeleteKey(other, "K"), -1);
  EXPECT_EQ(Read("K", "V", 16, buf), 1);
  EXPECT_EQ(buf[0], 'x');
}

}  // namespace
}  // namespace vork
