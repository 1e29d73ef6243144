// Shop information: the download telegram, the items of the answer in the registry, their read
// and their deletion.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/keys_fixture.h"
#include "security/security.h"
#include "vork.h"

namespace vork {
namespace {
using hostsim::Script;
using hostsim::ShopAnswer;
using test::BridgeTest;
using test::kHostAddress;
using test::kKeyPort;

constexpr char kSixId[] = "123456";
// The id under which a download for kSixId stores its items: the same digits behind a leading
// zero.
constexpr char kStoredSixId[] = "0123456";

// prefix and the decimal digits of n.
std::string Numbered(const char* prefix, int n) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%d", prefix, n);
  return text;
}

// Takes the id as stored, not as passed to the library: the items downloaded for "123456" are
// found with ShopKey("0123456").
std::string ShopKey(const std::string& id) { return std::string(kShopInfoKey) + "\\" + id; }

// The answer of the worked example: items 1200, 1300, 9999, 5002 and, after the last FS, 3304.
std::vector<uint8_t> ExampleAnswer() {
  return ShopAnswer("0000", {"1200aaa", "1300bbb", "9999ccc", "5002ddd", "3304eee"});
}

class ShopInfo : public BridgeTest {
 protected:
  // Downloads through port 9250 with the texts T1, T2, T4, T5.
  int Download(const std::string& id, const std::vector<uint8_t>& answer) {
    // StartHost also points port 9250 at the new host, so the call below can name kKeyPort
    // whatever port the host really listens on.
    StartHost(Script::kShopInfo, answer);
    const int result = Vork_DownShopInfo("T1", "T2", id.c_str(), "T4", "T5", message_.data(),
                                         kHostAddress, kKeyPort);
    // OnlyConnection fails the test when no connection was made, so it is asked only after the
    // host accepted one. Problems the host noted in the telegram then count as failures of the
    // running test.
    if (host_->Accepted() > 0) {
      for (const std::string& p : OnlyConnection().problems) ADD_FAILURE() << "host: " << p;
    }
    host_.reset();
    return result;
  }
  // Tells an absent item ("<missing>") from one stored with an empty value (""). The text holds
  // every stored byte, so a match with "aaa" also shows that no NUL was stored behind it.
  std::string Item(const std::string& stored_id, const std::string& code) {
    const test::RegValue v = Get(ShopKey(stored_id), code);
    if (!v.present) return "<missing>";
    EXPECT_EQ(v.type, platform::kRegSz);
    return v.text();
  }
  // Takes exactly n bytes, NULs included, so that a test can check the terminator as well as the
  // text.
  std::string Message(size_t n) const { return std::string(message_.data(), n); }

  std::vector<char> message_ = std::vector<char>(kShopMessageArea, 0);
};

// ---------------------------------------------------------------- the telegram

TEST_F(ShopInfo, TelegramOfTheWorkedExample) {
  StartHost(Script::kShopInfo, ExampleAnswer());
  EXPECT_EQ(Vork_DownShopInfo("t1", "t2", kSixId, "t4", "t5", message_.data(), kHostAddress,
                              kKeyPort),
            0);
  // The expected telegram names port 9250, the one passed by the caller, although the connection
  // really goes to the remapped port of the host.
  EXPECT_EQ(OnlyConnection().request,
            hostsim::ExpectedShopRequest("t1", "t2", kStoredSixId, "t4", "t5", kHostAddress, 9250));
}

// The lengths 5 and 7 lie on both sides of the special case, and 14 is the longest id used here
// that is accepted. Each id is checked twice: in the telegram sent and in the registry key that
// receives the items.
TEST_F(ShopInfo, OnlySixCharacterIdsGetALeadingZero) {
  const struct {
    const char* id;
    const char* stored;
  } cases[] = {{"12345", "12345"}, {"123456", "0123456"}, {"1234567", "1234567"},
               {"ABCDEFGHIJKLMN", "ABCDEFGHIJKLMN"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    StartHost(Script::kShopInfo, ExampleAnswer());
    EXPECT_EQ(Vork_DownShopInfo("", "", c.id, "", "", message_.data(), kHostAddress, kKeyPort), 0);
    EXPECT_EQ(hostsim::ReadShopRequest(OnlyConnection().request).fields.at(5), c.stored);
    EXPECT_EQ(Item(c.stored, "1200"), "aaa");
    host_.reset();
  }
}

TEST_F(ShopInfo, ChecksumWithAZeroByteIsSentWhole) {
  std::string text1;
  std::vector<uint8_t> expected;
  // Varies the first text until one of the last two bytes of the telegram is zero. The limit keeps
  // the search finite, and the ASSERT below reports a search without a hit.
  for (int i = 0; i < 100000 && text1.empty(); ++i) {
    const std::string candidate = Numbered("X", i);
    std::vector<uint8_t> t = hostsim::ExpectedShopRequest(candidate, "t2", kStoredSixId, "t4",
                                                          "t5", kHostAddress, 9250);
    if (t[t.size() - 1] == 0 || t[t.size() - 2] == 0) {
      text1 = candidate;
      expected = t;
    }
  }
  ASSERT_FALSE(text1.empty());
  StartHost(Script::kShopInfo, ExampleAnswer());
  EXPECT_EQ(Vork_DownShopInfo(text1.c_str(), "t2", kSixId, "t4", "t5", message_.data(),
                              kHostAddress, kKeyPort),
            0);
  // Comparing all bytes shows a request cut at the zero, as would happen if its length were taken
  // from a C string.
  EXPECT_EQ(OnlyConnection().request, expected);
}

// ---------------------------------------------------------------- the answer

// The field after the last FS is an item only when its code is 5002, so 3304 there is skipped.
TEST_F(ShopInfo, AnswerIsStoredItemByItem) {
  EXPECT_EQ(Download(kSixId, ExampleAnswer()), 0);
  // On success the message area receives one blank and a NUL.
  EXPECT_EQ(Message(2), std::string(" \0", 2));
  EXPECT_EQ(Item(kStoredSixId, "1200"), "aaa");
  EXPECT_EQ(Item(kStoredSixId, "1300"), "bbb");
  EXPECT_EQ(Item(kStoredSixId, "5002"), "ddd");
  EXPECT_EQ(Item(kStoredSixId, "9999"), "<missing>");
  EXPECT_EQ(Item(kStoredSixId, "3304"), "<missing>");
  // No second key appears under the id without its leading zero.
  EXPECT_FALSE(KeyExists(ShopKey(kSixId)));

  const std::string log = LogText();
  EXPECT_NE(log.find("[DOWN]\r\n"), std::string::npos);
  EXPECT_NE(log.find("[VORK][5.2.1.4][127.0.0.1][9250]\r\n"), std::string::npos);
  // The literal is split after \x1C because a hex escape takes in every hex digit that follows,
  // here the 127 of the address.
  EXPECT_NE(log.find("[SEND][\x02P\x1CI\x1C" "127.0.0.1/9250"), std::string::npos);
  EXPECT_NE(log.find("[RET ][0]\r\n"), std::string::npos);
}

TEST_F(ShopInfo, ItemsEndAtTheEtx) {
  // An ETX ends only the item it stands in: 1200 keeps "a" and loses "junk", while the fields
  // behind it are still read. "3210" is a code without a value and is stored as an empty item.
  EXPECT_EQ(Download(kSixId, ShopAnswer("0000", {"1200a\x03junk", "3210", "5002ddd"})), 0);
  EXPECT_EQ(Item(kStoredSixId, "1200"), "a");
  EXPECT_EQ(Item(kStoredSixId, "3210"), "");
  EXPECT_EQ(Item(kStoredSixId, "5002"), "ddd");
}

TEST_F(ShopInfo, ZeroChecksumByteDoesNotCutTheItems) {
  std::string value;
  std::vector<uint8_t> answer;
  for (int i = 0; i < 100000 && value.empty(); ++i) {
    const std::string candidate = Numbered("v", i);
    std::vector<uint8_t> a = ShopAnswer("0000", {"1200a", Numbered("5002v", i)});
    // Looks for an answer whose last byte but one is zero. The item under test stands last,
    // directly before the closing bytes, where a cut at the zero would show. For i = 7 the field
    // is "5002v7" and the expected value "v7".
    if (a[a.size() - 2] == 0) {
      value = candidate;
      answer = a;
    }
  }
  ASSERT_FALSE(value.empty());
  EXPECT_EQ(Download(kSixId, answer), 0);
  EXPECT_EQ(Item(kStoredSixId, "5002"), value);
}

// The answer code 0000 is enough to delete the stored items, even when nothing replaces them; the
// result is then -1 with a blank message.
TEST_F(ShopInfo, AnswerWithoutKnownItemsStillClearsTheOldOnes) {
  ASSERT_EQ(Download(kSixId, ExampleAnswer()), 0);
  // Zeroed so that the blank checked below can only come from the second download.
  message_.assign(message_.size(), 0);
  EXPECT_EQ(Download(kSixId, ShopAnswer("0000", {"9999ccc", "3304eee"})), -1);
  EXPECT_EQ(Message(1), " ");
  EXPECT_EQ(Item(kStoredSixId, "1200"), "<missing>");
}

TEST_F(ShopInfo, RefusalKeepsTheStoredItems) {
  ASSERT_EQ(Download(kSixId, ExampleAnswer()), 0);
  message_.assign(message_.size(), 0);
  const std::vector<uint8_t> refusal = ShopAnswer("9999", {"REFUSED"});
  // A code other than 0000 becomes the result as a number, and the message area receives the whole
  // answer followed by a NUL.
  EXPECT_EQ(Download(kSixId, refusal), 9999);
  EXPECT_EQ(Message(refusal.size() + 1),
            std::string(refusal.begin(), refusal.end()) + std::string(1, '\0'));
  EXPECT_EQ(Item(kStoredSixId, "1200"), "aaa");
}

// The answers have 1, 3 and 4 bytes. Items are stored beforehand so that a deletion would show in
// the snapshot, and the zeroed message area must stay zero at its start.
TEST_F(ShopInfo, AnswersShorterThanFiveBytesChangeNothing) {
  ASSERT_EQ(Download(kSixId, ExampleAnswer()), 0);
  for (const std::string& a : {std::string("\x02"), std::string("\x02" "00"), std::string("\x02" "000")}) {
    SCOPED_TRACE(a.size());
    message_.assign(message_.size(), 0);
    const auto before = RegistrySnapshot();
    EXPECT_EQ(Download(kSixId, std::vector<uint8_t>(a.begin(), a.end())), -1);
    EXPECT_EQ(RegistrySnapshot(), before);
    EXPECT_EQ(message_[0], 0);
  }
}

// Covers a connection that cannot be made and a host that stays silent when its answer is due.
// Both give a negative code and a text padded with blanks, whose closing NUL is compared too. One
// snapshot, taken before both, shows that neither failure touches the stored items.
TEST_F(ShopInfo, LinkFailureGivesTheLinksCodeAndText) {
  ASSERT_EQ(Download(kSixId, ExampleAnswer()), 0);
  const auto before = RegistrySnapshot();
  const std::string connect = " = COMMUNICATION ERROR =    Socket Error(connect)          ";
  EXPECT_EQ(Vork_DownShopInfo("t1", "t2", kSixId, "t4", "t5", message_.data(), kHostAddress,
                              ClosedPort()),
            -2003);
  EXPECT_EQ(Message(connect.size() + 1), connect + std::string(1, '\0'));

  hostsim::HostConfig silent;
  silent.script = Script::kShopInfo;
  silent.silent_at = hostsim::Stage::kAnswer;
  StartHost(silent);
  message_.assign(message_.size(), 0);
  const std::string timeout = " = COMMUNICATION ERROR =  Receive Time  Error             ";
  // Goes to the host's own port, without the detour through 9250.
  EXPECT_EQ(Vork_DownShopInfo("t1", "t2", kSixId, "t4", "t5", message_.data(), kHostAddress,
                              host_->port()),
            -2099);
  EXPECT_EQ(Message(timeout.size() + 1), timeout + std::string(1, '\0'));
  EXPECT_EQ(RegistrySnapshot(), before);
}

// ---------------------------------------------------------------- read and delete

TEST_F(ShopInfo, GetReadsOneItemOfTheStoredId) {
  ASSERT_EQ(Download(kSixId, ExampleAnswer()), 0);
  std::vector<char> value(kShopValueArea, 0);
  std::vector<char> message(16, 0);
  // Reading adds the leading zero as the download does: kSixId finds the item stored under
  // 0123456.
  EXPECT_EQ(Vork_GetShopInfo(kSixId, "1200", value.data(), message.data()), 0);
  EXPECT_EQ(std::string(value.data(), 4), std::string("aaa\0", 4));
  EXPECT_EQ(std::string(message.data(), 2), std::string(" \0", 2));

  value.assign(value.size(), 0);
  message.assign(message.size(), 0);
  EXPECT_EQ(Vork_GetShopInfo(kSixId, "1301", value.data(), message.data()), -1);
  EXPECT_EQ(std::string(message.data(), 10), std::string("No Entry.\0", 10));
  // A missing item still writes the value area: a blank and a NUL, with the reason in the message.
  EXPECT_EQ(std::string(value.data(), 2), std::string(" \0", 2));
}

TEST_F(ShopInfo, GetTakesValuesOfUpTo1023Characters) {
  // Stored without a NUL, the two values have exactly 1023 and 1024 bytes, one on each side of the
  // limit. The longer one is reported just like a missing item.
  const std::string longest(1023, 'L');
  PutText(ShopKey("0000000001"), "5000", longest, false);
  PutText(ShopKey("0000000001"), "5001", longest + "L", false);
  std::vector<char> value(kShopValueArea, 0);
  std::vector<char> message(16, 0);
  EXPECT_EQ(Vork_GetShopInfo("0000000001", "5000", value.data(), message.data()), 0);
  EXPECT_EQ(std::string(value.data()), longest);
  EXPECT_EQ(Vork_GetShopInfo("0000000001", "5001", value.data(), message.data()), -1);
  EXPECT_EQ(std::string(message.data()), "No Entry.");
}

TEST_F(ShopInfo, ClearWithTidTakesTheIdAsGiven) {
  ASSERT_EQ(Download(kSixId, ExampleAnswer()), 0);
  // Unlike download and read, this deletion adds no leading zero: 123456 matches no key, and the
  // items under 0123456 stay.
  EXPECT_EQ(Vork_ClearShopInfowithTid(kSixId), -1);
  EXPECT_EQ(Item(kStoredSixId, "1200"), "aaa");
  EXPECT_EQ(Vork_ClearShopInfowithTid(kStoredSixId), 0);
  EXPECT_FALSE(KeyExists(ShopKey(kStoredSixId)));
  // Only the terminal's own key goes; the parent key remains even when it was the last one.
  EXPECT_TRUE(KeyExists(kShopInfoKey));
  EXPECT_NE(LogText().find("0123456 Deleting shopinformation [0]\r\n"), std::string::npos);
}

TEST_F(ShopInfo, ClearRemovesEveryTerminal) {
  ASSERT_EQ(Download(kSixId, ExampleAnswer()), 0);
  ASSERT_EQ(Download("9876543210", ExampleAnswer()), 0);
  EXPECT_EQ(Vork_ClearShopInfo(), 0);
  EXPECT_FALSE(KeyExists(kShopInfoKey));
  EXPECT_NE(LogText().find("Deleting all shopinformation [0]\r\n"), std::string::npos);
  // The first call removed the parent key itself, so a second one finds nothing to delete and
  // gives -1.
  EXPECT_EQ(Vork_ClearShopInfo(), -1);
}

TEST_F(ShopInfo, UnusableTerminalIdsAreRefusedBeforeTheRegistry) {
  // A ShopInfo key without terminals: an empty id would name it.
  PutText(kShopInfoKey, "5002", "XX", false);
  // An existing terminal "12", so that a mishandled id such as "12\34" or "12" with a control
  // character has a neighbour to damage.
  PutText(ShopKey("12"), "1200", "kept", false);
  // In turn: empty, one character longer than the 14 accepted elsewhere, a backslash that would
  // split the key path, and the control characters 0x01 and 0x7F.
  for (const std::string& id :
       {std::string(""), std::string(15, '1'), std::string("12\\34"), std::string("12\x01"),
        std::string("12\x7F")}) {
    SCOPED_TRACE(id);
    const auto before = RegistrySnapshot();
    StartHost(Script::kShopInfo, ExampleAnswer());
    EXPECT_EQ(Vork_DownShopInfo("t1", "t2", id.c_str(), "t4", "t5", message_.data(),
                                kHostAddress, kKeyPort),
              -1);
    // The host runs only to count connections: zero shows that the id is refused before the link
    // is opened.
    EXPECT_EQ(host_->Accepted(), 0u);
    host_.reset();
    std::vector<char> value(kShopValueArea, 0);
    std::vector<char> message(16, 0);
    EXPECT_EQ(Vork_GetShopInfo(id.c_str(), "1200", value.data(), message.data()), -1);
    EXPECT_EQ(std::string(message.data()), "No Entry.");
    EXPECT_EQ(Vork_ClearShopInfowithTid(id.c_str()), -1);
    // One comparison covers the download, the read and the deletion.
    EXPECT_EQ(RegistrySnapshot(), before);
  }
}

// The SEED-mode key download sends item 5002 of the terminal's key, the id taken unchanged.
TEST_F(ShopInfo, StoredItem5002FeedsTheSeedModeDownload) {
  // In both answers 5002 is the only item and so stands after the last FS, where this code is
  // still accepted.
  ASSERT_EQ(Download("9876543210", ShopAnswer("0000", {"5002AB"})), 0);
  ASSERT_EQ(Download(kSixId, ShopAnswer("0000", {"5002CD"})), 0);
  const struct {
    // 123456 gets an empty field: its item lies under 0123456, and this download looks under the
    // id without the zero. The ten-digit id is the same in both places, so its "AB" is found.
    const char* id;
    const char* field3;
  } cases[] = {{"9876543210", "AB"}, {kSixId, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    StartHost(Script::kKeyDownload, hostsim::KeyDownloadAnswerBytes({}));
    EXPECT_EQ(PK_CheckDownload(c.id, kHostAddress, "0"), 1);
    // Index 2 is the third field, as the fields are counted from zero.
    EXPECT_EQ(hostsim::ReadKeyDownload(OnlyConnection().request).fields.at(2), c.field3);
    host_.reset();
  }
}

}  // namespace
}  // namespace vork
