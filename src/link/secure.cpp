// The secured single and secured acknowledged exchanges: the host's public key, a wrapped
// random session key, the host's ACKs, and the request and answer as secured packets.
#include <cstring>

#include "crypto/crypto.h"
#include "link/hooks.h"
#include "link/link.h"
#include "state/state.h"

namespace vork {
namespace {

enum class Exchange { kSingle, kAck };

struct ErrorText {
  int code;
  const char* single;  // nullptr: not produced by that exchange
  const char* ack;
};

// Error texts of the two exchanges, byte for byte.
constexpr ErrorText kTexts[] = {
    {kLinkStartError, " = COMMUNICATION ERROR =    Winsock Start Error          ", nullptr},
    {kLinkSocketError, " = COMMUNICATION ERROR =    Socket Error             ",
     " = COMMUNICATION ERROR =    Socket Error             "},
    {kLinkConnectError, " = COMMUNICATION ERROR =    Socket Error(connect)          ",
     " = COMMUNICATION ERROR =    Socket Error(connect)          "},
    {kLinkKeyReadError, " = COMMUNICATION ERROR =    PubkicKey Read Error         ",
     " = COMMUNICATION ERROR =    PubkicKey Read Error         "},
    {kLinkRsaError, " = COMMUNICATION ERROR =    RSA Encryption Error     ",
     " = COMMUNICATION ERROR =    RSA Encryption Error     "},
    {kLinkKeySendError, " = COMMUNICATION ERROR =    DesKey Send Error        ",
     " = COMMUNICATION ERROR =    DesKey Send Error        "},
    {kLinkAckReadError, " = COMMUNICATION ERROR =    ACK Read Error           ",
     " = COMMUNICATION ERROR =    ACK Read Error           "},
    {kLinkAckBytesError, " = COMMUNICATION ERROR =    Public Key Error         ",
     " = COMMUNICATION ERROR =    Public Key Error         "},
    {kLinkSendError, " = COMMUNICATION ERROR =    Data Send Error         ",
     " = COMMUNICATION ERROR =    Data Send Error          "},
    {kLinkReplyReadError, nullptr, " = COMMUNICATION ERROR =    Data Recv Error          "},
    {kLinkReplyError, nullptr, " = COMMUNICATION ERROR =    ACK Recv Error           "},
    {kLinkNakError, nullptr, " = COMMUNICATION ERROR =    NAK Recv                 "},
    {kLinkResendError, nullptr, " = COMMUNICATION ERROR =    Data ReSend Error        "},
    {kLinkLengthError, " = COMMUNICATION ERROR =    Data Len  Error         ", nullptr},
    {kLinkAckAnswerError, " = COMMUNICATION ERROR =    Recv ACK or NAK         ", nullptr},
    {kLinkCrcError, " = COMMUNICATION ERROR =    CRC Check Error         ", nullptr},
    {kLinkAnswerError, nullptr, " = COMMUNICATION ERROR =    Recv Time Out         "},
    {kLinkAckSendError, nullptr, " = COMMUNICATION ERROR =    ACK Send Error        "},
    {kLinkEscReadError, nullptr, " = COMMUNICATION ERROR =    ESC Recv Error          "},
    {kLinkEscMissing, nullptr, " = COMMUNICATION ERROR =    ESC Not Recv             "},
    {kLinkReceiveError, " = COMMUNICATION ERROR =    Data Read Error         ", nullptr},
};

const char* TextOf(Exchange exchange, int code) {
  for (const ErrorText& t : kTexts) {
    if (t.code == code) return exchange == Exchange::kSingle ? t.single : t.ack;
  }
  return nullptr;
}

// The close mode of each failure: none before a connection exists, 3 once there is one.
int CloseModeOf(int code) {
  if (code == kLinkSocketError) return 0;
  if (code == kLinkStartError || code == kLinkConnectError) return 1;
  return 3;
}

// Everything one secured exchange holds; every buffer is wiped on every exit.
struct SecureWork {
  explicit SecureWork(size_t wrapped_size) : wrapped(wrapped_size) {}
  WipedBuffer received{kPlainWorkBuffer};
  WipedBuffer work{kPlainWorkBuffer};
  WipedBuffer wrapped;
  WipedArray<kSessionKeyBuffer> session_key;
  uint8_t* key() { return session_key.bytes; }
};

// Where an exchange reports its failures.
struct ExitTo {
  Exchange exchange;
  RequestContext* ctx;
  uint8_t* answer;
  size_t capacity;
};

// The error exit: the exchange's text into the answer area, the RSA object freed, the socket
// closed by mode (by default the failure's own). Returns code.
int Fail(const ExitTo& to, int code, int mode = -1) {
  const char* text = TextOf(to.exchange, code);
  return Link_FailIfSecure(code, text == nullptr ? "" : text, to.answer, to.capacity, to.ctx,
                           mode < 0 ? CloseModeOf(code) : mode);
}

struct KeyWaits {
  int key_ms;
  int ack_ms;
  int ack_count;
};

bool AllAck(const uint8_t* p, int count) {
  for (int i = 0; i < count; ++i) {
    if (p[i] != kAck) return false;
  }
  return true;
}

// Where the bytes tell their own end, a receive ends as soon as they are all in; where they do
// not, and for bytes that never complete, it ends on the pause as before.

// The host's key blob: two parts, each "%04d" of its byte count (0..kRsaPartMax) and the bytes.
bool KeyBlobComplete(const uint8_t* p, int n, const void* /*context*/) {
  if (n < 4) return false;
  const int modulus = Link_FourDigits(p);
  if (modulus < 0 || modulus > kRsaPartMax || n < 8 + modulus) return false;
  const int exponent = Link_FourDigits(p + 4 + modulus);
  return exponent >= 0 && exponent <= kRsaPartMax && n >= 8 + modulus + exponent;
}

// The acknowledgement of the session key: the exchange's count of ACK bytes (context), all in.
// Anything else (fewer, or another byte among them) waits for the pause.
bool AcksComplete(const uint8_t* p, int n, const void* count) {
  const int want = *static_cast<const int*>(count);
  return n >= want && AllAck(p, want);
}

// The answer of the single exchange: four digits, then whole cipher blocks of the tag,
// "%04d" of the data length L (1..kPacketMaxData), the data and the CRC-32. The first block
// tells L; the answer is whole once 4 + 8 * ceil((L + 12) / 8) bytes are in (context: the
// session key).
bool AnswerComplete(const uint8_t* p, int n, const void* key) {
  if (n < 12) return false;
  WipedArray<8> cipher;
  WipedArray<8> block;
  std::memcpy(cipher.bytes, p + 4, 8);  // the codec wipes what it reads
  Des3Codec_Crypt('D', static_cast<const uint8_t*>(key), cipher.bytes, 8, block.bytes);
  int length = 0;
  for (int i = 4; i < 8; ++i) {
    if (block.bytes[i] < '0' || block.bytes[i] > '9') return false;
    length = length * 10 + (block.bytes[i] - '0');
  }
  return length > 0 && length <= kPacketMaxData && n - 4 >= (length + 12 + 7) / 8 * 8;
}

// Connects, takes the host's key, sends the wrapped session key and checks the host's ACKs:
// 0, or the LinkErrorCode of the failing step.
int KeyExchange(RequestContext* ctx, const char* address, int port, const KeyWaits& waits,
                SecureWork* w) {
  ctx->rsa = Rsa_New();
  const int connected = Link_Connect(ctx, address, port);
  if (connected != 0) return connected;

  const int blob = Link_RecvUntil(ctx->socket, w->received.data(), kPlainWorkBuffer, waits.key_ms,
                                  KeyBlobComplete, nullptr);
  if (blob < 0) return kLinkKeyReadError;
  if (Rsa_ImportPublic(w->received.data(), static_cast<size_t>(blob), ctx->rsa) != 0 ||
      Rsa_MakeSessionKey(w->key()) != 0)
    return kLinkRsaError;
  const int wrapped =
      Rsa_PublicEncrypt(ctx->rsa, w->key(), 16, w->wrapped.data(), w->wrapped.size());
  if (wrapped <= 0) return kLinkRsaError;
  if (Link_SendRaw(ctx->socket, w->wrapped.data(), wrapped) != wrapped) return kLinkKeySendError;

  std::memset(w->received.data(), 0, w->received.size());
  if (Link_RecvUntil(ctx->socket, w->received.data(), kPlainWorkBuffer, waits.ack_ms,
                     AcksComplete, &waits.ack_count) < 0)
    return kLinkAckReadError;
  if (!AllAck(w->received.data(), waits.ack_count)) return kLinkAckBytesError;
  return 0;
}

// The data length field of an answer in the single exchange: four characters, each minus '0'.
int WeightedDigits(const uint8_t* p) {
  int value = 0;
  for (int i = 0; i < 4; ++i) value = value * 10 + (static_cast<int8_t>(p[i]) - '0');
  return value;
}

uint32_t StoredCrc(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The request length: the given one, or the text's (bounded by the largest packet).
int RequestLength(const uint8_t* request, int length) {
  if (length != 0 || request == nullptr) return length;
  return static_cast<int>(strnlen(reinterpret_cast<const char*>(request), kPacketMaxData + 1));
}

bool BadArguments(const RequestContext* ctx, const char* tag, const uint8_t* request, int length,
                  const uint8_t* answer, size_t capacity) {
  return ctx == nullptr || tag == nullptr || answer == nullptr || capacity == 0 ||
         (request == nullptr && length != 0);
}

}  // namespace

int Link_ExchangeSecure(RequestContext* ctx, const char* tag, const uint8_t* request, int length,
                        uint8_t* answer, size_t answer_capacity, const char* address, int port,
                        int ack_wait_ms) {
  if (BadArguments(ctx, tag, request, length, answer, answer_capacity)) return kLinkSendError;
  const ExitTo report{Exchange::kSingle, ctx, answer, answer_capacity};
  // A request that one packet cannot carry is refused before anything happens.
  length = RequestLength(request, length);
  if (request == nullptr || length < 0 || length > kPacketMaxData)
    return Fail(report, kLinkSendError, 1);
  if (Link_WinsockStart() != 0) return Fail(report, kLinkStartError);

  const hooks::LinkWaits& waits = hooks::Link_Waits();
  SecureWork w(1024);
  const int ack_ms = (ack_wait_ms == 0 || ack_wait_ms > 60000) ? waits.secure_ack_ms : ack_wait_ms;
  const int step = KeyExchange(ctx, address, port, {waits.secure_key_ms, ack_ms, 3}, &w);
  if (step != 0) return Fail(report, step);
  if (Link_SendPacket(ctx->socket, tag, w.key(), request, length) < 0)
    return Fail(report, kLinkSendError);
  ctx->in_flight = 1;

  uint8_t* received = w.received.data();
  std::memset(received, 0, w.received.size());
  const int n = Link_RecvUntil(ctx->socket, received, kPlainWorkBuffer, waits.secure_answer_ms,
                               AnswerComplete, w.key());
  if (n == kLinkRecvTooLong) return Fail(report, kLinkLengthError);
  if (n < 4) return Fail(report, kLinkReceiveError);
  // The answer's four digits are not read.
  uint8_t* plain = w.work.data();
  const int deciphered = Des3Codec_Crypt('D', w.key(), received + 4, n - 4, plain);
  const int data_length = WeightedDigits(plain + 4);
  // The CRC-32 behind the data must lie inside the deciphered block.
  if (data_length <= 0 || data_length + 12 > deciphered) return Fail(report, kLinkLengthError);
  if (plain[8] == kNak || plain[8] == kAck) return Fail(report, kLinkAckAnswerError);
  const uint32_t crc = Crc32_Update(0, plain, static_cast<uint32_t>(8 + data_length));
  if (crc != StoredCrc(plain + 8 + data_length)) return Fail(report, kLinkCrcError);
  if (static_cast<size_t>(data_length) > answer_capacity) return Fail(report, kLinkLengthError);

  Link_CloseSecure(ctx, 3);
  ctx->in_flight = 0;
  std::memcpy(answer, plain + 8, static_cast<size_t>(data_length));
  return data_length;
}

int Link_ExchangeSecureAck(RequestContext* ctx, const char* tag, const uint8_t* request,
                           int length, uint8_t* answer, size_t answer_capacity,
                           const char* address, int port, int ack_wait_ms) {
  if (BadArguments(ctx, tag, request, length, answer, answer_capacity)) return kLinkSendError;
  const ExitTo report{Exchange::kAck, ctx, answer, answer_capacity};
  if (length < 0 || length > kPacketMaxData) return Fail(report, kLinkSendError, 1);
  // On this platform sockets need no start-up; a failed one would show at the socket.
  Link_WinsockStart();

  const hooks::LinkWaits& waits = hooks::Link_Waits();
  SecureWork w(2048);
  const int ack_ms = ack_wait_ms == 0 ? waits.ack_ack_ms : ack_wait_ms;
  const int step = KeyExchange(ctx, address, port, {waits.ack_key_ms, ack_ms, 6}, &w);
  if (step != 0) return Fail(report, step);
  const uint8_t* key = w.key();
  if (Link_SendPacket(ctx->socket, tag, key, request, length) < 0) return Fail(report, kLinkSendError);

  // The host's reply: ACK, or NAK for a resend (two at most).
  uint8_t* reply = w.received.data();
  int reply_length = 0;
  for (int resends = 0;; ++resends) {
    std::memset(reply, 0, w.received.size());
    reply_length = Link_RecvPackets(ctx->socket, 0, key, reply, kPlainWorkBuffer, waits.ack_reply_ms);
    if (reply_length == kLinkRecvTooLong) return Fail(report, kLinkAnswerError);
    if (reply_length < 0) return Fail(report, kLinkReplyReadError);
    if (reply[0] == kAck) break;
    if (reply[0] != kNak) return Fail(report, kLinkReplyError);
    if (resends == 2) return Fail(report, kLinkNakError);
    if (Link_SendPacket(ctx->socket, tag, key, request, length) < 0)
      return Fail(report, kLinkResendError);
  }

  // The answer: inline in the reply from its STX on, or in the packets that follow.
  const uint8_t* answer_data = nullptr;
  int answer_length = 0;
  const int stx = Str_FindNth(reply, reply_length - 1, kStx, 1);
  if (stx > 0) {
    answer_data = reply + stx - 1;
    answer_length = reply_length - (stx - 1);
  } else {
    uint8_t* packets = w.work.data();
    answer_length = Link_RecvPackets(ctx->socket, 0, key, packets, kPlainWorkBuffer, waits.ack_answer_ms);
    if (answer_length < 0) return Fail(report, kLinkAnswerError);
    answer_data = packets;
  }
  if (static_cast<size_t>(answer_length) > answer_capacity) return Fail(report, kLinkAnswerError);
  std::memcpy(answer, answer_data, static_cast<size_t>(answer_length));

  const uint8_t acks[6] = {kAck, kAck, kAck, kAck, kAck, kAck};
  if (Link_SendPacket(ctx->socket, tag, key, acks, sizeof acks) < 0)
    return Fail(report, kLinkAckSendError);
  uint8_t* closing = w.received.data();
  std::memset(closing, 0, w.received.size());
  if (Link_RecvPackets(ctx->socket, 0, key, closing, kPlainWorkBuffer, waits.ack_esc_ms) < 0)
    return Fail(report, kLinkEscReadError);
  if (closing[0] != kEsc || closing[1] != kEsc || closing[2] != kEsc)
    return Fail(report, kLinkEscMissing);

  Link_CloseSecure(ctx, 3);
  ctx->in_flight = 0;
  return answer_length;
}

}  // namespace vork
