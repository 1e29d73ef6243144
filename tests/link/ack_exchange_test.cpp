// The secured acknowledged exchange against the loopback host: host behaviour -> result, text,
// answer bytes, in-flight flag; every exit closes the socket and frees the RSA object.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "support/link_fixture.h"

namespace vork {
namespace {
using hostsim::HostConfig;
using hostsim::Stage;
using test::Bytes;
using test::GuardedBuffer;
using test::LinkText;
using test::Outcome;

// Every field not set here keeps HostConfig's default, so a case differs from a successful
// exchange only by what Set changes on top.
HostConfig Acked(std::vector<uint8_t> answer) {
  HostConfig c;
  c.script = hostsim::Script::kSecureAck;
  c.answer = std::move(answer);
  return c;
}

// A host telegram as the secure-reader paths get it: STX ... ETX and a two-byte checksum.
const std::vector<uint8_t> kTelegram = {0x02, 'A', 'N', 'S', 'W', 'E', 'R', 0x1C, '0', '0',
                                        0x03, 0x12, 0x34};

// The configuration with one field changed.
template <typename T>
HostConfig Set(HostConfig c, T HostConfig::*field, std::type_identity_t<T> value) {
  // The configuration is this function's own copy, so nested calls stack their changes without
  // touching the argument. std::type_identity_t keeps the value out of template deduction: T comes
  // from the member pointer alone, which lets a case write a braced list like {ctl::kNak} for a
  // vector field.
  c.*field = std::move(value);
  return c;
}

class AckExchange : public test::LinkTest {
 protected:
  void Run(hostsim::Host& host, std::vector<uint8_t>* request, int length, Outcome* out,
           int ack_wait = 0, int in_flight_before = 0) {
    // The qualified call is needed because this Run hides the base one. It fixes the exchange and
    // the four-character tag, whose trailing space is part of it.
    LinkTest::Run(test::Exchange::kSecureAck, host, request, length, "DSC ", out, ack_wait,
                  in_flight_before);
  }
};

// One row of the table. A null text marks a success, and then the answer is compared; otherwise
// the text is compared and the answer stays empty.
struct AckCase {
  const char* name;
  HostConfig host;
  int result;
  std::vector<uint8_t> answer;  // on success
  const LinkText* text;         // on failure
  int request_packets;          // how often the host got the request (-1: not checked)
  hooks::LinkFaults faults = {};
};

// fail_send numbers the library's sends: 1 is the wrapped key, 2 the request, and 3 whatever comes
// next. After a NAK that is the resend, after an ACK and a good answer it is the library's own ACK
// packet, so the two rows with 3 expect different errors.
TEST_F(AckExchange, HostBehaviourGivesResultTextAnswerAndFlag) {
  // These 17 bytes have no STX, while kTelegram is 13 bytes and starts with one. The rows with
  // reply_gap_ms 0 rest on that difference: bytes that arrive together with the ACK reply count as
  // an answer only when they start with STX.
  const std::vector<uint8_t> answer = Bytes("APPROVED 00012345");
  const std::vector<AckCase> cases = {
      {"answer in one packet", Acked(answer), 17, answer, nullptr, 1},
      {"NAK, NAK, ACK: three sends", Set(Acked(answer), &HostConfig::replies, {ctl::kNak, ctl::kNak, ctl::kAck}),
       17, answer, nullptr, 3},
      {"answer in two packets in one receive", Set(Acked(answer), &HostConfig::answer_packets, 2), 17, answer,
       nullptr, 1},
      {"answer in two packets within the pause",
       Set(Set(Acked(answer), &HostConfig::answer_packets, 2), &HostConfig::packet_gap_ms, 10), 17, answer, nullptr, 1},
      {"answer inline in the ACK reply", Set(Acked(kTelegram), &HostConfig::inline_answer, true), 13, kTelegram,
       nullptr, 1},
      {"a telegram right behind the ACK reply travels in it",
       Set(Acked(kTelegram), &HostConfig::reply_gap_ms, 0), 13, kTelegram, nullptr, 1},
      {"an answer without STX right behind the ACK reply is lost in it",
       Set(Acked(answer), &HostConfig::reply_gap_ms, 0), kLinkAnswerError, {},
       &test::kAnswerTimeout, 1},
      {"five ACKs instead of six", Set(Acked(answer), &HostConfig::acks, {6, 6, 6, 6, 6}), kLinkAckBytesError,
       {}, &test::kAckBytes, 0},
      {"a wrong sixth ACK", Set(Acked(answer), &HostConfig::acks, {6, 6, 6, 6, 6, 0x15}), kLinkAckBytesError, {},
       &test::kAckBytes, 0},
      {"host never sends its key", Set(Acked(answer), &HostConfig::silent_at, Stage::kKeyBlob),
       kLinkKeyReadError, {}, &test::kKeyRead, 0},
      {"tiny key blob", Set(Acked(answer), &HostConfig::key_blob, Bytes("0001\x05" "0001\x03")),
       kLinkRsaError, {}, &test::kRsaText, 0},
      {"random generator fails", Acked(answer), kLinkRsaError, {}, &test::kRsaText, 0,
       {.random_fails = true}},
      {"wrapped key not sent", Acked(answer), kLinkKeySendError, {}, &test::kKeySend, 0,
       {.fail_send = 1}},
      {"host never acknowledges", Set(Acked(answer), &HostConfig::silent_at, Stage::kAcks), kLinkAckReadError,
       {}, &test::kAckRead, 0},
      {"request packet not sent", Acked(answer), kLinkSendError, {}, &test::kAckSend, 0,
       {.fail_send = 2}},
      {"no reply", Set(Acked(answer), &HostConfig::silent_at, Stage::kReply), kLinkReplyReadError, {},
       &test::kReplyRead, 1},
      {"a reply with five digits", Set(Set(Acked(kTelegram), &HostConfig::inline_answer, true), &HostConfig::five_digits, true),
       kLinkReplyReadError, {}, &test::kReplyRead, 1},
      {"a reply that is neither ACK nor NAK", Set(Acked(answer), &HostConfig::replies, {'X'}), kLinkReplyError,
       {}, &test::kReplyBad, 1},
      {"a third NAK", Set(Acked(answer), &HostConfig::replies, {ctl::kNak, ctl::kNak, ctl::kNak}), kLinkNakError,
       {}, &test::kNakText, 3},
      {"a resend fails", Set(Acked(answer), &HostConfig::replies, {ctl::kNak, ctl::kAck}), kLinkResendError, {},
       &test::kResendText, 1, {.fail_send = 3}},
      {"no answer packet", Set(Acked(answer), &HostConfig::silent_at, Stage::kAnswer), kLinkAnswerError, {},
       &test::kAnswerTimeout, 1},
      {"answer with a bad CRC-32", Set(Acked(answer), &HostConfig::bad_crc, true), kLinkAnswerError, {},
       &test::kAnswerTimeout, 1},
      {"answer with length field 0", Set(Acked(answer), &HostConfig::length_field, 0), kLinkAnswerError, {},
       &test::kAnswerTimeout, 1},
      {"answer with length field past the data", Set(Acked(answer), &HostConfig::length_field, 60),
       kLinkAnswerError, {}, &test::kAnswerTimeout, 1},
      {"answer with five digits", Set(Acked(answer), &HostConfig::five_digits, true), kLinkAnswerError, {},
       &test::kAnswerTimeout, 1},
      {"the library's ACK not sent", Acked(answer), kLinkAckSendError, {}, &test::kLibraryAckSend,
       1, {.fail_send = 3}},
      {"no ESC packet", Set(Acked(answer), &HostConfig::send_esc, false), kLinkEscReadError, {}, &test::kEscRead,
       1},
      {"host closes instead of the ESC packet", Set(Acked(answer), &HostConfig::close_at, Stage::kClosing),
       kLinkEscReadError, {}, &test::kEscRead, 1},
      {"closing packet without the ESC bytes", Set(Acked(answer), &HostConfig::esc, {0x1B, 0x1B, 'X'}),
       kLinkEscMissing, {}, &test::kEscMissing, 1},
      {"closing packet with one ESC byte", Set(Acked(answer), &HostConfig::esc, {0x1B}), kLinkEscMissing, {},
       &test::kEscMissing, 1},
  };
  for (const AckCase& c : cases) {
    SCOPED_TRACE(c.name);
    hostsim::Host host(c.host);
    ASSERT_TRUE(host.ok());
    SetFaults(c.faults);
    // Eleven bytes. A hex escape swallows every hex digit that follows it, so a literal must be
    // split before such a character, as the tiny key blob in the table is; here R follows \x02 and
    // needs no split.
    std::vector<uint8_t> request = Bytes("\x02REQUEST\x03\x44\x55");
    Outcome out;
    // The exchange never sets the flag: 1 before a success becomes 0, 0 stays 0 on failures.
    const int before = c.text == nullptr ? 1 : 0;
    Run(host, &request, static_cast<int>(request.size()), &out, 0, before);
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(out.in_flight, 0);
    if (c.text == nullptr) {
      // For the 17-byte answer, offsets 0 to 16 hold the answer and offset 17 must still hold the
      // guard fill. A caller has to take the length from the result, never from a terminator.
      EXPECT_EQ(out.area.Bytes(c.answer.size()), c.answer);
      EXPECT_EQ(out.area.at(c.answer.size()), test::kGuardFill);  // no NUL behind it
      // The library closes with a packet of six ACKs.
      EXPECT_EQ(out.record.final_ack, std::vector<uint8_t>(6, ctl::kAck));
    } else {
      EXPECT_TRUE(out.area.HoldsText(*c.text));
    }
    if (c.request_packets > 0) {
      EXPECT_EQ(out.record.request_packets, c.request_packets);
      EXPECT_EQ(out.record.request, request);
    }
    // front() on an empty vector would be undefined, but the streamed message is evaluated only
    // when the expectation fails, and then there is at least one problem.
    EXPECT_TRUE(out.record.problems.empty()) << out.record.problems.front();
  }
}

TEST_F(AckExchange, HostDecodesEveryPacketExactly) {
  // The NAK forces a second send of the request, and the answer is split over three packets. The
  // record must still show just three packets from the library: the parts of the answer are not
  // acknowledged one by one.
  hostsim::Host host(Set(Set(Acked(Bytes("THREE PACKETS OF ANSWER")), &HostConfig::replies,
                              {ctl::kNak, ctl::kAck}),
                          &HostConfig::answer_packets, 3));
  std::vector<uint8_t> request = Bytes("0123456789ABCDEFGHIJ");  // 20 bytes: cipher 32
  Outcome out;
  Run(host, &request, 20, &out);
  ASSERT_EQ(out.result, 23);
  const hostsim::ConnectionRecord& r = out.record;
  EXPECT_EQ(r.tag, "DSC ");
  // The request twice, then the six ACKs: the digits count the cipher bytes.
  EXPECT_EQ(r.packet_digits, (std::vector<int>{32, 32, 24}));
  // Tag, length field and CRC-32 add 12 bytes, and the sum is rounded up to a multiple of eight:
  // 20 + 12 is 32 already, 6 + 12 = 18 becomes 24.
  EXPECT_EQ(r.packet_ciphers, (std::vector<int>{32, 32, 24}));
  EXPECT_EQ(r.packet_lengths, (std::vector<int>{20, 20, 6}));
  EXPECT_TRUE(r.problems.empty());
}

// The host acknowledges the session key after 300 ms; the shortened default ACK wait is
// 150 ms. The single exchange takes a wait above 60,000 ms as its default, the acknowledged
// exchange takes any wait the caller gives.
TEST_F(AckExchange, AckWaitAboveSixtySecondsIsTheDefaultOfTheSingleExchangeOnly) {
  // A result of 2 is the length of "OK" and means that the wait outlasted the 300 ms. A wait of 0
  // asks for the default in both exchanges, and 60000 is the edge that still counts as the
  // caller's own value.
  struct Case {
    test::Exchange exchange;
    int ack_wait;
    int result;
  };
  for (const Case& k : {Case{test::Exchange::kSecure, 70000, kLinkAckReadError},
                        Case{test::Exchange::kSecure, 0, kLinkAckReadError},
                        Case{test::Exchange::kSecure, 60000, 2},
                        Case{test::Exchange::kSecure, 600, 2},
                        Case{test::Exchange::kSecureAck, 70000, 2},
                        Case{test::Exchange::kSecureAck, 0, kLinkAckReadError}}) {
    SCOPED_TRACE(k.ack_wait);
    HostConfig c = Acked(Bytes("OK"));
    if (k.exchange == test::Exchange::kSecure) c.script = hostsim::Script::kSecure;
    c.ack_delay_ms = 300;
    hostsim::Host host(c);
    std::vector<uint8_t> request = Bytes("REQ");
    Outcome out;
    LinkTest::Run(k.exchange, host, &request, 3, "DSC ", &out, k.ack_wait);
    EXPECT_EQ(out.result, k.result);
  }
}

TEST_F(AckExchange, AnswerLargerThanTheAreaFailsAfterSendingAndStaysInside) {
  struct Case {
    const char* name;
    size_t capacity;
    bool inline_answer;
    size_t answer_length;
    int result;
  };
  for (const Case& c : {Case{"fits", 20, false, 20, 20}, Case{"in packets", 20, false, 21, kLinkAnswerError},
                        Case{"inline", 20, true, 20, kLinkAnswerError},  // STX + 20 bytes
                        Case{"far too large", 8, false, 9000, kLinkAnswerError}}) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> answer(c.answer_length, 'Z');
    // An inline answer is taken only if it starts with STX. The extra byte makes 21, one more than
    // the area holds, so this row fails for its size and not for a missing STX.
    if (c.inline_answer) answer.insert(answer.begin(), 0x02);
    hostsim::Host host(Set(Acked(answer), &HostConfig::inline_answer, c.inline_answer));
    std::vector<uint8_t> request = Bytes("REQ");
    Outcome out;
    // The small area must be in place before Run. A 20-byte area takes a 20-byte answer, with no
    // byte kept back for a NUL; 21 bytes are refused.
    out.area = GuardedBuffer(c.capacity);
    Run(host, &request, 3, &out);
    EXPECT_EQ(out.result, c.result);
    // An answer that is too long gives the same code and text as one that never came.
    if (c.result < 0) {
      EXPECT_TRUE(out.area.HoldsText(test::kAnswerTimeout));  // cut to the area
    }
  }
}

TEST_F(AckExchange, RequestOnePacketCannotCarryIsRefusedBeforeConnecting) {
  hostsim::Host host(Acked(Bytes("X")));
  std::vector<uint8_t> request(10001, 'Q');
  for (int length : {kPacketMaxData + 1, -1}) {
    SCOPED_TRACE(length);
    Outcome out;
    Run(host, &request, length, &out);
    EXPECT_EQ(out.result, kLinkSendError);
    EXPECT_TRUE(out.area.HoldsText(test::kAckSend));
    EXPECT_EQ(out.connections, 0u);
  }
  // The largest request goes out whole.
  HostConfig echo = Acked({});
  // The host sends the request back, so a result equal to the request length shows that it went
  // out and came back uncut.
  echo.echo = true;
  hostsim::Host echo_host(echo);
  request.assign(kPacketMaxData, 'R');
  Outcome out;
  Run(echo_host, &request, kPacketMaxData, &out);
  EXPECT_EQ(out.result, kPacketMaxData);
  // The largest multiple of eight that four digits can count is 9992; less the 12 bytes of
  // overhead that leaves 9980 data bytes.
  EXPECT_EQ(out.record.packet_digits.front(), 9992);
}

}  // namespace
}  // namespace vork
