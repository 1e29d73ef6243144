// The exchange driver of the key=value road and its random-port exchanges, end to end against
// the loopback host: message numbers, port rotation, the reversal stored before sending, the
// masked log copies and the refused short answers.
#include <gtest/gtest.h>
#include <unistd.h>
#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "support/guarded_buffer.h"
#include "support/shop_requests.h"
#include "support/kv_road_fixture.h"
#include "support/process.h"
#include "txn/kv_exchange.h"

namespace vork {
namespace {

using hostsim::Host;
using test::Bytes;
using test::HostAnswer;
using test::kIp;
using test::KvTest;
using test::Numbered;
using test::PlainHost;
using test::SecureHost;
using test::Telegram;
using test::WithTrailer;
using test::kGuardBytes;
using test::kGuardFill;

// Keeps what one driver call left behind. `area` is longer than `capacity` by the guard bytes, so
// `area.size()` must not be taken for the size that the driver was told.
struct DriverRun {
  int result = 0;
  std::vector<uint8_t> area;  // the answer area and its guard bytes
  size_t capacity = 0;
  std::vector<char> error;

  // Copies by count and not up to a NUL, because answers may hold zero bytes. `n` must not exceed
  // the size of the area.
  std::string Answer(size_t n) const { return std::string(area.begin(), area.begin() + n); }
  std::string Error() const { return test::MsgText(error); }
  // The scan starts at `capacity`, the first byte the driver was not given, so an overrun of even
  // one byte shows here unless it wrote the fill value itself.
  bool GuardIntact() const {
    for (size_t i = capacity; i < area.size(); ++i) {
      if (area[i] != kGuardFill) return false;
    }
    return true;
  }
};

DriverRun RunDriver(const std::string& request, int port, int link_type, const char* section,
                    const char* mode, const char* tr_no = "TR0001", size_t capacity = 2048,
                    const char* ip = kIp) {
  DriverRun run;
  run.capacity = capacity;
  run.area.assign(capacity + kGuardBytes, kGuardFill);
  run.error.assign(1024, 0);
  run.result =
      Txn_Exchange(reinterpret_cast<const uint8_t*>(request.data()),
                   static_cast<int>(request.size()), run.area.data(), capacity, run.error.data(),
                   run.error.size() - 1, ip, port, link_type, section, mode, tr_no);
  return run;
}

// A general telegram with the card field, its expiry and 16 more fields, closed with its CRC-16.
std::string ApprovalTelegram(const std::string& card = "@" + test::kCard) {
  std::vector<std::string> f = {"A1234567890###", card, test::kExpiry};
  for (int k = 4; k <= 18; ++k) f.push_back(Numbered("V", k));
  return WithTrailer(Telegram(test::Header(), f));
}

// The request copy as the driver logs it.
std::string MaskedCopy(const std::string& request, char mode = 'Y') {
  std::vector<char> copy(request.size() + 1);
  Txn_MaskRequestCopy(reinterpret_cast<const uint8_t*>(request.data()),
                      static_cast<int>(request.size()), mode, copy.data(), copy.size());
  return copy.data();
}

using KvDriver = KvTest;

// The empty address stops each exchange early, which separates the number, already advanced by
// then, from what must stay as it was: the stored port, the log and the reversal record.
TEST_F(KvDriver, MessageNumberAdvancesBeforeEveryExchangeAlsoWhenTheAddressIsRefused) {
  struct Case {
    const char* before;  // nullptr: no key
    const char* after;
  };
  // The first case needs a section without the key, so it must stay first: later cases write MSGNO
  // into the same section. 9999 wraps to 0001 and not 0000, text that is no number restarts at
  // 0001, and 123456 becomes 123457, of which the last four digits 3457 are kept.
  const Case cases[] = {{nullptr, "0002"}, {"", "0002"},   {"0041", "0042"},
                        {"9999", "0001"},  {"x7", "0001"}, {"123456", "3457"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before == nullptr ? "<none>" : c.before);
    if (c.before != nullptr) SetIni("RT1", "MSGNO", c.before);
    SetIni("RT1", "CPORT", "9004");
    const std::string log_before = LogText();
    const DriverRun run = RunDriver(ApprovalTelegram(), 9000, 0, "RT1", "Y", "T1", 2048, "");
    EXPECT_EQ(run.result, kCallNoIpAddress);
    EXPECT_EQ(run.Error(), kTextNoIpAddress);
    EXPECT_EQ(Ini("RT1", "MSGNO"), c.after);
    EXPECT_EQ(Ini("RT1", "CPORT"), "9004");
    EXPECT_EQ(LogText(), log_before);
    EXPECT_EQ(Record("RT1"), "<none>");
  }
  // A zero port is refused in the same way and also uses up a number: the last case left 3457, so
  // 3458 is expected below.
  const DriverRun no_port = RunDriver(ApprovalTelegram(), 0, 0, "RT1", "Y");
  EXPECT_EQ(no_port.result, kCallNoPortNumber);
  EXPECT_EQ(no_port.Error(), kTextNoPortNumber);
  EXPECT_EQ(Ini("RT1", "MSGNO"), "3458");
  // An empty section is the section "VORK".
  RunDriver(ApprovalTelegram(), 9000, 0, "", "L", "", 2048, "");
  EXPECT_EQ(Ini("VORK", "MSGNO"), "0002");
}

// The stored port is the one used last, and the next exchange takes the one after it within the
// ten ports from the given one. With 9000 given, 9008 leads to 9009 and 9009 wraps to 9000. An
// empty value, 8999 and 9020 are not in the block and lead to 9000.
TEST_F(KvDriver, PortRotationTakesTheNextOfTenPortsAndStoresIt) {
  struct Case {
    const char* cport;
    int used;
  };
  const Case cases[] = {{"", 9000},     {"9000", 9001}, {"9008", 9009},
                        {"9009", 9000}, {"8999", 9000}, {"9020", 9000}};
  // One host serves all the cases, so its connection count grows by one per case and is compared
  // with a running total.
  Host host(SecureHost(HostAnswer("0000")));
  ASSERT_TRUE(host.ok());
  size_t connections = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cport);
    SetIni("RROT", "CPORT", c.cport);
    // The driver dials the port it worked out and the remap leads that port to the host's real
    // one. A wrong choice would therefore miss this case's mapping, and the log still shows the
    // rotated port.
    hooks::Link_SetPortRemap(c.used, host.port());
    const DriverRun run = RunDriver(ApprovalTelegram(), 9000, 0, "RROT", "N", "T9");
    EXPECT_EQ(run.result, static_cast<int>(HostAnswer("0000").size()));
    EXPECT_EQ(Ini("RROT", "CPORT"), std::to_string(c.used));
    EXPECT_EQ(host.WaitConnections(++connections).size(), connections);
    const auto lines = LogLines("[VORK][127.0.0.1]");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "[VORK][127.0.0.1][" + std::to_string(c.used) + "][ADSL][RROT][T9]");
  }
}

TEST_F(KvDriver, LpayModeAndThePlainLinkUseTheGivenPortAndEmptyTheRotation) {
  Host secure(SecureHost(HostAnswer("0000")));
  Host plain(PlainHost(HostAnswer("0000")));
  ASSERT_TRUE(secure.ok() && plain.ok());

  // The given port itself is stored as the last one used. If rotation applied, the driver would
  // move on to another port and miss the host, so a successful exchange proves that the given port
  // was dialled.
  SetIni("VORK", "CPORT", std::to_string(secure.port()));
  const DriverRun lpay = RunDriver(ApprovalTelegram(), secure.port(), 0, "", "L", "");
  EXPECT_GT(lpay.result, 0) << lpay.Error();
  // Emptying the key means that a later rotating exchange in this section starts again at the
  // first port of its block.
  EXPECT_EQ(Ini("VORK", "CPORT"), "");
  auto records = secure.WaitConnections(1);
  ASSERT_EQ(records.size(), 1u);
  // Mode "L" changes the tag that the secured host sees; the secured exchange in mode "N" below is
  // tagged "DSC ".
  EXPECT_EQ(records[0].tag, "LPAY");
  EXPECT_EQ(test::AsString(records[0].request), ApprovalTelegram());

  SetIni("RPL", "CPORT", std::to_string(plain.port()));
  const DriverRun tcp = RunDriver(ApprovalTelegram(), plain.port(), 1, "RPL", "Y", "P1");
  EXPECT_EQ(tcp.result, static_cast<int>(HostAnswer("0000").size()));
  EXPECT_EQ(Ini("RPL", "CPORT"), "");
  EXPECT_EQ(LogLines("[VORK][127.0.0.1]").back(),
            "[VORK][127.0.0.1][" + std::to_string(plain.port()) + "][TCP][RPL][P1]");
}

TEST_F(KvDriver, SecuredAndPlainExchangesGiveTheAnswerBytesExactly) {
  // The explicit length keeps the zero byte inside the field. A driver that treated the answer as
  // a C string would cut it there and fail the size check.
  const std::string answer = HostAnswer("0000", "OK", {{22, std::string("A\0B", 3)}});
  for (int link_type : {0, 1}) {
    SCOPED_TRACE(link_type);
    Host host(link_type == 0 ? SecureHost(answer) : PlainHost(answer));
    ASSERT_TRUE(host.ok());
    const DriverRun run = RunDriver(ApprovalTelegram(), host.port(), link_type, "RX1", "N");
    // This must be an ASSERT: the lines below index the area by the answer's size, which means
    // nothing if the exchange failed.
    ASSERT_EQ(run.result, static_cast<int>(answer.size()));
    EXPECT_EQ(run.Answer(answer.size()), answer);
    EXPECT_EQ(run.area[answer.size()], kGuardFill);  // no NUL behind the answer
    EXPECT_TRUE(run.GuardIntact());
    // Success leaves a single space as the error text, not an empty string, so an emptiness test
    // cannot tell success from failure.
    EXPECT_EQ(run.Error(), " ");
    auto records = host.WaitConnections(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(test::AsString(records[0].request), ApprovalTelegram());
    if (link_type == 0) {
      EXPECT_EQ(records[0].tag, "DSC ");
    }
    // Mode "N" stores nothing.
    EXPECT_EQ(Record("RX1"), "<none>");
  }
}

// Link type 2 is neither the secured link (0) nor the plain one (1). It is refused only after the
// reversal and the transaction number are stored, which lets this test examine the stored record
// without a host.
TEST_F(KvDriver, UnknownLinkTypeInApprovalModeStoresTheReversalAndSendsNothing) {
  const std::string request = ApprovalTelegram();
  const DriverRun run = RunDriver(request, 9000, 2, "RLT", "Y", "TRN-77");
  EXPECT_EQ(run.result, kCallNoLinkType);
  EXPECT_EQ(run.Error(), kTextNoLinkType);
  // The two trailer bytes are cut off first because the changed byte 13 (counted from zero) alters
  // the checksum; `WithTrailer` then closes the changed telegram afresh.
  std::string reversal = request.substr(0, request.size() - 2);
  reversal[13] = 'R';
  EXPECT_EQ(Record("RLT"), WithTrailer(reversal));
  EXPECT_EQ(Trno("RLT"), "TRN-77");
  EXPECT_EQ(LogLines("[VORK][RLT]"),
            std::vector<std::string>{"[VORK][RLT][Storing R Transactions]"});
  // The [SEND] line is written although no connection is made, so its presence in the log does not
  // prove that a request left. The [RECV] line then carries a negative code and no answer bytes.
  EXPECT_EQ(LogLines("[SEND]"), std::vector<std::string>{"[SEND][" + MaskedCopy(request) + "]"});
  EXPECT_EQ(LogLines("[RECV]"), std::vector<std::string>{"[RECV][-1105][]"});
  EXPECT_NE(LogText().find("[VORK][Calculate Message Length]\r\n"), std::string::npos);
}

// The host takes the request and stays silent, so the exchange times out. The record must exist
// even then, since the host may have acted on a request whose answer was lost.
TEST_F(KvDriver, ReversalAndTrnoAreStoredBeforeTheRequestIsSent) {
  Host host(test::SilentHost());
  ASSERT_TRUE(host.ok());
  const std::string request = ApprovalTelegram();
  const DriverRun run = RunDriver(request, host.port(), 1, "RSTO", "Y", "");
  EXPECT_EQ(run.result, kLinkReceiveError);
  EXPECT_EQ(run.Error(), test::kPlainTimeoutText);
  std::string reversal = request.substr(0, request.size() - 2);
  reversal[13] = 'R';
  EXPECT_EQ(Record("RSTO"), WithTrailer(reversal));
  EXPECT_EQ(Trno("RSTO"), "");  // an empty transaction number is stored too
  auto records = host.WaitConnections(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(test::AsString(records[0].request), request);
}

// The limit is ten bytes. A shorter answer gives its length negated as the result: "ABC" returns
// -3 and is logged as [RECV][-3][ABC]. The bytes still reach the caller's area. At n = 10 the same
// host answer counts as a success.
TEST_F(KvDriver, AnswersOfOneToNineBytesAreRefusedWithTheirBytesKept) {
  for (size_t n = 1; n <= 10; ++n) {
    SCOPED_TRACE(n);
    const std::string answer = std::string("ABCDEFGHIJ").substr(0, n);
    Host host(PlainHost(answer));
    ASSERT_TRUE(host.ok());
    const DriverRun run = RunDriver(ApprovalTelegram(), host.port(), 1, "RNAK", "N");
    EXPECT_EQ(run.Answer(n), answer);
    if (n < 10) {
      EXPECT_EQ(run.result, -static_cast<int>(n));
      EXPECT_EQ(run.Error(), kTextRejected);
      EXPECT_EQ(LogLines("[RECV]").back(), "[RECV][-" + std::to_string(n) + "][" + answer + "]");
    } else {
      EXPECT_EQ(run.result, 10);
      EXPECT_EQ(run.Error(), " ");
    }
  }
}

// The area is one byte too small for the answer, the tightest case that must fail. The two links
// report it with different codes and texts, so a caller cannot rely on one code for "too large".
TEST_F(KvDriver, AnswerLargerThanTheCallersAreaFailsAfterSendingWithoutOverrun) {
  const std::string answer = HostAnswer("0000", std::string(100, 'M'));
  struct Case {
    int link_type;
    int result;
    const std::string* text;
  };
  const Case cases[] = {{0, kLinkLengthError, &test::kLengthText},
                        {1, kLinkReceiveError, &test::kPlainReceiveText}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link_type);
    Host host(c.link_type == 0 ? SecureHost(answer) : PlainHost(answer));
    ASSERT_TRUE(host.ok());
    const DriverRun run =
        RunDriver(ApprovalTelegram(), host.port(), c.link_type, "RBIG", "N", "", answer.size() - 1);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.Error(), *c.text);
    EXPECT_TRUE(run.GuardIntact());
    // The same answer fits an area of its own size.
    Host again(c.link_type == 0 ? SecureHost(answer) : PlainHost(answer));
    // Success at exactly the answer's size shows that the driver needs no spare byte for a
    // terminator.
    const DriverRun fits =
        RunDriver(ApprovalTelegram(), again.port(), c.link_type, "RBIG2", "N", "", answer.size());
    EXPECT_EQ(fits.result, static_cast<int>(answer.size()));
    EXPECT_TRUE(fits.GuardIntact());
  }
}

// ---------------------------------------------------------------- the card field of a reversal

std::string CardField(size_t length, const std::string& kind) {
  std::string f = "1" + kind;
  for (size_t i = f.size(); i < length; ++i) f += static_cast<char>('A' + i % 26);
  return f;
}

// Compaction depends on both the kind and the length: 96 bytes are compacted, 95 are not, and an
// unknown kind stays whole at any length tried here. The kind also decides where the 20 kept
// characters start, at 15 for SECU and at 19 for SCMC.
TEST_F(KvDriver, ShrinkCardFieldCompactsEncipheredCardData) {
  struct Case {
    size_t length;
    const char* kind;
    size_t from;  // 0: unchanged
  };
  const Case cases[] = {
      {100, "SECU", 15}, {96, "SCMC", 19}, {95, "SECU", 0}, {120, "ABCD", 0}, {150, "SCMC", 19}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + c.kind);
    const std::string field = CardField(c.length, c.kind);
    const std::string telegram = Telegram(test::Header(), {"A1234567890###", field, "1004", "END"});
    std::vector<uint8_t> buffer(telegram.begin(), telegram.end());
    const int n = Txn_ShrinkCardField(buffer.data(), static_cast<int>(buffer.size()));
    // In an unchanged telegram byte 13 must stay as it was too; the 'R' is set by this function
    // only when it compacts.
    if (c.from == 0) {
      EXPECT_EQ(n, static_cast<int>(telegram.size()));
      EXPECT_EQ(test::AsString(buffer), telegram);
      continue;
    }
    std::string expected =
        Telegram(test::Header(), {"A1234567890###", "n" + field.substr(c.from, 20), "1004", "END"});
    expected[13] = 'R';
    // The new field is 'n' plus 20 characters, 21 in all. A field of 100 bytes thus shortens the
    // telegram by 79, and the returned length is the new one.
    ASSERT_EQ(n, static_cast<int>(telegram.size() - (c.length - 21)));
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + n), expected);
    // The freed tail must be cleared, or the end of the old telegram would remain behind the new
    // one in the buffer.
    EXPECT_EQ(std::string(buffer.begin() + n, buffer.end()), std::string(c.length - 21, '\0'));
  }
}

// The trailer follows directly after the shortened telegram and zeros fill the rest: 100 - 21 = 79
// of them. A reader of the record must therefore not look for the trailer in its last two bytes.
TEST_F(KvDriver, StoredReversalOfCompactedCardDataKeepsTheRequestLength) {
  const std::string field = CardField(100, "SECU");
  const std::string request =
      WithTrailer(Telegram(test::Header(), {"A1234567890###", field, "1004", "END"}));
  RunDriver(request, 9000, 2, "RSHR", "Y");
  std::string shrunk =
      Telegram(test::Header(), {"A1234567890###", "n" + field.substr(15, 20), "1004", "END"});
  shrunk[13] = 'R';
  const std::string record = Record("RSHR");
  ASSERT_EQ(record.size(), request.size());
  EXPECT_EQ(record, WithTrailer(shrunk) + std::string(79, '\0'));
}

// ---------------------------------------------------------------- masked log copies

std::string Masked(const std::string& s) { return std::string(s.size(), 'X'); }

// The index of the n-th FS of a telegram.
size_t FsAt(const std::string& t, int n) {
  size_t at = 0;
  for (int i = 0; i < n; ++i) at = t.find('\x1C', i == 0 ? 0 : at + 1);
  return at;
}
// The telegram with [FS from + skip, FS to) as 'X', for each run.
struct Run {
  int from;
  int skip;  // 2: the field keeps its first character
  int to;
};
std::string XOut(std::string t, const std::vector<Run>& runs) {
  const std::string original = t;
  for (const Run& r : runs) {
    for (size_t i = FsAt(original, r.from) + r.skip; i < FsAt(original, r.to); ++i) t[i] = 'X';
  }
  return t.substr(0, t.find('\0'));
}

TEST_F(KvDriver, RequestCopyMasksTheCardBonusCardAndDongleFields) {
  // The card field with '@' (an expiry follows), a bonus card with '@' in field 13, 18 fields:
  // field 2 keeps '@' and is 'X' up to FS 4, the password (field 9) whole, field 13 up to FS 15,
  // field 17 whole.
  std::vector<std::string> f = {"A1234567890###", "@" + test::kCard, test::kExpiry};
  for (int k = 4; k <= 18; ++k) f.push_back(Numbered("V", k));
  f[8] = test::kPassword;          // field 9
  f[12] = "@" + test::kBonusCard;  // field 13
  f[13] = test::kBonusExpiry;      // field 14
  f[16] = test::kDongle2;          // field 17
  const std::string request = WithTrailer(Telegram(test::Header(), f));
  EXPECT_EQ(MaskedCopy(request), XOut(request, {{2, 2, 4}, {9, 1, 10}, {13, 2, 15}, {17, 1, 18}}));

  // Without the marks: the card up to FS 3, the password field 8, the bonus card field 12, the
  // dongle field 15.
  std::vector<std::string> g = {"A1234567890###", "K" + test::kCard};
  for (int k = 3; k <= 16; ++k) g.push_back(Numbered("V", k));
  g[7] = test::kPassword;
  g[11] = "K" + test::kBonusCard;
  g[14] = test::kDongle2;
  const std::string general = Telegram(test::Header(), g);
  EXPECT_EQ(MaskedCopy(general),
            XOut(general, {{2, 2, 3}, {8, 1, 9}, {12, 2, 13}, {15, 1, 16}}));
  // Mode 'L' masks the card field and the password only.
  EXPECT_EQ(MaskedCopy(general, 'L'), XOut(general, {{2, 2, 3}, {8, 1, 9}}));
  // A bonus card marked '@' is followed by its expiry: the run reaches FS 14, the dongle moves
  // to field 16.
  g[11] = "@" + test::kBonusCard;
  g.insert(g.begin() + 12, test::kBonusExpiry);
  const std::string marked = Telegram(test::Header(), g);
  EXPECT_EQ(MaskedCopy(marked), XOut(marked, {{2, 2, 3}, {8, 1, 9}, {12, 2, 14}, {16, 1, 17}}));

  // The oil-station telegram (header "OL" or "HP"): password field 8, bonus card field 16,
  // dongle field 18.
  std::vector<std::string> o = {"A1234567890###", "K" + test::kCard};
  for (int k = 3; k <= 22; ++k) o.push_back(Numbered("V", k));
  o[7] = test::kPassword;
  o[15] = "K" + test::kBonusCard;
  o[17] = test::kDongle2;
  for (const char* maker : {"OL", "HP"}) {
    const std::string oil = Telegram(test::Header("D1", "0001", maker), o);
    EXPECT_EQ(MaskedCopy(oil), XOut(oil, {{2, 2, 3}, {8, 1, 9}, {16, 2, 17}, {18, 1, 19}}))
        << maker;
  }
  // A telegram that ends with the password: the run goes to the end of the copy.
  const std::string short_one =
      Telegram(test::Header(), {"A1234567890###", "K1", "2", "3", "4", "5", "6", test::kPassword});
  std::string ends = XOut(short_one, {{2, 2, 3}});
  std::fill(ends.begin() + static_cast<std::ptrdiff_t>(FsAt(short_one, 8)) + 1, ends.end(), 'X');
  EXPECT_EQ(MaskedCopy(short_one), ends);
}

TEST_F(KvDriver, RequestCopyFindsTheFieldsWhereTheBuildersPutThem) {
  // Fields 2 .. n of a telegram under the given header and terminal field.
  auto telegram = [](const std::string& header, const std::string& terminal,
                     std::vector<std::string> fields) {
    fields.insert(fields.begin(), terminal);
    return Telegram(header, fields);
  };
  std::vector<std::string> plain = {"K" + test::kCard};
  for (int k = 3; k <= 24; ++k) plain.push_back(Numbered("V", k));
  plain[6] = test::kPassword;  // field 8
  const std::string few = "A1234567890###";  // a terminal field that tells nothing
  struct Case {
    const char* name;
    std::string request;
    KvLayout layout;
    std::vector<vork::Run> runs;
  };
  // Message kind "G9": an expiry follows any card field but a prior date's.
  std::vector<std::string> g9 = plain;
  g9[1] = test::kExpiry;
  g9[6] = "V8";
  g9[7] = test::kPassword;           // field 9
  g9[11] = "K" + test::kBonusCard;  // field 13
  g9[14] = test::kDongle2;          // field 16
  // A bonus card with entry mode 'P' carries its expiry as well.
  std::vector<std::string> bonus_p = plain;
  bonus_p[10] = "P" + test::kBonusCard;  // field 12
  bonus_p[11] = test::kBonusExpiry;
  bonus_p[14] = test::kDongle2;  // field 16
  // The oil-station telegram under the default maker code: bonus card 16, dongle logon 2 18.
  std::vector<std::string> oil = plain;
  oil[14] = "K" + test::kBonusCard;
  oil[16] = test::kDongle2;
  const std::string oil_terminal = "A1234567890" + std::string(19, '#');
  const std::string fixed_terminal = "A1234567890" + std::string(18, '#');
  const Case cases[] = {
      {"G9", telegram(test::Header("G9"), few, g9), KvLayout::kGeneral,
       {{2, 2, 4}, {9, 1, 10}, {13, 2, 14}, {16, 1, 17}}},
      // The fixed record's layout has no "G9" rule.
      {"G9, fixed record", telegram(test::Header("G9"), few, plain), KvLayout::kFixed,
       {{2, 2, 3}, {8, 1, 9}, {12, 2, 13}, {15, 1, 16}}},
      {"bonus card 'P'", telegram(test::Header(), few, bonus_p), KvLayout::kGeneral,
       {{2, 2, 3}, {8, 1, 9}, {12, 2, 14}, {16, 1, 17}}},
      {"oil-station, told by the caller", telegram(test::Header(), few, oil), KvLayout::kOil,
       {{2, 2, 3}, {8, 1, 9}, {16, 2, 17}, {18, 1, 19}}},
      {"oil-station, told by its terminal field", telegram(test::Header(), oil_terminal, oil),
       KvLayout::kUnknown, {{2, 2, 3}, {8, 1, 9}, {16, 2, 17}, {18, 1, 19}}},
      {"fixed record, told by its terminal field",
       telegram(test::Header("G9"), fixed_terminal, plain), KvLayout::kUnknown,
       {{2, 2, 3}, {8, 1, 9}, {12, 2, 13}, {15, 1, 16}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> copy(c.request.size() + 1);
    Txn_MaskRequestCopy(reinterpret_cast<const uint8_t*>(c.request.data()),
                        static_cast<int>(c.request.size()), 'Y', copy.data(), copy.size(),
                        c.layout);
    EXPECT_EQ(std::string(copy.data()), XOut(c.request, c.runs));
  }
}

TEST_F(KvDriver, TelegramsOfTheBuildersTellTheirOwnLayout) {
  // A reversal resent later has only its bytes: they tell the same masks as its request type.
  struct Case {
    const char* name;
    std::string telegram;
    KvLayout layout;
  };
  const Case cases[] = {
      {"general", test::BuildTagged(test::KeyValueRequest("S02=G9;S08=K;")).telegram,
       KvLayout::kGeneral},
      {"oil-station", test::BuildOil(test::KeyValueRequest()).telegram, KvLayout::kOil},
      {"fixed record",
       test::BuildFixed(test::Record({{0, "G9=0ST"}, {6, test::kTid}, {22, "K"},
                                      {23, test::kCard}, {113, test::kPassword}, {148, "K"},
                                      {149, test::kBonusCard}}))
           .telegram,
       KvLayout::kFixed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.telegram.empty());
    auto copy = [&](KvLayout layout) {
      std::vector<char> out(c.telegram.size() + 1);
      Txn_MaskRequestCopy(reinterpret_cast<const uint8_t*>(c.telegram.data()),
                          static_cast<int>(c.telegram.size()), 'Y', out.data(), out.size(), layout);
      return std::string(out.data());
    };
    const std::string told = copy(c.layout);
    EXPECT_EQ(copy(KvLayout::kUnknown), told);
    EXPECT_EQ(told.find(test::kBonusCard), std::string::npos);
    EXPECT_EQ(told.find(test::kPassword), std::string::npos);
  }
}

// Each log line is one write: several processes that log at once never cut each other's lines.
// POSIX only (forked writers); on Windows tests/platform/win32_backend_test.cpp has appenders
// of several threads.
#if !defined(_WIN32)
TEST_F(KvDriver, LogLinesOfProcessesRunningAtOnceStayWhole) {
  constexpr int kProcesses = 4;
  constexpr int kCalls = 150;
  const std::string request = ApprovalTelegram();
  const std::vector<int> codes = test::RunInChildren(kProcesses, [&](int p) {
    const std::string section = Numbered("RP", p);
    for (int i = 0; i < kCalls; ++i) RunDriver(request, 9000, 2, section.c_str(), "N");
    return 0;
  });
  ASSERT_EQ(codes, std::vector<int>(kProcesses, 0));
  const std::string log = LogText();
  int whole = 0, cut = 0;
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find("\r\n", at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    at = end + 2;
    // "[hh:mm:ss][pid]" and the text, nothing else before or within it.
    const size_t head = line.find("][", 1);
    const size_t text = line.find(']', head + 2) + 1;
    const bool stamped = line.size() > 10 && line[0] == '[' && line[9] == ']' && head == 9;
    if (stamped && line.substr(text) == "[VORK][Calculate Message Length]") {
      ++whole;
    } else if (!stamped || line.find("Calculate Message Length") != std::string::npos ||
               line.find("][VORK][", text + 1) != std::string::npos) {
      ++cut;
    }
  }
  EXPECT_EQ(whole, kProcesses * kCalls);
  EXPECT_EQ(cut, 0);
}
#endif

TEST_F(KvDriver, RequestCopyWithoutTheCardFieldsClosingSeparatorIsMaskedToItsEnd) {
  // The literals are split because a hex escape takes in every hex digit that follows: "\x1CA123"
  // would be read as one escape and not as FS and "A123".
  const std::string request = "\x02" + test::Header() +
                              "\x1C"
                              "A123\x1C"
                              "K" +
                              test::kCard + "\x03";
  // With no FS to stop at, the mask runs over the ETX as well, hence one 'X' more than the card
  // has characters. The 'K' stays readable.
  EXPECT_EQ(MaskedCopy(request), "\x02" + test::Header() +
                                     "\x1C"
                                     "A123\x1C"
                                     "K" +
                                     std::string(test::kCard.size() + 1, 'X'));
}

TEST_F(KvDriver, RequestCopyShowsTheEmvAndSignBlocksAsTheirLengths) {
  // The explicit size 6 keeps the zero length byte. The two length bytes hold decimal digits, so
  // 00 18 means 18, matching the 18 'E's that follow, and the log shows it as EM0018.
  const std::string emv = std::string(
                              "\x1C\x19"
                              "EM\x00\x18",
                              6) +
                          std::string(18, 'E') + "\x1C";
  // Here the length comes after 52 bytes of 'k': 00 16 stands for the 16 'S' bytes. Neither part
  // may appear in the copy, only GP0016.
  const std::string sign = std::string(
                               "\x1D"
                               "GP") +
                           std::string(52, 'k') + std::string("\x00\x16", 2) + std::string(16, 'S');
  const std::vector<std::string> f = {"A1234567890###", "K" + test::kCard, "1004"};
  const std::string request = WithTrailer(Telegram(test::Header(), f, emv + sign));
  const std::string head =
      Telegram(test::Header(), {"A1234567890###", "K" + Masked(test::kCard), "1004"});
  // The last byte of `head`, the ETX, is dropped because the copy ends with the block lengths: the
  // separators around the blocks, the ETX and the trailer are not shown.
  EXPECT_EQ(MaskedCopy(request), head.substr(0, head.size() - 1) + "EM0018GP0016");
  // A sign block alone.
  const std::string signed_only = WithTrailer(Telegram(test::Header(), f, sign));
  EXPECT_EQ(MaskedCopy(signed_only), head.substr(0, head.size() - 1) + "GP0016");
}

// Two check values inside the host's answer and fields 33 and 34 must be hidden, while the
// neighbouring fields up to 32, field 35, the ETX and the trailer stay readable.
TEST_F(KvDriver, AnswerCopyMasksTheCardCheckFields) {
  std::map<int, std::string> fields = {{33, "OILCARD33"}, {34, "OILEXP34"}, {35, "END"}};
  std::string answer = HostAnswer("0000", "OK");
  answer = answer.substr(0, answer.size() - 3);  // without ETX and trailer
  for (int k = 30; k <= 35; ++k)
    answer += '\x1C' + (fields.count(k) ? fields[k] : Numbered("F", k));
  answer += "\x03ZZ";
  std::vector<char> copy(answer.size() + 1);
  Txn_MaskAnswerCopy(reinterpret_cast<const uint8_t*>(answer.data()),
                     static_cast<int>(answer.size()), copy.data(), copy.size());
  std::string expected = answer;
  // Each value is replaced by as many 'X', so nothing after it moves. If a value were not in the
  // answer, `replace` would throw on the position npos and the test would fail instead of passing
  // with nothing masked.
  for (const std::string* v : std::initializer_list<const std::string*>{
           &test::kCardCheck, &test::kExpiryCheck, &fields[33], &fields[34]}) {
    const size_t at = expected.find(*v);
    expected.replace(at, v->size(), Masked(*v));
  }
  EXPECT_EQ(std::string(copy.data()), expected);
}

// Comparing with one-element vectors also checks that each line is logged exactly once per
// exchange.
TEST_F(KvDriver, LoggedCopiesAreTheMaskedTelegramAndAnswerByteForByte) {
  const std::string answer = HostAnswer("0000", "OK");
  Host host(SecureHost(answer));
  ASSERT_TRUE(host.ok());
  const std::string request = ApprovalTelegram();
  const DriverRun run = RunDriver(request, host.port(), 0, "RLOG", "Y", "TX");
  ASSERT_EQ(run.result, static_cast<int>(answer.size()));
  std::vector<char> copy(answer.size() + 1);
  Txn_MaskAnswerCopy(reinterpret_cast<const uint8_t*>(answer.data()),
                     static_cast<int>(answer.size()), copy.data(), copy.size());
  EXPECT_EQ(LogLines("[SEND]"), std::vector<std::string>{"[SEND][" + MaskedCopy(request) + "]"});
  EXPECT_EQ(LogLines("[RECV]"), std::vector<std::string>{"[RECV][" + std::to_string(answer.size()) +
                                                         "][" + copy.data() + "]"});
}

// ---------------------------------------------------------------- random ports

int ExpectedRandomPort(int port, int count) {
  std::srand(static_cast<unsigned>(platform::Clock_EpochSeconds()));
  (void)std::rand();
  return port / 10 * 10 + std::rand() % count;
}

TEST_F(KvDriver, RandomPortIsDrawnFromTheBlockWithTheClockSecondAsSeed) {
  const std::string answer = HostAnswer("0000");
  Host host(SecureHost(answer));
  ASSERT_TRUE(host.ok());
  size_t connections = 0;
  for (int count : {10, 3}) {
    for (int second = 0; second < 6; ++second) {
      SCOPED_TRACE(std::to_string(count) + " ports, second " + std::to_string(second));
      SetClock(test::MakeTime(2026, 3, 15, 10, 20, second));
      const int expected = ExpectedRandomPort(9005, count);
      EXPECT_GE(expected, 9000);
      EXPECT_LT(expected, 9000 + count);
      // Only the predicted port leads to the host, so a different draw shows up as a failed
      // exchange.
      hooks::Link_SetPortRemap(expected, host.port());
      std::vector<uint8_t> area(2048, 0);
      std::vector<char> error(1024, 0);
      const std::string request = ApprovalTelegram();
      const int r = Txn_ExchangeRandomPort(
          reinterpret_cast<const uint8_t*>(request.data()), static_cast<int>(request.size()),
          area.data(), area.size(), error.data(), error.size(), kIp, 9005, count, 0, "DSC ");
      EXPECT_EQ(r, static_cast<int>(answer.size()));
      EXPECT_EQ(host.WaitConnections(++connections).size(), connections);
      EXPECT_EQ(LogLines("[SEND][5.2.1.4]").back(),
                "[SEND][5.2.1.4][DSC ][127.0.0.1][" + std::to_string(expected) + "]");
      // This road logs the length alone, with no copy of the answer, unlike the driver's [RECV]
      // line.
      EXPECT_EQ(LogLines("[RECV]").back(), "[RECV][" + std::to_string(r) + "]");
    }
  }
  // Nothing of the driver's state is touched.
  EXPECT_EQ(Ini("VORK", "MSGNO"), "<missing>");
  EXPECT_EQ(Ini("VORK", "CPORT"), "<missing>");
}

// The plain link ignores the count of 10 and dials 9005 itself; only that port is mapped to the
// host.
TEST_F(KvDriver, PlainRandomPortExchangeRunsOnTheGivenPort) {
  const std::string answer = "SHORT";
  Host host(PlainHost(answer));
  ASSERT_TRUE(host.ok());
  hooks::Link_SetPortRemap(9005, host.port());
  std::vector<uint8_t> area(64, 0);
  std::vector<char> error(1024, 0);
  const std::string request = ApprovalTelegram();
  const int r = Txn_ExchangeRandomPort(reinterpret_cast<const uint8_t*>(request.data()),
                                       static_cast<int>(request.size()), area.data(), area.size(),
                                       error.data(), error.size(), kIp, 9005, 10, 1, "DSC ");
  // The driver would return -5 for the same five bytes.
  EXPECT_EQ(r, 5);  // no rule for short answers here
  EXPECT_EQ(std::string(reinterpret_cast<char*>(area.data())), answer);
  EXPECT_EQ(LogLines("[SEND][5.2.1.4]").back(), "[SEND][5.2.1.4][DSC ][127.0.0.1][9005]");
}

TEST_F(KvDriver, RandomPortExchangesReportRefusalsAndLinkFailures) {
  std::vector<uint8_t> area(256, 0);
  std::vector<char> error(1024, 0);
  // The array ends with the literal's NUL, so the length 9 is passed by hand: STX, seven letters
  // and ETX.
  const uint8_t request[] = "\x02REQUEST\x03";
  EXPECT_EQ(Txn_ExchangeRandomPort(request, 9, area.data(), area.size(), error.data(), error.size(),
                                   "", 9000, 10, 0, "DSC "),
            kCallNoIpAddress);
  EXPECT_EQ(test::MsgText(error), kTextNoIpAddress);
  std::fill(error.begin(), error.end(), 0);
  EXPECT_EQ(Txn_SecureExchangeRandomPort(request, 9, area.data(), area.size(), error.data(),
                                         error.size(), kIp, 0, "TCP5"),
            kCallNoPortNumber);
  EXPECT_EQ(test::MsgText(error), kTextNoPortNumber);

  // Nothing listens: the link's text goes to the error buffer too, and to the log.
  std::fill(error.begin(), error.end(), 0);
  // The plain link is used because it dials the given port as it stands; a random draw could leave
  // the port known to be closed.
  const int r =
      Txn_ExchangeRandomPort(request, 9, area.data(), area.size(), error.data(), error.size(), kIp,
                             test::ClosedLoopbackPort(), 10, 1, "DSC ");
  EXPECT_EQ(r, kLinkConnectError);
  EXPECT_EQ(test::MsgText(error), test::kConnectText);
  EXPECT_EQ(LogLines("[Err ]").back(), "[Err ][" + test::kConnectText + "]");

  // The secure one leaves the error buffer alone and logs nothing.
  std::fill(error.begin(), error.end(), 0);
  // The area is cleared so that text left by the previous failure cannot satisfy the check below.
  std::fill(area.begin(), area.end(), 0);
  const std::string log_before = LogText();
  EXPECT_EQ(Txn_SecureExchangeRandomPort(request, 9, area.data(), area.size(), error.data(),
                                         error.size(), kIp, 1, "TCP5"),
            kLinkConnectError);
  EXPECT_EQ(test::MsgText(error), "");
  // On failure the secured call puts the link's text in the answer area, so the result must be
  // checked before the area is read as an answer.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(area.data())).substr(0, 25),
            test::kConnectText.substr(0, 25));
  EXPECT_EQ(LogText(), log_before);
}

// This call takes no count. From 16003 it draws within 16000 to 16009, and both exchanges must hit
// the single mapped port to reach the host.
TEST_F(KvDriver, SecureRandomPortExchangeDrawsFromTheBlockOfTen) {
  const std::string answer = HostAnswer("0000");
  Host host(SecureHost(answer));
  ASSERT_TRUE(host.ok());
  const int expected = ExpectedRandomPort(16003, 10);
  hooks::Link_SetPortRemap(expected, host.port());
  std::vector<uint8_t> area(2048, 0);
  std::vector<char> error(1024, 0);
  const std::string request = ApprovalTelegram();
  // Two calls within the same second draw the same port.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(
        Txn_SecureExchangeRandomPort(reinterpret_cast<const uint8_t*>(request.data()),
                                     static_cast<int>(request.size()), area.data(), area.size(),
                                     error.data(), error.size(), kIp, 16003, "KFTC"),
        static_cast<int>(answer.size()));
  }
  auto records = host.WaitConnections(2);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].tag, "KFTC");
}

}  // namespace
}  // namespace vork
