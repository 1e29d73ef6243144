// The secured packet: building, sending, receiving and splitting, and the packet exports,
// checked against OpenSSL's Triple-DES and zlib's CRC-32.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/link_fixture.h"
#include "support/oracle.h"
#include "vork.h"

namespace vork {
namespace {
using test::Bytes;
using test::GuardedBuffer;
using test::SocketPair;

// Sixteen bytes: DES-EDE-ECB is Triple-DES with two keys and uses the first eight bytes again as
// the third key.
const std::vector<uint8_t> kKey = test::FromHex("0123456789ABCDEF FEDCBA9876543210");

// Gives the bytes as text so that a failed comparison prints readably; from + n must not exceed
// the vector's size.
std::string Text(const std::vector<uint8_t>& v, size_t from, size_t n) {
  return std::string(v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(from + n));
}

// Checks an outbound packet with OpenSSL and zlib: "%04d" of the cipher length, then the
// cipher of tag, "%04d" data length, data, CRC-32 (least significant byte first), zero padding.
void ExpectPacket(const std::vector<uint8_t>& wire, const std::string& tag,
                  const std::vector<uint8_t>& data, const std::vector<uint8_t>& key) {
  // Twelve bytes of tag, length field and CRC-32 join the data, rounded up to whole cipher blocks:
  // 5 data bytes make 17, so 24.
  const size_t cipher = (data.size() + 12 + 7) / 8 * 8;
  // An ASSERT in a helper returns from the helper only. It is needed here because the iterators
  // below rely on the size.
  ASSERT_EQ(wire.size(), 4 + cipher);
  char digits[24];
  std::snprintf(digits, sizeof digits, "%04zu", cipher);
  EXPECT_EQ(Text(wire, 0, 4), digits);
  std::vector<uint8_t> plain =
      test::OracleCipher("DES-EDE-ECB", false, key, {}, std::vector<uint8_t>(wire.begin() + 4, wire.end()));
  ASSERT_EQ(plain.size(), cipher);
  EXPECT_EQ(Text(plain, 0, 4), tag);
  std::snprintf(digits, sizeof digits, "%04zu", data.size());
  EXPECT_EQ(Text(plain, 4, 4), digits);
  EXPECT_EQ(std::vector<uint8_t>(plain.begin() + 8, plain.begin() + 8 + static_cast<long>(data.size())), data);
  // The CRC-32 covers the tag, the length field and the data, hence size + 8, but neither the
  // digits in front nor the padding.
  const uLong crc = crc32(0L, plain.data(), static_cast<uInt>(data.size() + 8));
  // Shifting by 0, 8, 16 and 24 puts the low byte first: 0x12345678 is stored as 78 56 34 12.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(plain[8 + data.size() + i], static_cast<uint8_t>(crc >> (8 * i)));
  // With 3 data bytes this checks offset 15 alone; with 4 the last block is full and the loop does
  // not run.
  for (size_t i = data.size() + 12; i < plain.size(); ++i) EXPECT_EQ(plain[i], 0);
}


class Packets : public test::LinkTest {};

TEST_F(Packets, SendPacketDigitsCountTheCipherBytes) {
  // The last row is the upper end: 9980 + 12 = 9992 cipher bytes, and the four digits in front
  // make 9996.
  struct Case {
    size_t data_length;
    size_t wire_length;
  };
  // 3 data bytes: plain part 15, cipher 16, digits 0016, 20 bytes in all; 4: plain part 16.
  for (const Case& c : {Case{0, 20}, Case{3, 20}, Case{4, 20}, Case{5, 28}, Case{9980, 9996}}) {
    SCOPED_TRACE(c.data_length);
    SocketPair pair;
    std::vector<uint8_t> data = test::RandomBytes(c.data_length);
    EXPECT_EQ(Link_SendPacket(pair.library(), "NDCC", kKey.data(), data.data(),
                              static_cast<int>(data.size())),
              static_cast<int>(c.wire_length));
    std::vector<uint8_t> wire = pair.ReadAll();
    ExpectPacket(wire, "NDCC", data, kKey);
  }
}

TEST_F(Packets, SendPacketRefusesWhatFourDigitsCannotCount) {
  SocketPair pair;
  std::vector<uint8_t> data(10000, 'D');
  EXPECT_EQ(Link_SendPacket(pair.library(), "NDCC", kKey.data(), data.data(), kPacketMaxData + 1), -1);
  EXPECT_EQ(Link_SendPacket(pair.library(), "NDCC", kKey.data(), data.data(), -1), -1);
  // A refusal must write nothing, since the peer would take any stray byte for the start of the
  // next packet's digits.
  EXPECT_TRUE(pair.ReadAll().empty());
}

TEST_F(Packets, HostPacketDigitsCountThemselves) {
  std::vector<uint8_t> packet = hostsim::HostPacket("NDCC", kKey.data(), Bytes("abc"));
  // The two directions count differently: 3 data bytes give 16 cipher bytes, which the host
  // announces as 0020 and Link_SendPacket as 0016.
  EXPECT_EQ(Text(packet, 0, 4), "0020");
  EXPECT_EQ(packet.size(), 20u);
}

TEST_F(Packets, RecvPacketsSplitsAndJoins) {
  const std::vector<uint8_t> one = hostsim::HostPacket("DSC ", kKey.data(), Bytes("FIRST PART,"));
  const std::vector<uint8_t> two = hostsim::HostPacket("DSC ", kKey.data(), Bytes(" SECOND"));
  const std::vector<uint8_t> truncated(two.begin(), two.end() - 1);
  std::vector<uint8_t> bad_crc = hostsim::HostPacket("DSC ", kKey.data(), Bytes("BAD"));
  // In ECB mode one changed cipher bit garbles the whole eight-byte block; for BAD that block
  // holds the data as well as the CRC-32.
  bad_crc.back() ^= 0x01;  // the cipher's last block holds the CRC-32
  struct Case {
    const char* name;
    std::vector<uint8_t> wire;
    int result;
    std::string data;
  };
  auto cat = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // -2 is the result only while no good packet has been taken. After a good one, a short or
  // damaged packet ends the receive and the data so far is the result: 11 bytes, not 18.
  const std::vector<Case> cases = {
      {"one packet", one, 11, "FIRST PART,"},
      {"two packets in one receive", cat(one, two), 18, "FIRST PART, SECOND"},
      {"digits promise more than arrived", truncated, -2, ""},
      {"a short packet after a good one", cat(one, truncated), 11, "FIRST PART,"},
      {"a changed checksum", bad_crc, -2, ""},
      {"a changed checksum after a good one", cat(one, bad_crc), 11, "FIRST PART,"},
      {"fewer than four bytes", Bytes("002"), -2, ""},
      {"digits of 4: no cipher", Bytes("0004"), -2, ""},
      {"no digits", Bytes("ABCDEFGHIJKLMNOPQRST"), -2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SocketPair pair;
    pair.Write(c.wire);
    GuardedBuffer out(64);
    EXPECT_EQ(Link_RecvPackets(pair.library(), 0, kKey.data(), out.data(), 64, 500), c.result);
    EXPECT_EQ(Text(out.Bytes(c.data.size()), 0, c.data.size()), c.data);
    EXPECT_TRUE(out.GuardIntact());
  }
}

TEST_F(Packets, RecvPacketsWithNothingReceived) {
  {
    SocketPair pair;  // nothing comes within the wait
    uint8_t out[16];
    // -1 stands for both silence and a closed peer here, while Link_RecvAll tells them apart as -2
    // and -1.
    EXPECT_EQ(Link_RecvPackets(pair.library(), 0, kKey.data(), out, sizeof out, 50), -1);
  }
  {
    SocketPair pair;
    pair.CloseTestSide();
    uint8_t out[16];
    EXPECT_EQ(Link_RecvPackets(pair.library(), 0, kKey.data(), out, sizeof out, 500), -1);
  }
}

TEST_F(Packets, RecvPacketsStopsBeforeTheAreaOverflows) {
  const std::vector<uint8_t> one = hostsim::HostPacket("DSC ", kKey.data(), Bytes("0123456789"));
  std::vector<uint8_t> both = one;
  both.insert(both.end(), one.begin(), one.end());
  // With 9 bytes even the first packet's data does not fit, with 15 and 19 the second's does not.
  // Unlike a damaged second packet, this gives an error and not the first ten bytes.
  for (int size : {9, 15, 19}) {
    SCOPED_TRACE(size);
    SocketPair pair;
    pair.Write(both);
    GuardedBuffer out(static_cast<size_t>(size));
    EXPECT_EQ(Link_RecvPackets(pair.library(), 0, kKey.data(), out.data(), size, 500), kLinkRecvTooLong);
    EXPECT_TRUE(out.GuardIntact());
  }
  SocketPair pair;
  pair.Write(both);
  GuardedBuffer out(20);
  EXPECT_EQ(Link_RecvPackets(pair.library(), 0, kKey.data(), out.data(), 20, 500), 20);
}

TEST_F(Packets, DecodePacketResults) {
  auto cipher_of = [](const std::string& tag, const std::string& length_field, const std::vector<uint8_t>& data,
                      bool good_crc) {
    // The length field is a parameter of its own so that it can contradict the data, and the
    // CRC-32 is taken over the contradiction. The rows with a wrong length therefore fail with -2
    // for the length alone.
    std::vector<uint8_t> plain = Bytes(tag + length_field);
    plain.insert(plain.end(), data.begin(), data.end());
    uLong crc = crc32(0L, plain.data(), static_cast<uInt>(plain.size()));
    if (!good_crc) crc ^= 0x80;
    for (int i = 0; i < 4; ++i) plain.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    // HELLO makes 5 + 12 = 17 bytes, padded to 24; a length field of 0024 is thus the first value
    // not below the block.
    plain.resize((plain.size() + 7) / 8 * 8, 0);
    return test::OracleCipher("DES-EDE-ECB", true, kKey, {}, plain);
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> cipher;
    int capacity;
    int result;
  };
  const std::vector<Case> cases = {
      {"good", cipher_of("DSC ", "0005", Bytes("HELLO"), true), 64, 5},
      {"checksum mismatch", cipher_of("DSC ", "0005", Bytes("HELLO"), false), 64, -3},
      {"length field not below the block", cipher_of("DSC ", "0024", Bytes("HELLO"), true), 64, -2},
      {"negative length field", cipher_of("DSC ", "-001", Bytes("HELLO"), true), 64, -2},
      {"data larger than the area", cipher_of("DSC ", "0005", Bytes("HELLO"), true), 4, kLinkDecodeTooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> cipher = c.cipher;
    GuardedBuffer out(static_cast<size_t>(c.capacity));
    EXPECT_EQ(Link_DecodePacket(kKey.data(), cipher.data(), static_cast<int>(cipher.size()), out.data(),
                                c.capacity),
              c.result);
    EXPECT_TRUE(out.GuardIntact());
  }
}

// ---------------------------------------------------------------- the packet exports

TEST(PacketExports, EncodeThenDecodeEveryLengthAgainstTheOracle) {
  const std::vector<uint8_t> key = test::RandomBytes(16);
  // The longest packet is 4 + 2048 = 2052 bytes for 2036 of data; eight spare bytes keep the fill
  // visible behind it.
  std::vector<uint8_t> packet(2052 + 8, 0xEE);
  std::vector<uint8_t> back(2036 + 8, 0xEE);
  // Running through every length meets each padding size from 0 to 7 and both ends of the range.
  for (int length = 0; length <= 2036; ++length) {
    SCOPED_TRACE(length);
    std::vector<uint8_t> data = test::RandomBytes(static_cast<size_t>(length));
    const int cipher = (length + 12 + 7) / 8 * 8;
    std::fill(packet.begin(), packet.end(), 0xEE);
    ASSERT_EQ(GetRasEncData("TCP5", data.data(), length, key.data(), packet.data()), cipher + 4);
    ASSERT_EQ(packet[static_cast<size_t>(cipher + 4)], 0xEE);  // nothing behind the packet
    ExpectPacket(std::vector<uint8_t>(packet.begin(), packet.begin() + cipher + 4), "TCP5", data, key);
    ASSERT_EQ(GetRasDecData(packet.data(), cipher + 4, key.data(), back.data()), length);
    ASSERT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + length), data);
  }
}

TEST(PacketExports, DecodeAHostPacket) {
  std::vector<uint8_t> packet = hostsim::HostPacket("KFTC", kKey.data(), Bytes("ANSWER FROM THE HOST"));
  std::vector<uint8_t> out(64);
  // The host's digits count themselves, 0036 for this packet, where GetRasEncData would write
  // 0032; the export decodes both forms.
  EXPECT_EQ(GetRasDecData(packet.data(), static_cast<int>(packet.size()), kKey.data(), out.data()), 20);
  EXPECT_EQ(Text(out, 0, 20), "ANSWER FROM THE HOST");
}

TEST(PacketExports, EncodeRefusesLengthsOutside0To2036) {
  std::vector<uint8_t> data(2100, 'x');
  std::vector<uint8_t> out(2200, 0xEE);
  EXPECT_EQ(GetRasEncData("TCP5", data.data(), 2037, kKey.data(), out.data()), -1);
  EXPECT_EQ(GetRasEncData("TCP5", data.data(), -1, kKey.data(), out.data()), -1);
  EXPECT_EQ(out, std::vector<uint8_t>(2200, 0xEE));
  EXPECT_EQ(GetRasEncData("TCP5", data.data(), 2036, kKey.data(), out.data()), 2052);
}

TEST(PacketExports, DecodeRefusesShortLongAndDamagedPackets) {
  std::vector<uint8_t> data = Bytes("SOME DATA");
  std::vector<uint8_t> good(64);
  const int n = GetRasEncData("DSC ", data.data(), 9, kKey.data(), good.data());
  ASSERT_EQ(n, 28);
  good.resize(static_cast<size_t>(n));
  // Packets of 0..15 bytes, each in a buffer of exactly its size, are refused unread.
  for (int length = 0; length <= 15; ++length) {
    SCOPED_TRACE(length);
    // An allocation of exactly this size lets a memory checker see a read behind the packet;
    // length 0 gets one byte so that there is a real address to pass.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[static_cast<size_t>(length) + (length == 0 ? 1 : 0)]);
    if (length > 0) std::memcpy(exact.get(), good.data(), static_cast<size_t>(length));
    uint8_t out[64];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(GetRasDecData(exact.get(), length, kKey.data(), out), -1);
    EXPECT_EQ(out[0], 0xEE);
  }
  std::vector<uint8_t> big(2053, '0');
  std::vector<uint8_t> out(2100, 0xEE);
  EXPECT_EQ(GetRasDecData(big.data(), 2053, kKey.data(), out.data()), -1);
  // A changed CRC-32, and a length field the packet cannot hold: -1, out untouched.
  std::vector<uint8_t> damaged = good;
  damaged.back() ^= 0x40;
  EXPECT_EQ(GetRasDecData(damaged.data(), n, kKey.data(), out.data()), -1);
  // The plain part has 17 bytes, 21 with the CRC-32, and is padded to 24. A field of 0013 would
  // need 8 + 13 + 4 = 25, one byte more than the block holds.
  std::vector<uint8_t> plain = Bytes("DSC 0013SOME DATA");
  const uLong crc = crc32(0L, plain.data(), static_cast<uInt>(plain.size()));
  for (int i = 0; i < 4; ++i) plain.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  plain.resize(24, 0);
  std::vector<uint8_t> overlong = Bytes("0024");
  std::vector<uint8_t> cipher = test::OracleCipher("DES-EDE-ECB", true, kKey, {}, plain);
  overlong.insert(overlong.end(), cipher.begin(), cipher.end());
  EXPECT_EQ(GetRasDecData(overlong.data(), 28, kKey.data(), out.data()), -1);
  // One comparison covers the three refusals above, since out is not refilled between them.
  EXPECT_EQ(out, std::vector<uint8_t>(2100, 0xEE));
  // The caller's packet is left as it was.
  std::vector<uint8_t> copy = good;
  EXPECT_EQ(GetRasDecData(copy.data(), n, kKey.data(), out.data()), 9);
  EXPECT_EQ(copy, good);
}

}  // namespace
}  // namespace vork
