// The sign upload of Vork_SendSign, end to end against the loopback host over both links: the
// telegram byte for byte at its offsets (STX at 0), the forms of the sign data, the ACK and NAK
// answers, the log lines byte for byte, and the refusals of what does not fit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "link/hooks.h"
#include "link/link.h"
#include "support/passthru_fixture.h"
#include "txn/passthru.h"
#include "vork.h"

namespace vork {
namespace {

using hostsim::Host;
using test::kIp;
using test::LogLine;

// Six equal bytes make the answer. On the plain link six ACKs give result 0 and six NAKs give -1,
// while five ACKs and another byte, or five NAKs alone, come back as ordinary data with their
// length as the result.
const std::string kAcks(6, '\x06');
const std::string kNaks(6, '\x15');

// 100 bytes of sign data with zero bytes inside, not starting with GS.
std::string SignData(size_t n = 100) {
  // n must be at least 1, because byte 0 is overwritten below; the case without sign data passes
  // "" instead. The factor 37 is odd, so 256 bytes in a row all differ, and the first zero comes
  // at index 159 (159 * 37 + 5 = 5,888 = 23 * 256).
  std::string d;
  for (size_t i = 0; i < n; ++i) d += static_cast<char>((i * 37 + 5) % 256);
  d[0] = 'D';
  return d;
}

// Cuts as well as fills: a text longer than width loses its end.
std::string Padded(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// The sign block the telegram carries for sign data that does not start with GS.
std::string Block(const std::string& key_field, const std::string& data) {
  // The length goes in as four BCD digits in two bytes, so n must stay below 10,000: 100 gives 01
  // 00, 20 gives 00 20 and 2,048 gives 20 48. It sits at offset 55 of the block (GS, "GP", 52 key
  // bytes), and the data starts at 57, so 100 bytes of data make a block of 157.
  const size_t n = data.size();
  std::string b = "\x1D" "GP" + Padded(key_field, 52);
  b += static_cast<char>((n / 1000) << 4 | (n / 100 % 10));
  b += static_cast<char>((n / 10 % 10) << 4 | (n % 10));
  return b + data;
}

// The whole telegram, written from its layout, with the CRC-16 of the model.
std::string Telegram(const std::string& f1, const std::string& f2, const std::string& f3,
                     const std::string& block) {
  const std::string t = "\x02" "ZK" "AAAAAAAA" "1" "\x1C" + f1 + "\x1C" + f2 + "\x1C" +
                        Padded(f3, 13) + block + "\x03";
  // The trailer is computed over everything from STX through ETX, so it must be added last.
  return t + test::ModelTrailer(t);
}

// A field text in a buffer of the POS's own, which the call trims.
struct Field {
  // The text is copied with its own NUL because the call shortens it in place; a literal or a
  // const string could not be handed over.
  explicit Field(const std::string& text) : bytes(text.begin(), text.end()) {
    bytes.push_back('\0');
  }
  char* data() { return bytes.data(); }
  // Reads up to the first NUL, so after the call this is the trimmed text, although bytes keeps
  // its full size.
  std::string Text() const { return bytes.data(); }
  std::vector<char> bytes;
};

class SendSign : public test::KvTest {
 protected:
  // sign_length is passed apart from the string so that a case can give a length that disagrees
  // with the text, such as 3 for a hex form or -1. key_field goes through unchanged and may be
  // null.
  int Send(const std::string& f1, const std::string& f2, const std::string& f3,
           const char* key_field, const std::string& sign, int sign_length, int port,
           int link_type) {
    Field a(f1), b(f2), c(f3);
    const int r = Vork_SendSign(a.data(), b.data(), c.data(), key_field, sign.c_str(), sign_length,
                                kIp, port, link_type);
    // The buffers end with this function, so what the call left in them is kept here for the test
    // to compare.
    trimmed_ = {a.Text(), b.Text(), c.Text()};
    return r;
  }
  // The log lines of one call, up to the "[SEND]" line.
  static std::string HeadLines(int port) {
    // An empty line comes before the first line of a call. The stamps match because LogLine reads
    // the same frozen clock as the log.
    return "\r\n" + LogLine("[SendSignData]") +
           LogLine("[VORK][5.2.1.4][127.0.0.1][" + std::to_string(port) + "]");
  }
  std::vector<std::string> trimmed_;
};

hostsim::HostConfig HostFor(int link_type, const std::string& answer) {
  return link_type == 0 ? test::SecureHost(answer) : test::PlainHost(answer);
}

TEST_F(SendSign, TelegramIsSentByteForByteAtItsOffsetsOverBothLinks) {
  const std::string data = SignData();
  const std::string block = Block("KEYFIELD-1", data);
  const std::string f1 = "20260315", f2 = "12345678", f3 = "AB";
  const std::string expected = Telegram(f1, f2, f3, block);
  for (int link_type : {0, 1}) {
    SCOPED_TRACE(link_type);
    // Six ACK bytes as the answer of the secured link are its own error (-2051).
    const std::string answer = link_type == 0 ? "OK" : kAcks;
    Host host(HostFor(link_type, answer));
    ASSERT_TRUE(host.ok());
    // Both rounds write to the same log, so each compares against what was there before its own
    // call.
    const std::string log_before = LogText();
    const int r = Send(f1 + "   ", f2 + " ", f3 + "  ", "KEYFIELD-1", data,
                       static_cast<int>(data.size()), host.port(), link_type);
    // An ordinary answer returns its length, 2 for "OK"; six ACKs return 0.
    EXPECT_EQ(r, link_type == 0 ? 2 : 0);
    // The trailing blanks are cut in the caller's own texts.
    EXPECT_EQ(trimmed_, (std::vector<std::string>{f1, f2, f3}));

    const auto records = host.WaitConnections(1);
    ASSERT_EQ(records.size(), 1u);
    const std::string t = test::AsString(records[0].request);
    // Compared as hex so that a mismatch in control bytes or sign data can be read in the failure
    // message.
    EXPECT_EQ(test::ToHex(test::Bytes(t)), test::ToHex(test::Bytes(expected)));
    if (link_type == 0) {
      EXPECT_EQ(records[0].tag, "DSC ");
    }

    // The offsets of the layout, STX counted as 0.
    const size_t a = f1.size(), b = f2.size(), s = block.size();
    // The 31 fixed bytes are 13 up to and including the first FS, two more FS, 13 for field 3, ETX
    // and 2 for the trailer. Here a and b are 8 and s is 157, so the telegram has 204 bytes, with
    // the block at 44, the BCD length at 99, ETX at 201 and the trailer at 202.
    ASSERT_EQ(t.size(), 31 + a + b + s);
    EXPECT_EQ(t[0], '\x02');
    EXPECT_EQ(t.substr(1, 2), "ZK");
    EXPECT_EQ(t.substr(3, 8), "AAAAAAAA");
    EXPECT_EQ(t.substr(11, 1), "1");
    EXPECT_EQ(t[12], '\x1C');
    EXPECT_EQ(t.substr(13, a), f1);
    EXPECT_EQ(t[13 + a], '\x1C');
    EXPECT_EQ(t.substr(14 + a, b), f2);
    EXPECT_EQ(t[14 + a + b], '\x1C');
    EXPECT_EQ(t.substr(15 + a + b, 13), "AB" + std::string(11, ' '));
    EXPECT_EQ(t.substr(28 + a + b, s), block);
    EXPECT_EQ(t.substr(28 + a + b + 55, 2), std::string("\x01\x00", 2));  // 100 as BCD
    EXPECT_EQ(t[28 + a + b + s], '\x03');
    EXPECT_EQ(t.substr(29 + a + b + s), test::ModelTrailer(t.substr(0, 29 + a + b + s)));

    // The log: the telegram as text, up to its first zero byte (the BCD length's second byte).
    const std::string as_text = expected.substr(0, expected.find('\0'));
    EXPECT_EQ(LogText(), log_before + HeadLines(host.port()) + LogLine("[SEND][" + as_text + "]") +
                             LogLine(link_type == 0 ? "[RECV][OK]" : "[RECV][ACK]"));
  }
}

TEST_F(SendSign, SignDataFormsAndFieldWidths) {
  const std::string data = SignData(40);
  // A leading '$' marks sign data given as hex digits. Its length comes from the digits, not from
  // the length argument: 80 digits give 40 bytes even when the call says 3, and an 81st digit is
  // ignored.
  const std::string hex = "$" + test::ToHex(test::Bytes(data));
  // The explicit 16 keeps the text behind the zero byte. With GS and "GP" the block has 19 bytes,
  // and since it starts with GS it is sent as it is, with no key field or length put before it.
  const std::string gs_block = "\x1D" "GP" + std::string("own block\0 bytes", 16);
  const std::string long_key(60, 'K');
  struct Case {
    const char* name;
    std::string f1, f2, f3;
    const char* key;
    std::string sign;
    int length;
    std::string block;
    std::string f3_sent;
  };
  const std::vector<Case> cases = {
      {"raw", "F1", "F2", "F3", "KEY", data, 40, Block("KEY", data), "F3"},
      {"hex, its own length", "F1", "F2", "F3", "KEY", hex, 3, Block("KEY", data), "F3"},
      {"hex, odd digit dropped", "F1", "F2", "F3", "KEY", hex + "A", 0, Block("KEY", data), "F3"},
      {"a sign block already", "F1", "F2", "F3", "KEY", gs_block, 19, gs_block, "F3"},
      {"a sign block as hex", "F1", "F2", "F3", "KEY", "$" + test::ToHex(test::Bytes(gs_block)), 0,
       gs_block, "F3"},
      {"no sign data", "F1", "F2", "F3", "KEY", "", 0, Block("KEY", ""), "F3"},
      {"key cut to 52", "F1", "F2", "F3", long_key.c_str(), data, 40,
       Block(long_key.substr(0, 52), data), "F3"},
      {"no key", "F1", "F2", "F3", nullptr, data, 40, Block("", data), "F3"},
      {"field 3 cut to 13", "", "", "ABCDEFGHIJKLMNOPQ", "KEY", data, 40, Block("KEY", data),
       "ABCDEFGHIJKLM"},
      {"blank fields", "   ", " ", "   ", "KEY", data, 40, Block("KEY", data), ""},
  };
  // One host serves all cases, so its records pile up; n is the number expected so far and the
  // last record belongs to the current case.
  Host host(test::PlainHost("OK"));
  ASSERT_TRUE(host.ok());
  size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Send(c.f1, c.f2, c.f3, c.key, c.sign, c.length, host.port(), 1), 2);
    const auto records = host.WaitConnections(++n);
    ASSERT_EQ(records.size(), n);
    // The expected telegram needs fields 1 and 2 without trailing blanks, as the call sends them.
    // Field 3 is padded back to 13, so f3_sent leaves its blanks out.
    std::string f1 = c.f1, f2 = c.f2;
    while (!f1.empty() && f1.back() == ' ') f1.pop_back();
    while (!f2.empty() && f2.back() == ' ') f2.pop_back();
    EXPECT_EQ(test::ToHex(records.back().request),
              test::ToHex(test::Bytes(Telegram(f1, f2, c.f3_sent, c.block))));
  }
}

TEST_F(SendSign, NullFieldsReadAsEmpty) {
  Host host(test::PlainHost(kNaks));
  ASSERT_TRUE(host.ok());
  const std::string data = SignData(8);
  // Called directly because Send always passes real buffers for the three fields. Null fields 1
  // and 2 leave nothing between their separators, while field 3 and the key still take their full
  // width in blanks.
  EXPECT_EQ(Vork_SendSign(nullptr, nullptr, nullptr, nullptr, data.c_str(), 8, kIp,
                          host.port(), 1),
            -1);
  const auto records = host.WaitConnections(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(test::AsString(records[0].request), Telegram("", "", "", Block("", data)));
  EXPECT_EQ(LogLines("[RECV]").back(), "[RECV][NAK]");
}

TEST_F(SendSign, AnswerDecidesTheResult) {
  struct Case {
    int link_type;
    std::string answer;
    int result;
    std::string logged;
  };
  // Six leading ACKs are enough on the plain link, whatever follows them. 128 bytes is the largest
  // answer either link returns; one more gives a different error on each.
  const std::vector<Case> cases = {
      {1, kAcks, 0, "[RECV][ACK]"},
      {1, kNaks, -1, "[RECV][NAK]"},
      {1, kAcks + "tail", 0, "[RECV][ACK]"},
      {1, "OK", 2, "[RECV][OK]"},
      {1, std::string(5, '\x06') + "x", 6, "[RECV][" + std::string(5, '\x06') + "x]"},
      {1, std::string(5, '\x15'), 5, "[RECV][" + std::string(5, '\x15') + "]"},
      {1, std::string(128, 'M'), 128, "[RECV][" + std::string(128, 'M') + "]"},
      {0, "OK", 2, "[RECV][OK]"},
      {0, std::string(128, 'M'), 128, "[RECV][" + std::string(128, 'M') + "]"},
      // The secured link refuses an answer whose first data byte is an ACK or a NAK.
      {0, kAcks, kLinkAckAnswerError,
       "[RECV][ = COMMUNICATION ERROR =    Recv ACK or NAK         ]"},
      // An answer larger than the 128-byte answer area fails after sending.
      {1, std::string(129, 'M'), kLinkReceiveError, "[RECV][" + test::kPlainReceiveText + "]"},
      {0, std::string(129, 'M'), kLinkLengthError, "[RECV][" + test::kLengthText + "]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.link_type) + ": " + c.logged);
    Host host(HostFor(c.link_type, c.answer));
    ASSERT_TRUE(host.ok());
    const std::string data = SignData(20);
    EXPECT_EQ(Send("F1", "F2", "F3", "KEY", data, 20, host.port(), c.link_type), c.result);
    EXPECT_EQ(LogLines("[RECV]").back(), c.logged);
    // The host was reached even in the cases that end in an error, so these failures concern the
    // answer and not the sending.
    EXPECT_EQ(host.WaitConnections(1).size(), 1u);
  }
}

TEST_F(SendSign, LinkFailureLogsTheLinksText) {
  // 7 is neither of the two links tested elsewhere, yet it must fail with the same code and the
  // same text.
  for (int link_type : {0, 1, 7}) {
    SCOPED_TRACE(link_type);
    const std::string log_before = LogText();
    const std::string data = SignData(20);
    const std::string t = Telegram("F1", "F2", "F3", Block("KEY", data));
    const int port = test::ClosedLoopbackPort();
    EXPECT_EQ(Send("F1", "F2", "F3", "KEY", data, 20, port, link_type), kLinkConnectError);
    // The telegram is logged although no connection was made. 20 bytes of data give the BCD length
    // 00 20, so the text already ends before the length, after 87 bytes.
    EXPECT_EQ(LogText(), log_before + HeadLines(port) +
                             LogLine("[SEND][" + t.substr(0, t.find('\0')) + "]") +
                             LogLine("[RECV][" + test::kConnectText + "]"));
  }
}

TEST_F(SendSign, WhatDoesNotFitItsAreaIsRefusedBeforeSending) {
  Host host(test::PlainHost(kAcks));
  ASSERT_TRUE(host.ok());
  const std::string data = SignData(100);
  const std::string largest_data = SignData(2048);
  // 4,096 digits for 2,048 bytes; "00" added to it in a case below makes 2,049.
  const std::string hex_largest = "$" + test::ToHex(test::Bytes(largest_data));
  // 31 + a + b + s = 2,048 with b = 8 and s = 157.
  const std::string longest_f1(1852, 'L');
  struct Case {
    const char* name;
    std::string f1;
    std::string sign;
    int length;
    bool sent;
  };
  // With the 2-byte field 1, 2,048 bytes of sign data already make a telegram of 31 + 2 + 8 +
  // 2,105 = 2,146 bytes, so it is refused for the telegram's size. Each refusal gives the same
  // result and log text.
  const std::vector<Case> cases = {
      {"a 2,048-byte telegram", longest_f1, data, 100, true},
      {"a 2,049-byte telegram", longest_f1 + "L", data, 100, false},
      {"2,049 bytes of sign data", "F1", SignData(2049), 2049, false},
      {"2,049 bytes of sign data as hex", "F1", hex_largest + "00", 0, false},
      {"2,048 bytes of sign data, telegram too long", "F1", largest_data, 2048, false},
      {"2,048 bytes as hex, telegram too long", "F1", hex_largest, 0, false},
      {"a negative length", "F1", data, -1, false},
  };
  // Counts the telegrams that were sent. The one that fits comes first, so n stays 1 through the
  // refusals.
  size_t n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string log_before = LogText();
    const int r = Send(c.f1, "12345678", "F3", "KEY", c.sign, c.length, host.port(), 1);
    if (c.sent) {
      EXPECT_EQ(r, 0);
      const auto records = host.WaitConnections(++n);
      ASSERT_EQ(records.size(), n);
      EXPECT_EQ(records.back().request.size(), 2048u);
      continue;
    }
    EXPECT_EQ(r, kLinkSendError);
    // There is no "[SEND]" line here: a refused telegram is not logged, unlike one whose
    // connection fails.
    EXPECT_EQ(LogText(), log_before + HeadLines(host.port()) +
                             LogLine("[RECV][" + std::string(kTextPlainSendError) + "]"));
    // Waiting first lets a connection that should not have been made show up in the count.
    host.WaitIdle();
    EXPECT_EQ(host.Accepted(), n);
  }
  // The secured link's text for the same refusal.
  const std::string log_before = LogText();
  EXPECT_EQ(Send("F1", "F2", "F3", "KEY", data, -1, host.port(), 0), kLinkSendError);
  EXPECT_EQ(LogText(), log_before + HeadLines(host.port()) +
                           LogLine("[RECV][" + std::string(kTextSecureSendError) + "]"));
}

}  // namespace
}  // namespace vork
