// The key=value approval family end to end against the loopback host: the request forms and
// every answer form, the reversal stored and settled, the automatic reversal, the refusals
// before sending, the random-port and LPAY variants, the barcode payment in two steps, and the
// masked logs.
#include <gtest/gtest.h>

#include <unistd.h>
#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/guarded_buffer.h"
#include "support/faults.h"
#include "support/shop_requests.h"
#include "support/kv_road_fixture.h"
#include "telegram/answer.h"
#include "txn/kv_exchange.h"
#include "vork.h"

namespace vork {
namespace {

using hostsim::Host;
using test::HostAnswer;
using test::KeyValueRequest;
using test::kIp;
using test::kSection;
using test::kTid;
using test::PlainHost;
using test::SecureHost;
using test::Telegram;
using test::WithTrailer;
using test::kGuardBytes;
using test::kGuardChar;

// Picks the library function that Approve calls. The three share one parameter list, so one helper
// serves them. Vork_Approval_LPAY takes other parameters and is called directly by the tests that
// need it.
enum class Export { kApproval, kBin, kBarcode };

// What one call left behind: the result and both output buffers with the guard bytes behind them.
// The sizes 2,048 and 1,024 are repeated as numbers in the methods below and in Approve, so a
// change of one has to be made in all of them.
struct Call {
  int result = 0;
  std::vector<char> answer;  // 2,048 zeroed bytes, then guard bytes
  std::vector<char> msg;     // 1,024 bytes, then guard bytes

  // Copies n bytes without stopping at a zero byte, so that a raw or fixed answer can be compared
  // whole and the closing zero can be included. For 40 characters of text, Answer(41) gives the
  // text and its '\0'. n must not exceed the size of the buffer.
  std::string Answer(size_t n) const { return std::string(answer.begin(), answer.begin() + n); }
  std::string AnswerText() const {
    return std::string(answer.data(), strnlen(answer.data(), 2048));
  }
  // The length is bounded because Approve fills the buffer with '#': if the library wrote no
  // closing zero, this gives text running on in '#' up to 1,024 characters, and the comparison
  // fails instead of reading on into the guard bytes.
  std::string Msg() const { return std::string(msg.data(), strnlen(msg.data(), 1024)); }
  // Looks at the bytes behind the 2,048 and 1,024 that belong to the library. A buffer made
  // without guard bytes has nothing to look at and counts as intact.
  bool GuardsIntact() const {
    for (size_t i = 2048; i < answer.size(); ++i) {
      if (answer[i] != kGuardChar) return false;
    }
    for (size_t i = 1024; i < msg.size(); ++i) {
      if (msg[i] != kGuardChar) return false;
    }
    return true;
  }
};

// The defaults make a key=value approval with a tagged answer over the plain link, so a test sets
// just what it is about. Link type 1 goes with PlainHost and 0 with SecureHost; port 9000 is a
// filler that tests replace with the port of their host. tid and tr_no are bare pointers: the text
// behind them must live until Approve returns.
struct Args {
  int req_type = 3;
  std::string request = KeyValueRequest();
  std::string sign;
  std::string emv;
  int res_type = 3;
  int port = 9000;
  int link_type = 1;
  const char* tid = kTid;
  const char* tr_no = "TR-0001";
};

// Runs one call on fresh buffers. The answer starts zeroed, but the message area starts full of
// '#', so a test can tell whether the library cleared it: after a success Msg() is one blank and
// msg[1] is '\0', which could not be so if just the blank had been written.
Call Approve(const Args& a, Export which = Export::kApproval) {
  Call c;
  c.answer.assign(2048 + kGuardBytes, kGuardChar);
  std::fill(c.answer.begin(), c.answer.begin() + 2048, 0);
  c.msg.assign(1024 + kGuardBytes, kGuardChar);
  std::fill(c.msg.begin(), c.msg.begin() + 1024, '#');
  // The sign data goes in through a char pointer that is not const, so the call gets its own
  // writable copy and the Args can be used again unchanged.
  std::vector<char> sign(a.sign.begin(), a.sign.end());
  sign.push_back('\0');
  auto fn = which == Export::kApproval ? Vork_Approval
            : which == Export::kBin    ? Vork_Approval_BIN
                                       : Vork_Approval_Barcode;
  c.result = fn(a.req_type, a.request.c_str(), static_cast<int>(a.request.size()), sign.data(),
                a.emv.c_str(), a.res_type, c.answer.data(), c.msg.data(), kIp, a.port, a.link_type,
                a.tid, a.tr_no);
  return c;
}

// The telegram the host must receive for a key=value request: the builder's, with its CRC-16.
std::string ExpectedTelegram(const std::string& request, const char* section = kSection,
                             const char* sign = "", const char* emv = "") {
  // The builder puts the section's current MSGNO into the telegram. Call this before Approve,
  // which moves the number on; afterwards the result would carry the next number and differ from
  // what the host received.
  test::Built b = test::BuildTagged(request, sign, emv, section);
  EXPECT_GT(b.result, 0);
  return WithTrailer(b.telegram);
}

std::string ReversalOf(const std::string& telegram) {
  // Takes off the two trailer bytes, turns the byte behind the two-character message code (offsets
  // 11 and 12) into 'R' and computes the trailer anew, since the changed byte changes the check
  // value. The number at offsets 15 to 18 stays that of the request to be reversed.
  std::string r = telegram.substr(0, telegram.size() - 2);
  r[13] = 'R';
  return WithTrailer(r);
}

std::string Tagged(const std::string& answer, int style, const std::string& pos_tran_no = "") {
  // Uses the library's own parser for the expected text, so the tests show that an export hands on
  // the parser's output for the right style. pos_tran_no must be the S40 value of the request when
  // it had one, as with "POS-77".
  std::vector<char> clear(4096), masked(4096);
  const int n =
      Tlg_ParseTaggedResponse(reinterpret_cast<const uint8_t*>(answer.data()), answer.size(), style,
                              clear.data(), masked.data(), 2048, pos_tran_no);
  return std::string(clear.data(), static_cast<size_t>(n));
}

// An oil-station answer: 37 fields, the card-check values in fields 33 and 34.
std::string OilAnswer() {
  // HostAnswer is given the fields up to 29 here. Fields 30 to 37 are then put in front of the
  // ETX, each behind its own separator 0x1C, and the ETX with whatever follows it is set back at
  // the end.
  std::map<int, std::string> fields;
  for (int k = 20; k <= 29; ++k) fields[k] = test::Numbered("O", k);
  std::string answer = HostAnswer("0000", "OIL", fields);
  const size_t etx = answer.rfind('\x03');
  std::string tail;
  for (int k = 30; k <= 37; ++k) {
    tail += '\x1C';
    tail += k == 33 ? test::kCardCheck : k == 34 ? test::kExpiryCheck : test::Numbered("O", k);
  }
  return answer.substr(0, etx) + tail + answer.substr(etx);
}

// The tests count on a fresh start: RequestsRefusedBeforeAnythingIsSent, for example, expects
// MSGNO to be "<missing>" and no stored reversal after all its refusals, which holds only if no
// earlier test left its own behind.
class KvApproval : public test::KvTest {};

TEST_F(KvApproval, ApprovalGivesTheAnswerTextAndKeepsTheReversal) {
  const std::string answer = HostAnswer("0000", "APPROVED");
  // Both links run in the same data folder, so the second round starts from what the first one
  // stored. This is why the number is read again in each round.
  for (int link_type : {0, 1}) {
    SCOPED_TRACE(link_type);
    Host host(link_type == 0 ? SecureHost(answer) : PlainHost(answer));
    ASSERT_TRUE(host.ok());
    const std::string request = KeyValueRequest("S40=POS-77;");
    const std::string telegram = ExpectedTelegram(request);
    // On the first round the key does not exist yet and the default "0001" is what the telegram
    // must carry; on the second round it is the "0002" left by the first.
    const std::string number_before = Ini(kSection, "MSGNO", "0001");

    Args a;
    a.request = request;
    a.port = host.port();
    a.link_type = link_type;
    const Call c = Approve(a);
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.Msg(), " ");
    EXPECT_EQ(c.msg[1], '\0');  // the first 1,024 bytes were zeroed
    EXPECT_EQ(c.AnswerText(), Tagged(answer, 3, "POS-77"));
    EXPECT_TRUE(c.GuardsIntact());

    auto records = host.WaitConnections(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(test::AsString(records[0].request), telegram);
    EXPECT_EQ(telegram.substr(15, 4), number_before);  // the number from before the advance
    // An approval keeps its reversal so that the sale can still be cancelled later, while AUTOR
    // "NO" says that it must not be sent by itself before the next request.
    EXPECT_EQ(Record(kSection), ReversalOf(telegram));
    EXPECT_EQ(Trno(kSection), "TR-0001");
    EXPECT_EQ(Ini(kSection, "AUTOR"), "NO");
    EXPECT_EQ(LogLines("[VER ]").back(), "[VER ][5.2.1.4]");
  }
  // Two approvals, two advances: 0001 to 0002 on the secure link, 0002 to 0003 on the plain one.
  EXPECT_EQ(Ini(kSection, "MSGNO"), "0003");
}

TEST_F(KvApproval, RefusalGivesTheHostsMessageAndDeletesTheReversal) {
  Host host(PlainHost(HostAnswer("8020", "LIMIT EXCEEDED")));
  ASSERT_TRUE(host.ok());
  Args a;
  a.port = host.port();
  const Call c = Approve(a);
  // The answer code is given back as a number: the text "8020" becomes the result 8020, and "0000"
  // becomes 0. A refused sale has nothing to undo, so its reversal is deleted.
  EXPECT_EQ(c.result, 8020);
  EXPECT_EQ(c.Msg(), "LIMIT EXCEEDED");
  EXPECT_EQ(Record(kSection), "<none>");
  EXPECT_EQ(Trno(kSection), "TR-0001");  // stays until the next approval replaces it
  EXPECT_EQ(LogLines("[VORK][R1234567890][To"),
            std::vector<std::string>{
                "[VORK][R1234567890][To delete R transactions due to Host denied.]"});
  EXPECT_EQ(LogLines("[ERR ]").back(), "[ERR ][8020][LIMIT EXCEEDED]");
  // The stored number still leads to the rollback, which finds nothing to send.
  std::vector<char> msg(1024, 0);
  EXPECT_EQ(Vork_RollBackA(msg.data(), kIp, host.port(), 1, kTid, "TR-0001"), -1);
  EXPECT_EQ(test::MsgText(msg), kTextNoRdata);
}

TEST_F(KvApproval, EveryAnswerForm) {
  const std::string answer = HostAnswer("0000", "OK", {{16, "NOTICE"}, {29, "DG"}});
  // The map gives the offset of each value in the fixed request record, for example the card at 23
  // and its expiry at 60. EveryAnswerForm sends it as request type 2.
  const std::string fixed_request = test::Record({{0, "D1=0ST"},
                                                  {6, kTid},
                                                  {16, "A"},
                                                  {19, "ABC"},
                                                  {22, "@"},
                                                  {23, test::kCard},
                                                  {60, test::kExpiry},
                                                  {66, "000001004"}});
  const std::string oil_request = KeyValueRequest("S01=OL;");

  // 1,238 bytes is the length of the fixed answer record, and the comparison below covers all of
  // it. The masked copies are filled by the same parser calls.
  std::vector<char> record(1238), masked(1238), oil(4096), oil_masked(4096);
  Tlg_ParseFixedResponse(reinterpret_cast<const uint8_t*>(answer.data()), answer.size(),
                         record.data(), masked.data(), record.size());
  const std::string oil_answer = OilAnswer();
  const int oil_n = Tlg_ParseOilResponse(reinterpret_cast<const uint8_t*>(oil_answer.data()),
                                         oil_answer.size(), 6, oil.data(), oil_masked.data(), 2048);
  const std::string fixed(record.begin(), record.end());
  struct Case {
    int req_type;
    const std::string* request;
    int res_type;
    std::string expected;
    bool logged;
  };
  const std::string kv = KeyValueRequest();
  // The answer forms 0 and 9 name no form of their own and fall back on the request: type 3 with 0
  // gives style 3, type 4 with 9 gives style 4. The raw answer of form 1 is the one that writes no
  // [OUT ] line; the other cases add exactly one.
  const Case cases[] = {
      {3, &kv, 1, answer, false},
      {3, &kv, 2, fixed, true},
      {2, &fixed_request, 5, fixed, true},  // 5: the request's own type
      {3, &kv, 3, Tagged(answer, 3), true},
      {4, &kv, 4, Tagged(answer, 4), true},
      {4, &kv, 9, Tagged(answer, 4), true},
      {3, &kv, 0, Tagged(answer, 3), true},
      {6, &oil_request, 6, std::string(oil.data(), static_cast<size_t>(oil_n)), true},
  };
  Host host(PlainHost(answer));
  // The oil-station form needs an answer with 37 fields, so it has its own host; the loop picks it
  // by answer form 6.
  Host oil_host(PlainHost(oil_answer));
  ASSERT_TRUE(host.ok() && oil_host.ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.req_type) + "/" + std::to_string(c.res_type));
    Args a;
    a.req_type = c.req_type;
    a.request = *c.request;
    a.res_type = c.res_type;
    a.port = c.res_type == 6 ? oil_host.port() : host.port();
    // The log grows over the whole loop, so the lines are counted before the call and the
    // difference is checked.
    const size_t out_lines = LogLines("[OUT ]").size();
    const Call call = Approve(a);
    EXPECT_EQ(call.result, 0) << call.Msg();
    EXPECT_EQ(call.Answer(c.expected.size()), c.expected);
    EXPECT_EQ(call.answer[c.expected.size()], '\0');  // exactly that many bytes
    EXPECT_EQ(LogLines("[OUT ]").size(), out_lines + (c.logged ? 1 : 0));
  }
  // The fixed record is logged masked.
  EXPECT_NE(LogText().find("[OUT ][" + std::string(masked.begin(), masked.begin() + 1038)),
            std::string::npos);
}

// Answers that are not telegrams are reported by their length. "ACK05" has 5 characters and gives
// -5 as a rejection; 40 characters of plain text give 40, with the text itself in the answer
// buffer. In both cases the reversal stays stored.
TEST_F(KvApproval, ShortAndPlainTextAnswers) {
  const std::string text(40, 'T');
  // A host given a list plays one entry for each connection, in order, so the order of the Approve
  // calls decides which answer each one gets.
  Host host({PlainHost("ACK05"), PlainHost(text), SecureHost(HostAnswer("0000"))});
  ASSERT_TRUE(host.ok());
  Args a;
  a.port = host.port();
  const Call nak = Approve(a);
  EXPECT_EQ(nak.result, -5);
  EXPECT_EQ(nak.Msg(), kTextRejected);
  EXPECT_EQ(LogLines("[ERR ]").back(), std::string("[ERR ][-5]") + kTextRejected);
  EXPECT_NE(Record(kSection), "<none>");
  EXPECT_EQ(Ini(kSection, "AUTOR"), "NO");

  const Call plain = Approve(a);
  EXPECT_EQ(plain.result, 40);
  EXPECT_EQ(plain.Msg(), kTextSecureTypeError);
  EXPECT_EQ(plain.Answer(41), text + '\0');
  EXPECT_EQ(LogLines("[ERR ]").back(), std::string("[ERR ][") + kTextSecureTypeError + "]");
  EXPECT_NE(Record(kSection), "<none>");
}

TEST_F(KvApproval, AutomaticReversalIsSentBeforeTheNextRequest) {
  const std::string answer = HostAnswer("0000");
  // A request that may have reached the host: AUTOR armed, its reversal stored.
  Host silent(test::SilentHost());
  ASSERT_TRUE(silent.ok());
  Args a;
  a.port = silent.port();
  a.request = KeyValueRequest("S12=5000;");
  // Worked out before the call, because the failed request uses up its number and the reversal has
  // to carry the old one.
  const std::string first = ExpectedTelegram(a.request);
  const Call failed = Approve(a);
  EXPECT_EQ(failed.result, kLinkReceiveError);
  EXPECT_EQ(failed.Msg(), kTextDataReadError);
  EXPECT_EQ(Ini(kSection, "AUTOR"), "YES");
  EXPECT_EQ(LogLines("[ERR ]").back(), std::string("[ERR ][-2099]") + kTextDataReadError);

  // The next request sends that reversal first, then itself.
  Host host(PlainHost(answer));
  ASSERT_TRUE(host.ok());
  a.port = host.port();
  a.request = KeyValueRequest("S12=7000;");
  const Call c = Approve(a);
  EXPECT_EQ(c.result, 0);
  // The order of the connections is the point here: the reversal of the 5000 sale comes first and
  // the 7000 sale second. A host that saw the new sale first would have two open sales for a
  // while.
  auto records = host.WaitConnections(2);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(test::AsString(records[0].request), ReversalOf(first));
  const std::string second = test::AsString(records[1].request);
  EXPECT_NE(second.find("7000"), std::string::npos);
  // By now the stored reversal is that of the new sale. The old one has been settled, and its
  // record was replaced.
  EXPECT_EQ(Record(kSection), ReversalOf(second));
  EXPECT_EQ(Ini(kSection, "AUTOR"), "NO");
}

TEST_F(KvApproval, FailedAutomaticReversalStopsTheNewRequest) {
  // The pending reversal is stored by hand with a telegram no host has seen, which sets up the
  // state after a lost answer without waiting for one.
  const std::string pending = ReversalOf(ExpectedTelegram(KeyValueRequest()));
  StoreRecord(kSection, pending);
  SetIni(kSection, "AUTOR", "YESSIR");  // only the first three characters count
  Host host(test::SilentHost());
  ASSERT_TRUE(host.ok());
  Args a;
  a.port = host.port();
  const Call c = Approve(a);
  EXPECT_EQ(c.result, kLinkReceiveError);
  EXPECT_EQ(c.Msg(), test::kPlainTimeoutText);  // the rollback's own text
  // A failed rollback changes nothing: the same reversal stays stored and armed, so the next call
  // tries it again. The odd value "YESSIR" shows that the key was not even rewritten.
  EXPECT_EQ(Ini(kSection, "AUTOR"), "YESSIR");
  EXPECT_EQ(Record(kSection), pending);
  host.WaitIdle();
  // The one connection is the reversal. No [IN  ] line follows, since the call ends before it logs
  // the new request.
  EXPECT_EQ(host.Accepted(), 1u);
  EXPECT_TRUE(LogLines("[IN  ]").empty());

  // Nothing stored: the rollback gives -1 and the request goes out.
  Rdat_Delete(kSection);
  Host next(PlainHost(HostAnswer("0000")));
  a.port = next.port();
  EXPECT_EQ(Approve(a).result, 0);
  EXPECT_EQ(next.WaitConnections(1).size(), 1u);
  EXPECT_EQ(Ini(kSection, "AUTOR"), "NO");
}

TEST_F(KvApproval, OnlyFailuresAfterSendingArmTheAutomaticReversal) {
  // A secure host whose answer carries 0 in its length field. The request has already gone out
  // when this is noticed, so the outcome is open just as with a silent host.
  hostsim::HostConfig no_length = SecureHost(HostAnswer("0000"));
  no_length.length_field = 0;
  struct Case {
    hostsim::HostConfig host;
    int link_type;
    int result;
    std::string msg;
    const char* autor;
  };
  const Case cases[] = {
      {no_length, 0, kLinkLengthError, test::kLengthText, "YES"},
      {test::SilentHost(), 1, kLinkReceiveError, kTextDataReadError, "YES"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    // Without this, the "YES" left by the case before would make Approve send that reversal first,
    // and the case would see the result of the rollback instead of its own.
    SetIni(kSection, "AUTOR", "NO");
    // Clears the port kept by earlier calls, so the secure link starts at the port of this case's
    // host.
    SetIni(kSection, "CPORT", "");
    Host host(c.host);
    ASSERT_TRUE(host.ok());
    Args a;
    a.port = host.port();
    a.link_type = c.link_type;
    const Call call = Approve(a);
    EXPECT_EQ(call.result, c.result);
    EXPECT_EQ(call.Msg(), c.msg);
    EXPECT_EQ(Ini(kSection, "AUTOR"), c.autor);
    SetIni(kSection, "AUTOR", "NO");
  }
  // Nothing listens: the request never left, AUTOR stays "NO", the reversal is stored.
  Rdat_Delete(kSection);
  Args a;
  a.port = test::ClosedLoopbackPort();
  const Call refused = Approve(a);
  EXPECT_EQ(refused.result, kLinkConnectError);
  EXPECT_EQ(refused.Msg(), test::kConnectText);
  EXPECT_EQ(Ini(kSection, "AUTOR"), "NO");
  EXPECT_NE(Record(kSection), "<none>");
}

TEST_F(KvApproval, RequestsRefusedBeforeAnythingIsSent) {
  Host host(PlainHost(HostAnswer("0000")));
  ASSERT_TRUE(host.ok());
  // A terminal id names the INI section and the stored record. Both this overlong one and "../up"
  // are refused before either is touched.
  const std::string long_id(150, '7');
  struct Case {
    int req_type;
    std::string request;
    std::string sign;
    const char* tid;
    int result;
    const char* msg;
  };
  // Each case must fail in the checks ahead of the link. "S02=D" is 5 bytes long, too short to be
  // a request. With the DSC flag set, "AB  " counts as no sign data just like an empty string.
  const Case cases[] = {
      {5, KeyValueRequest(), "", kTid, kCallRequestTypeError, kTextRequestTypeError},
      {0, KeyValueRequest(), "", kTid, kCallRequestTypeError, kTextRequestTypeError},
      {1, "NOSTX" + KeyValueRequest(), "", kTid, kCallRequestError, kTextRequestError},
      {3, "S02=D", "", kTid, kCallShortRequest, kTextShortRequest},
      // The DSC flag (field 12 behind the expiry) asks for sign data.
      {3, KeyValueRequest("S19=Y;"), "AB  ", kTid, kCallNoSignData, kTextNoSignData},
      {1,
       Telegram(test::Header(),
                {"A", "K1", "V3", "V4", "V5", "V6", "V7", "V8", "V9", "V10", "Y", "V12"}),
       "", kTid, kCallNoSignData, kTextNoSignData},
      // A finished telegram without ETX cannot take sign bytes.
      {1,
       "\x02" + test::Header() +
           "\x1C"
           "A\x1C"
           "K1",
       "1D4750", kTid, kCallRequestError, kTextRequestError},
      {1, "\x02" + std::string(5000, 'L') + "\x03", "", kTid, kCallRequestError, kTextRequestError},
      {3, KeyValueRequest(), "", "../up", kCallRequestError, kTextRequestError},
      {3, KeyValueRequest(), "", long_id.c_str(), kCallRequestError, kTextRequestError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    Args a;
    a.req_type = c.req_type;
    a.request = c.request;
    a.sign = c.sign;
    a.tid = c.tid;
    a.port = host.port();
    const Call call = Approve(a);
    EXPECT_EQ(call.result, c.result);
    EXPECT_EQ(call.Msg(), c.msg);
    EXPECT_EQ(LogLines("[ERR ]").back(), "[ERR ][" + std::to_string(c.result) + "]" + c.msg);
    // A refused request must not use up a number or leave a reversal, otherwise the next call
    // would skip a number or cancel a sale that was never sent.
    EXPECT_EQ(Ini(kSection, "MSGNO"), "<missing>");
    EXPECT_EQ(Record(kSection), "<none>");
  }
  // The refused terminal id touched no INI key.
  EXPECT_EQ(Ini("R../up", "AUTOR"), "<missing>");
  host.WaitIdle();
  // One host serves all the cases, so this single count covers every refusal above.
  EXPECT_EQ(host.Accepted(), 0u);
}

TEST_F(KvApproval, SignDataGoesWhereTheTelegramEnds) {
  // The '$' marks hex text and is no part of the data, so substr(1) drops it before decoding. The
  // 122 hex digits give 61 bytes, and the 56th of them is zero, which matters for the log check at
  // the end.
  const std::string sign_hex = "$1D4750" + std::string(104, '3') + "0004" + "A1B2C3D4";
  const std::string sign_bytes = test::AsString(test::FromHex(sign_hex.substr(1)));
  Host host(PlainHost(HostAnswer("0000")));
  ASSERT_TRUE(host.ok());

  // Key=value text with the DSC flag: the builder appends the sign bytes.
  Args a;
  a.request = KeyValueRequest("S19=Y;");
  a.sign = sign_hex + "   ";  // trailing blanks are cut
  a.port = host.port();
  // Built with the untrimmed request and the trimmed sign text, and before Approve moves the
  // number on. Equal telegrams therefore show that the blanks had no effect.
  const std::string expected = ExpectedTelegram(a.request, kSection, sign_hex.c_str());
  EXPECT_EQ(Approve(a).result, 0);

  // A finished telegram: the sign bytes replace everything from its ETX, the old trailer too.
  const std::string head = Telegram(test::Header(), {"A1234567890###", "K1", "V3", "V4", "V5", "V6",
                                                     "V7", "V8", "V9", "V10", "Y", "V12"});
  Args b;
  b.req_type = 1;
  b.request = head + "QQ";
  b.sign = sign_hex;
  b.port = host.port();
  EXPECT_EQ(Approve(b).result, 0);
  auto records = host.WaitConnections(2);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(test::AsString(records[0].request), expected);
  // head ends in ETX. That byte and the "QQ" behind it give way to the sign bytes, and then a new
  // ETX and a new trailer close the telegram.
  EXPECT_EQ(test::AsString(records[1].request),
            WithTrailer(head.substr(0, head.size() - 1) + sign_bytes + '\x03'));
  // The log takes the sign bytes as text and ends at the first zero byte: 3 bytes from 1D4750 and
  // 52 from the 104 digits are shown, and the zero at offset 55 stops it.
  EXPECT_EQ(LogLines("[SDAT]").back(),
            "[SDAT][" + sign_bytes.substr(0, sign_bytes.find('\0')) + "]");
}

TEST_F(KvApproval, RequestLogCopyMasksCardValuesOfEveryKeyForm) {
  struct Case {
    int req_type;
    std::string request;
    std::string logged;
  };
  const std::string stars16(16, '*');
  // 신용카드번호= 신용유효기간= 보너스카드번호= 보너스카드유효기간= 동글로그온2
  const std::string card_label = "\xBD\xC5\xBF\xEB\xC4\xAB\xB5\xE5\xB9\xF8\xC8\xA3=";
  const std::string expiry_label = "\xBD\xC5\xBF\xEB\xC0\xAF\xC8\xBF\xB1\xE2\xB0\xA3=";
  const std::string bonus_label = "\xBA\xB8\xB3\xCA\xBD\xBA\xC4\xAB\xB5\xE5\xB9\xF8\xC8\xA3=";
  const std::string bonus_expiry_label =
      "\xBA\xB8\xB3\xCA\xBD\xBA\xC4\xAB\xB5\xE5\xC0\xAF\xC8\xBF\xB1\xE2\xB0\xA3=";
  // Unlike the labels above, this one has no '=' at its end. The '=' that follows it counts as
  // part of the value and is masked too: 1 + 15 characters of the dongle value give the 16 stars
  // expected below. The trailing 2 is a literal of its own because it would otherwise be read as
  // part of the hex escape.
  const std::string dongle_label =
      "\xB5\xBF\xB1\xDB\xB7\xCE\xB1\xD7\xBF\xC2"
      "2";
  // The card password's label, "비밀번호" in code page 949, and its value as '*'.
  const std::string password_label = "\xBA\xF1\xB9\xD0\xB9\xF8\xC8\xA3=";
  const std::string stars9(test::kPassword.size(), '*');
  // 200 characters. As request type 1 the copy shows the first 23, then 141 'X' for offsets 23 to
  // 163, then the last 36. The 30-character type 2 request ends inside the masked run, so just 7
  // 'X' follow its first 23.
  const std::string telegram = "\x02" + std::string(199, 'T');
  const Case cases[] = {
      {3, "S02=D1;S09=" + test::kCard + ";S12=1004;", "S02=D1;S09=" + stars16 + ";S12=1004;"},
      {4, "S02=D1;CARDDATA=" + test::kCard + ";S12=1004",
       "S02=D1;CARDDATA=" + stars16 + ";S12=1004"},
      {6,
       "S01=OL;EXPIRE=2812;BCARDDATA=" + test::kBonusCard +
           ";BEXPIRE=2711;DGLOGON2=" + test::kDongle2,
       "S01=OL;EXPIRE=****;BCARDDATA=" + stars16 +
           ";BEXPIRE=****;DGLOGON2=" + std::string(15, '*')},
      {3,
       card_label + test::kCard + ";" + expiry_label + "2812;" + bonus_label + test::kBonusCard +
           ";" + bonus_expiry_label + "2711;" + dongle_label + "=" + test::kDongle2 + ";S12=1",
       card_label + stars16 + ";" + expiry_label + "****;" + bonus_label + stars16 + ";" +
           bonus_expiry_label + "****;" + dongle_label + std::string(16, '*') + ";S12=1"},
      {3, "S21=" + test::kBonusCard + ";S22=2711;S25=" + test::kDongle2 + ";S10=2812",
       "S21=" + stars16 + ";S22=****;S25=" + std::string(15, '*') + ";S10=****"},
      // Names the request reader files under the card rows by their first characters.
      {3, "CARD=" + test::kCard + ";C=" + test::kCard + ";S12=1004",
       "CARD=" + stars16 + ";C=" + stars16 + ";S12=1004"},
      {4, "CARDDAT=" + test::kCard + ";BC=" + test::kBonusCard + ";BE=2711;E=2812;S25=x=" +
              test::kDongle2,
       "CARDDAT=" + stars16 + ";BC=" + stars16 + ";BE=****;E=****;S25=" + std::string(17, '*')},
      {6, "S0=OL;DGLOGON=1;DGLOGON2=" + test::kDongle2 + ";CAS=1",
       "S0=OL;DGLOGON=1;DGLOGON2=" + std::string(15, '*') + ";CAS=1"},
      // The card password (row 16 of both sets) under its full names and by its row.
      {3, "S16=" + test::kPassword + ";S12=1;CARDPASS=" + test::kPassword + ";" + password_label +
              test::kPassword,
       "S16=" + stars9 + ";S12=1;CARDPASS=" + stars9 + ";" + password_label + stars9},
      {4, "CARDP=" + test::kPassword + ";CARDPA=x=1;S13=5",
       "CARDP=" + stars9 + ";CARDPA=***;S13=5"},
      {6, "S01=OL;S16=" + test::kPassword + ";CARDPASS=" + test::kPassword + ";S34=1",
       "S01=OL;S16=" + stars9 + ";CARDPASS=" + stars9 + ";S34=1"},
      {1, telegram, telegram.substr(0, 23) + std::string(141, 'X') + telegram.substr(164)},
      {2, telegram.substr(1, 30), telegram.substr(1, 23) + std::string(7, 'X')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    Args a;
    a.req_type = c.req_type;
    a.request = c.request;
    a.link_type = 2;  // nothing is sent
    a.res_type = 1;
    // The result does not matter, as link type 2 reaches no host. The request is logged before
    // that, and its [IN  ] line is all that is looked at.
    Approve(a);
    EXPECT_EQ(LogLines("[IN  ]").back(),
              "[IN  ][REQTYPE:" + std::to_string(c.req_type) + "][RESTYPE:1][" + c.logged + "]");
  }
  // A fixed request record: the card password and the bonus card are masked too, in both
  // layouts, behind the positional run of each road.
  for (const char* layout : {"01", "TP"}) {
    std::string record = "AAAA" + std::string(layout) + std::string(246, '7');
    // Terminal type "TP", at offsets 4 and 5, widens the password from 16 to 40 characters, and
    // everything behind it moves by 24. The password then lies at 113 to 152 instead of 113 to
    // 128, and the bonus card at 173 to 209 instead of 149 to 185.
    const size_t wide = std::string(layout) == "TP" ? 24 : 0;
    record += std::string(wide, '7');
    for (Export road : {Export::kApproval, Export::kBin}) {
      Args r;
      r.req_type = 2;
      r.request = record;
      r.link_type = 2;
      r.port = test::ClosedLoopbackPort();
      r.res_type = 1;
      Approve(r, road);
      const std::string line = LogLines("[IN  ]").back();
      // The text searched for is 13 characters long, so at is the place of the request's first
      // character in the log line, and at + i is its offset i.
      const size_t at = line.find("][RESTYPE:1][") + 13;
      for (size_t i = 113; i < 129 + wide; ++i) EXPECT_EQ(line[at + i], 'X') << layout << " password " << i;
      for (size_t i = 149 + wide; i < 186 + wide; ++i) EXPECT_EQ(line[at + i], 'X') << layout << " bonus " << i;
    }
  }
  // Vork_Approval_BIN masks characters 23 to 63 of a request that is not key=value text.
  Args b;
  b.req_type = 1;
  b.request = telegram;
  b.port = test::ClosedLoopbackPort();
  Approve(b, Export::kBin);
  EXPECT_EQ(LogLines("[IN  ]").back(), "[IN  ][REQTYPE:1][RESTYPE:3][" + telegram.substr(0, 23) +
                                           std::string(41, 'X') + telegram.substr(64) + "]");
}

TEST_F(KvApproval, BcQrRequestIsAnsweredByTheLibrary) {
  const std::string qr = "hQVDUFYwMQ" + std::string(40, '!');
  const std::string request = "S02=D1;S04=ST;S05=1234567;S06=B T;S08=B;S09=" + qr + ";S12=1004";
  Host host(PlainHost(HostAnswer("0000")));
  ASSERT_TRUE(host.ok());
  Args a;
  a.request = request;
  a.port = host.port();
  const Call c = Approve(a);
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.Msg(), kTextBcQrLocal);
  // 42 characters reach just to the third digit of R06. R05 and R06 repeat S04 and the start of
  // S05 from the request, so the caller gets an answer of the usual shape although no host was
  // asked.
  EXPECT_EQ(c.AnswerText().substr(0, 42), "R01=D1;R02=q;R03=A;R04=0000;R05=ST;R06=123");
  EXPECT_NE(c.AnswerText().find(";R07=9999;"), std::string::npos);
  EXPECT_EQ(Ini(kSection, "MSGNO"), "<missing>");

  // The same request on the BIN road is not answered locally but refused, and here too nothing
  // reaches the host.
  const Call bin = Approve(a, Export::kBin);
  EXPECT_EQ(bin.result, kCallRequestDataError);
  EXPECT_EQ(bin.Msg(), kTextRequestDataError);
  host.WaitIdle();
  EXPECT_EQ(host.Accepted(), 0u);
}

int ExpectedRandomPort(int port) {
  // Repeats the library's draw step by step: seed with the current second, throw away the first
  // number, use the second one as the last digit. 9005 / 10 * 10 is 9000, so the result lies
  // between 9000 and 9009. It matches the library's port as long as both see the same second. It
  // also reseeds the process-wide generator.
  std::srand(static_cast<unsigned>(platform::Clock_EpochSeconds()));
  (void)std::rand();
  return port / 10 * 10 + std::rand() % 10;
}

TEST_F(KvApproval, BinSendsOnceOnARandomPortWithoutAnyReversal) {
  Host host({SecureHost("DEN"), SecureHost(HostAnswer("8020", "REFUSED"))});
  ASSERT_TRUE(host.ok());
  // The test host listens on a port of its own, not on one near 9005. The remap leads the port
  // that the library is going to draw to that host.
  hooks::Link_SetPortRemap(ExpectedRandomPort(9005), host.port());
  // With "YES", Vork_Approval would look for a reversal to send first. The value must still stand
  // at the end, which shows that this road leaves the key alone.
  SetIni(kSection, "AUTOR", "YES");
  Args a;
  a.port = 9005;
  a.link_type = 0;
  const Call denied = Approve(a, Export::kBin);
  // This road gives the length of a short answer as a positive number, 3 for "DEN", where
  // Vork_Approval gives a negative one such as -5 for "ACK05". Callers cannot treat the two
  // results alike.
  EXPECT_EQ(denied.result, 3);
  EXPECT_EQ(denied.Msg(), kTextHostDenied);
  EXPECT_EQ(LogLines("[ERR ]").back(), std::string("[ERR ][") + kTextHostDenied + "]");

  const Call refused = Approve(a, Export::kBin);
  EXPECT_EQ(refused.result, 0);  // the answer code is not looked at
  EXPECT_EQ(refused.Msg(), " ");
  EXPECT_EQ(refused.AnswerText(), Tagged(HostAnswer("8020", "REFUSED"), 3));
  auto records = host.WaitConnections(2);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].tag, "DSC ");
  const std::string telegram = test::AsString(records[1].request);
  // No MSGNO advance, no reversal, AUTOR neither read nor written.
  EXPECT_EQ(telegram.substr(15, 4), "0001");
  EXPECT_EQ(Ini(kSection, "MSGNO"), "<missing>");
  EXPECT_EQ(Record(kSection), "<none>");
  EXPECT_EQ(Ini(kSection, "AUTOR"), "YES");
  // Its own log lines, masked by the driver's rules.
  std::vector<char> copy(telegram.size() + 1);
  Txn_MaskRequestCopy(reinterpret_cast<const uint8_t*>(telegram.data()),
                      static_cast<int>(telegram.size()), 'Y', copy.data(), copy.size());
  EXPECT_EQ(LogLines("[SEND][\x02").back(), "[SEND][" + std::string(copy.data()) + "]");
}

TEST_F(KvApproval, LpaySendsTheTelegramAsGivenUnderItsTag) {
  const std::string telegram =
      WithTrailer(Telegram(test::Header(), {"A1234567890###", "K" + test::kCard, "1004", "END"}));
  const std::string answer = HostAnswer("8020", "NOT LOOKED AT");
  Host host({SecureHost(answer), test::SilentHost(hostsim::Script::kSecure),
             PlainHost("PLAINTEXT ANSWER")});
  ASSERT_TRUE(host.ok());
  // Any value but an empty one would do: it lets the check after the first call show that a
  // success clears the key.
  SetIni("VORK", "CPORT", "9");
  // Calls the LPAY road with cleared buffers each time, so nothing from an earlier answer can pass
  // for a new one. This road takes no terminal id and keeps its state in the section "VORK", which
  // is why the checks below read that one.
  auto lpay = [&](int link_type, std::vector<char>& answer_out, std::vector<char>& msg) {
    answer_out.assign(16000, 0);
    msg.assign(1024, 0);
    std::vector<char> sign(1, '\0');
    return Vork_Approval_LPAY(telegram.c_str(), static_cast<int>(telegram.size()), sign.data(),
                              "unused", answer_out.data(), msg.data(), kIp, host.port(), link_type,
                              "LP-1");
  };
  std::vector<char> out, msg;
  EXPECT_EQ(lpay(0, out, msg), 0);
  EXPECT_EQ(std::string(out.data(), answer.size()), answer);
  EXPECT_EQ(test::MsgText(msg), " ");
  auto records = host.WaitConnections(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].tag, "LPAY");
  EXPECT_EQ(test::AsString(records[0].request), telegram);  // its own trailer, nothing added
  // The number moves on although the telegram goes out exactly as given and does not take its
  // number from here.
  EXPECT_EQ(Ini("VORK", "MSGNO"), "0002");
  EXPECT_EQ(Ini("VORK", "CPORT"), "");
  EXPECT_EQ(Ini("VORK", "AUTOR"), "NO");
  EXPECT_EQ(Record("VORK"), "<none>");

  EXPECT_EQ(lpay(0, out, msg), kLinkReceiveError);
  EXPECT_EQ(test::MsgText(msg), kTextDataReadError);
  // A lost answer arms AUTOR on this road as well, but no reversal is stored. The next call
  // therefore goes straight out with its own telegram and sets the key back to "NO".
  EXPECT_EQ(Ini("VORK", "AUTOR"), "YES");

  EXPECT_EQ(lpay(1, out, msg), 16);
  EXPECT_EQ(test::MsgText(msg), kTextSecureTypeError);
  EXPECT_EQ(std::string(out.data()), "PLAINTEXT ANSWER");
  EXPECT_EQ(Ini("VORK", "AUTOR"), "NO");

  msg.assign(1024, 0);
  std::vector<char> sign(1, '\0');
  // The literal is split because A, B and C are hex digits: written in one piece, "\x02ABC" would
  // be a single escape. The telegram is 4 bytes long and so refused as too short.
  EXPECT_EQ(Vork_Approval_LPAY("\x02"
                               "ABC",
                               4, sign.data(), "", out.data(), msg.data(), kIp, host.port(), 0, ""),
            kCallShortRequest);
  EXPECT_EQ(test::MsgText(msg), kTextShortRequest);
}

// ---------------------------------------------------------------- the barcode payment

// The first answer of a barcode payment: R22 holds the payment data.
std::string BarcodeAnswer(const std::string& chain) {
  // Answer field 16 comes out as R22. It carries a chain of items such as N01=I1#, each closed by
  // '#', from which the second request is made.
  return HostAnswer("0000", "BARCODE", {{16, chain}});
}

TEST_F(KvApproval, BarcodePaymentRunsTwoApprovalsWithThePaymentData) {
  const std::string chain =
      "N01=I1#N02=I4#N03=CU#N04=A001#N05=A#N06=" + test::kCard + "=2812#N07=$19454D0003AABBCC#";
  // One entry for each step: the first connection gets the payment data, the second gets the real
  // approval, and the second answer is the one the caller sees.
  Host host({PlainHost(BarcodeAnswer(chain)), PlainHost(HostAnswer("0000", "PAID"))});
  ASSERT_TRUE(host.ok());
  const std::string request = "S02=D1;S04=ST;S05=1234567890;S06=B T;S08=B;S09=BARCODE123;S12=5000";
  Args a;
  a.request = request;
  a.port = host.port();
  const Call c = Approve(a, Export::kBarcode);
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.AnswerText(), Tagged(HostAnswer("0000", "PAID"), 3));
  auto records = host.WaitConnections(2);
  ASSERT_EQ(records.size(), 2u);
  // First: message code D1 and amount 0, the later items overriding.
  const std::string first = test::AsString(records[0].request);
  EXPECT_EQ(first.substr(11, 2), "D1");
  EXPECT_EQ(test::Fields(first)[4], "0");
  // Second: the items of the chain, the chip data of N07 as the EMV block.
  const std::string second_request =
      request + ";S02=I1;S04=CU;S06=A00;S07=10B;S08=A;S09=" + test::kCard + "=2812;";
  // The payment has moved the number on, so the one that the second telegram carried is set back
  // before the builder runs. Otherwise the expected telegram would differ in its number and its
  // trailer.
  SetIni(kSection, "MSGNO", test::AsString(records[1].request).substr(15, 4));
  const std::string expected =
      test::BuildTagged(second_request, "", "$19454D0003AABBCC", kSection).telegram;
  EXPECT_EQ(test::AsString(records[1].request), WithTrailer(expected));
  const std::vector<std::string> res1 = LogLines("[ResMsg1]");
  ASSERT_EQ(res1.size(), 1u);
  EXPECT_NE(res1[0].find(";R22=" + std::string(chain.size(), 'X') + ";R23="), std::string::npos);
  EXPECT_EQ(LogLines("[ResMsg2]").size(), 1u);
  EXPECT_EQ(LogLines("[APPROVAL_BARCODE]"),
            (std::vector<std::string>{"[APPROVAL_BARCODE][1st]", "[APPROVAL_BARCODE][2st]"}));
}

TEST_F(KvApproval, BarcodeChainRulesForTheSecondRequest) {
  struct Case {
    std::string request_extra;
    std::string chain;
    std::string appended;  // "" : no second request
    std::string emv;
  };
  // In the third case N03=40 becomes S04, N05 S08 and N06 S09, N07 goes into the EMV block, and
  // N08 is passed over. N04=AB fits into S06 and adds no S07. Empty items add nothing except N04,
  // which still gives an empty S06 in the second case.
  const Case cases[] = {
      // A caller's S02 that is not D1 keeps its code; N04 of three characters; no N07.
      {";S02=D4x", "N01=I1#N02=I4#N03=#N04=ABC#N05=#N06=#N07=#", "", ""},
      {"", "N01=I1#N02=#N03=#N04=#N05=#N06=#N07=#", ";S02=I1;S06=;", ""},
      {"", "N01=I1#N02=#N03=40#N04=AB#N05=Z#N06=T2#N07=$1945#N08=Q#",
       ";S02=I1;S04=40;S06=AB;S08=Z;S09=T2;", "$1945"},
      // No N02 marker: N01 is not found.
      {"", "N01=I1#N03=CU#", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chain);
    Host host({PlainHost(BarcodeAnswer(c.chain)), PlainHost(HostAnswer("0000", "PAID"))});
    ASSERT_TRUE(host.ok());
    const std::string request = "S04=ST;S06=B T;S12=5000" + c.request_extra;
    Args a;
    a.request = request;
    a.port = host.port();
    const Call call = Approve(a, Export::kBarcode);
    EXPECT_EQ(call.result, 0);
    host.WaitIdle();
    if (c.appended.empty()) {
      EXPECT_EQ(host.Accepted(), 1u);
      // Without a second step the first answer goes to the caller as it is, with the chain still
      // in R22.
      EXPECT_EQ(call.AnswerText(), Tagged(BarcodeAnswer(c.chain), 3));
      continue;
    }
    auto records = host.WaitConnections(2);
    ASSERT_EQ(records.size(), 2u);
    SetIni(kSection, "MSGNO", test::AsString(records[1].request).substr(15, 4));
    const std::string expected =
        test::BuildTagged(request + ";" + c.appended.substr(1), "", c.emv.c_str(), kSection)
            .telegram;
    EXPECT_EQ(test::AsString(records[1].request), WithTrailer(expected));
  }
}

TEST_F(KvApproval, NonBarcodeRequestIsOneApproval) {
  Host host(PlainHost(HostAnswer("0000")));
  ASSERT_TRUE(host.ok());
  Args a;
  // S06 is "B X" here and "B T" in the two-step payments. The amount of 5000 is sent at once, not
  // replaced by 0 as in the first step of a barcode payment.
  a.request = "S04=ST;S06=B X;S12=5000";
  a.port = host.port();
  const std::string expected = ExpectedTelegram(a.request);
  EXPECT_EQ(Approve(a, Export::kBarcode).result, 0);
  auto records = host.WaitConnections(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(test::AsString(records[0].request), expected);
  EXPECT_EQ(LogLines("[APPROVAL_BARCODE]").back(), "[APPROVAL_BARCODE][CHANGE NOMAL APPROVAL]");
}

// ---------------------------------------------------------------- the reversal before sending

// POSIX only: the store is made to fail by RLIMIT_FSIZE, which Windows has no cheap form of.
#if !defined(_WIN32)
TEST_F(KvApproval, ReversalThatCannotBeStoredStopsTheRequestAndNoOlderOneIsResent) {
  // Files cannot grow past 1,024 bytes: a request whose reversal record is larger, or a vork.ini
  // that is larger already, so that AUTOR cannot be armed.
  struct Case {
    const char* name;
    std::string request;
    std::string ini_padding;
  };
  // The first case makes the reversal record itself too large for the limit, the second makes
  // vork.ini too large before the limit is set. So each of the two writes ahead of sending fails
  // once.
  const Case cases[] = {
      {"record", KeyValueRequest("S26=" + std::string(900, 'E') + ";"), ""},
      {"AUTOR", KeyValueRequest(), std::string(1100, 'P')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An approved sale leaves its reversal stored.
    Host approved(PlainHost(HostAnswer("0000")));
    ASSERT_TRUE(approved.ok());
    Args sale;
    sale.port = approved.port();
    ASSERT_EQ(Approve(sale).result, 0);
    ASSERT_NE(Record(kSection), "<none>");
    SetIni("PAD", "PAD", c.ini_padding);

    // The next request cannot keep its reversal: it is not sent, and the sale's reversal is not
    // left behind to be resent in its place.
    Host silent(test::SilentHost());
    ASSERT_TRUE(silent.ok());
    Args next;
    next.request = c.request;
    next.port = silent.port();
    Call refused;
    {
      test::ScopedFileSizeLimit limit(1024);
      refused = Approve(next);
    }
    EXPECT_EQ(refused.result, kCallRdataStoreError);
    EXPECT_EQ(refused.Msg(), kTextRdataStoreError);
    silent.WaitIdle();
    EXPECT_EQ(silent.Accepted(), 0u);
    // The older reversal has to go before the new one is stored. If it stayed, a later automatic
    // reversal would cancel the approved sale in place of the request that failed.
    EXPECT_EQ(Record(kSection), "<none>");
    // Compared with "YES" and not for equality with "NO", because in the second case vork.ini
    // could not be written at all.
    EXPECT_NE(Ini(kSection, "AUTOR"), "YES");
    SetIni("PAD", "PAD", "");

    // So the request after it goes out alone.
    Host after(PlainHost(HostAnswer("0000")));
    ASSERT_TRUE(after.ok());
    Args third;
    third.port = after.port();
    EXPECT_EQ(Approve(third).result, 0);
    after.WaitIdle();
    EXPECT_EQ(after.Accepted(), 1u);
  }
}
#endif

TEST_F(KvApproval, DataFolderThatCannotBeHadRefusesBeforeSending) {
  const std::string product = home_->documents() + "/VORK";
  // A plain file takes the place of the product folder, so the folder can be neither used nor
  // made. What may already be there has to be removed first, or the file could not be written.
  std::filesystem::remove_all(product);
  test::WriteFileText(product, "not a folder");
  Host host(PlainHost(HostAnswer("0000")));
  ASSERT_TRUE(host.ok());
  Args a;
  a.port = host.port();
  const Call c = Approve(a);
  EXPECT_EQ(c.result, kCallNoDataFolder);
  EXPECT_EQ(c.Msg(), kTextNoDataFolder);
  host.WaitIdle();
  EXPECT_EQ(host.Accepted(), 0u);
}

// POSIX only: a forked child killed (kill -9) while it waits for the answer; Windows has no cheap
// form of a forked child killed at that point.
#if !defined(_WIN32)
// A child process forked while this process has no other thread (a fork beside running host
// threads can leave the child stuck on a lock one of them held): it waits for the port of the
// host that the parent starts afterwards, then ends with body(port)'s result.
class PortChild {
 public:
  template <typename Body>
  explicit PortChild(Body body) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // The child gives up its own copy of the writing end. With it open, its read would wait
      // forever when the parent goes away without writing; this way it sees the end of the pipe
      // and leaves with 2.
      close(fds[1]);
      int port = 0;
      const bool got = read(fds[0], &port, sizeof port) == static_cast<ssize_t>(sizeof port);
      // _exit ends the child at once, without exit handlers and without flushing output buffers
      // copied from the test program, so the child cannot report results a second time.
      _exit(got ? body(port) : 2);
    }
    close(fds[0]);
    to_child_ = fds[1];
  }
  ~PortChild() {
    // A child that was never told to go on sees the pipe close and ends with status 2. The
    // destructor does not wait for it; collecting the child with waitpid is up to the test.
    if (to_child_ >= 0) close(to_child_);
  }
  PortChild(const PortChild&) = delete;
  PortChild& operator=(const PortChild&) = delete;
  pid_t pid() const { return pid_; }
  // Lets the child go on against the host at port.
  bool Go(int port) {
    const bool sent = write(to_child_, &port, sizeof port) == static_cast<ssize_t>(sizeof port);
    close(to_child_);
    // Marks the pipe as closed, so the destructor does not close the same number again when
    // another file may already have it. Go is therefore good for one call.
    to_child_ = -1;
    return sent;
  }

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
};

TEST_F(KvApproval, RequestOfAProcessKilledBeforeItsAnswerIsReversedByTheNextProcess) {
  Args first;
  first.request = KeyValueRequest("S12=5000;");
  const std::string sent = ExpectedTelegram(first.request);
  // The child waits for the answer as long as the link really does; it is killed meanwhile.
  PortChild killed([&](int port) {
    hooks::Link_ResetWaits();
    first.port = port;
    return Approve(first).result == 0 ? 0 : 1;
  });
  ASSERT_GT(killed.pid(), 0);
  int status = 0;
  {
    // The host lives in this inner block so that its threads are gone before the second child is
    // forked below, as PortChild requires.
    Host silent(test::SilentHost());
    ASSERT_TRUE(silent.ok());
    ASSERT_TRUE(killed.Go(silent.port()));
    // Waits at most 500 times 10 ms, 5 seconds, for the child to connect. The check after the loop
    // tells a slow child from one that got through.
    for (int i = 0; i < 500 && silent.Accepted() == 0; ++i) usleep(10 * 1000);
    ASSERT_EQ(silent.Accepted(), 1u);
    usleep(300 * 1000);  // the request crosses the loopback connection
    kill(killed.pid(), SIGKILL);
    // Waits until the child is really gone, so that the files read below are its final state and
    // no process is left over.
    ASSERT_EQ(waitpid(killed.pid(), &status, 0), killed.pid());
    ASSERT_TRUE(WIFSIGNALED(status));
    auto received = silent.WaitConnections(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(test::AsString(received[0].request), sent);
  }
  // Both were on disk before the wait for the answer began, and so outlive the process. If they
  // were written after the answer or at exit, the kill would have lost them and the sale would
  // stay open at the host.
  EXPECT_EQ(Ini(kSection, "AUTOR"), "YES");
  EXPECT_EQ(Record(kSection), ReversalOf(sent));

  // A new process: its request sends that reversal first.
  Args second;
  second.request = KeyValueRequest("S12=7000;");
  PortChild next([&](int port) {
    second.port = port;
    return Approve(second).result == 0 ? 0 : 1;
  });
  ASSERT_GT(next.pid(), 0);
  Host host(PlainHost(HostAnswer("0000")));
  ASSERT_TRUE(host.ok());
  ASSERT_TRUE(next.Go(host.port()));
  ASSERT_EQ(waitpid(next.pid(), &status, 0), next.pid());
  ASSERT_TRUE(WIFEXITED(status));
  // The result of Approve comes back just as the exit status: 0 for an approval, 1 for anything
  // else, and 2 if the port never arrived.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  auto records = host.WaitConnections(2);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(test::AsString(records[0].request), ReversalOf(sent));
  EXPECT_NE(test::AsString(records[1].request).find("7000"), std::string::npos);
  EXPECT_EQ(Ini(kSection, "AUTOR"), "NO");
}
#endif

TEST_F(KvApproval, ArmedOnlyWhileTheOutcomeIsOpen) {
  // Seen from the host: AUTOR is "YES" once the request is on its way, whatever comes after.
  struct Case {
    hostsim::HostConfig host;
    int link_type;
    int result;
    const char* autor;
  };
  const Case cases[] = {
      {PlainHost(HostAnswer("0000")), 1, 0, "NO"},
      {PlainHost(HostAnswer("8020", "REFUSED")), 1, 8020, "NO"},
      {PlainHost("\x15\x15\x15"), 1, -3, "NO"},
      {test::SilentHost(), 1, kLinkReceiveError, "YES"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    // The case before may have left "YES"; with that, the first connection would be its reversal
    // and the watcher would see the wrong request.
    SetIni(kSection, "AUTOR", "NO");
    hostsim::HostConfig config = c.host;
    config.answer_delay_ms = 300;  // long enough for the look from outside
    Host host(config);
    ASSERT_TRUE(host.ok());
    std::string seen;
    // Looks at AUTOR from a second thread while Approve waits. It polls for up to 1 second until
    // the host has a connection, waits 50 ms more and then reads the key, well within the 300 ms
    // before the answer. Shortening the delay or lengthening the pause brings the two close
    // together.
    std::thread watcher([&] {
      for (int i = 0; i < 200 && host.Accepted() == 0; ++i) usleep(5 * 1000);
      usleep(50 * 1000);
      seen = Ini(kSection, "AUTOR");
    });
    Args a;
    a.port = host.port();
    a.link_type = c.link_type;
    EXPECT_EQ(Approve(a).result, c.result);
    // The thread writes seen, so it must have ended before seen is read.
    watcher.join();
    EXPECT_EQ(seen, "YES");
    EXPECT_EQ(Ini(kSection, "AUTOR"), c.autor);
  }
}

TEST_F(KvApproval, ReversalRefusedWithASingleNakStaysArmedAndStopsTheRequest) {
  const std::string pending = ReversalOf(ExpectedTelegram(KeyValueRequest()));
  StoreRecord(kSection, pending);
  SetIni(kSection, "AUTOR", "YES");
  Host host(PlainHost("\x15"));
  ASSERT_TRUE(host.ok());
  Args a;
  a.port = host.port();
  const Call c = Approve(a);
  // A rollback also gives -1 when nothing is stored, and then the request goes ahead. Here the
  // record is still there, so -1 alone must not be taken as leave to send: the stored reversal and
  // the text tell the two apart.
  EXPECT_EQ(c.result, -1);
  EXPECT_EQ(c.Msg(), kTextRejected);
  host.WaitIdle();
  EXPECT_EQ(host.Accepted(), 1u);  // the reversal alone
  EXPECT_EQ(Record(kSection), pending);
  EXPECT_EQ(Ini(kSection, "AUTOR"), "YES");
  EXPECT_TRUE(LogLines("[IN  ]").empty());
}

// ---------------------------------------------------------------- the request as given

TEST_F(KvApproval, RequestsAreReadNoFurtherThanTheGivenLength) {
  test::GuardedPage page;
  ASSERT_TRUE(page.ok());
  Host host(PlainHost(HostAnswer("0000")));
  ASSERT_TRUE(host.ok());
  const std::string telegram = Telegram(test::Header(), {"A1234567890###", "K1004", "1004"});
  size_t sent = 0;
  for (Export road : {Export::kApproval, Export::kBarcode}) {
    // The telegram's last byte is the last readable one.
    Call c;
    c.answer.assign(2048, 0);
    c.msg.assign(1024, 0);
    // Reading one byte past the telegram leaves the readable page and ends the test program, so a
    // search for a closing zero would show at once. The length given must be the only bound.
    char* request = page.Place(telegram);
    auto fn = road == Export::kApproval ? Vork_Approval : Vork_Approval_Barcode;
    c.result = fn(1, request, static_cast<int>(telegram.size()), nullptr, "", 1, c.answer.data(),
                  c.msg.data(), kIp, host.port(), 1, kTid, "TR");
    EXPECT_EQ(c.result, 0);
    // The host counts connections over the whole test, so the second road waits for two and looks
    // at the last one.
    auto records = host.WaitConnections(++sent);
    ASSERT_EQ(records.size(), sent);
    EXPECT_EQ(test::AsString(records.back().request), WithTrailer(telegram));
    // Fewer than 7 bytes given: a short request, however much follows them.
    const char* shorter = page.Place(telegram.substr(0, 5));
    c.result = fn(1, shorter, 5, nullptr, "", 1, c.answer.data(), c.msg.data(), kIp, host.port(),
                  1, kTid, "TR");
    EXPECT_EQ(c.result, kCallShortRequest);
  }
  // LPAY: the telegram with its trailer, at the end of the page.
  const std::string lpay = WithTrailer(telegram);
  std::vector<char> out(16000, 0), msg(1024, 0);
  char no_sign[1] = {'\0'};
  EXPECT_EQ(Vork_Approval_LPAY(page.Place(lpay), static_cast<int>(lpay.size()), no_sign, "",
                               out.data(), msg.data(), kIp, host.port(), 1, "LP"),
            0);
  auto records = host.WaitConnections(sent + 1);
  ASSERT_EQ(records.size(), sent + 1);
  EXPECT_EQ(test::AsString(records.back().request), lpay);
}

TEST_F(KvApproval, NullTelegramWithALengthIsRefusedAndNothingIsSent) {
  Host host(PlainHost(HostAnswer("0000")));
  ASSERT_TRUE(host.ok());
  hooks::Link_SetPortRemap(ExpectedRandomPort(9000), host.port());
  std::vector<char> answer(2048, 0), msg(1024, 0);
  EXPECT_EQ(Vork_Approval_BIN(1, nullptr, 2048, nullptr, "", 1, answer.data(), msg.data(), kIp,
                              9000, 1, kTid, "TR"),
            kCallRequestError);
  EXPECT_EQ(test::MsgText(msg), kTextRequestError);
  msg.assign(1024, 0);
  // The two roads refuse the same null request with different codes: the BIN road calls it a
  // faulty request, this one a short request.
  EXPECT_EQ(Vork_Approval(1, nullptr, 2048, nullptr, "", 1, answer.data(), msg.data(), kIp,
                          host.port(), 1, kTid, "TR"),
            kCallShortRequest);
  host.WaitIdle();
  EXPECT_EQ(host.Accepted(), 0u);
}

// ---------------------------------------------------------------- the logs

TEST_F(KvApproval, CardDataOfEveryRequestFormStaysOutOfTheLog) {
  Host host(PlainHost(HostAnswer("0000")));
  ASSERT_TRUE(host.ok());
  // General telegrams as the builder makes them: the card lies beyond character 63; with a
  // longer terminal field the bonus card and dongle logon 2 lie beyond character 163 too.
  const std::string built = test::BuildTagged(KeyValueRequest(), "", "", kSection).telegram;
  const std::string longer =
      test::BuildTagged(KeyValueRequest("S27=" + std::string(80, 'T') + ";"), "", "", kSection)
          .telegram;
  // These guard the point of the test. If the builder ever put the card within the first 63
  // characters, masking by fixed offsets alone would pass and the cases below would show nothing.
  ASSERT_GT(built.find(test::kCard), 63u);
  ASSERT_GT(longer.find(test::kBonusCard), 163u);
  struct Case {
    const char* name;
    Export road;
    int req_type;
    std::string request;
    int result;
  };
  // The oil-station case has to stay last: the rollback behind the loop sends the reversal stored
  // last, and it is meant to be that one.
  const Case cases[] = {
      {"finished telegram", Export::kApproval, 1, longer, 0},
      {"finished telegram, BIN", Export::kBin, 1, built, 0},
      {"REQTYPE 5 with a telegram", Export::kApproval, 5, longer, kCallRequestTypeError},
      {"REQTYPE 0, BIN", Export::kBin, 0, KeyValueRequest(), kCallRequestTypeError},
      {"REQTYPE 5, BIN", Export::kBin, 5, KeyValueRequest(), kCallRequestTypeError},
      {"REQTYPE 7, BIN", Export::kBin, 7, built, kCallRequestTypeError},
      {"REQTYPE -1, BIN", Export::kBin, -1, KeyValueRequest(), kCallRequestTypeError},
      // The oil-station telegram under the default maker code "ZK", and its reversal below.
      {"oil-station request", Export::kApproval, 6, KeyValueRequest(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Args a;
    a.req_type = c.req_type;
    a.request = c.request;
    a.res_type = 1;
    a.port = host.port();  // the plain link of BIN uses the given port
    EXPECT_EQ(Approve(a, c.road).result, c.result);
    ScanLogForCards();
  }
  // The oil-station reversal, resent: its copy is masked by what it is too.
  std::vector<char> msg(1024, 0);
  EXPECT_EQ(Vork_RollBack(msg.data(), kIp, host.port(), 1, kTid), 0);
  ScanLogForCards();

  // Fixed request records with the card password and a bonus card, sent to the host: the
  // password is field 8 of the telegram, field 9 behind an expiry or a prior date, and 40
  // characters wide with terminal type "TP"; each reversal is resent as well.
  const std::string long_password = test::kPassword + std::string(31, 'P');
  struct Fixed {
    const char* name;
    std::string record;
    // A reference, not a copy: the strings named in the table must live as long as the table does.
    const std::string& password;
  };
  const Fixed records[] = {
      {"expiry", test::Record({{0, "D1=0ST"}, {6, kTid}, {22, "@"}, {23, test::kCard},
                               {60, test::kExpiry}, {113, test::kPassword}, {148, "@"},
                               {149, test::kBonusCard}, {186, test::kBonusExpiry}}),
       test::kPassword},
      {"no expiry", test::Record({{0, "D1=0ST"}, {6, kTid}, {22, "K"}, {23, test::kCard},
                                  {113, test::kPassword}, {148, "K"}, {149, test::kBonusCard}}),
       test::kPassword},
      {"prior date", test::Record({{0, "D1=0ST"}, {6, kTid}, {22, "O"}, {23, test::kCard},
                                   {107, "260101"}, {113, test::kPassword}}),
       test::kPassword},
      {"TP", test::Record({{0, "D1=0TP"}, {6, kTid}, {22, "K"}, {23, test::kCard},
                           {113, long_password}, {172, "K"}, {173, test::kBonusCard}}),
       long_password},
  };
  for (const Fixed& f : records) {
    SCOPED_TRACE(f.name);
    // Makes sure the password really is in the telegram; otherwise a log without it would mean
    // nothing.
    ASSERT_NE(test::BuildFixed(f.record).telegram.find(f.password), std::string::npos);
    Args a;
    a.req_type = 2;
    a.request = f.record;
    a.res_type = 1;
    a.port = host.port();
    // The approval and the rollback must each add one logged telegram. Without the two counts, a
    // send that was not logged at all would pass the scan as well.
    const size_t sends = LogLines("[SEND][\x02").size();
    EXPECT_EQ(Approve(a).result, 0);
    EXPECT_EQ(LogLines("[SEND][\x02").size(), sends + 1);
    EXPECT_EQ(Vork_RollBack(msg.data(), kIp, host.port(), 1, kTid), 0);
    EXPECT_EQ(LogLines("[SEND][\x02").size(), sends + 2);
    ScanLogForCards();
  }
  // A telegram of the POS on the LPAY road carries the card and the password as well (the bonus
  // card and dongle logon 2 of a general telegram are not where an LPAY telegram has them).
  const std::string lpay = WithTrailer(
      test::BuildTagged("S08=@;S09=" + test::kCard + ";S10=2812;S12=1004;S16=" + test::kPassword,
                        "", "", "")
          .telegram);
  ASSERT_NE(lpay.find(test::kPassword), std::string::npos);
  std::vector<char> out(16000, 0);
  char no_sign[1] = {'\0'};
  msg.assign(1024, 0);
  EXPECT_EQ(Vork_Approval_LPAY(lpay.c_str(), static_cast<int>(lpay.size()), no_sign, "",
                               out.data(), msg.data(), kIp, host.port(), 1, "LP"),
            0);
  ScanLogForCards();
}

TEST_F(KvApproval, NoScenarioOfTheDayLeavesCardDataInTheLog) {
  const std::string chain =
      "N01=I1#N02=I4#N03=CU#N04=A001#N05=A#N06=" + test::kCard + "=2812#N07=$19454D00039F2608#";
  const std::string answer = HostAnswer("0000", "OK", {{16, chain}});
  Host plain(PlainHost(answer));
  Host secure(SecureHost(answer));
  ASSERT_TRUE(plain.ok() && secure.ok());
  // Every answer carries the chain with the card in field 16, so the answer's own log lines are
  // put to the test along with those of the request.
  for (int res_type : {1, 2, 3, 4}) {
    Args a;
    a.res_type = res_type;
    a.port = plain.port();
    EXPECT_EQ(Approve(a).result, 0);
  }
  Args oil;
  oil.req_type = 6;
  oil.res_type = 6;
  oil.request = KeyValueRequest("S01=OL;");
  Host oil_host(PlainHost(OilAnswer()));
  oil.port = oil_host.port();
  EXPECT_EQ(Approve(oil).result, 0);
  Args fixed;
  fixed.req_type = 2;
  fixed.request =
      test::Record({{0, "D1=0ST"}, {6, kTid}, {22, "@"}, {23, test::kCard}, {60, test::kExpiry}});
  fixed.port = plain.port();
  EXPECT_EQ(Approve(fixed).result, 0);
  Args sec;
  sec.link_type = 0;
  sec.port = secure.port();
  SetIni(kSection, "CPORT", "");
  EXPECT_EQ(Approve(sec).result, 0);
  std::vector<char> msg(1024, 0);
  EXPECT_EQ(Vork_RollBack(msg.data(), kIp, plain.port(), 1, kTid), 0);
  hooks::Link_SetPortRemap(ExpectedRandomPort(plain.port()), plain.port());
  Args bin;
  bin.port = plain.port();
  EXPECT_EQ(Approve(bin, Export::kBin).result, 0);
  Args barcode;
  barcode.request = "S04=ST;S06=B T;S09=" + test::kCard + ";S12=1";
  barcode.port = plain.port();
  EXPECT_EQ(Approve(barcode, Export::kBarcode).result, 0);

  // One scan over the log of all the calls above. The two searches after it show that the masked
  // values are there, so the scan did not pass just because nothing was logged.
  ScanLogForCards();
  const std::string log = LogText();
  EXPECT_NE(log.find("S09=" + std::string(16, '*')), std::string::npos);
  // In this copy the chain keeps its item names and just the values are covered: 16 card digits
  // and "=2812" make 21, and '$' with 16 hex digits makes 17.
  EXPECT_NE(log.find("#N06=" + std::string(21, 'X') + "#N07=" + std::string(17, 'X') + "#"),
            std::string::npos);
}

}  // namespace
}  // namespace vork
