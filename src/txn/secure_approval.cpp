// The workers of the secure-reader paths: Txn_ApprovalDSC (the reader's card data merged into
// the request), Txn_ApprovalDSC_SK (a request the POS built completely, CRC-16/XMODEM) and
// Txn_ApprovalDSCBMP (the terminal field expanded, the terminal key refreshed once a day). One
// request each: the pending reversal of the section first, the new reversal stored and armed
// before the send, the exchange, the answer's trailer tested, LASTOK.
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "security/security.h"
#include "signqr/signqr.h"
#include "state/ini_keys.h"
#include "state/state.h"
#include "txn/main_road.h"
#include "txn/secure_paths.h"

namespace vork {
namespace {

constexpr int kPortRaise = 9950;
constexpr int kCipherBlock = 8;          // the "TD" payload cipher's block
constexpr int kPendingCapacity = 4096;   // the pending reversal is read back with this capacity
constexpr size_t kReversalField = 4096;  // the part of the context's reversal field wiped
constexpr size_t kTerminalIdArea = 32;
// The pending reversal's copy runs this far behind a GS.
constexpr size_t kGsTailDsc = 54;  // "GP" and the 52-character field
constexpr size_t kGsTailBmp = 2;   // "GP"
// The message areas hold a request copy, the expanded and the merged message.
constexpr size_t kMessageArea = kSecMessageArea;
// The request copy of the log: a message and its three markers.
constexpr size_t kRequestCopyArea = kSecMessageArea + 32;
// The prepared copy of the BMP path: a message, the EMV block and the longest sign block.
constexpr size_t kBmpBlocksArea = kSecMessageArea + kSecureEmvDataMax + 16 + kSignBlockMaxSize;

enum class Path { kSk, kDsc, kBmp };

// How the three workers differ.
struct Rules {
  Path path;
  const char* version_name;   // "[VER ][5.2.1.4][DSC]"
  bool remaps_port;           // a port below 6000 raised by 9950
  SecureTrailer trailer;
  const char* request_tag;    // ServiceTag of the request (the pending reversal: "DSC ")
  bool acknowledged_modes;    // mode[1] '2': the acknowledged exchange
  bool tt_skips_check;        // mode "TT": the answer's trailer is not tested
  const char* crc_text;       // the text of a trailer mismatch
  size_t answer_area;
  size_t gs_tail;
  bool wipes_reversal;        // the reversal field is wiped after each use
};

constexpr Rules kSkRules{Path::kSk,     "DSC", true,  SecureTrailer::kXmodem, kSecureServiceTag,
                         true,          true,  kSecureCrcText, kSecureAnswerArea,
                         kGsTailDsc,    true};
constexpr Rules kDscRules{Path::kDsc,   "DSC", true,  SecureTrailer::kCrc16, kSecureServiceTag,
                          true,         true,  kSecureCrcText, kSecureAnswerArea,
                          kGsTailDsc,   true};
constexpr Rules kBmpRules{Path::kBmp,   "BMP", false, SecureTrailer::kCrc16, kSecureBmpServiceTag,
                          false,        false, kSecureBmpCrcText, kSecureBmpAnswerArea,
                          kGsTailBmp,   false};

// The caller's EMV data and picture (BMP path).
struct BmpInput {
  const char* bmp_path = nullptr;
  const uint8_t* emv = nullptr;
  int emv_length = 0;
};

// Everything one request works with; the areas are zeroed on allocation and wiped on release.
struct SecureRun {
  SecureRun(const Rules& rules_in, uint8_t* answer_in, size_t capacity_in, const char* host_in,
            const char* mode_in, char* section_in)
      : rules(rules_in),
        answer_out(answer_in),
        answer_capacity(capacity_in),
        host(host_in),
        mode(mode_in),
        section(section_in),
        answer(rules_in.answer_area) {}
  ~SecureRun() { Mem_Wipe(&ctx, sizeof ctx); }
  SecureRun(const SecureRun&) = delete;
  SecureRun& operator=(const SecureRun&) = delete;

  const Rules& rules;
  uint8_t* answer_out;  // the worker's answer
  size_t answer_capacity;
  const char* host;
  const char* mode;
  char* section;
  int port = 0;

  RequestContext ctx;
  WipedBuffer answer;  // the exchange's answer or error text
  WipedBuffer message{kMessageArea};   // M: the request copy, the merged or expanded message
  WipedBuffer expanded{kMessageArea};  // the DSC path's expanded message
  WipedBuffer telegram{kMessageArea};  // the telegram as sent
  WipedBuffer scratch{kRequestCopyArea};  // log copies
  WipedArray<kTerminalIdArea> terminal_id;
  WipedArray<kSecureEmvDataMax> emv;
  int emv_length = 0;

  uint8_t* m() { return message.data(); }
};

// The worker's answer receives a text and its NUL.
void PutText(SecureRun& run, const char* text) {
  if (run.answer_capacity == 0) return;
  const size_t n = strnlen(text, run.answer_capacity - 1);
  std::memcpy(run.answer_out, text, n);
  run.answer_out[n] = '\0';
}

// A request the path cannot take: refused with the path's text before anything is sent.
int Refuse(SecureRun& run, const char* log_text, const char* text) {
  Log_Write("[VORK][%s]", log_text);
  PutText(run, text);
  return kPathRefused;
}

// The terminal id of M: field 1 up to its first '#' (at most 31 characters).
void KeepTerminalId(SecureRun& run, int length) {
  const uint8_t* m = run.m();
  const auto* fs =
      static_cast<const uint8_t*>(std::memchr(m, ctl::kFs, static_cast<size_t>(length)));
  if (fs == nullptr) return;
  size_t k = 0;
  for (const uint8_t* p = fs + 1; p < m + length && *p != '#' && *p != ctl::kFs; ++p) {
    if (k + 1 < kTerminalIdArea) run.terminal_id.bytes[k++] = *p;
  }
}

// The caller's EMV data: bytes, or '$' and hex text. false: more than the area holds.
bool TakeEmvData(SecureRun& run, const BmpInput& in) {
  const int e = in.emv == nullptr ? 0 : in.emv_length;
  if (e <= 0) return true;
  const bool hex = in.emv[0] == '$';
  const int count = hex ? (e - 1) / 2 : e;
  if (count > static_cast<int>(kSecureEmvDataMax)) return false;
  if (hex) {
    Hex_DecodePairs(reinterpret_cast<const char*>(in.emv) + 1, e - 1, run.emv.bytes);
  } else {
    std::memcpy(run.emv.bytes, in.emv, static_cast<size_t>(e));
  }
  run.emv_length = count;
  return true;
}

// The daily key refresh: when KEY_DATE does not hold today's date, today's date is stored and
// the key download runs (its result is not looked at, so it runs at most once a day).
void RefreshTerminalKey(SecureRun& run) {
  WipedArray<kSecValueArea> stored;
  Reg_ReadValue(RegRoot::kCurrentUser, kSecTerminalKey, kSecKeyDate, stored.bytes,
                kSecValueArea);
  const platform::LocalTime now = platform::Clock_Now();
  char today[16];
  std::snprintf(today, sizeof today, "%04d%02d%02d", now.year % 10000, now.month % 100,
                now.day % 100);
  if (std::memcmp(stored.bytes, today, 8) == 0) return;
  Reg_WriteValue(RegRoot::kCurrentUser, kSecTerminalKey, kSecKeyDate,
                 static_cast<int>(platform::kRegSz), today, nullptr, 0, 0);
  CS_Download_req(run.terminal_id.chars(), run.host, kKeyDownloadPort, 1);
}

// Step 4: the message M; its length, or the result that ends the request (below 0, the text
// in the worker's answer). *copy receives what the request copy of the log needs.
struct CopyMarks {
  int tail = 0, hp = 0, emv = -1, sign = 0;
};
int TakeMessage(SecureRun& run, const uint8_t* request, int length, const BmpInput& bmp,
                CopyMarks* marks) {
  int n = 0;
  switch (run.rules.path) {
    case Path::kSk:
      std::memcpy(run.m(), request, static_cast<size_t>(length));
      n = length;
      KeepTerminalId(run, n);
      break;
    case Path::kDsc: {
      // At most kSecMessageMax bytes: the merge takes no more.
      const int expanded =
          Req_ExpandTerminalField(request, length, run.expanded.data(), kSecMessageMax, 1);
      if (expanded < 0) return Refuse(run, "refused request length", kPathLengthText);
      int added = 0;
      char enc_type[2] = {};
      n = Sec_MergeCryptoDataEmv(run.expanded.data(), expanded, run.m(), run.message.size(),
                                 &marks->tail, &added, &marks->emv, &marks->sign, enc_type);
      Mem_Wipe(run.expanded.data(), run.expanded.size());
      if (n == kBridgeReadFailed || n == kBridgeUnauthorized) {
        PutText(run, n == kBridgeReadFailed ? kPathReadingFailText : kPathUnauthorizedText);
        return n;
      }
      if (n < 0) return Refuse(run, "refused request length", kPathLengthText);
      const bool typed = enc_type[0] == '2' && (enc_type[1] == '1' || enc_type[1] == '2');
      if (!typed && added > 0) marks->hp = added;
      break;
    }
    case Path::kBmp:
      n = Req_ExpandTerminalField(request, length, run.m(), kSecMessageMax, 1);
      if (n < 0) return Refuse(run, "refused request length", kPathLengthText);
      KeepTerminalId(run, n);
      RefreshTerminalKey(run);
      {
        // Prepared beside the telegram; the telegram goes out without these blocks.
        WipedBuffer blocks(kBmpBlocksArea);
        Txn_SecureBmpBlocks(run.m(), n, run.terminal_id.chars(), bmp.bmp_path, run.emv.bytes,
                            run.emv_length, blocks.data(), blocks.size());
      }
      break;
  }
  if (n < kSecureRequestMin) return Refuse(run, "refused request length", kPathLengthText);
  if (run.rules.path != Path::kDsc) {
    int zero = 0;
    Req_LocateEmvTail(run.m(), n, &marks->tail, &zero, &marks->emv, &marks->sign);
  }
  return n;
}

// Step 9: the section's armed reversal goes out first. false ends the request with the
// exchange's result in *result (the new request is not sent and the reversal stays armed).
bool SendPendingReversal(SecureRun& run, int* result) {
  if (!Txn_MainReversalArmed(run.section)) return true;
  uint8_t* record = run.ctx.reversal;
  const int read = Rdat_Read(run.section, record, kPendingCapacity);
  // An empty record holds nothing to send.
  if (read <= 0) {
    Log_Write("%s", kMainNoRTransactionsLine);
    Txn_MainDisarmReversal(run.section, false);
    return true;
  }
  if (Txn_SecureIsSignUpload(record, read)) {
    Log_Write("%s", kSecureSignDataLine);
  } else {
    Txn_SecurePendingCopy(record, read, run.rules.gs_tail, run.rules.path != Path::kBmp,
                          run.scratch.chars(), run.scratch.size());
    Log_Write("[RDAT][%s]", run.scratch.chars());
  }
  run.ctx.in_flight = 0;
  const int r = Txn_SecureExchange(&run.ctx, kSecureServiceTag,
                                   run.rules.acknowledged_modes && Txn_SecureModeAcknowledged(run.mode),
                                   record, read, run.answer.data(), run.answer.size(), run.host,
                                   run.port);
  if (run.rules.wipes_reversal) Mem_Wipe(record, kReversalField);
  // A lone NAK refuses the reversal: it stays armed, as for any failed resend.
  const bool refused = Txn_MainResendRefused(run.answer.data(), r);
  if (r <= 0 || refused) {
    if (refused) {
      std::memset(run.answer.data(), 0, run.answer.size());
      std::snprintf(run.answer.chars(), run.answer.size(), "%s", kPathResendRefusedText);
    }
    *result = refused ? kPathResendRefused : r;
    PutText(run, run.answer.chars());
    Log_Write("[RECV][%d][%s]", *result, run.answer.chars());
    Log_Write("[RDAT][%s][%s]", kSecureResendFailed, run.section);
    return false;
  }
  Txn_SecureAnswerCopy(run.answer.data(), run.answer.size(), r, run.scratch.chars(),
                       run.scratch.size());
  Log_Write("[RRCV][%d][%s]", r, run.scratch.chars());
  // A record that cannot be deleted stays armed, and the new request could not store its own.
  if (!Txn_MainDisarmReversal(run.section, true)) {
    PutText(run, kPathDeleteFailedText);
    *result = kPathDeleteFailed;
    return false;
  }
  Log_Write("[VORK][%s]", kSecureDeletingRecorded);
  std::memset(run.answer.data(), 0, run.answer.size());
  return true;
}

// Step 10: the reversal stored and armed, and the telegram formed; its length, or
// kPathStoreFailed (its text in the worker's answer) when the reversal could not be stored and
// armed: then nothing is sent.
int StoreReversalAndForm(SecureRun& run, int length) {
  uint8_t* m = run.m();
  const SecureTrailer trailer = run.rules.trailer;
  if (run.rules.path == Path::kBmp) {
    const uint16_t check = Txn_SecureCheckValue(trailer, m + 1, length - 3);
    m[length - 2] = static_cast<uint8_t>(check >> 8);
    m[length - 1] = static_cast<uint8_t>(check & 0xFF);
  } else {
    run.ctx.kind_code[0] = static_cast<char>(m[11]);
    run.ctx.kind_code[1] = static_cast<char>(m[12]);
  }
  Txn_SecureFormReversal(m, length, trailer, run.ctx.reversal, sizeof run.ctx.reversal);
  const bool stored = Txn_MainStoreReversal(run.section, run.ctx.reversal, length);
  if (run.rules.wipes_reversal) Mem_Wipe(run.ctx.reversal, kReversalField);
  if (!stored) {
    PutText(run, kPathStoreFailedText);
    return kPathStoreFailed;
  }
  Log_Write("[VORK][%s]", kMainStoringReversal);

  uint8_t* t = run.telegram.data();
  if (run.rules.path == Path::kBmp) {
    std::memcpy(t, m, static_cast<size_t>(length));
  } else {
    t[0] = ctl::kStx;
    std::memcpy(t + 1, m + 1, static_cast<size_t>(length) - 3);
    const uint16_t check = Txn_SecureCheckValue(trailer, t + 1, length - 3);
    t[length - 2] = static_cast<uint8_t>(check >> 8);
    t[length - 1] = static_cast<uint8_t>(check & 0xFF);
  }
  return length;
}

// The four bytes after the answer's second FS are text.
bool AnswerCodeIs(const uint8_t* answer, int r, const char* code) {
  const auto* fs1 =
      static_cast<const uint8_t*>(std::memchr(answer, ctl::kFs, static_cast<size_t>(r)));
  if (fs1 == nullptr) return false;
  const uint8_t* after = fs1 + 1;
  const auto* fs2 = static_cast<const uint8_t*>(
      std::memchr(after, ctl::kFs, static_cast<size_t>(answer + r - after)));
  return fs2 != nullptr && answer + r - (fs2 + 1) >= 4 && std::memcmp(fs2 + 1, code, 4) == 0;
}

// The path's check value over answer bytes 1 to r - 3 is in bytes r - 2 and r - 1.
bool TrailerHolds(const SecureRun& run, const uint8_t* answer, int r) {
  const uint16_t check = Txn_SecureCheckValue(run.rules.trailer, answer + 1, r - 3);
  return answer[r - 2] == (check >> 8) && answer[r - 1] == (check & 0xFF);
}

// The answer's trailer test. A deciphered "TD" answer comes padded with zero bytes to whole
// cipher blocks: when the test fails as received, the zero bytes behind ETX and its trailer are
// dropped (at most a block's worth) and the test made again; *r then becomes the answer's
// length without them.
bool AnswerTrailerHolds(const SecureRun& run, const uint8_t* answer, int* r) {
  if (TrailerHolds(run, answer, *r)) return true;
  for (int n = *r - 1; n > kMainShortAnswer && *r - n < kCipherBlock && answer[n] == 0; --n) {
    if (answer[n - 3] == ctl::kEtx && TrailerHolds(run, answer, n)) {
      *r = n;
      return true;
    }
  }
  return false;
}

// Steps 11 to 14: the exchange and the answer's tests. Returns the result.
int Exchange(SecureRun& run, int length) {
  std::memset(run.answer.data(), 0, run.answer.size());
  run.ctx.in_flight = 0;
  const bool acknowledged = run.rules.acknowledged_modes && Txn_SecureModeAcknowledged(run.mode);
  int r = Txn_SecureExchange(&run.ctx, run.rules.request_tag, acknowledged, run.telegram.data(),
                             length, run.answer.data(), run.answer.size(), run.host, run.port);
  Mem_Wipe(run.telegram.data(), run.telegram.size());
  uint8_t* answer = run.answer.data();
  if (run.ctx.in_flight == 1) {
    r = kPathInFlight;
  } else if (r > kMainShortAnswer) {
    const bool tested = !(run.rules.tt_skips_check && Txn_MainModeSkipsCheck(run.mode));
    if (tested && !AnswerTrailerHolds(run, answer, &r)) {
      char* copy = run.scratch.chars();
      Txn_SecureAnswerCopy(answer, run.answer.size(), r, copy,
                           run.scratch.size());
      WipedBuffer hex(2 * static_cast<size_t>(r) + 1);
      Hex_FromBytes(reinterpret_cast<const uint8_t*>(copy), r, hex.chars());
      hex.chars()[2 * r] = '\0';
      Log_Write("[VORK][%d][%s][%s]", r, kSecureCrcErrorLog, hex.chars());
      std::memset(answer, 0, run.answer.size());
      std::snprintf(run.answer.chars(), run.answer.size(), "%s", run.rules.crc_text);
      r = kPathInFlight;
    } else {
      const size_t n = static_cast<size_t>(r) < run.answer_capacity ? static_cast<size_t>(r)
                                                                    : run.answer_capacity;
      std::memcpy(run.answer_out, answer, n);
      Txn_MainWriteKey(run.section, ini::kLastOutcome, kAnswerAccepted);
      if (run.rules.path == Path::kSk && AnswerCodeIs(answer, r, kMainDownloadCode)) {
        PK_CheckDownload(run.terminal_id.chars(), run.host, kKeyDownloadPort);
      }
      if (run.rules.path == Path::kDsc) Txn_MainDisarmReversal(run.section, false);
      return r;
    }
  }
  Txn_MainWriteKey(run.section, ini::kLastOutcome, kAnswerFailed);
  PutText(run, run.answer.chars());
  return r;
}

int SecureApproval(const Rules& rules, const uint8_t* request, int length, const BmpInput& bmp,
                   uint8_t* answer, size_t answer_capacity, const char* host, char* port_text,
                   const char* mode, char* section) {
  SecureRun run(rules, answer, answer_capacity, host, mode, section);
  RequestContext_Clear(&run.ctx);
  run.ctx.in_flight = 0;
  run.ctx.request_kind = 'F';
  Txn_MainSetMode(&run.ctx, mode);

  // Input the path cannot take is refused before anything changes.
  if (!Txn_MainSectionSafe(section)) {
    return Refuse(run, "refused section name", kPathSectionText);
  }
  if (length < kSecureRequestMin || length > kSecMessageMax || !TakeEmvData(run, bmp)) {
    return Refuse(run, "refused request length", kPathLengthText);
  }
  // Without the data folder no reversal can be kept: nothing is sent.
  if (!Txn_MainStateReady()) {
    PutText(run, kPathNoDataFolderText);
    return kPathNoDataFolder;
  }

  run.port = rules.remaps_port ? Txn_MainRemapPort(port_text, mode, kPortRaise)
                               : Txn_MainNumber(port_text);
  Log_Write("%s", "");
  Log_Write("[VER ][%s][%s]", kLibraryVersionText, rules.version_name);

  CopyMarks marks;
  const int n = TakeMessage(run, request, length, bmp, &marks);
  if (n < 0) return n;
  Txn_SecureRequestCopy(run.m(), marks.tail, marks.hp, marks.emv, marks.sign,
                        run.scratch.chars(), run.scratch.size());
  Log_Write("[RECV][%s][%s][%s]", run.scratch.chars(), mode, section);

  Txn_MainDefaultSection(section, "VORK");
  if (Txn_MainModeRotates(mode)) {
    run.port = Txn_MainRotatePort(section, run.port, kMainRotationPorts);
  }
  Log_Write("[VORK][%s][%d][%s][%s]", host, run.port, mode, section);

  int result = 0;
  if (!SendPendingReversal(run, &result)) return result;
  const int telegram_length = StoreReversalAndForm(run, n);
  if (telegram_length < 0) return telegram_length;
  return Exchange(run, telegram_length);
}

}  // namespace

int Txn_ApprovalDSC(const uint8_t* request, int length, uint8_t* answer, size_t answer_capacity,
                    const char* host, char* port_text, const char* mode, char* section) {
  return SecureApproval(kDscRules, request, length, BmpInput{}, answer, answer_capacity, host,
                        port_text, mode, section);
}

int Txn_ApprovalDSC_SK(const uint8_t* request, int length, uint8_t* answer,
                       size_t answer_capacity, const char* host, char* port_text,
                       const char* mode, char* section) {
  return SecureApproval(kSkRules, request, length, BmpInput{}, answer, answer_capacity, host,
                        port_text, mode, section);
}

int Txn_ApprovalDSCBMP(const uint8_t* request, int length, const char* bmp_path,
                       const uint8_t* emv, int emv_length, uint8_t* answer,
                       size_t answer_capacity, const char* host, char* port_text,
                       const char* mode, char* section) {
  return SecureApproval(kBmpRules, request, length, BmpInput{bmp_path, emv, emv_length}, answer,
                        answer_capacity, host, port_text, mode, section);
}

}  // namespace vork
