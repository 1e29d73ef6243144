// The "99" card block: placeholders, the block's bytes, the CARD_NO poll and the refusals.
#include <cstdio>

#include "support/security_fixture.h"
#include "support/card_blocks.h"
#include "support/link_env.h"

namespace vork::test {
namespace {

constexpr char kHost[] = "127.0.0.1";
const std::string kCardNumber = "9410123456789012";

struct Merged {
  int result;
  ByteString area;
  int block_at = -7;  // untouched
  std::string text() const {
    return result > 0 ? std::string(area.begin(), area.begin() + result) : std::string();
  }
};

class Card99Block : public SecTest {
 protected:
  Merged Merge(const std::string& message, int variant = 2, size_t capacity = kSecMessageArea) {
    ByteString in = B(message);
    Merged m{0, Area(capacity)};
    m.result = Sec_MergeCardData(in.data(), static_cast<int>(in.size()), m.area.data(),
                                 m.area.size(), kHost, variant, &m.block_at);
    return m;
  }
  // A card with every item: a 16-digit number, a 128-byte key and 16 bytes of data.
  static Card99 FullCard(const std::string& sub_key, uint8_t seed) {
    Card99 c;
    c.sub_key = sub_key;
    c.card_no = kCardNumber;
    c.crypt_key = Pattern(128, seed);
    c.crypt_data = Pattern(16, static_cast<uint8_t>(seed + 100));
    return c;
  }
  static std::string Request(const std::string& card, const std::string& field12 = "f12") {
    return TelegramText("D1", RequestFields(kExpandedField1, card, field12)) + kEtx + 'L';
  }
  static std::string HeadOf(const std::string& message) {
    return message.substr(0, message.find(kEtx));
  }
};

TEST_F(Card99Block, EveryItemReadGivesTheBlockOfLength271) {
  Card99 card = FullCard("01", 1);
  standin_.Card(0, card);
  std::string message = Request("I=9901");
  Merged m = Merge(message);
  std::string expected = HeadOf(message) + Block99("0271", "0000", 'Y', "01", Items99(card));
  EXPECT_EQ(m.result, static_cast<int>(expected.size()));
  EXPECT_EQ(ToHex(B(m.text())), ToHex(B(expected)));
  EXPECT_EQ(m.block_at, static_cast<int>(HeadOf(message).size()));
  EXPECT_TRUE(standin_.Sleeps().empty());
}

TEST_F(Card99Block, MissingCardNumberIsWaitedForThirtyTimesAndShortKeyIsLeftOut) {
  Card99 card;
  card.crypt_key = Pattern(20, 1);
  card.crypt_data = Pattern(16, 2);
  standin_.Card(0, card);
  std::string message = Request("I=9901");
  Merged m = Merge(message);
  std::string head = HeadOf(message);
  std::string expected = head + Block99("0119", "1021", 'N', "01", "0016" + S(*card.crypt_data));
  EXPECT_EQ(ToHex(B(m.text())), ToHex(B(expected)));
  EXPECT_EQ(standin_.Sleeps(), std::vector<uint32_t>(30, 50));
}

TEST_F(Card99Block, SecondPlaceholderInField12AddsItsItemsAfterTheFirst) {
  Card99 first = FullCard("01", 1), second = FullCard("02", 9);
  second.card_no = "5210000000000001234";
  standin_.Card(0, first).Card(0, second);
  std::string message = Request("I=9901", "Q=9902");
  Merged m = Merge(message);
  std::string expected = HeadOf(message) +
                         Block99("0443", "0000", 'Y', "02", Items99(first) + Items99(second));
  EXPECT_EQ(ToHex(B(m.text())), ToHex(B(expected)));
}

TEST_F(Card99Block, LaterPlaceholderThatIsNotNinetyNineIsRefused) {
  standin_.Card(0, FullCard("01", 1));
  for (const char* second : {"Q=1202", "Q=9102", "W=9802"}) {
    Merged m = Merge(Request("I=9901", second));
    EXPECT_EQ(m.result, kBridgePlaceholderError) << second;
    EXPECT_TRUE(Untouched(m.area)) << second;
  }
}

TEST_F(Card99Block, CardOfTheNinetyEightFormIsLeftToThatMerge) {
  Card99 first = FullCard("01", 1), second = FullCard("02", 9);
  standin_.Card(0, first).Card(0, second);
  // Field 1 with 'R' after its 8th '#': the "98" merge takes a card field "98" with any
  // characters after its sub-key.
  const std::string reader_field1 = std::string(kExpandedField1) + "#w#x#y#R1";
  struct Case {
    const char* name;
    std::string field1, card, field12;
    std::string items;  // of the cards this merge takes
  };
  const Case cases[] = {
      {"\"99\" card field, \"98\" field 12", kExpandedField1, "I=9901", "Q=9802345678",
       Items99(first)},
      {"\"98\" card field, \"99\" field 12", kExpandedField1, "A=9801234567", "Q=9902",
       Items99(second)},
      {"reader's \"98\" card field", reader_field1, "A=9801-*-*-*", "Q=9902", Items99(second)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string message =
        TelegramText("D1", RequestFields(c.field1, c.card, c.field12)) + kEtx + 'L';
    Merged m = Merge(message);
    EXPECT_EQ(ToHex(B(m.text())),
              ToHex(B(HeadOf(message) + Block99("0271", "0000", 'Y', "01", c.items))));
    EXPECT_EQ(m.block_at, static_cast<int>(HeadOf(message).size()));
  }
  // Without the 'R' that card field is a placeholder of neither merge: the first is not "99".
  std::string message = Request("A=9801-*-*-*", "Q=9902");
  Merged m = Merge(message);
  EXPECT_EQ(m.text(), message);
  EXPECT_EQ(m.block_at, -7);
}

TEST_F(Card99Block, VariantOneKeepsTheSignBlockAndWhatFollowsBehindTheBlock) {
  Card99 card = FullCard("01", 1);
  standin_.Card(0, card);
  std::string head = TelegramText("D1", RequestFields(kExpandedField1, "I=9901"));
  std::string rest = std::string(1, kGs) + "GP" + S(Pattern(60, 3)) + kEtx + "\x7F\x01";
  Merged m = Merge(head + rest, 1);
  EXPECT_EQ(ToHex(B(m.text())),
            ToHex(B(head + Block99("0271", "0000", 'Y', "01", Items99(card)) + rest)));
}

TEST_F(Card99Block, MessagesWithoutANinetyNineMergeAreCopiedUnchanged) {
  standin_.Card(0, FullCard("01", 1));
  struct Case {
    const char* name;
    std::string card;
    std::optional<ByteString> company_code;  // nullopt: the value is missing
  };
  const Case cases[] = {
      {"98 placeholder", "A=9801234567", B(std::string("KX") + '\0')},
      {"no placeholder", "I9410123456789012", B(std::string("KX") + '\0')},
      {"COMPANY CODE missing", "I=9901", std::nullopt},
      {"COMPANY CODE of one byte", "I=9901", B("K")},
  };
  for (const Case& c : cases) {
    if (c.company_code) {
      StandinWriteBytes(kStandinCompanyKey, "COMPANY CODE", *c.company_code);
    } else {
      StandinDelete(kStandinCompanyKey, "COMPANY CODE");
    }
    std::string message = Request(c.card);
    Merged m = Merge(message);
    EXPECT_EQ(m.result, static_cast<int>(message.size())) << c.name;
    EXPECT_EQ(m.text(), message) << c.name;
  }
  EXPECT_TRUE(standin_.Sleeps().empty());
}

TEST_F(Card99Block, HeaderBytesFollowTheSecurityProgramsValues) {
  standin_.Card(0, FullCard("01", 1));
  struct Case {
    const char* name;
    const char* key;
    const char* value;
    std::optional<ByteString> bytes;  // nullopt: the value is deleted
    size_t offset, width;
    std::string expected;
  };
  const Case cases[] = {
      {"KEY_VERSION missing", kStandinTerminalKey, "KEY_VERSION", std::nullopt, 38, 2, "00"},
      {"KEY_VERSION zero", kStandinTerminalKey, "KEY_VERSION", ByteString{0x00, 0x07}, 38, 2, "00"},
      {"KEY_VERSION 0xAB", kStandinTerminalKey, "KEY_VERSION", ByteString{0xAB, 0x01}, 38, 2, "ab"},
      {"COMPANY CODE zeros", kStandinCompanyKey, "COMPANY CODE", ByteString{0, 0}, 10, 2, "\x99\x99"},
      {"COMPANY CODE of one character", kStandinCompanyKey, "COMPANY CODE", B(std::string("K") + '\0'), 10, 2, "K "},
      {"COMPANY CODE long", kStandinCompanyKey, "COMPANY CODE", B("KXZ"), 10, 2, "KX"},
      {"VERSION missing", kStandinCompanyKey, "VERSION", std::nullopt, 12, 10, Blanks(10)},
      {"VERSION long", kStandinCompanyKey, "VERSION", B("4.10.002.77.1"), 12, 10, "4.10.002.7"},
      {"TID long", kStandinTerminalKey, "TID", B("12345678901234567890"), 22, 16, "1234567890123456"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(StandinWriteStatics(statics_));
    if (c.bytes) {
      StandinWriteBytes(c.key, c.value, *c.bytes);
    } else {
      StandinDelete(c.key, c.value);
    }
    std::string message = Request("I=9901");
    Merged m = Merge(message);
    ASSERT_GT(m.result, 0) << c.name;
    EXPECT_EQ(m.text().substr(HeadOf(message).size() + c.offset, c.width), c.expected) << c.name;
  }
}

TEST_F(Card99Block, EmptyTerminalIdGivesMinus999AndWritesNothing) {
  // The key download it starts goes to the fixed port 9250: keep it on this machine's loopback.
  test::ScopedLinkWaits waits;
  hooks::Link_SetPortRemap(9250, test::ClosedLoopbackPort());
  standin_.Card(0, FullCard("01", 1));
  for (bool missing : {false, true}) {
    if (missing) {
      StandinDelete(kStandinTerminalKey, "TID");
    } else {
      StandinWriteText(kStandinTerminalKey, "TID", "");
    }
    Merged m = Merge(Request("I=9901"));
    EXPECT_EQ(m.result, kBridgeNoTerminalId);
    EXPECT_TRUE(Untouched(m.area));
  }
}

// ---------------------------------------------------------------- the poll and the stand-in

TEST_F(Card99Block, CardNumberIsTakenAtThePollItArrivesAt) {
  struct Case {
    int arrives_after_wait;  // -1: already there
    size_t waits;
    bool read;
  };
  const Case cases[] = {{-1, 0, true}, {1, 1, true}, {7, 7, true}, {30, 30, true}, {31, 30, false}};
  for (const Case& c : cases) {
    standin_.ClearCard(0, "01");
    standin_.Stop();
    standin_.Start();
    Card99 card = FullCard("01", 1);
    standin_.Card(c.arrives_after_wait < 0 ? 0 : 50u * static_cast<unsigned>(c.arrives_after_wait), card);
    std::string message = Request("I=9901");
    Merged m = Merge(message);
    std::string head = HeadOf(message);
    EXPECT_EQ(standin_.Sleeps().size(), c.waits) << c.arrives_after_wait;
    ASSERT_GT(m.result, 0);
    if (c.read) {
      EXPECT_EQ(m.text(), head + Block99("0271", "0000", 'Y', "01", Items99(card)));
    } else {
      // Key and data arrived with the number, after the last read: nothing was there.
      EXPECT_EQ(m.text(), head + Block99("0099", "1111", 'N', "01", ""));
    }
  }
}

TEST_F(Card99Block, KeyAndDataWrittenAfterTheCardNumberAreMissed) {
  // A security program that writes its ready value first: the key and data come too late.
  std::string key = StandinCardKey("01");
  standin_.Text(100, key, "CARD_NO", kCardNumber)
      .Bytes(150, key, "CRYPT_KEY", Pattern(128, 1))
      .Bytes(150, key, "CRYPT_DATA", Pattern(16, 2));
  Merged m = Merge(Request("I=9901"));
  std::string text = m.text();
  EXPECT_EQ(standin_.Sleeps().size(), 2u);
  std::string block = text.substr(HeadOf(Request("I=9901")).size());
  EXPECT_EQ(block.substr(40, 4), "1110");
  EXPECT_EQ(block.substr(104), "N01" + kCardNumber + Blanks(4));
}

TEST_F(Card99Block, StaleValuesOfAnEarlierCardAreMergedUntilTheProgramClearsThem) {
  Card99 earlier = FullCard("01", 1);
  standin_.Card(0, earlier);
  std::string message = Request("I=9901");
  std::string head = HeadOf(message);
  Merged first = Merge(message);
  EXPECT_EQ(first.text(), head + Block99("0271", "0000", 'Y', "01", Items99(earlier)));

  // The library deleted nothing: the next request with the same sub-key finds the same card.
  Merged again = Merge(message);
  EXPECT_EQ(again.text(), first.text());
  EXPECT_TRUE(standin_.Sleeps().empty());

  // Once the program clears the card, the next request waits and finds nothing.
  standin_.ClearCard(0, "01");
  Merged cleared = Merge(message);
  EXPECT_EQ(cleared.text(), head + Block99("0099", "1111", 'N', "01", ""));
  EXPECT_EQ(standin_.Sleeps().size(), 30u);

  // The next card, written while the library waits, is the one merged.
  standin_.Stop();
  standin_.Start();
  Card99 next = FullCard("01", 40);
  next.card_no = "4000111122223333";
  standin_.Card(200, next);
  Merged later = Merge(message);
  EXPECT_EQ(later.text(), head + Block99("0271", "0000", 'Y', "01", Items99(next)));
  EXPECT_EQ(standin_.Sleeps().size(), 4u);
}

// ---------------------------------------------------------------- the placeholder search

TEST_F(Card99Block, PlaceholderSearchStaysInsideItsRange) {
  standin_.Card(0, FullCard("01", 1));
  standin_.Card(0, FullCard("02", 2));
  struct Case {
    const char* name;
    std::string card, field3;
  };
  const Case cases[] = {
      // The letters at the end of field 2 would reach the '=' of field 3.
      {"window past the card field", "ACDIQWAC", "=9901xyz"},
      // The text's sub-key characters would be the FS and the first byte of field 3.
      {"text past the card field", "I=99", "01"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> fields = RequestFields(kExpandedField1, c.card);
    fields[2] = c.field3;
    std::string message = TelegramText("D1", fields) + kEtx + 'L';
    Merged m = Merge(message);
    EXPECT_EQ(m.text(), message) << c.name;
  }
}

TEST_F(Card99Block, PlaceholderSearchReadsNothingPastTheMessage) {
  // The card field closes the message: a window running past its FS would read past the end
  // (the sanitizer build sees such a read).
  for (const char* card : {"ACDIQWAC", "I=99", "I="}) {
    std::string message = TelegramText("D1", {kExpandedField1, card}) + kFs;
    ByteString in = B(message);
    ByteString out = Area();
    int n = Sec_MergeCardData(in.data(), static_cast<int>(in.size()), out.data(), out.size(),
                              kHost, 2);
    EXPECT_EQ(n, static_cast<int>(message.size())) << card;
  }
}

TEST_F(Card99Block, TextCutByItsRangesFsIsNoPlaceholder) {
  Card99 card = FullCard("01", 1);
  standin_.Card(0, card);
  // Field 13 ends with "Q=": read on past FS 14, its text would not start with "99" (-555).
  std::vector<std::string> fields = RequestFields(kExpandedField1, "I=9901", "f12", "Q=");
  fields[13] = "9901";
  std::string message = TelegramText("D1", fields) + kEtx + 'L';
  EXPECT_EQ(Merge(message).text(), HeadOf(message) + Block99("0271", "0000", 'Y', "01", Items99(card)));
}

TEST_F(Card99Block, RangeWithoutItsClosingFsIsNotSearched) {
  Card99 card = FullCard("01", 1);
  standin_.Card(0, card).Card(0, FullCard("02", 2));
  // Fields 1 to 13 only: there is no FS 14, so field 12's placeholder does not count.
  std::vector<std::string> fields = RequestFields(kExpandedField1, "I=9901", "Q=9902");
  fields.resize(13);
  std::string message = TelegramText("D1", fields) + kEtx + 'L';
  Merged m = Merge(message);
  EXPECT_EQ(m.text(), HeadOf(message) + Block99("0271", "0000", 'Y', "01", Items99(card)));
}

TEST_F(Card99Block, OneRangeGivesOnePlaceholder) {
  Card99 card = FullCard("01", 1);
  standin_.Card(0, card);
  for (const char* field2 : {"AI=9901", "I=9901D=9901", "I=9901", "WQ=9901A"}) {
    std::string message = Request(field2);
    Merged m = Merge(message);
    EXPECT_EQ(m.text(), HeadOf(message) + Block99("0271", "0000", 'Y', "01", Items99(card))) << field2;
  }
}

TEST_F(Card99Block, OnlyTwoLettersOrDigitsNameACardKey) {
  for (const char* field2 : {"I=99..", "I=99/A", "I=99\\x", "I=99 1", "I=99%2"}) {
    std::string message = Request(field2);
    Merged m = Merge(message);
    EXPECT_EQ(m.text(), message) << field2;
  }
  EXPECT_TRUE(standin_.Sleeps().empty());
  Card99 card = FullCard("aZ", 5);
  standin_.Card(0, card);
  std::string message = Request("C=99aZ");
  EXPECT_EQ(Merge(message).text(), HeadOf(message) + Block99("0271", "0000", 'Y', "01", Items99(card)));
}

TEST_F(Card99Block, MergeThatDoesNotFitItsAreaIsRefused) {
  // The largest cards: a number of 20 characters, key and data of 1,023 bytes (a value of 1,024
  // bytes reads as missing).
  Card99 big = FullCard("01", 1);
  big.card_no = "94101234567890123456";
  big.crypt_key = Pattern(1023, 1);
  big.crypt_data = Pattern(1023, 2);
  Card99 big2 = big;
  big2.sub_key = "02";
  standin_.Card(0, big).Card(0, big2);
  const std::string two = Request("I=9901", "Q=9902");
  Merged m = Merge(two);
  EXPECT_EQ(m.result, kBridgePlaceholderError);
  EXPECT_TRUE(Untouched(m.area));
  // The largest block fits an area of the largest message and the largest block.
  Merged fits = Merge(two, 2, kSecMessageMax + kSecCardBlockMax);
  EXPECT_EQ(ToHex(B(fits.text())),
            ToHex(B(HeadOf(two) + Block99("4247", "0000", 'Y', "02", Items99(big) + Items99(big2)))));
  EXPECT_EQ(fits.result - fits.block_at, kSecCardBlockMax);
  // One card fits the message, but not a small area.
  std::string message = Request("I=9901");
  Merged small = Merge(message, 2, message.size() + 100);
  EXPECT_EQ(small.result, kBridgePlaceholderError);
  EXPECT_TRUE(Untouched(small.area));
  EXPECT_GT(Merge(message).result, 2000);
}

TEST_F(Card99Block, OverlongMessageIsRefused) {
  std::string message = Request("I=9901");
  message += std::string(kSecMessageMax + 1 - message.size(), 'x');
  Merged m = Merge(message, 2, 8192);
  EXPECT_EQ(m.result, kBridgePlaceholderError);
  EXPECT_TRUE(Untouched(m.area));
}

}  // namespace
}  // namespace vork::test
