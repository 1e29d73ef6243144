// The POS's handles on an armed reversal of the Main_* road: the on-demand resend in its three
// variants (Main_Rtran, Main_RtranDSC, Main_RtranEMV) and Main_Confirm.
#include <cstdio>
#include <cstring>

#include "state/ini_keys.h"
#include "state/state.h"
#include "txn/main_road.h"

namespace vork {
namespace {

// Main_Rtran's copy: the record's first 42 characters, nine 'X', then from position 51 on.
constexpr int kRtranShown = 42;
constexpr size_t kRtranRest = 51;
// Main_RtranDSC and Main_RtranEMV: the copy ends this many bytes behind the record's mark.
constexpr size_t kMarkTail = 53;

enum class RecordCopy { kPositions, kBehindMark };

// How the three resends differ.
struct ResendRules {
  const char* empty_section;  // an empty section becomes this
  int capacity;               // the record is read with this capacity
  bool short_is_none;         // a record of fewer than 10 characters counts as none
  bool whole_record;          // the record's byte length as read goes to the exchange
  const char* tag;            // ServiceTag of the secured exchange
  size_t answer_area;
  size_t log_area;
  RecordCopy copy;
  uint8_t mark;               // kBehindMark: GS or EM
};

constexpr ResendRules kRtran{"VORK", 2000, true, false, kMainServiceTag, 1042, 2000,
                             RecordCopy::kPositions, 0};
constexpr ResendRules kRtranDsc{"DSC", 4096, false, true, "DSC ", 2048, 4096,
                                RecordCopy::kBehindMark, ctl::kGs};
constexpr ResendRules kRtranEmv{"EMV", 4096, false, true, kMainServiceTag, 1024, 4096,
                                RecordCopy::kBehindMark, ctl::kEm};

// The DSC and EMV copy of a record: up to 53 bytes behind its first mark when the mark lies
// before the record's last two bytes, else up to its first ETX (included), else without its
// last two bytes; field 2 masked.
void CopyBehindMark(const uint8_t* record, int read, uint8_t mark, char* out, size_t capacity) {
  const size_t n = static_cast<size_t>(read);
  size_t end = n >= 2 ? n - 2 : 0;
  const auto* m = static_cast<const uint8_t*>(std::memchr(record, mark, n));
  const auto* etx = static_cast<const uint8_t*>(std::memchr(record, ctl::kEtx, n));
  if (m != nullptr && static_cast<size_t>(m - record) + 2 < n) {
    end = static_cast<size_t>(m - record) + 1 + kMarkTail;
    if (end > n) end = n;
  } else if (etx != nullptr) {
    end = static_cast<size_t>(etx - record) + 1;
  }
  Txn_MainTelegramCopy(record, end, false, out, capacity);
}

struct WipedContext {
  RequestContext ctx;
  WipedContext() = default;
  WipedContext(const WipedContext&) = delete;
  WipedContext& operator=(const WipedContext&) = delete;
  ~WipedContext() { Mem_Wipe(&ctx, sizeof ctx); }
};

int ResendReversal(const ResendRules& rules, const char* host, const char* port_text,
                   const char* mode, char* section) {
  if (!Txn_MainSectionSafe(section)) {
    Log_Write("[RTRN][refused section name]");
    return -1;
  }
  WipedBuffer answer(rules.answer_area);
  WipedBuffer copy(rules.log_area);
  WipedContext w;
  RequestContext& ctx = w.ctx;
  RequestContext_Clear(&ctx);
  ctx.in_flight = 0;
  Txn_MainSetMode(&ctx, mode);
  if (rules.short_is_none) ctx.request_kind = 'F';
  Log_Write("%s", "");

  Txn_MainDefaultSection(section, rules.empty_section);
  if (!Txn_MainReversalArmed(section)) {
    Log_Write("%s", kMainNoRTransactionsLine);
    return 0;
  }
  int port = Txn_MainNumber(port_text);
  if (Txn_MainModeRotates(mode)) port = Txn_MainRotatePort(section, port, kMainRotationPorts);
  Log_Write("[RTRN][%s][%d][%s][%s]", host, port, mode, section);

  uint8_t* record = ctx.reversal;
  const int read = Rdat_Read(section, record, rules.capacity);
  if (rules.short_is_none) {
    const size_t text = read > 0 ? strnlen(reinterpret_cast<const char*>(record),
                                           static_cast<size_t>(read))
                                 : 0;
    if (read < 0 || text < kMainShortRecord) {
      Log_Write("[RDAT][%s][%s]", kMainNoRTransactions, section);
      Txn_MainDisarmReversal(section, false);
      return read;
    }
  } else if (read < 0) {
    Log_Write("%s", kMainNoRTransactionsLine);
    Txn_MainDisarmReversal(section, false);
    return 0;
  }

  if (rules.copy == RecordCopy::kPositions) {
    // The card field is masked as in every telegram copy, then positions 42-50 are hidden.
    const size_t n = Txn_MainTelegramCopy(record, static_cast<size_t>(read), false,
                                          copy.chars(), copy.size());
    Log_Write("[RDAT][%.*sXXXXXXXXX%s]", kRtranShown, copy.chars(),
              n > kRtranRest ? copy.chars() + kRtranRest : "");
  } else {
    CopyBehindMark(record, read, rules.mark, copy.chars(), copy.size());
    Log_Write("[RDAT]TEMP[%s]", copy.chars());
  }

  // Main_Rtran sends the record's text (length 0), the others its bytes as read.
  const int length = rules.whole_record ? read : 0;
  int r = Txn_MainExchange(&ctx, rules.tag, record, length, answer.data(), answer.size(), host,
                           port);
  // A lone NAK refuses the reversal: it stays armed, as for any failed resend.
  if (Txn_MainResendRefused(answer.data(), r)) {
    r = kPathResendRefused;
    std::snprintf(answer.chars(), answer.size(), "%s", kPathResendRefusedText);
  }
  if (r > 0) {
    if (r >= kMainShortAnswer) {
      Txn_MainAnswerCopy(answer.data(), static_cast<size_t>(r), copy.chars(), copy.size());
    } else {
      std::snprintf(copy.chars(), copy.size(), "%s", answer.chars());
    }
    Log_Write("[RRCV][%d][%s]", r, copy.chars());
    Log_Write("[RDAT][%s][%s]", kMainResendSucceeded, section);
    // A record that cannot be deleted stays armed and is reported.
    if (!Txn_MainDisarmReversal(section, true)) return kPathDeleteFailed;
    Log_Write("[RTRN][%s]", kMainDeletingRecorded);
    std::memset(answer.data(), 0, answer.size());
  } else {
    Log_Write("[RRCV][%d][%s]", r, answer.chars());
    Log_Write("[RDAT][%s][%s]", kMainResendFailed, section);
  }
  return r;
}

}  // namespace

int Txn_ResendReversal(const char* host, const char* port_text, const char* mode,
                       char* section) {
  return ResendReversal(kRtran, host, port_text, mode, section);
}

int Txn_ResendReversalDSC(const char* host, const char* port_text, const char* mode,
                          char* section) {
  return ResendReversal(kRtranDsc, host, port_text, mode, section);
}

int Txn_ResendReversalEMV(const char* host, const char* port_text, const char* mode,
                          char* section) {
  return ResendReversal(kRtranEmv, host, port_text, mode, section);
}

int Main_RtranImpl(const char* host, const char* port_text, const char* mode, char* section) {
  Paths_Init();
  return Txn_ResendReversal(host, port_text, mode, section);
}

int Main_RtranDSCImpl(const char* host, const char* port_text, const char* mode, char* section) {
  Paths_Init();
  return Txn_ResendReversalDSC(host, port_text, mode, section);
}

int Main_RtranEMVImpl(const char* host, const char* port_text, const char* mode, char* section) {
  Paths_Init();
  return Txn_ResendReversalEMV(host, port_text, mode, section);
}

int Main_ConfirmImpl(char* section) {
  Paths_Init();
  if (!Txn_MainSectionSafe(section)) {
    Log_Write("[RECV][refused section name]");
    return -1;
  }
  Txn_MainDefaultSection(section, "VORK");
  char last[5] = {};
  Txn_MainReadKey(section, ini::kLastOutcome, " ", last, sizeof last);
  if (std::strncmp(last, kAnswerFailed, 4) != 0) {
    // A record that cannot be deleted stays armed, and LASTOK as it is: the confirmation did
    // not happen.
    if (!Txn_MainDisarmReversal(section, true)) return kPathDeleteFailed;
    Txn_MainWriteKey(section, ini::kLastOutcome, "");
    Log_Write("[RECV][%s][%s][%s]", "Confirm OK - Deleting R Transactions.", last, section);
  } else {
    Log_Write("[RECV][%s][%s][%s]", "Confirm OK - Not deleting R Transactions.", last, section);
  }
  return 1;
}

}  // namespace vork
