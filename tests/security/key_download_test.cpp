// The key download: the "DL" telegrams of the public-key and the SEED-mode request, the host's
// answer and what it leaves in the security program's 1400 key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/keys_fixture.h"
#include "support/security_standin.h"
#include "security/security.h"
#include "vork.h"

namespace vork {
namespace {
using hostsim::KeyDownloadAnswer;
using hostsim::Script;
using test::BridgeTest;
using test::kHostAddress;

constexpr char kTid[] = "1234567890";
const std::string kFs = "\x1C";

// The terminal ID is one component of the registry path, so a backslash inside it would name a
// deeper key.
std::string ShopKeyOf(const std::string& id) { return std::string(kShopInfoKey) + "\\" + id; }

// An empty value with missing = false is stored as a value of 0 bytes, which the telegram can
// treat differently from a deleted one. The key and name pointers are not owned, so a string
// behind them must outlive the case.
struct FieldCase {
  const char* what;
  const char* key;
  const char* name;
  std::vector<uint8_t> value;  // {} with missing = true: the value is deleted
  bool missing;
  int field;  // 1-based
  std::string expected;
};

// The bytes are stored without a terminating NUL, for the cases where the reading code has to rely
// on the stored size.
std::vector<uint8_t> B(const std::string& s) { return {s.begin(), s.end()}; }
std::vector<uint8_t> Z(const std::string& s) {  // with its NUL
  std::vector<uint8_t> v(s.begin(), s.end());
  v.push_back(0);
  return v;
}

class KeyDownload : public BridgeTest {
 protected:
  // A complete installation: the security program's static values (texts with their NUL, as
  // it stores them: SERIALNO of 12 characters, HWCD 3, OSCD 2, COMPANY CODE 2, VERSION 8,
  // INSTALLDATE 6, DATADEL 1, DATADEL_DATE 8) and the POS application's MODVER.
  static void InstallSecurityProgram() {
    // ASSERT_TRUE needs a function returning void and leaves just this helper when it fails. The
    // calling test runs on with the failure recorded.
    ASSERT_TRUE(test::StandinWriteStatics(test::StandinStatics{}));
    PutText(kVorkPosInfoKey, kPosInfoModver, "010203");
  }

  // Without an argument the host gives the default answer, which both downloads accept. Tests that
  // start several hosts reset host_ in between, so that the record read afterwards belongs to the
  // current round.
  hostsim::Host& StartKeyHost(const KeyDownloadAnswer& answer = {}) {
    return StartHost(Script::kKeyDownload, hostsim::KeyDownloadAnswerBytes(answer));
  }
  // Valid while a host is running, since host_ is dereferenced.
  std::string Port() const { return std::to_string(host_->port()); }

  // The telegram the host received, checked against the layout.
  std::vector<uint8_t> Received() {
    // Layout problems noted by the host are reported as non-fatal failures, so the bytes are still
    // returned and the caller's own comparison is shown too.
    hostsim::ConnectionRecord rec = OnlyConnection();
    for (const std::string& p : rec.problems) ADD_FAILURE() << "host: " << p;
    return rec.request;
  }
  std::vector<std::string> ReceivedFields() {
    hostsim::KeyDownloadTelegram t = hostsim::ReadKeyDownload(Received());
    EXPECT_EQ(t.fields.size(), 16u);
    // The count is checked first, then forced to 16, so that a test indexing a field of a
    // malformed telegram stays inside the vector.
    t.fields.resize(16);
    return t.fields;
  }
  std::string ReceivedHeader() { return hostsim::ReadKeyDownload(Received()).header; }

  static void Apply(const FieldCase& c) {
    if (c.missing) {
      platform::Registry_DeleteValue(c.key, c.name);
    } else {
      // The bytes are written as given under the text type, so a case controls whether a NUL is
      // part of the stored value.
      PutBytes(c.key, c.name, platform::kRegSz, c.value);
    }
  }
};

// The body must end with its ETX. The CRC starts behind the 0x02 and covers the whole body, so a
// body of 124 bytes becomes a telegram of 127.
std::vector<uint8_t> Framed(const std::string& body) {
  std::vector<uint8_t> t = {0x02};
  t.insert(t.end(), body.begin(), body.end());
  std::vector<uint8_t> crc = hostsim::Crc16Trailer(t.data() + 1, body.size());
  t.insert(t.end(), crc.begin(), crc.end());
  return t;
}

// ---------------------------------------------------------------- the telegrams

TEST_F(KeyDownload, HostCrcModelMatchesTheCheckValue) {
  // The expected trailers in this file come from the host model, so its CRC is pinned to a fixed
  // number here. Otherwise a wrong model could go unnoticed.
  const std::string check = "123456789";
  EXPECT_EQ(hostsim::ModelCrc16(reinterpret_cast<const uint8_t*>(check.data()), check.size()),
            0xC284);
}

TEST_F(KeyDownload, SeedModeBodyOfACompleteInstallationIs124BytesUnderItsCrc) {
  InstallSecurityProgram();
  StartKeyHost();
  EXPECT_EQ(CS_Download_req(kTid, kHostAddress, Port().c_str(), 1), 1);
  // The header takes 20 bytes and is followed by 16 fields, each behind an FS; the ETX closes the
  // body. Field 3 is empty because no shop item is set up, the serial number is filled to 32 with
  // blanks and the version to 10. The stored install date of six digits gets "20" in front.
  const std::string body = "ZK11102030DL= 0001RG" + kFs + kTid + kFs + "SN2026000001" +
                           std::string(20, ' ') + kFs + kFs + "H01" + kFs + "LX" + kFs + "KX" +
                           kFs + "4.10.002  " + kFs + "20260301" + kFs + "Y" + kFs + "20260301" +
                           kFs + "D5214" + kFs + "010203" + kFs + kFs + kFs + kFs + "\x03";
  ASSERT_EQ(body.size(), 124u);
  EXPECT_EQ(Received(), Framed(body));
}

TEST_F(KeyDownload, PublicKeyFieldsOfACompleteInstallation) {
  InstallSecurityProgram();
  PutText(kVorkPosInfoKey, kPosInfoPoscd, "PC");
  StartKeyHost();
  EXPECT_EQ(PK_Download_req(kTid, kHostAddress, Port().c_str()), 0);
  // Unlike the SEED-mode request, this one sends 32 blanks for the serial number even though one
  // is stored, takes field 3 from POSCD and leaves the version at its stored 8 characters. Success
  // is 0 here and 1 there.
  const std::vector<std::string> expected = {
      kTid, std::string(32, ' '), "PC", "H01", "LX", "KX", "4.10.002", "20260301", "Y",
      "20260301", "D5214", "010203", "", "", "", ""};
  EXPECT_EQ(ReceivedFields(), expected);
}

TEST_F(KeyDownload, PublicKeyFieldForms) {
  const std::string nul(1, '\0');
  // In POSCD, HWCD and OSCD a short value is filled with zero bytes and a missing one with blanks,
  // so the host can tell them apart. The install date is filled with blanks, and its "20" appears
  // just when a value exists.
  const std::vector<FieldCase> cases = {
      {"POSCD of 1 character: a zero byte after it", kVorkPosInfoKey, kPosInfoPoscd, Z("P"), false, 3, "P" + nul},
      {"POSCD missing: blanks", kVorkPosInfoKey, kPosInfoPoscd, {}, true, 3, "  "},
      {"HWCD of 1 character: two zero bytes", kSecTerminalKey, kSecHwcd, Z("H"), false, 4, "H" + nul + nul},
      {"HWCD longer than 3: cut", kSecTerminalKey, kSecHwcd, Z("HWXYZ"), false, 4, "HWX"},
      {"HWCD missing: blanks", kSecTerminalKey, kSecHwcd, {}, true, 4, "   "},
      {"OSCD without NUL", kSecTerminalKey, kSecOscd, B("O"), false, 5, "O" + nul},
      {"OSCD missing: blanks", kSecTerminalKey, kSecOscd, {}, true, 5, "  "},
      {"VERSION as stored, long", kSecCompanyKey, kSecVersion, Z("VERSION-0123456789"), false, 7, "VERSION-0123456789"},
      {"VERSION missing: empty", kSecCompanyKey, kSecVersion, {}, true, 7, ""},
      {"INSTALLDATE of 4: two blanks", kSecCompanyKey, kSecInstallDate, Z("2501"), false, 8, "202501  "},
      {"INSTALLDATE longer than 6: cut", kSecCompanyKey, kSecInstallDate, Z("25010199"), false, 8, "20250101"},
      {"INSTALLDATE missing: no 20", kSecCompanyKey, kSecInstallDate, {}, true, 8, ""},
      {"DATADEL missing: empty", kSecTerminalKey, kSecDataDel, {}, true, 9, ""},
      {"MODVER missing: empty", kVorkPosInfoKey, kPosInfoModver, {}, true, 12, ""},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Installing again in each pass restores what the previous case deleted or overwrote, so a
    // case differs from a complete installation in one value.
    InstallSecurityProgram();
    PutText(kVorkPosInfoKey, kPosInfoPoscd, "PC");
    Apply(c);
    StartKeyHost();
    EXPECT_EQ(PK_Download_req(kTid, kHostAddress, Port().c_str()), 0);
    EXPECT_EQ(ReceivedFields()[static_cast<size_t>(c.field - 1)], c.expected);
    host_.reset();
  }
}

TEST_F(KeyDownload, SeedModeFieldForms) {
  const std::string nul(1, '\0');
  const std::string shop = ShopKeyOf(kTid);
  const std::string long127(127, 'S');
  const std::vector<FieldCase> cases = {
      {"shop item 5002 stored without NUL keeps both characters", shop.c_str(), kShopItemTerminalInfo, B("AB"), false, 3, "AB"},
      {"shop item 5002 of 3 characters: cut", shop.c_str(), kShopItemTerminalInfo, B("ABC"), false, 3, "AB"},
      {"shop item 5002 of 1 character and NUL: a blank", shop.c_str(), kShopItemTerminalInfo, Z("A"), false, 3, "A "},
      {"SERIALNO of 128 bytes is read", kSecCompanyKey, kSecSerialNo, Z(long127), false, 2, long127.substr(0, 32)},
#if defined(_WIN32)
      // A text reads without its stored NUL on Windows (Wine stores one after every text).
      {"SERIALNO of 129 characters counts as missing", kSecCompanyKey, kSecSerialNo, Z(long127 + "SS"), false, 2, ""},
#else
      {"SERIALNO of 129 bytes counts as missing", kSecCompanyKey, kSecSerialNo, Z(long127 + "S"), false, 2, ""},
#endif
      {"COMPANY CODE of 1 character: a blank", kSecCompanyKey, kSecCompanyCode, Z("K"), false, 6, "K "},
      {"VERSION of 0 bytes: blanks", kSecCompanyKey, kSecVersion, {}, false, 7, std::string(10, ' ')},
      {"VERSION cut at a zero byte", kSecCompanyKey, kSecVersion, B(std::string("V1\0XY", 5)), false, 7, "V1        "},
      {"VERSION missing: empty", kSecCompanyKey, kSecVersion, {}, true, 7, ""},
      {"INSTALLDATE of 4: two blanks", kSecCompanyKey, kSecInstallDate, Z("2501"), false, 8, "202501  "},
      {"INSTALLDATE missing: no 20", kSecCompanyKey, kSecInstallDate, {}, true, 8, ""},
      {"DATADEL empty text: a zero byte", kSecTerminalKey, kSecDataDel, Z(""), false, 9, nul},
      {"DATADEL of 0 bytes: a zero byte", kSecTerminalKey, kSecDataDel, {}, false, 9, nul},
      {"DATADEL missing: empty", kSecTerminalKey, kSecDataDel, {}, true, 9, ""},
      {"DATADEL_DATE short: blanks", kSecTerminalKey, kSecDataDelDate, Z("2025"), false, 10, "2025    "},
      {"MODVER longer than 6: cut", kVorkPosInfoKey, kPosInfoModver, Z("1234567"), false, 12, "123456"},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.what);
    InstallSecurityProgram();
    Apply(c);
    StartKeyHost();
    EXPECT_EQ(CS_Download_req(kTid, kHostAddress, Port().c_str(), 1), 1);
    EXPECT_EQ(ReceivedFields()[static_cast<size_t>(c.field - 1)], c.expected);
    host_.reset();
  }
}

TEST_F(KeyDownload, HeaderCarriesTheTimeOfTheCallAndTheMark) {
  // Single digits show the zero filling: 9:05:07 must appear as 090507 in the header.
  test::HomeTest::SetClock(test::MakeTime(2026, 1, 2, 9, 5, 7));
  struct Case {
    const char* what;
    bool public_key;
    // Used for the SEED-mode request alone; the public-key call has no mode. Just
    // kKeyDownloadModeShop changes the closing mark from RG to MC, and mode 3 is treated like mode
    // 1.
    int mode;
    const char* header;
  } cases[] = {
      {"public key", true, 0, "ZK11090507DL= 0001RG"},
      {"seed mode 1", false, 1, "ZK11090507DL= 0001RG"},
      {"seed mode 2", false, kKeyDownloadModeShop, "ZK11090507DL= 0001MC"},
      {"seed mode 3", false, 3, "ZK11090507DL= 0001RG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartKeyHost();
    if (c.public_key) {
      EXPECT_EQ(PK_Download_req(kTid, kHostAddress, Port().c_str()), 0);
    } else {
      EXPECT_EQ(CS_Download_req(kTid, kHostAddress, Port().c_str(), c.mode), 1);
    }
    EXPECT_EQ(ReceivedHeader(), c.header);
    host_.reset();
  }
}

// A telegram that would not fit its 1,024 bytes is not sent; one that just fits is.
TEST_F(KeyDownload, TelegramOfMoreThan1024BytesIsNotSent) {
  InstallSecurityProgram();
  // With VERSION deleted its field is empty, so base is the size of everything else. The
  // public-key request sends VERSION uncut, which lets the test set the telegram size to the byte.
  platform::Registry_DeleteValue(kSecCompanyKey, kSecVersion);
  StartKeyHost();
  ASSERT_EQ(PK_Download_req(kTid, kHostAddress, Port().c_str()), 0);
  const size_t base = Received().size();
  host_.reset();

  // This fills the telegram to exactly 1,024 bytes. The NUL stored with the text is not sent and
  // does not count.
  PutText(kSecCompanyKey, kSecVersion, std::string(1024 - base, 'v'));
  StartKeyHost();
  EXPECT_EQ(PK_Download_req(kTid, kHostAddress, Port().c_str()), 0);
  EXPECT_EQ(Received().size(), 1024u);
  host_.reset();

  PutText(kSecCompanyKey, kSecVersion, std::string(1025 - base, 'v'));
  StartKeyHost();
  // Taken after the long VERSION is written, so the later comparison covers what the call itself
  // does.
  const auto before = RegistrySnapshot();
  EXPECT_EQ(PK_Download_req(kTid, kHostAddress, Port().c_str()), -565);
  // The size is checked before connecting: the host has not even seen a connection.
  EXPECT_EQ(host_->Accepted(), 0u);
  EXPECT_EQ(RegistrySnapshot(), before);
}

TEST_F(KeyDownload, TerminalIdsThatCannotBeSentAreRefusedBeforeSending) {
  // One ID is a character too long, the others hold a backslash, an FS or a line feed. An FS would
  // split the ID into two fields and shift those behind it. The literal is split after \x1C so
  // that the 34 is not read as part of the escape.
  for (const std::string& id : {std::string(15, '7'), std::string("12\\34"),
                               std::string("12\x1C" "34"), std::string("12\n34")}) {
    SCOPED_TRACE(id);
    StartKeyHost();
    const auto before = RegistrySnapshot();
    EXPECT_EQ(PK_Download_req(id.c_str(), kHostAddress, Port().c_str()), -565);
    EXPECT_EQ(CS_Download_req(id.c_str(), kHostAddress, Port().c_str(), 1), -565);
    EXPECT_EQ(host_->Accepted(), 0u);
    EXPECT_EQ(RegistrySnapshot(), before);
    host_.reset();
  }
  // The longest ID that is accepted; it arrives uncut.
  const std::string fourteen(14, '7');
  StartKeyHost();
  EXPECT_EQ(PK_Download_req(fourteen.c_str(), kHostAddress, Port().c_str()), 0);
  EXPECT_EQ(ReceivedFields()[0], fourteen);
}

// ---------------------------------------------------------------- the public-key answer

TEST_F(KeyDownload, PublicKeyAnswerIsStoredWithTheRegistryTypes) {
  KeyDownloadAnswer answer;
  // The key holds a zero byte, an FS (0x1C) and an SI (0x0F). It must be taken by its count,
  // because a search for a separator or a text copy would cut it short.
  answer.key = {0x30, 0x00, 0x1C, 0x0F, 0xFF};
  answer.mode = "SEED";
  StartKeyHost(answer);
  EXPECT_EQ(PK_Download_req(kTid, kHostAddress, Port().c_str()), 0);

  const test::RegValue key = Get(kSecTerminalKey, kSecPublicKey);
  EXPECT_EQ(key.type, platform::kRegBinary);
  EXPECT_EQ(key.bytes, answer.key);
  const test::RegValue length = Get(kSecTerminalKey, kSecKeyLength);
  EXPECT_EQ(length.type, platform::kRegDword);
  // 1024 is 0x400, stored low byte first as 00 04 00 00. It is the length named in the answer and
  // not the number of key bytes, which is five here.
  EXPECT_EQ(length.bytes, (std::vector<uint8_t>{0x00, 0x04, 0x00, 0x00}));
  struct Text {
    const char* name;
    const char* text;
  } texts[] = {{kSecBlockCipher, "SEED"}, {kSecTid, kTid}, {kSecDataOption, "R"}};
  for (const Text& t : texts) {
    const test::RegValue v = Get(kSecTerminalKey, t.name);
    EXPECT_EQ(v.type, platform::kRegSz) << t.name;
    EXPECT_EQ(v.text(), t.text) << t.name;  // without a NUL
  }
  // Both are reset to a four-byte zero number, not to a text "0".
  for (const char* name : {kSecKeyOption, kSecKeyNew}) {
    const test::RegValue v = Get(kSecTerminalKey, name);
    EXPECT_EQ(v.type, platform::kRegDword) << name;
    EXPECT_EQ(v.bytes, (std::vector<uint8_t>(4, 0))) << name;
  }

  const std::string log = LogText();
  EXPECT_NE(log.find("[PK-DN][1234567890][127.0.0.1][" + Port() + "]"), std::string::npos);
  EXPECT_NE(log.find("[PK-DL][\x02ZK11102030DL= 0001RG"), std::string::npos);
  // The key is logged as hexadecimal, followed by the mode.
  EXPECT_NE(log.find("][30001C0FFF][SEED]\r\n"), std::string::npos);
  EXPECT_NE(log.find("[WRITE_PK]OK"), std::string::npos);
  EXPECT_NE(log.find("[WRITE_BlockCipher]OK"), std::string::npos);
}

TEST_F(KeyDownload, PublicKeyAnswerLimitsThatStillPass) {
  struct Case {
    const char* what;
    KeyDownloadAnswer answer;
  };
  KeyDownloadAnswer largest;
  // 1,024 key bytes and a mode of 14 characters are the upper limits. The next test sends 1,025
  // and 15, and both are refused.
  largest.key.assign(1024, 0xA5);
  largest.key_length = "2048";
  KeyDownloadAnswer one;
  one.key = {0x01};
  one.mode = "ABCDEFGHIJKLMN";  // 14 characters
  for (const Case& c : {Case{"1,024 key bytes", largest}, Case{"one byte, 14-character mode", one}}) {
    SCOPED_TRACE(c.what);
    StartKeyHost(c.answer);
    EXPECT_EQ(PK_Download_req(kTid, kHostAddress, Port().c_str()), 0);
    EXPECT_EQ(Get(kSecTerminalKey, kSecPublicKey).bytes, c.answer.key);
    EXPECT_EQ(Get(kSecTerminalKey, kSecBlockCipher).text(), c.answer.mode);
    host_.reset();
  }
}

TEST_F(KeyDownload, UnusablePublicKeyAnswerWritesNothing) {
  struct Case {
    const char* what;
    KeyDownloadAnswer answer;
  };
  std::vector<Case> cases;
  // Each case starts from the default answer, which is accepted, and changes one thing, so a
  // refusal can be put down to that change.
  auto add = [&](const char* what, auto change) {
    KeyDownloadAnswer a;
    change(a);
    cases.push_back({what, a});
  };
  add("only four FS", [](KeyDownloadAnswer& a) { a.fields = 4; });
  add("no SI", [](KeyDownloadAnswer& a) { a.fields = 8; });
  add("key length not digits", [](KeyDownloadAnswer& a) { a.key_length = "10x4"; });
  add("key count not digits", [](KeyDownloadAnswer& a) { a.key_count = "00a5"; });
  add("key count 0", [](KeyDownloadAnswer& a) { a.key_count = "0000"; });
  add("key count 1025", [](KeyDownloadAnswer& a) { a.key.assign(1025, 0x11); });
  // The count claims 100 key bytes, more than the answer holds. Without the check the key would be
  // read past the received data.
  add("key past the answer", [](KeyDownloadAnswer& a) { a.key_count = "0100"; });
  add("mode of 15 characters", [](KeyDownloadAnswer& a) { a.mode = "ABCDEFGHIJKLMNO"; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A cipher that differs from the "SEED" of a good answer is stored first, so a partial write
    // would show in the snapshot.
    PutText(kSecTerminalKey, kSecBlockCipher, "ARIA", false);
    StartKeyHost(c.answer);
    const auto before = RegistrySnapshot();
    EXPECT_EQ(PK_Download_req(kTid, kHostAddress, Port().c_str()), -565);
    EXPECT_EQ(RegistrySnapshot(), before);
    EXPECT_NE(LogText().find("[PK-DN][Recv Msg Error]"), std::string::npos);
    host_.reset();
  }
}

TEST_F(KeyDownload, NoHostGivesMinus565AndLeavesTheRegistryAlone) {
  // A key already stored has to survive a failed download in both modes.
  PutBytes(kSecTerminalKey, kSecPublicKey, platform::kRegBinary, {1, 2, 3});
  const auto before = RegistrySnapshot();
  const std::string closed = std::to_string(ClosedPort());
  EXPECT_EQ(PK_Download_req(kTid, kHostAddress, closed.c_str()), -565);
  EXPECT_EQ(CS_Download_req(kTid, kHostAddress, closed.c_str(), 1), -565);
  EXPECT_EQ(RegistrySnapshot(), before);
  const std::string log = LogText();
  EXPECT_NE(log.find("[PK-DN][Communication Fail]"), std::string::npos);
  EXPECT_NE(log.find("[CS-DN][Communication Fail]"), std::string::npos);

  // A host that closes without answering.
  hostsim::HostConfig silent;
  silent.script = Script::kKeyDownload;
  // The connection succeeds this time and the host closes when its answer is due. The registry
  // still stays as it was, so the SEED mode deletes the old key after an answer has arrived and
  // not when it sends.
  silent.close_at = hostsim::Stage::kAnswer;
  StartHost(silent);
  EXPECT_EQ(CS_Download_req(kTid, kHostAddress, Port().c_str(), 1), -565);
  EXPECT_EQ(RegistrySnapshot(), before);
}

// ---------------------------------------------------------------- the SEED-mode answer

TEST_F(KeyDownload, SeedModeAnswerRecordsTheModeAndCountsDownloads) {
  PutBytes(kSecTerminalKey, kSecPublicKey, platform::kRegBinary, {1, 2, 3});
  StartKeyHost();
  EXPECT_EQ(CS_Download_req(kTid, kHostAddress, Port().c_str(), 1), 1);
  // A successful switch to SEED mode removes the public key, while the public-key download is the
  // one that stores it.
  EXPECT_FALSE(Get(kSecTerminalKey, kSecPublicKey).present);
  struct Text {
    const char* name;
    const char* text;
  } texts[] = {{kSecBlockCipher, "SEED"}, {kSecTid, kTid}, {kSecDataOption, "R"},
               {kSecKeyDate, "20260315"}, {kSecSCount, "1"}};
  for (const Text& t : texts) {
    const test::RegValue v = Get(kSecTerminalKey, t.name);
    EXPECT_EQ(v.type, platform::kRegSz) << t.name;
    EXPECT_EQ(v.text(), t.text) << t.name;
  }
  struct Number {
    const char* name;
    std::vector<uint8_t> bytes;
  } numbers[] = {{kSecKeyOption, {0, 0, 0, 0}}, {kSecKeyNew, {0, 0, 0, 0}},
                 {kSecKeyLength, {0x00, 0x04, 0x00, 0x00}}};
  for (const Number& n : numbers) {
    const test::RegValue v = Get(kSecTerminalKey, n.name);
    EXPECT_EQ(v.type, platform::kRegDword) << n.name;
    EXPECT_EQ(v.bytes, n.bytes) << n.name;
  }

  EXPECT_EQ(CS_Download_req(kTid, kHostAddress, Port().c_str(), 1), 1);
  EXPECT_EQ(Get(kSecTerminalKey, kSecSCount).text(), "2");
  // The counter is read as a number with or without the NUL: 41 becomes 42, as 1 became 2 above.
  PutText(kSecTerminalKey, kSecSCount, "41");  // as the security program stores it, with NUL
  EXPECT_EQ(CS_Download_req(kTid, kHostAddress, Port().c_str(), 1), 1);
  EXPECT_EQ(Get(kSecTerminalKey, kSecSCount).text(), "42");
  EXPECT_NE(LogText().find("[CS-DL][\x02ZK11102030DL= 0001RG"), std::string::npos);
}

TEST_F(KeyDownload, SeedModeWithoutTerminalIdKeepsTheStoredOne) {
  // The empty ID is accepted and sent as an empty first field, but it does not overwrite the
  // stored one.
  PutText(kSecTerminalKey, kSecTid, "OLD", false);
  StartKeyHost();
  EXPECT_EQ(CS_Download_req("", kHostAddress, Port().c_str(), 1), 1);
  EXPECT_EQ(Get(kSecTerminalKey, kSecTid).text(), "OLD");
  EXPECT_EQ(ReceivedFields()[0], "");
}

TEST_F(KeyDownload, SeedModeAnswerWithFourSeparatorsStillDeletesThePublicKey) {
  PutBytes(kSecTerminalKey, kSecPublicKey, platform::kRegBinary, {1, 2, 3});
  PutText(kSecTerminalKey, kSecBlockCipher, "ARIA", false);
  KeyDownloadAnswer four;
  // The same answer leaves the registry untouched in the public-key download. Here the old key is
  // deleted before the fields are checked, so -565 does not mean that nothing changed. The cipher
  // and the counter are written later and stay as they were.
  four.fields = 4;
  StartKeyHost(four);
  EXPECT_EQ(CS_Download_req(kTid, kHostAddress, Port().c_str(), 1), -565);
  EXPECT_FALSE(Get(kSecTerminalKey, kSecPublicKey).present);
  EXPECT_EQ(Get(kSecTerminalKey, kSecBlockCipher).text(), "ARIA");
  EXPECT_FALSE(Get(kSecTerminalKey, kSecSCount).present);
  EXPECT_NE(LogText().find("[CS-DN][Recv Msg Error]"), std::string::npos);
}

// ---------------------------------------------------------------- the entries on port 9250

TEST_F(KeyDownload, CheckDownloadGoesToPort9250WhateverPortItIsGiven) {
  StartKeyHost();  // port 9250 leads to the host; nothing listens on 1234
  // The port argument shows up in the log and nowhere else. If it were used for the connection,
  // the call would fail, since the host is reached through 9250.
  EXPECT_EQ(Main_PkChkDown(kTid, kHostAddress, "1234"), 1);
  EXPECT_EQ(ReceivedHeader(), "ZK11102030DL= 0001RG");
  EXPECT_NE(LogText().find("[PKDN][ret:1][tid:1234567890][ip:127.0.0.1][port:1234]"),
            std::string::npos);
}

TEST_F(KeyDownload, UpShopInfoRunsTheMarkedDownloadOnItsPort) {
  StartKeyHost();
  // The result is translated: the SEED-mode download's 1 becomes 0 here, and its -565 becomes -1.
  // The MC mark shows that the shop mode was used.
  EXPECT_EQ(Vork_UpShopInfo(kTid, kHostAddress, test::kKeyPort), 0);
  EXPECT_EQ(ReceivedHeader(), "ZK11102030DL= 0001MC");
  EXPECT_EQ(Get(kSecTerminalKey, kSecSCount).text(), "1");
  host_.reset();

  KeyDownloadAnswer four;
  four.fields = 4;
  StartKeyHost(four);
  // An unusable answer and a refused connection give the same -1, so the caller cannot tell them
  // apart by the result.
  EXPECT_EQ(Vork_UpShopInfo(kTid, kHostAddress, test::kKeyPort), -1);
  EXPECT_EQ(Vork_UpShopInfo(kTid, kHostAddress, ClosedPort()), -1);
}

}  // namespace
}  // namespace vork
