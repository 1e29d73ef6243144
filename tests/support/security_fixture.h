#pragma once
// The fixture of the security-bridge tests: a test home with the security program's static
// values in place, a stand-in for its per-card values, and request telegrams built field by
// field.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/control_bytes.h"
#include "security/security.h"
#include "state/state.h"
#include "support/home.h"
#include "support/security_standin.h"

namespace vork::test {

inline ByteString B(const std::string& s) { return ByteString(s.begin(), s.end()); }
inline std::string S(const ByteString& b) { return std::string(b.begin(), b.end()); }
// n bytes i*7+seed: card data that is easy to tell apart.
inline ByteString Pattern(size_t n, uint8_t seed) {
  ByteString b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + seed);
  return b;
}
inline std::string Blanks(size_t n) { return std::string(n, ' '); }


// STX, the 20-byte header with the kind code at bytes 11-12, FS and the fields joined by FS;
// the caller adds the rest (blocks, ETX, trailer).
inline std::string TelegramText(const std::string& kind, const std::vector<std::string>& fields) {
  std::string t = std::string(1, kStx) + "JQYY102030" + kind.substr(0, 2) + "= 000175";
  for (const std::string& f : fields) t += std::string(1, kFs) + f;
  return t;
}

// Fields 1 to 16 of a request: the terminal field, the card field, then fillers "f3" ... "f16";
// field12 and field13 replace the fillers of fields 12 and 13 when given.
inline std::vector<std::string> RequestFields(const std::string& field1, const std::string& card,
                                              const std::string& field12 = "f12",
                                              const std::string& field13 = "f13") {
  std::vector<std::string> f = {field1, card};
  for (int i = 3; i <= 16; ++i) f.push_back(std::string("f").append(std::to_string(i)));
  f[11] = field12;
  f[12] = field13;
  return f;
}

constexpr char kExpandedField1[] = "7012345678##P7#001#000000000001";

class SecTest : public DataFolderTest {
 protected:
  void SetUp() override {
    DataFolderTest::SetUp();  // the callers of the bridge set up the data folder and its log
    ASSERT_TRUE(StandinWriteStatics(statics_));
    standin_.Start();  // every wait of the library is virtual
  }
  void TearDown() override {
    standin_.Stop();
    HomeTest::TearDown();
  }

  // Output areas start filled with this byte, so that an untouched area shows.
  static constexpr uint8_t kUntouched = 0xEE;
  static ByteString Area(size_t n = kSecMessageArea) { return ByteString(n, kUntouched); }
  static bool Untouched(const ByteString& area) {
    for (uint8_t b : area) {
      if (b != kUntouched) return false;
    }
    return true;
  }

  StandinStatics statics_;
  SecurityStandin standin_;
};

}  // namespace vork::test
