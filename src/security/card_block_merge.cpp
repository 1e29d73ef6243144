// The "99" card block: what the security program read from each card (card number, encrypted
// key and data), spliced behind the request's head as DC1 DC1 "PO" ...
//
// Block layout (offsets within the block):
//   0 DC1 DC1 | 2 "PO" | 4 L: bytes from offset 8 on, 4 digits | 8 "02"
//   10 COMPANY CODE, 2 (0x99 0x99 when empty) | 12 VERSION, 10 | 22 TID, 16
//   38 KEY_VERSION's first byte, 2 lowercase hex digits ("00" when missing or zero)
//   40 '0' all items read, else '1' | 41-43 status of CRYPT_DATA, CRYPT_KEY, CARD_NO of the last
//   card ('0' read, '1' missing, '2' too short) | 44 46 blanks | 90 "0011" | 94 "5.2.1.4" and 3
//   blanks | 104 'Y' all items read, else 'N' | 105 placeholder count, 2 digits | 107 the items
// Items per card, each left out when not read: CARD_NO padded or cut to 20; CRYPT_KEY (128
// bytes or more) and CRYPT_DATA (16 bytes or more) each as 4 digits of their byte count and the
// bytes as stored.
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

constexpr int kCardNoRetries = 30;
constexpr uint32_t kCardNoWaitMs = 50;
constexpr int kCardNoWidth = 20;
constexpr int kCryptKeyMin = 128;
constexpr int kCryptDataMin = 16;
constexpr int kBlockFixed = 107;  // bytes before the items
constexpr size_t kBlockHead = 8;  // DC1 DC1 "PO" and L
constexpr int kItemsCapacity =
    scan::kMaxPlaceholders * (kCardNoWidth + 2 * (4 + kSecValueArea));
static_assert(Sec_CardBlockBytes(0) == kBlockFixed &&
              kBlockFixed + kItemsCapacity >= kSecCardBlockMax);
constexpr int kTerminalIdCapacity = 64;

int ReadValue(const char* key, const char* name, uint8_t* area) {
  return Reg_ReadValue(RegRoot::kCurrentUser, key, name, area, kSecValueArea);
}

// CARD_NO, read again up to 30 times 50 ms apart while the value is missing.
int ReadCardNumber(const char* key, uint8_t* area) {
  int n = ReadValue(key, kSecCardNo, area);
  if (n >= 0) return n;
  for (int i = 0; i < kCardNoRetries && n < 1; ++i) {
    platform::Sleep_Ms(kCardNoWaitMs);
    n = ReadValue(key, kSecCardNo, area);
  }
  return n;
}

// One binary item (4 digits of its byte count, its bytes) when the value has at least min
// bytes; the status byte.
char BinaryItem(const char* key, const char* name, int min, uint8_t* area, Writer& items) {
  int n = ReadValue(key, name, area);
  if (n < 0) return '1';
  if (n < min) return '2';
  items.Decimal(n, 4);
  items.Bytes(area, static_cast<size_t>(n));
  return '0';
}

// Drops the placeholders of found (count of them) that the "98" merge takes (the same text):
// those cards are of the other form. The count left.
int LeaveCryptoCards(const uint8_t* msg, int text_end, Placeholder (&found)[scan::kMaxPlaceholders],
                     int count) {
  Placeholder crypto[scan::kMaxPlaceholders];
  const int crypto_count = scan::FindCryptoPlaceholders(msg, text_end, crypto);
  int kept = 0;
  for (int p = 0; p < count; ++p) {
    bool theirs = false;
    for (int c = 0; c < crypto_count; ++c) theirs = theirs || crypto[c].text == found[p].text;
    if (!theirs) found[kept++] = found[p];
  }
  return kept;
}

// The field 1 terminal id (up to its first '#'), for the key download.
void RequestTerminalId(const uint8_t* msg, int text_end, char (&out)[kTerminalIdCapacity]) {
  out[0] = '\0';
  int fs1 = scan::FindNthIndex(msg, text_end, scan::kFs, 1);
  if (fs1 < 0) return;
  int fs2 = scan::FindNthIndex(msg, text_end, scan::kFs, 2);
  int end = fs2 < 0 ? text_end : fs2;
  int hash = scan::FindFirst(msg + fs1 + 1, end - fs1 - 1, '#');
  size_t n = static_cast<size_t>(hash);
  if (n > sizeof out - 1) n = sizeof out - 1;  // longer ids are refused by the download anyway
  std::memcpy(out, msg + fs1 + 1, n);
  out[n] = '\0';
}

}  // namespace

int Sec_MergeCardData(const uint8_t* message, int length, uint8_t* out, size_t out_capacity,
                      const char* host, int variant, int* block_at) {
  if (message == nullptr || out == nullptr || length < 0 || length > kSecMessageMax) {
    return kBridgePlaceholderError;
  }
  // 1. Head end; the fields are searched in the text before it (and before any ETX).
  const int head_end = scan::FindFirst(message, length, variant == 1 ? scan::kGs : scan::kEtx);
  const int text_end = scan::FindFirst(message, head_end, scan::kEtx);

  // 2, 3. The request's terminal id and the placeholders.
  char terminal_id[kTerminalIdCapacity];
  RequestTerminalId(message, text_end, terminal_id);
  Placeholder found[scan::kMaxPlaceholders];
  const int count = LeaveCryptoCards(
      message, text_end, found,
      scan::FindPlaceholders(message, text_end, scan::PlaceholderForm::k99, false, found));

  // 4. No merge: the message unchanged.
  WipedBuffer area(kSecValueArea);
  int company = ReadValue(kSecCompanyKey, kSecCompanyCode, area.data());
  if (count == 0 || std::memcmp(found[0].head, "99", 2) != 0 || company < 2) {
    if (static_cast<size_t>(length) > out_capacity) return kBridgePlaceholderError;
    if (length > 0) std::memcpy(out, message, static_cast<size_t>(length));
    return length;
  }

  // 5-7. Block bytes 0-39 (L is written last).
  WipedBuffer block_area(kBlockFixed + kItemsCapacity);
  Writer block(block_area.data(), block_area.size());
  block.Byte(scan::kDc1);
  block.Byte(scan::kDc1);
  block.Text("PO0000");
  block.Text("02");
  block.Padded(area.data(), 2, "\x99\x99");

  WipedBuffer version(kSecValueArea);
  WipedBuffer tid(kSecValueArea);
  ReadValue(kSecCompanyKey, kSecVersion, version.data());
  ReadValue(kSecTerminalKey, kSecTid, tid.data());
  if (tid.data()[0] == 0) {
    PK_CheckDownload(terminal_id, host, kKeyDownloadPort);
    return kBridgeNoTerminalId;
  }
  block.Padded(version.data(), 10);
  block.Padded(tid.data(), 16);
  int key_version = ReadValue(kSecTerminalKey, kSecKeyVersion, area.data());
  char hex[3] = {'0', '0', '\0'};
  if (key_version > 0 && area.data()[0] != 0) std::snprintf(hex, sizeof hex, "%02x", area.data()[0]);
  block.Text(hex);

  // 8. The items of each card.
  WipedBuffer items_area(kItemsCapacity);
  Writer items(items_area.data(), items_area.size());
  char status[3] = {'1', '1', '1'};  // CRYPT_DATA, CRYPT_KEY, CARD_NO
  bool all_read = true;
  for (int p = 0; p < count; ++p) {
    if (std::memcmp(found[p].head, "99", 2) != 0) return kBridgePlaceholderError;
    char key[kSecCardKeyCapacity];
    Sec_CardKeyPath(found[p].head + 2, key);  // accepted by the search
    int card = ReadCardNumber(key, area.data());
    if (card >= 1) {
      items.Padded(area.data(), kCardNoWidth);
      status[2] = '0';
    } else {
      status[2] = '1';
    }
    status[1] = BinaryItem(key, kSecCryptKey, kCryptKeyMin, area.data(), items);
    status[0] = BinaryItem(key, kSecCryptData, kCryptDataMin, area.data(), items);
    all_read = all_read && status[0] == '0' && status[1] == '0' && status[2] == '0';
  }

  // 9. Bytes 40-106, the items, then L.
  block.Byte(all_read ? '0' : '1');
  block.Bytes(status, 3);
  for (int i = 0; i < 46; ++i) block.Byte(' ');
  block.Text("0011");
  block.Text(kLibraryVersionText);
  block.Text("   ");
  block.Byte(all_read ? 'Y' : 'N');
  block.Decimal(count, 2);
  block.Bytes(items.data, items.length);
  if (!block.ok || !items.ok) return kBridgePlaceholderError;
  block.PutBlockLength();

  // 10. Head, block and (variant 1) the tail.
  const int tail = variant == 1 ? length - head_end : 0;
  const size_t merged = static_cast<size_t>(head_end) + block.length + static_cast<size_t>(tail);
  if (merged > out_capacity) return kBridgePlaceholderError;
  std::memcpy(out, message, static_cast<size_t>(head_end));
  std::memcpy(out + head_end, block.data, block.length);
  if (tail > 0) std::memcpy(out + head_end + block.length, message + head_end, static_cast<size_t>(tail));
  if (block_at != nullptr) *block_at = head_end;
  return static_cast<int>(merged);
}

void Sec_MaskCardBlocks(uint8_t* copy, size_t n) {
  if (copy == nullptr || n < kBlockHead) return;
  // The blocks are found in the bytes as they were, so that no 'X' hides a block's start.
  WipedBuffer seen(n);
  std::memcpy(seen.data(), copy, n);
  size_t masked_to = 0;
  for (size_t at = 0; at + kBlockHead <= n; ++at) {
    const uint8_t* b = seen.data() + at;
    if (b[0] != scan::kDc1 || b[1] != scan::kDc1 || b[2] != 'P' || b[3] != 'O' ||
        Str_IsDigits(b + 4, 4) != 0) {
      continue;
    }
    const size_t l = static_cast<size_t>((b[4] - '0') * 1000 + (b[5] - '0') * 100 +
                                         (b[6] - '0') * 10 + (b[7] - '0'));
    const size_t end = std::min(n, at + kBlockHead + l);
    for (size_t i = std::max(masked_to, at + static_cast<size_t>(kBlockFixed)); i < end; ++i) {
      copy[i] = 'X';
    }
    masked_to = std::max(masked_to, end);
  }
}

}  // namespace vork
