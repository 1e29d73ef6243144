// Main_VorkDSC_SK end to end against the loopback host: the request sent as the POS built it
// under CRC-16/XMODEM, the answer tested with CRC-16/XMODEM, the acknowledged exchange, the key
// download on answer code "4345", and the compacted card field of the reversal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/bridge_host.h"
#include "support/secure_road_fixture.h"

namespace vork::test {
namespace {

using hostsim::HostConfig;
using hostsim::Script;

constexpr char kCrcText[] = " = CRC ERROR  =  Please try again ";

std::string ClearCard() { return std::string("A") + kPan + "=2812"; }

// The path overwrites the two-byte "zz" slot with its own trailer, so the telegram on the wire is
// exactly as long as the request the caller handed in.
std::string SentSk(const std::string& request) {
  return CloseWith(Check::kXmodem, RequestHead(request));
}

class SecureSk : public SecureRoadTest {};

// The expected telegrams, answers and reversals below are all built with this helper, so it is
// held to the published check value of CRC-16/XMODEM first. An error in it would otherwise look
// like a failure of the path.
TEST(SecureSkOracle, XmodemOfTheTestsHasItsCheckValue) {
  EXPECT_EQ(XmodemCrc("123456789"), 0x31C3);
}

TEST_F(SecureSk, RequestGoesOutAsBuiltUnderXmodemInEveryMode) {
  struct ModeCase {
    const char* mode;
    Script script;
  };
  const ModeCase cases[] = {
      {"TT", Script::kPlain}, {"ND", Script::kSecure}, {"N2", Script::kSecureAck}};
  const std::string answer = SecureAnswer("0000", Check::kXmodem);
  const std::string request = SecureRequest("D1", ClearCard());
  for (const ModeCase& mc : cases) {
    SCOPED_TRACE(mc.mode);
    hostsim::Host host(Answering(answer, mc.script));
    // An accepted call leaves RFLAG "Y", and in the next pass the armed reversal would go out
    // ahead of the request and become records[0]. CPORT "0" drops any port kept from the pass
    // before, because every pass starts a host of its own.
    SetIni("VORK", "RFLAG", "N");
    SetIni("VORK", "CPORT", "0");
    const Reply c = Sk(request, std::to_string(host.port()), mc.mode);
    EXPECT_EQ(c.result, static_cast<int>(answer.size()));
    // Comparing one byte more than the answer proves that a NUL stands right behind it and that
    // the result does not count that NUL.
    EXPECT_EQ(c.bytes(answer.size() + 1), answer + '\0');
    const auto records = host.WaitConnections(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].script, mc.script);
    EXPECT_EQ(Text(records[0].request), SentSk(request));  // no terminal field expanded
    if (mc.script != Script::kPlain) {
      EXPECT_EQ(records[0].tag, "DSC ");
    }
    // Accepted: LASTOK "0000", and the reversal stays armed until Main_Confirm.
    EXPECT_EQ(Ini("VORK", "LASTOK"), "0000");
    EXPECT_EQ(Ini("VORK", "RFLAG"), "Y");
    EXPECT_EQ(Rdat("VORK"), SecureReversal(request, Check::kXmodem));
  }
}

// The sum is 80 + 9950 = 10030. The caller's port text is an output too: the raised number is
// written back over "80", so it has to be a writable buffer with room for five digits.
TEST_F(SecureSk, PortBelow6000IsRaisedBy9950) {
  hostsim::Host& host = StartHost(Answering(SecureAnswer("0000", Check::kXmodem)), 10030);
  const Reply c = Sk(SecureRequest("D1", ClearCard()), "80", "TT");
  EXPECT_GT(c.result, 10);
  EXPECT_EQ(c.port, "10030");
  EXPECT_EQ(host.WaitConnections(1).size(), 1u);
}

TEST_F(SecureSk, AnswersAreTestedWithXmodemSoACrc16AnswerFails) {
  const std::string crc16 = SecureAnswer("0000", Check::kCrc16);
  const std::string xmodem = SecureAnswer("0000", Check::kXmodem);
  // The connections take these answers in turn, so the order here must match the order of the
  // three calls below.
  hostsim::Host& host = StartHost({Answering(crc16, Script::kSecure),
                                   Answering(xmodem, Script::kSecure), Answering(crc16)});
  const Reply bad = Sk(SecureRequest("D1", ClearCard()), HostPort(), "NS");
  EXPECT_EQ(bad.result, -99);
  EXPECT_EQ(bad.text(), kCrcText);
  EXPECT_EQ(Ini("VORK", "LASTOK"), "9999");

  // A reversal still armed from the failed call would connect first and use up the answer meant
  // for this one.
  SetIni("VORK", "RFLAG", "N");
  SetIni("VORK", "CPORT", "0");
  const Reply good = Sk(SecureRequest("D1", ClearCard()), HostPort(), "NS");
  EXPECT_EQ(good.result, static_cast<int>(xmodem.size()));
  EXPECT_EQ(Ini("VORK", "LASTOK"), "0000");

  // Mode "TT" does not test the trailer.
  SetIni("VORK", "RFLAG", "N");
  const Reply tt = Sk(SecureRequest("D1", ClearCard()), HostPort(), "TT");
  EXPECT_EQ(tt.result, static_cast<int>(crc16.size()));
  // Three calls made three connections, so no reversal slipped in between and the rejected answer
  // was not requested a second time.
  EXPECT_EQ(host.WaitConnections(3).size(), 3u);
}

TEST_F(SecureSk, AnswerCode4345StartsTheKeyDownloadOnPort9250AndKeepsTheResult) {
  hostsim::Host& keys = StartKeyHost();
  const std::string answer = SecureAnswer("4345", Check::kXmodem);
  hostsim::Host host(Answering(answer));
  const Reply c = Sk(SecureRequest("D1", ClearCard(), kExpandedTid), std::to_string(host.port()),
                     "TT");
  // Code "4345" only sets off the download. The caller still gets the host's answer and its
  // length, and LASTOK counts the call as accepted.
  EXPECT_EQ(c.result, static_cast<int>(answer.size()));
  EXPECT_EQ(c.bytes(answer.size()), answer);
  EXPECT_EQ(Ini("VORK", "LASTOK"), "0000");
  const auto records = keys.WaitConnections(1);
  ASSERT_EQ(records.size(), 1u);
  // The request carried the expanded field 1, "7012345678###99#001#000000000001", yet the download
  // names only the ten digits in front of the first '#'.
  EXPECT_EQ(hostsim::ReadKeyDownload(records[0].request).fields.at(0), kTid);
  EXPECT_TRUE(hostsim::CheckKeyDownloadRequest(records[0].request).empty());
}

TEST_F(SecureSk, ArmedReversalAndRequestBothTakeTheAcknowledgedExchange) {
  const std::string pending = SecureReversal(SecureRequest("D1", "A=1"), Check::kXmodem);
  ArmRecord("VORK", pending);
  const std::string answer = SecureAnswer("0000", Check::kXmodem);
  hostsim::Host& host = StartHost(
      {Answering("REVERSAL-ACK", Script::kSecureAck), Answering(answer, Script::kSecureAck)});
  const std::string request = SecureRequest("D1", ClearCard());
  EXPECT_EQ(Sk(request, HostPort(), "N2").result, static_cast<int>(answer.size()));
  const auto records = host.WaitConnections(2);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(Text(records[0].request), pending);
  EXPECT_EQ(Text(records[1].request), SentSk(request));
  for (const auto& r : records) {
    EXPECT_EQ(r.script, Script::kSecureAck);
    EXPECT_EQ(r.tag, "DSC ");
    EXPECT_EQ(Text(r.final_ack), std::string(6, '\x06'));
  }
}

TEST_F(SecureSk, LongSecuCardFieldIsCompactedInTheReversalOnly) {
  // 'A', "SECU", the version, "22", 20 enciphered characters, then more enciphered data: 100.
  const std::string enciphered = "ENC0123456789abcdefg";
  // The prefix takes 5 + 8 + 2 = 15 characters and the enciphered part 20, so 65 'q' fill the
  // field up to 100.
  std::string card = std::string("ASECU") + "4.10.002" + "22" + enciphered;
  card += std::string(100 - card.size(), 'q');
  const std::string request = SecureRequest("D1", card);
  hostsim::Host& host = StartHost(Answering(SecureAnswer("0000", Check::kXmodem)));
  EXPECT_GT(Sk(request, HostPort(), "TT").result, 10);
  EXPECT_EQ(Text(host.WaitConnections(1).at(0).request), SentSk(request));

  std::string compact = RequestHead(request);
  compact.replace(compact.find(card), card.size(), "n" + enciphered);
  // Byte 13 lies in the header, ahead of the card field, so the replacement has not moved it. It
  // must be set before the trailer is computed, which covers it.
  compact[13] = 'R';
  compact = CloseWith(Check::kXmodem, compact);
  // The card field shrank from 100 to 21 characters, so 79 NULs follow the trailer and the record
  // keeps the length of the request.
  compact += std::string(request.size() - compact.size(), '\0');
  int length = 0;
  EXPECT_EQ(Rdat("VORK", &length), compact);
  EXPECT_EQ(length, static_cast<int>(request.size()));
}

}  // namespace
}  // namespace vork::test
