// The request record, the socket start-up count, connecting, the close modes, the error exits,
// and the send and receive functions that the three exchanges share.
#include <cstring>

#include "link/hooks.h"
#include "link/link.h"
#include "platform/platform.h"
#include "state/state.h"

namespace vork {
namespace {

// The process-wide start-up count: 0 until the first successful start-up.
int g_startup_count = 0;

hooks::LinkWaits g_waits;
hooks::LinkFaults g_faults;
// Counts down in Link_SendRaw, and 0 means no send is due to fail. With fail_send at 3, two sends
// go through, the third returns -1, and the counter then rests at 0 so later sends work again.
int g_sends_until_failure = 0;
int g_remap_from = -1;
int g_remap_to = -1;

}  // namespace

namespace hooks {

const LinkWaits& Link_Waits() { return g_waits; }
void Link_SetWaits(const LinkWaits& waits) { g_waits = waits; }
void Link_ResetWaits() { g_waits = LinkWaits{}; }

void Link_SetPortRemap(int from, int to) {
  g_remap_from = from;
  g_remap_to = to;
}
void Link_ClearPortRemap() { g_remap_from = g_remap_to = -1; }
// The test for 0 or more keeps the default -1 from matching a port of -1. One step is applied: a
// target port is not looked up again.
int Link_RemapPort(int port) { return (g_remap_from >= 0 && port == g_remap_from) ? g_remap_to : port; }

const LinkFaults& Link_Faults() { return g_faults; }
void Link_SetFaults(const LinkFaults& faults) {
  g_faults = faults;
  // Each call restarts the countdown, even when the same faults are set twice.
  g_sends_until_failure = faults.fail_send;
}

int Link_StartupCount() { return g_startup_count; }

}  // namespace hooks

void RequestContext_Clear(RequestContext* ctx) {
  if (ctx == nullptr) return;
  // These four values outlive the reset. Losing the socket or RSA pointer would leave an open
  // connection or a key object that nothing could release.
  const int socket = ctx->socket;
  RsaObject* const rsa = ctx->rsa;
  const char kind = ctx->request_kind;
  const int in_flight = ctx->in_flight;
  *ctx = RequestContext{};
  ctx->socket = socket;
  ctx->rsa = rsa;
  ctx->request_kind = kind;
  ctx->in_flight = in_flight;
}

int Link_WinsockStart() {
  // A second start leaves the count at 1 rather than raising it, so a single release brings it
  // back to 0 and the next start calls the platform again.
  if (g_startup_count > 0) return 0;
  if (g_faults.startup_fails || !platform::Socket_Startup()) return -1;
  g_startup_count = 1;
  return 0;
}

void Link_WinsockRelease() {
  // Only the count changes; the platform's sockets are not shut down here. The test keeps extra
  // releases from going below 0.
  if (g_startup_count > 0) --g_startup_count;
}

int Link_ConnectTimeout(int socket, const char* address, int port, int timeout_ms) {
  // Remapping comes before the range test, so the test applies to the port that is really used.
  port = hooks::Link_RemapPort(port);
  // A port that does not fit the 16-bit field is no connection (it would reach another port).
  if (port < 0 || port > 0xFFFF) return -1;
  switch (platform::Socket_Connect(socket, address, static_cast<uint16_t>(port), timeout_ms)) {
    case platform::ConnectStatus::kConnected:
      return 0;
    case platform::ConnectStatus::kFailedAtOnce:
      Log_Write("[SEND][Failed in asynchronous mode]");
      return -1;
    case platform::ConnectStatus::kTimedOut:
    case platform::ConnectStatus::kFailed:
      break;
  }
  return -1;
}

int Link_Connect(RequestContext* ctx, const char* address, int port) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Each attempt needs a new socket because the failed one has been closed. With the default
    // wait of 2,000 ms, two timed-out attempts take about 4 seconds.
    ctx->socket = g_faults.socket_fails ? -1 : platform::Socket_Create();
    if (ctx->socket < 0) return kLinkSocketError;
    if (Link_ConnectTimeout(ctx->socket, address, port, g_waits.connect_ms) == 0) return 0;
    platform::Socket_Close(ctx->socket);
    // Resetting to -1 keeps a later Link_Close from closing the same descriptor twice, which
    // matters because the system may reuse its number.
    ctx->socket = -1;
  }
  return kLinkConnectError;
}

void Link_Close(RequestContext* ctx, int mode) {
  if (mode == 0 || mode == 1) return;
  if (mode == 2 || mode == 3) {
    if (ctx->socket >= 0) {
      platform::Socket_Shutdown(ctx->socket);
      platform::Socket_Close(ctx->socket);
      ctx->socket = -1;
    }
  }
  // Reached for modes 2 and 3 even when no socket was open, so an exchange whose connect failed
  // still gives back its start.
  Link_WinsockRelease();
}

void Link_CloseSecure(RequestContext* ctx, int mode) {
  if (ctx->rsa != nullptr) {
    Rsa_Free(ctx->rsa);
    // Clearing the pointer makes a second secure close skip the free.
    ctx->rsa = nullptr;
  }
  Link_Close(ctx, mode);
}

namespace {

void CopyErrorText(const char* text, uint8_t* answer, size_t capacity) {
  // A capacity of 0 must leave here, since capacity - 1 would wrap to a huge size. With capacity
  // 4, the text ABCDEF is stored as ABC and a NUL.
  if (answer == nullptr || capacity == 0) return;
  size_t n = std::strlen(text);
  if (n > capacity - 1) n = capacity - 1;
  std::memcpy(answer, text, n);
  answer[n] = 0;
}

}  // namespace

int Link_FailIf(int condition, const char* text, uint8_t* answer, size_t answer_capacity,
                RequestContext* ctx, int mode) {
  if (condition != 0) {
    CopyErrorText(text, answer, answer_capacity);
    Link_Close(ctx, mode);
  }
  // Returning the condition lets a caller test and clean up in one expression; on 0 neither the
  // answer nor the connection is touched.
  return condition;
}

int Link_FailIfSecure(int condition, const char* text, uint8_t* answer, size_t answer_capacity,
                      RequestContext* ctx, int mode) {
  if (condition != 0 && ctx->rsa != nullptr) {
    Rsa_Free(ctx->rsa);
    ctx->rsa = nullptr;
  }
  return Link_FailIf(condition, text, answer, answer_capacity, ctx, mode);
}

int Link_SendRaw(int socket, const uint8_t* bytes, int length) {
  // Stands before the countdown, so a call with a bad socket or length does not use up an injected
  // failure.
  if (socket < 0 || length < 0) return -1;
  if (g_sends_until_failure > 0 && --g_sends_until_failure == 0) return -1;
  return platform::Socket_SendAll(socket, bytes, static_cast<size_t>(length));
}

int Link_RecvWait(int socket, uint8_t* buffer, int size, int wait_ms) {
  if (size <= 0) return -2;
  int r = platform::Socket_Receive(socket, buffer, static_cast<size_t>(size), wait_ms);
  if (r > 0) return r;
  // A return of 0 from the platform becomes -1 along with other failures; only a time-out becomes
  // -2.
  return r == platform::kSocketTimedOut ? -2 : -1;
}

namespace {

// Each receive of Link_RecvAll takes at most 16,384 bytes.
int ReceiveChunk(int room) { return room < 16384 ? room : 16384; }

}  // namespace

int Link_RecvUntil(int socket, uint8_t* out, int capacity, int first_ms, RecvComplete complete,
                   const void* context) {
  if (capacity <= 0) return -2;
  int total = Link_RecvWait(socket, out, ReceiveChunk(capacity), first_ms);
  if (total <= 0) return total;
  for (;;) {
    if (complete != nullptr && complete(out, total, context)) return total;
    if (total == capacity) {
      // The area is full: one more byte within the pause means the answer does not fit.
      uint8_t probe = 0;
      return Link_RecvWait(socket, &probe, 1, g_waits.pause_ms) > 0 ? kLinkRecvTooLong : total;
    }
    int n = Link_RecvWait(socket, out + total, ReceiveChunk(capacity - total), g_waits.pause_ms);
    if (n <= 0) return total;
    total += n;
  }
}

int Link_RecvAll(int socket, uint8_t* out, int capacity, int first_ms) {
  return Link_RecvUntil(socket, out, capacity, first_ms, nullptr, nullptr);
}

}  // namespace vork
