// The request side of the Main_Vork road: ColumnRequest text and framed telegrams turned into
// the host telegram (STX, body, ETX, LRC) and its reversal copy, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/hooks.h"
#include "support/column_fixture.h"

namespace vork {
namespace {

using test::Column;
using test::Framed;
using test::JoinFs;
using test::kEtx;
using test::kFs;
using test::kStx;

// The default area of Frame. TelegramLargerThanTheAreaIsRefused fills it exactly: a body of 1,038
// bytes, three for STX, ETX and LRC, and one for the NUL.
constexpr size_t kTelegramArea = 1042;  // the telegram area of the Main_Vork path

// Starts with one empty part, so n separators give n + 1 parts and neighbouring or trailing
// separators give empty ones. The tests rely on this when they ask for 12 elements, which stand
// for 11 separators.
std::vector<std::string> SplitFs(const std::string& body) {
  std::vector<std::string> parts(1);
  for (char c : body) {
    if (c == kFs) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

// The reversal of a telegram: body byte 12 made 'R', the LRC anew.
std::string ReversalOf(const std::string& body) {
  std::string marked = body;
  // In "JQYY102030D1=" the kind code takes bytes 10 and 11, and byte 12 is the '=' that becomes
  // 'R'. The body needs at least 13 bytes, so shorter ones must not be passed here.
  marked[12] = 'R';
  return Framed(marked);
}

// Puts one request through Tlg_FrameRequest and offers three views of the outcome: the whole
// telegram from Frame, its body from Body, and card element 2 from the fields_ that the call
// filled. FramedRequest reuses Frame for the other kind of request.
class FrameRequest : public test::ColumnTest {
 protected:
  // Frames the request in an area of the given size: the telegram, "" when refused.
  std::string Frame(const std::string& request, size_t area = kTelegramArea) {
    // The area starts as 0xEE, so a zero found in it afterwards was written by the call. This is
    // what makes the checks of the refused first byte and of the closing NUL meaningful.
    std::vector<uint8_t> out(area, 0xEE);
    result_ = Tlg_FrameRequest(&ctx_, &fields_, request.c_str(), out.data(), out.size(), "VORK");
    // A refusal must still leave an empty string in the area. The tests see "" and read result_
    // for the reason.
    if (result_ < 0) {
      EXPECT_EQ(out[0], 0);
      return "";
    }
    // The result counts the telegram without its NUL, so it must stay below the area size. EXPECT
    // is used because gtest's ASSERT macros cannot stand in a function that returns a value.
    EXPECT_LT(static_cast<size_t>(result_), area);
    EXPECT_EQ(out[static_cast<size_t>(result_)], 0) << "the telegram ends with a NUL";
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(result_));
  }
  // The body of a ColumnRequest's telegram, without STX, ETX and LRC.
  std::string Body(const std::string& request) {
    const std::string telegram = Frame(request);
    EXPECT_GE(telegram.size(), 3u);
    // EXPECT_GE above does not stop the function. Without this return, size() - 3 would wrap
    // around for a shorter telegram.
    if (telegram.size() < 3) return "";
    // Framing the cut-out body again and comparing it with the telegram checks STX, ETX and LRC in
    // one step.
    EXPECT_EQ(telegram, Framed(telegram.substr(1, telegram.size() - 3)));
    return telegram.substr(1, telegram.size() - 3);
  }
  // The entry mode and the card element are kept apart in fields_ but stand together in the
  // telegram. The joined text may hold an FS and the expiry, which SplitFs would tear into two
  // elements.
  std::string Element2() const {
    return std::string(fields_.request.entry_mode) + fields_.request.card_element;
  }

  // The outcome of the latest Frame call: the telegram length, or a negative code when refused.
  // Body goes through Frame too and overwrites it.
  int result_ = 0;
};

// An approval with card data read by the reader (entry mode 'A'), 8-digit amount.
std::string Approval(const char* kind) {
  // The numbers are column positions. With 89 columns the request stops just before the
  // transaction number at 89, so element 8 and the extra block at 105 stay empty.
  return Column(89, {{0, kind}, {2, "12345678"}, {10, "A"}, {11, "9410123456789012=2512"},
                     {65, "00001000"}, {73, "00"}});
}

TEST_F(FrameRequest, ApprovalGivesTheTelegramAndItsReversal) {
  // The header is "JQYY", the time 102030, the code D1 for kind AA, "= ", 0042 and the terminal
  // type 75. The amount keeps its leading zeros, and the tax is 1000 / 11 = 90.9, rounded to 91.
  const std::string body = JoinFs({"JQYY102030D1= 004275", "12345678", "A9410123456789012=2512",
                                   "00", "00001000", "", "", "", "", "", "91", ""});
  EXPECT_EQ(Frame(Approval("AA")), Framed(body));
  EXPECT_EQ(result_, static_cast<int>(body.size() + 3));
  EXPECT_EQ(KindCode(), "D1");
  EXPECT_EQ(Reversal(), ReversalOf(body));
  // Index 13 here is body byte 12, moved up by the STX in front.
  EXPECT_EQ(Reversal()[13], 'R');
}

TEST_F(FrameRequest, SwipedCardWithExpiryOfKindBb) {
  // The first 20 card columns hold 16 digits and four blanks, so "9999" at the 21st is left out
  // and the expiry comes from column 61. Kind BB turns '@' into 'P', and 50000 / 11 = 4545.45
  // gives the tax 4545.
  const std::string request =
      Column(89, {{0, "BB"}, {2, "12345678"}, {10, "@"}, {11, "4111111111111111    9999"},
                  {61, "2512"}, {65, "00050000"}, {73, "03"}});
  const std::string body = JoinFs({"JQYY102030D4= 004275", "12345678", "P4111111111111111",
                                   "2512", "03", "00050000", "", "", "", "", "", "4545", ""});
  EXPECT_EQ(Frame(request), Framed(body));
  EXPECT_EQ(Reversal(), ReversalOf(body));
}

TEST_F(FrameRequest, CancellationOfKindCcCarriesThePriorDateBehindTheCard) {
  // Entry mode 'A' goes out as 'O' for this kind. The date from column 83 becomes an element of
  // its own behind the card, which makes 13 elements in place of 12, while the usual date element
  // and the tax stay empty.
  const std::string request =
      Column(89, {{0, "CC"}, {2, "12345678"}, {10, "A"}, {11, "9410123456789012=2512   "},
                  {65, "00001000"}, {73, "00"}, {75, "30001234"}, {83, "260314"}});
  const std::string body =
      JoinFs({"JQYY102030C1= 004275", "12345678", "O9410123456789012=2512", "260314", "00",
              "00001000", "", "30001234", "", "", "", "", ""});
  EXPECT_EQ(Frame(request), Framed(body));
  EXPECT_EQ(KindCode(), "C1");
  EXPECT_EQ(Reversal(), "") << "C1 is not an approval kind";
}

TEST_F(FrameRequest, RequestKindMapsToKindCodeAndTerminalType) {
  struct Case {
    const char* kind;
    const char* code;
    const char* terminal_type;
    bool reversal;
  };
  // Matching is exact and by case: "aa" gives XX, and so does "D1", although it is itself a code
  // that other kinds map to. BL, V1 and V2 share the code D1 and differ from AA in the terminal
  // type. A reversal follows the resulting code, so D5, DA, C1 and XX have none.
  const Case cases[] = {
      {"AA", "D1", "75", true},  {"BC", "D2", "75", true},  {"BB", "D4", "75", true},
      {"AC", "D5", "75", false}, {"DA", "DA", "75", false}, {"CC", "C1", "75", false},
      {"DD", "D3", "75", true},  {"B1", "B1", "75", true},  {"B2", "B2", "75", true},
      {"M1", "M1", "75", true},  {"M2", "M2", "75", true},  {"M3", "M3", "75", true},
      {"M4", "M4", "75", true},  {"M8", "M8", "75", true},  {"BL", "D1", "BL", true},
      {"V1", "D1", "hp", true},  {"V2", "D1", "hp", true},  {"M7", "XX", "75", false},
      {"aa", "XX", "75", false}, {"D1", "XX", "75", false}, {"ZZ", "XX", "75", false},
      {"  ", "XX", "75", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string telegram = Frame(Approval(c.kind));
    ASSERT_GT(telegram.size(), 21u);
    // Skips the STX and takes the 20 header characters: 10 for "JQYY" and the time, 2 for the
    // code, 6 for "= 0042" and 2 for the terminal type.
    EXPECT_EQ(telegram.substr(1, 20),
              std::string("JQYY102030") + c.code + "= 0042" + c.terminal_type);
    EXPECT_EQ(std::string(fields_.request.kind_code), c.code);
    EXPECT_EQ(KindCode(), c.code);
    EXPECT_EQ(!Reversal().empty(), c.reversal);
  }
}

TEST_F(FrameRequest, EntryModeRules) {
  struct Case {
    const char* kind;
    const char* entry;
    const char* card;
    const char* expiry;
    const char* element2;
  };
  // The expected texts are split after \x1c because a hex escape takes in every hex digit that
  // follows; "\x1c2512" would be read as a single escape. The expiry 9999 in the rows without '@'
  // or 'P' must not show up in the result.
  const Case cases[] = {
      // '@' and 'P': the first 20 card characters, blanks cut, FS, the expiry.
      {"AA", "@", "12345678901234567890EXTRA", "2512", "@12345678901234567890\x1c" "2512"},
      {"AA", "P", "4111111111111111    9999", "2512", "P4111111111111111\x1c" "2512"},
      {"AA", "P", "4111111111111111", "    ", "P4111111111111111\x1c"},
      {"M1", "@", "4111111111111111", "2512", "@4111111111111111\x1c" "2512"},
      // Kinds BB, BC, B2, M2 and M4 take '@' as 'P' and 'A' as 'Q'.
      {"BB", "@", "4111111111111111", "2512", "P4111111111111111\x1c" "2512"},
      {"BC", "@", "4111111111111111", "2512", "P4111111111111111\x1c" "2512"},
      {"B2", "@", "4111111111111111", "2512", "P4111111111111111\x1c" "2512"},
      {"M2", "@", "4111111111111111", "2512", "P4111111111111111\x1c" "2512"},
      {"M4", "@", "4111111111111111", "2512", "P4111111111111111\x1c" "2512"},
      {"BB", "A", "4111111111111111=2512", "9999", "Q4111111111111111=2512"},
      {"M4", "A", "4111111111111111=2512", "9999", "Q4111111111111111=2512"},
      {"AA", "A", "4111111111111111=2512", "9999", "A4111111111111111=2512"},
      {"M1", "A", "4111111111111111=2512", "9999", "A4111111111111111=2512"},
      // Other entry modes: up to 50 card characters, trailing blanks cut.
      {"AA", "Q", "12345678901234567890123456789012345678901234567890", "9999",
       "Q12345678901234567890123456789012345678901234567890"},
      {"AA", "K", "   ", "9999", "K"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.entry + " " + c.card);
    Frame(Column(89, {{0, c.kind}, {2, "12345678"}, {10, c.entry}, {11, c.card},
                      {61, c.expiry}, {65, "00001000"}}));
    EXPECT_EQ(Element2(), c.element2);
  }
}

TEST_F(FrameRequest, KindRulesForElementsThreeFiveAndSeven) {
  struct Case {
    const char* kind;
    size_t length;
    const char* element3;
    const char* element5;
    const char* element7;
  };
  // Column 73 holds "3 " in each row. It normally lands trimmed in element 3, but B1 and B2 move
  // it untrimmed to element 5, with element 3 empty for B1 and "1" for B2. AC and DA fill element
  // 5 from column 105, where 20 characters end at 125; with 89 columns it is empty.
  const Case cases[] = {
      {"AA", 125, "3", "", "260314"},
      {"B1", 125, "", "3 ", "260314"},  // element 5 keeps its blank
      {"B2", 125, "1", "3 ", "260314"},
      {"AC", 125, "3", "ORIGINAL-ID-0001", "260314"},
      {"DA", 125, "3", "ORIGINAL-ID-0001", "260314"},
      {"AC", 89, "3", "", "260314"},
      {"BC", 125, "3", "", ""},  // D2: no element 7
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::vector<std::string> e = SplitFs(
        Body(Column(c.length, {{0, c.kind}, {2, "1234567 "}, {10, "A"}, {11, "4111"},
                               {65, "00001000"}, {73, "3 "}, {75, "3000123 "}, {83, "260314"},
                               {105, "ORIGINAL-ID-0001    "}})));
    // The indexes below hold for 12 elements. Entry mode 'A' with these kinds adds no expiry or
    // prior date behind the card, which would shift the later elements by one.
    ASSERT_EQ(e.size(), 12u);
    EXPECT_EQ(e[1], "1234567");
    EXPECT_EQ(e[3], c.element3);
    EXPECT_EQ(e[5], c.element5);
    EXPECT_EQ(e[6], "3000123");
    EXPECT_EQ(e[7], c.element7);
    EXPECT_EQ(e[9], "");
  }
}

TEST_F(FrameRequest, ExtraBlockByItsMark) {
  struct Case {
    size_t length;
    const char* at105;
    const char* element8;
    const char* element11;
  };
  const std::string ad = "AD" + std::string(100, 'd');
  const std::string d70(70, 'd');
  // The rows keep pointers into ad and d70, so both strings must outlive the table. "AHabcdefghi"
  // is cut into ab, c, defg and hi and sent as defg, ab, hi, c. At 112 columns "AHabcde" is left,
  // which gives de, ab, nothing, c. An AD block passes at most 70 characters, and marks are
  // matched by case.
  const Case cases[] = {
      {89, "", "", ""},                             // no element 8, no extra block
      {105, "", "TRANSACTION-0001", ""},
      {107, "SP", "TRANSACTION-0001", "SP"},
      {110, "SP123", "TRANSACTION-0001", "SP123"},
      {116, "AHabcdefghi", "TRANSACTION-0001", "AHdefgabhic"},
      {112, "AHabcdefg", "TRANSACTION-0001", "AHdeabc"},  // pieces past the end are empty
      {177, ad.c_str(), "TRANSACTION-0001", d70.c_str()},  // the mark left out
      {300, ad.c_str(), "TRANSACTION-0001", d70.c_str()},
      {120, "ADextra data", "TRANSACTION-0001", "extra data"},
      {110, "XY123", "TRANSACTION-0001", ""},
      {110, "sp123", "TRANSACTION-0001", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " " + c.at105);
    const std::string request = Column(c.length, {{0, "AA"}, {2, "12345678"}, {10, "A"},
                                                  {11, "4111"}, {65, "00001000"},
                                                  {89, "TRANSACTION-0001"}, {105, c.at105}});
    // The text at 105 can run past the wanted length, as "AHabcdefg" does at 112 columns, so the
    // request is cut to size before framing.
    const std::vector<std::string> e = SplitFs(Body(request.substr(0, c.length)));
    ASSERT_EQ(e.size(), 12u);
    EXPECT_EQ(e[8], c.element8);
    EXPECT_EQ(e[11], c.element11);
  }
}

TEST_F(FrameRequest, TaxIsAnEleventhOfTheAmountRoundedHalfUp) {
  struct Case {
    const char* kind;
    const char* amount;
    const char* tax;
  };
  // The values agree with (amount + 5) / 11 in integer division: 5 gives 0, 6 gives 1, 17 gives 2
  // and -100 gives -8. Blanks on either side of the digits do not matter, text without digits
  // counts as 0, and kind CC sends no tax.
  const Case cases[] = {
      {"AA", "00001000", "91"},      {"AA", "00011000", "1000"},   {"AA", "00000000", "0"},
      {"AA", "00000005", "0"},       {"AA", "00000006", "1"},      {"AA", "00000017", "2"},
      {"AA", "99999999", "9090909"}, {"AA", "   12345", "1122"},   {"AA", "12345   ", "1122"},
      {"AA", "ABCDEFGH", "0"},       {"AA", "        ", "0"},      {"AA", "-0000100", "-8"},
      {"BC", "00011000", "1000"},    {"CC", "00001000", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.amount);
    const std::vector<std::string> e =
        SplitFs(Body(Column(89, {{0, c.kind}, {2, "12345678"}, {10, "A"}, {11, "4111"},
                                 {65, c.amount}})));
    ASSERT_GE(e.size(), 12u);
    // Counted from the end, because the prior date of a CC request pushes the tax one place
    // further from the front.
    EXPECT_EQ(e[e.size() - 2], c.tax);
  }
}

TEST_F(FrameRequest, HeaderTimeComesFromTheClock) {
  // Hour, minute and second below ten must be padded with zeros, or the kind code would leave its
  // fixed place in the header.
  platform::hooks::SetFakeClock(test::MakeTime(2026, 1, 2, 9, 5, 7));
  EXPECT_EQ(Frame(Approval("AA")).substr(1, 10), "JQYY090507");
  platform::hooks::SetFakeClock(test::MakeTime(2026, 1, 2, 23, 59, 59));
  EXPECT_EQ(Frame(Approval("AA")).substr(1, 10), "JQYY235959");
}

TEST_F(FrameRequest, ShortRequestTextReadsAbsentPositionsAsEmpty) {
  // Six characters reach only into the terminal id, which starts at column 2. The header is still
  // complete, and the absent amount gives the tax "0" in element 10.
  const std::vector<std::string> e = SplitFs(Body("AA1234"));
  ASSERT_EQ(e.size(), 12u);
  EXPECT_EQ(e[0], "JQYY102030D1= 004275");
  EXPECT_EQ(e[1], "1234");
  for (size_t i = 2; i < e.size(); ++i) EXPECT_EQ(e[i], i == 10 ? "0" : "") << i;
}

TEST_F(FrameRequest, ColumnTelegramThatDoesNotFitItsAreaIsRefused) {
  const std::string telegram = Frame(Approval("AA"));
  // One byte more than the telegram is just enough for the NUL; the same area without that byte is
  // refused below.
  Frame(Approval("AA"), telegram.size() + 1);
  EXPECT_EQ(result_, static_cast<int>(telegram.size()));
  EXPECT_EQ(Frame(Approval("AA"), telegram.size()), "");
  EXPECT_EQ(result_, kColumnTooLarge);
  // The two successful calls before had set the kind code and the reversal, so empty values here
  // mean that the refusal cleared them.
  EXPECT_EQ(KindCode(), "");
  EXPECT_EQ(Reversal(), "");
}

// ---------------------------------------------------------------- framed requests

std::string FramedBody(const std::string& code) {
  // Laid out like a finished host body, with the code at bytes 10 and 11 and '=' at byte 12, where
  // the reversal puts its 'R'.
  return "JQYY102030" + code + "= 004275" + kFs + "12345678" + kFs + "A4111111111111111" + kFs +
         "00" + kFs + "1000";
}

class FramedRequest : public FrameRequest {
 protected:
  void SetUp() override {
    FrameRequest::SetUp();
    // 'F' makes Tlg_FrameRequest take the text as a finished telegram and not as columns. It is
    // set after the base SetUp so that nothing done there can replace it.
    ctx_.request_kind = 'F';
  }
};

TEST_F(FramedRequest, EachApprovalKindGetsItsReversal) {
  const char* kinds[] = {"D1", "D2", "D3", "D4", "d1", "d2", "e1", "e2", "E1", "E2",
                         "B1", "B2", "M1", "M2", "M3", "M4", "M5", "M6", "M8"};
  for (const char* kind : kinds) {
    SCOPED_TRACE(kind);
    const std::string body = FramedBody(kind);
    EXPECT_EQ(Frame(Framed(body)), Framed(body));
    EXPECT_EQ(KindCode(), kind);
    EXPECT_EQ(Reversal(), ReversalOf(body));
  }
}

TEST_F(FramedRequest, OtherKindsGetNoReversal) {
  // Case decides here as well: d1, d2, e1 and e2 have a reversal, while d3, e3, m1 and b1 have
  // none. The kind code is still recorded for each of these.
  const char* kinds[] = {"M7", "C1", "D5", "DA", "XX", "D0", "d3", "e3", "E3", "m1", "b1", "  "};
  for (const char* kind : kinds) {
    SCOPED_TRACE(kind);
    std::memset(ctx_.reversal, 'x', 100);  // a pending reversal read before: cleared
    const std::string body = FramedBody(kind);
    EXPECT_EQ(Frame(Framed(body)), Framed(body));
    EXPECT_EQ(KindCode(), kind);
    EXPECT_EQ(Reversal(), "");
  }
}

TEST_F(FramedRequest, BytesAfterTheFirstEtxAreDroppedAndTheLrcIsFresh) {
  const std::string body = FramedBody("D1");
  const std::string request = std::string(1, kStx) + body + kEtx + "ZZ";
  const std::string telegram = Frame(request);
  EXPECT_EQ(telegram, Framed(body));
  EXPECT_EQ(Reversal(), ReversalOf(body));
  // A wrong trailer of the POS, and a second ETX, are replaced as well.
  EXPECT_EQ(Frame(std::string(1, kStx) + body + kEtx + "!" + kEtx + "?"), Framed(body));
}

TEST_F(FramedRequest, WithoutEtxTheTextGoesOutUnchanged) {
  // Filled with junk so that an empty kind code afterwards shows that the call cleared it.
  std::memset(ctx_.kind_code, 'x', 3);
  const std::string request = std::string(1, kStx) + FramedBody("D1");
  EXPECT_EQ(Frame(request), request);
  EXPECT_EQ(KindCode(), "");
  EXPECT_EQ(Reversal(), "");
}

TEST_F(FramedRequest, BodyShorterThanThirteenBytesGetsNoReversal) {
  struct Case {
    const char* body;
    const char* kind_code;
    bool reversal;
  };
  // The code is taken from body bytes 10 and 11 as far as they exist: 9 bytes give none, 11 give
  // "D" and 12 give "D1". Only the 13th byte makes room for the 'R' of the reversal.
  const Case cases[] = {
      {"", "", false},
      {"JQYY10203", "", false},
      {"JQYY102030D", "D", false},
      {"JQYY102030D1", "D1", false},
      {"JQYY102030D1=", "D1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(Frame(Framed(c.body)), Framed(c.body));
    EXPECT_EQ(KindCode(), c.kind_code);
    EXPECT_EQ(Reversal(), c.reversal ? ReversalOf(c.body) : "");
  }
}

TEST_F(FramedRequest, TelegramLargerThanTheAreaIsRefused) {
  const std::string fits =
      FramedBody("D1") + std::string(kTelegramArea - 4 - FramedBody("D1").size(), 'x');
  ASSERT_EQ(fits.size() + 4, kTelegramArea);
  EXPECT_EQ(Frame(Framed(fits)), Framed(fits));
  EXPECT_EQ(Reversal(), ReversalOf(fits));

  // One byte more makes 1,039 + 3 + 1 = 1,043, just past the area.
  const std::string too_long = fits + "x";
  EXPECT_EQ(Frame(Framed(too_long)), "");
  EXPECT_EQ(result_, kColumnTooLarge);
  EXPECT_EQ(KindCode(), "");
  EXPECT_EQ(Reversal(), "");
  // Without ETX the text itself must fit.
  EXPECT_EQ(Frame(std::string(1, kStx) + too_long + "xx"), "");
  // That text is 1 + 1,039 + 2 = 1,042 characters long, so the area lacks room only for its NUL.
  EXPECT_EQ(result_, kColumnTooLarge);
}

TEST_F(FramedRequest, LongTextIsLookedAtUpToItsWorkArea) {
  // An ETX within the first 2,048 characters ends the body, whatever follows.
  const std::string body = FramedBody("D1");
  EXPECT_EQ(Frame(std::string(1, kStx) + body + kEtx + std::string(10000, 'y')), Framed(body));
  // Without one, a text of 2,048 characters or more is refused even in a large area.
  const std::string no_etx(2048, 'y');
  // The area of 8,192 bytes is far larger than the text, so the refusal can come only from the
  // work area. With one character less, 2,047, the text passes unchanged, even without an STX.
  EXPECT_EQ(Frame(no_etx, 8192), "");
  EXPECT_EQ(result_, kColumnTooLarge);
  EXPECT_EQ(Frame(no_etx.substr(1), 8192), no_etx.substr(1));
}

}  // namespace
}  // namespace vork
