// Main_Vork and its worker Txn_Approval: one fixed-width or framed request sent to the host,
// the pending reversal of the section first, the new reversal stored and armed before the send.
#include <cstdio>
#include <cstring>

#include "crypto/crypto.h"
#include "security/security.h"
#include "state/ini_keys.h"
#include "state/state.h"
#include "telegram/column_road.h"
#include "txn/main_road.h"

namespace vork {
namespace {

// Work areas of one request.
constexpr size_t kAnswerArea = kPlainWorkBuffer + 1;  // the largest answer and its NUL
constexpr size_t kScratchArea = 2000;                 // masked answer copies, the ColumnResponse
// The framed request and the expanded message: as large as the card merges' areas, so that
// every message they accept fits. The message with the "99" block, the merged message and the
// final telegram (ETX and LRC behind it): the longest the card merges can make.
constexpr size_t kMessageArea = kSecMessageArea;
constexpr size_t kCardBlockArea = static_cast<size_t>(kSecMessageMax + kSecCardBlockMax);
constexpr size_t kTelegramArea = static_cast<size_t>(kSecMergedMax) + 2;
constexpr size_t kTerminalIdArea = 32;
// The pending reversal is read back with this capacity.
constexpr int kPendingCapacity = 2000;
// A longer request is refused: its reversal (STX, body, ETX, LRC) could not be read back.
constexpr size_t kRequestMaxChars = 1999;

constexpr int kPortRaise = 10100;
constexpr size_t kColumnResponseCut = 190;
constexpr size_t kColumnResponseCutWide = 227;

bool ColumnLengthAccepted(size_t n) { return n == 89 || n == 105 || n >= 107; }

// Everything one request works with; the areas are zeroed on allocation and wiped on release.
struct ApprovalRun {
  ApprovalRun(const char* request_in, char* answer_text_in, const char* host_in,
              char* port_text_in, const char* mode_in, char* section_in)
      : request(request_in),
        answer_text(answer_text_in),
        host(host_in),
        port_text(port_text_in),
        mode(mode_in),
        section(section_in) {}
  ~ApprovalRun() { Mem_Wipe(&ctx, sizeof ctx); }
  ApprovalRun(const ApprovalRun&) = delete;
  ApprovalRun& operator=(const ApprovalRun&) = delete;

  const char* request;
  char* answer_text;  // kMainAnswerTextCapacity bytes
  const char* host;
  char* port_text;
  const char* mode;
  char* section;
  const char* ini_section = nullptr;  // the section, "VORK" when it is empty
  bool framed = false;
  int port = 0;
  int result = 0;

  RequestContext ctx;
  ColumnFields fields;
  WipedBuffer answer{kAnswerArea};
  WipedBuffer telegram{kTelegramArea};
  WipedBuffer expanded{kMessageArea};
  WipedBuffer card_block{kCardBlockArea};  // the expanded message with the "99" block
  WipedBuffer merged{kTelegramArea};
  WipedBuffer scratch{kScratchArea};
  WipedBuffer column_answer{kScratchArea};
  WipedArray<kTerminalIdArea> terminal_id;

  const char* tag() const { return ctx.message_number; }
  char* answer_chars() { return answer.chars(); }
};

// The request ends with a result and a text: the text becomes the answer area's (what a framed
// request hands back) and the message text (the message column of a fixed-width answer).
void EndWith(ApprovalRun& run, int result, const char* text) {
  run.result = result;
  std::memset(run.answer.data(), 0, run.answer.size());
  std::snprintf(run.answer_chars(), run.answer.size(), "%s", text);
  std::snprintf(run.ctx.message, sizeof run.ctx.message, "%s", text);
}

// The message text: the first 64 characters of the answer area.
void MessageFromAnswer(ApprovalRun& run) {
  std::snprintf(run.ctx.message, sizeof run.ctx.message, "%s", run.answer_chars());
}

// ---------------------------------------------------------------- the steps

// Message number: DDCNO read (the tag of the request's log lines) and advanced.
void TakeMessageNumber(ApprovalRun& run) {
  Txn_MainReadKey(run.ini_section, ini::kMainMessageNumber, "0001", run.ctx.message_number,
                  sizeof run.ctx.message_number);
  int next = Txn_MainNumber(run.ctx.message_number) + 1;
  if (next > 9999) next = 1;
  char text[16];
  std::snprintf(text, sizeof text, "%04d", next);
  Txn_MainWriteKey(run.ini_section, ini::kMainMessageNumber, text);
}

// The request's kind and its masked copy in the log.
void LogRequest(ApprovalRun& run) {
  Log_Write("%s", "");
  Log_Write("[VER ][%.4s][%s]", run.tag(), kLibraryVersionText);
  const auto* bytes = reinterpret_cast<const uint8_t*>(run.request);
  Txn_MainRequestCopy(bytes, std::strlen(run.request), run.ctx.request_log,
                      sizeof run.ctx.request_log);
  Log_Write("[RECV][%s][%s]", run.tag(), run.ctx.request_log);
}

bool LengthAccepted(const ApprovalRun& run) {
  const size_t n = strnlen(run.request, kRequestMaxChars + 1);
  if (n > kRequestMaxChars) return false;
  return run.framed || ColumnLengthAccepted(n);
}

// The section's armed reversal goes out first. false ends the request with the exchange's
// result (the new request is not sent and the reversal stays armed).
bool SendPendingReversal(ApprovalRun& run) {
  if (!Txn_MainReversalArmed(run.section)) return true;
  uint8_t* record = run.ctx.reversal;
  const int read = Rdat_Read(run.section, record, kPendingCapacity);
  const size_t text = read > 0 ? strnlen(reinterpret_cast<const char*>(record),
                                         static_cast<size_t>(read))
                               : 0;
  if (read < 0 || text < kMainShortRecord) {
    Log_Write("[RDAT][%.4s][%s][%s]", run.tag(), kMainNoRData, run.section);
    Txn_MainDisarmReversal(run.section, false);
    return true;
  }
  Txn_MainRequestCopy(record, static_cast<size_t>(read), run.ctx.reversal_log,
                      sizeof run.ctx.reversal_log);
  Log_Write("[RDAT][%.4s][%s]", run.tag(), run.ctx.reversal_log);
  const int r = Txn_MainExchange(&run.ctx, kMainServiceTag, record, 0, run.answer.data(),
                                 run.answer.size(), run.host, run.port);
  // A lone NAK refuses the reversal: it stays armed, as for any failed resend.
  const bool refused = Txn_MainResendRefused(run.answer.data(), r);
  if (r <= 0 || refused) {
    if (refused) {
      EndWith(run, kPathResendRefused, kPathResendRefusedText);
    } else {
      run.result = r;
      MessageFromAnswer(run);
    }
    Log_Write("[RET ][%.4s][%d]", run.tag(), run.result);
    Log_Write("[RECV][%.4s][%s]", run.tag(), run.answer_chars());
    Log_Write("[RDAT][%.4s][%s][%s]", run.tag(), kMainResendFailed, run.section);
    return false;
  }
  Txn_MainAnswerCopy(run.answer.data(), static_cast<size_t>(r), run.scratch.chars(),
                     run.scratch.size());
  Log_Write("[RECV][%.4s][%s]", run.tag(), run.scratch.chars());
  Log_Write("[RDAT][%.4s][%s][%s]", run.tag(), kMainResendSucceeded, run.section);
  // A record that cannot be deleted stays armed, and the new request could not store its own.
  if (!Txn_MainDisarmReversal(run.section, true)) {
    EndWith(run, kPathDeleteFailed, kPathDeleteFailedText);
    return false;
  }
  Log_Write("[VORK][%.4s][%s]", run.tag(), kMainDeletingRecorded);
  std::memset(run.answer.data(), 0, run.answer.size());
  return true;
}

// The terminal id of the expanded message: the bytes of field 1 up to its first '#'.
void KeepTerminalId(ApprovalRun& run, int n) {
  const uint8_t* m = run.expanded.data();
  const auto* fs = static_cast<const uint8_t*>(std::memchr(m, ctl::kFs, static_cast<size_t>(n)));
  if (fs == nullptr) return;
  size_t k = 0;
  for (const uint8_t* p = fs + 1; p < m + n && *p != '#' && *p != ctl::kFs; ++p) {
    if (k + 1 < kTerminalIdArea) run.terminal_id.bytes[k++] = *p;
  }
}

// Builds the telegram: framed, terminal field expanded, card data merged, closed with ETX and
// its LRC. Returns the telegram's length in run.telegram, or 0 when the request ended (the
// result and text in run).
int BuildTelegram(ApprovalRun& run) {
  const int framed_length = Tlg_FrameRequest(&run.ctx, &run.fields, run.request,
                                             run.telegram.data(), run.telegram.size(),
                                             run.section);
  if (framed_length < 0) {
    EndWith(run, kPathRefused, kPathLengthText);
    return 0;
  }

  const int n = Req_ExpandTerminalField(run.telegram.data(), framed_length, run.expanded.data(),
                                        run.expanded.size(), 2);
  Mem_Wipe(run.telegram.data(), static_cast<size_t>(framed_length));
  if (n < 0) {
    EndWith(run, kPathRefused, kPathLengthText);
    return 0;
  }
  KeepTerminalId(run, n);

  // The card data of the security program. The "99" block first: its -999 (a key download was
  // started) ends the request. When it built the block, the "98" merge reads that message and
  // keeps the block behind its own; otherwise it reads the expanded message. Room for the ETX
  // and the LRC stays in the merged area.
  int block_at = -1;
  const int carded = Sec_MergeCardData(run.expanded.data(), n, run.card_block.data(),
                                       run.card_block.size(), run.host, 2, &block_at);
  if (carded == kBridgeNoTerminalId) {
    Log_Write("[RECV][PK DOWNLOAD]");
    Log_Write("%s", "");
    run.result = kPathKeyDownload;
    return 0;
  }
  const size_t merged_room = run.merged.size() - 2;
  int length = 0;
  if (carded >= 0 && block_at >= 0) {
    Mem_Wipe(run.expanded.data(), static_cast<size_t>(n));
    length = Sec_MergeCryptoDataWithCardBlock(run.card_block.data(), carded, block_at,
                                              run.merged.data(), merged_room, nullptr, nullptr);
    Mem_Wipe(run.card_block.data(), static_cast<size_t>(carded));
  } else {
    length = Sec_MergeCryptoData(run.expanded.data(), n, run.merged.data(), merged_room, 2, 0,
                                 nullptr, nullptr);
    Mem_Wipe(run.expanded.data(), static_cast<size_t>(n));
  }
  if (length == kBridgeReadFailed || length == kBridgeUnauthorized) {
    EndWith(run, length,
            length == kBridgeReadFailed ? kPathReadingFailText : kPathUnauthorizedText);
    return 0;
  }
  // What would not fit is refused before anything is stored or sent.
  if (length < 0 || static_cast<size_t>(length) + 2 > run.telegram.size()) {
    EndWith(run, kPathRefused, kPathLengthText);
    return 0;
  }
  uint8_t* m = run.merged.data();
  m[length] = ctl::kEtx;
  m[length + 1] = Lrc_Compute(m + 1, length);
  std::memcpy(run.telegram.data(), m, static_cast<size_t>(length) + 2);
  Mem_Wipe(m, run.merged.size());
  return length + 2;
}

// The reversal is stored and armed before anything is sent (an empty one for the kinds without
// reversal). false: it could not be, and the request ends unsent.
bool StoreReversal(ApprovalRun& run) {
  const size_t length = strnlen(reinterpret_cast<const char*>(run.ctx.reversal),
                                sizeof run.ctx.reversal);
  if (!Txn_MainStoreReversal(run.section, run.ctx.reversal, static_cast<int>(length))) {
    EndWith(run, kPathStoreFailed, kPathStoreFailedText);
    return false;
  }
  Log_Write("[VORK][%.4s][%s]", run.tag(), kMainStoringReversal);
  return true;
}

// Sends the telegram: the answer's length, or -99 when the exchange left the in-flight flag
// set, or the exchange's error.
int SendRequest(ApprovalRun& run, int length) {
  Txn_MainTelegramCopy(run.telegram.data(), static_cast<size_t>(length), true,
                       run.ctx.sent_log, sizeof run.ctx.sent_log);
  Log_Write("[SEND][%.4s][%s]", run.tag(), run.ctx.sent_log);
  std::memset(run.answer.data(), 0, run.answer.size());
  run.ctx.in_flight = 0;
  // A framed request's answer is handed back whole: a longer one than the caller's answer
  // holds fails after sending.
  const size_t room = run.framed ? kMainAnswerTextCapacity : run.answer.size();
  int r = Txn_MainExchange(&run.ctx, kMainServiceTag, run.telegram.data(), length,
                           run.answer.data(), room, run.host, run.port);
  if (run.ctx.in_flight == 1) r = kPathInFlight;
  Mem_Wipe(run.telegram.data(), static_cast<size_t>(length));
  return r;
}

// The LRC test: the byte after the answer's first ETX is the LRC of the bytes after STX through
// that ETX. e receives the ETX's 1-based position (0 when there is none).
bool LrcMatches(const uint8_t* answer, int r, int* e) {
  const auto* etx =
      static_cast<const uint8_t*>(std::memchr(answer, ctl::kEtx, static_cast<size_t>(r)));
  *e = etx == nullptr ? 0 : static_cast<int>(etx - answer) + 1;
  if (etx == nullptr || *e >= r) return false;
  return answer[*e] == Lrc_Compute(answer + 1, *e - 1);
}

// The answer tests and the outcome in LASTOK.
void JudgeAnswer(ApprovalRun& run, int r) {
  uint8_t* answer = run.answer.data();
  if (r > kMainShortAnswer) {
    Txn_MainAnswerCopy(answer, static_cast<size_t>(r), run.scratch.chars(), run.scratch.size());
    int e = 0;
    if (!Txn_MainModeSkipsCheck(run.mode) && !LrcMatches(answer, r, &e)) {
      Log_Write("[RECV][%.4s][%d][%s]", run.tag(), e == 0 ? 0 : e + 1, run.scratch.chars());
      EndWith(run, kPathInFlight, kPathLrcText);
      r = kPathInFlight;
    } else {
      Log_Write("[RECV][%.4s][%d][%s]", run.tag(), r, run.scratch.chars());
      const void* fs2 = nullptr;
      const void* fs1 = std::memchr(answer, ctl::kFs, static_cast<size_t>(r));
      if (fs1 != nullptr) {
        const auto* after = static_cast<const uint8_t*>(fs1) + 1;
        fs2 = std::memchr(after, ctl::kFs, static_cast<size_t>(answer + r - after));
      }
      if (fs2 != nullptr) {
        const auto* code = static_cast<const uint8_t*>(fs2) + 1;
        if (answer + r - code >= 4 && std::memcmp(code, kMainDownloadCode, 4) == 0) {
          PK_Download_reqImpl(run.terminal_id.chars(), run.host, kKeyDownloadPort);
        }
      }
      run.result = r;
      if (!run.framed && Tlg_CheckResponse(&run.ctx, &run.fields, answer, r, run.section) < 0) {
        run.result = kPathAnswerCode;
      }
      Txn_MainWriteKey(run.section, ini::kLastOutcome, run.ctx.answer_code);
      return;
    }
  }
  run.result = r;
  Txn_MainWriteKey(run.section, ini::kLastOutcome, kAnswerFailed);
  MessageFromAnswer(run);
}

// What the caller gets: the ColumnResponse of a fixed-width request (its first 190 characters,
// 227 for kind codes B1 and B2), the answer area's text for a framed one.
void HandBack(ApprovalRun& run) {
  char* out = run.answer_text;
  size_t n = 0;
  if (run.framed) {
    n = strnlen(run.answer_chars(), kMainAnswerTextCapacity - 1);
    std::memcpy(out, run.answer_chars(), n);
  } else {
    const int formatted = Tlg_FormatColumnResponse(&run.ctx, &run.fields, run.result,
                                                   run.column_answer.chars(),
                                                   run.column_answer.size(), nullptr);
    const char* kind = run.fields.request.kind_code;
    const bool wide = std::strcmp(kind, "B1") == 0 || std::strcmp(kind, "B2") == 0;
    n = static_cast<size_t>(formatted > 0 ? formatted : 0);
    const size_t cut = wide ? kColumnResponseCutWide : kColumnResponseCut;
    if (n > cut) n = cut;
    std::memcpy(out, run.column_answer.chars(), n);
  }
  out[n] = '\0';
}

}  // namespace

int Txn_Approval(const char* request, char* answer_text, const char* host, char* port_text,
                 const char* mode, char* section) {
  ApprovalRun run(request, answer_text, host, port_text, mode, section);
  RequestContext_Clear(&run.ctx);
  run.ctx.in_flight = 0;
  run.framed = static_cast<uint8_t>(request[0]) == ctl::kStx;
  run.ctx.request_kind = run.framed ? 'F' : 'S';
  Txn_MainSetMode(&run.ctx, mode);

  // A section that cannot name its record file is refused before anything changes.
  if (!Txn_MainSectionSafe(section)) {
    Log_Write("[VORK][refused section name]");
    EndWith(run, kPathRefused, kPathSectionText);
    HandBack(run);
    return run.result;
  }
  // Without the data folder no reversal can be kept: nothing is sent.
  if (!Txn_MainStateReady()) {
    EndWith(run, kPathNoDataFolder, kPathNoDataFolderText);
    HandBack(run);
    return run.result;
  }
  run.ini_section = section[0] != '\0' ? section : "VORK";

  TakeMessageNumber(run);
  run.port = Txn_MainRemapPort(port_text, mode, kPortRaise);
  LogRequest(run);
  if (!LengthAccepted(run)) {
    EndWith(run, kPathRefused, kPathLengthText);
    HandBack(run);
    return run.result;
  }
  Txn_MainDefaultSection(section, "VORK");
  if (Txn_MainModeRotates(mode)) {
    run.port = Txn_MainRotatePort(section, run.port, kMainRotationPorts);
  }
  Log_Write("[VORK][%.4s][%s][%d][%s][%s]", run.tag(), host, run.port, mode, section);

  if (SendPendingReversal(run)) {
    const int length = BuildTelegram(run);
    if (run.result == kPathKeyDownload) return run.result;  // the answer text stays empty
    if (length > 0 && StoreReversal(run)) JudgeAnswer(run, SendRequest(run, length));
  }
  HandBack(run);
  return run.result;
}

int Main_VorkImpl(const char* request, char* answer, const char* host, char* port_text,
                  const char* mode, char* section) {
  Paths_Init();
  WipedBuffer text(kMainAnswerTextCapacity);
  const int r = Txn_Approval(request, text.chars(), host, port_text, mode, section);
  Log_Write("[RECV][%d]", r);
  const size_t n = strnlen(text.chars(), kMainAnswerTextCapacity - 1);
  std::memcpy(answer, text.chars(), n);
  answer[n] = '\0';
  return r;
}

}  // namespace vork
