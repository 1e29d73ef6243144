#pragma once
// Builds EMV QR payloads for the reader's tests from TLV pieces, and captures what the reader
// prints.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "signqr/hooks.h"
#include "signqr/signqr.h"
#include "support/home.h"

namespace vork::test {

using ByteString = std::vector<uint8_t>;

inline ByteString Join(std::initializer_list<ByteString> parts) {
  ByteString out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The shortest BER length field for n.
inline ByteString LengthField(size_t n) {
  if (n < 0x80) return {static_cast<uint8_t>(n)};
  if (n < 0x100) return {0x81, static_cast<uint8_t>(n)};
  return {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
}

// One item: tag (hex), length field, value.
inline ByteString Tlv(const std::string& tag_hex, const ByteString& value) {
  return Join({FromHex(tag_hex), LengthField(value.size()), value});
}
inline ByteString Tlv(const std::string& tag_hex, const std::string& value_hex) {
  return Tlv(tag_hex, FromHex(value_hex));
}

inline const ByteString& FormatIndicator() {
  static const ByteString pfi = Join({FromHex("85 05"), Bytes("CPV01")});
  return pfi;
}

// The format indicator, then the items.
inline ByteString Payload(std::initializer_list<ByteString> items) {
  ByteString out = FormatIndicator();
  for (const auto& i : items) out.insert(out.end(), i.begin(), i.end());
  return out;
}

// Standard Base64 with "=" padding, from OpenSSL.
inline std::string Base64(const ByteString& data) {
  std::string text(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data.data(),
                          static_cast<int>(data.size()));
  text.resize(static_cast<size_t>(n));
  return text;
}

inline std::string Text(const uint8_t* p, size_t n) { return std::string(p, p + n); }

// Terminal data: type digit 1, 2026-03-15 10:20:30, amount 000012345, serial TSN00001.
inline constexpr char kTerminal[] = "01" "20260315102030" "000012345" "TSN00001";

struct ChipResult {
  int result;
  ByteString record;  // the bytes the result announces (the output length)
  std::string printed;
  ByteString area;  // the whole output area
};

// Runs the internal reader into a heap area of exactly kQrChipRecordCapacity bytes (so that the
// sanitizer sees any write past it) and captures standard output.
inline ChipResult ReadChip(const std::string& qr, int mode = 0, const char* terminal = kTerminal) {
  ByteString out(kQrChipRecordCapacity, 0xEE);
  int len = -1;
  ::testing::internal::CaptureStdout();
  int r = Qr_GetChipData(qr.c_str(), static_cast<int>(qr.size()), terminal, out.data(), &len, mode);
  std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_GE(len, 0);
  EXPECT_LE(len, kQrChipRecordCapacity);
  ByteString area = out;
  out.resize(static_cast<size_t>(len < 0 ? 0 : len));
  return {r, out, printed, area};
}

inline ChipResult ReadChip(const ByteString& payload, int mode = 0) {
  return ReadChip(Base64(payload), mode);
}

// The pieces of a QrChipRecord.
inline std::string AidRecord(const ByteString& record) { return Text(record.data(), 6); }
inline std::string Track2(const ByteString& record) {
  return std::string(reinterpret_cast<const char*>(record.data() + kQrTrack2Offset));
}
inline ByteString Block(const ByteString& record) {
  return ByteString(record.begin() + kQrBlockOffset, record.end());
}

class QrTest : public ::testing::Test {
 protected:
  void SetUp() override { hooks::QrSequence_Set(0); }
  void TearDown() override { hooks::QrSequence_Set(0); }
};

}  // namespace vork::test
