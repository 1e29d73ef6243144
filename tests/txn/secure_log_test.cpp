// The masked copies of the secure-reader paths' log lines, case by case, then whole requests'
// log lines byte for byte, and every scenario of the paths in one day's log scanned for the
// test card numbers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/secure_road_fixture.h"
#include "txn/secure_paths.h"

namespace vork::test {
namespace {

using hostsim::Script;

std::string Fs(const std::string& a) { return std::string(1, kFs) + a; }

// Fields 1 to n after a header: "f<i>" unless given.
std::string Message(const std::vector<std::pair<int, std::string>>& given, int n = 16,
                    const std::string& header = std::string(1, kStx) + "JQ") {
  std::string m = header;
  for (int i = 1; i <= n; ++i) {
    std::string f(1, 'f');
    f += std::to_string(i);
    for (const auto& g : given) {
      if (g.first == i) f = g.second;
    }
    m += Fs(f);
  }
  return m;
}

// header, then FS and each field in turn.
std::string Join(const std::string& header, const std::vector<std::string>& fields) {
  std::string m = header;
  for (const std::string& f : fields) m += Fs(f);
  return m;
}

std::string RequestCopy(const std::string& m, int tail, int hp = 0, int emv = -1, int sign = 0,
                        size_t capacity = 8192) {
  std::string out(capacity, '\xEE');
  const size_t n = Txn_SecureRequestCopy(reinterpret_cast<const uint8_t*>(m.data()), tail, hp,
                                         emv, sign, out.data(), capacity);
  EXPECT_EQ(out[n], '\0');
  return out.substr(0, n);
}

std::string Whole(const std::string& m) { return RequestCopy(m, static_cast<int>(m.size())); }

TEST(SecureLogCopy, CardDataIsMaskedWhereTheTelegramsOwnLayoutPutsIt) {
  struct Case {
    const char* name;
    std::string message;
    std::string copy;
  };
  const std::string x16(16, 'X');
  const std::string g9 = std::string(1, kStx) + "JQYY102030G9= 000175";
  const Case cases[] = {
      // The card and the bonus card keep their first byte; the password (field 8) and dongle
      // logon 2 (field 15) go whole.
      {"plain entry mode",
       Message({{2, "A9410822734561195"}, {12, "B5598761023347781"}}),
       Message({{2, "A" + x16}, {8, "XX"}, {12, "B" + x16}, {15, "XXX"}})},
      // Entry modes '@', 'O', 'P', '1'..'4' run on over the expiry in field 3, and every later
      // field sits one further: the password in 9, the bonus card in 13, dongle logon 2 in 16.
      {"long entry mode",
       Message({{2, "19410822734561195"}, {3, "2812"}, {13, "C5598761023347781"}}),
       Join(std::string(1, kStx) + "JQ",
            {"f1", "1" + std::string(16 + 1 + 4, 'X'), "f4", "f5", "f6", "f7", "f8", "XX", "f10",
             "f11", "f12", "C" + x16, "f14", "f15", "XXX"})},
      {"prior date", Message({{2, "O9410822734561195"}, {3, "260101"}, {13, "C5598761023347781"}}),
       Join(std::string(1, kStx) + "JQ",
            {"f1", "O" + std::string(16 + 1 + 6, 'X'), "f4", "f5", "f6", "f7", "f8", "XX", "f10",
             "f11", "f12", "C" + x16, "f14", "f15", "XXX"})},
      // Kind code "G9": an expiry follows the card whatever its entry mode.
      {"kind code G9", Message({{2, "Q9410822734561195"}, {3, "2812"}, {13, "B5598761023347781"}}, 16, g9),
       Join(g9, {"f1", "Q" + std::string(16 + 1 + 4, 'X'), "f4", "f5", "f6", "f7", "f8", "XX",
                 "f10", "f11", "f12", "B" + x16, "f14", "f15", "XXX"})},
      // A bonus card with a bonus expiry ('@', 'P', 'O', '1'..'4') runs on over the next field;
      // dongle logon 2 then is field 16.
      {"bonus card @", Message({{2, "A1"}, {12, "@123"}, {13, "456"}}),
       Join(std::string(1, kStx) + "JQ", {"f1", "AX", "f3", "f4", "f5", "f6", "f7", "XX", "f9",
                                           "f10", "f11", "@XXXXXXX", "f14", "f15", "XXX"})},
      {"bonus card O", Message({{2, "A1"}, {12, "O123"}, {13, "456"}}),
       Join(std::string(1, kStx) + "JQ", {"f1", "AX", "f3", "f4", "f5", "f6", "f7", "XX", "f9",
                                           "f10", "f11", "OXXXXXXX", "f14", "f15", "XXX"})},
      // Bytes 1 and 2 "HP" or "OL": the oil-station order, the bonus card in field 16 and
      // dongle logon 2 in 18.
      {"HP header", Message({{2, "A12"}, {12, "B12"}, {16, "D12"}}, 18, std::string(1, kStx) + "HP"),
       Message({{2, "AXX"}, {8, "XX"}, {12, "B12"}, {16, "DXX"}, {18, "XXX"}}, 18,
               std::string(1, kStx) + "HP")},
      {"OL header", Message({{2, "A12"}, {12, "B12"}, {16, "D12"}}, 18, std::string(1, kStx) + "OL"),
       Message({{2, "AXX"}, {8, "XX"}, {12, "B12"}, {16, "DXX"}, {18, "XXX"}}, 18,
               std::string(1, kStx) + "OL")},
      {"OL header, long entry mode",
       Message({{2, "@12"}, {3, "2812"}, {17, "D12"}}, 19, std::string(1, kStx) + "OL"),
       Join(std::string(1, kStx) + "OL",
            {"f1", "@" + std::string(2 + 1 + 4, 'X'), "f4", "f5", "f6", "f7", "f8", "XX", "f10",
             "f11", "f12", "f13", "f14", "f15", "f16", "DXX", "f18", "XXX"})},
      // An empty card field hides nothing; a card field without its closing FS runs to the end.
      {"empty card field", Message({{2, ""}, {3, "777"}}, 3), Message({{2, ""}, {3, "777"}}, 3)},
      {"no third FS", Message({{2, "A9410822734561195"}}, 2),
       Message({{2, "A" + std::string(16, 'X')}}, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Whole(c.message), c.copy);
  }
}

TEST(SecureLogCopy, RequestCopyEndsAtTheTailAndCarriesTheMarkers) {
  const std::string m = Message({{2, "A12"}}, 3) + std::string(1, kEtx) + "cc";
  const int tail = static_cast<int>(m.find(kEtx));
  const std::string shown = Message({{2, "AXX"}}, 3);
  EXPECT_EQ(RequestCopy(m, tail), shown);
  EXPECT_EQ(RequestCopy(m, tail, 128, 5, 40), shown + "HP0128EM0005GP0040");
  // EMV length -1 or 0 and sign lengths up to 3 give no marker.
  EXPECT_EQ(RequestCopy(m, tail, 0, 0, 3), shown);
  // A NUL before the tail ends the copy, markers and all.
  std::string with_nul = m;
  with_nul[5] = '\0';
  EXPECT_EQ(RequestCopy(with_nul, tail, 128, 5, 40), m.substr(0, 5));
  // Cut at the capacity, with its NUL.
  EXPECT_EQ(RequestCopy(m, tail, 128, 0, 0, 8), shown.substr(0, 7));
}

std::string PendingCopy(const std::string& record, size_t gs_tail, bool cut) {
  std::string out(8192, '\xEE');
  const size_t n = Txn_SecurePendingCopy(reinterpret_cast<const uint8_t*>(record.data()),
                                         static_cast<int>(record.size()), gs_tail, cut,
                                         out.data(), out.size());
  EXPECT_EQ(out[n], '\0');
  return out.substr(0, n);
}

TEST(SecureLogCopy, PendingReversalCopyEndsAtItsEtxOrBehindItsGpHeader) {
  const std::string head = Message({{2, "A12"}}, 3);
  const std::string masked = Message({{2, "AXX"}}, 3);
  const std::string field52(52, 'k');
  const std::string sign = std::string(1, kGs) + "GP" + field52 + "\x01\x02" "signdata";
  // Up to the first ETX.
  EXPECT_EQ(PendingCopy(head + kEtx + "cc", 54, true), masked + kEtx);
  // A GS: 54 bytes behind it on the DSC and SK paths, 2 on the BMP path.
  EXPECT_EQ(PendingCopy(head + sign + kEtx + "cc", 54, true), masked + sign.substr(0, 55));
  EXPECT_EQ(PendingCopy(head + sign + kEtx + "cc", 2, false), masked + sign.substr(0, 3));
  // A GS among the last two bytes (the trailer) does not count.
  EXPECT_EQ(PendingCopy(head + kEtx + "c" + kGs, 54, true), masked + kEtx);
  // A "PO" card block ends the copy 130 bytes behind its DC1 (not on the BMP path).
  const std::string po = std::string(2, kDc1) + "PO" + std::string(200, 'p');
  EXPECT_EQ(PendingCopy(head + po + kEtx + "cc", 54, true), masked + po.substr(0, 131));
  EXPECT_EQ(PendingCopy(head + po + kEtx + "cc", 2, false), masked + po + kEtx);
  // Without ETX or GS, the whole record.
  EXPECT_EQ(PendingCopy(head, 54, true), masked);
}

TEST(SecureLogCopy, SignUploadRecordsAreRecognisedByTheirEightAs) {
  const std::string upload = std::string(1, kStx) + "JQAAAAAAAAS1=";
  auto is = [](const std::string& r) {
    return Txn_SecureIsSignUpload(reinterpret_cast<const uint8_t*>(r.data()),
                                  static_cast<int>(r.size()));
  };
  EXPECT_TRUE(is(upload));
  EXPECT_FALSE(is(upload.substr(0, 10)));
  std::string other = upload;
  other[10] = 'B';
  EXPECT_FALSE(is(other));
}

std::string AnswerCopy(const std::string& answer, int r) {
  std::vector<uint8_t> area(2048, 0);
  std::copy(answer.begin(), answer.end(), area.begin());
  std::string out(4096, '\xEE');
  const size_t n = Txn_SecureAnswerCopy(area.data(), area.size(), r, out.data(), out.size());
  EXPECT_EQ(out[n], '\0');
  return out.substr(0, n);
}

TEST(SecureLogCopy, AnswerFieldsAreMaskedOnlyBetweenTwoFs) {
  const std::string answer = SecureAnswer("0000", Check::kCrc16);
  const int r = static_cast<int>(answer.size());
  // The card checks of the general answer (20, 21) and of the oil-station one (33, 34).
  EXPECT_EQ(AnswerCopy(answer, r), MaskedAnswer(answer, true));
  // Field 21 without its closing FS, and an empty field 20, stay as they are.
  std::string open_end = std::string(1, kStx);
  for (int i = 1; i <= 19; ++i) open_end += Fs("a");
  open_end += Fs("") + Fs("SECRET");
  EXPECT_EQ(AnswerCopy(open_end, static_cast<int>(open_end.size())), open_end);
  // Results below 10 show the area's text.
  EXPECT_EQ(AnswerCopy("short", 5), "short");
  EXPECT_EQ(AnswerCopy(" = COMMUNICATION ERROR = x", -2003), " = COMMUNICATION ERROR = x");
}

// ---------------------------------------------------------------- whole requests

class SecureLog : public SecureRoadTest {};

// The text a log line shows of bytes: up to their first NUL.
std::string Shown(const std::string& s) { return s.substr(0, s.find('\0')); }

TEST_F(SecureLog, DscRequestWithReaderDataIsLoggedByteForByte) {
  const ByteString data = CryptoData("20");
  ReaderCard(0, data);
  const std::string answer = SecureAnswer("0000", Check::kCrc16);
  hostsim::Host& host = StartHost(Answering(answer));
  const std::string request = SecureRequest("D1", "A=9801234567", kTid, "B" + std::string(kPan2));
  ASSERT_GT(Dsc(request, HostPort(), "TT", "").result, 10);
  const std::string sent = Text(host.WaitConnections(1).at(0).request);
  const size_t etx = sent.size() - 3;
  ASSERT_EQ(sent[etx], kEtx);
  std::string copy = sent.substr(0, etx);
  copy.replace(copy.find("A=9801234567"), 12, "A" + std::string(11, 'X'));
  copy.replace(copy.find(std::string("B") + kPan2), 17, "B" + std::string(16, 'X'));
  // The password and dongle logon 2 go whole.
  copy.replace(copy.find(Fs("f8")), 3, Fs("XX"));
  copy.replace(copy.find(Fs("f15")), 4, Fs("XXX"));
  const size_t block_at = sent.find("\x11\x11" "HP");
  ASSERT_NE(block_at, std::string::npos);
  char hp[16];
  std::snprintf(hp, sizeof hp, "HP%04zu", etx - block_at);
  const std::vector<std::string> expected = {
      "",
      "[VER ][5.2.1.4][DSC]",
      "[ENCTYPE][20]",
      "[RECV][" + copy + hp + "][TT][]",
      "[VORK][127.0.0.1][" + HostPort() + "][TT][VORK]",
      "[VORK][Storing R Transactions. Store for deleting after Confirm]",
      "[RECV][" + std::to_string(answer.size()) + "][" + Shown(MaskedAnswer(answer, true)) + "]",
  };
  const std::vector<std::string> lines = LogLines();
  const int ver = FindLine("[VER ][5.2.1.4][DSC]");
  ASSERT_GE(ver, 1);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + ver - 1, lines.end()), expected);
}

TEST_F(SecureLog, SkRequestAndPendingReversalHideCardAndBonusNumbers) {
  // A pending sign-block reversal: its copy ends 54 bytes behind the GS.
  const std::string field52 = std::string(32, 'K') + std::string(20, ' ');
  std::string pending_head = RequestHead(SecureRequest("D1", std::string("A") + kPan + "=2812"));
  pending_head = pending_head.substr(0, pending_head.size() - 1) + kGs + "GP" + field52 +
                 std::string("\x00\x04", 2) + "sign" + kEtx;
  const std::string pending = CloseWith(Check::kXmodem, pending_head);
  ArmRecord("VORK", pending);
  const std::string answer = SecureAnswer("0000", Check::kXmodem);
  hostsim::Host& host = StartHost({Answering("REVERSAL-ACK"), Answering(answer)});
  // The POS built the request: the card number in field 2, a bonus card starting '@' in 12.
  const std::string request =
      SecureRequest("D1", std::string("A") + kPan + "=2812", kTid, std::string("@") + kPan2);
  ASSERT_EQ(Sk(request, HostPort(), "TT").result, static_cast<int>(answer.size()));
  EXPECT_EQ(host.WaitConnections(2).size(), 2u);

  std::string pending_copy = pending_head.substr(0, pending_head.find(kGs) + 55);
  pending_copy.replace(pending_copy.find(std::string("A") + kPan), 22, "A" + std::string(21, 'X'));
  pending_copy.replace(pending_copy.find(Fs("f12")), 4, Fs("fXX"));
  pending_copy.replace(pending_copy.find(Fs("f8")), 3, Fs("XX"));
  pending_copy.replace(pending_copy.find(Fs("f15")), 4, Fs("XXX"));
  EXPECT_TRUE(HasLine("[RDAT][" + pending_copy + "]"));
  EXPECT_TRUE(HasLine("[RRCV][12][REVERSAL-ACK]"));

  std::string copy = request.substr(0, request.size() - 3);
  copy.replace(copy.find(std::string("A") + kPan), 22, "A" + std::string(21, 'X'));
  // '@': field 12 and field 13 with the FS between them.
  copy.replace(copy.find(std::string("@") + kPan2), 17 + 4, "@" + std::string(16 + 4, 'X'));
  // The password; dongle logon 2 behind the bonus expiry is field 16.
  copy.replace(copy.find(Fs("f8")), 3, Fs("XX"));
  copy.replace(copy.find(Fs("f16")), 4, Fs("XXX"));
  EXPECT_TRUE(HasLine("[RECV][" + copy + "][TT][VORK]"));
  EXPECT_TRUE(HasLine("[RECV][" + std::to_string(answer.size()) + "][" +
                      Shown(MaskedAnswer(answer, true)) + "]"));
}

TEST_F(SecureLog, BmpRequestCopyEndsAtItsEmvBlockWithTheMarkers) {
  SetIni("VORK", "RFLAG", "N");
  SetKeyDate("20260315");
  const std::string r = SecureRequest("I1", std::string("A") + kPan, kExpandedTid);
  const std::string emv = std::string(1, kFs) + kEm + "EM" + std::string("\x00\x05", 2) + "emv05" + kFs;
  const std::string sign = std::string(1, kGs) + "GP" + std::string(52, 'k') + std::string("\x00\x04", 2) + "sign";
  const std::string head = r.substr(0, r.size() - 3);
  const std::string request = head + emv + sign + kEtx + "zz";
  const std::string answer = SecureAnswer("0000", Check::kCrc16, true);
  StartHost(Answering(answer));
  ASSERT_EQ(Bmp(request, HostPort(), "TT").result, static_cast<int>(answer.size()));
  std::string copy = head;
  copy.replace(copy.find(std::string("A") + kPan), 17, "A" + std::string(16, 'X'));
  copy.replace(copy.find(Fs("f12")), 4, Fs("fXX"));
  copy.replace(copy.find(Fs("f8")), 3, Fs("XX"));
  copy.replace(copy.find(Fs("f15")), 4, Fs("XXX"));
  EXPECT_TRUE(HasLine("[VER ][5.2.1.4][BMP]"));
  EXPECT_TRUE(HasLine("[RECV][" + copy + "EM0005GP0004][TT][VORK]"));
  EXPECT_TRUE(HasLine("[RECV][" + std::to_string(answer.size()) + "][" +
                      Shown(MaskedAnswer(answer, true)) + "]"));
}

// ---------------------------------------------------------------- the scan

TEST_F(SecureLog, EveryScenarioKeepsTheTestCardNumbersOutOfTheLog) {
  ReaderCard(0, CryptoData("22", 100));
  SetKeyDate("20260315");
  const std::string clear = std::string("A") + kPan + "=2812";
  const std::string bonus = std::string("@") + kPan2;
  std::string bad = SecureAnswer("0000", Check::kCrc16);
  bad.back() = static_cast<char>(bad.back() ^ 1);
  hostsim::Host& host = StartHost({Answering(SecureAnswer("0000", Check::kCrc16)),
                                   Answering("REVERSAL-ACK"),
                                   Answering(SecureAnswer("0000", Check::kXmodem)),
                                   Answering(bad, Script::kSecure),
                                   Answering(SecureAnswer("0000", Check::kCrc16, true)),
                                   Answering(SecureAnswer("0000", Check::kCrc16))});
  const std::string port = HostPort();
  // The reader's data in the SECU form, a pending reversal of a clear card, a CRC error, the
  // BMP path and the Byte hand-back.
  EXPECT_GT(Dsc(SecureRequest("D1", "A=9801234567", kTid, bonus), port, "TT").result, 10);
  ArmRecord("VORK", SecureReversal(SecureRequest("D1", clear, kTid, bonus), Check::kXmodem));
  EXPECT_GT(Sk(SecureRequest("D1", clear, kTid, bonus), port, "TT").result, 10);
  SetIni("VORK", "RFLAG", "N");
  SetIni("VORK", "CPORT", "0");
  EXPECT_EQ(Dsc(SecureRequest("D1", clear, kTid, bonus), port, "ND").result, -99);
  SetIni("VORK", "RFLAG", "N");
  EXPECT_GT(Bmp(SecureRequest("D1", clear, kTid, bonus), port, "TT").result, 10);
  SetIni("VORK", "RFLAG", "N");
  EXPECT_GT(Run(Export::kByte, SecureRequest("D1", clear, kTid, bonus), port, "TT").result, 10);
  EXPECT_EQ(host.WaitConnections(6).size(), 6u);
  // The scan itself runs over the day's log when the test ends (the fixture's TearDown); here,
  // that the log holds the scenarios at all.
  const std::string log = LogText();
  EXPECT_NE(log.find("[VER ][5.2.1.4][BMP]"), std::string::npos);
  EXPECT_NE(log.find("Receiving a message - CRC Error"), std::string::npos);
  EXPECT_NE(log.find("[RRCV][12][REVERSAL-ACK]"), std::string::npos);
}

}  // namespace
}  // namespace vork::test
