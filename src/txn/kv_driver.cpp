// The exchange driver of the key=value road and its two random-port exchanges.
//
// Txn_Exchange advances the section's message number, rotates the port, stores the reversal of
// an approval and arms it before anything is sent (or sends nothing when it cannot), logs the request and the answer with their card data
// masked, runs the link and turns an answer of fewer than 10 bytes into a refusal. The
// random-port exchanges only draw a port and run the link.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "link/link.h"
#include "platform/platform.h"
#include "security/security.h"
#include "state/ini_keys.h"
#include "state/state.h"
#include "telegram/request.h"
#include "txn/kv_exchange.h"
#include "txn/kv_road.h"
#include "txn/passthru.h"
#include "txn/secure_paths.h"

namespace vork {
namespace {

using kv::FsIndex;
using kv::Text;

// The reversal copy holds at least this much (the request without its trailer, byte 13 and the
// new trailer always inside it).
constexpr size_t kReversalArea = 2048;
constexpr int kShortAnswer = 10;  // answers shorter than this are refusals

// MSGNO of the section: the value before it (empty: 1), plus one, modulo 10,000, 0 as 1.
void AdvanceMessageNumber(const char* section) {
  char value[kIniReadCapacity] = {};
  Ini_ReadString(section, ini::kMessageNumber, Paths().ini_path, value);
  int v = 1;
  if (value[0] != '\0') {
    v = 0;
    // Only the value modulo 10,000 matters, so a long digit run cannot overflow.
    for (const char* p = value; *p >= '0' && *p <= '9'; ++p) v = (v * 10 + (*p - '0')) % 10000;
  }
  int next = (v + 1) % 10000;
  if (next == 0) next = 1;
  char text[8];
  std::snprintf(text, sizeof text, "%04d", next);
  Ini_WriteString(section, ini::kMessageNumber, Paths().ini_path, text);
}

// The number a text starts with, as atoi reads it (leading blanks, a sign, digits), held in a
// long long so that no value overflows.
long long LeadingNumber(const char* text) {
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = (*p++ == '-');
  long long v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (v < INT_MAX) v = v * 10 + (*p - '0');
  }
  return negative ? -v : v;
}

// The port of this call: with the rotation, the one after CPORT when CPORT lies in port ..
// port + 8, else port; CPORT takes the port used. Without it the given port, CPORT empty.
int PickPort(const char* section, int port, bool rotate) {
  if (!rotate) {
    Ini_WriteString(section, ini::kRotationPort, Paths().ini_path, "");
    return port;
  }
  char value[kIniReadCapacity] = {};
  Ini_ReadString(section, ini::kRotationPort, Paths().ini_path, value);
  int used = port;
  if (value[0] != '\0') {
    const long long c = LeadingNumber(value);
    if (c >= port && c <= static_cast<long long>(port) + 8) used = static_cast<int>(c) + 1;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%d", used);
  Ini_WriteString(section, ini::kRotationPort, Paths().ini_path, text);
  return used;
}

// The reversal of an approval: the request without its trailer, 'R' for byte 13, the card
// field compacted, a new CRC-16 behind it; stored with the request's length (zero bytes fill
// what the compaction freed), then TRNO. false when the record could not be stored (TRNO is
// then not written).
bool StoreReversal(const uint8_t* request, int length, const char* section, const char* tr_no) {
  const int body = std::max(length - 2, 0);
  WipedBuffer copy(std::max(kReversalArea, static_cast<size_t>(length)));
  if (body > 0) std::memcpy(copy.data(), request, static_cast<size_t>(body));
  copy.data()[tlg::kMarkOffset] = 'R';
  const int shrunk = Txn_ShrinkCardField(copy.data(), body);
  Tlg_AppendTrailer(copy.data(), static_cast<size_t>(shrunk), copy.size(), Trailer::kCrc16);
  if (Rdat_Write(section, copy.data(), length) < 0) return false;
  Log_Write("[VORK][%s][%s]", section, "Storing R Transactions");
  std::string trno_path;
  if (kv::TrnoPath(section, trno_path)) {
    Ini_WriteString(section, "TRNO", trno_path.c_str(), tr_no);
  }
  return true;
}

// Mode 'Y' before anything is sent: the data folder is there, the reversal is stored and AUTOR
// is armed, in this order. A failure leaves no older record of the section that could be resent
// in place of this request's: 0, or the refusal with its text in error_out.
int ArmReversal(const uint8_t* request, int length, const char* section, const char* tr_no,
                char* error_out, size_t error_capacity) {
  if (!Paths_DataFolderReady()) {
    Txn_PutText(error_out, error_capacity, kTextNoDataFolder);
    return kCallNoDataFolder;
  }
  bool armed = StoreReversal(request, length, section, tr_no);
  // The write says whether vork.ini holds AUTOR "YES" once it returns.
  if (armed) armed = Ini_WriteString(section, ini::kAutoReversal, Paths().ini_path, "YES");
  if (!armed) {
    Rdat_Delete(section);
    Txn_PutText(error_out, error_capacity, kTextRdataStoreError);
    return kCallRdataStoreError;
  }
  return 0;
}

void MaskRun(char* copy, int from, int to) {
  for (int i = from; i < to; ++i) copy[i] = 'X';
}

bool IsOneOf(uint8_t c, const char* set) { return c != 0 && std::strchr(set, c) != nullptr; }

// The number of '#' in field 1 of a telegram, or -1 without field 1.
int TerminalFieldMarks(const uint8_t* t, int length) {
  const int fs1 = FsIndex(t, length, 1);
  if (fs1 < 0) return -1;
  int end = FsIndex(t, length, 2);
  if (end < 0) end = length;
  return static_cast<int>(std::count(t + fs1 + 1, t + end, '#'));
}

// The layout of a telegram the POS made, or of a stored reversal: field 1 of the oil-station
// request has 20 sub-fields, that of the fixed record's request 19 and the general one 21; a
// field 1 of any other form leaves the maker code to tell the oil-station telegram ("OL", "HP").
KvLayout TellLayout(const uint8_t* t, int length) {
  switch (TerminalFieldMarks(t, length)) {
    case 19:
      return KvLayout::kOil;
    case 18:
      return KvLayout::kFixed;
    case 20:
      return KvLayout::kGeneral;
    default:
      break;
  }
  const bool oil_maker =
      length >= 3 && ((t[1] == 'O' && t[2] == 'L') || (t[1] == 'H' && t[2] == 'P'));
  return oil_maker ? KvLayout::kOil : KvLayout::kGeneral;
}

void LogReceived(int result, const char* text) { Log_Write("[RECV][%d][%s]", result, text); }

// The checks of every exchange: an empty address or a port below 1 is refused.
int CheckAddress(const char* ip, int port, char* error_out, size_t error_capacity) {
  if (ip == nullptr || ip[0] == '\0') {
    Txn_PutText(error_out, error_capacity, kTextNoIpAddress);
    return kCallNoIpAddress;
  }
  if (port < 1) {
    Txn_PutText(error_out, error_capacity, kTextNoPortNumber);
    return kCallNoPortNumber;
  }
  return 0;
}

// Seeds the C runtime's generator with the time in seconds, discards one draw and takes the
// next modulo the count as the offset in the block of ten that holds port.
int DrawRandomPort(int port, int port_count) {
  std::srand(static_cast<unsigned>(platform::Clock_EpochSeconds()));
  (void)std::rand();
  const int count = std::max(port_count, 1);
  const long long drawn = static_cast<long long>(port) / 10 * 10 + std::rand() % count;
  return static_cast<int>(std::min<long long>(drawn, INT_MAX));
}

// The link's error text in an answer area: up to its NUL, never past the area.
const char* AreaText(const uint8_t* area, size_t capacity, size_t* n) {
  *n = strnlen(reinterpret_cast<const char*>(area), capacity);
  return reinterpret_cast<const char*>(area);
}

}  // namespace

int Txn_ShrinkCardField(uint8_t* telegram, int length) {
  const int fs2 = FsIndex(telegram, length, 2), fs3 = FsIndex(telegram, length, 3);
  if (fs2 < 0 || fs3 < 0) return length;
  const int start = fs2 + 1;
  const int m = fs3 - start;
  if (m < 96) return length;
  int from = 0;
  if (std::memcmp(telegram + start + 1, "SECU", 4) == 0) {
    from = 15;
  } else if (std::memcmp(telegram + start + 1, "SCMC", 4) == 0) {
    from = 19;
  } else {
    return length;
  }
  constexpr int kKept = 20;
  telegram[start] = 'n';
  std::memmove(telegram + start + 1, telegram + start + from, kKept);
  std::memmove(telegram + start + 1 + kKept, telegram + fs3, static_cast<size_t>(length - fs3));
  const int freed = m - (1 + kKept);
  std::memset(telegram + length - freed, 0, static_cast<size_t>(freed));
  telegram[tlg::kMarkOffset] = 'R';
  return length - freed;
}

void Txn_MaskTelegramFields(const uint8_t* t, int length, KvLayout layout, bool bonus, char* copy,
                            int copy_length) {
  if (t == nullptr || copy == nullptr || length <= 0) return;
  if (layout == KvLayout::kUnknown) layout = TellLayout(t, length);
  auto mask = [&](int from, int to) { MaskRun(copy, from, std::min(to, copy_length)); };

  // The card field keeps its entry mode; the rest becomes 'X' up to FS 3, or up to FS 4 when the
  // builders put an item behind it: the expiry (entry modes @ P 1-4, or message kind "G9" outside
  // the fixed record's layout) or the prior date (O). Without that FS the run goes to the end.
  int shift = 0;
  const int fs2 = FsIndex(t, length, 2);
  if (fs2 >= 0 && fs2 + 1 < length) {
    const bool g9 = layout != KvLayout::kFixed && length > 12 && t[11] == 'G' && t[12] == '9';
    shift = IsOneOf(t[fs2 + 1], "@OP1234") || g9 ? 1 : 0;
    int end = FsIndex(t, length, 3 + shift);
    if (end < 0) end = length;
    mask(fs2 + 2, end);
  }

  // The card password: field 8 of every layout, one later behind an expiry or prior date; all
  // of it becomes 'X' (a field without its closing FS up to the end).
  const int fs_pass = FsIndex(t, length, 8 + shift);
  if (fs_pass >= 0) {
    int end = FsIndex(t, length, 9 + shift);
    if (end < 0) end = length;
    mask(fs_pass + 1, end);
  }
  if (!bonus) return;

  // The bonus card keeps its entry mode and is 'X' up to the next field, or over its expiry too
  // (entry modes @ P O 1-4); dongle logon 2 comes two (oil-station) or three fields after it.
  // Each run needs the FS on both of its sides.
  const bool oil = layout == KvLayout::kOil;
  const int a = (oil ? 16 : 12) + shift;
  const int fs_a = FsIndex(t, length, a);
  if (fs_a < 0 || fs_a + 1 >= length) return;
  const int expiry = IsOneOf(t[fs_a + 1], "@PO1234") ? 1 : 0;
  const int fs_b = FsIndex(t, length, a + 1 + expiry);
  if (fs_b >= 0) mask(fs_a + 2, fs_b);
  const int c = a + (oil ? 2 : 3) + expiry;
  const int fs_c = FsIndex(t, length, c), fs_d = FsIndex(t, length, c + 1);
  if (fs_c >= 0 && fs_d >= 0) mask(fs_c + 1, fs_d);
}

void Txn_MaskRequestCopy(const uint8_t* request, int length, char mode, char* copy,
                         size_t capacity, KvLayout layout) {
  if (copy == nullptr || capacity == 0) return;
  const int len =
      static_cast<int>(std::min(static_cast<size_t>(std::max(length, 0)), capacity - 1));
  if (len > 0) std::memcpy(copy, request, static_cast<size_t>(len));
  copy[len] = '\0';
  Txn_MaskTelegramFields(request, length, layout, mode != 'L', copy, len);

  // The tail: "EM" and the EMV length, "GP" and the sign length in place of the blocks.
  if (len == length) {
    int tail = 0, zero = 0, emv = -1, sign = 0;
    Req_LocateEmvTail(request, length, &tail, &zero, &emv, &sign);
    int at = tail;
    char marks[16];
    if (emv > 0 && at + 6 < len + 1) {
      std::snprintf(marks, sizeof marks, "EM%04d", std::min(emv, 9999));
      std::memcpy(copy + at, marks, 6);
      at += 6;
    }
    if (sign > 3 && at + 6 < len + 1) {
      std::snprintf(marks, sizeof marks, "GP%04d", std::min(sign, 9999));
      std::memcpy(copy + at, marks, 6);
      at += 6;
    }
    if (at != tail) copy[at] = '\0';
  }
}

void Txn_MaskAnswerCopy(const uint8_t* answer, int length, char* copy, size_t capacity) {
  if (copy == nullptr || capacity == 0) return;
  const int len =
      static_cast<int>(std::min(static_cast<size_t>(std::max(length, 0)), capacity - 1));
  if (len > 0) std::memcpy(copy, answer, static_cast<size_t>(len));
  copy[len] = '\0';
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(copy);
  for (int field : {20, 21, 33, 34}) {
    const int fs = FsIndex(bytes, len, field), next = FsIndex(bytes, len, field + 1);
    if (fs >= 0 && next > fs + 1) MaskRun(copy, fs + 1, next);
  }
  kv::MaskChainItems(copy, static_cast<size_t>(len));
}

int Txn_Exchange(const uint8_t* request, int length, uint8_t* answer_out, size_t answer_capacity,
                 char* error_out, size_t error_capacity, const char* ip, int port, int link_type,
                 const char* section, const char* mode, const char* tr_no, KvLayout layout) {
  section = Text(section);
  tr_no = Text(tr_no);
  const char m = Text(mode)[0];

  RequestContext ctx;
  RequestContext_Clear(&ctx);
  AdvanceMessageNumber(section);

  if (int refused = CheckAddress(ip, port, error_out, error_capacity)) return refused;
  const int used = PickPort(section, port, m != 'L' && link_type == 0);
  Log_Write("[VORK][%s][%d][%s][%s][%s]", ip, used, link_type == 1 ? "TCP" : "ADSL", section,
            tr_no);

  // Nothing goes out unless its reversal is stored and armed.
  if (m == 'Y') {
    if (int refused = ArmReversal(request, length, section, tr_no, error_out, error_capacity)) {
      return refused;
    }
  }

  Log_Write("[VORK][Calculate Message Length]");

  const size_t count = static_cast<size_t>(std::max(length, 0));
  const size_t area = std::max(kTxnWorkArea, count);
  WipedBuffer work(area);
  if (count > 0) std::memcpy(work.data(), request, count);
  {
    WipedBuffer log_copy(area + 1);
    Txn_MaskRequestCopy(request, length, m, log_copy.chars(), log_copy.size(), layout);
    Log_Write("[SEND][%s]", log_copy.chars());
  }

  // The link writes into the driver's own area, bounded so that every answer it accepts also
  // fits the caller's.
  WipedBuffer answer(kTxnWorkArea + kLinkNulRoom);
  const size_t fits = std::min(kTxnWorkArea, answer_capacity);
  int r = 0;
  bool link_ran = true;
  if (link_type == 0) {
    r = Link_ExchangeSecure(&ctx, m == 'L' ? "LPAY" : "DSC ", work.data(), length, answer.data(),
                            fits, ip, used, 0);
  } else if (link_type == 1) {
    r = Link_ExchangePlain(&ctx, work.data(), length, answer.data(), fits + kLinkNulRoom, ip, used,
                           kKvPlainWaitSeconds);
  } else {
    Txn_PutText(error_out, error_capacity, kTextNoLinkType);
    r = kCallNoLinkType;
    link_ran = false;
  }

  if (link_ran && r < 0) {
    Txn_PutText(error_out, error_capacity, answer.chars());
  } else if (r >= 0 && error_out != nullptr && error_capacity > 0) {
    error_out[0] = ' ';
  }
  if (r >= 1) {
    std::memcpy(answer_out, answer.data(), static_cast<size_t>(r));
    if (r < kShortAnswer) {
      char bytes[kShortAnswer] = {};
      std::memcpy(bytes, answer.data(), static_cast<size_t>(r));
      Txn_PutText(error_out, error_capacity, kTextRejected);
      LogReceived(-r, bytes);
      return -r;
    }
    WipedBuffer answer_copy(static_cast<size_t>(r) + 1);
    Txn_MaskAnswerCopy(answer.data(), r, answer_copy.chars(), answer_copy.size());
    LogReceived(r, answer_copy.chars());
    return r;
  }
  size_t n = 0;
  const char* text = AreaText(answer.data(), answer.size(), &n);
  LogReceived(r, std::string(text, n).c_str());
  return r;
}

int Txn_ExchangeRandomPort(const uint8_t* request, int length, uint8_t* answer_out,
                           size_t answer_capacity, char* error_out, size_t error_capacity,
                           const char* ip, int port, int port_count, int link_type,
                           const char* tag) {
  tag = Text(tag);
  RequestContext ctx;
  RequestContext_Clear(&ctx);
  if (int refused = CheckAddress(ip, port, error_out, error_capacity)) return refused;
  const int random_port = DrawRandomPort(port, port_count);

  WipedBuffer work(static_cast<size_t>(std::max(length, 1)));
  if (length > 0) std::memcpy(work.data(), request, static_cast<size_t>(length));
  int r = 0;
  if (link_type == 1) {
    Log_Write("[SEND][%s][%s][%s][%d]", kLibraryVersionText, tag, ip, port);
    r = Link_ExchangePlain(&ctx, work.data(), length, answer_out, answer_capacity, ip, port,
                           kKvPlainWaitSeconds);
  } else {
    Log_Write("[SEND][%s][%s][%s][%d]", kLibraryVersionText, tag, ip, random_port);
    r = Link_ExchangeSecure(&ctx, tag, work.data(), length, answer_out, answer_capacity, ip,
                            random_port, 0);
  }
  Log_Write("[RECV][%d]", r);
  if (r < 0) {
    size_t n = 0;
    const char* text = AreaText(answer_out, answer_capacity, &n);
    const std::string error(text, n);
    Txn_PutText(error_out, error_capacity, error.c_str());
    Log_Write("[Err ][%s]", error.c_str());
  }
  return r;
}

int Txn_SecureExchangeRandomPort(const uint8_t* request, int length, uint8_t* answer_out,
                                 size_t answer_capacity, char* error_out, size_t error_capacity,
                                 const char* ip, int port, const char* tag) {
  RequestContext ctx;
  RequestContext_Clear(&ctx);
  if (int refused = CheckAddress(ip, port, error_out, error_capacity)) return refused;
  const int random_port = DrawRandomPort(port, 10);
  return Link_ExchangeSecure(&ctx, Text(tag), request, length, answer_out, answer_capacity, ip,
                             random_port, 0);
}

}  // namespace vork
