// The tail of a secure-reader telegram (its EmvBlock, SignBlock and ETX), and the "98" merge of
// such a telegram, closed with its CRC-16.
//
// EmvBlock: FS 0x19 'E' 'M', the data length as two BCD bytes, the data, FS (length + 7 bytes).
// SignBlock: GS 'G' 'P', 52 bytes, the sign length as two BCD bytes at offset 55, the sign data
// (length + 57 bytes). The tail is the EmvBlock, the SignBlock and the ETX, in this order.
#include <cstdio>
#include <cstring>

#include "crypto/crypto.h"
#include "security/card_scan.h"
#include "security/security.h"
#include "state/state.h"

namespace vork {
namespace {

constexpr uint8_t kEmvMark[4] = {scan::kFs, scan::kEm, 'E', 'M'};
constexpr uint8_t kSignMark[3] = {scan::kGs, 'G', 'P'};
constexpr int kEmvOverhead = 7;    // FS 0x19 'E' 'M', two length bytes, FS
constexpr int kSignOverhead = 57;  // GS 'G' 'P', 52 bytes, two length bytes
constexpr int kSignLengthAt = 55;

int FindLast(const uint8_t* t, int len, const uint8_t* mark, int mlen) {
  for (int i = len - mlen; i >= 0; --i) {
    if (std::memcmp(t + i, mark, static_cast<size_t>(mlen)) == 0) return i;
  }
  return -1;
}

// Two BCD bytes as four uppercase hex digits, read as a decimal number up to the first
// non-digit ("0123" gives 123).
int BcdLength(const uint8_t* two) {
  char hex[5];
  std::snprintf(hex, sizeof hex, "%02X%02X", two[0], two[1]);
  int v = 0;
  for (int i = 0; i < 4 && hex[i] >= '0' && hex[i] <= '9'; ++i) v = v * 10 + (hex[i] - '0');
  return v;
}

struct TailBlocks {
  int emv_at = -1;  // the EmvBlock's FS
  int emv_length = -1;
  bool emv_fits = true;
  int sign_at = -1;  // the SignBlock's GS
  int sign_length = 0;
  bool sign_fits = true;
};

// The last EmvBlock and SignBlock marks. A mark too near the end to hold its length bytes
// counts as absent; a length that reaches past the telegram leaves the block's fits false.
TailBlocks FindTailBlocks(const uint8_t* t, int len) {
  TailBlocks b;
  int at = FindLast(t, len, kEmvMark, 4);
  if (at >= 0 && at + 6 <= len) {
    b.emv_at = at;
    b.emv_length = BcdLength(t + at + 4);
    b.emv_fits = at + b.emv_length + kEmvOverhead <= len;
  }
  at = FindLast(t, len, kSignMark, 3);
  if (at >= 0 && at + kSignOverhead <= len) {
    b.sign_at = at;
    b.sign_length = BcdLength(t + at + kSignLengthAt);
    b.sign_fits = at + b.sign_length + kSignOverhead <= len;
  }
  return b;
}

// Where the telegram's ETX is taken to stand when it carries no block.
int EtxPosition(const uint8_t* t, int len) {
  if (len >= 3 && t[len - 3] == scan::kEtx) return len - 3;
  if (len >= 2 && t[len - 2] == scan::kEtx) return len - 2;
  return len > 0 ? len - 1 : 0;
}

void Put(int* out, int value) {
  if (out != nullptr) *out = value;
}

}  // namespace

void Req_LocateEmvTail(const uint8_t* telegram, int length, int* tail_pos, int* zero,
                       int* emv_length, int* sign_length) {
  Put(zero, 0);
  if (telegram == nullptr || length <= 0) {
    Put(tail_pos, 0);
    Put(emv_length, -1);
    Put(sign_length, 0);
    return;
  }
  TailBlocks b = FindTailBlocks(telegram, length);
  int emv = b.emv_fits ? b.emv_length : -1;
  int sign = b.sign_fits ? b.sign_length : 0;
  int pos = 0;
  if (emv > 0) {
    pos = b.emv_at;
  } else if (sign > 0) {
    pos = b.sign_at;
  }
  if (pos < 1) pos = EtxPosition(telegram, length);
  Put(tail_pos, pos);
  Put(emv_length, emv);
  Put(sign_length, sign);
}

int Sec_MergeCryptoDataEmv(const uint8_t* telegram, int length, uint8_t* out,
                           size_t out_capacity, int* tail_pos, int* added_length,
                           int* emv_length, int* sign_length, char* enc_type) {
  if (telegram == nullptr || out == nullptr || length < 1 || length > kSecMessageMax) {
    return kBridgeReadFailed;
  }
  // 1. The blocks and their lengths.
  TailBlocks b = FindTailBlocks(telegram, length);
  Put(emv_length, b.emv_length);
  Put(sign_length, b.sign_length);

  // 2. Tail and head; a tail that would reach past the telegram is refused.
  int tail_at = 0, tail_len = 0;
  const uint8_t etx = scan::kEtx;
  const uint8_t* tail = &etx;
  if (b.emv_length > 0) {
    tail_at = b.emv_at;
    tail_len = b.sign_length > 0 ? b.emv_length + b.sign_length + 65 : b.emv_length + 8;
    tail = telegram + tail_at;
  } else if (b.sign_length > 0) {
    tail_at = b.sign_at;
    tail_len = b.sign_length + 58;
    tail = telegram + tail_at;
  } else {
    tail_at = EtxPosition(telegram, length);
    tail_len = 1;
  }
  const bool blocks_fit = b.emv_fits && b.sign_fits;
  if (!blocks_fit || (tail != &etx && tail_at + tail_len > length)) {
    Log_Write("[EMV TAIL][length error][%d][%d][%d]", length, b.emv_length, b.sign_length);
    return kBridgeReadFailed;
  }
  const int head_len = tail_at;
  Put(tail_pos, head_len);

  // 3. The merge of the head.
  WipedBuffer work(kSecMessageArea);
  int emv_count = 0;
  int r = Sec_MergeCryptoData(telegram, head_len, work.data(), kSecMessageMax, 1, b.emv_length,
                              &emv_count, enc_type);
  if (r == kBridgeReadFailed) {
    Log_Write("[READING FAIL]");
    return r;
  }
  if (r == kBridgeUnauthorized) {
    Log_Write("[UNAUTHORIZED ERROR]");
    return r;
  }
  // 4. What the merge added.
  Put(added_length, r - head_len - emv_count);

  // 5. The tail and the CRC-16 over everything after STX.
  const int closed = r + tail_len + 2;
  if (closed > kSecMessageMax || static_cast<size_t>(closed) > out_capacity) {
    return kBridgeReadFailed;
  }
  std::memcpy(work.data() + r, tail, static_cast<size_t>(tail_len));
  uint16_t crc = Crc16_Compute(work.data() + 1, r + tail_len - 1);
  work.data()[r + tail_len] = static_cast<uint8_t>(crc >> 8);
  work.data()[r + tail_len + 1] = static_cast<uint8_t>(crc & 0xFF);

  // 6. The tail position in the closed telegram: the EmvBlock's 0x19, else the SignBlock's GS,
  // else the ETX. The merge's own blocks stand at the end of its result, before what followed a
  // GS in the head.
  const int head_tail = head_len - scan::FindFirst(telegram, head_len, scan::kGs);
  int pos = closed - 3;
  if (b.emv_length > 0) {
    pos = r + 1;
  } else if (emv_count > 0) {
    pos = r - head_tail - emv_count - 4;
  } else if (b.sign_length > 0) {
    pos = r;
  } else if (head_tail > 0 && std::memcmp(work.data() + r - head_tail, kSignMark, 3) == 0) {
    pos = r - head_tail;
  }
  Put(tail_pos, pos);

  // 7. Out.
  std::memcpy(out, work.data(), static_cast<size_t>(closed));
  return closed;
}

}  // namespace vork
