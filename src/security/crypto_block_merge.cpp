// The "98" card block: the card data that the security program's reader left in the registry,
// waited for and spliced behind the request's head as DC1 DC1 "HP" ..., or written into the
// card fields themselves ("SECU" form, encryption type "22").
//
// Block layout (offsets within the block):
//   0 DC1 DC1 | 2 "HP" | 4 L: bytes from offset 8 on, 4 digits | 8 VERSION, 8 ("261M0000" when
//   empty) | 16 SERIALNO, 12 ("000000000000") | 28 PROTOCOL, 2 ("01") | 30 'Y' every card's
//   CRYPTO_DATA arrived, else 'N' | 31 46 blanks | 77 placeholder count, 2 digits | 79 per card
//   whose data arrived: 4 digits of its byte count and the bytes as stored
// "SECU" form of a card field (n the CRYPTO_DATA byte count, at least 33): the field's first
// character, "SECU", VERSION's first 8 characters ("261M0000" when empty; zero bytes after a
// shorter text), "22", CRYPTO_DATA bytes 12-31, then bytes 32 to n-2.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "security/card_scan.h"
#include "security/security.h"
#include "state/state.h"

namespace vork {
namespace {

using scan::Placeholder;
using scan::Writer;

constexpr int kCryptoWaits = 41;
constexpr uint32_t kCryptoWaitMs = 250;
constexpr int kCryptoDataMin = 11;  // more than 10 bytes: the data is there
constexpr int kSecuMin = 33;
constexpr int kEmvDataMin = 3;
constexpr int kRfFlagMin = 4;
constexpr int kFixedRoadCut = 7;  // the block takes the place of the 7 bytes before the ETX
// Every work area holds the longest message the merges write.
constexpr size_t kWorkArea = static_cast<size_t>(kSecMergedMax);
constexpr char kSecuVersionDefault[] = "261M0000";

int ReadValue(const char* key, const char* name, uint8_t* area) {
  return Reg_ReadValue(RegRoot::kCurrentUser, key, name, area, kSecValueArea);
}

// A reader code of more than 2 bytes whose first byte is not 0x00-0x09 or 0x10: the read failed.
bool ReaderFailed(const char* key, uint8_t* area) {
  int n = ReadValue(key, kSecReaderCode, area);
  return n > 2 && !(area[0] <= 0x09 || area[0] == 0x10);
}

enum class Poll { kArrived, kGaveUp, kFailed };

// Waits for the card's CRYPTO_DATA: read, and while it is not there check the reader code and
// wait 250 ms, until the call's 41st wait.
Poll PollCryptoData(const char* key, uint8_t* data, int* n, uint8_t* scratch, int* waits) {
  for (;;) {
    *n = ReadValue(key, kSecCryptoData, data);
    if (*n >= kCryptoDataMin) return Poll::kArrived;
    if (ReaderFailed(key, scratch)) return Poll::kFailed;
    platform::Sleep_Ms(kCryptoWaitMs);
    if (++*waits >= kCryptoWaits) return Poll::kGaveUp;
  }
}

// Replaces the fields of [start, close) in msg (*len bytes, capacity cap) by the "SECU" form of
// the card data; false when it does not fit.
bool RewriteSecu(uint8_t* msg, int* len, size_t cap, int start, int close,
                 const uint8_t* version, const uint8_t* data, int n) {
  WipedBuffer work(cap);
  Writer w(work.data(), cap);
  w.Bytes(msg, static_cast<size_t>(start));
  w.Byte(msg[start]);
  w.Text("SECU");
  int v = scan::TextLength(version, 8);
  if (v == 0) {
    w.Text(kSecuVersionDefault);
  } else {
    w.Bytes(version, static_cast<size_t>(v));
    for (int i = v; i < 8; ++i) w.Byte(0);
  }
  w.Text("22");
  w.Bytes(data + 12, 20);
  w.Bytes(data + 32, static_cast<size_t>(n - kSecuMin));
  w.Bytes(msg + close, static_cast<size_t>(*len - close));
  if (!w.ok) return false;
  std::memcpy(msg, work.data(), w.length);
  *len = static_cast<int>(w.length);
  return true;
}

// Replaces the text of field 1 between the n-th '#' and the next one (or the end of field 1)
// by the given bytes, when the n-th '#' lies in field 1.
bool ReplaceSubField(uint8_t* msg, int* len, size_t cap, int n, const uint8_t* text, int tlen) {
  int fs1 = scan::FindNthIndex(msg, *len, scan::kFs, 1);
  int fs2 = scan::FindNthIndex(msg, *len, scan::kFs, 2);
  if (fs2 < 0) fs2 = *len;
  int hash = scan::FindNthIndex(msg, *len, '#', n);
  if (fs1 < 0 || hash <= fs1 || hash >= fs2) return true;
  int next = scan::FindNthIndex(msg, *len, '#', n + 1);
  int end = (next >= 0 && next < fs2) ? next : fs2;
  size_t rest = static_cast<size_t>(*len - end);
  size_t grown = static_cast<size_t>(hash + 1 + tlen) + rest;
  if (grown > cap) return false;
  std::memmove(msg + hash + 1 + tlen, msg + end, rest);
  std::memcpy(msg + hash + 1, text, static_cast<size_t>(tlen));
  *len = static_cast<int>(grown);
  return true;
}

// Where the message's parts are: the head [0, head_end) is merged, its fields are searched in
// [0, text_end), and the tail_len bytes from head_end on follow the new blocks unchanged.
struct Shape {
  int head_end;
  int text_end;
  int tail_len;
};

int MergeCrypto(const uint8_t* message, int length, const Shape& shape, uint8_t* out,
                size_t out_capacity, int emv_length, int* emv_count, char* enc_type) {
  const int head_end = shape.head_end;
  const int tail_len = shape.tail_len;
  const int text_end = shape.text_end;
  // The longest message written: the area's, at most what the merges can make.
  const size_t limit = std::min(out_capacity, kWorkArea);

  // 2. The placeholders; 'R' after the 8th '#' lets the card field's digits be anything.
  Placeholder found[scan::kMaxPlaceholders];
  const int count = scan::FindCryptoPlaceholders(message, text_end, found);

  // 3. No merge: the message unchanged.
  WipedBuffer scratch(kSecValueArea);
  int company = ReadValue(kSecCompanyKey, kSecCompanyCode, scratch.data());
  if (count == 0 || company < 2) {
    if (static_cast<size_t>(length) > limit) return kBridgeReadFailed;
    if (length > 0) std::memcpy(out, message, static_cast<size_t>(length));
    return length;
  }

  // 4, 5. Where the block goes, and block bytes 0-29 (L is written last).
  const int block_at = emv_length == 0 ? (head_end > kFixedRoadCut ? head_end - kFixedRoadCut : 0)
                                       : head_end;
  WipedBuffer version(kSecValueArea);
  ReadValue(kSecCompanyKey, kSecVersion, version.data());
  WipedBuffer block_area(kWorkArea);
  Writer block(block_area.data(), block_area.size());
  block.Byte(scan::kDc1);
  block.Byte(scan::kDc1);
  block.Text("HP0000");
  block.Padded(version.data(), 8, kSecuVersionDefault);
  ReadValue(kSecCompanyKey, kSecSerialNo, scratch.data());
  block.Padded(scratch.data(), 12, "000000000000");
  ReadValue(kSecCompanyKey, kSecProtocol, scratch.data());
  block.Padded(scratch.data(), 2, "01");

  // 6. Each card in the order found.
  WipedBuffer items_area(kWorkArea);
  Writer items(items_area.data(), items_area.size());
  WipedBuffer rewritten(kWorkArea);
  int rewritten_len = head_end;
  std::memcpy(rewritten.data(), message, static_cast<size_t>(head_end));
  WipedBuffer data(kSecValueArea);
  WipedBuffer rf_flag(kSecValueArea);
  WipedBuffer emv(kSecValueArea);
  int emv_bytes = 0;
  bool rf_taken = false, any_secu = false, last_secu = false, all_arrived = true;
  int waits = 0;
  for (int p = 0; p < count; ++p) {
    char key[kSecCardKeyCapacity];
    Sec_CardKeyPath(found[p].head + 2, key);  // accepted by the search
    int n = 0;
    Poll poll = PollCryptoData(key, data.data(), &n, scratch.data(), &waits);
    if (poll == Poll::kFailed) return kBridgeReadFailed;
    if (poll == Poll::kGaveUp) {
      all_arrived = false;
      continue;
    }
    items.Decimal(n, 4);
    items.Bytes(data.data(), static_cast<size_t>(n));
    char type[3] = {static_cast<char>(data.data()[8]), static_cast<char>(data.data()[9]), '\0'};
    Log_Write("[ENCTYPE][%s]", type);
    if (std::memcmp(type, "21", 2) == 0) return kBridgeUnauthorized;
    last_secu = std::memcmp(type, "22", 2) == 0;
    if (last_secu) {
      if (n < kSecuMin) return kBridgeReadFailed;
      int start = 0, close = 0;
      bool card_field = found[p].in_card_field;
      if (!scan::FieldRange(rewritten.data(), rewritten_len, card_field ? 2 : 12,
                            card_field ? 2 : 13, &start, &close) ||
          !RewriteSecu(rewritten.data(), &rewritten_len, limit, start, close,
                       version.data(), data.data(), n)) {
        return kBridgeReadFailed;
      }
      any_secu = true;
    }
    if (found[p].in_card_field && ReadValue(key, kSecRfFlag, rf_flag.data()) >= kRfFlagMin) {
      rf_taken = true;
    }
    if (emv_bytes == 0 && emv_length < 1 && length > 11 && message[11] == 'I') {
      int e = ReadValue(key, kSecEmvData, emv.data());
      if (e >= kEmvDataMin) emv_bytes = e;
    }
  }

  // 7. The rewritten message, or the head and the block.
  WipedBuffer merged_area(kWorkArea);
  Writer merged(merged_area.data(), limit);
  if (any_secu) {
    merged.Bytes(rewritten.data(), static_cast<size_t>(rewritten_len));
  } else {
    block.Byte(all_arrived ? 'Y' : 'N');
    for (int i = 0; i < 46; ++i) block.Byte(' ');
    block.Decimal(count, 2);
    block.Bytes(items.data, items.length);
    if (!block.ok || !items.ok) return kBridgeReadFailed;
    block.PutBlockLength();
    merged.Bytes(message, static_cast<size_t>(block_at));
    merged.Bytes(block.data, block.length);
  }
  // 8. The reader's EMV data.
  const bool emv_kind = length > 11 && (message[11] == 'I' || message[11] == 'i');
  const bool add_emv = emv_kind && emv_bytes > 0;
  if (add_emv) {
    const uint8_t mark[4] = {scan::kFs, scan::kEm, 'E', 'M'};
    merged.Bytes(mark, 4);
    merged.Bytes(emv.data(), static_cast<size_t>(emv_bytes));
    merged.Byte(scan::kFs);
  }
  // 9. The tail.
  merged.Bytes(message + head_end, static_cast<size_t>(tail_len));
  if (!merged.ok) return kBridgeReadFailed;
  // 10. RF_FLAG into sub-fields 8 and 10 of field 1.
  int merged_len = static_cast<int>(merged.length);
  if (rf_taken && (!ReplaceSubField(merged.data, &merged_len, limit, 8, rf_flag.data(), 3) ||
                   !ReplaceSubField(merged.data, &merged_len, limit, 10, rf_flag.data() + 3, 1))) {
    return kBridgeReadFailed;
  }
  // 11. Out.
  std::memcpy(out, merged.data, static_cast<size_t>(merged_len));
  if (add_emv && emv_count != nullptr) *emv_count = emv_bytes;
  if (any_secu && last_secu && enc_type != nullptr) std::memcpy(enc_type, "22", 2);
  return merged_len;
}

}  // namespace

int Sec_MergeCryptoData(const uint8_t* message, int length, uint8_t* out, size_t out_capacity,
                        int variant, int emv_length, int* emv_count, char* enc_type) {
  if (message == nullptr || out == nullptr || length < 0 || length > kSecMessageMax) {
    return kBridgeReadFailed;
  }
  // 1. Head and tail; the fields are searched in the text before the head's end and any ETX.
  Shape shape;
  shape.head_end = scan::FindFirst(message, length, variant == 1 ? scan::kGs : scan::kEtx);
  shape.tail_len = variant == 1 ? length - shape.head_end : 0;
  shape.text_end = scan::FindFirst(message, shape.head_end, scan::kEtx);
  return MergeCrypto(message, length, shape, out, out_capacity, emv_length, emv_count, enc_type);
}

int Sec_MergeCryptoDataWithCardBlock(const uint8_t* message, int length, int block_at,
                                     uint8_t* out, size_t out_capacity, int* emv_count,
                                     char* enc_type) {
  if (message == nullptr || out == nullptr || block_at < 0 || block_at > kSecMessageMax ||
      length < block_at || length - block_at > kSecCardBlockMax) {
    return kBridgeReadFailed;
  }
  // 1. The head is the text before the "99" block, which is the tail.
  Shape shape;
  shape.head_end = block_at;
  shape.tail_len = length - block_at;
  shape.text_end = scan::FindFirst(message, block_at, scan::kEtx);
  return MergeCrypto(message, length, shape, out, out_capacity, 0, emv_count, enc_type);
}

}  // namespace vork
