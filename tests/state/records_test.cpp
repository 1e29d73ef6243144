// The record files: their enciphered text form, the reversal record, trlog.dat, encdata.dat.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "settings.h"
#include "state/state.h"
#include "support/home.h"
#include "support/oracle.h"
#include "vork.h"

namespace vork {
namespace {
namespace fs = std::filesystem;
using test::Bytes;
using test::FromHex;
using test::ReadFileText;
using test::ToHex;
using test::WriteFileText;

// Sixteen key bytes, the two-key form of Triple-DES that the oracle's DES-EDE-ECB cipher expects.
const std::vector<uint8_t> kRecordKey(kRecordFileKey, kRecordFileKey + 16);

// The file text of a plain block, made with OpenSSL's Triple-DES and our own hex: what another
// writer of these files produces.
std::string OracleFileText(const std::vector<uint8_t>& plain, const std::vector<uint8_t>& key) {
  // The block is filled with zeros to a multiple of 8, as the cipher works on whole blocks: 14
  // bytes become 16, while 8 stay 8. Each byte then gives two hex digits, so 14 plain bytes make
  // 32 characters.
  std::vector<uint8_t> padded = plain;
  padded.resize((plain.size() + 7) / 8 * 8, 0);
  return ToHex(test::OracleCipher("DES-EDE-ECB", true, key, {}, padded));
}

std::vector<uint8_t> OraclePlain(const std::string& file_text, const std::vector<uint8_t>& key) {
  // The reverse of OracleFileText, except that the zero padding stays in the result. Callers
  // compare only the front part or pad their expectation. The text must hold hex digits only, so a
  // line end has to be removed first.
  return test::OracleCipher("DES-EDE-ECB", false, key, {}, FromHex(file_text));
}

// Puts four decimal digits with the data length in front of the data: "abc" becomes "0003abc".
// Four digits limit a record to 9999 bytes, and the count lets a reader drop the cipher padding.
std::vector<uint8_t> LengthForm(const std::string& data) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d", static_cast<int>(data.size()));
  return Bytes(digits + data);
}

class RecordFiles : public test::DataFolderTest {
 protected:
  std::string RdatPath(const std::string& section) { return home_->data_folder() + "rdat" + section + ".dat"; }
};

TEST_F(RecordFiles, WriteGivesTheEncipheredHexLineWithoutLineEnd) {
  const std::string data = "0123456789";
  // The return value counts characters written, not data bytes: 4 length digits plus 10 bytes are
  // 14, padded to 16, which is 32 in hex.
  EXPECT_EQ(Rdat_Write("VORK", Bytes(data).data(), 10), 32);
  std::string text = ReadFileText(RdatPath("VORK"));
  ASSERT_EQ(text.size(), 32u);
  EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  std::vector<uint8_t> expected = LengthForm(data);
  expected.resize(16, 0);
  EXPECT_EQ(OraclePlain(text, kRecordKey), expected);
}

TEST_F(RecordFiles, WriteThenReadRoundTripsEveryLengthShape) {
  // The lengths aim at the block edges. With the 4-digit field, 4 and 12 fill their blocks
  // exactly, 13 needs one more block, 0 leaves only the field, and 9999 is the largest length the
  // field can express.
  for (int len : {0, 1, 4, 12, 13, 100, 9999}) {
    std::vector<uint8_t> data = test::RandomBytes(static_cast<size_t>(len));
    ASSERT_GT(Rdat_Write("R1234", data.data(), len), 0) << len;
    std::vector<uint8_t> out(10000, 0xEE);
    ASSERT_EQ(Rdat_Read("R1234", out.data(), 10000), len);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + len), data);
    // The padding must not reach the caller: the first byte after the record still has its filler
    // value. The buffer of 10000 leaves that byte available even at length 9999.
    EXPECT_EQ(out[static_cast<size_t>(len)], 0xEE) << "nothing written past the record";
  }
}

TEST_F(RecordFiles, ReadsAFileWrittenByAnotherWriterAndTheOtherWayRound) {
  // The literal is split because a hex escape takes in every hex digit that follows; "\x020200"
  // would be one escape. The record has 11 bytes and includes control characters, so its length
  // comes from the field and not from a terminator.
  WriteFileText(RdatPath("X"), OracleFileText(LengthForm("\x02" "0200#REV\x03" "A"), kRecordKey));
  uint8_t out[64] = {0};
  ASSERT_EQ(GetRdata("X", out, sizeof out), 11);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 11), "\x02" "0200#REV\x03" "A");

  ASSERT_EQ(Rdat_Write("Y", Bytes("HELLO").data(), 5), 32);
  std::vector<uint8_t> plain = OraclePlain(ReadFileText(RdatPath("Y")), kRecordKey);
  EXPECT_EQ(std::string(plain.begin(), plain.begin() + 9), "0005HELLO");
}

// A block that starts with STX (0x02) has no length field, so the end of the data is unknown. The
// reader returns the whole deciphered block: 5 bytes of content come back as 8, zeros included.
TEST_F(RecordFiles, StxFormGivesTheWholeDecipheredBlock) {
  std::vector<uint8_t> plain = Bytes("\x02" "ABC\x03");
  WriteFileText(RdatPath("S"), OracleFileText(plain, kRecordKey));
  uint8_t out[16];
  ASSERT_EQ(Rdat_Read("S", out, sizeof out), 8);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{2, 'A', 'B', 'C', 3, 0, 0, 0}));
}

TEST_F(RecordFiles, MissingFileReadsAsNoneAndCreatesNothing) {
  uint8_t out[16];
  EXPECT_EQ(Rdat_Read("NONE", out, sizeof out), -1);
  EXPECT_FALSE(fs::exists(RdatPath("NONE")));
  EXPECT_EQ(Trlog_Read(out, sizeof out), -1);
}

TEST_F(RecordFiles, UnreadableReversalIsDeletedButAMisfitIsKept) {
  // The deciphered text starts with neither four digits nor STX, so it is no record in either
  // form. Rdat_Read returns -1 and removes the file.
  WriteFileText(RdatPath("L"), OracleFileText(Bytes("LETTERS!"), kRecordKey));
  uint8_t out[64];
  EXPECT_EQ(Rdat_Read("L", out, sizeof out), -1);
  EXPECT_FALSE(fs::exists(RdatPath("L")));

  std::vector<uint8_t> big(40, 'z');
  ASSERT_GT(Rdat_Write("K", big.data(), 40), 0);
  // The same -1 for a different reason: the record is sound but one byte larger than the buffer.
  // The file has to stay, so that a second call with enough room still gets the reversal.
  EXPECT_EQ(Rdat_Read("K", out, 39), -1);  // a smaller capacity must not cost the reversal
  EXPECT_TRUE(fs::exists(RdatPath("K")));
  EXPECT_EQ(Rdat_Read("K", out, 40), 40);
}

// Each row damages a different stage: hex decoding, the length field, the capacity or the line
// reader. For "0099short" the field claims 99 bytes where only a few follow; a leading line end
// makes the first line empty.
TEST_F(RecordFiles, DamagedFilesGiveTheirErrorWithoutOverrun) {
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"odd number of digits", OracleFileText(LengthForm("abc"), kRecordKey).substr(0, 15)},
      {"not hex", std::string(32, 'Q')},
      {"length past the data", OracleFileText(Bytes("0099short"), kRecordKey)},
      {"length past the capacity", OracleFileText(LengthForm(std::string(100, 'c')), kRecordKey)},
      {"20,000-character line", std::string(20000, 'A')},
      {"empty file", ""},
      {"line end first", "\r\n" + OracleFileText(LengthForm("x"), kRecordKey)},
  };
  for (const auto& c : cases) {
    // The file is written anew for each row, because a read that finds no valid record may have
    // deleted the previous one.
    WriteFileText(RdatPath("D"), c.text);
    std::vector<uint8_t> out(64);  // capacity 64: exact heap size, so ASan sees any overrun
    EXPECT_EQ(Rdat_Read("D", out.data(), 64), -1) << c.what;
  }
}

// The section goes straight into a file name, so separators, a drive colon, dots alone and control
// characters are refused for writing and reading alike. Names over 100 characters are refused too,
// not shortened as INI section names are.
TEST_F(RecordFiles, SectionNamesThatWouldLeaveTheFolderAreRefused) {
  std::string long_name(101, 's');
  const char* names[] = {"../evil", "a/b", "a\\b", "c:x", "..", "tab\there", "q?", long_name.c_str()};
  for (const char* n : names) {
    EXPECT_EQ(Rdat_Write(n, Bytes("x").data(), 1), -1) << n;
    uint8_t out[8];
    EXPECT_EQ(GetRdata(n, out, sizeof out), -1) << n;
  }
  // Looks where a slipped-through name would have ended up: "../evil" one folder higher, ".." as
  // rdat..dat in the data folder.
  EXPECT_FALSE(fs::exists(home_->documents() + "/VORK/evil.dat"));
  EXPECT_FALSE(fs::exists(home_->data_folder() + "rdat..dat"));
  // Exactly 100 characters is still accepted.
  std::string hundred(100, 's');
  EXPECT_GT(Rdat_Write(hundred.c_str(), Bytes("x").data(), 1), 0);
  EXPECT_GT(Rdat_Write("R0123456789", Bytes("x").data(), 1), 0);
}

// 10000 needs five digits and -1 has no valid form, so both are refused. The length has to be
// tested before the file is opened for writing, or the old 3-byte record would be lost.
TEST_F(RecordFiles, LengthsThatDoNotFitTheFieldLeaveTheOldRecord) {
  ASSERT_GT(Rdat_Write("V", Bytes("OLD").data(), 3), 0);
  std::vector<uint8_t> big(10000, 'b');
  EXPECT_EQ(Rdat_Write("V", big.data(), 10000), -1);
  EXPECT_EQ(Rdat_Write("V", big.data(), -1), -1);
  uint8_t out[8];
  EXPECT_EQ(Rdat_Read("V", out, sizeof out), 3);
}

TEST_F(RecordFiles, DeleteOfAMissingRecordIsNoError) {
  Rdat_Delete("nothing");
  ASSERT_GT(Rdat_Write("G", Bytes("x").data(), 1), 0);
  Rdat_Delete("G");
  EXPECT_FALSE(fs::exists(RdatPath("G")));
}

// ---------------------------------------------------------------- trlog.dat

TEST_F(RecordFiles, DecTrlogGivesDollarAndHexWithoutNul) {
  // The trailing CR LF is part of this file's line and must be tolerated by the reader, although
  // Rdat_Write leaves none.
  WriteFileText(home_->data_folder() + "trlog.dat", OracleFileText(LengthForm("\x01\xAB"), kRecordKey) + "\r\n");
  char out[2048];
  std::memset(out, '#', sizeof out);
  // The result counts record bytes, while the output is '$' plus two hex digits per byte: 2 bytes
  // give the 5 characters $01AB, the 5 that is logged. The '#' behind them proves that no NUL is
  // added, so callers must work from the count.
  EXPECT_EQ(Vork_DecTRLOG(out), 2);
  EXPECT_EQ(std::string(out, 6), "$01AB#");
  EXPECT_NE(LogText().find("[TRLOG][5]"), std::string::npos);
  EXPECT_EQ(LogText().find("01AB"), std::string::npos) << "the record stays out of the log";
}

TEST_F(RecordFiles, DecTrlogWithoutFileOrWithATooLongRecordGivesDollar) {
  char out[2048];
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(Vork_DecTRLOG(out), -1);
  // Even on failure the '$' is written, and nothing after it.
  EXPECT_EQ(std::string(out, 2), "$#");
  // 1024 bytes would need 1 + 2048 characters, one more than the 2048-byte buffer. 1023 bytes need
  // 2047 and fit, so that is the longest record accepted.
  WriteFileText(home_->data_folder() + "trlog.dat", OracleFileText(LengthForm(std::string(1024, 'T')), kRecordKey));
  std::vector<char> exact(2048, '#');
  EXPECT_EQ(Vork_DecTRLOG(exact.data()), -1);
  EXPECT_EQ(std::string(exact.data(), 2), "$#");
  WriteFileText(home_->data_folder() + "trlog.dat", OracleFileText(LengthForm(std::string(1023, 'T')), kRecordKey));
  EXPECT_EQ(Vork_DecTRLOG(exact.data()), 1023);
}

// Takes the enciphered text itself instead of a file and returns the record as hex without the '$'
// that Vork_DecTRLOG puts in front, again without a NUL.
TEST_F(RecordFiles, TRollBackDecodesTheTextOfARecordFile) {
  ASSERT_GT(Rdat_Write("T", Bytes("\x02" "AB").data(), 3), 0);
  std::string text = ReadFileText(RdatPath("T"));
  char out[64];
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(Vork_TRollBack(text.c_str(), out), 3);
  EXPECT_EQ(std::string(out, 7), "024142#");
}

TEST_F(RecordFiles, TRollBackNeverWritesMoreThanTheTextLength) {
  // Short or ragged texts decipher to whole blocks whose padding could pass for a record.
  const std::string stx_form = OracleFileText(Bytes("\x02" "AB\x03"), kRecordKey);
  // With the last digit removed, 15 characters remain. An STX block of 8 bytes would expand to 16
  // hex characters, one too many for a buffer of the text's length, so the function has to keep 2
  // * n within that length.
  for (const std::string& text : {std::string("24"), stx_form + "\r\n", stx_form.substr(0, 15)}) {
    std::vector<char> out(text.size());  // exactly as documented; ASan sees any overrun
    int n = Vork_TRollBack(text.c_str(), out.data());
    EXPECT_LE(2 * n, static_cast<int>(text.size())) << text;
  }
}

// Covers text that is not a record, empty text, and a length field of 50 with one byte behind it.
// The '#' still in place shows that the output is left untouched on error.
TEST_F(RecordFiles, TRollBackOfTextWithoutARecordIsAnError) {
  char out[64];
  std::memset(out, '#', sizeof out);
  std::string letters = OracleFileText(Bytes("NOTDIGIT"), kRecordKey);
  EXPECT_EQ(Vork_TRollBack(letters.c_str(), out), -1);
  EXPECT_EQ(Vork_TRollBack("", out), -1);
  EXPECT_EQ(Vork_TRollBack(OracleFileText(Bytes("0050x"), kRecordKey).c_str(), out), -1);
  EXPECT_EQ(out[0], '#');
}

// ---------------------------------------------------------------- encdata.dat

const char kKey[] = "0123456789ABCDEF";

class EncData : public RecordFiles {
 protected:
  std::string FilePath() { return home_->data_folder() + "encdata.dat"; }
  // Undoes the outer layer by hand: removes the CR LF, deciphers with the caller's key instead of
  // the record key, and uses the four leading digits to drop the padding. What remains is the
  // container with its checksum.
  std::vector<uint8_t> Container() {
    std::string text = ReadFileText(FilePath());
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    std::vector<uint8_t> plain = OraclePlain(text.substr(0, text.size() - 2), Bytes(kKey));
    int len = std::stoi(std::string(plain.begin(), plain.begin() + 4));
    return {plain.begin() + 4, plain.begin() + 4 + len};
  }
};

TEST_F(EncData, FirstSaveWritesTheContainerBytesAndChecksum) {
  EXPECT_EQ(Vork_SaveEncData(Bytes("abc").data(), 3, kKey, 0), 1);
  std::vector<uint8_t> c = Container();
  // STX, four digits, RS, "0003abc" and ETX make 1 + 4 + 1 + 7 + 1 = 14 bytes, and the two
  // checksum bytes bring it to 16.
  ASSERT_EQ(c.size(), 16u);
  EXPECT_EQ(std::string(c.begin(), c.begin() + 14), std::string("\x02" "0012\x1E" "0003abc\x03"));
  // The checksum starts after STX and includes ETX, which is bytes 1 to 13 of the container. It is
  // stored high byte first; the opposite order would make existing files fail their check.
  uint16_t r = Crc16_Compute(c.data() + 1, 13);
  EXPECT_EQ(c[14], r >> 8);
  EXPECT_EQ(c[15], r & 0xFF);
}

// The last argument selects between starting over (0) and appending (1). Indexes count from 0 in
// the order of saving; one past the end gives 0, a negative index -3. The records differ in
// length, so a wrong step from one to the next would show.
TEST_F(EncData, AppendedRecordsAreReadByIndex) {
  ASSERT_EQ(Vork_SaveEncData(Bytes("first").data(), 5, kKey, 0), 1);
  ASSERT_EQ(Vork_SaveEncData(Bytes("second!").data(), 7, kKey, 1), 1);
  ASSERT_EQ(Vork_SaveEncData(Bytes("3rd").data(), 3, kKey, 1), 1);
  ASSERT_EQ(Vork_SaveEncData(Bytes("fourth").data(), 6, kKey, 1), 1);
  struct {
    int index;
    int result;
    const char* data;
  } cases[] = {{0, 5, "first"}, {1, 7, "second!"}, {2, 3, "3rd"}, {3, 6, "fourth"}, {4, 0, ""}, {-1, -3, ""}};
  for (const auto& c : cases) {
    std::vector<uint8_t> out(6144, 0);
    EXPECT_EQ(Vork_LoadEncData(kKey, c.index, out.data()), c.result) << c.index;
    if (c.result > 0) {
      EXPECT_EQ(std::string(out.begin(), out.begin() + c.result), c.data);
    }
  }
  // Saving with 0 drops the four earlier records, so index 1 no longer exists.
  ASSERT_EQ(Vork_SaveEncData(Bytes("new").data(), 3, kKey, 0), 1);
  std::vector<uint8_t> out(6144);
  EXPECT_EQ(Vork_LoadEncData(kKey, 1, out.data()), 0);
}

TEST_F(EncData, EmptyOnlyRecordLoadsAsZero) {
  // A null pointer is accepted together with length 0. Loading then gives 0, the same result as an
  // index past the end, so a caller cannot tell an empty record from a missing one.
  ASSERT_EQ(Vork_SaveEncData(nullptr, 0, kKey, 0), 1);
  std::vector<uint8_t> out(6144);
  EXPECT_EQ(Vork_LoadEncData(kKey, 0, out.data()), 0);
}

// An empty key and a 9-character key both give -9, a negative length gives -1. The appending calls
// that fail leave the stored record readable, as the load that returns 4 confirms.
TEST_F(EncData, KeysAndArgumentsThatAreRefused) {
  ASSERT_EQ(Vork_SaveEncData(Bytes("keep").data(), 4, kKey, 0), 1);
  EXPECT_EQ(Vork_SaveEncData(Bytes("x").data(), 1, "", 1), -9);
  EXPECT_EQ(Vork_SaveEncData(Bytes("x").data(), 1, "short-key", 1), -9);
  EXPECT_EQ(Vork_SaveEncData(Bytes("x").data(), -1, kKey, 1), -1);
  std::vector<uint8_t> out(6144);
  EXPECT_EQ(Vork_LoadEncData(kKey, 0, out.data()), 4);
  EXPECT_EQ(Vork_LoadEncData("", 0, out.data()), -9);
  // Starting over deletes the file before the key is tested, so this refused call still costs the
  // old records, and the next load returns -1 for a missing file.
  EXPECT_EQ(Vork_SaveEncData(Bytes("x").data(), 1, "", 0), -9);
  EXPECT_FALSE(fs::exists(FilePath())) << "append 0 deletes first";
  EXPECT_EQ(Vork_LoadEncData(kKey, 0, out.data()), -1);
}

TEST_F(EncData, DamagedContainerIsReportedAndLeftAlone) {
  ASSERT_EQ(Vork_SaveEncData(Bytes("abcdefgh").data(), 8, kKey, 0), 1);
  std::string text = ReadFileText(FilePath());
  // Character 20 lies in the second group of 16 hex digits, so in ECB mode only the second 8-byte
  // block is garbled. The outer length in the first block stays readable, and it is the checksum
  // that has to catch the damage.
  text[20] = text[20] == '0' ? '1' : '0';
  WriteFileText(FilePath(), text);
  std::vector<uint8_t> out(6144);
  EXPECT_EQ(Vork_LoadEncData(kKey, 0, out.data()), -2);
  // Appending has to read the old container first, so it fails with the same -2 and must not
  // overwrite the file, which the next comparison confirms.
  EXPECT_EQ(Vork_SaveEncData(Bytes("x").data(), 1, kKey, 1), -2);
  EXPECT_EQ(ReadFileText(FilePath()), text);
  EXPECT_NE(LogText().find("]CRC ERROR\r\n"), std::string::npos);
  EXPECT_NE(LogText().find("[REC=]CRC ERROR\r\n"), std::string::npos);
}

TEST_F(EncData, AFullContainerStillLoadsAndRefusesMore) {
  // STX + LLLL + RS + "%04d" + 6,133 data bytes + ETX = 6,144 bytes, the most a container holds.
  std::vector<uint8_t> big(6133, 'F');
  ASSERT_EQ(Vork_SaveEncData(big.data(), 6133, kKey, 0), 1);
  std::vector<uint8_t> out(6144);
  EXPECT_EQ(Vork_LoadEncData(kKey, 0, out.data()), 6133);
  // Even an empty record needs its four length digits, and a full container has no room for them,
  // so the result is -10. The load after it shows that the stored data was not touched.
  EXPECT_EQ(Vork_SaveEncData(Bytes("x").data(), 0, kKey, 1), -10);
  EXPECT_EQ(Vork_LoadEncData(kKey, 0, out.data()), 6133);
  // One byte more makes 6145 and breaks the limit for a fresh container too.
  std::vector<uint8_t> bigger(6134, 'F');
  EXPECT_EQ(Vork_SaveEncData(bigger.data(), 6134, kKey, 0), -10);
}

// The container's size is worked out before anything is read from the data: a length near
// INT_MAX (which overflows a sum in int or in a 32-bit long) is refused, over an empty and over
// a stored container, and the one byte given is never read past.
TEST_F(EncData, LengthsNearIntMaxAreFullNotAnOverflow) {
  const uint8_t one = 'x';
  for (int append : {0, 1}) {
    for (int length : {INT_MAX - 9, INT_MAX - 10 - 6133, INT_MAX}) {
      ASSERT_EQ(Vork_SaveEncData(Bytes("stored").data(), 6, kKey, 0), 1);
      EXPECT_EQ(Vork_SaveEncData(&one, length, kKey, append), -10) << length << " " << append;
    }
  }
  std::vector<uint8_t> out(6144);
  EXPECT_EQ(Vork_LoadEncData(kKey, 0, out.data()), 6);
}

}  // namespace
}  // namespace vork
