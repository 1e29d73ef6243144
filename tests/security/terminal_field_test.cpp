// The terminal field: its expansion, the terminal id, and the digit test of the placeholders.
#include <cstring>

#include "support/security_fixture.h"

namespace vork::test {
namespace {

// Checks how field one of a request grows into the expanded terminal field, how the terminal id is
// read back out of it, and where the digit test stops. Expand runs Req_ExpandTerminalField on a
// byte copy of the message and returns the output as text, so whole telegrams are compared. The
// POSCD value lies outside the call, so the cases that depend on it write or delete it first.
class TerminalField : public SecTest {
 protected:
  std::string Expand(const std::string& message, int variant, size_t capacity = kSecMessageArea,
                     int* result = nullptr) {
    ByteString in = B(message);
    ByteString out = Area(capacity);
    int n = Req_ExpandTerminalField(in.data(), static_cast<int>(in.size()), out.data(), out.size(),
                                    variant);
    if (result != nullptr) *result = n;
    // Results 0 and -1 both come back as an empty string; a test that must tell them apart passes
    // result.
    return n > 0 ? std::string(out.begin(), out.begin() + n) : std::string();
  }
};

TEST_F(TerminalField, BareTerminalIdIsExpanded) {
  struct Case {
    std::string field1;
    int variant;
    std::optional<ByteString> poscd;  // nullopt: no value
    std::string expected;
  };
  const std::string tail = "#001#000000000001";
  // A field one shorter than 8 is filled with blanks, 70123 with three; a longer one keeps its
  // length. Variant 2 puts two hashes before the POSCD characters, 0 and 1 put three. POSCD gives
  // at most two characters and ends at a zero byte.
  const Case cases[] = {
      {"7012345678", 2, B(std::string("P7") + '\0'), "7012345678##P7" + tail},
      {"7012345678", 1, B(std::string("P7") + '\0'), "7012345678###P7" + tail},
      {"7012345678", 0, B(std::string("P7") + '\0'), "7012345678###P7" + tail},
      {"70123", 2, std::nullopt, "70123   ##99" + tail},
      {"70123", 1, B("P"), "70123   ###99" + tail},  // one byte: "99"
      {"70123", 2, B(std::string("Q") + '\0'), "70123   ##Q" + tail},
      {"70123", 2, B("P7X"), "70123   ##P7" + tail},
      {"", 2, B("P7"), Blanks(8) + "##P7" + tail},
      {"ABCDEFGHIJKLMNOPQRST", 2, B("P7"), "ABCDEFGHIJKLMNOPQRST##P7" + tail},
  };
  for (const Case& c : cases) {
    if (c.poscd) {
      StandinWriteBytes(kStandinTerminalKey, "POSCD", *c.poscd);
    } else {
      // Otherwise the value written by the case before would stand where 99 is expected.
      StandinDelete(kStandinTerminalKey, "POSCD");
    }
    std::vector<std::string> fields = {c.field1, "I=9901", "f3"};
    // The literal is split because the "a" of "after" is a hex digit and would be read into the
    // \x1C escape.
    std::string after = std::string(1, kEtx) + "L\x1C" "after";  // bytes after the ETX are kept
    std::vector<std::string> expanded = fields;
    expanded[0] = c.expected;
    EXPECT_EQ(Expand(TelegramText("D1", fields) + after, c.variant),
              TelegramText("D1", expanded) + after)
        << c.field1 << " variant " << c.variant;
  }
}

TEST_F(TerminalField, FieldWithASubFieldOrMessageWithoutFieldOneIsCopied) {
  for (const std::string& message :
       {TelegramText("D1", {"7012345678#A", "I=9901"}) + kEtx,
        TelegramText("D1", {"7012345678"}) + kEtx,  // no FS 2
        std::string("\x02JQYY no fields\x03"), std::string()}) {
    int n = -5;
    EXPECT_EQ(Expand(message, 2, kSecMessageArea, &n), message);
    EXPECT_EQ(n, static_cast<int>(message.size()));
  }
}

TEST_F(TerminalField, ExpansionThatDoesNotFitIsRefused) {
  std::string message = TelegramText("D1", {"7012345678", "I=9901"}) + kEtx;
  int n = 0;
  ByteString in = B(message);
  // Field one grows by at least 20 bytes with variant 2, so 5 spare bytes are too few.
  ByteString out = Area(message.size() + 5);
  n = Req_ExpandTerminalField(in.data(), static_cast<int>(in.size()), out.data(), out.size(), 2);
  EXPECT_EQ(n, -1);
  EXPECT_TRUE(Untouched(out));
  std::string overlong = message + std::string(kSecMessageMax, 'x');
  Expand(overlong, 2, 2 * kSecMessageArea, &n);
  EXPECT_EQ(n, -1);
}

TEST(TerminalId, IsFieldOneUpToItsFirstHash) {
  struct Case {
    std::string message;
    int expected;
    std::string id;
  };
  const Case cases[] = {
      {TelegramText("D1", {kExpandedField1, "I=9901"}), 10, "7012345678"},
      {TelegramText("D1", {"T1#", "I=9901"}), 2, "T1"},
      {TelegramText("D1", {"7012345678", "I=9901"}), 10, "7012345678"},
      {TelegramText("D1", {"", "I=9901"}), 0, ""},
      {TelegramText("D1", {"7012345678"}), 10, "7012345678"},  // no FS 2: to the end
      {"\x02no fields", 0, ""},
  };
  for (const Case& c : cases) {
    char out[32];
    std::memset(out, 0, sizeof out);
    ByteString in = B(c.message);
    EXPECT_EQ(Req_GetTerminalId(in.data(), static_cast<int>(in.size()), out, sizeof out), c.expected);
    EXPECT_EQ(std::string(out), c.id);
  }
  // An id of 10 characters does not fit in 4: the result is -1 and no cut id is written.
  char small[4] = {'u', 'u', 'u', 'u'};
  ByteString in = B(TelegramText("D1", {kExpandedField1}));
  EXPECT_EQ(Req_GetTerminalId(in.data(), static_cast<int>(in.size()), small, sizeof small), -1);
  EXPECT_EQ(std::string(small, 4), "uuuu");
}

TEST(StrIsDigits, CountsOnlyTheFirstNCharacters) {
  const uint8_t* text = reinterpret_cast<const uint8_t*>("12345678A9");
  EXPECT_EQ(Str_IsDigits(text, 10), -1);
  EXPECT_EQ(Str_IsDigits(text, 9), -1);
  // The A is the ninth character, so 8 is the longest count that passes.
  EXPECT_EQ(Str_IsDigits(text, 8), 0);
  EXPECT_EQ(Str_IsDigits(text, 0), 0);
  EXPECT_EQ(Str_IsDigits(text, -3), 0);
  // The slash and the colon are the ASCII neighbours of 0 and 9.
  EXPECT_EQ(Str_IsDigits(reinterpret_cast<const uint8_t*>("/:"), 1), -1);
  EXPECT_EQ(Str_IsDigits(reinterpret_cast<const uint8_t*>(":"), 1), -1);
}

}  // namespace
}  // namespace vork::test
