#pragma once
// Shared by the tests of the Main_Vork road: the request record, telegram framing with an LRC
// computed here (not by the library), and ColumnRequest text put together by position.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "support/control_bytes.h"
#include "link/link.h"
#include "support/home.h"
#include "telegram/column_road.h"

namespace vork::test {


// XOR of the bytes, OR 0x20.
inline char LrcOf(const std::string& bytes) {
  unsigned x = 0;
  for (unsigned char c : bytes) x ^= c;
  return static_cast<char>(x | 0x20u);
}

// STX, the body, ETX and the LRC over the body and the ETX.
inline std::string Framed(const std::string& body) {
  return std::string(1, kStx) + body + kEtx + LrcOf(body + kEtx);
}

// Joins the parts with FS between them.
inline std::string JoinFs(std::initializer_list<std::string> parts) {
  std::string out;
  bool first = true;
  for (const std::string& p : parts) {
    if (!first) out += kFs;
    out += p;
    first = false;
  }
  return out;
}

// A ColumnRequest of the given length, blanks everywhere but at the given positions.
inline std::string Column(size_t length,
                          std::initializer_list<std::pair<size_t, std::string>> values) {
  std::string text(length, ' ');
  for (const auto& [position, value] : values) {
    if (text.size() < position + value.size()) text.resize(position + value.size(), ' ');
    text.replace(position, value.size(), value);
  }
  text.resize(length, ' ');
  return text;
}

// A request record as the Main_Vork path sets it up: message number "0042".
class ColumnTest : public HomeTest {
 protected:
  void SetUp() override {
    HomeTest::SetUp();
    ctx_.request_kind = 'S';
    std::memcpy(ctx_.message_number, "0042", 5);
  }

  std::string Reversal() const { return reinterpret_cast<const char*>(ctx_.reversal); }
  std::string KindCode() const { return ctx_.kind_code; }

  RequestContext ctx_;
  ColumnFields fields_;
};

}  // namespace vork::test
