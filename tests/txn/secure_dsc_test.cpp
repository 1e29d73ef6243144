// Main_VorkDSC and Main_VorkDSC_Byte end to end against the loopback host and the security
// program's stand-in: the link modes (the acknowledged exchange for a second character '2'),
// the port remap, the reader's card data merged, the "22" SECU rewrite, the reader's failures,
// the pending reversal, the answer's CRC-16, the answer handed back, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "settings.h"
#include "state/state.h"
#include "support/secure_road_fixture.h"

namespace vork::test {
namespace {

using hostsim::HostConfig;
using hostsim::PlainCipher;
using hostsim::Script;
using hostsim::Stage;

// The texts here are compared whole with the returned area, so each double space and the blanks at
// both ends are part of what is tested.
constexpr char kCrcText[] = " = CRC ERROR  =  Please try again ";
constexpr char kReadingFail[] = " = Reading Fail  =  Please try again ";
constexpr char kUnauthorized[] = " = Unauthorized Error  =  Please Check Reader ";

// A card field that holds the card number itself: no placeholder, nothing merged.
std::string ClearCard() { return std::string("A") + kPan + "=2812"; }

// What the DSC path sends for a request without card data to merge: the terminal field
// expanded and the telegram closed with its CRC-16.
std::string SentUnmerged(const std::string& request, const char* expanded = kExpandedTid) {
  // The terminal field is replaced before the telegram is closed, so the CRC-16 covers the
  // expanded field. RequestHead ends at the ETX and CloseWith appends a new trailer behind it.
  return CloseWith(Check::kCrc16, RequestHead(WithField1(request, kTid, expanded)));
}

// The answer to a pending reversal: any answer counts (its copy in the log masks fields 20 and
// 21 only).
std::string ReversalAnswer() { return "REVERSAL-ACK"; }

// The "98" block of a CRYPTO_DATA with the stand-in's COMPANY values.
std::string Block(const ByteString& data) {
  // The first count covers all that follows it: 8 + 12 + 2 + 1 + 46 + 2 = 71 fixed characters, the
  // 4 digits of the second count, and the data. With 100 bytes of data the counts read "0175" and
  // "0100". The buffer serves both, so the first count is copied into items before the second
  // overwrites it.
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04zu", 71 + 4 + data.size());
  std::string items = digits;
  std::snprintf(digits, sizeof digits, "%04zu", data.size());
  return std::string(2, kDc1) + "HP" + items + "4.10.002" + "SN2026000001" + "03" + "Y" +
         std::string(46, ' ') + "01" + digits + Text(data);
}

class SecureDsc : public SecureRoadTest {};

// ---------------------------------------------------------------- link modes

class SecureDscModes : public LinkModes<SecureRoadTest> {
 protected:
  bool Rotates() const { return GetParam().mode[0] != 'T'; }
};

TEST_P(SecureDscModes, RequestGoesOutExpandedWithItsCrcAndTheAnswerComesBackWhole) {
  const std::string answer = SecureAnswer("0000", Check::kCrc16);
  hostsim::Host& host = StartHost(Config(answer));
  const std::string request = SecureRequest("D1", ClearCard());
  const Reply c = Dsc(request, HostPort(), GetParam().mode);

  EXPECT_EQ(c.result, static_cast<int>(answer.size()));
  // One byte more than the result is compared, to pin the NUL behind the answer.
  EXPECT_EQ(c.bytes(answer.size() + 1), answer + '\0');
  const auto records = host.WaitConnections(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].script, GetParam().script);
  // The clear card field leaves nothing to merge, so the expected telegram can be built from the
  // request alone. The same string then serves for the stored reversal, which must be derived from
  // the expanded telegram and not from the caller's bytes.
  const std::string sent = SentUnmerged(request);
  EXPECT_EQ(Text(records[0].request), sent);
  EXPECT_TRUE(TrailerHolds(Check::kCrc16, Text(records[0].request)));
  if (GetParam().script != Script::kPlain) {
    EXPECT_EQ(records[0].tag, "DSC ");
  }
  EXPECT_TRUE(records[0].problems.empty());

  // Accepted: LASTOK "0000" and the reversal disarmed, its record kept for Main_Confirm.
  EXPECT_EQ(Ini("VORK", "LASTOK"), "0000");
  EXPECT_EQ(Ini("VORK", "RFLAG"), "N");
  EXPECT_EQ(Rdat("VORK"), SecureReversal(sent, Check::kCrc16));
  EXPECT_EQ(Ini("VORK", "CPORT"), Rotates() ? HostPort() : "<none>");
}

INSTANTIATE_TEST_SUITE_P(Modes, SecureDscModes,
                         ::testing::Values(ModeCase{"TT", Script::kPlain, PlainCipher::kNone},
                                           ModeCase{"TS", Script::kPlain, PlainCipher::kSeed},
                                           ModeCase{"ND", Script::kSecure, PlainCipher::kNone},
                                           ModeCase{"N2", Script::kSecureAck, PlainCipher::kNone}),
                         ModeName);

TEST_F(SecureDsc, LowPortsAreRaisedBy9950AndWrittenBackUnlessTheModeKeepsThem) {
  // The cases pin both sides of the limit: 5999 becomes 5999 + 9950 = 15949, while 6000 stays.
  // Port 80 becomes 10030 under "TS" but stays 80 under "TT+", where the third character
  // suppresses the change.
  struct PortCase {
    const char* port;
    const char* mode;
    const char* port_after;
    int connects_to;
  };
  const PortCase cases[] = {
      {"80", "TS", "10030", 10030}, {"80", "TT+", "80", 80}, {"6000", "TS", "6000", 6000},
      {"5999", "TT", "15949", 15949}};
  const std::string answer = SecureAnswer("0000", Check::kCrc16);
  for (const PortCase& pc : cases) {
    SCOPED_TRACE(std::string(pc.port) + " " + pc.mode);
    HostConfig config = Answering(answer);
    config.plain_cipher = pc.mode[1] == 'S' ? PlainCipher::kSeed : PlainCipher::kNone;
    config.seed_key = kSeedTextKey;
    hostsim::Host host(config);
    // The expected port leads to this pass's own host. If the library worked out another port, the
    // host would see no connection and the count below would fail.
    Remap(pc.connects_to, host.port());
    const Reply c = Dsc(SecureRequest("D1", ClearCard()), pc.port, pc.mode);
    EXPECT_EQ(c.result, static_cast<int>(answer.size()));
    EXPECT_EQ(c.port, pc.port_after);
    EXPECT_EQ(host.WaitConnections(1).size(), 1u);
  }
}

// ---------------------------------------------------------------- the card reader

TEST_F(SecureDsc, ReaderCardDataArrivingAtTheThirdPollIsMergedAndTheTelegramClosed) {
  const ByteString data = CryptoData("20");
  // A delay of 750 is three waits of 250, which is what the recorded sleeps must show.
  ReaderCard(750, data);
  const std::string answer = SecureAnswer("0000", Check::kCrc16);
  hostsim::Host& host = StartHost(Answering(answer));
  const std::string request = SecureRequest("D1", "A=9801234567");
  const Reply c = Dsc(request, HostPort(), "TT");

  EXPECT_EQ(c.result, static_cast<int>(answer.size()));
  EXPECT_EQ(standin_.Sleeps(), (std::vector<uint32_t>{250, 250, 250}));
  const auto records = host.WaitConnections(1);
  ASSERT_EQ(records.size(), 1u);
  // With reader data merged the terminal field is expected as kExpandedTidP7, not as the
  // kExpandedTid of unmerged requests.
  const std::string head = WithField1(request, kTid, kExpandedTidP7);
  // The head is cut at its ETX, the card block goes in, and the ETX is put back behind it. The
  // CRC-16 therefore covers the block as well.
  const std::string merged = CloseWith(Check::kCrc16, head.substr(0, head.find(kEtx)) +
                                                          Block(data) + kEtx);
  EXPECT_EQ(Text(records[0].request), merged);
  EXPECT_EQ(Rdat("VORK"), SecureReversal(merged, Check::kCrc16));
}

TEST_F(SecureDsc, TypeTwentyTwoRewritesTheCardFieldAndItsReversalKeepsTwentyCharacters) {
  const ByteString data = CryptoData("22", 100);
  ReaderCard(0, data);
  hostsim::Host& host = StartHost(Answering(SecureAnswer("0000", Check::kCrc16)));
  const Reply c = Dsc(SecureRequest("D1", "A=9801234567"), HostPort(), "TT");
  EXPECT_GT(c.result, 10);
  const auto records = host.WaitConnections(1);
  ASSERT_EQ(records.size(), 1u);
  const std::string sent = Text(records[0].request);
  EXPECT_TRUE(TrailerHolds(Check::kCrc16, sent));
  // The rewritten field is 'A', "SECU", the version "4.10.002", the type "22" and then the 20
  // characters from offset 12 of the reader's data.
  const std::string secu = "ASECU4.10.00222" + Text(data).substr(12, 20);
  // The 1 steps over the FS. If the search fails, npos + 1 wraps round to 0, which is why the next
  // line tests against 0.
  const size_t card_at = sent.find(std::string(1, kFs) + "ASECU") + 1;
  ASSERT_NE(card_at, 0u);
  EXPECT_EQ(sent.substr(card_at, secu.size()), secu);
  EXPECT_EQ(sent.find("\x11\x11" "HP"), std::string::npos);  // no block for type "22"

  // The reversal: 'n' and the 20 enciphered characters, the rest moved up, zeros at its end.
  int length = 0;
  // The record is as long as the sent telegram although its content is shorter. Its real end has
  // to be found by skipping the zeros, and the CRC is checked up to there.
  const std::string record = Rdat("VORK", &length);
  EXPECT_EQ(length, static_cast<int>(sent.size()));
  // The fields in front of the card keep their lengths, so the card starts at the same offset in
  // the record. 'n' and 20 characters make 21, and the FS behind them makes the 22 compared.
  const std::string card_field = "n" + Text(data).substr(12, 20);
  EXPECT_EQ(record.substr(card_at, 22), card_field + kFs);
  EXPECT_EQ(record[13], 'R');
  const size_t end = record.find_last_not_of('\0') + 1;
  EXPECT_TRUE(TrailerHolds(Check::kCrc16, record.substr(0, end)));
  // The two CRC bytes close the record, so the ETX is the third byte from its end.
  EXPECT_EQ(record[end - 3], kEtx);
}

TEST_F(SecureDsc, ReaderFailureEndsTheRequestWithItsTextAndNothingStoredOrSent) {
  struct ReaderCase {
    int result;
    const char* text;
  };
  const ReaderCase cases[] = {{-3002, kReadingFail}, {-3003, kUnauthorized}};
  // The host listens on 10030, where port 80 leads after the remap. A request that went out
  // despite the reader's failure would therefore be counted.
  hostsim::Host& host = StartHost(Answering(SecureAnswer("0000", Check::kCrc16)), 10030);
  standin_.Statics(0, StandinStatics{});
  for (const ReaderCase& rc : cases) {
    SCOPED_TRACE(rc.result);
    if (rc.result == -3002) {
      standin_.ReaderStatus(0, "01", 0x0A);
    } else {
      Card98 card;
      card.crypto_data = CryptoData("21");
      standin_.ClearCard(0, "01").Card(0, card);
    }
    // Both values are planted so that an untouched setting can be told from a rewritten one.
    // LASTOK would become "9999" after a failed exchange, and "ND" would store its port in CPORT.
    SetIni("VORK", "LASTOK", "0000");
    SetIni("VORK", "CPORT", "10035");
    for (Export e : {Export::kDsc, Export::kByte}) {
      // The section is passed empty because an accepted request would run under "VORK" instead;
      // the failure has to come back before the caller's area is changed.
      const Reply c = Run(e, SecureRequest("D1", "A=9801234567"), "80", "ND", "");
      EXPECT_EQ(c.result, rc.result);
      EXPECT_EQ(c.text(), rc.text);
      EXPECT_EQ(c.port, "10030");  // remapped before the card was read
      EXPECT_EQ(c.section, "");     // not replaced
    }
    EXPECT_EQ(Ini("VORK", "LASTOK"), "0000");
    EXPECT_EQ(Ini("VORK", "CPORT"), "10035");
    EXPECT_EQ(Ini("VORK", "RFLAG"), "<none>");
    EXPECT_FALSE(RdatExists("VORK"));
  }
  EXPECT_EQ(host.Accepted(), 0u);
  EXPECT_TRUE(HasLine("[RECV][-3002][ = Reading Fail  =  Please try again ]"));
  EXPECT_TRUE(HasLine("[RECV][-3003][ = Unauthorized Error  =  Please Check Reader ]"));
}

// ---------------------------------------------------------------- the pending reversal

TEST_F(SecureDsc, ArmedReversalGoesOutFirstOverTheModesExchangeAndIsDeletedOnceAnswered) {
  struct PendingCase {
    const char* mode;
    Script script;
  };
  const PendingCase cases[] = {{"TT", Script::kPlain}, {"ND", Script::kSecure},
                               {"N2", Script::kSecureAck}};
  const std::string pending = SecureReversal(SecureRequest("D1", "A=9800000001"), Check::kCrc16);
  const std::string answer = SecureAnswer("0000", Check::kCrc16);
  for (const PendingCase& pc : cases) {
    SCOPED_TRACE(pc.mode);
    ArmRecord("VORK", pending);
    SetIni("VORK", "CPORT", "0");
    hostsim::Host host({Answering(ReversalAnswer(), pc.script), Answering(answer, pc.script)});
    const std::string request = SecureRequest("D1", ClearCard());
    const Reply c = Dsc(request, std::to_string(host.port()), pc.mode);
    EXPECT_EQ(c.result, static_cast<int>(answer.size()));
    const auto records = host.WaitConnections(2);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Text(records[0].request), pending);
    EXPECT_EQ(Text(records[1].request), SentUnmerged(request));
    for (const auto& r : records) {
      EXPECT_EQ(r.script, pc.script);
      if (pc.script != Script::kPlain) {
        EXPECT_EQ(r.tag, "DSC ");
      }
    }
    EXPECT_EQ(Rdat("VORK"), SecureReversal(SentUnmerged(request), Check::kCrc16));
  }
  EXPECT_TRUE(HasLine("[RRCV][" + std::to_string(ReversalAnswer().size()) + "][" +
                      ReversalAnswer() + "]"));
  EXPECT_TRUE(HasLine("[VORK][** Deleting recorded R transactions **]"));
}

TEST_F(SecureDsc, ArmedReversalThatFailsBlocksTheRequestAndStaysArmed) {
  const std::string pending = SecureReversal(SecureRequest("D1", "A=9800000001"), Check::kCrc16);
  ArmRecord("VORK", pending);
  SetIni("VORK", "LASTOK", "0000");
  const Reply c = Dsc(SecureRequest("D1", ClearCard()), std::to_string(ClosedPort()), "TT");
  EXPECT_EQ(c.result, kConnectError);
  EXPECT_EQ(c.text(), kConnectText);
  EXPECT_EQ(Ini("VORK", "RFLAG"), "Y");
  EXPECT_EQ(Rdat("VORK"), pending);
  EXPECT_EQ(Ini("VORK", "LASTOK"), "0000");
  EXPECT_TRUE(HasLine(std::string("[RECV][-2003][") + kConnectText + "]"));
  EXPECT_TRUE(HasLine("[RDAT][** R transactions - Failed to send **][VORK]"));
}

TEST_F(SecureDsc, ArmedFlagWithoutARecordOrWithAnEmptyOneIsDisarmedAndTheRequestGoesOut) {
  for (bool empty_record : {false, true}) {
    SCOPED_TRACE(empty_record);
    SetIni("VORK", "RFLAG", "Y");
    if (empty_record) {
      // The record of a kind without reversal, as Main_Vork stores it in the same section.
      StoreRecord("VORK", "");
      int length = -1;
      Rdat("VORK", &length);
      ASSERT_EQ(length, 0);
    } else {
      Rdat_Delete("VORK");
    }
    hostsim::Host host(Answering(SecureAnswer("0000", Check::kCrc16)));
    EXPECT_GT(Dsc(SecureRequest("D1", ClearCard()), std::to_string(host.port()), "TT").result, 10);
    EXPECT_EQ(host.WaitConnections(1).size(), 1u);
    EXPECT_EQ(host.Accepted(), 1u);
  }
  const std::vector<std::string> lines = LogLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "[RTRN][*******************No R Transactions*******************"),
            2);
}

TEST_F(SecureDsc, StoredSignUploadIsLoggedWithoutItsDataAndResentAllTheSame) {
  const std::string upload =
      CloseWith(Check::kCrc16, std::string(1, kStx) + "JQAAAAAAAAS1=" + kFs + "sign-data" + kEtx);
  ArmRecord("VORK", upload);
  hostsim::Host& host =
      StartHost({Answering(ReversalAnswer()), Answering(SecureAnswer("0000", Check::kCrc16))});
  EXPECT_GT(Dsc(SecureRequest("D1", ClearCard()), HostPort(), "TT").result, 10);
  const auto records = host.WaitConnections(2);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(Text(records[0].request), upload);
  EXPECT_TRUE(HasLine("[RDAT][Sign Data ...]"));
}

// ---------------------------------------------------------------- the answer

TEST_F(SecureDsc, WrongCrcGivesMinus99InTestedModesAndIsAcceptedWithModeTT) {
  std::string bad = SecureAnswer("0000", Check::kCrc16);
  // Flipping one bit of the last byte spoils only the trailer. Length and fields stay intact, so
  // the CRC is the sole reason for a refusal.
  bad.back() = static_cast<char>(bad.back() ^ 0x01);
  // The order follows the calls below: "ND" needs the secure script, "TT" the plain one.
  hostsim::Host& host = StartHost({Answering(bad, Script::kSecure), Answering(bad)});
  const Reply c = Dsc(SecureRequest("D1", ClearCard()), HostPort(), "ND");
  EXPECT_EQ(c.result, -99);
  EXPECT_EQ(c.text(), kCrcText);
  EXPECT_EQ(Ini("VORK", "LASTOK"), "9999");
  EXPECT_EQ(Ini("VORK", "RFLAG"), "Y");
  // The log shows the answer masked, as hex text.
  const std::string masked = MaskedAnswer(bad, true);
  EXPECT_TRUE(HasLine("[VORK][" + std::to_string(bad.size()) +
                      "][Receiving a message - CRC Error][" +
                      ToHex(reinterpret_cast<const uint8_t*>(masked.data()), masked.size()) + "]"));

  // The CRC error left the reversal armed. Without this reset the second call would send it first
  // and use up the answer meant for the request.
  SetIni("VORK", "RFLAG", "N");
  const Reply t = Dsc(SecureRequest("D1", ClearCard()), HostPort(), "TT");
  EXPECT_EQ(t.result, static_cast<int>(bad.size()));
  EXPECT_EQ(t.bytes(bad.size()), bad);
  EXPECT_EQ(Ini("VORK", "LASTOK"), "0000");
  EXPECT_EQ(host.WaitConnections(2).size(), 2u);
}

// Ten bytes is the longest answer that still counts as failed. The result is then the length
// received, LASTOK becomes "9999" and the reversal stays armed, so the flag is cleared before each
// further call.
TEST_F(SecureDsc, ShortAnswersFailWithTheirLengthAndComeBackAsTextOrAsBytes) {
  const std::string ten = "0123456789";
  // The explicit length keeps the bytes behind the NUL; built from the literal alone, the string
  // would end at "AB".
  const std::string five = std::string("AB\0CD", 5);
  StartHost({Answering(ten), Answering(ten), Answering(five), Answering(five)});
  const Reply d = Dsc(SecureRequest("D1", ClearCard()), HostPort(), "TT");
  EXPECT_EQ(d.result, 10);
  EXPECT_EQ(d.bytes(11), ten + '\0');
  EXPECT_EQ(Ini("VORK", "LASTOK"), "9999");
  EXPECT_EQ(Ini("VORK", "RFLAG"), "Y");
  SetIni("VORK", "RFLAG", "N");
  const Reply b = Run(Export::kByte, SecureRequest("D1", ClearCard()), HostPort(), "TT");
  EXPECT_EQ(b.result, 10);
  EXPECT_EQ(b.bytes(11), ten + '\0');

  // Five bytes: Main_VorkDSC hands back the text, Main_VorkDSC_Byte five bytes and a NUL.
  SetIni("VORK", "RFLAG", "N");
  const Reply d5 = Dsc(SecureRequest("D1", ClearCard()), HostPort(), "TT");
  EXPECT_EQ(d5.result, 5);
  EXPECT_EQ(d5.bytes(3), std::string("AB\0", 3));
  // The area still holds its 0xEE fill here, so nothing was written behind the text's NUL.
  EXPECT_EQ(static_cast<uint8_t>(d5.area[3]), 0xEE);
  SetIni("VORK", "RFLAG", "N");
  const Reply b5 = Run(Export::kByte, SecureRequest("D1", ClearCard()), HostPort(), "TT");
  EXPECT_EQ(b5.result, 5);
  // The result is 5, but "CD" does not come back: from the first NUL on, the bytes are zeros.
  EXPECT_EQ(b5.bytes(6), std::string("AB\0\0\0\0", 6));
  EXPECT_TRUE(HasLine("[RECV][AB]"));
}

// In contrast to the short answers above, an accepted one is copied by its length by both exports,
// so bytes behind a NUL survive.
TEST_F(SecureDsc, AcceptedAnswerWithNulBytesIsHandedBackWhole) {
  std::string body = std::string(1, kStx) + "JQYY102031D1001234AB" + kFs + "f1" + kFs + "0000" +
                     kFs + std::string("b\0y\0tes", 7) + kEtx;
  const std::string answer = CloseWith(Check::kCrc16, body);
  StartHost({Answering(answer), Answering(answer)});
  for (Export e : {Export::kDsc, Export::kByte}) {
    SetIni("VORK", "RFLAG", "N");
    const Reply c = Run(e, SecureRequest("D1", ClearCard()), HostPort(), "TT");
    EXPECT_EQ(c.result, static_cast<int>(answer.size()));
    EXPECT_EQ(c.bytes(answer.size() + 1), answer + '\0');
  }
}

TEST_F(SecureDsc, ExchangeThatBreaksAfterSendingGivesMinus99ExceptTheAcknowledgedOne) {
  struct BreakCase {
    const char* mode;
    Script script;
    int result;
    const char* text;
  };
  const BreakCase cases[] = {
      {"TT", Script::kPlain, -99, kReceiveText},
      {"ND", Script::kSecure, -99, " = COMMUNICATION ERROR =    Data Read Error         "},
      // The acknowledged exchange never sets the in-flight flag: its own error comes back.
      {"N2", Script::kSecureAck, -2060, nullptr},
  };
  for (const BreakCase& bc : cases) {
    SCOPED_TRACE(bc.mode);
    HostConfig config = Answering(SecureAnswer("0000", Check::kCrc16), bc.script);
    // The host hangs up at the answer stage, when the request has already reached it. Whether it
    // was booked is then unknown, so all three modes must leave the reversal armed and LASTOK at
    // "9999", whatever result they return.
    config.close_at = Stage::kAnswer;
    hostsim::Host host(config);
    SetIni("VORK", "RFLAG", "N");
    SetIni("VORK", "LASTOK", "0000");
    SetIni("VORK", "CPORT", "0");
    const Reply c = Dsc(SecureRequest("D1", ClearCard()), std::to_string(host.port()), bc.mode);
    EXPECT_EQ(c.result, bc.result);
    if (bc.text != nullptr) {
      EXPECT_EQ(c.text(), bc.text);
    }
    // These 24 characters are common to the three texts, and they are all that is checked for
    // "N2", whose full text the table leaves out.
    EXPECT_EQ(c.text().substr(0, 24), " = COMMUNICATION ERROR =");
    EXPECT_EQ(Ini("VORK", "LASTOK"), "9999");
    EXPECT_EQ(Ini("VORK", "RFLAG"), "Y");
  }
}

TEST_F(SecureDsc, AnswerLongerThanTheAreaFailsAfterSending) {
  // STX, n - 4 filler bytes, ETX and the two CRC bytes add up to n. For 2047 that is 1 + 2043 + 1
  // + 2.
  const auto answer_of = [](size_t n) {
    std::string body = std::string(1, kStx) + std::string(n - 4, 'a') + kEtx;
    return CloseWith(Check::kCrc16, body);
  };
  // 2047 bytes and the closing NUL fill 2048 exactly. One byte more leaves no room for the NUL,
  // and the call fails as a broken receive although the host did answer.
  const std::string fits = answer_of(2047);
  StartHost({Answering(fits), Answering(answer_of(2048))});
  const Reply ok = Dsc(SecureRequest("D1", ClearCard()), HostPort(), "TT");
  EXPECT_EQ(ok.result, 2047);
  EXPECT_EQ(ok.bytes(2048), fits + '\0');
  SetIni("VORK", "RFLAG", "N");
  const Reply c = Dsc(SecureRequest("D1", ClearCard()), HostPort(), "TT");
  EXPECT_EQ(c.result, -99);
  EXPECT_EQ(c.text(), kReceiveText);
  EXPECT_EQ(Ini("VORK", "LASTOK"), "9999");
}

// ---------------------------------------------------------------- refusals

TEST_F(SecureDsc, RefusedSectionOrLengthChangesNothing) {
  struct RefusalCase {
    std::string request;
    std::string section;
    const char* text;
  };
  const std::string request = SecureRequest("D1", ClearCard());
  const RefusalCase cases[] = {
      {request, "../x", "Section name is incorrect. Check it."},
      {request, "a\\b", "Section name is incorrect. Check it."},
      {request.substr(0, 13), "VORK", kLengthText},
      {request + std::string(4095 - request.size(), 'p'), "VORK", kLengthText},
  };
  // As with the reader failures, the host waits where port 80 would lead. The port coming back as
  // "80" shows that a refusal precedes the remap.
  hostsim::Host& host = StartHost(Answering(SecureAnswer("0000", Check::kCrc16)), 10030);
  for (const RefusalCase& rc : cases) {
    SCOPED_TRACE(rc.request.size());
    const Reply c = Dsc(rc.request, "80", "TT", rc.section);
    EXPECT_EQ(c.result, -1);
    EXPECT_EQ(c.text(), rc.text);
    EXPECT_EQ(c.port, "80");
    EXPECT_EQ(c.section, rc.section);
  }
  EXPECT_EQ(host.Accepted(), 0u);
  // The settings file is still empty, so a refusal writes no setting at all.
  EXPECT_EQ(ReadFileText(home_->data_folder() + "vork.ini"), "");
  // The longest request that the areas hold still goes out (its terminal field is expanded
  // already).
  const std::string expanded = SecureRequest("D1", ClearCard(), kExpandedTid);
  // The padding extends field 12, and the subtraction brings the whole request to exactly 4094
  // bytes, one less than the refused length above.
  const std::string longest = SecureRequest(
      "D1", ClearCard(), kExpandedTid, "f12" + std::string(4094 - expanded.size(), 'p'));
  ASSERT_EQ(longest.size(), 4094u);
  EXPECT_EQ(Dsc(longest, "80", "TT").result,
            static_cast<int>(SecureAnswer("0000", Check::kCrc16).size()));
  EXPECT_EQ(Text(host.WaitConnections(1).at(0).request), CloseWith(Check::kCrc16, RequestHead(longest)));
  // A request that its expanded terminal field makes too long: refused, nothing sent.
  const std::string bare = SecureRequest(
      "D1", ClearCard(), kTid, "f12" + std::string(4094 - request.size(), 'p'));
  ASSERT_EQ(bare.size(), 4094u);
  for (Export e : {Export::kDsc, Export::kBmp}) {
    SetIni("VORK", "RFLAG", "N");
    SetKeyDate("20260315");
    const Reply c = Run(e, bare, "80", "TT");
    EXPECT_EQ(c.result, -1);
    if (e == Export::kDsc) {
      EXPECT_EQ(c.text(), kLengthText);
    }
  }
  // The late refusal must also leave the reversal disarmed, since nothing was sent that could need
  // one. The one connection counted is that of the longest request.
  EXPECT_EQ(Ini("VORK", "RFLAG"), "N");
  EXPECT_EQ(host.Accepted(), 1u);
}

}  // namespace
}  // namespace vork::test
