// The telegram frame: bounded writing into the telegram area, the hex blocks, the ETX and the
// trailers, and the per-telegram inputs every request builder reads the same way (the clock,
// MSGNO, SWNO).
#include <cstdint>
#include <cstring>
#include <string_view>

#include "crypto/crypto.h"
#include "platform/platform.h"
#include "state/ini_keys.h"
#include "state/state.h"
#include "telegram/fields.h"
#include "telegram/request.h"

namespace vork {

bool Tw_Put(TelegramWriter& w, const void* bytes, size_t n) {
  if (w.overflow || n > w.capacity - w.length) {
    w.overflow = true;
    return false;
  }
  if (n > 0) std::memcpy(w.data + w.length, bytes, n);
  w.length += n;
  return true;
}

bool Tw_PutByte(TelegramWriter& w, uint8_t b) { return Tw_Put(w, &b, 1); }

bool Tw_PutText(TelegramWriter& w, std::string_view text) {
  return Tw_Put(w, text.data(), text.size());
}

bool Tw_PutFixed(TelegramWriter& w, std::string_view text, size_t width, char pad) {
  if (w.overflow || width > w.capacity - w.length) {
    w.overflow = true;
    return false;
  }
  const size_t n = text.size() < width ? text.size() : width;
  if (n > 0) std::memcpy(w.data + w.length, text.data(), n);
  std::memset(w.data + w.length + n, pad, width - n);
  w.length += width;
  return true;
}

int Tw_PutHex(TelegramWriter& w, std::string_view hex) {
  const size_t mark = (!hex.empty() && hex[0] == '$') ? 1 : 0;
  const size_t bytes = (hex.size() - mark) / 2;
  if (w.overflow || bytes > w.capacity - w.length) {
    w.overflow = true;
    return -1;
  }
  // The mark and the whole pairs only (an unpaired last digit is ignored anyway); the count
  // fits an int, being at most the area's capacity.
  const int written =
      Hex_ToBytes(hex.data(), static_cast<int>(mark + 2 * bytes), w.data + w.length);
  w.length += static_cast<size_t>(written);
  return written;
}

TelegramWriter Tlg_AreaWriter(uint8_t* area, size_t out_size) {
  const size_t size = out_size < kTelegramAreaCapacity ? out_size : kTelegramAreaCapacity;
  return TelegramWriter{area, size > kTrailerRoom ? size - kTrailerRoom : 0};
}

int Tlg_Finish(TelegramWriter& w) {
  Tw_PutByte(w, tlg::kEtx);
  if (w.overflow) return kTlgNoRoom;
  return static_cast<int>(w.length);
}

int Tlg_AppendTrailer(uint8_t* telegram, size_t length, size_t capacity, Trailer kind) {
  const size_t size = kind == Trailer::kLrc ? 1 : 2;
  if (telegram == nullptr || length == 0 || length > capacity || size > capacity - length ||
      length > static_cast<size_t>(INT32_MAX)) {
    return kTlgNoRoom;
  }
  const uint8_t* covered = telegram + 1;
  const auto count = static_cast<int32_t>(length - 1);
  uint8_t* tail = telegram + length;
  switch (kind) {
    case Trailer::kLrc:
      tail[0] = Lrc_Compute(covered, count);
      break;
    case Trailer::kCrc16:
    case Trailer::kCrc16Xmodem: {
      const uint16_t r = kind == Trailer::kCrc16 ? Crc16_Compute(covered, count)
                                                 : Crc16_Xmodem(covered, count);
      tail[0] = static_cast<uint8_t>(r >> 8);
      tail[1] = static_cast<uint8_t>(r & 0xFF);
      break;
    }
  }
  return static_cast<int>(length + size);
}

namespace {

// "19" (0x19, the first byte of the block's middle) as the first two characters, or as the
// second and third (after a leading '$').
bool OpensEmvBlock(std::string_view hex) {
  return hex.substr(0, 2) == "19" || (hex.size() > 1 && hex.substr(1, 2) == "19");
}

}  // namespace

std::string_view Tlg_ChooseEmvHex(std::string_view emv_arg, std::string_view emv_field) {
  if (emv_arg.size() > 1 && OpensEmvBlock(emv_arg)) return emv_arg;
  if (emv_field.size() > 2 && OpensEmvBlock(emv_field)) return emv_field;
  return {};
}

std::string_view Tlg_ChooseSignHex(std::string_view dscyn, std::string_view sign_arg,
                                   std::string_view sign_field) {
  if (dscyn.empty() || dscyn[0] != 'Y') return {};
  if (!sign_arg.empty()) return sign_arg;
  if (sign_field.size() > 6) return sign_field;
  return {};
}

namespace {

// The last `count` decimal digits of a clock part.
void PutDigits(char* out, int value, int count) {
  unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
  for (int i = count - 1; i >= 0; --i, v /= 10) out[i] = static_cast<char>('0' + v % 10);
}

}  // namespace

TelegramClock Tlg_ReadClock() {
  const platform::LocalTime t = platform::Clock_Now();
  TelegramClock c{};
  char* s = c.stamp14;
  PutDigits(s, t.year, 4);
  PutDigits(s + 4, t.month, 2);
  PutDigits(s + 6, t.day, 2);
  PutDigits(s + 8, t.hour, 2);
  PutDigits(s + 10, t.minute, 2);
  PutDigits(s + 12, t.second, 2);
  std::memcpy(c.hhmmss, s + 8, 6);
  return c;
}

void Tlg_ReadMessageNumber(const char* ini_section, char out[5]) {
  WipedArray<kIniReadCapacity> read;
  Ini_ReadString(ini_section, ini::kMessageNumber, Paths().ini_path, read.chars());
  const size_t n = strnlen(read.chars(), 4);
  if (n == 0) {
    std::memcpy(out, "0001", 5);
    return;
  }
  std::memset(out, '0', 4 - n);
  std::memcpy(out + 4 - n, read.chars(), n);
  out[4] = '\0';
}

void Tlg_StoreSwNumber(std::string_view sw_number) {
  if (sw_number.empty()) return;
  // The value of a dictionary slot: at most 255 characters.
  char text[kNameValueCapacity] = {};
  const size_t n = sw_number.size() < sizeof text ? sw_number.size() : sizeof text - 1;
  std::memcpy(text, sw_number.data(), n);
  Reg_WriteValue(RegRoot::kCurrentUser, kSecurityProgramKey, kSwNoValueName,
                 static_cast<int>(platform::kRegSz), text, nullptr, 0, 0);
}

}  // namespace vork
