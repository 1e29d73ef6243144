// The blocks that the BMP path prepares beside its telegram: the caller's EMV data as an EMV
// block and the signature image of a BMP file as a GP sign block.
#include <cstring>

#include "signqr/signqr.h"
#include "state/state.h"
#include "txn/secure_paths.h"

namespace vork {
namespace {

// A GP header at the end of a message: GS, "GP", the 52-character field, ETX, the trailer.
constexpr int kGpFromEnd = 58;
constexpr size_t kGpHeaderSize = 55;  // GS, "GP" and the 52-character field
constexpr char kNoTerminalId[] = "00000000";

// A bounded writer into the prepared copy.
struct Writer {
  uint8_t* out;
  size_t capacity;
  size_t at;
  bool fits = true;
  void Put(const uint8_t* bytes, size_t n) {
    if (!fits || n > capacity - at) {
      fits = false;
      return;
    }
    std::memcpy(out + at, bytes, n);
    at += n;
  }
  void Put(uint8_t byte) { Put(&byte, 1); }
};

}  // namespace

int Txn_SecureBmpBlocks(const uint8_t* m, int length, const char* terminal_id,
                        const char* bmp_path, const uint8_t* emv, int emv_length, uint8_t* out,
                        size_t capacity) {
  if (length <= 0 || static_cast<size_t>(length) > capacity) return -1;
  const size_t n = static_cast<size_t>(length);
  const bool gp = length >= kGpFromEnd && m[n - kGpFromEnd] == ctl::kGs;
  uint8_t header[kGpHeaderSize] = {};
  size_t at = n >= 2 ? n - 2 : 0;
  if (gp) {
    std::memcpy(header, m + n - kGpFromEnd, kGpHeaderSize);
    at = n - kGpFromEnd;
  } else if (const void* etx = std::memchr(m, ctl::kEtx, n); etx != nullptr) {
    at = static_cast<size_t>(static_cast<const uint8_t*>(etx) - m);
  }
  std::memcpy(out, m, n);
  Writer w{out, capacity, n};

  // The EMV block in place of the ETX (or of the GP header); the sign block in place of the ETX
  // that closes it.
  size_t sign_at = at;
  if (emv != nullptr && emv_length > 0) {
    w.at = at;
    const uint8_t head[4] = {ctl::kFs, ctl::kEm, 'E', 'M'};
    w.Put(head, sizeof head);
    w.Put(emv, static_cast<size_t>(emv_length));
    w.Put(ctl::kFs);
    sign_at = w.at;
    w.Put(ctl::kEtx);
  }

  if (gp) {
    char key_text[kSignKeyTextSize + 1] = {};
    std::memcpy(key_text, header + 3, kSignKeyTextSize);
    WipedArray<kSignDkMaxSize> sign;
    const int count = Sign_EncodeBmpFile(bmp_path, key_text, sign.bytes);
    if (count > 0) {
      uint8_t bcd[2];
      Bcd_FromLength(count, bcd);
      w.at = sign_at;
      w.Put(header, kGpHeaderSize);
      w.Put(bcd, sizeof bcd);
      w.Put(sign.bytes, static_cast<size_t>(count));
      w.Put(ctl::kEtx);
    }
  } else {
    const char* seed = terminal_id != nullptr && terminal_id[0] != '\0' ? terminal_id : kNoTerminalId;
    char key_text[kSignKeyTextSize];
    WipedArray<kSignBlockHexMax + 1> hex;
    const int count = Sign_Bmp2SignDataN(bmp_path, seed, key_text, hex.chars());
    if (count > 1) {
      WipedArray<kSignBlockMaxSize> block;
      const int bytes = (count - 1) / 2;
      Hex_DecodePairs(hex.chars() + 1, count - 1, block.bytes);
      w.at = sign_at;
      w.Put(block.bytes, static_cast<size_t>(bytes));
      w.Put(ctl::kEtx);
    }
  }
  return w.fits ? static_cast<int>(w.at) : -1;
}

}  // namespace vork
