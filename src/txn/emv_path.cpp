// Main_VorkEMV and its worker Txn_ApprovalEMV: an approval telegram the POS built whole, usually
// with the chip data of an EmvBlock, sent with its CRC-16 trailer computed anew; the armed
// reversal of the section first, the request's own reversal (cut before the chip data) stored
// and armed before the send; the answer handed back as bytes; a second attempt on failure.
#include <cstdio>
#include <cstring>

#include "crypto/crypto.h"
#include "state/ini_keys.h"
#include "state/state.h"
#include "txn/kv_exchange.h"
#include "txn/main_road.h"
#include "txn/paths.h"
#include "txn/secure_paths.h"

namespace vork {
namespace {

constexpr size_t kTrailer = 2;
// Behind the marker: "EM" and the two-byte BCD length, then the chip data.
constexpr size_t kEmvHeader = 4;
constexpr size_t kRequestShown = 54;   // the request copy ends this many bytes behind the marker
constexpr size_t kReversalShown = 53;  // the pending reversal's copy
constexpr size_t kReversalMark = 13;   // byte 13 of a reversal is 'R'

constexpr size_t kTelegramArea = kEmvMessageMax;
constexpr size_t kHexArea = 2 * kTelegramArea + 1;
constexpr size_t kExchangeArea = 1024;  // the worker's answer area for the exchanges
constexpr size_t kCopyArea = 2048;      // a text copy for the log
constexpr int kPendingCapacity = 4096;
constexpr int kShortAnswer = 3;  // an answer of at most this many bytes counts as failed

// A pending reversal whose bytes 3 to 10 are these is a sign upload.
constexpr char kSignUploadMark[] = "AAAAAAAA";
constexpr size_t kSignUploadAt = 3;

constexpr char kEmvResendFailed[] = "** R transactions - Failed to send **";
constexpr char kEmvDeletingRecorded[] = "** Deleting recorded R transactions **";

// The first EMV marker within the first n - 2 bytes (the trailer slot is not searched).
const uint8_t* FindMarker(const uint8_t* bytes, size_t n) {
  if (n <= kTrailer) return nullptr;
  return static_cast<const uint8_t*>(std::memchr(bytes, ctl::kEm, n - kTrailer));
}

// Everything one request works with; the areas are zeroed on allocation and wiped on release.
struct EmvRun {
  EmvRun(const uint8_t* message_in, int length_in, uint8_t* answer_in, const char* host_in,
         const char* mode_in, char* section_in)
      : message(message_in),
        length(length_in),
        answer_out(answer_in),
        host(host_in),
        mode(mode_in),
        section(section_in) {}
  ~EmvRun() { Mem_Wipe(&ctx, sizeof ctx); }
  EmvRun(const EmvRun&) = delete;
  EmvRun& operator=(const EmvRun&) = delete;

  const uint8_t* message;
  int length;
  uint8_t* answer_out;  // the worker's answer: kEmvAnswerArea bytes
  const char* host;
  const char* mode;
  char* section;
  int port = 0;

  RequestContext ctx;
  WipedBuffer telegram{kTelegramArea};
  WipedBuffer answer{kExchangeArea};
  WipedBuffer scratch{kTelegramArea};  // masked byte copies
  WipedBuffer copy{kCopyArea};
  WipedBuffer hex{kHexArea};
};

// The worker's answer receives the answer area's text.
void AnswerText(EmvRun& run) {
  const size_t n = strnlen(run.answer.chars(), kExchangeArea - 1);
  std::memcpy(run.answer_out, run.answer.data(), n);
  run.answer_out[n] = 0;
}

void EndWith(EmvRun& run, const char* text) {
  std::snprintf(reinterpret_cast<char*>(run.answer_out), kEmvAnswerArea, "%s", text);
}

// A failure of the path's own: its text in the answer area (for the log) and the worker's answer.
void FailWith(EmvRun& run, const char* text) {
  std::memset(run.answer.data(), 0, run.answer.size());
  std::snprintf(run.answer.chars(), run.answer.size(), "%s", text);
  AnswerText(run);
}

// The masked text copy of a telegram of n bytes for the log: up to and including `shown` bytes
// behind the EMV marker when there is one within the first n - 2 bytes, else up to and including
// the first ETX, else the whole; as text up to its first NUL.
const char* LogCopy(EmvRun& run, const uint8_t* bytes, size_t n, size_t shown) {
  if (n > run.scratch.size()) n = run.scratch.size();
  uint8_t* c = run.scratch.data();
  std::memcpy(c, bytes, n);
  Txn_EmvMaskCopy(c, n);
  size_t end = n;
  if (const uint8_t* marker = FindMarker(c, n); marker != nullptr) {
    const size_t at = static_cast<size_t>(marker - c);
    if (at + 1 + shown < end) end = at + 1 + shown;
  } else if (const void* etx = std::memchr(c, ctl::kEtx, n); etx != nullptr) {
    end = static_cast<size_t>(static_cast<const uint8_t*>(etx) - c) + 1;
  }
  end = strnlen(reinterpret_cast<const char*>(c), end);
  if (end > run.copy.size() - 1) end = run.copy.size() - 1;
  std::memcpy(run.copy.data(), c, end);
  run.copy.data()[end] = 0;
  Mem_Wipe(c, n);
  return run.copy.chars();
}

// An answer area for the log: the answer (r bytes, fields 20 and 21 hidden) or the error text.
const char* AnswerLogCopy(EmvRun& run, int r) {
  if (r <= 0) return run.answer.chars();
  Txn_MainAnswerCopy(run.answer.data(), static_cast<size_t>(r), run.copy.chars(), run.copy.size());
  return run.copy.chars();
}

// "[Data]": the message's length and the hexadecimal text of its masked copy.
void LogMessageHex(EmvRun& run) {
  const size_t n = static_cast<size_t>(run.length);
  std::memcpy(run.scratch.data(), run.message, n);
  Txn_EmvMaskCopy(run.scratch.data(), n);
  Hex_FromBytes(run.scratch.data(), run.length, run.hex.chars());
  run.hex.chars()[2 * n] = '\0';
  Log_Write("[Data][%d][%s]", run.length, run.hex.chars());
  Mem_Wipe(run.scratch.data(), n);
}

// The section's armed reversal goes out first. false ends the request with the exchange's
// result in *r (the message is not sent; the reversal stays armed).
bool SendPendingReversal(EmvRun& run, int* r) {
  if (!Txn_MainReversalArmed(run.section)) return true;
  uint8_t* record = run.ctx.reversal;
  const int read = Rdat_Read(run.section, record, kPendingCapacity);
  if (read <= 0) {
    // Nothing to send (no record, or the empty record of a kind without reversal).
    Log_Write("[RDAT][%s][%s]", kMainNoRData, run.section);
    Txn_MainDisarmReversal(run.section, false);
    return true;
  }
  const size_t n = static_cast<size_t>(read);
  if (n >= kSignUploadAt + 8 && std::memcmp(record + kSignUploadAt, kSignUploadMark, 8) == 0) {
    Log_Write("[RDAT][Sign Data ...]");
  } else {
    Log_Write("[RDAT][%s]", LogCopy(run, record, n, kReversalShown));
  }
  *r = Txn_MainExchange(&run.ctx, kEmvServiceTag, record, read, run.answer.data(),
                        run.answer.size(), run.host, run.port);
  // A lone NAK refuses the reversal: it stays armed, as for any failed resend.
  if (Txn_MainResendRefused(run.answer.data(), *r)) {
    *r = kPathResendRefused;
    FailWith(run, kPathResendRefusedText);
  }
  if (*r <= 0) {
    AnswerText(run);
    Log_Write("[RECV][%d][%s]", *r, run.answer.chars());
    Log_Write("[RDAT][%s][%s]", kEmvResendFailed, run.section);
    return false;
  }
  Log_Write("[RRCV][%d][%s]", *r, AnswerLogCopy(run, *r));
  // A record that cannot be deleted stays armed, and the new request could not store its own.
  if (!Txn_MainDisarmReversal(run.section, true)) {
    *r = kPathDeleteFailed;
    FailWith(run, kPathDeleteFailedText);
    return false;
  }
  Txn_MainWriteKey(run.section, ini::kReversalData, " ");
  Log_Write("[VORK][%s]", kEmvDeletingRecorded);
  std::memset(run.answer.data(), 0, run.answer.size());
  return true;
}

// The request's reversal is stored and armed before anything is sent. false: it could not be
// (the text in the worker's answer), and nothing is sent.
bool StoreReversal(EmvRun& run) {
  std::memset(run.ctx.reversal, 0, sizeof run.ctx.reversal);
  const int n = Txn_EmvReversal(run.message, run.length, run.ctx.reversal, sizeof run.ctx.reversal);
  if (!Txn_MainStoreReversal(run.section, run.ctx.reversal, n > 0 ? n : 0)) {
    FailWith(run, kPathStoreFailedText);
    return false;
  }
  Log_Write("[VORK][%s]", kMainStoringReversal);
  return true;
}

// The telegram: STX, the message's bytes 1 to L - 3, their CRC-16: L bytes, chip data included.
int SendRequest(EmvRun& run) {
  const size_t body = static_cast<size_t>(run.length) - 1 - kTrailer;
  uint8_t* t = run.telegram.data();
  t[0] = ctl::kStx;
  std::memcpy(t + 1, run.message + 1, body);
  const uint16_t crc = Crc16_Compute(t + 1, static_cast<int32_t>(body));
  t[1 + body] = static_cast<uint8_t>(crc >> 8);
  t[2 + body] = static_cast<uint8_t>(crc & 0xFF);

  std::memset(run.answer.data(), 0, run.answer.size());
  run.ctx.in_flight = 0;
  const int r = Txn_MainExchange(&run.ctx, kEmvServiceTag, t, run.length, run.answer.data(),
                                 run.answer.size(), run.host, run.port);
  Mem_Wipe(t, static_cast<size_t>(run.length));
  return r;
}

// The answer: its bytes (LASTOK "0000"), or a failure (LASTOK "9999") with the answer area's
// text. The answer's trailer and answer code are not examined.
int JudgeAnswer(EmvRun& run, int r) {
  if (r > kShortAnswer) {
    Txn_MainAnswerCopy(run.answer.data(), static_cast<size_t>(r), run.copy.chars(),
                       run.copy.size());
    Hex_FromBytes(run.copy.data(), r, run.hex.chars());
    run.hex.chars()[2 * static_cast<size_t>(r)] = '\0';
    Log_Write("[HEX ][%d][%s]", r, run.hex.chars());
  }
  if (run.ctx.in_flight == 1) {
    r = kPathInFlight;
  }
  if (r <= kShortAnswer) {
    Txn_MainWriteKey(run.section, ini::kLastOutcome, kAnswerFailed);
    AnswerText(run);
  } else {
    std::memcpy(run.answer_out, run.answer.data(), static_cast<size_t>(r));
    Txn_MainWriteKey(run.section, ini::kLastOutcome, kAnswerAccepted);
  }
  return r;
}

}  // namespace

void Txn_EmvMaskCopy(uint8_t* copy, size_t n) {
  // The card and its expiry, the bonus card, the password, dongle logon 2, by the telegram's
  // layout.
  Txn_SecureMaskCardFields(copy, n);
  const uint8_t* marker = FindMarker(copy, n);
  // The chip data behind the EmvBlock's header, up to the ETX and trailer slot.
  if (marker != nullptr) {
    const size_t from = static_cast<size_t>(marker - copy) + 1 + kEmvHeader;
    for (size_t i = from; i + 1 + kTrailer < n; ++i) copy[i] = 'X';
  }
}

int Txn_EmvReversal(const uint8_t* message, int length, uint8_t* out, size_t capacity) {
  if (length < kEmvMessageMin || static_cast<size_t>(length) > capacity) return -1;
  // Subtracted as int: the bound then stays within what the test above allows, also where
  // size_t is 32 bits wide.
  const size_t body = static_cast<size_t>(length - static_cast<int>(kTrailer));
  const uint8_t* marker = FindMarker(message, static_cast<size_t>(length));
  const auto* etx = static_cast<const uint8_t*>(std::memchr(message, ctl::kEtx, body));
  size_t n = body;
  bool close_with_etx = etx == nullptr;
  if (marker != nullptr) {
    n = static_cast<size_t>(marker - message) + 1;
    close_with_etx = true;
  } else if (etx != nullptr && std::memchr(message + body, ctl::kEm, kTrailer) != nullptr) {
    n = static_cast<size_t>(etx - message) + 1;
  }
  std::memcpy(out, message, n);
  if (close_with_etx) out[n - 1] = ctl::kEtx;
  if (n > kReversalMark) out[kReversalMark] = 'R';
  n = static_cast<size_t>(Txn_ShrinkCardField(out, static_cast<int>(n)));
  const uint16_t crc = Crc16_Compute(out + 1, static_cast<int32_t>(n - 1));
  out[n] = static_cast<uint8_t>(crc >> 8);
  out[n + 1] = static_cast<uint8_t>(crc & 0xFF);
  return static_cast<int>(n + kTrailer);
}

int Txn_ApprovalEMV(const uint8_t* message, int length, uint8_t* answer, const char* host,
                    const char* port_text, const char* mode, char* section) {
  EmvRun run(message, length, answer, host, mode, section);
  RequestContext_Clear(&run.ctx);
  run.ctx.in_flight = 0;
  run.ctx.request_kind = 'F';
  Txn_MainSetMode(&run.ctx, mode);
  Log_Write("%s", "");
  Log_Write("[VER ][%s][EMV]", kLibraryVersionText);

  // A section that cannot name its record file, or a message that cannot hold a reversal or
  // does not fit the telegram, is refused before anything changes.
  if (!Txn_MainSectionSafe(section)) {
    Log_Write("[VORK][refused section name]");
    EndWith(run, kPathSectionText);
    return kPathRefused;
  }
  if (length < kEmvMessageMin || length > kEmvMessageMax) {
    Log_Write("[Data][%d][%s]", length, kPathLengthText);
    EndWith(run, kPathLengthText);
    return kPathRefused;
  }
  // Without the data folder no reversal can be kept: nothing is sent.
  if (!Txn_MainStateReady()) {
    EndWith(run, kPathNoDataFolderText);
    return kPathNoDataFolder;
  }

  LogMessageHex(run);
  std::snprintf(run.ctx.request_log, sizeof run.ctx.request_log, "%s",
                LogCopy(run, message, static_cast<size_t>(length), kRequestShown));
  Txn_MainDefaultSection(section, "VORK");
  run.port = Txn_MainNumber(port_text);
  if (Txn_MainModeRotates(mode)) {
    run.port = Txn_MainRotatePort(section, run.port, kMainRotationPorts);
  }
  Log_Write("[VORK][%s][%d]", host, run.port);
  Log_Write("[RECV][%s][%s][%s]", run.ctx.request_log, mode, section);

  int r = 0;
  if (SendPendingReversal(run, &r)) {
    r = StoreReversal(run) ? JudgeAnswer(run, SendRequest(run)) : kPathStoreFailed;
  }
  Log_Write("[RECV][%d][%s]", r, AnswerLogCopy(run, r));
  return r;
}

int Main_VorkEMVImpl(const uint8_t* message, int length, uint8_t* answer, const char* host,
                     const char* port_text, const char* mode, char* section) {
  Paths_Init();
  WipedBuffer area(kEmvAnswerArea);
  WipedBuffer copy(kEmvAnswerArea);
  int r = 0;
  // A failed first attempt is made once more: that attempt first resends the reversal the first
  // one armed. A refused message is not tried again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::memset(area.data(), 0, area.size());
    r = Txn_ApprovalEMV(message, length, area.data(), host, port_text, mode, section);
    if (r > 0) {
      Txn_MainAnswerCopy(area.data(), static_cast<size_t>(r), copy.chars(), copy.size());
    } else {
      std::snprintf(copy.chars(), copy.size(), "%s", area.chars());
    }
    Log_Write("[RECV][%d][%s]", r, copy.chars());
    // Refused, or not sent for want of a stored reversal: another attempt changes nothing.
    if (r > 0 || r == kPathRefused || r == kPathStoreFailed || r == kPathNoDataFolder) break;
  }
  if (r > 0) {
    std::memcpy(answer, area.data(), static_cast<size_t>(r));
    answer[r] = 0;
  }
  return r;
}

}  // namespace vork
