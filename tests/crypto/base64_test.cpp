// Base64: the RFC 4648 vectors both ways, the decoder's line breaks, partial groups and error
// codes, OpenSSL as the reference for random data, and the exact extent of every write.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cctype>
#include <climits>
#include <random>
#include <string>
#include <vector>

#include "support/guarded_buffer.h"
#include "crypto/crypto.h"
#include "support/home.h"
#include "support/oracle.h"
#include "support/vectors.h"
#include "vork.h"

namespace vork {
namespace {

using Bytes = std::vector<uint8_t>;
using test::kGuardFill;

struct Codec {
  const char* name;
  int (*encode)(const uint8_t* data, int length, char* text);
  int (*decode)(const char* text, int length, uint8_t* data);
};

const Codec kCodecs[] = {
    {"internal", [](const uint8_t* d, int n, char* t) { return Base64_EncodeBuffer(d, n, t); },
     [](const char* t, int n, uint8_t* d) { return Base64_DecodeBuffer(t, n, d); }},
    {"export", [](const uint8_t* d, int n, char* t) { return BASE64_Encode(d, n, t); },
     [](const char* t, int n, uint8_t* d) { return BASE64_Decode(t, n, d); }},
};

// The escapes of base64.vec: \r, \n and \xNN.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
    } else if (s[i + 1] == 'r') {
      out += '\r', ++i;
    } else if (s[i + 1] == 'n') {
      out += '\n', ++i;
    } else if (s[i + 1] == 'x' && i + 3 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 2, 2), nullptr, 16)), i += 3;
    } else {
      ADD_FAILURE() << "bad escape in " << s;
    }
  }
  return out;
}

struct Encoded {
  int result;
  std::string area;  // the whole output area, guard bytes included
};

// Encodes into an area of guard bytes with room for the text, its NUL and 8 more.
Encoded Encode(const Codec& c, const Bytes& data, int length) {
  size_t room = data.size() / 3 * 4 + 4 + 1 + 8;
  std::string area(room, static_cast<char>(kGuardFill));
  int r = c.encode(data.data(), length, area.data());
  return {r, area};
}

struct Decoded {
  int result;
  Bytes area;
};

Decoded Decode(const Codec& c, const std::string& text) {
  Bytes area(text.size() + 8, kGuardFill);
  int r = c.decode(text.data(), static_cast<int>(text.size()), area.data());
  return {r, area};
}

// The written part of an encode: exactly the characters and a NUL, nothing after them.
void ExpectEncodedText(const Encoded& e, const std::string& text, const std::string& where) {
  ASSERT_EQ(e.result, static_cast<int>(text.size())) << where;
  EXPECT_EQ(e.area.substr(0, text.size()), text) << where;
  EXPECT_EQ(e.area[text.size()], '\0') << where;
  for (size_t i = text.size() + 1; i < e.area.size(); ++i) {
    ASSERT_EQ(static_cast<uint8_t>(e.area[i]), kGuardFill) << where << ": wrote byte " << i;
  }
}

// The written part of a decode: exactly the bytes, nothing after them.
void ExpectDecodedBytes(const Decoded& d, const Bytes& bytes, const std::string& where) {
  ASSERT_EQ(d.result, static_cast<int>(bytes.size())) << where;
  EXPECT_EQ(test::ToHex(d.area.data(), bytes.size()), test::ToHex(bytes)) << where;
  for (size_t i = bytes.size(); i < d.area.size(); ++i) {
    ASSERT_EQ(d.area[i], kGuardFill) << where << ": wrote byte " << i;
  }
}

TEST(Base64, Rfc4648VectorsBothWays) {
  for (const auto& v : test::LoadVectors("base64.vec", "RFC4648")) {
    Bytes data = test::Bytes(v["Data"]);
    const std::string& text = v["Text"];
    for (const Codec& c : kCodecs) {
      std::string where = v.where() + " " + c.name;
      Encoded e = Encode(c, data, static_cast<int>(data.size()));
      if (data.empty()) {  // writes nothing at all, not even the NUL
        EXPECT_EQ(e.result, 0) << where;
        EXPECT_EQ(e.area, std::string(e.area.size(), static_cast<char>(kGuardFill))) << where;
      } else {
        ExpectEncodedText(e, text, where);
      }
      ExpectDecodedBytes(Decode(c, text), data, where);
    }
  }
}

TEST(Base64, DecodeSkipsLineBreaksAndDropsAnIncompleteLastGroup) {
  for (const auto& v : test::LoadVectors("base64.vec", "Decode")) {
    for (const Codec& c : kCodecs) {
      ExpectDecodedBytes(Decode(c, Unescape(v["Text"])), test::FromHex(v["Hex"]),
                         v.where() + " " + c.name);
    }
  }
}

TEST(Base64, DecodeErrorsGiveTheirCodeAndWriteNothing) {
  for (const auto& v : test::LoadVectors("base64.vec", "DecodeError")) {
    for (const Codec& c : kCodecs) {
      Decoded d = Decode(c, Unescape(v["Text"]));
      EXPECT_EQ(d.result, std::stoi(v["Result"])) << v.where() << " " << c.name;
      EXPECT_EQ(d.area, Bytes(d.area.size(), kGuardFill)) << v.where() << " " << c.name;
    }
  }
}

// An error late in a long text: the fast paths must not write before the whole text is checked.
TEST(Base64, ErrorAfterManyGroupsWritesNothing) {
  std::string good(4000, 'Q');
  for (const std::string& tail : {std::string("Q=A"), std::string("*"), std::string("\x80"),
                                  std::string("Q===")}) {
    for (size_t at : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{15}, size_t{16},
                      size_t{3999}}) {
      std::string text = good.substr(0, at) + tail + good.substr(at);
      Decoded d = Decode(kCodecs[0], text);
      EXPECT_LT(d.result, 0) << "at " << at;
      EXPECT_EQ(d.area, Bytes(d.area.size(), kGuardFill)) << "at " << at;
    }
  }
}

// Every byte that is not an alphabet character, '=', CR or LF is refused wherever it stands.
TEST(Base64, EveryOtherByteIsRefused) {
  const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int b = 0; b < 256; ++b) {
    char ch = static_cast<char>(b);
    if (alphabet.find(ch) != std::string::npos || ch == '=' || ch == '\n') continue;
    for (size_t at : {size_t{0}, size_t{5}, size_t{12}, size_t{23}}) {
      std::string text(24, 'A');
      text[at] = ch;
      EXPECT_EQ(Decode(kCodecs[0], text).result, kBase64BadCharacter) << "byte " << b << " at " << at;
    }
  }
}

// Neighbouring bytes tested together (eight at a time, as one word or by table) must not hide
// each other: every pair of bytes with a refused one in it is refused, at the start, inside and
// across the edges of eight- and sixteen-character steps.
TEST(Base64, EveryPairHoldingARefusedByteIsRefused) {
  auto refused = [](int b) {
    return !(std::isalnum(b) && b < 128) && b != '+' && b != '/' && b != '=' && b != '\r' &&
           b != '\n';
  };
  for (size_t at : {size_t{0}, size_t{6}, size_t{7}, size_t{15}, size_t{22}}) {
    for (int b0 = 0; b0 < 256; ++b0) {
      for (int b1 = 0; b1 < 256; ++b1) {
        if (!refused(b0) && !refused(b1)) continue;
        std::string text(32, 'w');
        text[at] = static_cast<char>(b0);
        text[at + 1] = static_cast<char>(b1);
        uint8_t out[32];
        ASSERT_EQ(Base64_DecodeBuffer(text.data(), 32, out), kBase64BadCharacter)
            << "bytes " << b0 << " " << b1 << " at " << at;
      }
    }
  }
}

// Every length from 1 to 40, then random ones up to 3000.
std::vector<size_t> TestLengths(std::mt19937& rng) {
  std::vector<size_t> lengths;
  for (size_t n = 1; n <= 40; ++n) lengths.push_back(n);
  for (int i = 0; i < 160; ++i) lengths.push_back(rng() % 3000 + 1);
  return lengths;
}

TEST(Base64, EncodeMatchesOpenSslAndWritesExactlyTextAndNul) {
  std::mt19937 rng(4648);
  for (size_t length : TestLengths(rng)) {
    Bytes data = test::RandomBytes(length);
    std::string ref(length / 3 * 4 + 8, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(ref.data()), data.data(),
                            static_cast<int>(length));
    ref.resize(static_cast<size_t>(n));
    for (const Codec& c : kCodecs) {
      ExpectEncodedText(Encode(c, data, static_cast<int>(length)), ref,
                        std::string(c.name) + " length " + std::to_string(length));
    }
  }
}

// Decoding gives back the data, also when the text is broken into lines at random places.
TEST(Base64, DecodeRoundTripsAndMatchesOpenSsl) {
  std::mt19937 rng(1987);
  for (size_t length : TestLengths(rng)) {
    Bytes data = test::RandomBytes(length);
    std::string text(length / 3 * 4 + 8, '\0');
    text.resize(static_cast<size_t>(
        Base64_EncodeBuffer(data.data(), static_cast<int32_t>(length), text.data())));

    Bytes ref(text.size());
    int n = EVP_DecodeBlock(ref.data(), reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    ASSERT_GE(n, 0);
    ref.resize(static_cast<size_t>(n) - (3 - length % 3) % 3);  // OpenSSL counts the pad bytes
    ASSERT_EQ(ref, data);

    std::string lines;
    for (char ch : text) {
      if (rng() % 23 == 0) lines += rng() % 2 ? "\r\n" : "\n";
      lines += ch;
    }
    for (const Codec& c : kCodecs) {
      std::string where = std::string(c.name) + " length " + std::to_string(length);
      ExpectDecodedBytes(Decode(c, text), data, where);
      ExpectDecodedBytes(Decode(c, lines), data, where + " in lines");
    }
  }
}

TEST(Base64, NonPositiveLengthsWriteNothingAndGiveZero) {
  const Bytes data = {1, 2, 3};
  for (const Codec& c : kCodecs) {
    for (int length : {0, -1, -3, INT_MIN}) {
      Encoded e = Encode(c, data, length);
      EXPECT_EQ(e.result, 0) << c.name << " " << length;
      EXPECT_EQ(e.area, std::string(e.area.size(), static_cast<char>(kGuardFill))) << c.name;
      Bytes area(8, kGuardFill);
      EXPECT_EQ(c.decode("QUJD", length, area.data()), 0) << c.name << " " << length;
      EXPECT_EQ(area, Bytes(8, kGuardFill)) << c.name;
    }
  }
}

TEST(Base64, ExportsGiveZeroForNullPointers) {
  const uint8_t data[3] = {1, 2, 3};
  char text[8] = "xxxxxxx";
  uint8_t out[8] = {};
  EXPECT_EQ(BASE64_Encode(nullptr, 3, text), 0);
  EXPECT_EQ(BASE64_Encode(data, 3, nullptr), 0);
  EXPECT_STREQ(text, "xxxxxxx");
  EXPECT_EQ(BASE64_Decode(nullptr, 4, out), 0);
  EXPECT_EQ(BASE64_Decode("QUJD", 4, nullptr), 0);
}

// 4 * ceil(length / 3) must fit the int result: longer inputs are refused before any byte is
// read or written.
TEST(Base64, EncodeRefusesInputWhoseLengthTheResultCannotHold) {
  const Bytes data = {1, 2, 3};
  for (const Codec& c : kCodecs) {
    for (int length : {1610612734, INT_MAX}) {
      Encoded e = Encode(c, data, length);
      EXPECT_EQ(e.result, 0) << c.name << " " << length;
      EXPECT_EQ(e.area, std::string(e.area.size(), static_cast<char>(kGuardFill))) << c.name;
    }
  }
}

}  // namespace
}  // namespace vork
