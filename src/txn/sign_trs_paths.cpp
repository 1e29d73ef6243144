// Main_VorkSIGN (a sign-data telegram, typically the signature upload of a finished sale) and
// Main_VorkTRS (data under the ServiceTag "VITR", over a caller-chosen number of ports and with a
// caller-chosen wait): data the POS prepared, sent unchanged, the answer handed back.
#include <cstdio>
#include <cstring>

#include "state/ini_keys.h"
#include "state/state.h"
#include "txn/main_road.h"
#include "txn/paths.h"

namespace vork {
namespace {

// Main_VorkSIGN.
constexpr char kSignServiceTag[] = "DSC ";
constexpr size_t kSignExchangeArea = kSignAnswerArea;
constexpr size_t kSignLogArea = 4096;
constexpr int kSignRotationPorts = 5;
// The data copy ends this many bytes behind the first GS: "GP" and 51 characters of the
// SignBlock's 52-character field.
constexpr size_t kSignShown = 53;
constexpr char kSignFailed[] = "Sign Data - Failed to send ";

// Main_VorkTRS.
constexpr char kTrsServiceTag[] = "VITR";
constexpr char kTrsSection[] = "VORK";
// The outcome of the last TRS exchange; kept apart from LASTOK, which belongs to the approval
// whose reversal Main_Confirm disarms.
constexpr int kTrsPortsMin = 1;
constexpr int kTrsPortsMax = 10;
constexpr int kTrsSecureWaitMs = 30000;  // the secured exchanges' wait when none is given
constexpr int kTrsPlainWaitS = 30;       // the plain exchange's, when none is given
constexpr int kTrsPlainGivenWaitS = 1;   // the plain exchange's, when one is given
constexpr int kTrsShortAnswer = 10;      // an answer of at most this many bytes counts as failed

// The text of an answer area, at most capacity - 1 bytes, with its NUL into out.
void CopyText(uint8_t* out, const uint8_t* area, size_t capacity) {
  const size_t n = strnlen(reinterpret_cast<const char*>(area), capacity - 1);
  std::memcpy(out, area, n);
  out[n] = 0;
}

}  // namespace

// ---------------------------------------------------------------- Main_VorkSIGN

int Txn_SendSign(const uint8_t* data, int length, uint8_t* answer, const char* host,
                 const char* port_text, const char* mode, char* section) {
  PathContext w;
  RequestContext& ctx = w.ctx;
  RequestContext_Clear(&ctx);
  Txn_MainSetMode(&ctx, mode);
  Log_Write("%s", "");

  Txn_MainDefaultSection(section, "VORK");
  int port = Txn_MainNumber(port_text);
  if (!Txn_MainModePlain(mode)) port = Txn_MainRotatePort(section, port, kSignRotationPorts);
  Log_Write("[VORK][SIGN][%s][%d]", host, port);

  WipedBuffer telegram(static_cast<size_t>(kSignDataMax) + 1);
  WipedBuffer exchange(kSignExchangeArea);
  WipedBuffer copy(kSignLogArea);
  const int send_length = Txn_PathCopyRequest(data, length, telegram.data(), kSignDataMax);
  size_t shown = static_cast<size_t>(Txn_PathCopyLength(telegram.data(), length, kSignDataMax));
  if (const void* gs = std::memchr(telegram.data(), ctl::kGs, shown); gs != nullptr) {
    const size_t end =
        static_cast<size_t>(static_cast<const uint8_t*>(gs) - telegram.data()) + 1 + kSignShown;
    if (end < shown) shown = end;
  }
  Txn_MainTelegramCopy(telegram.data(), shown, false, copy.chars(), copy.size());
  Log_Write("[SEND][%s]", copy.chars());

  const int r = Txn_MainExchange(&ctx, kSignServiceTag, telegram.data(), send_length,
                                 exchange.data(), exchange.size(), host, port);
  if (r > 0) {
    std::memcpy(answer, exchange.data(), static_cast<size_t>(r));
    Txn_MainAnswerCopy(exchange.data(), static_cast<size_t>(r), copy.chars(), copy.size());
    Log_Write("[RECV][%d][%s]", r, copy.chars());
  } else {
    CopyText(answer, exchange.data(), exchange.size());
    Log_Write("[RECV][Err][%d][%s]", r, exchange.chars());
    Log_Write("[VORK][%s]", kSignFailed);
  }
  return r;
}

int Main_VorkSIGNImpl(const uint8_t* data, int length, uint8_t* answer, const char* host,
                      const char* port_text, const char* mode, char* section) {
  Paths_Init();
  WipedBuffer area(kSignAnswerArea);
  const int r = Txn_SendSign(data, length, area.data(), host, port_text, mode, section);
  if (r > 0) {
    std::memcpy(answer, area.data(), static_cast<size_t>(r));
    answer[r] = 0;
  } else {
    CopyText(answer, area.data(), area.size());
  }
  return r;
}

// ---------------------------------------------------------------- Main_VorkTRS

int Txn_PassThroughTRS(const uint8_t* data, int length, uint8_t* answer, const char* host,
                       const char* port_text, int port_count, const char* mode, int timeout) {
  PathContext w;
  RequestContext& ctx = w.ctx;
  RequestContext_Clear(&ctx);
  ctx.request_kind = 'F';
  Txn_MainSetMode(&ctx, mode);
  Log_Write("%s", "");
  Log_Write("[VER ][%s][VITR]", kLibraryVersionText);

  WipedBuffer request(static_cast<size_t>(kTrsDataMax) + 1);
  WipedBuffer exchange(kTrsAnswerArea);
  WipedBuffer copy(kTrsAnswerArea);
  const int send_length = Txn_PathCopyRequest(data, length, request.data(), kTrsDataMax);
  Txn_MainTelegramCopy(request.data(),
                       static_cast<size_t>(Txn_PathCopyLength(request.data(), length, kTrsDataMax)),
                       false, copy.chars(), copy.size());
  Log_Write("[RECV][%s][%d][%s]", copy.chars(), length, mode != nullptr ? mode : "");

  int count = port_count;
  if (count < kTrsPortsMin) count = kTrsPortsMin;
  if (count > kTrsPortsMax) count = kTrsPortsMax;
  int port = Txn_MainNumber(port_text);
  // k ports from the base take turns, and the base itself: k + 1 ports (one for k = 1).
  if (Txn_MainModeRotates(mode)) {
    port = Txn_MainRotatePort(kTrsSection, port, count == 1 ? 1 : count + 1);
  }
  Log_Write("[VORK][%s][%d][%s][%d]", host, port, mode != nullptr ? mode : "", count);

  const bool plain = Txn_MainModePlain(mode);
  int wait = timeout;
  if (timeout <= 0) {
    wait = plain ? kTrsPlainWaitS : kTrsSecureWaitMs;
  } else if (plain) {
    wait = kTrsPlainGivenWaitS;
  }

  int r = 0;
  uint8_t* area = exchange.data();
  // The secured exchanges write no NUL: one byte of the area stays for it.
  if (plain) {
    r = Link_ExchangePlain(&ctx, request.data(), send_length, area, exchange.size(), host, port,
                           wait);
  } else if (ctx.mode[1] == '2') {
    r = Link_ExchangeSecureAck(&ctx, kTrsServiceTag, request.data(), send_length, area,
                               exchange.size() - 1, host, port, wait);
  } else {
    r = Link_ExchangeSecure(&ctx, kTrsServiceTag, request.data(), send_length, area,
                            exchange.size() - 1, host, port, wait);
  }

  if (r > kTrsShortAnswer) {
    std::memcpy(answer, area, static_cast<size_t>(r));
    Txn_MainWriteKey(kTrsSection, ini::kTrsOutcome, kAnswerAccepted);
  } else {
    Txn_MainWriteKey(kTrsSection, ini::kTrsOutcome, kAnswerFailed);
    CopyText(answer, area, exchange.size());
  }
  return r;
}

int Main_VorkTRSImpl(const uint8_t* data, int length, uint8_t* answer, const char* host,
                     const char* port_text, int port_count, const char* mode, int timeout) {
  Paths_Init();
  WipedBuffer area(kTrsAnswerArea);
  WipedBuffer copy(kTrsAnswerArea);
  const int r =
      Txn_PassThroughTRS(data, length, area.data(), host, port_text, port_count, mode, timeout);
  if (r >= kTrsShortAnswer) {
    Txn_MainAnswerCopy(area.data(), static_cast<size_t>(r), copy.chars(), copy.size());
    Log_Write("[RECV][%d][%s]", r, copy.chars());
    std::memcpy(answer, area.data(), static_cast<size_t>(r));
    answer[r] = 0;
  } else {
    Log_Write("[RECV][%d][%s]", r, area.chars());
    CopyText(answer, area.data(), area.size());
  }
  return r;
}

}  // namespace vork
