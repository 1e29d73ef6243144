// Pass-through approvals: telegrams that the POS made complete itself, sent over the secured
// link on a port drawn at random from a block of ports, under a fixed or a caller-given service
// tag (Vork_Approval_TCP5, _KFTC, _DMLI, _RSA, _RSA_PORT), and Vork_RSA, which takes its port
// from the rotation of section "VRSA". They keep no reversal and no message number.
//
// A request is bytes of the given length or '$' and hex text; every copy into the work areas is
// bounded, and a request that does not fit is refused before anything is sent.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/link.h"
#include "state/ini_keys.h"
#include "state/state.h"
#include "txn/kv_exchange.h"
#include "txn/passthru.h"

namespace vork {
namespace {

constexpr int kHostDeniedMax = 6;  // answers of at most this many bytes count as refused
constexpr size_t kPassErrorArea = 1024;
constexpr char kRsaSection[] = "VRSA";

const char* Text(const char* s) { return s == nullptr ? "" : s; }

// The ServiceTag of a caller-given tag: its first four characters, a shorter tag padded with
// blanks, "DSC " for none. The caller's text is read no further than its NUL.
void MakeServiceTag(const char* tag, char out[5]) {
  const size_t n = strnlen(Text(tag), 4);
  if (n == 0) {
    std::memcpy(out, "DSC ", 5);
    return;
  }
  std::memcpy(out, "    ", 5);
  std::memcpy(out, tag, n);
}

// The request bytes in area. A request that starts with '$' is hex text of text_length
// characters with the '$' (never read past its NUL); any other is length raw bytes. The byte
// count, or -1 when they do not fit the area or the length is negative.
int RequestBytes(const char* request, int length, size_t text_length, uint8_t* area,
                 size_t capacity) {
  if (request[0] == '$') {
    const size_t count = (text_length > 0 ? text_length - 1 : 0) / 2;
    if (count > capacity) return -1;
    return Hex_ToBytes(request, static_cast<int>(text_length), area);
  }
  if (length < 0 || static_cast<size_t>(length) > capacity) return -1;
  if (length > 0) std::memcpy(area, request, static_cast<size_t>(length));
  return length;
}

// The DMLI suffix behind count request bytes: 'Y', "%04d" of m and m characters of extra when
// the flag starts with 'E' and there is extra data; 'N' otherwise. The new count, or -1 when
// the suffix does not fit the area.
int AppendDmliSuffix(uint8_t* area, int count, const char* flag, const char* extra,
                     int extra_length) {
  const size_t room = kPassRequestArea - static_cast<size_t>(count);
  const bool with_data = Text(flag)[0] == 'E' && extra_length > 0 && Text(extra)[0] != '\0';
  if (!with_data) {
    if (room < 1) return -1;
    area[count] = 'N';
    return count + 1;
  }
  // m is at most the room left, so "%04d" never needs a fifth digit.
  const size_t m = strnlen(extra, std::min(static_cast<size_t>(extra_length), room));
  if (room < 5 + m) return -1;
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04d", static_cast<int>(m));
  area[count] = 'Y';
  std::memcpy(area + count + 1, digits, 4);
  std::memcpy(area + count + 5, extra, m);
  return count + 5 + static_cast<int>(m);
}

// A text with its NUL into the POS's message buffer, at most kPassMessageCapacity bytes.
void PutMessageText(char* msg_out, const char* text) {
  const size_t n = strnlen(text, kPassMessageCapacity - 1);
  std::memcpy(msg_out, text, n);
  msg_out[n] = '\0';
}

enum class Exchange { kBlockOfTen, kRandomPorts };

// How one member of the family differs from the others.
struct Member {
  Exchange exchange;
  const char* tag;  // the ServiceTag, four characters
  int port_count;   // kRandomPorts only
  bool dmli;
  const char* flag;
  const char* extra;
  int extra_length;
};

int RunPassThrough(const Member& member, const char* request, int length, uint8_t* answer_out,
                   char* msg_out, const char* host, int port) {
  Paths_Init();
  std::memset(msg_out, 0, 4);
  request = Text(request);
  // Never read past the length given (a hex text counts its characters in it too); a negative
  // length is refused below as a request that does not fit.
  const int looked_at = length < 0 ? kKvShortestRequest : std::min(length, kKvShortestRequest);
  if (strnlen(request, static_cast<size_t>(looked_at)) < kKvShortestRequest) {
    PutMessageText(msg_out, kTextShortRequest);
    return kCallShortRequest;
  }

  WipedBuffer area(kPassRequestArea);
  WipedBuffer answer(kPassAnswerArea + 1);
  WipedArray<kPassErrorArea> error;
  // The hex text is its length's characters, no further than its NUL.
  const size_t text_length = strnlen(request, static_cast<size_t>(std::max(length, 0)));
  int count = RequestBytes(request, length, text_length, area.data(), kPassRequestArea);
  if (count >= 0 && member.dmli) {
    count = AppendDmliSuffix(area.data(), count, member.flag, member.extra, member.extra_length);
  }
  if (count < 0) {
    PutMessageText(msg_out, kTextSecureSendError);
    return kLinkSendError;
  }

  int r = 0;
  if (member.exchange == Exchange::kBlockOfTen) {
    r = Txn_SecureExchangeRandomPort(area.data(), count, answer.data(), kPassAnswerArea,
                                     error.chars(), kPassErrorArea - 1, host, port, member.tag);
  } else {
    r = Txn_ExchangeRandomPort(area.data(), count, answer.data(), kPassAnswerArea, error.chars(),
                               kPassErrorArea - 1, host, port, member.port_count, 0, member.tag);
  }
  if (r < 0) {
    // The call errors leave their text in the error area, the link its text in the answer.
    const bool call_error = r == kCallNoIpAddress || r == kCallNoPortNumber;
    PutMessageText(msg_out, call_error ? error.chars() : answer.chars());
    return r;
  }
  if (r <= kHostDeniedMax) {
    PutMessageText(msg_out, kTextHostDenied);
    return r;
  }
  std::memcpy(answer_out, answer.data(), static_cast<size_t>(r));
  return r;
}

Member Plain(const char* tag) { return Member{Exchange::kBlockOfTen, tag, 10, false, "", "", 0}; }

}  // namespace

int Vork_Approval_TCP5Impl(const char* request, int length, uint8_t* answer_out, char* msg_out,
                           const char* host, int port) {
  return RunPassThrough(Plain("TCP5"), request, length, answer_out, msg_out, host, port);
}

int Vork_Approval_KFTCImpl(const char* request, int length, uint8_t* answer_out, char* msg_out,
                           const char* host, int port) {
  return RunPassThrough(Plain("KFTC"), request, length, answer_out, msg_out, host, port);
}

int Vork_Approval_DMLIImpl(const char* request, int length, const char* flag, const char* extra,
                           int extra_length, uint8_t* answer_out, char* msg_out,
                           const char* host, int port) {
  Member member = Plain("DMLI");
  member.dmli = true;
  member.flag = flag;
  member.extra = extra;
  member.extra_length = extra_length;
  return RunPassThrough(member, request, length, answer_out, msg_out, host, port);
}

int Vork_Approval_RSAImpl(const char* tag, const char* request, int length, uint8_t* answer_out,
                          char* msg_out, const char* host, int port) {
  return Vork_Approval_RSA_PORTImpl(tag, request, length, answer_out, msg_out, host, port, 10);
}

int Vork_Approval_RSA_PORTImpl(const char* tag, const char* request, int length,
                               uint8_t* answer_out, char* msg_out, const char* host, int port,
                               int port_count) {
  char service_tag[5];
  MakeServiceTag(tag, service_tag);
  Member member = Plain(service_tag);
  member.exchange = Exchange::kRandomPorts;
  member.port_count = port_count;
  return RunPassThrough(member, request, length, answer_out, msg_out, host, port);
}

int Vork_RSAImpl(const char* tag, const char* request, int length, uint8_t* answer_out,
                 const char* host, int port, int port_count) {
  RequestContext ctx;
  RequestContext_Clear(&ctx);
  Paths_Init();
  // A null request has no bytes to send, whatever length came with it.
  const bool no_request = request == nullptr && length > 0;
  request = Text(request);
  char service_tag[5];
  MakeServiceTag(tag, service_tag);

  // Hex text counts by its own length (a text longer than the area is not read to its end);
  // raw bytes are the length given, never more.
  WipedBuffer area(kRsaRequestArea);
  // One character beyond the longest text that fits is enough to refuse it.
  const size_t text_length = request[0] == '$' ? strnlen(request, 2 * kRsaRequestArea + 3) : 0;
  const int count = no_request ? -1
                               : RequestBytes(request, length, text_length, area.data(),
                                              kRsaRequestArea);
  if (count < 0) {
    PutMessageText(reinterpret_cast<char*>(answer_out), kTextSecureSendError);
    return kLinkSendError;
  }

  // The port after CPORT within the block port .. port + port_count - 1, else the first.
  char value[kIniReadCapacity] = {};
  Ini_ReadString(kRsaSection, ini::kRotationPort, Paths().ini_path, value);
  const long long c = std::strtoll(value, nullptr, 10);
  const long long b = port;
  const int used = (b <= c && c < b + port_count - 1) ? static_cast<int>(c + 1) : port;
  char text[16];
  std::snprintf(text, sizeof text, "%d", used);
  Ini_WriteString(kRsaSection, ini::kRotationPort, Paths().ini_path, text);

  return Link_ExchangeSecure(&ctx, service_tag, area.data(), count, answer_out,
                             kRsaAnswerCapacity, Text(host), used, 0);
}

}  // namespace vork
