// The four checksums of telegrams, record containers and link packets.
#include <array>
#include <bit>
#include <cstring>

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

// Four bytes as a little-endian word, at any alignment.
inline uint32_t LoadLe32(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) {
    w = (w >> 24) | ((w >> 8) & 0xFF00u) | ((w << 8) & 0xFF0000u) | (w << 24);
  }
  return w;
}

// Keeps the compiler from re-associating the XORs of Crc32_Update into one serial chain (GCC
// does, and the chain costs a quarter of its speed). Emits no code.
inline void KeepOrder(uint32_t& v) {
#if defined(__GNUC__)
  __asm__("" : "+r"(v));
#else
  (void)v;
#endif
}

constexpr auto kXmodem = MakeXmodemTable();
constexpr auto kCrc32 = MakeCrc32Tables();

// Long data runs through kLanes independent lanes of kLaneBytes each at once, so that their
// table reads overlap; the lanes' registers are then combined into the one of the whole run.
// The register is linear: the register after A then B is the register after A advanced over
// |B| zero bytes, XOR the register of B alone (started from 0).
constexpr int kLanes = 4;
constexpr size_t kLaneBytes = 512;

// The advance of the register over zero bytes is linear over GF(2): a 32 x 32 bit matrix, held
// as the images of the 32 single bits.
using BitMatrix = std::array<uint32_t, 32>;

constexpr uint32_t Apply(const BitMatrix& m, uint32_t v) {
  uint32_t r = 0;
  for (int i = 0; i < 32; ++i) {
    if ((v >> i) & 1u) r ^= m[i];
  }
  return r;
}

// The advance over kLaneBytes zero bytes: the one-byte advance squared log2(kLaneBytes) times.
constexpr BitMatrix LaneAdvance() {
  static_assert((kLaneBytes & (kLaneBytes - 1)) == 0, "a lane is a power of two bytes");
  BitMatrix m{};
  for (int i = 0; i < 32; ++i) {
    const uint32_t bit = 1u << i;
    m[i] = (bit >> 8) ^ kCrc32[0][bit & 0xFFu];
  }
  for (size_t n = 1; n < kLaneBytes; n *= 2) {
    BitMatrix squared{};
    for (int i = 0; i < 32; ++i) squared[i] = Apply(m, m[i]);
    m = squared;
  }
  return m;
}

// kShift[k][n]: the register n << 8k advanced over kLaneBytes zero bytes; the advance of any
// register is the XOR of the advances of its four bytes.
constexpr std::array<std::array<uint32_t, 256>, 4> MakeShiftTables() {
  const BitMatrix m = LaneAdvance();
  std::array<std::array<uint32_t, 256>, 4> t{};
  for (int k = 0; k < 4; ++k) {
    for (uint32_t n = 0; n < 256; ++n) t[k][n] = Apply(m, n << (8 * k));
  }
  return t;
}
constexpr auto kShift = MakeShiftTables();

inline uint32_t AdvanceOverLane(uint32_t c) {
  return (kShift[0][c & 0xFFu] ^ kShift[1][(c >> 8) & 0xFFu]) ^
         (kShift[2][(c >> 16) & 0xFFu] ^ kShift[3][c >> 24]);
}

// Eight bytes, read as a little-endian word, through the register.
inline uint32_t Step8(uint32_t c, const uint8_t* p) {
  const uint64_t w = (static_cast<uint64_t>(LoadLe32(p + 4)) << 32 | LoadLe32(p)) ^ c;
  return ((kCrc32[7][w & 0xFFu] ^ kCrc32[6][(w >> 8) & 0xFFu]) ^
          (kCrc32[5][(w >> 16) & 0xFFu] ^ kCrc32[4][(w >> 24) & 0xFFu])) ^
         ((kCrc32[3][(w >> 32) & 0xFFu] ^ kCrc32[2][(w >> 40) & 0xFFu]) ^
          (kCrc32[1][(w >> 48) & 0xFFu] ^ kCrc32[0][w >> 56]));
}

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
  // Runs of kLanes * kLaneBytes bytes first, in lanes (above). Then eight bytes per step, read
  // as two little-endian words. Between steps the register is held as three parts,
  // register = from01 ^ from23 ^ ahead: from01 and from23 are the table reads of the register's
  // low and high bytes, ahead those of the second word, which do not depend on the register.
  // The next step XORs its first word with ahead first, then from01, then from23 (the last to
  // be ready), so a step waits on one table read and two XORs instead of on a serial chain of
  // eight.
  uint32_t reg = ~crc;
  while (length >= kLanes * kLaneBytes) {
    uint32_t c0 = reg, c1 = 0, c2 = 0, c3 = 0;
    const uint8_t* p1 = data + kLaneBytes;
    const uint8_t* p2 = p1 + kLaneBytes;
    const uint8_t* p3 = p2 + kLaneBytes;
    for (size_t i = 0; i < kLaneBytes; i += 8) {
      c0 = Step8(c0, data + i);
      c1 = Step8(c1, p1 + i);
      c2 = Step8(c2, p2 + i);
      c3 = Step8(c3, p3 + i);
    }
    reg = AdvanceOverLane(AdvanceOverLane(AdvanceOverLane(c0) ^ c1) ^ c2) ^ c3;
    data += kLanes * kLaneBytes;
    length -= kLanes * kLaneBytes;
  }
  uint32_t from01 = reg, from23 = 0, ahead = 0;
  while (length >= 8) {
    uint32_t lo = LoadLe32(data) ^ ahead;
    KeepOrder(lo);
    lo ^= from01;
    KeepOrder(lo);
    lo ^= from23;
    uint32_t hi = LoadLe32(data + 4);
    ahead = (kCrc32[3][hi & 0xFFu] ^ kCrc32[2][(hi >> 8) & 0xFFu]) ^
            (kCrc32[1][(hi >> 16) & 0xFFu] ^ kCrc32[0][hi >> 24]);
    from01 = kCrc32[7][lo & 0xFFu] ^ kCrc32[6][(lo >> 8) & 0xFFu];
    from23 = kCrc32[4][lo >> 24] ^ kCrc32[5][(lo >> 16) & 0xFFu];  // bits 16..23 take one step more
    KeepOrder(from01);
    KeepOrder(from23);
    data += 8;
    length -= 8;
  }
  uint32_t c = (from01 ^ from23) ^ ahead;
  while (length-- > 0) c = kCrc32[0][(c ^ *data++) & 0xFFu] ^ (c >> 8);
  return ~c;
}

}  // namespace vork
