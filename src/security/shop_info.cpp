// Shop information: the download telegram, the items of the host's answer under
// HKEY_CURRENT_USER\SOFTWARE\VORK\ShopInfo\<terminal id>, their read and their deletion.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "link/link.h"
#include "platform/platform.h"
#include "security/security.h"
#include "state/ini_keys.h"
#include "state/state.h"
#include "telegram/shop_registry.h"

namespace vork {
namespace {

using ctl::kEtx;
using ctl::kFs;

constexpr char kShopIdentifier[] = "6599735723EF";
constexpr char kNoEntry[] = "No Entry.";
constexpr int kShopWaitSeconds = 30;
constexpr size_t kAnswerArea = kPlainWorkBuffer + 1;
// An answer shorter than its first byte and the four characters of its code is unusable.
constexpr int kAnswerMin = 5;

// The item codes that are stored; every other one is skipped.
constexpr const char* kItemCodes[] = {"1200", "1300", "1301", "1302", "1303", "1304",
                                      "3304", "3210", "5000", "5001", "5002"};

// ShopInfo\<id> with its NUL.
constexpr size_t kShopKeyCapacity = sizeof(kShopInfoKey) + 1 + kTerminalIdMax + 2;
// The stored form of an id: one "0" more than the longest id, and a NUL.
constexpr size_t kStoredIdCapacity = kTerminalIdMax + 2;

const char* Text(const char* s) { return s != nullptr ? s : ""; }

// The key of an accepted, non-empty terminal id.
void ShopKey(const char* terminal_id, char (&out)[kShopKeyCapacity]) {
  // The length limit on ids keeps this from truncating: even a 15-character stored id fits, and a
  // cut path would name another terminal's key.
  std::snprintf(out, sizeof out, "%s\\%s", kShopInfoKey, terminal_id);
}

// Sec_TerminalIdAcceptable lets the empty id pass, but here it would give a path that ends in a
// backslash and names no terminal, so it is refused too.
bool AcceptableNonEmpty(const char* terminal_id) {
  return terminal_id != nullptr && terminal_id[0] != '\0' && Sec_TerminalIdAcceptable(terminal_id);
}

bool IsItemCode(const uint8_t* code) {
  for (const char* known : kItemCodes) {
    // Compares four bytes without a NUL, so the caller must have at least four bytes at code.
    if (std::memcmp(code, known, 4) == 0) return true;
  }
  return false;
}

// Stores one item: its four-character code and the value after it, up to its first ETX.
// true when the value was written.
bool StoreItem(const uint8_t* field, size_t length, const char* key, char* value_area) {
  // length must be 4 or more, or the subtraction wraps. value_area needs room for the whole value
  // and a NUL. For "5000ABC" the length is 7 and the value takes 3 bytes.
  const size_t value_length = length - 4;
  const void* etx = std::memchr(field + 4, kEtx, value_length);
  const size_t n = etx != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(etx) - (field + 4))
                                  : value_length;
  char code[5] = {};
  std::memcpy(code, field, 4);
  std::memcpy(value_area, field + 4, n);
  value_area[n] = '\0';
  return Reg_WriteValue(RegRoot::kCurrentUser, key, code, static_cast<int>(platform::kRegSz),
                        value_area, nullptr, 0, 0) == 0;
}

}  // namespace

bool Sec_TerminalIdAcceptable(const char* terminal_id) {
  if (terminal_id == nullptr) return false;
  // The count stops at 15, which is enough to know that an id is too long without reading further
  // into the text.
  const size_t n = strnlen(terminal_id, kTerminalIdMax + 1);
  if (n > kTerminalIdMax) return false;
  for (size_t i = 0; i < n; ++i) {
    // Unsigned, so that bytes from 0x80 up pass; as negative chars they would fall below 0x20 and
    // be refused.
    const auto c = static_cast<unsigned char>(terminal_id[i]);
    // A backslash would split the registry path into a further key level, and the control range
    // holds the STX, ETX and FS that frame a telegram.
    if (c < 0x20 || c == 0x7F || c == '\\') return false;
  }
  return true;
}

void Shop_StoredTerminalId(const char* terminal_id, char* out) {
  const size_t n = strnlen(Text(terminal_id), kTerminalIdMax);
  size_t at = 0;
  // "123456" becomes "0123456", while "1234567" stays as it is. Reading and storing must both go
  // through this form to meet at the same key.
  if (n == 6) out[at++] = '0';
  std::memcpy(out + at, Text(terminal_id), n);
  out[at + n] = '\0';
}

int Shop_BuildDownloadRequest(const char* text1, const char* text2, const char* stored_id,
                              const char* text4, const char* text5, const char* host, int port,
                              uint8_t* out, size_t out_capacity) {
  char port_text[16];
  std::snprintf(port_text, sizeof port_text, "%d", port);
  struct Part {
    const char* text;
    bool after_fs;
  };
  // after_fs puts an FS before a part. "/" and the port have none, so host, slash and port form
  // one field. Null texts become empty fields, which keeps the later fields at their positions.
  const Part parts[] = {{"P", false},           {"I", true},          {Text(host), true},
                        {"/", false},           {port_text, false},   {Text(text1), true},
                        {Text(text2), true},    {Text(stored_id), true}, {kShopIdentifier, true},
                        {"POS", true},          {"ZZ      ", true},   {Text(text4), true},
                        {Text(text5), true}};
  // The full size is summed before the first byte is written, so a refusal leaves out untouched.
  // Host "h", port 80, stored id "0123456" and four empty texts give 50 bytes.
  size_t length = 1 + 1 + 2;  // STX, ETX, checksum
  for (const Part& part : parts) length += (part.after_fs ? 1 : 0) + std::strlen(part.text);
  if (out == nullptr || length > out_capacity) return -1;
  size_t at = 0;
  out[at++] = kStx;
  for (const Part& part : parts) {
    if (part.after_fs) out[at++] = kFs;
    const size_t n = std::strlen(part.text);
    std::memcpy(out + at, part.text, n);
    at += n;
  }
  out[at++] = kEtx;
  // at counts the STX as well, so at - 1 bytes from out + 1 end exactly at the ETX.
  const uint16_t crc = Crc16_Compute(out + 1, static_cast<int32_t>(at - 1));
  out[at++] = static_cast<uint8_t>(crc >> 8);
  out[at++] = static_cast<uint8_t>(crc & 0xFF);
  return static_cast<int>(at);
}

int Shop_StoreDownloadAnswer(const uint8_t* answer, int length, const char* stored_id) {
  if (answer == nullptr || !AcceptableNonEmpty(stored_id)) return -1;
  // The items: the answer without its first byte and its checksum, split at FS.
  const uint8_t* text = answer + 1;
  // Three bytes come off: the first one and two of checksum. A 20-byte answer leaves 17, with its
  // ETX still inside, which is why StoreItem looks for one. Shorter answers give 0 instead of
  // wrapping.
  const size_t text_length = length >= 3 ? static_cast<size_t>(length) - 3 : 0;
  char key[kShopKeyCapacity];
  ShopKey(stored_id, key);
  // Old items go first, so that codes absent from this answer do not survive. This also happens
  // when the answer then yields no item. The result is ignored because a first download has
  // nothing to delete.
  Shop_DeleteTid(stored_id);

  // One area serves every item in turn; no value can be longer than the whole text, and the extra
  // byte is for the NUL.
  WipedBuffer value(text_length + 1);
  int stored = 0;
  size_t start = 0;
  for (size_t i = 0; i < text_length; ++i) {
    if (text[i] != kFs) continue;
    // The minimum of 4 protects both the four-byte compare in IsItemCode and the subtraction in
    // StoreItem. A field of exactly 4 bytes is stored with an empty value.
    if (i - start >= 4 && IsItemCode(text + start) &&
        StoreItem(text + start, i - start, key, value.chars())) {
      ++stored;
    }
    // start moves on for skipped fields too. It is at most text_length, so the subtraction after
    // the loop cannot wrap, and it stays 0 when the text has no FS.
    start = i + 1;
  }
  // The text after the last FS counts only as item 5002.
  if (start > 0 && text_length - start >= 4 &&
      std::memcmp(text + start, kShopItemTerminalInfo, 4) == 0 &&
      StoreItem(text + start, text_length - start, key, value.chars())) {
    ++stored;
  }
  return stored > 0 ? 0 : -1;
}

int Shop_DeleteAll() {
  // The names are collected before anything is deleted, since removing keys during an enumeration
  // shifts the remaining ones. The terminals go before their parent because Windows does not
  // delete a key that still has subkeys.
  std::vector<std::string> terminals;
  if (platform::Registry_EnumSubkeys(kShopInfoKey, terminals) == platform::RegStatus::kOk) {
    for (const std::string& name : terminals) {
      platform::Registry_DeleteKey(std::string(kShopInfoKey) + "\\" + name);
    }
  }
  return Reg_DeleteKey(RegRoot::kCurrentUser, kShopInfoKey);
}

int Shop_DeleteTid(const char* terminal_id) {
  if (!AcceptableNonEmpty(terminal_id)) return -1;
  char key[kShopKeyCapacity];
  ShopKey(terminal_id, key);
  return Reg_DeleteKey(RegRoot::kCurrentUser, key);
}

int Vork_DownShopInfoImpl(const char* text1, const char* text2, const char* terminal_id,
                          const char* text4, const char* text5, char* message, const char* host,
                          int port) {
  Paths_Init();
  host = Text(host);
  if (!AcceptableNonEmpty(terminal_id)) {
    Log_Write("[DOWN][terminal id refused]");
    return -1;
  }
  char stored_id[kStoredIdCapacity];
  Shop_StoredTerminalId(terminal_id, stored_id);
  Log_Write("%s", "");
  Log_Write("[DOWN]");
  Log_Write("[VORK][%s][%s][%d]", kLibraryVersionText, host, port);

  WipedBuffer telegram(kShopTelegramArea);
  const int length = Shop_BuildDownloadRequest(text1, text2, stored_id, text4, text5, host, port,
                                               telegram.data(), telegram.size());
  if (length < 0) {
    Log_Write("[SEND][too long]");
    Log_Write("[RET ][%d]", -1);
    return -1;
  }
  Log_Write("[SEND][%.*s]", length, telegram.chars());

  RequestContext ctx;
  RequestContext_Clear(&ctx);
  ctx.in_flight = 0;
  WipedBuffer answer(kAnswerArea);
  const int received = Link_ExchangePlain(&ctx, telegram.data(), length, answer.data(),
                                          answer.size(), host, port, kShopWaitSeconds);
  int result;
  if (received < 0) {
    // The link's error text, with its NUL.
    if (message != nullptr) {
      const size_t n = strnlen(answer.chars(), kShopMessageArea - 1);
      std::memcpy(message, answer.data(), n);
      message[n] = '\0';
    }
    result = received;
  } else if (received < kAnswerMin) {
    result = -1;
  } else if (std::memcmp(answer.data() + 1, kAnswerFailed, 4) == 0) {
    if (message != nullptr) {
      const size_t n = static_cast<size_t>(received) < kShopMessageArea
                           ? static_cast<size_t>(received)
                           : kShopMessageArea;
      std::memcpy(message, answer.data(), n);
    }
    result = 9999;
  } else {
    result = Shop_StoreDownloadAnswer(answer.data(), received, stored_id);
    if (message != nullptr) message[0] = ' ';
  }
  Log_Write("[RET ][%d]", result);
  return result;
}

int Vork_GetShopInfoImpl(const char* terminal_id, const char* item_code, char* value,
                         char* message) {
  WipedArray<kShopValueArea> area;
  // Stays -1 for a refused id, which then ends in the same "No Entry." answer as a missing item.
  int n = -1;
  if (AcceptableNonEmpty(terminal_id)) {
    char stored_id[kStoredIdCapacity];
    // The download stores under this form, so the id "123456" has to be looked up as "0123456".
    Shop_StoredTerminalId(terminal_id, stored_id);
    char key[kShopKeyCapacity];
    ShopKey(stored_id, key);
    n = Reg_ReadValue(RegRoot::kCurrentUser, key, Text(item_code), area.bytes,
                      static_cast<int>(kShopValueArea));
  }
  if (n >= 1) {
    if (value != nullptr) {
      // value must hold kShopValueArea bytes, as up to 1,023 characters and a NUL are written.
      const size_t length = strnlen(area.chars(), kShopValueArea - 1);
      std::memcpy(value, area.bytes, length);
      value[length] = '\0';
    }
    if (message != nullptr) message[0] = ' ';
    return 0;
  }
  // sizeof includes the NUL, so 10 bytes are written to message.
  if (message != nullptr) std::memcpy(message, kNoEntry, sizeof kNoEntry);
  if (value != nullptr) value[0] = ' ';
  return -1;
}

int Vork_ClearShopInfoImpl() {
  const int result = Shop_DeleteAll();
  Log_Write("%s", "");
  Log_Write("Deleting all shopinformation [%d]", result);
  return result;
}

int Vork_ClearShopInfowithTidImpl(const char* terminal_id) {
  // The check comes before the id is logged, so the log line below holds at most 14 characters of
  // it and no control byte.
  if (!AcceptableNonEmpty(terminal_id)) {
    Log_Write("%s", "");
    Log_Write("[SHOP][terminal id refused]");
    return -1;
  }
  const int result = Shop_DeleteTid(terminal_id);
  Log_Write("%s", "");
  Log_Write("%s Deleting shopinformation [%d]", terminal_id, result);
  return result;
}

}  // namespace vork
