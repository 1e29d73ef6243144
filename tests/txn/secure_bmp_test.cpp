// Main_VorkDSCBMP end to end against the loopback host: the expanded request under "EMV " with
// its CRC-16 computed anew, the pending reversal under "DSC ", the port never remapped, the
// answer's CRC-16 tested in every mode, the hex hand-back, the daily key download (KEY_DATE)
// through the 9250 port remap, the EMV data bound, and the blocks prepared from a BMP file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "security/security.h"
#include "settings.h"
#include "signqr/signqr.h"
#include "state/state.h"
#include "host/bridge_host.h"
#include "support/secure_road_fixture.h"
#include "txn/secure_paths.h"

namespace vork::test {
namespace {

using hostsim::HostConfig;
using hostsim::Script;
using hostsim::Stage;

constexpr char kBmpCrcText[] = " = CRC ERROR  =  Please try again. ";
// Has to agree with the day the fixture's clock shows, because KEY_DATE is compared with that
// clock.
constexpr char kToday[] = "20260315";

std::string ClearCard() { return std::string("A") + kPan + "=2812"; }

// Builds what the host should receive: the terminal id in field 1 is replaced by its expanded form
// first and the CRC-16 is computed after that, since it has to cover the changed bytes.
std::string SentBmp(const std::string& request) {
  return CloseWith(Check::kCrc16, RequestHead(WithField1(request, kTid, kExpandedTid)));
}

// The BMP path's answers: fields 33 and 34 are not masked in its log.
std::string BmpAnswer(const std::string& code = "0000") {
  return SecureAnswer(code, Check::kCrc16, true);
}

class SecureBmp : public SecureRoadTest {
 protected:
  // The base fixture is set up first, because the key date is written into the state it prepares.
  void SetUp() override {
    SecureRoadTest::SetUp();
    // The terminal key was refreshed today: no key download unless a test asks for one.
    SetKeyDate(kToday);
  }
};

TEST_F(SecureBmp, RequestGoesOutUnderEmvWithItsCrcAndThePortUnchangedInEveryMode) {
  struct ModeCase {
    const char* mode;
    Script script;
  };
  // A second character '2' does not select the acknowledged exchange on this path.
  const ModeCase cases[] = {
      {"TT", Script::kPlain}, {"TS", Script::kPlain}, {"ND", Script::kSecure}, {"N2", Script::kSecure}};
  const std::string answer = BmpAnswer();
  const std::string request = SecureRequest("D1", ClearCard());
  for (const ModeCase& mc : cases) {
    SCOPED_TRACE(mc.mode);
    HostConfig config = Answering(answer, mc.script);
    // Only TS needs a cipher on the host's side; the seed key is set in every round but matters in
    // that one alone.
    config.plain_cipher = mc.mode[1] == 'S' ? hostsim::PlainCipher::kSeed : hostsim::PlainCipher::kNone;
    config.seed_key = kSeedTextKey;
    hostsim::Host host(config);
    Remap(80, host.port());
    SetIni("VORK", "CPORT", "0");
    // The round before leaves its reversal armed. Without this reset the next request would send
    // that reversal first, and records[0] would no longer be the request.
    SetIni("VORK", "RFLAG", "N");
    const Reply c = Bmp(request, "80", mc.mode);
    EXPECT_EQ(c.port, "80");
    EXPECT_EQ(c.result, static_cast<int>(answer.size()));
    // One byte more than the answer is compared, to show that a terminating zero follows it.
    EXPECT_EQ(c.bytes(answer.size() + 1), answer + '\0');
    const auto records = host.WaitConnections(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].script, mc.script);
    EXPECT_EQ(Text(records[0].request), SentBmp(request));
    if (mc.script != Script::kPlain) {
      EXPECT_EQ(records[0].tag, "EMV ");
    }
    EXPECT_EQ(Ini("VORK", "LASTOK"), "0000");
    EXPECT_EQ(Ini("VORK", "RFLAG"), "Y");  // stays armed until Main_Confirm
    // The reversal is derived from the request as it was sent, with the expanded terminal id, and
    // not from the text the caller passed.
    EXPECT_EQ(Rdat("VORK"), SecureReversal(SentBmp(request), Check::kCrc16));
  }
}

TEST_F(SecureBmp, PendingReversalGoesOutUnderDscAndTheRequestUnderEmv) {
  const std::string pending = SecureReversal(SentBmp(SecureRequest("D1", "A=1")), Check::kCrc16);
  ArmRecord("VORK", pending);
  hostsim::Host& host = StartHost(
      {Answering("REVERSAL-ACK", Script::kSecure), Answering(BmpAnswer(), Script::kSecure)});
  EXPECT_GT(Bmp(SecureRequest("D1", ClearCard()), HostPort(), "N2").result, 10);
  const auto records = host.WaitConnections(2);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(Text(records[0].request), pending);
  EXPECT_EQ(records[0].tag, "DSC ");
  EXPECT_EQ(records[1].tag, "EMV ");
}

TEST_F(SecureBmp, WrongCrcGivesMinus99EvenWithModeTTAndLeavesTheAnswerUnwritten) {
  std::string bad = BmpAnswer();
  // Flipping one bit of the last byte damages only the CRC, so the message itself stays well
  // formed and nothing but the check can reject it.
  bad.back() = static_cast<char>(bad.back() ^ 0x01);
  hostsim::Host& host = StartHost({Answering(bad), Answering(bad, Script::kSecure)});
  for (const char* mode : {"TT", "ND"}) {
    SCOPED_TRACE(mode);
    SetIni("VORK", "CPORT", "0");
    SetIni("VORK", "RFLAG", "N");
    const Reply c = Bmp(SecureRequest("D1", ClearCard()), HostPort(), mode);
    EXPECT_EQ(c.result, -99);
    EXPECT_TRUE(c.untouched());
    // "9999" is the value at which Main_Confirm keeps the reversal, so a request whose answer
    // failed the check can still be reversed.
    EXPECT_EQ(Ini("VORK", "LASTOK"), "9999");
  }
  EXPECT_TRUE(HasLine(std::string("[RECV][-99][") + kBmpCrcText + "]"));
  EXPECT_EQ(host.WaitConnections(2).size(), 2u);
}

TEST_F(SecureBmp, RequestStartingWithDollarGetsItsAnswerAsHexText) {
  // 1 STX + 26 characters + 1 ETX + 2 CRC bytes = 30 bytes.
  const std::string answer = CloseWith(Check::kCrc16, std::string(1, kStx) + std::string(26, 'h') + kEtx);
  ASSERT_EQ(answer.size(), 30u);
  // One answer for each of the three calls below, in this order: 30, 10 and 5 bytes.
  hostsim::Host& host = StartHost({Answering(answer), Answering("0123456789"), Answering("01234")});
  std::string request = SecureRequest("D1", ClearCard());
  request[0] = '$';
  const Reply c = Bmp(request, HostPort(), "TT");
  // The result counts answer bytes and not characters written: 30 bytes become 60 hex digits and a
  // zero, so the caller's buffer needs 61.
  EXPECT_EQ(c.result, 30);
  EXPECT_EQ(c.bytes(61), ToHex(Bytes(answer)) + '\0');
  const auto records = host.WaitConnections(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(Text(records[0].request)[0], '$');  // the message's own first byte is sent

  // A short answer: its bytes as hex text all the same.
  SetIni("VORK", "RFLAG", "N");
  const Reply s = Bmp(request, HostPort(), "TT");
  EXPECT_EQ(s.result, 10);
  // 10 bytes give 20 digits and the zero. The answer carries no valid CRC, yet it is handed over
  // instead of being turned into -99.
  EXPECT_EQ(s.bytes(21), ToHex(Bytes("0123456789")) + '\0');
  // Without the '$': a result of 10 or more gives the bytes, a shorter one nothing.
  SetIni("VORK", "RFLAG", "N");
  const Reply t = Bmp(SecureRequest("D1", ClearCard()), HostPort(), "TT");
  // The length is still returned, so a positive result below 10 does not mean that the buffer was
  // filled.
  EXPECT_EQ(t.result, 5);
  EXPECT_TRUE(t.untouched());

  // Failures leave the answer unwritten.
  const std::string closed = std::to_string(ClosedPort());
  // Both forms are tried, because the hex hand-back must not write anything on a failure either.
  for (const std::string& r : {request, SecureRequest("D1", ClearCard())}) {
    SetIni("VORK", "RFLAG", "N");
    const Reply f = Bmp(r, closed, "TT");
    EXPECT_EQ(f.result, kConnectError);
    EXPECT_TRUE(f.untouched());
  }
}

// ---------------------------------------------------------------- the daily key refresh

TEST_F(SecureBmp, KeyDownloadRunsOnceADayWhenKeyDateIsNotToday) {
  // Removes the value that SetUp stored, so that a missing date is shown to count like an old one.
  ASSERT_EQ(Reg_DeleteValue(RegRoot::kCurrentUser, kSecTerminalKey, kSecKeyDate), 0);
  hostsim::Host& keys = StartKeyHost();
  hostsim::Host host(Answering(BmpAnswer()));
  const std::string port = std::to_string(host.port());
  const std::string request = SecureRequest("D1", ClearCard());
  EXPECT_GT(Bmp(request, port, "TT").result, 10);
  EXPECT_EQ(keys.WaitConnections(1).size(), 1u);
  EXPECT_EQ(KeyDate(), kToday);
  const auto first = keys.Records();
  ASSERT_EQ(first.size(), 1u);
  // The download asks with the terminal id as the caller gave it, not with the expanded form that
  // goes into the request.
  EXPECT_EQ(hostsim::ReadKeyDownload(first[0].request).fields.at(0), kTid);

  // The same day: no second download.
  EXPECT_GT(Bmp(request, port, "TT").result, 10);
  // Both hosts must have come to rest before the count is read; otherwise a download still on its
  // way would go unnoticed.
  host.WaitIdle();
  keys.WaitIdle();
  EXPECT_EQ(keys.Accepted(), 1u);

  // The next day's first request downloads again.
  SetClock(MakeTime(2026, 3, 16, 8, 0, 0));
  EXPECT_GT(Bmp(request, port, "TT").result, 10);
  EXPECT_EQ(keys.WaitConnections(2).size(), 2u);
  EXPECT_EQ(KeyDate(), "20260316");
}

TEST_F(SecureBmp, FailedKeyDownloadStillStoresTheDateAndTheRequestGoesOn) {
  SetKeyDate("20260314");
  // Only the key download is led to a closed port; the request's own host can be reached.
  Remap(9250, ClosedPort());
  StartHost(Answering(BmpAnswer()));
  EXPECT_EQ(Bmp(SecureRequest("D1", ClearCard()), HostPort(), "TT").result,
            static_cast<int>(BmpAnswer().size()));
  // The date marks the attempt and not its success, so after a failure no further download is
  // tried until the day changes.
  EXPECT_EQ(KeyDate(), kToday);
  EXPECT_TRUE(HasLine("[CS-DN][Communication Fail]"));
}

// ---------------------------------------------------------------- EMV data and picture

// A 128x64 signature BMP: its 62-byte header and rows of a simple pattern.
std::vector<uint8_t> SignatureBmp() {
  // A 14-byte file header, a 40-byte info header and two palette entries make 62 bytes. Width is
  // 0x80 = 128 and height 0x40 = 64 at one bit per pixel, so a row takes 16 bytes and the file 62
  // + 64 * 16 = 1086, the 0x043E in its size field.
  std::vector<uint8_t> bmp = FromHex(
      "424D 3E040000 00000000 3E000000 28000000 80000000 40000000 0100 0100 "
      "00000000 00040000 C40E0000 C40E0000 00000000 00000000 00000000 FFFFFF00");
  for (int row = 0; row < 64; ++row) {
    for (int b = 0; b < 16; ++b) {
      // The dark bytes move by one column from row to row, so rows swapped or shifted in decoding
      // would not compare equal.
      bmp.push_back(static_cast<uint8_t>((row + b) % 5 == 0 ? 0x0F : 0xFF));
    }
  }
  return bmp;
}

class SecureBmpBlocks : public SecureBmp {
 protected:
  void SetUp() override {
    SecureBmp::SetUp();
    bmp_ = SignatureBmp();
    bmp_path_ = home_->root() + "/sign.bmp";
    WriteFileText(bmp_path_, Text(bmp_));
  }
  std::string Blocks(const std::string& m, const std::string& emv, const std::string& path) {
    // The fill value keeps bytes the call did not write from passing as zeros; only the first n
    // are looked at, and a negative result becomes a text that no prepared message equals.
    std::vector<uint8_t> out(8192, 0xEE);
    const int n = Txn_SecureBmpBlocks(reinterpret_cast<const uint8_t*>(m.data()),
                                      static_cast<int>(m.size()), kTid, path.c_str(),
                                      reinterpret_cast<const uint8_t*>(emv.data()),
                                      static_cast<int>(emv.size()), out.data(), out.size());
    return n < 0 ? "<refused>" : std::string(out.begin(), out.begin() + n);
  }
  // The sign data in a block at block_at: its length from the BCD bytes, decoded under the
  // block's key text back to the picture.
  void ExpectPicture(const std::string& prepared, size_t block_at) {
    // Layout from block_at: GS and "GP" 3 bytes, key text 32, a 20-byte field, so the length
    // stands at 55 and the data at 57. The check comes first because the two length bytes are read
    // through a raw pointer.
    ASSERT_LT(block_at + 57, prepared.size());
    EXPECT_EQ(prepared.substr(block_at, 3), std::string(1, kGs) + "GP");
    const auto* bcd = reinterpret_cast<const uint8_t*>(prepared.data()) + block_at + 55;
    // Each half byte is one decimal digit: 0x12 0x34 gives 1000 + 200 + 30 + 4 = 1234.
    const int n = (bcd[0] >> 4) * 1000 + (bcd[0] & 15) * 100 + (bcd[1] >> 4) * 10 + (bcd[1] & 15);
    // Nothing but one ETX may follow the data; the two trailer bytes of the message are not part
    // of the prepared blocks.
    ASSERT_EQ(prepared.size(), block_at + 57 + static_cast<size_t>(n) + 1);
    EXPECT_EQ(prepared.back(), kEtx);
    const std::string key = prepared.substr(block_at + 3, 32);
    std::vector<uint8_t> picture(kSignBmp64Size);
    ASSERT_EQ(Sign_DecodeDK(key.c_str(),
                            reinterpret_cast<const uint8_t*>(prepared.data()) + block_at + 57, n,
                            picture.data()),
              kSignBmp64Size);
    EXPECT_EQ(picture, bmp_);
  }
  std::vector<uint8_t> bmp_;
  std::string bmp_path_;
};

// A message whose GP header (GS "GP", key text, 20 blanks) precedes its ETX and trailer slot.
std::string WithGpHeader(const std::string& key) {
  const std::string r = SecureRequest("D1", ClearCard(), kExpandedTid);
  // Cuts the ETX and the two check bytes and puts them back behind the header, with "zz" in the
  // slot of the check bytes. The added tail is 1 + 2 + 32 + 20 + 1 + 2 = 58 bytes, which is how
  // the tests find the GS again.
  return r.substr(0, r.size() - 3) + kGs + "GP" + key + std::string(20, ' ') + kEtx + "zz";
}

TEST_F(SecureBmpBlocks, GpHeaderIsCompletedWithTheSignatureImageUnderItsKeyText) {
  const std::string key = "KEYTEXT0260315102030260315102030";
  const std::string m = WithGpHeader(key);
  const size_t gs = m.size() - 58;
  ASSERT_EQ(m[gs], kGs);
  const std::string plain = Blocks(m, "", bmp_path_);
  // The first 55 bytes, blanks included, are kept as they came; only the length, the data and the
  // ETX are new.
  EXPECT_EQ(plain.substr(0, gs + 55), m.substr(0, gs + 55));
  ExpectPicture(plain, gs);

  // EMV data goes in place of the header, which follows it.
  const std::string emv = std::string("\x00\x05", 2) + "EMV05";
  // The EMV block is inserted where the GS stood and pushes the header back by its own length. The
  // sign data must then still decode under the key text at the new place.
  const std::string both = Blocks(m, emv, bmp_path_);
  const std::string emv_block = std::string(1, kFs) + kEm + "EM" + emv + kFs;
  EXPECT_EQ(both.substr(0, gs), m.substr(0, gs));
  EXPECT_EQ(both.substr(gs, emv_block.size()), emv_block);
  EXPECT_EQ(both.substr(gs + emv_block.size(), 55), m.substr(gs, 55));
  ExpectPicture(both, gs + emv_block.size());
}

TEST_F(SecureBmpBlocks, WithoutGpHeaderASignBlockForTheTerminalIdFollows) {
  const std::string m = SecureRequest("D1", ClearCard(), kExpandedTid);
  const size_t etx = m.find(kEtx);
  const std::string prepared = Blocks(m, "", bmp_path_);
  EXPECT_EQ(prepared.substr(0, etx), m.substr(0, etx));
  // The key text is made here: 8 characters of the terminal id and the clock's yyMMddHHmmss twice,
  // 8 + 12 + 12 = 32.
  EXPECT_EQ(prepared.substr(etx + 3, 32), "70123456" "260315102030" "260315102030");
  ExpectPicture(prepared, etx);
}

TEST_F(SecureBmpBlocks, FileThatIsNotABmpGivesNoSignBlock) {
  const std::string text_path = home_->root() + "/not.bmp";
  // The file has exactly the size of a real signature picture, so it is the content and not the
  // size that rules it out.
  WriteFileText(text_path, std::string(1086, 'x'));
  const std::string m = WithGpHeader(std::string(32, 'K'));
  // With no picture and no EMV data the message comes back whole, including its unfinished header
  // and trailer slot.
  EXPECT_EQ(Blocks(m, "", text_path), m);
  EXPECT_EQ(Blocks(m, "", home_->root() + "/missing.bmp"), m);
  const std::string emv = "EMVDATA";
  const size_t gs = m.size() - 58;
  // With EMV data the block takes the place of the header, which is dropped because there is no
  // picture to complete it, and the message ends at the ETX without "zz".
  EXPECT_EQ(Blocks(m, emv, text_path),
            m.substr(0, gs) + kFs + kEm + "EM" + emv + kFs + kEtx);
}

TEST_F(SecureBmpBlocks, TelegramGoesOutWithoutTheBlocks) {
  hostsim::Host& host = StartHost(Answering(BmpAnswer()));
  const std::string request = SecureRequest("D1", ClearCard());
  const std::string emv = "$" + ToHex(Bytes("EMV-DATA"));
  const Reply c = Run(Export::kBmp, request, HostPort(), "TT", "VORK", bmp_path_.c_str(), &emv);
  EXPECT_EQ(c.result, static_cast<int>(BmpAnswer().size()));
  // The host receives the same bytes as for a call without picture and EMV data, so the prepared
  // blocks do not travel in this telegram.
  EXPECT_EQ(Text(host.WaitConnections(1).at(0).request), SentBmp(request));
}

TEST_F(SecureBmpBlocks, EmvDataAbove500BytesIsRefusedBeforeAnythingIsSent) {
  hostsim::Host& host = StartHost(Answering(BmpAnswer()));
  const std::string request = SecureRequest("D1", ClearCard());
  const std::string raw_fits(500, 'e');
  const std::string raw_long(501, 'e');
  // The limit applies to decoded bytes: behind the '$', 1000 digits are 500 bytes and pass, while
  // 1002 digits are 501 and are refused.
  const std::string hex_fits = "$" + std::string(1000, 'A');
  const std::string hex_long = "$" + std::string(1002, 'A');
  for (const std::string* emv : {&raw_long, &hex_long}) {
    const Reply c = Run(Export::kBmp, request, HostPort(), "TT", "VORK", nullptr, emv);
    EXPECT_EQ(c.result, -1);
    EXPECT_TRUE(c.untouched());
  }
  // Has to be read before the loop below writes the flag: the missing key shows that a refused
  // call armed nothing.
  EXPECT_EQ(Ini("VORK", "RFLAG"), "<none>");
  for (const std::string* emv : {&raw_fits, &hex_fits}) {
    // Without the reset the second call would send the first one's reversal too, and the host
    // would count three connections instead of two.
    SetIni("VORK", "RFLAG", "N");
    EXPECT_GT(Run(Export::kBmp, request, HostPort(), "TT", "VORK", nullptr, emv).result, 10);
  }
  EXPECT_EQ(host.WaitConnections(2).size(), 2u);
}

}  // namespace
}  // namespace vork::test
