// The secured single exchange against the loopback host: host behaviour -> result, text,
// answer bytes, in-flight flag; every exit closes the socket and frees the RSA object.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/link_fixture.h"
#include "support/oracle.h"

namespace vork {
namespace {
using hostsim::HostConfig;
using hostsim::Stage;
using test::Bytes;
using test::GuardedBuffer;
using test::LinkText;
using test::Outcome;

// Runs secured exchanges against a simulated host and checks the result code, the bytes or error
// text left in the answer area, the in-flight flag and what the host recorded. The small builder
// functions start from a good host configuration and change a setting or two, so a case differs
// from a working exchange only there. A test builds a Host from such a configuration, then passes
// it with a request and a new Outcome to Run, which hands them to the shared link fixture. A table
// covers host behaviour step by step; the other tests vary request length, session keys and the
// size of the answer area.
HostConfig Secure(std::vector<uint8_t> answer) {
  HostConfig c;
  c.script = hostsim::Script::kSecure;
  c.answer = std::move(answer);
  return c;
}

// Takes the configuration by value, so it can wrap another builder's result. close_at has no
// default: a case that only wants silence passes Stage::kNone first, as in At(Secure(Bytes("X")),
// Stage::kNone, Stage::kAcks).
HostConfig At(HostConfig c, Stage close_at, Stage silent_at = Stage::kNone) {
  c.close_at = close_at;
  c.silent_at = silent_at;
  return c;
}

// A key blob is a four-digit decimal count and that many modulus bytes, then the same for the
// exponent. The answer "X" is only a filler: the rows that use this expect kLinkRsaError before a
// request goes out.
HostConfig Blob(std::vector<uint8_t> blob) {
  HostConfig c = Secure(Bytes("X"));
  c.key_blob = std::move(blob);
  return c;
}

// Three 0x06 bytes are what the client accepts. Two of them, or three with 0x15 in the middle, end
// in kLinkAckBytesError.
HostConfig Acks(std::vector<uint8_t> acks) {
  HostConfig c = Secure(Bytes("X"));
  c.acks = std::move(acks);
  return c;
}

// The value replaces the true length, 6. With 24 deciphered bytes, 23 still lies inside them, but
// a 4-byte CRC-32 behind 23 data bytes would end past them, so it must be refused just like 9999.
HostConfig LengthField(int value) {
  HostConfig c = Secure(Bytes("ANSWER"));  // 6 data bytes: plain part 18, deciphered 24
  c.length_field = value;
  return c;
}

HostConfig Tagged(std::vector<uint8_t> answer, std::string tag) {
  HostConfig c = Secure(std::move(answer));
  c.answer_tag = std::move(tag);
  return c;
}

// The gap matters here: after 10 ms the second part still joins the first and all 13 bytes arrive,
// while after 200 ms the client has stopped reading and refuses the first part for its length.
HostConfig Split(int at, int gap_ms) {
  HostConfig c = Secure(Bytes("APPROVED 0000"));
  c.split_at = at;
  c.split_gap_ms = gap_ms;
  return c;
}

// Three bytes cannot even hold the four length digits, so the client reports a receive error and
// not a length error.
HostConfig Cut(int to) {
  HostConfig c = Secure(Bytes("APPROVED"));
  c.truncate_to = to;
  return c;
}

HostConfig BadCrc() {
  HostConfig c = Secure(Bytes("APPROVED"));
  c.bad_crc = true;
  return c;
}

// The first argument is a copy that grows and is returned, so calls can be nested to build a blob
// from several pieces.
std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class SecureExchange : public test::LinkTest {
 protected:
  // Hides the base class's Run, hence the qualified call. Here ack_wait stands before tag, so a
  // caller that wants another tag must pass ack_wait as well. A length of 0 means the request is
  // text that ends at its NUL.
  void Run(hostsim::Host& host, std::vector<uint8_t>* request, int length, Outcome* out,
           int ack_wait = 0, const char* tag = "NDCC") {
    LinkTest::Run(test::Exchange::kSecure, host, request, length, tag, out, ack_wait);
  }
};

// One row of the table. A null text marks a row that must succeed, and then answer is compared;
// otherwise answer stays empty and the area must hold the text.
struct SecureCase {
  const char* name;
  HostConfig host;
  // The answer's length on success, a negative kLink code on failure.
  int result;
  std::vector<uint8_t> answer;  // on success
  const LinkText* text;         // on failure
  // 0 as long as the request packet has not gone out, 1 for each failure after that, and 0 again
  // once an answer has been accepted.
  int in_flight;
  // Comes last with a default, so that most rows can leave it out. fail_send counts the client's
  // sends: 1 is the wrapped session key, 2 the request packet.
  hooks::LinkFaults faults = {};
};

TEST_F(SecureExchange, HostBehaviourGivesResultTextAnswerAndFlag) {
  const std::vector<uint8_t> n_only = {'0', '0', '0', '1', 0x05};
  const std::vector<SecureCase> cases = {
      {"approval", Secure(Bytes("APPROVED")), 8, Bytes("APPROVED"), nullptr, 0},
      {"a first data byte that is no ACK after a tag that starts with one",
       Tagged(Bytes("OK"), "\x06SC "), 2, Bytes("OK"), nullptr, 0},
      {"answer in two parts within the pause", Split(10, 10), 13, Bytes("APPROVED 0000"), nullptr,
       0},
      {"host never sends its key", At(Secure(Bytes("X")), Stage::kNone, Stage::kKeyBlob),
       kLinkKeyReadError, {}, &test::kKeyRead, 0},
      {"host closes instead of sending its key", At(Secure(Bytes("X")), Stage::kKeyBlob),
       kLinkKeyReadError, {}, &test::kKeyRead, 0},
      {"tiny key blob (a 1-byte modulus)", Blob(Bytes("0001\x05" "0001\x03")), kLinkRsaError, {},
       &test::kRsaText, 0},
      {"key blob counts past its bytes", Blob(Cat(Bytes("0128"), std::vector<uint8_t>(20, 0x77))),
       kLinkRsaError, {}, &test::kRsaText, 0},
      {"key blob without an exponent", Blob(n_only), kLinkRsaError, {}, &test::kRsaText, 0},
      {"key blob with a zero modulus", Blob(Cat({'0', '0', '0', '1', 0}, Bytes("0001\x03"))),
       kLinkRsaError, {}, &test::kRsaText, 0},
      {"key blob with a zero exponent",
       Blob(Cat(Cat(Bytes("0128"), std::vector<uint8_t>(128, 0xC3)), {'0', '0', '0', '1', 0})),
       kLinkRsaError, {}, &test::kRsaText, 0},
      {"key blob count above 1,024", Blob(Cat(Bytes("1025"), std::vector<uint8_t>(1100, 0x91))),
       kLinkRsaError, {}, &test::kRsaText, 0},
      {"key blob with a negative count", Blob(Bytes("-001\x05" "0001\x03")), kLinkRsaError, {},
       &test::kRsaText, 0},
      {"random generator fails", Secure(Bytes("X")), kLinkRsaError, {}, &test::kRsaText, 0,
       {.random_fails = true}},
      {"wrapped key not sent", Secure(Bytes("X")), kLinkKeySendError, {}, &test::kKeySend, 0,
       {.fail_send = 1}},
      {"host never acknowledges", At(Secure(Bytes("X")), Stage::kNone, Stage::kAcks),
       kLinkAckReadError, {}, &test::kAckRead, 0},
      {"host closes instead of acknowledging", At(Secure(Bytes("X")), Stage::kAcks),
       kLinkAckReadError, {}, &test::kAckRead, 0},
      {"two ACKs instead of three", Acks({0x06, 0x06}), kLinkAckBytesError, {}, &test::kAckBytes, 0},
      {"a wrong acknowledgement byte", Acks({0x06, 0x15, 0x06}), kLinkAckBytesError, {},
       &test::kAckBytes, 0},
      {"request packet not sent", Secure(Bytes("X")), kLinkSendError, {}, &test::kSecureSend, 0,
       {.fail_send = 2}},
      {"host never answers", At(Secure(Bytes("X")), Stage::kNone, Stage::kAnswer),
       kLinkReceiveError, {}, &test::kDataRead, 1},
      {"host closes instead of answering", At(Secure(Bytes("X")), Stage::kAnswer),
       kLinkReceiveError, {}, &test::kDataRead, 1},
      {"answer of 3 bytes", Cut(3), kLinkReceiveError, {}, &test::kDataRead, 1},
      {"length field 0", LengthField(0), kLinkLengthError, {}, &test::kDataLength, 1},
      {"length field inside the block, CRC-32 past it", LengthField(23), kLinkLengthError, {},
       &test::kDataLength, 1},
      {"length field past the data", LengthField(9999), kLinkLengthError, {}, &test::kDataLength, 1},
      {"answer in two parts with a long gap", Split(12, 200), kLinkLengthError, {},
       &test::kDataLength, 1},
      {"an ACK as the answer", Secure({0x06}), kLinkAckAnswerError, {}, &test::kAckAnswer, 1},
      {"a NAK as the answer", Secure({0x15, 'E', 'R', 'R'}), kLinkAckAnswerError, {},
       &test::kAckAnswer, 1},
      {"bad CRC-32", BadCrc(), kLinkCrcError, {}, &test::kCrcText, 1},
  };
  for (const SecureCase& c : cases) {
    SCOPED_TRACE(c.name);
    hostsim::Host host(c.host);
    ASSERT_TRUE(host.ok());
    SetFaults(c.faults);
    std::vector<uint8_t> request = Bytes("REQUEST 1");
    Outcome out;
    Run(host, &request, 9, &out);
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(out.in_flight, c.in_flight);
    if (c.text == nullptr) {
      EXPECT_EQ(out.area.Bytes(c.answer.size()), c.answer);
      EXPECT_EQ(out.area.at(c.answer.size()), test::kGuardFill);  // no NUL behind it
      EXPECT_EQ(out.record.request, request);
      EXPECT_TRUE(out.record.problems.empty());
    } else {
      EXPECT_TRUE(out.area.HoldsText(*c.text));
    }
  }
}

TEST_F(SecureExchange, HostDecodesTheRequestPacketExactly) {
  HostConfig c = Secure({});
  c.echo = true;
  // The lengths 3, 4 and 5 lie around a block edge: with 12 more bytes they make 15, 16 and 17, so
  // the cipher part is 16, 16 and 24 bytes long.
  for (int length : {1, 3, 4, 5, 100, 2036, kPacketMaxData}) {
    SCOPED_TRACE(length);
    hostsim::Host host(c);
    std::vector<uint8_t> request = test::RandomBytes(static_cast<size_t>(length));
    request[0] = 'R';  // an answer that starts with ACK or NAK is refused
    Outcome out;
    Run(host, &request, length, &out, 0, "DSC ");
    ASSERT_EQ(out.result, length);
    EXPECT_EQ(out.area.Bytes(static_cast<size_t>(length)), request);
    const hostsim::ConnectionRecord& r = out.record;
    EXPECT_EQ(r.tag, "DSC ");
    EXPECT_EQ(r.request, request);
    // An RSA ciphertext is as long as the modulus, so 128 bytes belong to a 1,024-bit key.
    EXPECT_EQ(r.wrapped_length, 128);
    // Must stop the test on failure, since the checks below read element 0.
    ASSERT_EQ(r.packet_digits.size(), 1u);
    // Outbound, the four digits count the cipher bytes only.
    const int cipher = (length + 12 + 7) / 8 * 8;
    EXPECT_EQ(r.packet_digits[0], cipher);
    EXPECT_EQ(r.packet_ciphers[0], cipher);
    EXPECT_EQ(r.packet_lengths[0], length);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(r.problems.empty()) << r.problems.front();
  }
}

TEST_F(SecureExchange, TextRequestGoesOutWithoutItsNul) {
  hostsim::Host host(Secure(Bytes("OK")));
  std::vector<uint8_t> request = Bytes("TEXT REQUEST");
  request.push_back(0);
  // The byte behind the NUL shows that the length came from the NUL and not from the size of the
  // vector.
  request.push_back('Z');
  Outcome out;
  Run(host, &request, 0, &out);
  EXPECT_EQ(out.result, 2);
  EXPECT_EQ(out.record.request, Bytes("TEXT REQUEST"));
}

TEST_F(SecureExchange, EveryExchangeUnwrapsAFreshSessionKey) {
  constexpr size_t kExchanges = 24;
  HostConfig c = Secure({});
  c.echo = true;
  hostsim::Host host(c);
  // A set drops duplicates, so a session key used twice would leave fewer than 24 entries.
  std::set<std::string> keys;
  for (size_t i = 0; i < kExchanges; ++i) {
    std::vector<uint8_t> request = test::RandomBytes(1 + i * 13);
    request[0] = 'R';  // an answer that starts with ACK or NAK is refused
    Outcome out;
    Run(host, &request, static_cast<int>(request.size()), &out);
    ASSERT_EQ(out.result, static_cast<int>(request.size()));
    EXPECT_EQ(out.record.request, request);
    ASSERT_EQ(out.record.session_key.size(), 16u);
    keys.insert(test::ToHex(out.record.session_key));
  }
  EXPECT_EQ(keys.size(), kExchanges);
}

TEST_F(SecureExchange, FiveDigitAnswerIsRefusedAfterSending) {
  // The extra digit shifts the cipher: what deciphers is noise, caught by the length or CRC.
  HostConfig c = Secure(Bytes("APPROVED"));
  c.five_digits = true;
  hostsim::Host host(c);
  std::vector<uint8_t> request = Bytes("REQ");
  Outcome out;
  Run(host, &request, 3, &out);
  // Either code is right: the session key changes with each exchange, so the noise may fail at the
  // length or only later at the CRC.
  EXPECT_TRUE(out.result == kLinkLengthError || out.result == kLinkCrcError) << out.result;
  EXPECT_EQ(out.in_flight, 1);
}

TEST_F(SecureExchange, AnswerLargerThanTheAreaFailsAfterSendingAndStaysInside) {
  struct Case {
    size_t capacity;
    size_t answer_length;
    int result;
  };
  for (const Case& c : {Case{6, 6, 6}, Case{6, 7, kLinkLengthError},
                        Case{4, 100, kLinkLengthError}, Case{2048, 9980, kLinkLengthError}}) {
    SCOPED_TRACE(c.answer_length);
    hostsim::Host host(Secure(std::vector<uint8_t>(c.answer_length, 'Z')));
    std::vector<uint8_t> request = Bytes("REQ");
    Outcome out;
    out.area = GuardedBuffer(c.capacity);
    Run(host, &request, 3, &out);
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(out.in_flight, c.result > 0 ? 0 : 1);
    if (c.result < 0) {
      EXPECT_TRUE(out.area.HoldsText(test::kDataLength));  // cut to the area
    }
  }
}

TEST_F(SecureExchange, RequestOnePacketCannotCarryIsRefusedBeforeConnecting) {
  hostsim::Host host(Secure(Bytes("X")));
  // A negative length is refused like one that is too large; only 0 asks for a text request.
  for (int length : {kPacketMaxData + 1, 10000, -1}) {
    SCOPED_TRACE(length);
    std::vector<uint8_t> request(10001, 'Q');
    Outcome out;
    Run(host, &request, length, &out);
    EXPECT_EQ(out.result, kLinkSendError);
    EXPECT_TRUE(out.area.HoldsText(test::kSecureSend));
    EXPECT_EQ(out.in_flight, 0);
    // No connection at all shows that the length is checked before the socket is used.
    EXPECT_EQ(out.connections, 0u);
  }
}

TEST_F(SecureExchange, ReceivesEndOnTheirOwnLengthsNotOnThePause) {
  // The key blob, the three ACKs and the answer packet each tell their end: with a pause of
  // 3 s, an exchange that waited for it after each would take 9 s.
  hooks::LinkWaits waits = test::ShortLinkWaits();
  waits.pause_ms = 3000;
  waits.secure_answer_ms = 3000;
  SetWaits(waits);
  hostsim::Host host(Secure(Bytes("APPROVED")));
  std::vector<uint8_t> request = Bytes("REQUEST 1");
  Outcome out;
  Run(host, &request, 9, &out);
  EXPECT_EQ(out.result, 8);
  EXPECT_EQ(out.area.Bytes(8), Bytes("APPROVED"));
  EXPECT_LT(ElapsedMs(), waits.pause_ms);
}

}  // namespace
}  // namespace vork
