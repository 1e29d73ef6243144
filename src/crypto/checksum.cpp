// The four checksums of telegrams, record containers and link packets.
#include <array>

#include "crypto/crypto.h"

namespace vork {
namespace {

constexpr std::array<uint16_t, 256> MakeXmodemTable() {
  std::array<uint16_t, 256> t{};
  for (unsigned n = 0; n < 256; ++n) {
    unsigned crc = n << 8;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000u) ? ((crc << 1) ^ 0x1021u) : (crc << 1);
    }
    t[n] = static_cast<uint16_t>(crc & 0xFFFFu);
  }
  return t;
}

// Slice-by-8 tables of the reflected polynomial 0xEDB88320: kCrc32[0] is the standard table,
// kCrc32[k][n] advances kCrc32[k-1][n] by one zero byte.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeCrc32Tables() {
  std::array<std::array<uint32_t, 256>, 8> t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
    t[0][n] = c;
  }
  for (int k = 1; k < 8; ++k) {
    for (uint32_t n = 0; n < 256; ++n) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFFu];
  }
  return t;
}

constexpr auto kXmodem = MakeXmodemTable();
constexpr auto kCrc32 = MakeCrc32Tables();

}  // namespace

uint8_t Lrc_Compute(const uint8_t* data, int32_t count) {
  uint8_t a = 0;
  for (int32_t i = 0; i < count; ++i) a ^= data[i];
  return static_cast<uint8_t>(a | 0x20u);
}

uint16_t Crc16_Compute(const uint8_t* data, int32_t length) {
  if (length <= 0) return 0;
  unsigned crc = 0xFFFFu;
  for (int32_t i = 0; i < length; ++i) {
    unsigned b = data[i];
    for (int bit = 0; bit < 8; ++bit) {
      crc = ((crc ^ b) & 1u) ? ((crc >> 1) ^ 0x8005u) : (crc >> 1);
      b >>= 1;
    }
  }
  // 0x8005 here is not a slip for 0xA001 (CRC-16/MODBUS): the hosts check exactly these trailers.
  unsigned c = (crc ^ 0xFFFFu) & 0xFFFFu;
  return static_cast<uint16_t>(((c & 0xFFu) << 8) | (c >> 8));
}

uint16_t Crc16_Xmodem(const uint8_t* data, int32_t length) {
  unsigned crc = 0;
  for (int32_t i = 0; i < length; ++i) {
    crc = kXmodem[((crc >> 8) ^ data[i]) & 0xFFu] ^ ((crc << 8) & 0xFFFFu);
  }
  return static_cast<uint16_t>(crc);
}

uint32_t Crc32_Update(uint32_t crc, const uint8_t* data, uint32_t length) {
  uint32_t c = ~crc;
  while (length >= 8) {
    uint32_t lo = c ^ (static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                       static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24);
    c = kCrc32[7][lo & 0xFFu] ^ kCrc32[6][(lo >> 8) & 0xFFu] ^ kCrc32[5][(lo >> 16) & 0xFFu] ^
        kCrc32[4][lo >> 24] ^ kCrc32[3][data[4]] ^ kCrc32[2][data[5]] ^ kCrc32[1][data[6]] ^
        kCrc32[0][data[7]];
    data += 8;
    length -= 8;
  }
  while (length-- > 0) c = kCrc32[0][(c ^ *data++) & 0xFFu] ^ (c >> 8);
  return ~c;
}

}  // namespace vork
