// Main_Vork with the card data of the POS security program: the "99" block on the wire, for one
// card, a card without its number and two cards, beside a "98" card, in the longest telegram the
// two blocks make, and hidden in the send log.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/card_blocks.h"
#include "support/main_road_fixture.h"
#include "vork.h"

namespace vork::test {
namespace {

using hostsim::HostConfig;
using hostsim::Script;

// Field 1 of FramedRequest, and the same expanded with the stand-in's POSCD "P7".
constexpr char kTid[] = "7012345678";
constexpr char kExpandedTid[] = "7012345678##P7#001#000000000001";
// The "99" block's bytes before its items.
constexpr size_t kBlockFixed = 107;

// n bytes i * step + seed: binary card data that holds control bytes, ETX, FS and zeros.
ByteString Pattern(size_t n, unsigned seed, unsigned step = 7) {
  ByteString b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * step + seed);
  return b;
}
std::string S(const ByteString& b) { return std::string(b.begin(), b.end()); }

Card99 FullCard(const std::string& sub_key, const std::string& number, unsigned seed) {
  Card99 c;
  c.sub_key = sub_key;
  c.card_no = number;
  c.crypt_key = Pattern(128, seed);
  c.crypt_data = Pattern(16, seed + 100);
  return c;
}

// A "98" card: its CRYPTO_DATA of n bytes, of encryption type "20".
Card98 ReaderCard(const std::string& sub_key, size_t n, unsigned seed) {
  Card98 c;
  c.sub_key = sub_key;
  ByteString data = Pattern(n, seed, 5);
  data[8] = '2';
  data[9] = '0';
  c.crypto_data = data;
  return c;
}

// A framed request of the kind with its card field and field 12; the seven bytes before its ETX
// are the room that a "98" block takes.
std::string Request(const std::string& kind, const std::string& card,
                    const std::string& field12 = "f12") {
  std::string r = FramedRequest(kind, card);
  r.replace(r.find(std::string(1, kFs) + "f12" + kFs) + 1, 3, field12);
  r.insert(r.size() - 1, "1234567");
  return r;
}

// The request's text as the host gets it: without STX and ETX, field 1 expanded.
std::string ExpandedText(const std::string& request) {
  std::string text = request.substr(1, request.find(kEtx) - 1);
  text.replace(text.find(kTid), sizeof kTid - 1, kExpandedTid);
  return text;
}
// Less the seven bytes whose place a "98" block takes.
std::string WithoutRoom(const std::string& text) { return text.substr(0, text.size() - 7); }

// The telegram as sent: STX, the merged text, ETX and the LRC of both.
std::string Closed(const std::string& text) {
  return std::string(1, kStx) + text + kEtx + Lrc(text + kEtx);
}

// The reversal: the request as the POS framed it, 'R' in its byte 13 and its LRC anew.
std::string ReversalOf(const std::string& request) {
  std::string body = request.substr(1, request.find(kEtx) - 1);
  body[12] = 'R';
  return Framed(body);
}

class MainVorkCardBlocks : public MainCardsTest {
 protected:
  void SetUp() override {
    MainCardsTest::SetUp();
    ASSERT_TRUE(StandinWriteStatics(StandinStatics{}));
  }
  // What the host received for the one request sent with mode "TT".
  std::string SendOne(const std::string& request) {
    hostsim::Host& host = StartHost(Answering(ColumnAnswer("0000")));
    const Call c = Vork(request, std::to_string(host.port()), "TT");
    EXPECT_GT(c.result, 10);
    const auto records = host.WaitConnections(1);
    EXPECT_EQ(records.size(), 1u);
    return records.empty() ? std::string() : Text(records[0].request);
  }
  // No eight bytes in a row of the key material reach the log (the card numbers are the
  // fixture's to look for).
  void ExpectNotLogged(const std::optional<ByteString>& secret) const {
    if (!secret) return;
    const std::string log = LogText();
    const std::string s = S(*secret);
    for (size_t i = 0; i + 8 <= s.size(); ++i) {
      ASSERT_EQ(log.find(s.substr(i, 8)), std::string::npos) << "key material at " << i;
    }
  }
};

// ---------------------------------------------------------------- the "99" block alone

struct BlockCase {
  const char* name;
  std::string field12;
  std::vector<Card99> cards;
  std::string block;  // the "99" block the host must get
  size_t card_number_waits;
  size_t items_logged;  // the item bytes the send log shows (as 'X')
};
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

std::vector<BlockCase> BlockCases() {
  const Card99 first = FullCard("01", kPan, 1);
  const Card99 second = FullCard("02", kPan2, 9);
  // No card number yet, and a key shorter than 128 bytes: only the data item.
  Card99 no_number;
  no_number.crypt_key = Pattern(20, 1);
  no_number.crypt_data = Pattern(16, 2);
  return {
      {"OneCard", "f12", {first}, Block99("0271", "0000", 'Y', "01", Items99(first)), 0, 24},
      {"NoCardNumber", "f12", {no_number},
       Block99("0119", "1021", 'N', "01", "0016" + S(*no_number.crypt_data)), 30, 20},
      {"TwoCards", "Q=9902", {first, second},
       Block99("0443", "0000", 'Y', "02", Items99(first) + Items99(second)), 0, 24},
  };
}

class MainVorkCardBlock : public MainVorkCardBlocks,
                          public ::testing::WithParamInterface<BlockCase> {};

TEST_P(MainVorkCardBlock, TelegramCarriesTheBlockAndTheLogHidesItsItems) {
  const BlockCase& bc = GetParam();
  for (const Card99& card : bc.cards) standin_.Card(0, card);
  const std::string request = Request("D1", "I=9901", bc.field12);
  const std::string sent = Closed(ExpandedText(request) + bc.block);
  EXPECT_EQ(ToHex(Bytes(SendOne(request))), ToHex(Bytes(sent)));
  EXPECT_EQ(standin_.Sleeps(), std::vector<uint32_t>(bc.card_number_waits, 50));
  // The reversal is the request as the POS framed it, without the card data.
  EXPECT_EQ(Rdat("VORK"), ReversalOf(request));

  // The send log: the card field keeps its entry mode, the block its fixed bytes; the copy ends
  // 130 bytes behind the block's DC1 when the telegram runs on further.
  std::string copy = sent.substr(0, sent.size() - bc.block.size() - 2);
  copy.replace(copy.find("I=9901"), 6, "IXXXXX");
  // The password (field 8), the bonus card (field 12, its entry mode kept) and the bonus card's
  // expiry (field 15) are hidden too.
  const std::string fs(1, kFs);
  copy.replace(copy.find(fs + "f8" + fs) + 1, 2, "XX");
  copy.replace(copy.find(fs + bc.field12 + fs) + 2, bc.field12.size() - 1,
               std::string(bc.field12.size() - 1, 'X'));
  copy.replace(copy.find(fs + "f15" + fs) + 1, 3, "XXX");
  copy += bc.block.substr(0, kBlockFixed) + std::string(bc.items_logged, 'X');
  if (bc.block.size() < 131) copy += sent.substr(sent.size() - 2);
  EXPECT_TRUE(HasLine("[SEND][0001][" + copy + "]"));
  for (const Card99& card : bc.cards) {
    ExpectNotLogged(card.crypt_key);
    ExpectNotLogged(card.crypt_data);
  }
}

INSTANTIATE_TEST_SUITE_P(Cards, MainVorkCardBlock, ::testing::ValuesIn(BlockCases()),
                         [](const ::testing::TestParamInfo<BlockCase>& p) {
                           return std::string(p.param.name);
                         });

TEST_F(MainVorkCardBlocks, FixedWidthRequestOverTheSecuredLinkCarriesTheBlock) {
  const Card99 card = FullCard("01", kPan, 1);
  standin_.Card(0, card);
  HostConfig config = Answering(ColumnAnswer("0000"), Script::kSecure);
  hostsim::Host& host = StartHost(config);
  const Call c = Vork(ColumnRequest("AA", "=9901", "", 'I'), HostPort(), "ND");
  EXPECT_GT(c.result, 10);
  const auto records = host.WaitConnections(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].tag, "NDCC");
  const std::string sent = Text(records[0].request);
  const std::string block = Block99("0271", "0000", 'Y', "01", Items99(card));
  ASSERT_GT(sent.size(), block.size() + 2);
  EXPECT_EQ(ToHex(Bytes(sent.substr(sent.size() - block.size() - 2, block.size()))),
            ToHex(Bytes(block)));
  // The card field still holds the placeholder; ETX and the LRC close the telegram.
  EXPECT_NE(sent.find(std::string(1, kFs) + "I=9901" + kFs), std::string::npos);
  EXPECT_EQ(sent[sent.size() - 2], kEtx);
  EXPECT_EQ(Lrc(sent.substr(1, sent.size() - 2)), sent.substr(sent.size() - 1));
}

// ---------------------------------------------------------------- beside a "98" card

TEST_F(MainVorkCardBlocks, RequestWithACardOfEachFormCarriesBothBlocks) {
  struct Case {
    const char* name;
    std::string card, field12;
    Card99 card99;
    Card98 card98;
  };
  const Case cases[] = {
      {"\"99\" card field, \"98\" field 12", "I=9901", "Q=9802345678", FullCard("01", kPan, 1),
       ReaderCard("02", 45, 4)},
      {"\"98\" card field, \"99\" field 12", "A=9801234567", "Q=9902", FullCard("02", kPan2, 9),
       ReaderCard("01", 45, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standin_.ClearCard(0, "01").ClearCard(0, "02").Card(0, c.card99).Card(0, c.card98);
    SetIni("VORK", "RFLAG", "N");
    const std::string request = Request("D1", c.card, c.field12);
    // The "98" block in the place of the seven bytes, the "99" block behind it.
    const std::string sent =
        Closed(WithoutRoom(ExpandedText(request)) +
               Block98("0120", 'Y', "01", Item98(*c.card98.crypto_data)) +
               Block99("0271", "0000", 'Y', "01", Items99(c.card99)));
    EXPECT_EQ(ToHex(Bytes(SendOne(request))), ToHex(Bytes(sent)));
    EXPECT_EQ(Rdat("VORK"), ReversalOf(request));
    ExpectNotLogged(c.card99.crypt_key);
    ExpectNotLogged(c.card99.crypt_data);
  }
  EXPECT_TRUE(standin_.Sleeps().empty());
}

TEST_F(MainVorkCardBlocks, ReaderOfTheNinetyEightCardStillDecidesBesideANinetyNineBlock) {
  const Card99 card99 = FullCard("01", kPan, 1);
  standin_.Card(0, card99);
  const std::string request = Request("D1", "I=9901", "Q=9802345678");
  struct Case {
    uint8_t reader_code;  // RCD while CRYPTO_DATA is missing
    const char* type;     // CRYPTO_DATA's type, nullptr: none comes
    int result;
    const char* text;
  };
  const Case failures[] = {{0x0A, nullptr, -3002, " = Reading Fail  =  Please try again "},
                           {0x05, "21", -3003, " = Unauthorized Error  =  Please Check Reader "}};
  for (const Case& c : failures) {
    SCOPED_TRACE(c.result);
    standin_.ClearCard(0, "02").ReaderStatus(0, "02", c.reader_code);
    if (c.type != nullptr) {
      Card98 card = ReaderCard("02", 45, 4);
      (*card.crypto_data)[8] = static_cast<uint8_t>(c.type[0]);
      (*card.crypto_data)[9] = static_cast<uint8_t>(c.type[1]);
      standin_.Card(0, card);
    }
    const Call f = Vork(request, std::to_string(ClosedPort()), "TT");
    EXPECT_EQ(f.result, c.result);
    EXPECT_EQ(f.answer, c.text);
    EXPECT_FALSE(RdatExists("VORK"));
    EXPECT_EQ(Ini("VORK", "RFLAG"), "<none>");
    EXPECT_EQ(Ini("VORK", "LASTOK"), "<none>");
  }
  // A "98" card that never comes: 41 waits of 250 ms, its block says 'N', and the request goes
  // out with both blocks.
  standin_.Stop();
  standin_.ClearCard(0, "02").ReaderStatus(0, "02", 0x05);
  standin_.Start();
  const std::string sent = Closed(WithoutRoom(ExpandedText(request)) +
                                  Block98("0071", 'N', "01", "") +
                                  Block99("0271", "0000", 'Y', "01", Items99(card99)));
  EXPECT_EQ(ToHex(Bytes(SendOne(request))), ToHex(Bytes(sent)));
  EXPECT_EQ(standin_.Sleeps(), std::vector<uint32_t>(41, 250));
  EXPECT_EQ(Rdat("VORK"), ReversalOf(request));
}

TEST_F(MainVorkCardBlocks, LongestTelegramTheTwoBlocksMakeGoesOutWhole) {
  // A request of 1,999 characters, of a kind that takes the reader's EMV data; a "99" card and a
  // "98" card whose values have 1,023 bytes, the most the registry reads.
  Card99 card99 = FullCard("01", std::string(kPan) + "0000", 1);
  card99.crypt_key = Pattern(1023, 1, 3);
  card99.crypt_data = Pattern(1023, 2, 5);
  Card98 card98 = ReaderCard("02", 1023, 3);
  card98.emv_data = Pattern(1023, 4, 11);
  standin_.Card(0, card99).Card(0, card98);
  std::string request = Request("I1", "I=9901", "Q=9802345678");
  request.insert(request.size() - 8, 1999 - request.size(), 'x');
  ASSERT_EQ(request.size(), 1999u);

  const std::string emv = std::string(1, kFs) + kEm + "EM" + S(*card98.emv_data) + kFs;
  const std::string sent = Closed(WithoutRoom(ExpandedText(request)) +
                                  Block98("1098", 'Y', "01", Item98(*card98.crypto_data)) + emv +
                                  Block99("2173", "0000", 'Y', "01", Items99(card99)));
  EXPECT_GT(sent.size(), 6000u);
  EXPECT_EQ(ToHex(Bytes(SendOne(request))), ToHex(Bytes(sent)));
  EXPECT_EQ(Ini("VORK", "RFLAG"), "Y");
  ExpectNotLogged(card99.crypt_key);
  ExpectNotLogged(card99.crypt_data);
}

}  // namespace
}  // namespace vork::test
