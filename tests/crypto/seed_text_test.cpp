// The SEED text codec of the "TS" payload: frames both ways (checked against OpenSSL's
// SEED-CBC under the build's key), its results, and the lines it prints on standard output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "settings.h"
#include "support/home.h"
#include "support/oracle.h"

namespace vork {
namespace {

using test::ToHex;
using ByteVec = std::vector<uint8_t>;

// Compared as one whole string, so the blank second line and the leading spaces of the last line
// count as much as the words.
constexpr char kUsageLines[] =
    "ERROR(CTR_USAGE_ERROR) :::: Invalid Use of Argument\n"
    "\n"
    "Usage1 : -[T/S]   (Test Value/Test Speed)\n"
    "Usage2 : -[E/D] -[ECB/CBC/OFB/CFB/ECBPAD/CBCPAD/OFBPAD/CFBPAD] infile outfile\n"
    "            (file 'key.dat' contains UserKey and IV)\n";

// The same 16 bytes serve twice in HostFrame, once as the key and once as the IV.
ByteVec Key() { return ByteVec(kSeedTextKey, kSeedTextKey + 16); }

// The frame of a message as the host makes it: two length bytes and SEED-CBC with PKCS
// padding, key and IV the build's key.
std::string HostFrame(const std::string& text, bool pkcs = true) {
  // With pkcs set, padding adds 1 to 16 bytes, so a text of 16 bytes becomes 32 cipher bytes.
  // Without it the text must already be a multiple of 16; the failure tests use that to choose the
  // last plaintext bytes themselves and so build broken padding.
  ByteVec c =
      test::OracleCipher("SEED-CBC", true, Key(), Key(), ByteVec(text.begin(), text.end()), pkcs);
  // The length is big-endian and counts the cipher bytes only, not itself: "hello" gives 16 cipher
  // bytes and the head 00 10, a text of 8192 gives 8208 and 20 10.
  std::string f = {static_cast<char>(c.size() >> 8), static_cast<char>(c.size() & 0xFF)};
  return f + std::string(c.begin(), c.end());
}

// Printable text that does not begin with '-'.
std::string RandomText(size_t n) {
  ByteVec r = test::RandomBytes(n);
  std::string s;
  // b % 95 lies in 0 to 94, which maps to ' ' through '~'. No NUL can arise, which matters because
  // the codec ends an "E" text at its first NUL.
  for (uint8_t b : r) s += static_cast<char>(' ' + b % 95);
  if (!s.empty() && s[0] == '-') s[0] = '+';  // a leading '-' would upcase the text
  return s;
}

// One codec call over copies of the data and of an output area filled with 0xEE.
struct Call {
  // The number of bytes produced, or a negative code: -1 for the mode, -2 for an empty text, -3
  // for a text that is too long, -4 for the other failures tested here.
  int32_t result;
  std::string printed;
  std::string data;    // the data buffer after the call
  std::string output;  // the output area after the call
};

// Output bytes that still hold this value after a call count as not written. It is a char, like
// the elements of the string it is compared with, so the sign of char plays no part.
constexpr char kUntouched = '\xEE';

// The default area of 8300 bytes has room for the longest results tested, a frame of 8210 bytes
// and a text of 8223. A data_size of npos stands for the whole of data; a smaller value lets a
// test declare less than the buffer really holds.
Call Codec(const char* mode, const std::string& data, size_t output_size = 8300,
           size_t data_size = std::string::npos) {
  Call c;
  c.data = data;
  c.output.assign(output_size, kUntouched);
  if (data_size == std::string::npos) data_size = c.data.size();
  // GoogleTest allows one capture of standard output at a time, so each capture must be fetched
  // before the next starts. That is why Codec cannot be called while a test holds a capture of its
  // own.
  testing::internal::CaptureStdout();
  c.result = SeedText_Codec(mode, c.data.data(), data_size, c.output.data(), output_size);
  c.printed = testing::internal::GetCapturedStdout();
  return c;
}

// "E" input: the text and its NUL.
std::string Text(const std::string& s) { return s + std::string(1, '\0'); }

// ---------------------------------------------------------------- frames

TEST(SeedText, EncipheredFramesAreHostFramesAndDecipherBack) {
  // The lengths sit on both sides of a block edge (15, 16, 17) and end at 8192, the longest text
  // that "E" accepts.
  for (size_t len : {1u, 5u, 15u, 16u, 17u, 100u, 4097u, 8191u, 8192u}) {
    SCOPED_TRACE(len);
    std::string text = RandomText(len);
    Call e = Codec("E", Text(text));
    std::string frame = HostFrame(text);
    // An ASSERT, because the lines below index the output by the frame size.
    ASSERT_EQ(e.result, static_cast<int32_t>(frame.size()));
    EXPECT_EQ(e.output.substr(0, frame.size()), frame);
    EXPECT_EQ(e.output[frame.size()], kUntouched);  // no terminator
    EXPECT_EQ(e.printed, "");

    Call d = Codec("D", frame);
    ASSERT_EQ(d.result, static_cast<int32_t>(len));
    EXPECT_EQ(d.output.substr(0, len), text);
    // Deciphering fills at least four bytes, so for a text of 1 byte the first untouched one is
    // byte 4, while for 5 bytes it is byte 5.
    EXPECT_EQ(d.output[std::max<size_t>(len, 4)], kUntouched);
    EXPECT_EQ(d.printed, "");
  }
}

TEST(SeedText, FrameLengths) {
  const std::pair<size_t, const char*> cases[] = {{5, "0010"}, {16, "0020"}, {8192, "2010"}};
  for (const auto& [len, head] : cases) {
    Call e = Codec("E", Text(std::string(len, 'x')));
    // Whole blocks plus one for the padding, plus the head: 5 gives 16 * (0 + 1) + 2 = 18, and 16
    // gives 16 * (1 + 1) + 2 = 34.
    EXPECT_EQ(e.result, static_cast<int32_t>(16 * (len / 16 + 1) + 2)) << len;
    EXPECT_EQ(ToHex(reinterpret_cast<const uint8_t*>(e.output.data()), 2), head) << len;
  }
  EXPECT_EQ(Codec("E", Text("hello")).result, 18);
  EXPECT_EQ(Codec("E", Text(std::string(8192, 'x'))).result, 8210);
}

TEST(SeedText, TextEndsAtItsNulOrAtTheDataSize) {
  std::string frame = HostFrame("HELLO");
  // The data goes on behind the NUL, but "tail" must not be enciphered.
  EXPECT_EQ(Codec("E", Text("HELLO") + "tail").output.substr(0, frame.size()), frame);
  // No NUL lies within the five declared bytes, so here the data size alone ends the text.
  EXPECT_EQ(Codec("E", "HELLOWORLD", 8300, 5).output.substr(0, frame.size()), frame);
}

TEST(SeedText, EmptyFrameGivesFourZeroBytes) {
  // The length argument is needed: built from the literal alone, the string would end at the first
  // NUL and be empty.
  Call d = Codec("D", std::string("\0\0", 2));
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.output.substr(0, 5), std::string("\0\0\0\0\xEE", 5));
  EXPECT_EQ(d.printed, "");
}

TEST(SeedText, ShortTextIsFollowedByZerosUpToFourBytes) {
  Call d = Codec("D", HostFrame("ab"));
  EXPECT_EQ(d.result, 2);
  EXPECT_EQ(d.output.substr(0, 5), std::string("ab\0\0\xEE", 5));
}

TEST(SeedText, BothWaysInPlace) {
  std::string text = RandomText(300);
  std::string frame = HostFrame(text);
  // The frame is longer than the text with its NUL: 300 bytes become 304 cipher bytes and a head,
  // 306 against 301. The added zeros give the room for it.
  std::string buf = Text(text) + std::string(frame.size(), '\0');
  testing::internal::CaptureStdout();
  // Input and output are the same memory, so the codec must not overwrite text that it has yet to
  // encipher.
  EXPECT_EQ(SeedText_Codec("E", buf.data(), buf.size(), buf.data(), buf.size()),
            static_cast<int32_t>(frame.size()));
  EXPECT_EQ(buf.substr(0, frame.size()), frame);
  // The data size passed is that of the whole buffer, more than the frame; the codec has to take
  // the length from the head.
  EXPECT_EQ(SeedText_Codec("D", buf.data(), buf.size(), buf.data(), buf.size()), 300);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(buf.substr(0, 300), text);
}

// The part that leaves the Update step is taken as a string, the final block as it is.
TEST(SeedText, NulInTheUpdatedPartZeroesTheRestOfIt) {
  std::string text =
      std::string("AB\0CD", 5) + std::string(11, 'e') + std::string("fg\0hi", 5) + "jklm";
  ASSERT_EQ(text.size(), 25u);  // 32 cipher bytes: 16 come from Update, 9 text bytes from Final
  Call d = Codec("D", HostFrame(text));
  ASSERT_EQ(d.result, 25);
  // The first block is cut at its NUL: "AB" stays, while "CD" and the eleven 'e' become 14 zeros.
  // The last 9 bytes keep their NUL and what follows it. The result still counts all 25.
  EXPECT_EQ(d.output.substr(0, 25), std::string("AB", 2) + std::string(14, '\0') + text.substr(16));
}

struct DashCase {
  const char* text;
  // What the data buffer holds after the call, and also the text that was enciphered.
  const char* after;
};

TEST(SeedText, LeadingDashUpcasesTheTextInPlace) {
  // Digits, a second dash and '{', the character right after 'z', stay as they are. A dash that is
  // not in front changes nothing.
  const DashCase cases[] = {{"-abc", "-ABC"}, {"-a1b-z{", "-A1B-Z{"}, {"a-bc", "a-bc"}, {"-", "-"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Call e = Codec("E", Text(c.text));
    EXPECT_EQ(e.data, Text(c.after));
    std::string frame = HostFrame(c.after);
    ASSERT_EQ(e.result, static_cast<int32_t>(frame.size()));
    // Deciphering returns the upper-case text; the original case is not carried in the frame.
    EXPECT_EQ(Codec("D", e.output.substr(0, frame.size())).output.substr(0, strlen(c.after)),
              c.after);
  }
  EXPECT_EQ(Codec("E", Text("-abc")).result, 18);
}

// ---------------------------------------------------------------- failures and their lines

TEST(SeedText, ArgumentErrorsPrintTheirLines) {
  // The data size is 1 here, yet the text before the NUL has length 0, and that length decides.
  Call empty = Codec("E", Text(""));
  EXPECT_EQ(empty.result, -2);
  EXPECT_EQ(empty.printed, "String is empty(size is 0)\n");

  Call longer = Codec("E", Text(std::string(8193, 'x')));
  EXPECT_EQ(longer.result, -3);
  EXPECT_EQ(longer.printed, "String size is larger than 8192(bytes)\n");

  for (const Call& c : {empty, longer}) EXPECT_EQ(c.output, std::string(8300, kUntouched));
}

TEST(SeedText, ModeOtherThanEOrDPrintsTheUsage) {
  // "ED" and "E " show that the whole mode string is compared and not just its first character.
  for (const char* mode : {"e", "d", "", "ED", "DE", "E ", "X"}) {
    SCOPED_TRACE(mode);
    // This text would be upcased in mode "E". Finding it unchanged below shows that a wrong mode
    // is refused before the data is touched.
    Call c = Codec(mode, Text("-abc"));
    EXPECT_EQ(c.result, -1);
    EXPECT_EQ(c.printed, kUsageLines);
    EXPECT_EQ(c.data, Text("-abc"));
    EXPECT_EQ(c.output, std::string(8300, kUntouched));
  }
  EXPECT_EQ(Codec(nullptr, Text("abc")).printed, kUsageLines);
}

TEST(SeedText, CipherFailuresPrintTheStepAndGiveMinusFour) {
  // Enciphered without padding, so the final byte 0 stands where a padding length of 1 to 16 is
  // expected.
  std::string bad_padding = HostFrame(std::string(15, 'x') + std::string(1, '\0'), false);
  std::string frame = HostFrame(RandomText(40));
  struct Case {
    std::string frame;
    const char* printed;
  };
  // The first three declare 15, 17 and 47 cipher bytes, none a multiple of 16. The others decipher
  // to bad padding: a last byte of 0, a last byte of 2 behind a 3 where a second 2 is needed, and
  // a last byte of 17, more than a block.
  const Case cases[] = {
      {std::string("\x00\x0F", 2) + std::string(15, 'a'),
       "ERROR(CTR_CIPHER_LEN_ERROR) :::: SEED_DecFinal() returns.\n"},
      {std::string("\x00\x11", 2) + std::string(17, 'a'),
       "ERROR(CTR_CIPHER_LEN_ERROR) :::: SEED_DecFinal() returns.\n"},
      {std::string("\x00\x2F", 2) + frame.substr(2, 47),
       "ERROR(CTR_CIPHER_LEN_ERROR) :::: SEED_DecFinal() returns.\n"},
      {bad_padding, "ERROR(CTR_PAD_CHECK_ERROR) :::: SEED_DecFinal() returns.\n"},
      {HostFrame(std::string(14, 'x') + "\x03\x02", false),
       "ERROR(CTR_PAD_CHECK_ERROR) :::: SEED_DecFinal() returns.\n"},
      {HostFrame(std::string(15, 'x') + "\x11", false),
       "ERROR(CTR_PAD_CHECK_ERROR) :::: SEED_DecFinal() returns.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToHex(reinterpret_cast<const uint8_t*>(c.frame.data()), 2));
    Call d = Codec("D", c.frame);
    EXPECT_EQ(d.result, -4);
    EXPECT_EQ(d.printed, c.printed);
    // The 17 and 47 byte frames contain whole blocks ahead of the faulty end, but nothing of them
    // may reach the caller's area.
    EXPECT_EQ(d.output, std::string(8300, kUntouched));
  }
}

// ---------------------------------------------------------------- frames that do not fit

TEST(SeedText, LargestFrameThatFitsIsDeciphered) {
  // One byte of padding brings 8223 to 8224, which is 514 blocks. No "E" call makes such a frame,
  // as its text limit is 8192.
  std::string text = RandomText(8223);
  std::string frame = HostFrame(text);
  ASSERT_EQ(frame.size(), 8226u);  // declares 8,224 cipher bytes
  Call d = Codec("D", frame);
  ASSERT_EQ(d.result, 8223);
  EXPECT_EQ(d.output.substr(0, 8223), text);
}

TEST(SeedText, DeclaredLengthBeyondTheWorkAreasIsRefused) {
  // 8225 is one byte over the limit, 8240 the next whole number of blocks, 0x2D61 has '-' as its
  // first byte, and 0xFFFF is the most that two bytes can declare.
  for (uint32_t n : {8225u, 8240u, 0x2D61u, 0xFFFFu}) {
    SCOPED_TRACE(n);
    std::string frame = {static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)};
    // All declared bytes are really there, so the refusal comes from the size and not from a frame
    // that was cut short.
    frame += RandomText(n);
    Call d = Codec("D", frame);
    EXPECT_EQ(d.result, -4);
    // The same -4 as for a cipher failure, but without a line: these frames are turned down before
    // the cipher steps that print.
    EXPECT_EQ(d.printed, "");
    EXPECT_EQ(d.output, std::string(8300, kUntouched));
  }
}

TEST(SeedText, DeclaredLengthBeyondTheFrameIsRefused) {
  std::string frame = HostFrame("hello");  // 2 + 16 bytes
  // Sizes 0 and 1 do not even cover the head, 2 covers only the head, and 17 is one byte short of
  // the frame.
  for (size_t size : {0u, 1u, 2u, 17u}) {
    SCOPED_TRACE(size);
    Call d = Codec("D", frame, 8300, size);
    EXPECT_EQ(d.result, -4);
    EXPECT_EQ(d.printed, "");
    EXPECT_EQ(d.output, std::string(8300, kUntouched));
  }
  EXPECT_EQ(Codec("D", frame, 8300, 18).result, 5);
}

TEST(SeedText, DecipheringLeavesAFrameThatStartsWithADash) {
  // The first two bytes read as the length 0x2D61, or 11617, far beyond the 66 bytes that follow.
  // The data must come back unchanged, since upcasing belongs to "E" alone.
  std::string frame = "-abc" + std::string(64, 'z');
  Call d = Codec("D", frame);
  EXPECT_EQ(d.result, -4);
  EXPECT_EQ(d.data, frame);
}

TEST(SeedText, OutputAreaTooSmallIsRefused) {
  Call e = Codec("E", Text("hello"), 17);
  EXPECT_EQ(e.result, -4);
  EXPECT_EQ(e.output, std::string(17, kUntouched));
  EXPECT_EQ(Codec("E", Text("hello"), 18).result, 18);

  Call d = Codec("D", HostFrame("hello"), 4);
  EXPECT_EQ(d.result, -4);
  EXPECT_EQ(d.output, std::string(4, kUntouched));
  EXPECT_EQ(Codec("D", HostFrame("hello"), 5).result, 5);
  // Even a result of 0 needs four bytes of room, because four zeros are written for an empty
  // frame.
  EXPECT_EQ(Codec("D", std::string("\0\0", 2), 3).result, -4);
  EXPECT_EQ(Codec("D", std::string("\0\0", 2), 4).result, 0);
}

}  // namespace
}  // namespace vork
