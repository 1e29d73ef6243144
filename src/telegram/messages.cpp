// The telegram exports' work: the general request telegram with its CRC-16 as hex text for a POS
// that runs its own connection, the host's answer from hex text to TaggedResponse text, and the
// version code. None of them opens a connection, keeps a record or advances a counter.
#include <cstring>

#include "state/state.h"
#include "telegram/answer.h"
#include "telegram/messages.h"
#include "telegram/request.h"
#include "telegram/shop_request.h"

namespace vork {
namespace {

constexpr size_t kHexAreaSize = 9192;
constexpr size_t kAnswerAreaSize = 9192;
static_assert(2 * kTelegramAreaCapacity < kHexAreaSize);
static_assert(2 * kTelegramAreaCapacity <= kMessageSendOutSize);
static_assert(static_cast<size_t>(kMessageRecvMaxHex) / 2 <= kAnswerAreaSize);

}  // namespace

int Vork_MessageSendImpl(const char* request, const char* sign_hex, const char* emv_hex,
                         char* out) {
  if (out == nullptr) return 0;
  WipedArray<kTelegramAreaCapacity> area;
  char terminal_id[kTerminalIdOutSize] = {};
  char pos_tran_no[kPosTranNoOutSize] = {};
  int sign_length = 0;
  // MSGNO of section "VORK", never advanced here.
  const int length = Tlg_BuildTaggedRequest(request, sign_hex, emv_hex, area.bytes,
                                            kTelegramAreaCapacity, terminal_id, &sign_length, "",
                                            pos_tran_no);
  if (length < 0) return length;  // a BC-card QR request answered locally, or no room
  const int with_crc = Tlg_AppendTrailer(area.bytes, static_cast<size_t>(length),
                                         kTelegramAreaCapacity, Trailer::kCrc16);
  if (with_crc < 0) return with_crc;
  WipedBuffer hex(kHexAreaSize);
  Hex_FromBytes(area.bytes, with_crc, hex.chars());
  std::memcpy(out, hex.chars(), 2 * static_cast<size_t>(with_crc));
  return 2 * with_crc;
}

int Vork_MessageRecvImpl(const char* hex, int hex_length, char* out) {
  if (hex == nullptr || out == nullptr || hex_length < 0 || hex_length > kMessageRecvMaxHex) {
    return 0;
  }
  // Hex text holds no zero byte: the text ends at the first one, even when the length says more.
  const size_t digits = strnlen(hex, static_cast<size_t>(hex_length));
  WipedBuffer answer(kAnswerAreaSize);
  Hex_DecodePairs(hex, static_cast<int>(digits), answer.data());
  // The trailer after the ETX is decoded with the rest and passed over by the parser.
  const int n = Tlg_ParseTaggedResponse(answer.data(), digits / 2, kLabelTags, out, nullptr,
                                        kTaggedResponseCapacity, {});
  return n > 0 ? n : 0;
}

int Vork_GetVersionImpl(char* out) {
  if (out == nullptr) return 0;
  std::memcpy(out, kLibraryVersionCode, sizeof kLibraryVersionCode);
  return static_cast<int>(sizeof kLibraryVersionCode - 1);
}

}  // namespace vork
