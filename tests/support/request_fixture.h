#pragma once
// Running the request builders for the telegram tests: heap areas of exactly their contract
// sizes (so that the sanitizer sees any write past them), the telegram split into its fields,
// and a CRC-16 of the telegrams written from the parameter model, apart from the library's.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "state/state.h"
#include "support/home.h"
#include "telegram/request.h"

namespace vork::test {

struct Built {
  int result = 0;
  std::string telegram;  // the result's bytes of out (the whole out for a negative result)
  std::vector<uint8_t> area;  // the whole out
  std::string terminal_id;    // up to the NUL
  std::vector<char> terminal_id_area;
  int sign_length = -7;
  std::vector<char> pos_tran_no;
};

// Runs a request builder, call(b), on zeroed outs of b (out_size bytes of telegram area) and
// reads what it left.
template <class Call>
inline Built RunBuilder(size_t out_size, Call call) {
  Built b;
  b.area.assign(out_size, 0);
  b.terminal_id_area.assign(kTerminalIdOutSize, 0);
  b.pos_tran_no.assign(kPosTranNoOutSize, 0);
  b.result = call(b);
  if (b.result > 0) b.telegram.assign(b.area.begin(), b.area.begin() + b.result);
  b.terminal_id = std::string(b.terminal_id_area.data(), strnlen(b.terminal_id_area.data(), 11));
  return b;
}

inline Built BuildTagged(const std::string& request, const char* sign_hex = "",
                         const char* emv_hex = "", const char* section = "",
                         size_t out_size = kTelegramAreaCapacity) {
  return RunBuilder(out_size, [&](Built& b) {
    return Tlg_BuildTaggedRequest(request.c_str(), sign_hex, emv_hex, b.area.data(), out_size,
                                  b.terminal_id_area.data(), &b.sign_length, section,
                                  b.pos_tran_no.data());
  });
}

// The fields of a telegram: [0] is STX and the header, [n] field n; the ETX stays on the last.
inline std::vector<std::string> Fields(const std::string& telegram) {
  std::vector<std::string> fields(1);
  for (char c : telegram) {
    if (c == '\x1c') fields.emplace_back();
    else fields.back().push_back(c);
  }
  return fields;
}

// Fields 2 on, joined by '|', without the ETX: the body as one readable text.
inline std::string Body(const std::string& telegram) {
  std::vector<std::string> f = Fields(telegram);
  std::string out;
  for (size_t i = 2; i < f.size(); ++i) {
    if (i > 2) out += '|';
    out += f[i];
  }
  if (!out.empty() && out.back() == '\x03') out.pop_back();
  return out;
}

// The sub-fields of field 1.
inline std::vector<std::string> SubFields(const std::string& telegram) {
  std::vector<std::string> subs(1);
  std::vector<std::string> f = Fields(telegram);
  if (f.size() < 2) return {};
  for (char c : f[1]) {
    if (c == '#') subs.emplace_back();
    else subs.back().push_back(c);
  }
  return subs;
}

// The telegrams' CRC-16 in the usual parameter model (width 16, polynomial 0xA001, input and
// output reflected, initial value and final XOR 0xFFFF), computed most significant bit first
// on reflected bytes. Check value over "123456789": 0xC284. The trailer carries it least
// significant byte first.
inline uint16_t ModelCrc16(const uint8_t* data, size_t n) {
  auto reflect = [](unsigned v, int bits) {
    unsigned r = 0;
    for (int i = 0; i < bits; ++i) r |= ((v >> i) & 1u) << (bits - 1 - i);
    return r;
  };
  unsigned crc = 0xFFFF;
  for (size_t i = 0; i < n; ++i) {
    crc ^= reflect(data[i], 8) << 8;
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? ((crc << 1) ^ 0xA001) & 0xFFFF : (crc << 1) & 0xFFFF;
  }
  return static_cast<uint16_t>(reflect(crc, 16) ^ 0xFFFF);
}

// The two trailer bytes for a telegram STX through ETX.
inline std::string ModelTrailer(const std::string& telegram) {
  const uint16_t c =
      ModelCrc16(reinterpret_cast<const uint8_t*>(telegram.data()) + 1, telegram.size() - 1);
  return {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
}

// Appends the library's trailer in the builder's own out area and checks it against the model.
inline void ExpectCrcTrailer(Built& b) {
  ASSERT_GT(b.result, 0);
  const int n = Tlg_AppendTrailer(b.area.data(), static_cast<size_t>(b.result), b.area.size(),
                                  Trailer::kCrc16);
  ASSERT_EQ(n, b.result + 2);
  EXPECT_EQ(std::string(b.area.begin() + b.result, b.area.begin() + n), ModelTrailer(b.telegram));
}

// The SWNO value of the security program's key ("" when missing).
inline std::string StoredSwNo() {
  char value[1024];
  if (Reg_ReadValue(RegRoot::kCurrentUser, kSecurityProgramKey, kSwNoValueName, value,
                    sizeof value) < 0) {
    return "";
  }
  return value;
}

class RequestTest : public DataFolderTest {
 protected:
  void SetMsgNo(const char* section, const char* value) {
    Ini_WriteString(section, "MSGNO", Paths().ini_path, value);
  }
};

}  // namespace vork::test
