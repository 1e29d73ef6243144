// The plain exchange: one request, sent unchanged or under a payload cipher, and one answer
// taken from a single receive.
#include <cstring>

#include "crypto/crypto.h"
#include "link/hooks.h"
#include "link/link.h"
#include "platform/platform.h"
#include "settings.h"
#include "state/state.h"

namespace vork {
namespace {

// Error texts of the plain exchange, byte for byte.
constexpr char kTextStart[] = " = COMMUNICATION ERROR =    Winsock Start Error         ";
constexpr char kTextSocket[] = " = COMMUNICATION ERROR =    Socket Error             ";
constexpr char kTextConnect[] = " = COMMUNICATION ERROR =    Socket Error(connect)          ";
constexpr char kTextSend[] = " = COMMUNICATION ERROR =  Send       Error                ";
constexpr char kTextTimeout[] = " = COMMUNICATION ERROR =  Receive Time  Error             ";
constexpr char kTextReceive[] = " = COMMUNICATION ERROR =  Receive  Error                 ";
static_assert(sizeof kTextStart - 1 == 56 && sizeof kTextSocket - 1 == 53 &&
              sizeof kTextConnect - 1 == 59 && sizeof kTextSend - 1 == 58 &&
              sizeof kTextTimeout - 1 == 58 && sizeof kTextReceive - 1 == 57);

enum class Payload { kRaw, kSeed, kDes3 };

Payload PayloadOf(const RequestContext& ctx) {
  if (std::strncmp(ctx.mode, "TS", 2) == 0) return Payload::kSeed;
  if (std::strncmp(ctx.mode, "TD", 2) == 0) return Payload::kDes3;
  return Payload::kRaw;
}

const uint8_t* RecordKey() { return reinterpret_cast<const uint8_t*>(kRecordFileKey); }

// Builds the payload in work; its length, or -1 when the cipher failed.
int BuildPayload(Payload payload, uint8_t* request, int length, uint8_t* work) {
  switch (payload) {
    case Payload::kSeed:
      return SeedText_Codec("E", reinterpret_cast<char*>(request), static_cast<size_t>(length),
                            reinterpret_cast<char*>(work), kPlainWorkBuffer);
    case Payload::kDes3:
      return Des3Codec_Crypt('E', RecordKey(), request, length, work);
    case Payload::kRaw:
      break;
  }
  std::memcpy(work, request, static_cast<size_t>(length));
  return length;
}

// Decodes the n received bytes in work; the answer is then in *answer_at. Its length, or -1
// when the SEED frame cannot be deciphered.
int DecodeAnswer(Payload payload, bool text_request, uint8_t* work, int n, uint8_t* spare,
                 const uint8_t** answer_at) {
  *answer_at = work;
  switch (payload) {
    case Payload::kSeed: {
      int r = SeedText_Codec("D", reinterpret_cast<char*>(work), static_cast<size_t>(n),
                             reinterpret_cast<char*>(work), kPlainWorkBuffer);
      return r < 0 ? -1 : r;
    }
    case Payload::kDes3:
      if (n < 8) return n;
      *answer_at = spare;
      return Des3Codec_Crypt('D', RecordKey(), work, n, spare);
    case Payload::kRaw:
      break;
  }
  if (text_request) return static_cast<int>(strnlen(reinterpret_cast<const char*>(work), static_cast<size_t>(n)));
  return n;
}

}  // namespace

int Link_ExchangePlain(RequestContext* ctx, uint8_t* request, int length, uint8_t* answer,
                       size_t answer_capacity, const char* address, int port, int wait_seconds) {
  if (ctx == nullptr || answer == nullptr || answer_capacity == 0) return kLinkSendError;
  // A request that the work buffer cannot hold is refused before anything happens.
  const bool text_request = length == 0;
  if (text_request && request != nullptr) {
    length = static_cast<int>(
        strnlen(reinterpret_cast<const char*>(request), kPlainWorkBuffer + 1));
  }
  if (request == nullptr || length < 0 || length > kPlainWorkBuffer) {
    return Link_FailIf(kLinkSendError, kTextSend, answer, answer_capacity, ctx, 1);
  }

  if (Link_WinsockStart() != 0) {
    return Link_FailIf(kLinkStartError, kTextStart, answer, answer_capacity, ctx, 1);
  }
  switch (Link_Connect(ctx, address, port)) {
    case kLinkSocketError:
      return Link_FailIf(kLinkSocketError, kTextSocket, answer, answer_capacity, ctx, 0);
    case kLinkConnectError:
      return Link_FailIf(kLinkConnectError, kTextConnect, answer, answer_capacity, ctx, 1);
    default:
      break;
  }

  WipedBuffer work(kPlainWorkBuffer);
  WipedBuffer spare(kPlainWorkBuffer);
  const Payload payload = PayloadOf(*ctx);
  const int payload_length = BuildPayload(payload, request, length, work.data());
  if (payload_length < 0 ||
      Link_SendRaw(ctx->socket, work.data(), payload_length) != payload_length) {
    return Link_FailIf(kLinkSendError, kTextSend, answer, answer_capacity, ctx, 3);
  }
  ctx->in_flight = 1;

  // One receive: whatever it returns is the whole answer.
  const hooks::LinkWaits& waits = hooks::Link_Waits();
  const int wait_ms =
      wait_seconds == 0 ? waits.plain_answer_ms : wait_seconds * waits.plain_second_ms;
  std::memset(work.data(), 0, work.size());
  const int n = Link_RecvWait(ctx->socket, work.data(), kPlainWorkBuffer, wait_ms);
  if (n == -2) return Link_FailIf(kLinkReceiveError, kTextTimeout, answer, answer_capacity, ctx, 3);
  const uint8_t* decoded = nullptr;
  const int answer_length =
      n <= 0 ? -1 : DecodeAnswer(payload, text_request, work.data(), n, spare.data(), &decoded);
  // An answer that cannot be read, or that does not fit the caller's area with its NUL.
  if (answer_length < 0 || static_cast<size_t>(answer_length) >= answer_capacity) {
    return Link_FailIf(kLinkReceiveError, kTextReceive, answer, answer_capacity, ctx, 3);
  }

  ctx->in_flight = 0;
  // The start-up count stays.
  platform::Socket_Shutdown(ctx->socket);
  platform::Socket_Close(ctx->socket);
  ctx->socket = -1;
  std::memcpy(answer, decoded, static_cast<size_t>(answer_length));
  answer[answer_length] = 0;
  return answer_length;
}

}  // namespace vork
