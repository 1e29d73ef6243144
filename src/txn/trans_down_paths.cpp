// Main_Trans and Main_TransA (data under a caller-given ServiceTag, answered straight into the
// caller's buffer; Main_TransA numbers its log lines) and Main_Down (text over the plain
// exchange only).
#include <cstdio>
#include <cstring>

#include "state/state.h"
#include "txn/main_road.h"
#include "txn/paths.h"

namespace vork {
namespace {

constexpr size_t kTagLength = 4;
constexpr char kDefaultTag[] = "DATA";
// Ports and counts are kept in a range where the rotation's sums cannot overflow.
constexpr int kNumberClamp = 1000000000;

int Clamp(int v) {
  if (v > kNumberClamp) return kNumberClamp;
  if (v < -kNumberClamp) return -kNumberClamp;
  return v;
}

// Writes "[%7d]" of the sequence number (Main_TransA) or nothing (Main_Trans) into prefix.
void SequencePrefix(const int* sequence, char* prefix, size_t capacity) {
  if (sequence != nullptr) {
    std::snprintf(prefix, capacity, "[%7d]", *sequence);
  } else {
    prefix[0] = '\0';
  }
}

}  // namespace

// ---------------------------------------------------------------- Main_Trans, Main_TransA

int Main_TransImpl(const uint8_t* data, int length, uint8_t* answer, const char* host, int port,
                   int port_count, const char* mode, const char* section, const char* tag,
                   const int* sequence) {
  Paths_Init();
  if (section == nullptr) section = "";
  char service_tag[kTagLength + 1] = {};
  if (tag != nullptr && strnlen(tag, kTagLength) == kTagLength) {
    std::memcpy(service_tag, tag, kTagLength);
  } else {
    std::memcpy(service_tag, kDefaultTag, kTagLength);
  }

  PathContext w;
  RequestContext& ctx = w.ctx;
  RequestContext_Clear(&ctx);
  ctx.in_flight = 0;
  Txn_MainSetMode(&ctx, mode);

  WipedBuffer request(static_cast<size_t>(kTransDataMax) + 1);
  WipedBuffer copy(kTransAnswerArea);
  const int send_length = Txn_PathCopyRequest(data, length, request.data(), kTransDataMax);
  Txn_MainTelegramCopy(
      request.data(),
      static_cast<size_t>(Txn_PathCopyLength(request.data(), length, kTransDataMax)), false,
      copy.chars(), copy.size());
  char prefix[16];
  SequencePrefix(sequence, prefix, sizeof prefix);
  Log_Write("%s[SEND][ip:%s][port:%d][%s][%s]", prefix, host, port, mode != nullptr ? mode : "",
            service_tag);
  Log_Write("%s[SEND][%s]", prefix, copy.chars());

  int used = port;
  if (port_count > 1) used = Txn_MainRotatePort(section, Clamp(port), Clamp(port_count));

  const int r = Txn_MainExchange(&ctx, service_tag, request.data(), send_length, answer,
                                 kTransAnswerArea, host, used);
  // The exchanges leave their error texts NUL-terminated; an answer gets its NUL here.
  if (r > 0) {
    answer[r] = 0;
    Txn_MainAnswerCopy(answer, static_cast<size_t>(r), copy.chars(), copy.size());
    Log_Write("%s[RECV][%s]", prefix, copy.chars());
  } else {
    Log_Write("%s[RECV][%s]", prefix, reinterpret_cast<const char*>(answer));
  }
  return r;
}

// ---------------------------------------------------------------- Main_Down

int Main_DownImpl(const char* data, char* answer, const char* host, const char* port_text,
                  const char* mode) {
  Paths_Init();
  PathContext w;
  RequestContext& ctx = w.ctx;
  RequestContext_Clear(&ctx);
  ctx.in_flight = 0;
  ctx.request_kind = 'F';
  Txn_MainSetMode(&ctx, mode);

  WipedBuffer request(kDownArea);
  WipedBuffer area(kDownArea);
  WipedBuffer copy(kDownArea);
  const auto* bytes = reinterpret_cast<const uint8_t*>(data);
  const int send_length = Txn_PathCopyRequest(bytes, 0, request.data(), kDownDataMax);
  const int port = Txn_MainNumber(port_text);
  Txn_MainTelegramCopy(request.data(), kDownArea - 1, false, copy.chars(), copy.size());

  Log_Write("%s", "");
  Log_Write("[DOWN]");
  Log_Write("[VER ][%s]", kLibraryVersionText);
  Log_Write("[VORK][%s][%d]", host, port);
  Log_Write("[SEND][%s][%s]", copy.chars(), mode != nullptr ? mode : "");

  // The plain exchange whatever the mode, with the text's length and the default wait.
  const int r = Link_ExchangePlain(&ctx, request.data(), send_length, area.data(), area.size(),
                                   host, port, 0);
  const size_t n = strnlen(area.chars(), area.size() - 1);
  std::memcpy(answer, area.data(), n);
  answer[n] = '\0';
  if (r > 0) {
    Txn_MainAnswerCopy(area.data(), n, copy.chars(), copy.size());
  } else {
    std::snprintf(copy.chars(), copy.size(), "%s", area.chars());
  }
  Log_Write("[RECV][%d][%s]", r, copy.chars());
  return r;
}

}  // namespace vork
