#pragma once
// Host answers built for the answer parser tests: STX, a 20-byte header, each field opened by
// FS, ETX and a trailer.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/control_bytes.h"

namespace vork::test {


// Header bytes 1 to 20: bytes 1-10 are passed over; 11-12 message kind "H1", 13 control code
// "c", 14 settlement index "j", 15-18 sequence "0427", 19-20 terminal type "TT".
constexpr std::string_view kSampleHeader = "ABCDEFGHIJH1cj0427TT";

// STX, the header, FS and field k for each k, then ETX and the trailer (no ETX when etx is
// false). fields[k - 1] is field k; the last one runs up to the ETX.
inline std::vector<uint8_t> Answer(const std::vector<std::string>& fields,
                                   std::string_view trailer = "\x1C\x0F", bool etx = true,
                                   std::string_view header = kSampleHeader) {
  std::string text = "\x02";
  text += header;
  for (const std::string& field : fields) text += kFs + field;
  if (etx) text += '\x03';
  text += trailer;
  return {text.begin(), text.end()};
}

// A text of width characters, the same for the same seed and different for another one.
inline std::string Distinct(int seed, size_t width) {
  static constexpr char kChars[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string s;
  for (size_t j = 0; j < width; ++j) s += kChars[(static_cast<size_t>(seed) * 7 + j) % 62];
  return s;
}

}  // namespace vork::test
