// The secured packet: tag, "%04d" data length, data and CRC-32, enciphered with two-key
// Triple-DES under the session key behind four digits; and the packet exports.
#include <cstring>

#include "crypto/crypto.h"
#include "link/link.h"
#include "state/state.h"

namespace vork {
namespace {

// The packet exports work in 2,048-byte areas.
constexpr int kExportArea = 2048;
constexpr int kExportMaxData = kExportArea - 12;         // 2,036
constexpr int kExportMaxPacket = 4 + kExportArea;         // 2,052
// The smallest packet that holds an empty plain part: four digits and 12 bytes.
constexpr int kSmallestPacket = 16;

uint32_t PacketCrc(const uint8_t* plain, int data_length) {
  return Crc32_Update(0, plain, static_cast<uint32_t>(data_length + 8));
}

// The CRC-32 stored at offset 8 + L, least significant byte first.
uint32_t StoredCrc(const uint8_t* plain, int data_length) {
  const uint8_t* p = plain + 8 + data_length;
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Writes the outbound packet into out: "%04d" of the cipher length, then the cipher of the
// plain part. out must hold 4 + 8 * ceil((length + 12) / 8) bytes. The packet length, or -1 for a
// length outside 0..kPacketMaxData.
int BuildPacket(const char* tag, const uint8_t* key, const uint8_t* data, int length,
                uint8_t* out) {
  if (tag == nullptr || key == nullptr || out == nullptr || length < 0 ||
      length > kPacketMaxData || (data == nullptr && length > 0))
    return -1;
  const size_t plain_length = static_cast<size_t>(length) + 12;
  WipedBuffer plain(static_cast<size_t>(length) + 100);
  uint8_t* p = plain.data();
  for (int i = 0; i < 4 && tag[i] != '\0'; ++i) p[i] = static_cast<uint8_t>(tag[i]);
  Link_PutFourDigits(p + 4, length);
  if (length > 0) std::memcpy(p + 8, data, static_cast<size_t>(length));
  const uint32_t crc = PacketCrc(p, length);
  for (int i = 0; i < 4; ++i) p[8 + length + i] = static_cast<uint8_t>(crc >> (8 * i));
  const int cipher = Des3Codec_Crypt('E', key, p, static_cast<int32_t>(plain_length), out + 4);
  Link_PutFourDigits(out, cipher);
  return cipher + 4;
}

}  // namespace

int Link_SendPacket(int socket, const char* tag, const uint8_t* key, const uint8_t* data,
                    int length) {
  if (length < 0 || length > kPacketMaxData) return -1;
  WipedBuffer wire(static_cast<size_t>(length) + 100);
  const int n = BuildPacket(tag, key, data, length, wire.data());
  if (n < 0) return -1;
  return Link_SendRaw(socket, wire.data(), n);
}

int Link_DecodePacket(const uint8_t* key, uint8_t* cipher, int length, uint8_t* out,
                      int out_capacity) {
  if (key == nullptr || cipher == nullptr || length <= 0 || length > (1 << 24))
    return -2;
  WipedBuffer plain(static_cast<size_t>(length) + 100);
  const int deciphered = Des3Codec_Crypt('D', key, cipher, length, plain.data());
  const int data_length = Link_FourDigits(plain.data() + 4);
  if (data_length < 0 || data_length >= deciphered) return -2;
  // Bytes past the deciphered block read as zero (the buffer is cleared beyond it).
  if (PacketCrc(plain.data(), data_length) != StoredCrc(plain.data(), data_length)) return -3;
  if (out == nullptr || data_length > out_capacity) return kLinkDecodeTooLong;
  std::memcpy(out, plain.data() + 8, static_cast<size_t>(data_length));
  return data_length;
}

int Link_RecvPackets(int socket, int /*ignored*/, const uint8_t* key, uint8_t* out, int out_size,
                     int first_ms) {
  if (out_size < 0) return -1;
  const int area = out_size + 100;
  WipedBuffer received(static_cast<size_t>(area));
  const int n = Link_RecvAll(socket, received.data(), area, first_ms);
  if (n == kLinkRecvTooLong) return kLinkRecvTooLong;
  if (n <= 0) return -1;
  if (n < 4) return -2;

  int pos = 0;
  int total = 0;
  while (n - pos >= 4) {
    // The four digits count themselves.
    const int packet = Link_FourDigits(received.data() + pos);
    if (packet > n - pos || packet <= 4) break;
    const int r = Link_DecodePacket(key, received.data() + pos + 4, packet - 4, out + total,
                                    out_size - total);
    if (r == kLinkDecodeTooLong) return kLinkRecvTooLong;
    if (r <= 0) break;
    total += r;
    pos += packet;
  }
  return total == 0 ? -2 : total;
}

int GetRasEncDataImpl(const char* tag, const uint8_t* data, int length, const uint8_t* key,
                      uint8_t* out) {
  if (length < 0 || length > kExportMaxData) return -1;
  return BuildPacket(tag, key, data, length, out);
}

int GetRasDecDataImpl(const uint8_t* packet, int length, const uint8_t* key, uint8_t* out) {
  if (packet == nullptr || key == nullptr || out == nullptr || length < kSmallestPacket ||
      length > kExportMaxPacket)
    return -1;
  // The caller's packet stays as it is: the cipher works on a copy.
  WipedBuffer cipher(kExportArea);
  WipedBuffer plain(kExportArea);
  const int cipher_length = length - 4;
  std::memcpy(cipher.data(), packet + 4, static_cast<size_t>(cipher_length));
  Des3Codec_Crypt('D', key, cipher.data(), cipher_length, plain.data());
  const int data_length = Link_FourDigits(plain.data() + 4);
  if (data_length < 0 || data_length > length - kSmallestPacket) return -1;
  if (PacketCrc(plain.data(), data_length) != StoredCrc(plain.data(), data_length)) return -1;
  std::memcpy(out, plain.data() + 8, static_cast<size_t>(data_length));
  return data_length;
}

}  // namespace vork
