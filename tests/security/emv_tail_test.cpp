// The tail of a secure-reader telegram, and its "98" merge closed with the CRC-16.
#include "crypto/crypto.h"
#include "support/security_fixture.h"

namespace vork::test {
namespace {

// EmvBlock: FS 0x19 "EM", the BCD length, the data, FS.
std::string EmvBlock(size_t n, uint8_t seed = 5) {
  // The literal is split after \x19 because a hex escape swallows the hex digits behind it, and
  // the E would become part of the number. The frame costs seven bytes, so n data bytes make a
  // block of n + 7.
  std::string b = std::string(1, kFs) + "\x19" "EM";
  // Two decimal digits go into a byte: 12 becomes 0x00 0x12 and 1046 becomes 0x10 0x46. Four
  // digits are the limit, so n must stay below 10000.
  b += static_cast<char>(((n / 1000) << 4) | ((n / 100) % 10));
  b += static_cast<char>((((n / 10) % 10) << 4) | (n % 10));
  return b + S(Pattern(n, seed)) + kFs;
}

// SignBlock: GS "GP", a 32-character key text, 20 blanks, the BCD length, the sign data.
std::string SignBlock(size_t n) {
  // These 55 bytes put the length at offsets 55 and 56 and the data at 57. The test that forges a
  // length patches offset 56 and depends on this layout.
  std::string b = std::string(1, kGs) + "GP" + std::string(32, 'K') + Blanks(20);
  b += static_cast<char>(((n / 1000) << 4) | ((n / 100) % 10));
  b += static_cast<char>((((n / 10) % 10) << 4) | (n % 10));
  return b + S(Pattern(n, 9));
}

// The CRC leaves out byte 0 and runs to the end of t, so the ETX must already be appended. It is
// added high byte first.
std::string WithCrc(const std::string& t) {
  uint16_t crc = Crc16_Compute(reinterpret_cast<const uint8_t*>(t.data()) + 1,
                               static_cast<int32_t>(t.size()) - 1);
  return t + static_cast<char>(crc >> 8) + static_cast<char>(crc & 0xFF);
}

// The two type characters sit at offsets 8 and 9, so n must be at least 10.
ByteString CryptoData(size_t n, const char* type) {
  ByteString b = Pattern(n, 1);
  b[8] = static_cast<uint8_t>(type[0]);
  b[9] = static_cast<uint8_t>(type[1]);
  return b;
}

// The "0045" is the data length as text, so this expectation fits 45 bytes of data and no other
// size. Behind "0120" then come 8 + 12 + 2 + 1 + 46 + 2 + 4 + 45 = 120 bytes, and the whole block
// is 128.
std::string Block120(const ByteString& data) {
  return std::string(2, kDc1) + "HP0120" + "4.10.002" + "SN2026000001" + "03" + "Y" +
         Blanks(46) + "01" + "0045" + S(data);
}

struct Located {
  // No test expects -9, so an output that the call leaves unset shows up as a mismatch.
  int tail = -9, zero = -9, emv = -9, sign = -9;
};

Located Locate(const std::string& t) {
  Located l;
  ByteString b = B(t);
  Req_LocateEmvTail(b.data(), static_cast<int>(b.size()), &l.tail, &l.zero, &l.emv, &l.sign);
  return l;
}

class EmvTail : public SecTest {
 protected:
  struct Closed {
    int result;
    ByteString area;
    int tail = -9, added = -9, emv = -9, sign = -9;
    char type[2] = {'?', '?'};
    // A positive result is the length of the merged telegram in the area. Zero and the negative
    // error codes give an empty text instead of a bad range.
    std::string text() const {
      return result > 0 ? std::string(area.begin(), area.begin() + result) : std::string();
    }
  };
  // The call works on a copy of the telegram and gets the full size of the area as its capacity.
  // The area comes back with the result so that failure tests can check it with Untouched.
  Closed Merge(const std::string& telegram) {
    ByteString in = B(telegram);
    Closed c{0, Area()};
    c.result = Sec_MergeCryptoDataEmv(in.data(), static_cast<int>(in.size()), c.area.data(),
                                      c.area.size(), &c.tail, &c.added, &c.emv, &c.sign, c.type);
    return c;
  }
  // The telegram up to its tail: the tests append the blocks, the ETX and the CRC themselves. The
  // kind matters, as "I1" takes the reader's EMV data and "D1" does not.
  std::string Head(const std::string& kind = "I1") {
    return TelegramText(kind, RequestFields(kExpandedField1, "A=9801234567"));
  }
  ByteString data_ = CryptoData(45, "20");
};

TEST_F(EmvTail, EmvBlockIsPutBackBehindTheCardBlockAndTheTelegramClosed) {
  // The reader offers EMV data of its own here, so the test shows that the block already in the
  // telegram wins.
  standin_.Card(0, Card98{"01", data_, std::nullopt, ByteString{0x00, 0x02, 0xAA, 0xBB}});
  std::string tail = EmvBlock(5) + kEtx;
  ASSERT_EQ(tail.size(), 13u);
  Closed c = Merge(WithCrc(Head() + tail));
  std::string merged = Head() + Block120(data_);  // the caller's EmvBlock: no second one
  EXPECT_EQ(ToHex(B(c.text())), ToHex(B(WithCrc(merged + tail))));
  EXPECT_EQ(c.tail, static_cast<int>(merged.size()) + 1);  // the 0x19
  EXPECT_EQ(c.emv, 5);
  EXPECT_EQ(c.sign, 0);
  // The tail that was moved back does not count as added, which leaves the 128 bytes of the card
  // block.
  EXPECT_EQ(c.added, static_cast<int>(Block120(data_).size()));
}

TEST_F(EmvTail, EmvAndSignBlocksFormTheTail) {
  standin_.Card(0, Card98{"01", data_, std::nullopt, std::nullopt});
  struct Case {
    std::string blocks;
    int emv, sign;
    // With an EmvBlock in front the position is its 0x19, one behind the FS. With a SignBlock
    // alone it is the GS itself, at offset 0.
    size_t tail_at;  // offset of the tail position within the blocks
  };
  const Case cases[] = {
      {EmvBlock(12) + SignBlock(40), 12, 40, 1},
      {SignBlock(40), -1, 40, 0},
      {SignBlock(1046), -1, 1046, 0},
  };
  for (const Case& c : cases) {
    std::string tail = c.blocks + kEtx;
    Closed m = Merge(WithCrc(Head() + tail));
    std::string merged = Head() + Block120(data_);
    EXPECT_EQ(ToHex(B(m.text())), ToHex(B(WithCrc(merged + tail)))) << c.emv << " " << c.sign;
    EXPECT_EQ(m.emv, c.emv);
    EXPECT_EQ(m.sign, c.sign);
    EXPECT_EQ(m.tail, static_cast<int>(merged.size() + c.tail_at));
  }
}

TEST_F(EmvTail, TelegramWithoutBlocksGetsTheReadersEmvData) {
  // The reader's data brings its own BCD length: 0x00 0x03, then three bytes. The expected block
  // therefore wraps it without adding another length.
  ByteString emv = {0x00, 0x03, 0x5A, 0x01, 0x02};
  standin_.Card(0, Card98{"01", data_, std::nullopt, emv});
  std::string emv_block = std::string(1, kFs) + "\x19" "EM" + S(emv) + kFs;
  std::string merged = Head() + Block120(data_) + emv_block;
  // Whatever stands behind the fields, a full ETX and CRC, a cut one or a stray byte, is replaced
  // by a fresh ETX and CRC, so the four endings give the same text.
  for (const std::string& end : {std::string(1, kEtx) + "\x12\x34", std::string(1, kEtx) + "\x12",
                                 std::string(1, kEtx), std::string("\x7F")}) {
    Closed c = Merge(Head() + end);
    EXPECT_EQ(ToHex(B(c.text())), ToHex(B(WithCrc(merged + kEtx)))) << ToHex(B(end));
    EXPECT_EQ(c.emv, -1);
    EXPECT_EQ(c.sign, 0);
    EXPECT_EQ(c.tail, static_cast<int>(merged.size() - emv_block.size()) + 1);
    // The count leaves out the reader's five EMV bytes although they are in the text: 128 + 10 - 5
    // = 133.
    EXPECT_EQ(c.added, static_cast<int>(Block120(data_).size() + emv_block.size() - emv.size()));
  }
  // Not an EMV kind: the tail position is the ETX.
  Closed d = Merge(WithCrc(Head("D1") + kEtx));
  EXPECT_EQ(d.text(), WithCrc(Head("D1") + Block120(data_) + kEtx));
  EXPECT_EQ(d.tail, d.result - 3);
}

TEST_F(EmvTail, ReaderFailureAndTypeTwentyOneAreLoggedAndWriteNothing) {
  std::string telegram = WithCrc(Head() + EmvBlock(5) + kEtx);
  StandinWriteBytes(StandinCardKey("01"), "RCD", ByteString{0x0B, 0, 0});
  Closed c = Merge(telegram);
  EXPECT_EQ(c.result, kBridgeReadFailed);
  EXPECT_TRUE(Untouched(c.area));
  EXPECT_NE(LogText().find("[READING FAIL]"), std::string::npos);

  // The RCD from the first half stays in place. The type "21" now decides the result, which
  // changes from read failed to unauthorized.
  StandinWriteBytes(StandinCardKey("01"), "CRYPTO_DATA", CryptoData(45, "21"));
  c = Merge(telegram);
  EXPECT_EQ(c.result, kBridgeUnauthorized);
  EXPECT_TRUE(Untouched(c.area));
  EXPECT_NE(LogText().find("[UNAUTHORIZED ERROR]"), std::string::npos);
}

TEST_F(EmvTail, TypeTwentyTwoIsReported) {
  standin_.Card(0, Card98{"01", CryptoData(40, "22"), std::nullopt, std::nullopt});
  Closed c = Merge(WithCrc(Head("D1") + SignBlock(10) + kEtx));
  ASSERT_GT(c.result, 0);
  EXPECT_EQ(std::string(c.type, 2), "22");
  // The offset comes from the unmerged head and still holds, because the text in front of this
  // field keeps its length.
  EXPECT_EQ(c.text().substr(Head().find("A=98"), 5), "ASECU");
}

TEST_F(EmvTail, BlockLengthsReachingPastTheTelegramAreRefused) {
  standin_.Card(0, Card98{"01", data_, std::nullopt, std::nullopt});
  std::string emv = EmvBlock(5);
  emv[4] = 0x01;  // 105 data bytes claimed, 5 present
  std::string sign = SignBlock(40);
  sign[56] = 0x90;  // 90 claimed, 40 present
  // One bad length is enough, even beside a good block. In the last case the 105 claimed bytes
  // start at offset 6 and run to 110, past the ETX at 109, although a 97-byte SignBlock follows.
  for (const std::string& blocks : {emv, sign, EmvBlock(5) + sign, emv + SignBlock(40)}) {
    std::string telegram = WithCrc(Head() + blocks + kEtx);
    Closed c = Merge(telegram);
    EXPECT_EQ(c.result, kBridgeReadFailed);
    EXPECT_TRUE(Untouched(c.area));
  }
}

TEST(LocateEmvTail, FindsTheTailAndItsLengths) {
  std::string head = TelegramText("I1", RequestFields(kExpandedField1, "A=9801234567"));
  struct Case {
    const char* name;
    std::string telegram;
    int tail, emv, sign;
  };
  std::string bad_emv = EmvBlock(5);
  bad_emv[4] = 0x01;
  // Req_LocateEmvTail gives the FS of an EmvBlock, where the merge reports the 0x19 behind it. An
  // empty EmvBlock is stepped over, 7 bytes on to the ETX, with length 0. A length past the end
  // counts as no block (-1) here, while the merge refuses the telegram. Without an ETX the last
  // byte is the tail.
  const Case cases[] = {
      {"no blocks, ETX and two bytes", head + kEtx + "\x12\x34", static_cast<int>(head.size()), -1, 0},
      {"no blocks, ETX and one byte", head + kEtx + "\x12", static_cast<int>(head.size()), -1, 0},
      {"no blocks, no ETX", head + "xy", static_cast<int>(head.size()) + 1, -1, 0},
      {"EmvBlock", head + EmvBlock(5) + kEtx + "\x12\x34", static_cast<int>(head.size()), 5, 0},
      {"EmvBlock of length 0", head + EmvBlock(0) + kEtx + "\x12\x34",
       static_cast<int>(head.size() + 7), 0, 0},
      {"SignBlock", head + SignBlock(40) + kEtx + "\x12\x34", static_cast<int>(head.size()), -1, 40},
      {"both", head + EmvBlock(12) + SignBlock(40) + kEtx + "\x12\x34",
       static_cast<int>(head.size()), 12, 40},
      {"EMV length past the end", head + bad_emv + kEtx + "\x12\x34",
       static_cast<int>(head.size() + bad_emv.size()), -1, 0},
  };
  for (const Case& c : cases) {
    Located l = Locate(c.telegram);
    EXPECT_EQ(l.tail, c.tail) << c.name;
    EXPECT_EQ(l.emv, c.emv) << c.name;
    EXPECT_EQ(l.sign, c.sign) << c.name;
    EXPECT_EQ(l.zero, 0) << c.name;
  }
}

}  // namespace
}  // namespace vork::test
