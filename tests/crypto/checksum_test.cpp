// Check values of the four checksums and the byte order of their trailers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "support/oracle.h"

namespace vork {
namespace {

struct CheckValue {
  // A std::string carries its length, so the row with a single NUL byte is one byte long and
  // differs from the empty row.
  std::string data;
  uint8_t lrc;
  uint16_t crc16;  // r; the trailer is r >> 8, r & 0xFF
  uint16_t xmodem;
  uint32_t crc32;
};

// The LRC column shows that an XOR of 0x00 is reported as 0x20: for no data, for one NUL byte, and
// for 0x41 ^ 0x42 ^ 0x03.
const CheckValue kCheckValues[] = {
    {"123456789", 0x31, 0x84C2, 0x31C3, 0xCBF43926u},
    {"abc", 0x60, 0xEE60, 0x9DD6, 0x352441C2u},
    {std::string(1, '\0'), 0x20, 0x0572, 0x0000, 0xD202EF8Du},
    {"", 0x20, 0x0000, 0x0000, 0x00000000u},
    {"AB\x03", 0x20, 0, 0, 0},  // LRC only: the XOR is 0x00
};

const uint8_t* Data(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
int32_t Len(const std::string& s) { return static_cast<int32_t>(s.size()); }

TEST(Checksums, PublishedCheckValues) {
  for (const auto& c : kCheckValues) {
    // PrintToString escapes unprintable bytes, which keeps the control-character rows readable in
    // a failure.
    SCOPED_TRACE(testing::PrintToString(c.data));
    EXPECT_EQ(Lrc_Compute(Data(c.data), Len(c.data)), c.lrc);
    // The zeros in the CRC columns of this row are fillers, not expected values.
    if (c.data == "AB\x03") continue;
    EXPECT_EQ(Crc16_Compute(Data(c.data), Len(c.data)), c.crc16);
    EXPECT_EQ(Crc16_Xmodem(Data(c.data), Len(c.data)), c.xmodem);
    EXPECT_EQ(Crc32_Update(0, Data(c.data), static_cast<uint32_t>(c.data.size())), c.crc32);
  }
}

TEST(Checksums, OwnCrc16IsTheComplementedRegisterLeastSignificantByteFirst) {
  // In the usual parameter model the check value is 0xC284; the trailer carries it LSB first.
  uint16_t r = Crc16_Compute(Data("123456789"), 9);
  uint8_t trailer[2] = {static_cast<uint8_t>(r >> 8), static_cast<uint8_t>(r & 0xFF)};
  EXPECT_EQ(trailer[0], 0x84);
  EXPECT_EQ(trailer[1], 0xC2);
}

// CRC-16/MODBUS shifts with 0xA001 and has no final XOR; a look-alike would break the host.
uint16_t Modbus(const uint8_t* p, size_t n) {
  // This is the reflected form: a byte enters at the low end and the lowest bit decides whether
  // the polynomial is applied.
  unsigned crc = 0xFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return static_cast<uint16_t>(crc);
}

TEST(Checksums, OwnCrc16IsNotModbusInAnyByteOrder) {
  // The literal is split because a hex escape takes all hex digits that follow: "\x1Cab" would be
  // read as one oversized character.
  for (const char* text : {"123456789", "abc", "\x02" "0100#1234\x1C" "ab\x03"}) {
    std::string s = text;
    uint16_t ours = Crc16_Compute(Data(s), Len(s));
    uint16_t modbus = Modbus(Data(s), s.size());
    uint16_t swapped = static_cast<uint16_t>((modbus << 8) | (modbus >> 8));
    EXPECT_NE(ours, modbus) << s;
    EXPECT_NE(ours, swapped) << s;
    // Covers a complemented, byte-swapped variant as well. The cast cuts the result back to 16
    // bits, since ~ works on an int.
    EXPECT_NE(ours, static_cast<uint16_t>(~swapped)) << s;
  }
}

TEST(Checksums, Crc32MatchesZlibOverEveryLengthAndUnalignedStart) {
  // The last start, 7, plus the longest length, 64, ends at 71, inside the 72 bytes. Starts 0 to 7
  // cover each offset within an eight-byte word.
  std::vector<uint8_t> buf = test::RandomBytes(64 + 8);
  for (size_t start = 0; start < 8; ++start) {
    for (uint32_t len = 0; len <= 64; ++len) {
      uLong ref = crc32(0L, buf.data() + start, len);
      ASSERT_EQ(Crc32_Update(0, buf.data() + start, len), static_cast<uint32_t>(ref))
          << "start " << start << " length " << len;
    }
  }
}

TEST(Checksums, Crc32MatchesZlibOnLongRunsAndContinuesAcrossThem) {
  // Long runs go through interleaved lanes of 4 x 512 bytes; lengths around one and several
  // runs, unaligned starts, and a start value carried in from an earlier part.
  std::vector<uint8_t> buf = test::RandomBytes(20000 + 8);
  for (uint32_t len : {2047u, 2048u, 2049u, 2055u, 4096u, 6151u, 16384u, 20000u}) {
    for (size_t start : {size_t{0}, size_t{3}}) {
      const uLong ref = crc32(0L, buf.data() + start, len);
      ASSERT_EQ(Crc32_Update(0, buf.data() + start, len), static_cast<uint32_t>(ref))
          << "start " << start << " length " << len;
      const uint32_t head = Crc32_Update(0, buf.data() + start, 5);
      ASSERT_EQ(Crc32_Update(head, buf.data() + start + 5, len - 5), static_cast<uint32_t>(ref))
          << "continued, length " << len;
    }
  }
}

TEST(Checksums, Crc32ContinuesFromAnInitialValueLikeZlib) {
  std::vector<uint8_t> buf = test::RandomBytes(100);
  uint32_t first = Crc32_Update(0, buf.data(), 37);
  // The finished CRC of the first 37 bytes is the start value for the other 63, so callers can
  // checksum data in pieces without undoing a final XOR.
  EXPECT_EQ(Crc32_Update(first, buf.data() + 37, 63), Crc32_Update(0, buf.data(), 100));
}

TEST(Checksums, ZeroBytesAppendedLeaveTheLrcAlone) {
  std::string s = "\x02" "ABC\x03";
  // XOR with 0x00 changes nothing, so 20 more zero bytes must give the same LRC.
  std::string padded = s + std::string(20, '\0');
  EXPECT_EQ(Lrc_Compute(Data(s), Len(s)), Lrc_Compute(Data(padded), Len(padded)));
}

TEST(Checksums, NonPositiveLengthsGiveTheEmptyValues) {
  const uint8_t byte = 0x55;
  // Must equal the result for empty data in kCheckValues; the pointer is valid, so the length
  // alone decides.
  EXPECT_EQ(Lrc_Compute(&byte, -1), 0x20);
  EXPECT_EQ(Crc16_Compute(&byte, -1), 0);
  EXPECT_EQ(Crc16_Xmodem(&byte, -5), 0);
}

}  // namespace
}  // namespace vork
