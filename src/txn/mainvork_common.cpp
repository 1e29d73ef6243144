// The steps that every Main_* path shares: the ModeString rules, the port remap and rotation,
// the section and its vork.ini keys, the exchange the mode selects, and the masked copies of
// telegrams and answers for the log.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "security/security.h"
#include "state/ini_keys.h"
#include "state/state.h"
#include "txn/main_road.h"
#include "txn/secure_paths.h"

namespace vork {
namespace {

// Keeps the running value within long long at the next digit and the result within int, with
// headroom for adding a raise or 1.
constexpr int kPortClamp = 1000000000;
constexpr int kPortRemapBelow = 6000;
constexpr size_t kPortTextMax = 5;  // the caller's port text holds 6 bytes
constexpr int kCportSize = 10;      // CPORT: at most 9 characters

// The fixed-width copy: positions 15-58 hidden.
constexpr size_t kColumnShown = 15;
constexpr size_t kColumnHidden = 44;
constexpr size_t kColumnRest = kColumnShown + kColumnHidden;  // 59
// Hidden too: the rest of the card data and the expiry (59-64), and the password (89-104).
constexpr size_t kColumnCardEnd = 65;
constexpr size_t kColumnPassword = 89;
constexpr size_t kColumnPasswordEnd = 105;

// Walks up to position i so that nothing behind the NUL is read. A null or short mode yields NUL
// there, which matches no mode letter.
char At(const char* mode, int i) {
  if (mode == nullptr) return '\0';
  for (int k = 0; k < i; ++k) {
    if (mode[k] == '\0') return '\0';
  }
  return mode[i];
}

// The index of the k-th FS (1-based) in the n bytes, or n when there is none.
size_t NthFs(const uint8_t* bytes, size_t n, int k) {
  if (k <= 0) return 0;
  int seen = 0;
  for (size_t i = 0; i < n; ++i) {
    if (bytes[i] == ctl::kFs && ++seen == k) return i;
  }
  return n;
}

std::string IniPath() { return Paths().ini_path; }

}  // namespace

// ---------------------------------------------------------------- ModeString rules

bool Txn_MainModePlain(const char* mode) { return At(mode, 0) == 'T'; }

bool Txn_MainModeKeepsPort(const char* mode) {
  return At(mode, 0) == 'T' && At(mode, 1) == 'T' && At(mode, 2) == '+';
}

// "T" and "TT" keep the caller's port; "TD", any mode not starting with T, and an empty or null
// mode rotate.
bool Txn_MainModeRotates(const char* mode) { return !(At(mode, 0) == 'T' && At(mode, 1) != 'D'); }

bool Txn_MainModeSkipsCheck(const char* mode) { return At(mode, 0) == 'T' && At(mode, 1) == 'T'; }

void Txn_MainSetMode(RequestContext* ctx, const char* mode) {
  // Zeroing first, then copying at most size - 1 bytes, keeps the stored mode terminated even when
  // the caller's text is too long.
  std::memset(ctx->mode, 0, sizeof ctx->mode);
  if (mode != nullptr) std::memcpy(ctx->mode, mode, strnlen(mode, sizeof ctx->mode - 1));
}

// ---------------------------------------------------------------- ports

int Txn_MainNumber(const char* text) {
  // Parses like atoi, but clamps instead of overflowing: leading blanks and one sign are accepted,
  // "80a1" gives 80, and null or text without digits gives 0.
  if (text == nullptr) return 0;
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > kPortClamp) value = kPortClamp;
  }
  return static_cast<int>(negative ? -value : value);
}

// With raise 2500, "4000" becomes "6500" in the caller's buffer and is returned as 6500. A second
// call leaves 6500 alone, but a result still below 6000 would be raised again. A number longer
// than five characters is returned without changing the text.
int Txn_MainRemapPort(char* port_text, const char* mode, int raise) {
  int port = Txn_MainNumber(port_text);
  if (Txn_MainModeKeepsPort(mode) || port >= kPortRemapBelow) return port;
  port += raise;
  char digits[16];
  const int n = std::snprintf(digits, sizeof digits, "%d", port);
  if (port_text != nullptr && n > 0 && static_cast<size_t>(n) <= kPortTextMax) {
    std::memcpy(port_text, digits, static_cast<size_t>(n) + 1);
  }
  return port;
}

int Txn_MainRotatePort(const char* section, int base, int ports) {
  char stored[kCportSize] = {};
  Txn_MainReadKey(section, ini::kRotationPort, "0", stored, kCportSize);
  const int c = Txn_MainNumber(stored);
  const int port = (c >= base && c < base + ports - 1) ? c + 1 : base;
  char text[16];
  std::snprintf(text, sizeof text, "%d", port);
  Txn_MainWriteKey(section, ini::kRotationPort, text);
  return port;
}

// ---------------------------------------------------------------- sections and vork.ini

bool Txn_MainSectionSafe(const char* section) { return section != nullptr && Name_IsSafe(section); }

void Txn_MainDefaultSection(char* section, const char* empty_name) {
  if (section != nullptr && section[0] == '\0') {
    // Writes into the caller's buffer, which must have room for empty_name and its NUL.
    std::memcpy(section, empty_name, std::strlen(empty_name) + 1);
  }
}

int Txn_MainReadKey(const char* section, const char* key, const char* default_value, char* out,
                    int size) {
  return platform::Profile_ReadString(section, key, default_value, out, size, IniPath());
}

bool Txn_MainWriteKey(const char* section, const char* key, const char* value) {
  return platform::Profile_WriteString(section, key, value, IniPath());
}

bool Txn_MainReversalArmed(const char* section) {
  char flag[2] = {};
  Txn_MainReadKey(section, ini::kReversalArmed, "N", flag, sizeof flag);
  return flag[0] == 'Y';
}

bool Txn_MainStateReady() {
  if (Paths_DataFolderReady()) return true;
  Log_Write("[VORK][%s]", kMainNoDataFolder);
  return false;
}

bool Txn_MainStoreReversal(const char* section, const uint8_t* record, int length) {
  // No armed flag may point at an older record while the new one is written.
  bool ok = !Txn_MainReversalArmed(section) || Txn_MainWriteKey(section, ini::kReversalArmed, "N");
  if (ok) ok = Rdat_Write(section, record, length) > 0;
  if (ok) {
    // Read back: what a resend would send.
    WipedBuffer back(length > 0 ? static_cast<size_t>(length) : 1);
    const int n = Rdat_Read(section, back.data(), static_cast<int>(back.size()));
    ok = n == length && (length == 0 || std::memcmp(back.data(), record, static_cast<size_t>(length)) == 0);
  }
  if (ok) ok = Txn_MainWriteKey(section, ini::kReversalArmed, "Y");
  if (!ok) {
    Txn_MainWriteKey(section, ini::kReversalArmed, "N");
    Rdat_Delete(section);
    Log_Write("[RDAT][%s][%s]", kMainStoreFailed, section);
  }
  return ok;
}

bool Txn_MainDisarmReversal(const char* section, bool delete_record) {
  if (delete_record && !Rdat_Delete(section)) {
    Log_Write("[RDAT][%s][%s]", kMainDeleteFailed, section);
    return false;
  }
  Txn_MainWriteKey(section, ini::kReversalArmed, "N");
  return true;
}

bool Txn_MainResendRefused(const uint8_t* answer, int r) {
  return r == 1 && answer[0] == ctl::kNak;
}

// ---------------------------------------------------------------- exchange

int Txn_MainExchange(RequestContext* ctx, const char* tag, uint8_t* data, int length,
                     uint8_t* answer, size_t answer_room, const char* host, int port) {
  // Only the secured link takes the tag. answer_room must be at least 1, because the secured call
  // subtracts one from an unsigned size.
  if (Txn_MainModePlain(ctx->mode)) {
    return Link_ExchangePlain(ctx, data, length, answer, answer_room, host, port, 0);
  }
  // The secured exchange writes no NUL: one byte of the room stays for it.
  return Link_ExchangeSecure(ctx, tag, data, length, answer, answer_room - 1, host, port, 0);
}

// ---------------------------------------------------------------- masked log copies

void Txn_MainMaskField(uint8_t* copy, size_t n, int k) {
  const size_t open = NthFs(copy, n, k);
  if (open >= n) return;
  for (size_t i = open + 1; i < n && copy[i] != ctl::kFs; ++i) copy[i] = 'X';
}

size_t Txn_MainTelegramCopy(const uint8_t* data, size_t length, bool cut_card_block, char* out,
                            size_t capacity) {
  if (capacity == 0) return 0;
  size_t n = strnlen(reinterpret_cast<const char*>(data), length);
  if (n > capacity - 1) n = capacity - 1;
  auto* copy = reinterpret_cast<uint8_t*>(out);
  std::memcpy(copy, data, n);
  // The card keeps its entry mode; its expiry, the bonus card, the password and dongle logon 2
  // are hidden where the telegram's layout puts them.
  Txn_SecureMaskCardFields(copy, n);
  if (cut_card_block) {
    const void* dc1 = std::memchr(copy, ctl::kDc1, n);
    if (dc1 != nullptr) {
      const size_t at = static_cast<size_t>(static_cast<const uint8_t*>(dc1) - copy);
      if (at + 3 < n && copy[at + 2] == 'P' && copy[at + 3] == 'O' &&
          at + 1 + kMainCardBlockShown < n) {
        n = at + 1 + kMainCardBlockShown;
      }
    }
    // The card blocks stand behind the card field.
    const size_t behind = NthFs(copy, n, 3);
    Sec_MaskCardBlocks(copy + behind, n - behind);
  }
  copy[n] = 0;
  return n;
}

size_t Txn_MainColumnCopy(const char* text, size_t length, char* out, size_t capacity) {
  if (capacity == 0) return 0;
  length = strnlen(text, length);
  size_t n = 0;
  auto put = [&](char c) {
    if (n + 1 < capacity) out[n++] = c;
  };
  for (size_t i = 0; i < length && i < kColumnShown; ++i) put(text[i]);
  for (size_t i = 0; i < kColumnHidden; ++i) put('X');
  for (size_t i = kColumnRest; i < length; ++i) {
    // The end of the card data and the expiry, and the password.
    const bool hidden = i < kColumnCardEnd || (i >= kColumnPassword && i < kColumnPasswordEnd);
    put(hidden ? 'X' : text[i]);
  }
  out[n] = '\0';
  return n;
}

size_t Txn_MainRequestCopy(const uint8_t* data, size_t length, char* out, size_t capacity) {
  if (length > 0 && data[0] == ctl::kStx) {
    return Txn_MainTelegramCopy(data, length, false, out, capacity);
  }
  return Txn_MainColumnCopy(reinterpret_cast<const char*>(data), length, out, capacity);
}

size_t Txn_MainAnswerCopy(const uint8_t* answer, size_t length, char* out, size_t capacity) {
  if (capacity == 0) return 0;
  const size_t n = length < capacity - 1 ? length : capacity - 1;
  auto* copy = reinterpret_cast<uint8_t*>(out);
  std::memcpy(copy, answer, n);
  // The card checks of the general answer (20, 21) and of the oil-station answer (33, 34).
  for (int field : {20, 21, 33, 34}) Txn_MainMaskField(copy, n, field);
  copy[n] = 0;
  return n;
}

}  // namespace vork
