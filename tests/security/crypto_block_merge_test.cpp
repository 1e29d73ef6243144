// The "98" card block: placeholders, the block's bytes, the CRYPTO_DATA poll and the reader
// status, the "SECU" form, RF_FLAG and EMV_DATA.
#include <cstdio>

#include "support/security_fixture.h"
#include "support/card_blocks.h"

namespace vork::test {
namespace {

struct Merged {
  int result;
  ByteString area;
  int emv_count = -7;
  char enc_type[2] = {'?', '?'};
  std::string text() const {
    return result > 0 ? std::string(area.begin(), area.begin() + result) : std::string();
  }
  std::string type() const { return std::string(enc_type, 2); }
};

// CRYPTO_DATA of n bytes with the encryption type at bytes 8-9.
ByteString CryptoData(size_t n, const char* type, uint8_t seed = 1) {
  ByteString b = Pattern(n, seed);
  b[8] = static_cast<uint8_t>(type[0]);
  b[9] = static_cast<uint8_t>(type[1]);
  return b;
}

Card98 CardWith(const std::string& sub_key, const ByteString& data) {
  Card98 c;
  c.sub_key = sub_key;
  c.crypto_data = data;
  return c;
}

class Card98Block : public SecTest {
 protected:
  Merged Merge(const std::string& message, int variant = 2, int emv_length = 0,
               size_t capacity = kSecMessageArea) {
    ByteString in = B(message);
    Merged m{0, Area(capacity)};
    m.result = Sec_MergeCryptoData(in.data(), static_cast<int>(in.size()), m.area.data(),
                                   m.area.size(), variant, emv_length, &m.emv_count, m.enc_type);
    return m;
  }
  static std::string Request(const std::string& card, const std::string& kind = "D1",
                             const std::string& field12 = "f12",
                             const std::string& field1 = kExpandedField1) {
    return TelegramText(kind, RequestFields(field1, card, field12)) + kEtx + 'L';
  }
  // The head on the fixed-width road: up to the ETX, less its last 7 bytes.
  static std::string FixedRoadHead(const std::string& message) {
    return message.substr(0, message.find(kEtx) - 7);
  }
};

TEST_F(Card98Block, CardDataGivesTheBlockOfLength120InPlaceOfTheSevenBytesBeforeTheEtx) {
  ByteString data = CryptoData(45, "20");
  standin_.Card(0, CardWith("01", data));
  std::string message = Request("A=9801234567");
  Merged m = Merge(message);
  std::string expected = FixedRoadHead(message) + Block98("0120", 'Y', "01", "0045" + S(data));
  EXPECT_EQ(m.result, static_cast<int>(expected.size()));
  EXPECT_EQ(ToHex(B(m.text())), ToHex(B(expected)));
  EXPECT_EQ(m.emv_count, -7);     // no EmvBlock: untouched
  EXPECT_EQ(m.type(), "??");      // not type "22": untouched
  EXPECT_TRUE(standin_.Sleeps().empty());
  EXPECT_NE(LogText().find("[ENCTYPE][20]"), std::string::npos);
}

TEST_F(Card98Block, MissingCompanyValuesGiveTheirDefaults) {
  ByteString data = CryptoData(45, "20");
  standin_.Card(0, CardWith("01", data));
  for (const char* name : {"VERSION", "SERIALNO", "PROTOCOL"}) StandinDelete(kStandinCompanyKey, name);
  std::string message = Request("A=9801234567");
  std::string block = Merge(message).text().substr(FixedRoadHead(message).size());
  EXPECT_EQ(block.substr(8, 22), "261M0000" "000000000000" "01");
}

TEST_F(Card98Block, KindCodeStartingWithIAddsTheReadersEmvData) {
  ByteString data = CryptoData(45, "20");
  Card98 card = CardWith("01", data);
  card.emv_data = ByteString{0x00, 0x05, 0x9F, 0x02, 0x06, 0x00, 0x01};
  standin_.Card(0, card);
  std::string message = Request("A=9801234567", "I1");
  Merged m = Merge(message);
  std::string expected = FixedRoadHead(message) + Block98("0120", 'Y', "01", Item98(data)) + kFs +
                         "\x19" "EM" + S(*card.emv_data) + kFs;
  EXPECT_EQ(ToHex(B(m.text())), ToHex(B(expected)));
  EXPECT_EQ(m.emv_count, 7);
  // A caller that took an EmvBlock off already gets no second one.
  Merged taken = Merge(message, 2, 40);
  EXPECT_EQ(taken.text(), message.substr(0, message.find(kEtx)) + Block98("0120", 'Y', "01", Item98(data)));
  EXPECT_EQ(taken.emv_count, -7);
}

TEST_F(Card98Block, RfFlagReplacesSubFieldsEightAndTen) {
  Card98 card = CardWith("01", CryptoData(45, "20"));
  card.rf_flag = "WXYZ";
  standin_.Card(0, card);
  std::string field1 = "7012345678#a#b#c#d#e#f#g#h#i#j#k#l";
  std::string message = Request("A=9801234567", "D1", "f12", field1);
  std::string text = Merge(message).text();
  std::string expected_field1 = "7012345678#a#b#c#d#e#f#g#WXY#i#Z#k#l";
  EXPECT_EQ(text.substr(22, expected_field1.size() + 1), expected_field1 + kFs);
}

TEST_F(Card98Block, ShortRfFlagAndFieldOneWithoutSubFieldsStayAsTheyAre) {
  Card98 card = CardWith("01", CryptoData(45, "20"));
  card.rf_flag = "WX";  // 3 bytes with its NUL: not taken
  standin_.Card(0, card);
  std::string field1 = "7012345678#a#b#c#d#e#f#g#h#i#j#k#l";
  std::string message = Request("A=9801234567", "D1", "f12", field1);
  EXPECT_EQ(Merge(message).text().substr(22, field1.size() + 1), field1 + kFs);
  // Taken, but field 1 has fewer than 8 '#': nothing to replace.
  StandinWriteText(StandinCardKey("01"), "RF_FLAG", "WXYZ");
  message = Request("A=9801234567");
  EXPECT_EQ(Merge(message).text().substr(22, sizeof kExpandedField1), std::string(kExpandedField1) + kFs);
}

// ---------------------------------------------------------------- the poll and the reader status

TEST_F(Card98Block, NoCardDataAfterFortyOneWaitsGivesABlockWithoutItems) {
  standin_.ReaderStatus(0, "01", 0x05);
  std::string message = Request("A=9801234567");
  Merged m = Merge(message);
  EXPECT_EQ(m.text(), FixedRoadHead(message) + Block98("0071", 'N', "01", ""));
  EXPECT_EQ(standin_.Sleeps(), std::vector<uint32_t>(41, 250));
}

TEST_F(Card98Block, ReaderStatusEitherKeepsTheLibraryWaitingOrEndsTheMergeAtOnce) {
  struct Case {
    ByteString rcd;
    bool failed;
  };
  const Case cases[] = {
      {{0x00, 0, 0}, false}, {{0x09, 0, 0}, false}, {{0x10, 0, 0}, false},
      {{0x0A, 0, 0}, true},  {{0x0F, 0, 0}, true},  {{0x11, 0, 0}, true},
      {{0xFF, 0, 0}, true},  {{0x0A, 0}, false},  // two bytes: not a status yet
  };
  std::string message = Request("A=9801234567");
  for (const Case& c : cases) {
    standin_.Stop();
    standin_.Start();
    StandinWriteBytes(StandinCardKey("01"), "RCD", c.rcd);
    Merged m = Merge(message);
    if (c.failed) {
      EXPECT_EQ(m.result, kBridgeReadFailed) << ToHex(c.rcd);
      EXPECT_TRUE(Untouched(m.area));
      EXPECT_TRUE(standin_.Sleeps().empty());
    } else {
      EXPECT_EQ(m.text(), FixedRoadHead(message) + Block98("0071", 'N', "01", "")) << ToHex(c.rcd);
      EXPECT_EQ(standin_.Sleeps().size(), 41u);
    }
  }
}

TEST_F(Card98Block, CardDataIsTakenAtThePollItArrivesAt) {
  ByteString data = CryptoData(45, "20");
  std::string message = Request("A=9801234567");
  for (int wait : {1, 12, 40, 41}) {
    standin_.ClearCard(0, "01");
    standin_.Stop();
    standin_.Start();
    standin_.ReaderStatus(0, "01", 0x01);
    standin_.Card(250u * static_cast<unsigned>(wait), CardWith("01", data));
    Merged m = Merge(message);
    if (wait <= 40) {
      EXPECT_EQ(m.text(), FixedRoadHead(message) + Block98("0120", 'Y', "01", Item98(data))) << wait;
      EXPECT_EQ(standin_.Sleeps().size(), static_cast<size_t>(wait));
    } else {
      EXPECT_EQ(m.text(), FixedRoadHead(message) + Block98("0071", 'N', "01", ""));
      EXPECT_EQ(standin_.Sleeps().size(), 41u);
    }
  }
}

TEST_F(Card98Block, ReaderFailureWhileWaitingEndsTheMerge) {
  standin_.ReaderStatus(0, "01", 0x03).ReaderStatus(1000, "01", 0x0A);
  Merged m = Merge(Request("A=9801234567"));
  EXPECT_EQ(m.result, kBridgeReadFailed);
  EXPECT_EQ(standin_.Sleeps().size(), 4u);
  EXPECT_TRUE(Untouched(m.area));
}

TEST_F(Card98Block, StaleValuesOfAnEarlierCardCountUntilTheProgramClearsThem) {
  ByteString earlier = CryptoData(45, "20", 3);
  standin_.Card(0, CardWith("01", earlier));
  std::string message = Request("A=9801234567");
  std::string expected = FixedRoadHead(message) + Block98("0120", 'Y', "01", Item98(earlier));
  EXPECT_EQ(Merge(message).text(), expected);
  EXPECT_EQ(Merge(message).text(), expected);  // nothing was deleted
  EXPECT_TRUE(standin_.Sleeps().empty());

  // An earlier card's failed read stands too, even with no card data.
  standin_.ClearCard(0, "01").ReaderStatus(0, "01", 0x0A);
  EXPECT_EQ(Merge(message).result, kBridgeReadFailed);

  // Cleared: the library waits for the next card.
  standin_.ClearCard(0, "01");
  standin_.Stop();
  standin_.Start();
  ByteString next = CryptoData(45, "20", 77);
  standin_.Card(750, CardWith("01", next));
  EXPECT_EQ(Merge(message).text(), FixedRoadHead(message) + Block98("0120", 'Y', "01", Item98(next)));
  EXPECT_EQ(standin_.Sleeps().size(), 3u);
}

// ---------------------------------------------------------------- encryption types

TEST_F(Card98Block, TypeTwentyOneIsRefused) {
  standin_.Card(0, CardWith("01", CryptoData(45, "21")));
  Merged m = Merge(Request("A=9801234567"));
  EXPECT_EQ(m.result, kBridgeUnauthorized);
  EXPECT_TRUE(Untouched(m.area));
  EXPECT_NE(LogText().find("[ENCTYPE][21]"), std::string::npos);
}

TEST_F(Card98Block, TypeTwentyTwoRewritesTheCardFieldIntoItsSecuForm) {
  ByteString data = CryptoData(47, "22");
  standin_.Card(0, CardWith("01", data));
  StandinDelete(kStandinCompanyKey, "VERSION");
  std::string message = Request("A=9801234567");
  Merged m = Merge(message);
  std::string secu = "ASECU261M000022" + S(ByteString(data.begin() + 12, data.begin() + 46));
  size_t card_at = message.find("A=98");
  size_t fs3 = message.find(kFs, card_at);
  std::string expected = message.substr(0, card_at) + secu +
                         message.substr(fs3, message.find(kEtx) - fs3);
  EXPECT_EQ(ToHex(B(m.text())), ToHex(B(expected)));
  EXPECT_EQ(m.type(), "22");

  // A short VERSION is followed by zero bytes; data of 33 bytes has no bytes after byte 31.
  StandinWriteText(kStandinCompanyKey, "VERSION", "4.1");
  data = CryptoData(33, "22");
  StandinWriteBytes(StandinCardKey("01"), "CRYPTO_DATA", data);
  m = Merge(message);
  secu = "ASECU" + std::string("4.1\0\0\0\0\0", 8) + "22" +
         S(ByteString(data.begin() + 12, data.begin() + 32));
  EXPECT_EQ(ToHex(B(m.text())), ToHex(B(message.substr(0, card_at) + secu +
                                        message.substr(fs3, message.find(kEtx) - fs3))));
}

TEST_F(Card98Block, TypeTwentyTwoDataTooShortForItsSecuFormIsARefusedRead) {
  std::string message = Request("A=9801234567");
  for (size_t n : {11u, 20u, 32u}) {
    StandinWriteBytes(StandinCardKey("01"), "CRYPTO_DATA", CryptoData(n, "22"));
    Merged m = Merge(message);
    EXPECT_EQ(m.result, kBridgeReadFailed) << n;
    EXPECT_TRUE(Untouched(m.area)) << n;
  }
}

TEST_F(Card98Block, TypeTwentyTwoInFieldsTwelveAndThirteenJoinsThemIntoOneField) {
  ByteString first = CryptoData(40, "22", 1), second = CryptoData(36, "22", 2);
  standin_.Card(0, CardWith("01", first)).Card(0, CardWith("09", second));
  std::vector<std::string> fields = RequestFields(kExpandedField1, "A=9801234567", "x", "Q=9809876543");
  std::string message = TelegramText("D1", fields) + kEtx + 'L';
  Merged m = Merge(message);
  std::string v = "4.10.002";
  fields[1] = "ASECU" + v + "22" + S(ByteString(first.begin() + 12, first.begin() + 39));
  fields[11] = "xSECU" + v + "22" + S(ByteString(second.begin() + 12, second.begin() + 35));
  fields.erase(fields.begin() + 12);
  EXPECT_EQ(ToHex(B(m.text())), ToHex(B(TelegramText("D1", fields))));
  EXPECT_EQ(m.type(), "22");
}

TEST_F(Card98Block, OneCardOfTypeTwentyTwoMakesTheMessageTheRewrittenOneWithoutABlock) {
  ByteString first = CryptoData(45, "20", 1), second = CryptoData(36, "22", 2);
  standin_.Card(0, CardWith("01", first)).Card(0, CardWith("09", second));
  std::vector<std::string> fields = RequestFields(kExpandedField1, "A=9801234567", "Q=9809876543");
  Merged m = Merge(TelegramText("D1", fields) + kEtx + 'L');
  fields[11] = "QSECU4.10.00222" + S(ByteString(second.begin() + 12, second.begin() + 35));
  fields.erase(fields.begin() + 12);
  EXPECT_EQ(ToHex(B(m.text())), ToHex(B(TelegramText("D1", fields))));
  EXPECT_EQ(m.type(), "22");
}

// ---------------------------------------------------------------- placeholders

TEST_F(Card98Block, TwoPlaceholdersGiveTwoItemsInTheOrderFound) {
  ByteString first = CryptoData(45, "20", 1), second = CryptoData(60, "20", 2);
  standin_.Card(0, CardWith("01", first)).Card(0, CardWith("09", second));
  std::string message = Request("A=9801234567", "D1", "Q=9809000000");
  EXPECT_EQ(Merge(message).text(),
            FixedRoadHead(message) + Block98("0184", 'Y', "02", Item98(first) + Item98(second)));
}

TEST_F(Card98Block, WaitsAreSharedByThePlaceholders) {
  ByteString second = CryptoData(45, "20", 2);
  standin_.Card(0, CardWith("09", second));
  std::string message = Request("A=9801234567", "D1", "Q=9809000000");
  EXPECT_EQ(Merge(message).text(), FixedRoadHead(message) + Block98("0120", 'N', "02", Item98(second)));
  EXPECT_EQ(standin_.Sleeps().size(), 41u);
}

TEST_F(Card98Block, NoPlaceholderOrNoCompanyCodeLeavesTheMessageUnchanged) {
  standin_.Card(0, CardWith("01", CryptoData(45, "20")));
  for (const char* card : {"A=9901", "A=980123456", "A=98012345x7", "B=9801234567", "A9801234567"}) {
    std::string message = Request(card);
    EXPECT_EQ(Merge(message).text(), message) << card;
  }
  StandinWriteBytes(kStandinCompanyKey, "COMPANY CODE", B("K"));
  std::string message = Request("A=9801234567");
  EXPECT_EQ(Merge(message).text(), message);
  EXPECT_TRUE(standin_.Sleeps().empty());
}

TEST_F(Card98Block, ReaderModeRAcceptsAnyCharactersAfterTheSubKey) {
  ByteString data = CryptoData(45, "20");
  standin_.Card(0, CardWith("Ab", data));
  std::string reader_field1 = "7012345678#1#2#3#4#5#6#7#R#9";
  std::string message = Request("A=98Ab-*-*-*", "D1", "f12", reader_field1);
  EXPECT_EQ(Merge(message).text(), FixedRoadHead(message) + Block98("0120", 'Y', "01", Item98(data)));
  // Without the 'R', or with a sub-key that is no key name, there is no placeholder.
  for (const auto& [card, field1] : {std::pair<std::string, std::string>{"A=98Ab-*-*-*", kExpandedField1},
                                     {"A=98./-*-*-*", reader_field1},
                                     {"A=98", reader_field1}}) {
    message = Request(card, "D1", "f12", field1);
    EXPECT_EQ(Merge(message).text(), message) << card;
  }
}

TEST_F(Card98Block, PlaceholderSearchStaysInsideItsRanges) {
  standin_.Card(0, CardWith("01", CryptoData(45, "20")));
  // The letters at the end of field 2 would reach the '=' of field 3; one range gives one card.
  std::vector<std::string> fields = RequestFields(kExpandedField1, "ABCDEFGHIJKL");
  fields[2] = "=9801234567";
  std::string message = TelegramText("D1", fields) + kEtx + 'L';
  EXPECT_EQ(Merge(message).text(), message);
  message = Request("AI=9801234567=9801234567");
  EXPECT_EQ(Merge(message).text().substr(FixedRoadHead(message).size() + 77, 2), "01");
  // No FS 14: fields 12 and 13 are not searched.
  fields = RequestFields(kExpandedField1, "A=9801234567", "Q=9809000000");
  fields.resize(13);
  message = TelegramText("D1", fields) + kEtx + 'L';
  EXPECT_EQ(Merge(message).text().substr(FixedRoadHead(message).size() + 77, 2), "01");
}

TEST_F(Card98Block, VariantOneKeepsTheTailBehindTheBlock) {
  ByteString data = CryptoData(45, "20");
  standin_.Card(0, CardWith("01", data));
  std::string head = TelegramText("D1", RequestFields(kExpandedField1, "A=9801234567"));
  std::string tail = std::string(1, kGs) + "GP" + S(Pattern(70, 4)) + kEtx;
  Merged m = Merge(head + tail, 1, -1);
  EXPECT_EQ(ToHex(B(m.text())), ToHex(B(head + Block98("0120", 'Y', "01", Item98(data)) + tail)));
}

// ---------------------------------------------------------------- behind a "99" block

class Card98BehindCardBlock : public Card98Block {
 protected:
  // A "99" block's stand-in: its binary items hold FS, ETX, GS and a "98" placeholder's text,
  // none of which the merge may read as the message's.
  static std::string CardBlock() {
    std::string items = std::string(20, kFs) + "Q=9809000000" + kEtx + kGs + S(Pattern(200, 3));
    return Block99("0311", "0000", 'Y', "01", items);
  }
  Merged MergeBehind(const std::string& head, const std::string& block,
                     size_t capacity = kSecMessageArea, int block_at = -1) {
    ByteString in = B(head + block);
    Merged m{0, Area(capacity)};
    m.result = Sec_MergeCryptoDataWithCardBlock(
        in.data(), static_cast<int>(in.size()),
        block_at < 0 ? static_cast<int>(head.size()) : block_at, m.area.data(), m.area.size(),
        &m.emv_count, m.enc_type);
    return m;
  }
  // The head as Sec_MergeCardData leaves it: the text before the ETX.
  static std::string Head(const std::string& card, const std::string& kind = "D1",
                          const std::string& field12 = "f12") {
    const std::string message = Request(card, kind, field12);
    return message.substr(0, message.find(kEtx));
  }
};

TEST_F(Card98BehindCardBlock, HeadIsMergedAndTheCardBlockFollowsUnchanged) {
  ByteString data = CryptoData(45, "20");
  Card98 card = CardWith("09", data);
  card.emv_data = ByteString{0x00, 0x03, 0x9F, 0x02, 0x01};
  standin_.Card(0, card);
  const std::string block = CardBlock();
  struct Case {
    const char* name;
    std::string head, merged_head;
  };
  const std::string head = Head("I=9901", "D1", "Q=9809000000");
  const std::string emv_head = Head("I=9901", "I1", "Q=9809000000");
  const std::string added = Block98("0120", 'Y', "01", Item98(data));
  const std::string emv = std::string(1, kFs) + "\x19" "EM" + S(*card.emv_data) + kFs;
  const Case cases[] = {
      {"no \"98\" card: unchanged", Head("I=9901"), Head("I=9901")},
      {"\"98\" card in field 12", head, head.substr(0, head.size() - 7) + added},
      {"and EMV data", emv_head, emv_head.substr(0, emv_head.size() - 7) + added + emv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Merged m = MergeBehind(c.head, block);
    EXPECT_EQ(ToHex(B(m.text())), ToHex(B(c.merged_head + block)));
  }
}

TEST_F(Card98BehindCardBlock, TypeTwentyTwoRewritesFieldsTwelveAndThirteenBeforeTheCardBlock) {
  ByteString data = CryptoData(36, "22");
  standin_.Card(0, CardWith("09", data));
  std::vector<std::string> fields = RequestFields(kExpandedField1, "I=9901", "x", "Q=9809876543");
  const std::string head = TelegramText("D1", fields);
  Merged m = MergeBehind(head, CardBlock());
  fields[11] = "xSECU4.10.00222" + S(ByteString(data.begin() + 12, data.begin() + 35));
  fields.erase(fields.begin() + 12);
  EXPECT_EQ(ToHex(B(m.text())), ToHex(B(TelegramText("D1", fields) + CardBlock())));
  EXPECT_EQ(m.type(), "22");
}

TEST_F(Card98BehindCardBlock, ReaderFailuresAndWhatDoesNotFitAreRefusedWithTheAreaUntouched) {
  const std::string head = Head("I=9901", "D1", "Q=9809000000");
  const std::string block = CardBlock();
  standin_.ReaderStatus(0, "09", 0x0A);
  Merged failed = MergeBehind(head, block);
  EXPECT_EQ(failed.result, kBridgeReadFailed);
  EXPECT_TRUE(Untouched(failed.area));
  standin_.Card(0, CardWith("09", CryptoData(45, "21")));
  Merged refused = MergeBehind(head, block);
  EXPECT_EQ(refused.result, kBridgeUnauthorized);
  EXPECT_TRUE(Untouched(refused.area));

  standin_.Card(0, CardWith("09", CryptoData(45, "20")));
  struct Case {
    const char* name;
    std::string head, block;
    size_t capacity;
    int block_at;
  };
  const std::string longest_block(kSecCardBlockMax + 1, 'b');
  const Case cases[] = {
      {"small area", head, block, head.size() + block.size(), -1},
      {"block past the end", head, block, kSecMessageArea,
       static_cast<int>(head.size() + block.size()) + 1},
      {"block longer than a \"99\" block", head, longest_block, 3 * kSecMessageArea, -1},
      {"head longer than a message", head + std::string(kSecMessageMax, 'x'), block,
       3 * kSecMessageArea, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Merged m = MergeBehind(c.head, c.block, c.capacity, c.block_at);
    EXPECT_EQ(m.result, kBridgeReadFailed);
    EXPECT_TRUE(Untouched(m.area));
  }
}

TEST_F(Card98Block, MergeThatDoesNotFitItsAreaIsARefusedRead) {
  standin_.Card(0, CardWith("01", CryptoData(1000, "20")));
  std::string message = Request("A=9801234567");
  Merged m = Merge(message, 2, 0, message.size() + 200);
  EXPECT_EQ(m.result, kBridgeReadFailed);
  EXPECT_TRUE(Untouched(m.area));
  std::string overlong = message + std::string(kSecMessageMax, 'x');
  m = Merge(overlong, 2, 0, 2 * kSecMessageArea);
  EXPECT_EQ(m.result, kBridgeReadFailed);
  EXPECT_TRUE(Untouched(m.area));
  // A result longer than kSecMessageMax is written when the area holds it.
  std::vector<std::string> fields = RequestFields(kExpandedField1, "A=9801234567");
  fields[15] = std::string(3500, 'f');
  message = TelegramText("D1", fields) + kEtx + 'L';
  m = Merge(message, 2, 0, kSecMergedMax);
  EXPECT_EQ(m.result, static_cast<int>(FixedRoadHead(message).size()) + 79 + 1004);
}

}  // namespace
}  // namespace vork::test
