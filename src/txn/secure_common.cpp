// The steps of the secure-reader paths beside those of the Main_* road: the CRC trailers, the
// acknowledged exchange of the '2' modes, the reversal record with its compacted card field, and
// the masked copies of requests, pending reversals and answers for the log.
#include <cstdio>
#include <cstring>

#include "crypto/crypto.h"
#include "state/state.h"
#include "txn/kv_exchange.h"
#include "txn/main_road.h"
#include "txn/secure_paths.h"

namespace vork {
namespace {

constexpr int kReversalMarkAt = 13;
constexpr size_t kKindCodeAt = 11;  // bytes 11 and 12: the message kind code
// The fields of a request telegram without an expiry behind the card (each follows this FS):
// the password, the bonus card and dongle logon 2, in the general and the oil-station order.
constexpr int kPasswordFs = 8;
constexpr int kBonusFs = 12;
constexpr int kDongleFs = 15;
constexpr int kOilBonusFs = 16;
constexpr int kOilDongleFs = 18;

// The index of the k-th FS (1-based) in the n bytes, or n when there is none.
size_t NthFs(const uint8_t* bytes, size_t n, int k) {
  int seen = 0;
  for (size_t i = 0; i < n; ++i) {
    if (bytes[i] == ctl::kFs && ++seen == k) return i;
  }
  return n;
}

// The field after the FS at open keeps its first byte; the bytes after it become 'X' up to the
// next FS, or, with one_more, up to the FS after that (the one between included). A field that
// is empty, or an FS that is missing, leaves everything as it is; a run without its closing FS
// goes to the end.
void MaskRun(uint8_t* copy, size_t n, size_t open, bool one_more) {
  if (open >= n || open + 1 >= n || copy[open + 1] == ctl::kFs) return;
  bool passed = false;
  for (size_t i = open + 2; i < n; ++i) {
    if (copy[i] == ctl::kFs) {
      if (!one_more || passed) return;
      passed = true;
    }
    copy[i] = 'X';
  }
}

// A card entry mode followed by an expiry ('O': by the prior date); for a bonus card, by the
// bonus expiry.
bool LongEntryMode(uint8_t c) {
  return c == '@' || c == 'O' || c == 'P' || (c >= '1' && c <= '4');
}

// Every byte of the field after the FS at open, up to the next FS, becomes 'X'.
void MaskWhole(uint8_t* copy, size_t n, size_t open) {
  for (size_t i = open + 1; i < n && copy[i] != ctl::kFs; ++i) copy[i] = 'X';
}

// Copies at most capacity - 1 of the n bytes, up to their first NUL, into out with a NUL.
size_t CopyText(const uint8_t* bytes, size_t n, char* out, size_t capacity) {
  if (capacity == 0) return 0;
  n = strnlen(reinterpret_cast<const char*>(bytes), n);
  if (n > capacity - 1) n = capacity - 1;
  std::memcpy(out, bytes, n);
  out[n] = '\0';
  return n;
}

}  // namespace

uint16_t Txn_SecureCheckValue(SecureTrailer trailer, const uint8_t* data, int count) {
  return trailer == SecureTrailer::kXmodem ? Crc16_Xmodem(data, count)
                                           : Crc16_Compute(data, count);
}

bool Txn_SecureModeAcknowledged(const char* mode) {
  return mode != nullptr && !Txn_MainModePlain(mode) && mode[0] != '\0' && mode[1] == '2';
}

int Txn_SecureExchange(RequestContext* ctx, const char* tag, bool acknowledged, uint8_t* data,
                       int length, uint8_t* answer, size_t answer_room, const char* host,
                       int port) {
  if (acknowledged && !Txn_MainModePlain(ctx->mode)) {
    // The acknowledged exchange writes no NUL: one byte of the room stays for it.
    return Link_ExchangeSecureAck(ctx, tag, data, length, answer, answer_room - 1, host, port, 0);
  }
  return Txn_MainExchange(ctx, tag, data, length, answer, answer_room, host, port);
}

// ---------------------------------------------------------------- the reversal record

int Txn_SecureFormReversal(const uint8_t* m, int length, SecureTrailer trailer, uint8_t* record,
                           size_t capacity) {
  if (length < kSecureRequestMin || static_cast<size_t>(length) > capacity) return -1;
  std::memset(record, 0, capacity);
  std::memcpy(record, m, static_cast<size_t>(length) - 2);
  record[kReversalMarkAt] = 'R';
  const int n = Txn_ShrinkCardField(record, length - 2);
  const uint16_t check = Txn_SecureCheckValue(trailer, record + 1, n - 1);
  record[n] = static_cast<uint8_t>(check >> 8);
  record[n + 1] = static_cast<uint8_t>(check & 0xFF);
  return length;
}

// ---------------------------------------------------------------- masked log copies

void Txn_SecureMaskCardFields(uint8_t* copy, size_t n) {
  // Where each field sits is read from the telegram's own layout before anything is masked:
  // an expiry (or prior date) behind the card moves every later field up by one, a bonus
  // expiry the fields behind the bonus card; an oil-station telegram has its own order.
  const size_t card = NthFs(copy, n, 2);
  const uint8_t entry = card + 1 < n ? copy[card + 1] : 0;
  const bool g9 = n > kKindCodeAt + 1 && copy[kKindCodeAt] == 'G' && copy[kKindCodeAt + 1] == '9';
  const int shift = LongEntryMode(entry) || g9 ? 1 : 0;
  const bool oil = n >= 3 && ((copy[1] == 'H' && copy[2] == 'P') || (copy[1] == 'O' && copy[2] == 'L'));
  const size_t password = NthFs(copy, n, kPasswordFs + shift);
  const size_t bonus = NthFs(copy, n, (oil ? kOilBonusFs : kBonusFs) + shift);
  const int bonus_shift = bonus + 1 < n && LongEntryMode(copy[bonus + 1]) ? 1 : 0;
  const size_t dongle = NthFs(copy, n, (oil ? kOilDongleFs : kDongleFs) + shift + bonus_shift);
  MaskRun(copy, n, card, shift == 1);
  MaskRun(copy, n, bonus, bonus_shift == 1);
  MaskWhole(copy, n, password);
  MaskWhole(copy, n, dongle);
}

size_t Txn_SecureRequestCopy(const uint8_t* m, int tail, int hp_length, int emv_length,
                             int sign_length, char* out, size_t capacity) {
  if (capacity == 0) return 0;
  const size_t shown = tail > 0 ? static_cast<size_t>(tail) : 0;
  size_t n = CopyText(m, shown, out, capacity);
  // The log shows the copy up to its first NUL: a NUL in the message hides the markers.
  const bool marked = n == shown;
  auto mark = [&](const char* letters, int value) {
    const int w = std::snprintf(out + n, capacity - n, "%s%04d", letters, value);
    if (w > 0) n += static_cast<size_t>(w) < capacity - n ? static_cast<size_t>(w) : capacity - n - 1;
  };
  if (marked && hp_length > 0) mark("HP", hp_length);
  if (marked && emv_length > 0) mark("EM", emv_length);
  if (marked && sign_length > 3) mark("GP", sign_length);
  Txn_SecureMaskCardFields(reinterpret_cast<uint8_t*>(out), n);
  return n;
}

bool Txn_SecureIsSignUpload(const uint8_t* record, int length) {
  return length >= 11 && std::memcmp(record + 3, "AAAAAAAA", 8) == 0;
}

size_t Txn_SecurePendingCopy(const uint8_t* record, int length, size_t gs_tail,
                             bool cut_card_block, char* out, size_t capacity) {
  if (capacity == 0) return 0;
  const size_t total = length > 0 ? static_cast<size_t>(length) : 0;
  size_t end = total;
  const size_t gs_room = total >= 2 ? total - 2 : 0;
  const auto* gs = static_cast<const uint8_t*>(std::memchr(record, ctl::kGs, gs_room));
  const auto* etx = static_cast<const uint8_t*>(std::memchr(record, ctl::kEtx, total));
  if (gs != nullptr) {
    end = static_cast<size_t>(gs - record) + 1 + gs_tail;
  } else if (etx != nullptr) {
    end = static_cast<size_t>(etx - record) + 1;
  }
  if (end > total) end = total;
  size_t n = CopyText(record, end, out, capacity);
  auto* copy = reinterpret_cast<uint8_t*>(out);
  Txn_SecureMaskCardFields(copy, n);
  if (cut_card_block) {
    const auto* dc1 = static_cast<const uint8_t*>(std::memchr(copy, ctl::kDc1, n));
    if (dc1 != nullptr) {
      const size_t at = static_cast<size_t>(dc1 - copy);
      if (at + 3 < n && copy[at + 2] == 'P' && copy[at + 3] == 'O' &&
          at + 1 + kMainCardBlockShown < n) {
        n = at + 1 + kMainCardBlockShown;
        out[n] = '\0';
      }
    }
  }
  return n;
}

size_t Txn_SecureAnswerCopy(const uint8_t* answer, size_t area, int r, char* out,
                            size_t capacity) {
  if (capacity == 0) return 0;
  if (r < kMainShortAnswer) return CopyText(answer, area, out, capacity);
  size_t n = static_cast<size_t>(r) < area ? static_cast<size_t>(r) : area;
  if (n > capacity - 1) n = capacity - 1;
  auto* copy = reinterpret_cast<uint8_t*>(out);
  std::memcpy(copy, answer, n);
  // The card checks of the general answer (20, 21) and of the oil-station answer (33, 34).
  const int fields[] = {20, 21, 33, 34};
  for (int f : fields) {
    const size_t open = NthFs(copy, n, f);
    const size_t close = NthFs(copy, n, f + 1);
    if (close >= n) continue;
    for (size_t i = open + 1; i < close; ++i) copy[i] = 'X';
  }
  copy[n] = 0;
  return n;
}

}  // namespace vork
