// The plain exchange against the loopback host: host behaviour -> result, text, answer bytes,
// in-flight flag; every exit closes the socket.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/link_fixture.h"
#include "settings.h"

namespace vork {
namespace {
using hostsim::HostConfig;
using hostsim::PlainCipher;
using hostsim::Stage;
using test::Bytes;
using test::GuardedBuffer;
using test::LinkText;

// Drives whole plain exchanges against a scripted loopback host and compares what both ends saw. A
// test composes a HostConfig with the small helpers, starts a host, and passes a writable request
// to Run, which fills an Outcome with the result, the answer area, the in-flight flag and the
// host's record. Failures before the request is sent leave the flag at 0; failures after it leave
// 1, since the host may have acted on the request. The host gets the same cipher keys as the
// library, so each side can read the other.
constexpr size_t kFullArea = 16385;

// Both keys are set whatever the cipher, so a test that wants an enciphered exchange has only to
// choose plain_cipher.
HostConfig Answering(std::vector<uint8_t> answer) {
  HostConfig c;
  c.script = hostsim::Script::kPlain;
  c.answer = std::move(answer);
  c.des3_key = kRecordFileKey;
  c.seed_key = kSeedTextKey;
  return c;
}

// A request buffer as a caller passes it: the bytes, and a NUL behind them.
std::vector<uint8_t> Request(const std::string& s) {
  std::vector<uint8_t> v(s.begin(), s.end());
  v.push_back(0);
  return v;
}

class PlainExchange : public test::LinkTest {
 protected:
  // Fixes the kind of exchange. This Run hides the inherited one, hence the qualified call. The
  // request is passed as a pointer because an exchange can change it: the Triple-DES mode wipes
  // it.
  void Run(hostsim::Host& host, std::vector<uint8_t>* request, int length, const char* mode,
           test::Outcome* out, int wait = 0) {
    LinkTest::Run(test::Exchange::kPlain, host, request, length, mode, out, wait);
  }
};

// A null text marks a row that expects success, and then answer is compared; otherwise the area
// must hold the given message.
struct PlainCase {
  const char* name;
  const char* mode;
  std::string request;
  int length;  // the length argument: 0 for a text request
  HostConfig host;
  int result;
  std::vector<uint8_t> answer;  // on success; a NUL must follow it
  const LinkText* text;         // on failure
  int in_flight;
  std::vector<uint8_t> host_saw;  // the request as the host decoded it
  // The empty default lets rows without a fault leave this out.
  hooks::LinkFaults faults = {};
};

// Works on a copy and returns it, so helpers can be nested around Answering. It sets both stages,
// so a stage given earlier is replaced.
HostConfig With(HostConfig c, Stage close_at, Stage silent_at = Stage::kNone) {
  c.close_at = close_at;
  c.silent_at = silent_at;
  return c;
}

// The pause between the parts keeps them from arriving in one receive.
HostConfig SplitAnswer(std::vector<uint8_t> answer, int at, int gap_ms) {
  HostConfig c = Answering(std::move(answer));
  c.split_at = at;
  c.split_gap_ms = gap_ms;
  return c;
}

HostConfig Seed(HostConfig c, int truncate_to = -1) {
  c.plain_cipher = PlainCipher::kSeed;
  c.truncate_to = truncate_to;
  return c;
}

TEST_F(PlainExchange, HostBehaviourGivesResultTextAnswerAndFlag) {
  // Length 0 means text: the answer A, B, NUL, C, D counts as 2. With a given length, NULs are
  // data and a final NUL is counted too, so X, NUL, Y, NUL gives 4. A silent host and a closing
  // host share one result code and differ only in the message. The SEED rows fail on different
  // sides of the send: an answer cut to 20 bytes leaves the flag at 1, a request of 8193 bytes is
  // refused first and leaves 0.
  const std::vector<PlainCase> cases = {
      {"text request, text answer", "T", "REQUEST", 0, Answering(Bytes("ANSWER")), 6,
       Bytes("ANSWER"), nullptr, 0, Bytes("REQUEST")},
      {"text request: the answer is cut at its first NUL", "T", "REQ", 0,
       Answering({'A', 'B', 0, 'C', 'D'}), 2, Bytes("AB"), nullptr, 0, Bytes("REQ")},
      {"given length: NUL bytes are data both ways", "T", std::string("A\0B", 3), 3,
       Answering({'X', 0, 'Y', 0}), 4, {'X', 0, 'Y', 0}, nullptr, 0, {'A', 0, 'B'}},
      {"answer in two parts: only the first receive counts", "TT", "REQ", 0,
       SplitAnswer(Bytes("FIRSTSECOND"), 5, 200), 5, Bytes("FIRST"), nullptr, 0, Bytes("REQ")},
      {"host never answers", "T", "REQ", 0,
       With(Answering(Bytes("X")), Stage::kNone, Stage::kAnswer), kLinkReceiveError, {},
       &test::kPlainTimeout, 1, Bytes("REQ")},
      {"host closes without answering", "T", "REQ", 0, With(Answering(Bytes("X")), Stage::kAnswer),
       kLinkReceiveError, {}, &test::kPlainReceive, 1, Bytes("REQ")},
      {"host closes right after the accept", "T", "REQ", 0,
       With(Answering(Bytes("X")), Stage::kAccept), kLinkReceiveError, {}, &test::kPlainReceive,
       1, {}},
      {"the send fails", "T", "REQ", 0, Answering(Bytes("X")), kLinkSendError, {},
       &test::kPlainSend, 0, {}, {.fail_send = 1}},
      {"SEED answer that does not decipher", "TS", "REQUEST", 0,
       Seed(Answering(Bytes("A SEED ANSWER THAT IS CUT SHORT")), 20), kLinkReceiveError, {},
       &test::kPlainReceive, 1, Bytes("REQUEST")},
      {"SEED cipher refuses the request: nothing is sent", "TS", std::string(8193, 'a'), 0,
       Seed(Answering(Bytes("X"))), kLinkSendError, {}, &test::kPlainSend, 0, {}},
  };
  for (const PlainCase& c : cases) {
    SCOPED_TRACE(c.name);
    hostsim::Host host(c.host);
    ASSERT_TRUE(host.ok());
    // Set for every row, also the ones without faults, so that a failing send does not carry over
    // into the next row.
    SetFaults(c.faults);
    std::vector<uint8_t> request(c.request.begin(), c.request.end());
    // Added for rows with a given length as well; there the host must not see it.
    request.push_back(0);
    test::Outcome out;
    Run(host, &request, c.length, c.mode, &out);
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(out.in_flight, c.in_flight);
    if (c.text == nullptr) {
      EXPECT_EQ(out.area.Bytes(c.answer.size()), c.answer);
      // The terminator lies behind the counted bytes, even when the answer itself ends in a NUL.
      EXPECT_EQ(out.area.at(c.answer.size()), 0);
    } else {
      EXPECT_TRUE(out.area.HoldsText(*c.text));
    }
    // Checked on failures too: an empty record shows that the host got no request.
    EXPECT_EQ(out.record.request, c.host_saw);
  }
}

TEST_F(PlainExchange, NeverAnsweringHostTimesOutAfterTheGivenWait) {
  hooks::LinkWaits w = test::ShortLinkWaits();
  // Shortens the unit of a caller's wait to 10 ms, so that waits given in seconds can be tested
  // quickly.
  w.plain_second_ms = 10;
  w.plain_answer_ms = 150;
  SetWaits(w);
  HostConfig silent = With(Answering(Bytes("X")), Stage::kNone, Stage::kAnswer);
  {
    hostsim::Host host(silent);
    std::vector<uint8_t> request = Request("REQ");
    test::Outcome out;
    Run(host, &request, 0, "T", &out, 0);  // 0: the default wait
    EXPECT_EQ(out.result, kLinkReceiveError);
    // Only a lower bound, since a busy machine can always take longer.
    EXPECT_GE(ElapsedMs(), 150);
  }
  {
    // A wait of 40 "seconds" is 400 ms here: longer than the default.
    hostsim::Host host(silent);
    std::vector<uint8_t> request = Request("REQ");
    test::Outcome out;
    Run(host, &request, 0, "T", &out, 40);
    EXPECT_EQ(out.result, kLinkReceiveError);
    // Had the given wait been ignored, the default of 150 ms would have ended the exchange too
    // early for this.
    EXPECT_GE(ElapsedMs(), 400);
    EXPECT_EQ(out.in_flight, 1);
  }
}

TEST_F(PlainExchange, TripleDesPayloadGoesOutEncipheredAndComesBackDeciphered) {
  // Exactly two cipher blocks, so the deciphered answer has no padding and the result is 16.
  const std::vector<uint8_t> answer = Bytes("0123456789ABCDEF");  // 16 bytes
  HostConfig host_config = Answering(answer);
  host_config.plain_cipher = PlainCipher::kDes3;
  hostsim::Host host(host_config);
  std::vector<uint8_t> request = Bytes("0123456789");  // 10 bytes
  // A marker directly behind the ten request bytes, to show how far the wiping goes.
  request.push_back(0x55);
  test::Outcome out;
  Run(host, &request, 10, "TD", &out);
  EXPECT_EQ(out.result, 16);
  EXPECT_EQ(out.area.Bytes(16), answer);
  EXPECT_EQ(out.area.at(16), 0);
  // 16 cipher bytes on the wire; deciphered by the host: the request and six zero bytes.
  EXPECT_EQ(out.record.raw.size(), 16u);
  // Ten bytes are filled up with zeros to the next multiple of eight, 16, and the host deciphers
  // the padding along with the text.
  std::vector<uint8_t> padded = Bytes("0123456789");
  padded.resize(16, 0);
  EXPECT_EQ(out.record.request, padded);
  EXPECT_EQ(out.record.raw, hostsim::Des3Ecb(true, reinterpret_cast<const uint8_t*>(kRecordFileKey), padded));
  // The cipher wiped the request bytes it read, and nothing behind them.
  EXPECT_EQ(std::vector<uint8_t>(request.begin(), request.begin() + 10), std::vector<uint8_t>(10, 0));
  EXPECT_EQ(request[10], 0x55);
}

TEST_F(PlainExchange, TripleDesAnswerShorterThanABlockIsReturnedAsItCame) {
  HostConfig host_config = Answering(Bytes("ANSWER"));
  host_config.plain_cipher = PlainCipher::kDes3;
  // ANSWER enciphers to one block of 8 bytes, of which the host sends 5. Less than a block cannot
  // be deciphered, so the caller gets the raw cipher bytes and no error.
  host_config.truncate_to = 5;
  hostsim::Host host(host_config);
  std::vector<uint8_t> request = Request("REQUEST");
  test::Outcome out;
  Run(host, &request, 0, "TD", &out);
  ASSERT_EQ(out.result, 5);
  std::vector<uint8_t> cipher =
      hostsim::Des3Ecb(true, reinterpret_cast<const uint8_t*>(kRecordFileKey), Bytes("ANSWER"));
  EXPECT_EQ(out.area.Bytes(5), std::vector<uint8_t>(cipher.begin(), cipher.begin() + 5));
  EXPECT_EQ(out.area.at(5), 0);
}

TEST_F(PlainExchange, SeedPayloadRoundTripsAndUpcasesADashText) {
  HostConfig host_config;
  // The host sends back what it deciphered, so one request tests both directions.
  host_config.echo = true;
  host_config.plain_cipher = PlainCipher::kSeed;
  host_config.seed_key = kSeedTextKey;
  {
    hostsim::Host host(host_config);
    std::vector<uint8_t> request = Request("hello, host");
    test::Outcome out;
    Run(host, &request, 0, "TS", &out);
    EXPECT_EQ(out.record.request, Bytes("hello, host"));
    EXPECT_EQ(out.record.raw.size(), 2u + 16u);  // the frame: two length bytes, one block
    EXPECT_EQ(out.result, 11);
    // Twelve bytes: the eleven of the text and the NUL behind it.
    EXPECT_EQ(out.area.Bytes(12), Request("hello, host"));
    EXPECT_TRUE(out.record.problems.empty());
  }
  {
    hostsim::Host host(host_config);
    // The leading dash is what triggers the change to capitals, and it happens before enciphering,
    // as the host already sees -ABC. The text above has no dash and keeps its small letters.
    std::vector<uint8_t> request = Request("-abc");
    test::Outcome out;
    Run(host, &request, 0, "TS", &out);
    EXPECT_EQ(out.record.request, Bytes("-ABC"));
    EXPECT_EQ(out.result, 4);
    EXPECT_EQ(out.area.Bytes(5), Request("-ABC"));
  }
}

TEST_F(PlainExchange, AnswerLargerThanTheAreaFailsAfterSendingAndStaysInside) {
  struct Case {
    size_t capacity;
    size_t answer_length;
    int result;
  };
  for (const Case& c : {Case{10, 9, 9}, Case{10, 10, kLinkReceiveError},
                        Case{4096, 5000, kLinkReceiveError}}) {
    SCOPED_TRACE(c.answer_length);
    hostsim::Host host(Answering(std::vector<uint8_t>(c.answer_length, 'Z')));
    std::vector<uint8_t> request = Request("REQ");
    test::Outcome out;
    out.area = GuardedBuffer(c.capacity);
    Run(host, &request, 0, "T", &out);
    EXPECT_EQ(out.result, c.result);
    if (c.result > 0) {
      EXPECT_EQ(out.area.at(c.answer_length), 0);
      EXPECT_EQ(out.in_flight, 0);
    } else {
      EXPECT_EQ(out.in_flight, 1);
      EXPECT_TRUE(out.area.HoldsText(test::kPlainReceive));  // cut to the area
    }
  }
}

TEST_F(PlainExchange, RequestLargerThanTheWorkBufferIsRefusedBeforeConnecting) {
  hostsim::Host host(Answering(Bytes("X")));
  // One length above the limit, one text that has to be searched for its end, and one negative
  // length all get the same refusal.
  for (int length : {kPlainWorkBuffer + 1, 0, -1}) {
    SCOPED_TRACE(length);
    // length 0: a text without a NUL inside the work buffer.
    std::vector<uint8_t> request(kPlainWorkBuffer + 2, 'Q');
    test::Outcome out;
    Run(host, &request, length, "T", &out);
    EXPECT_EQ(out.result, kLinkSendError);
    EXPECT_TRUE(out.area.HoldsText(test::kPlainSend));
    EXPECT_EQ(out.in_flight, 0);
    EXPECT_EQ(out.connections, 0u);
  }
}

// The counterpart to the refusal above: a request of exactly the work buffer's size is accepted.
// Its length is given, so it needs no NUL.
TEST_F(PlainExchange, LargestRequestGoesOutWhole) {
  HostConfig host_config = Answering(Bytes("OK"));
  hostsim::Host host(host_config);
  std::vector<uint8_t> request(kPlainWorkBuffer, 'R');
  test::Outcome out;
  Run(host, &request, kPlainWorkBuffer, "T", &out);
  EXPECT_EQ(out.result, 2);
  EXPECT_EQ(out.record.request.size(), static_cast<size_t>(kPlainWorkBuffer));
}

TEST_F(PlainExchange, StartUpCountAcrossExchanges) {
  // A failure after sending closes with mode 3 and lowers the count; the next exchange starts
  // sockets again; a successful one keeps its count.
  HostConfig closing = With(Answering(Bytes("X")), Stage::kAnswer);
  // Two configurations for two connections in turn: the first closes without an answer, the second
  // replies.
  hostsim::Host host({closing, Answering(Bytes("OK"))});
  std::vector<uint8_t> request = Request("REQ");
  test::Outcome first;
  Run(host, &request, 0, "T", &first);
  EXPECT_EQ(first.result, kLinkReceiveError);
  EXPECT_EQ(hooks::Link_StartupCount(), 0);
  test::Outcome second;
  // Built anew because the first exchange had write access to the buffer.
  request = Request("REQ");
  Run(host, &request, 0, "T", &second);
  EXPECT_EQ(second.result, 2);
  EXPECT_EQ(hooks::Link_StartupCount(), 1);
}

}  // namespace
}  // namespace vork
