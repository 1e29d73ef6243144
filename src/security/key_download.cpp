// The key download: the "DL" telegram of the public-key and the SEED-mode request, its plain
// exchange with the host, and what the answer leaves in the security program's 1400 key.
#include <cstdio>
#include <cstring>

#include "crypto/crypto.h"
#include "link/link.h"
#include "platform/platform.h"
#include "security/security.h"
#include "state/state.h"
#include "telegram/shop_registry.h"

namespace vork {
namespace {

using ctl::kEtx;
using ctl::kSi;
using ctl::kFs;

// The framed telegram, STX through the CRC, is built in this area; one that would not fit is
// not sent.
constexpr size_t kTelegramArea = 1024;
// The public-key request reads values of up to 1,024 bytes, the SEED-mode request values of up
// to 128 bytes; a larger value counts as missing. The read areas are one byte larger, since a
// value that fills its area reads as missing.
constexpr int kPkReadArea = 1024 + 1;
constexpr int kCsReadArea = 128 + 1;
constexpr size_t kAnswerArea = kPlainWorkBuffer + 1;
constexpr int kKeyBytesMax = 1024;
constexpr int kModeTextMax = 14;
constexpr uint32_t kSeedKeyLength = 1024;

enum class Request { kPublicKey, kSeedMode };

// Where a field's value is read.
enum class Source { kNone, kCompany, kTerminal, kPosInfo, kShopInfo };

// How a field is formed from its value.
enum class Form {
  kTerminalId,   // the terminal id
  kBlanks,       // `width` blanks
  kLiteral,      // the rule's text
  kZeroPadded,   // the text cut to width and zero bytes up to it; a missing value: blanks
  kText,         // the text; a missing value: empty
  kBlankPadded,  // the text padded with blanks or cut to width; a missing value: empty
  kInstallDate,  // "20" and the text padded with blanks or cut to width; a missing value: empty
  kFirstByte,    // the value's first byte (0x00 for an empty value); a missing value: empty
};

struct FieldRule {
  Source source;
  const char* name;  // the value's name (kLiteral: the text)
  Form form;
  int width;
};

struct FieldDef {
  FieldRule pk;  // the public-key request
  FieldRule cs;  // the SEED-mode request
};

// Fields 1 to 12 of the two requests; fields 13 to 16 are empty.
constexpr FieldDef kFields[] = {
    {{Source::kNone, nullptr, Form::kTerminalId, 0},
     {Source::kNone, nullptr, Form::kTerminalId, 0}},
    {{Source::kNone, nullptr, Form::kBlanks, 32},
     {Source::kCompany, kSecSerialNo, Form::kBlankPadded, 32}},
    {{Source::kPosInfo, kPosInfoPoscd, Form::kZeroPadded, 2},
     {Source::kShopInfo, kShopItemTerminalInfo, Form::kBlankPadded, 2}},
    {{Source::kTerminal, kSecHwcd, Form::kZeroPadded, 3},
     {Source::kTerminal, kSecHwcd, Form::kBlankPadded, 3}},
    {{Source::kTerminal, kSecOscd, Form::kZeroPadded, 2},
     {Source::kTerminal, kSecOscd, Form::kBlankPadded, 2}},
    {{Source::kCompany, kSecCompanyCode, Form::kText, 0},
     {Source::kCompany, kSecCompanyCode, Form::kBlankPadded, 2}},
    {{Source::kCompany, kSecVersion, Form::kText, 0},
     {Source::kCompany, kSecVersion, Form::kBlankPadded, 10}},
    {{Source::kCompany, kSecInstallDate, Form::kInstallDate, 6},
     {Source::kCompany, kSecInstallDate, Form::kInstallDate, 6}},
    {{Source::kTerminal, kSecDataDel, Form::kText, 0},
     {Source::kTerminal, kSecDataDel, Form::kFirstByte, 1}},
    {{Source::kTerminal, kSecDataDelDate, Form::kText, 0},
     {Source::kTerminal, kSecDataDelDate, Form::kBlankPadded, 8}},
    {{Source::kNone, kLibraryVersionCode, Form::kLiteral, 0},
     {Source::kNone, kLibraryVersionCode, Form::kLiteral, 0}},
    {{Source::kPosInfo, kPosInfoModver, Form::kText, 0},
     {Source::kPosInfo, kPosInfoModver, Form::kBlankPadded, 6}},
};
constexpr int kEmptyFields = 4;

const char* Text(const char* s) { return s != nullptr ? s : ""; }

// A bounded output cursor: once a write did not fit, ok is false and nothing more is written.
struct Writer {
  uint8_t* data;
  size_t capacity;
  size_t length = 0;
  bool ok = true;

  void Bytes(const void* p, size_t n) {
    if (!ok || n > capacity - length) {
      ok = false;
      return;
    }
    if (n > 0) std::memcpy(data + length, p, n);
    length += n;
  }
  void Fill(uint8_t b, size_t n) {
    if (!ok || n > capacity - length) {
      ok = false;
      return;
    }
    std::memset(data + length, b, n);
    length += n;
  }
  void Byte(uint8_t b) { Fill(b, 1); }
};

// Reads the rule's value into area (zero-filled first): its byte count, or -1 when missing.
int ReadValue(const FieldRule& rule, const char* terminal_id, uint8_t* area, int area_size) {
  const char* key = nullptr;
  char shop_key[sizeof(kShopInfoKey) + 1 + kTerminalIdMax + 1];
  switch (rule.source) {
    case Source::kCompany:
      key = kSecCompanyKey;
      break;
    case Source::kTerminal:
      key = kSecTerminalKey;
      break;
    case Source::kPosInfo:
      key = kVorkPosInfoKey;
      break;
    case Source::kShopInfo:
      // The terminal's own key, the id unchanged; an empty id names no terminal.
      if (terminal_id[0] == '\0') break;
      std::snprintf(shop_key, sizeof shop_key, "%s\\%s", kShopInfoKey, terminal_id);
      key = shop_key;
      break;
    case Source::kNone:
      break;
  }
  if (key == nullptr) {
    std::memset(area, 0, static_cast<size_t>(area_size));
    return -1;
  }
  return Reg_ReadValue(RegRoot::kCurrentUser, key, rule.name, area, area_size);
}

void PutField(Writer& w, const FieldRule& rule, const char* terminal_id, uint8_t* area,
              int area_size) {
  const size_t width = static_cast<size_t>(rule.width);
  switch (rule.form) {
    case Form::kTerminalId:
      w.Bytes(terminal_id, std::strlen(terminal_id));
      return;
    case Form::kBlanks:
      w.Fill(' ', width);
      return;
    case Form::kLiteral:
      w.Bytes(rule.name, std::strlen(rule.name));
      return;
    default:
      break;
  }
  if (ReadValue(rule, terminal_id, area, area_size) < 0) {
    if (rule.form == Form::kZeroPadded) w.Fill(' ', width);
    return;
  }
  // The read leaves a zero byte after the value, so the text ends inside the area.
  const size_t text = strnlen(reinterpret_cast<const char*>(area), static_cast<size_t>(area_size));
  const size_t cut = text < width ? text : width;
  switch (rule.form) {
    case Form::kZeroPadded:
      w.Bytes(area, cut);
      w.Fill(0x00, width - cut);
      return;
    case Form::kText:
      w.Bytes(area, text);
      return;
    case Form::kInstallDate:
      w.Bytes("20", 2);
      [[fallthrough]];
    case Form::kBlankPadded:
      w.Bytes(area, cut);
      w.Fill(' ', width - cut);
      return;
    case Form::kFirstByte:
      w.Byte(area[0]);
      return;
    default:
      return;
  }
}

// The framed telegram: STX, the 20 header bytes, FS, fields 1 to 16 separated by FS, ETX and
// the CRC-16 of the bytes after the STX, high byte first. Its length, or -1 when it would not
// fit out_capacity.
int BuildTelegram(Request request, const char* terminal_id, int mode,
                  const platform::LocalTime& now, uint8_t* out, size_t out_capacity) {
  const bool pk = request == Request::kPublicKey;
  const int area_size = pk ? kPkReadArea : kCsReadArea;
  WipedBuffer area(static_cast<size_t>(area_size));
  Writer w{out, out_capacity};
  w.Byte(kStx);
  char head[32];
  const int head_length =
      std::snprintf(head, sizeof head, "ZK11%02d%02d%02dDL= 0001%s", now.hour, now.minute,
                    now.second, !pk && mode == kKeyDownloadModeShop ? "MC" : "RG");
  if (head_length != 20) return -1;
  w.Bytes(head, 20);
  for (const FieldDef& field : kFields) {
    w.Byte(kFs);
    PutField(w, pk ? field.pk : field.cs, terminal_id, area.data(), area_size);
  }
  w.Fill(kFs, kEmptyFields);
  w.Byte(kEtx);
  if (!w.ok) return -1;
  const uint16_t crc = Crc16_Compute(out + 1, static_cast<int32_t>(w.length - 1));
  w.Byte(static_cast<uint8_t>(crc >> 8));
  w.Byte(static_cast<uint8_t>(crc & 0xFF));
  return w.ok ? static_cast<int>(w.length) : -1;
}

// The value of a decimal text as atoi reads it (blanks, a sign, digits), held within the
// range of int.
int DecimalValue(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  long long v = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    if (v < 2147483647LL) v = v * 10 + (*text - '0');
  }
  if (v > 2147483647LL) v = 2147483647LL;
  return static_cast<int>(negative ? -v : v);
}

// Four decimal digits at index at, inside the length bytes of the answer: their value, or -1.
int FourDigits(const uint8_t* answer, int length, int at) {
  if (at < 0 || at + 4 > length) return -1;
  int v = 0;
  for (int i = at; i < at + 4; ++i) {
    if (answer[i] < '0' || answer[i] > '9') return -1;
    v = v * 10 + (answer[i] - '0');
  }
  return v;
}

// The separators of an answer, as indexes: the 5th FS, the first SI, the 7th and the 8th FS.
struct AnswerMarks {
  int fs5 = -1, si = -1, fs7 = -1, fs8 = -1;
};

bool FindMarks(const uint8_t* answer, int length, AnswerMarks* m) {
  const int last = length - 1;
  m->fs5 = Str_FindNth(answer, last, kFs, 5) - 1;
  m->si = Str_FindNth(answer, last, kSi, 1) - 1;
  m->fs7 = Str_FindNth(answer, last, kFs, 7) - 1;
  m->fs8 = Str_FindNth(answer, last, kFs, 8) - 1;
  return m->fs5 >= 0 && m->si >= 0 && m->fs7 >= 0 && m->fs8 >= 0;
}

int WriteText(const char* name, const char* text) {
  return Reg_WriteValue(RegRoot::kCurrentUser, kSecTerminalKey, name,
                        static_cast<int>(platform::kRegSz), text, nullptr, 0, 0);
}

int WriteNumber(const char* name, uint32_t number) {
  return Reg_WriteValue(RegRoot::kCurrentUser, kSecTerminalKey, name,
                        static_cast<int>(platform::kRegDword), nullptr, nullptr, 0, number);
}

// The answer of the SEED-mode request: its values are not stored; the 1400 key is set to SEED.
int StoreSeedMode(const uint8_t* answer, int length, const char* terminal_id,
                  const platform::LocalTime& now) {
  Reg_DeleteValue(RegRoot::kCurrentUser, kSecTerminalKey, kSecPublicKey);
  AnswerMarks m;
  if (!FindMarks(answer, length, &m)) {
    Log_Write("[CS-DN][Recv Msg Error]");
    return kBridgeDownloadFailed;
  }
  Log_Write("[CS-DN][%d][%.*s]", length, length, reinterpret_cast<const char*>(answer));
  WriteText(kSecBlockCipher, "SEED");
  if (terminal_id[0] != '\0') WriteText(kSecTid, terminal_id);
  WriteText(kSecDataOption, "R");
  WriteNumber(kSecKeyOption, 0);
  WriteNumber(kSecKeyNew, 0);
  WriteNumber(kSecKeyLength, kSeedKeyLength);
  char date[16];
  std::snprintf(date, sizeof date, "%04d%02d%02d", now.year, now.month, now.day);
  WriteText(kSecKeyDate, date);

  WipedArray<kCsReadArea> count;
  int n = Reg_ReadValue(RegRoot::kCurrentUser, kSecTerminalKey, kSecSCount, count.bytes,
                        kCsReadArea);
  long long next = n < 0 ? 1 : static_cast<long long>(DecimalValue(count.chars())) + 1;
  char text[24];
  std::snprintf(text, sizeof text, "%lld", next);
  WriteText(kSecSCount, text);
  return 1;
}

int KeyDownload(Request request, const char* terminal_id, const char* host, const char* port,
                int mode) {
  const bool pk = request == Request::kPublicKey;
  Paths_Init();
  Log_Write("[PK-DN][%s][%s][%s]", terminal_id, host, port);
  if (!Sec_TerminalIdAcceptable(terminal_id)) {
    Log_Write(pk ? "[PK-DN][TID Error]" : "[CS-DN][TID Error]");
    return kBridgeDownloadFailed;
  }
  RequestContext ctx;
  RequestContext_Clear(&ctx);
  ctx.request_kind = 'F';
  ctx.in_flight = 0;
  const platform::LocalTime now = platform::Clock_Now();

  WipedBuffer telegram(kTelegramArea);
  const int length = BuildTelegram(request, terminal_id, mode, now, telegram.data(), kTelegramArea);
  if (length < 0) {
    Log_Write(pk ? "[PK-DN][Send Msg Error]" : "[CS-DN][Send Msg Error]");
    return kBridgeDownloadFailed;
  }
  Log_Write(pk ? "[PK-DL][%.*s]" : "[CS-DL][%.*s]", length, telegram.chars());

  WipedBuffer answer(kAnswerArea);
  const int received = Link_ExchangePlain(&ctx, telegram.data(), length, answer.data(),
                                          answer.size(), host, DecimalValue(port), 0);
  if (received <= 0) {
    Log_Write(pk ? "[PK-DN][Communication Fail]" : "[CS-DN][Communication Fail]");
    return kBridgeDownloadFailed;
  }
  return pk ? PK_StoreDownloadAnswer(answer.data(), received, terminal_id)
            : StoreSeedMode(answer.data(), received, terminal_id, now);
}

}  // namespace

int PK_StoreDownloadAnswer(const uint8_t* answer, int length, const char* terminal_id) {
  if (answer == nullptr || length <= 0) return kBridgeDownloadFailed;
  terminal_id = Text(terminal_id);
  AnswerMarks m;
  int key_length = -1, key_bytes = -1, mode_length = -1;
  if (FindMarks(answer, length, &m)) {
    key_length = FourDigits(answer, length, m.fs5 + 1);
    key_bytes = FourDigits(answer, length, m.si + 1);
    mode_length = m.fs8 - m.fs7 - 1;
  }
  if (key_length < 0 || key_bytes < 1 || key_bytes > kKeyBytesMax ||
      m.si + 5 + key_bytes > length || mode_length > kModeTextMax) {
    Log_Write("[PK-DN][Recv Msg Error]");
    return kBridgeDownloadFailed;
  }
  const uint8_t* key = answer + m.si + 5;
  char mode[kModeTextMax + 1] = {};
  std::memcpy(mode, answer + m.fs7 + 1, static_cast<size_t>(mode_length));
  {
    WipedBuffer key_hex(static_cast<size_t>(2 * key_bytes + 1));
    Hex_FromBytes(key, key_bytes, key_hex.chars());
    Log_Write("[PK-DN][%d][%.*s][%s][%s]", length, length, reinterpret_cast<const char*>(answer),
              key_hex.chars(), mode);
  }
  if (Reg_WriteValue(RegRoot::kCurrentUser, kSecTerminalKey, kSecPublicKey,
                     static_cast<int>(platform::kRegBinary), nullptr, key, key_bytes, 0) == 0) {
    Log_Write("[WRITE_PK]OK");
  }
  WriteNumber(kSecKeyLength, static_cast<uint32_t>(key_length));
  if (WriteText(kSecBlockCipher, mode) == 0) Log_Write("[WRITE_BlockCipher]OK");
  WriteText(kSecTid, terminal_id);
  WriteText(kSecDataOption, "R");
  WriteNumber(kSecKeyOption, 0);
  WriteNumber(kSecKeyNew, 0);
  return 0;
}

int PK_Download_reqImpl(const char* terminal_id, const char* host, const char* port) {
  return KeyDownload(Request::kPublicKey, Text(terminal_id), Text(host), Text(port), 0);
}

int CS_Download_req(const char* terminal_id, const char* host, const char* port, int mode) {
  return KeyDownload(Request::kSeedMode, Text(terminal_id), Text(host), Text(port), mode);
}

int PK_CheckDownload(const char* terminal_id, const char* host, const char* /*port*/) {
  return CS_Download_req(terminal_id, host, kKeyDownloadPort, 1);
}

int Main_PkChkDownImpl(const char* terminal_id, const char* host, const char* port) {
  Paths_Init();
  const int result = PK_CheckDownload(terminal_id, host, port);
  Log_Write("[PKDN][ret:%d][tid:%s][ip:%s][port:%s]", result, Text(terminal_id), Text(host),
            Text(port));
  return result;
}

int Vork_UpShopInfoImpl(const char* terminal_id, const char* host, int port) {
  char port_text[16];
  std::snprintf(port_text, sizeof port_text, "%d", port);
  return CS_Download_req(terminal_id, host, port_text, kKeyDownloadModeShop) > 0 ? 0 : -1;
}

}  // namespace vork
