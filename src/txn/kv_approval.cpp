// The key=value approval family: Vork_Approval (with its automatic reversal), Vork_Approval_BIN
// (a random port, no reversal) and Vork_Approval_LPAY (a finished telegram under "LPAY").
//
// A request comes as a finished telegram (REQTYPE 1), a fixed request record (2) or key=value
// text (3, 4 general; 6 oil-station); the builders of the telegram area make the telegram, the
// CRC-16 closes it and the driver sends it. The answer goes back raw (RESTYPE 1), as a fixed
// record (2) or as tag=value text (3, 4, 6).
#include <algorithm>
#include <cstring>
#include <string_view>

#include "link/link.h"
#include "state/ini_keys.h"
#include "state/state.h"
#include "telegram/answer.h"
#include "telegram/request.h"
#include "telegram/shop_request.h"
#include "txn/kv_exchange.h"
#include "txn/kv_road.h"
#include "txn/secure_paths.h"

namespace vork {
namespace {

using kv::Text;

enum class Road { kApproval, kBin };

// Every telegram of the road is built in one area of the builders' size; the finished telegram
// (STX through ETX) leaves room for its CRC-16 in it.
constexpr size_t kTelegramArea = kTelegramAreaCapacity;
constexpr int kTelegramMax = static_cast<int>(kTelegramAreaCapacity - kTrailerRoom);
constexpr int kLastMaskedApproval = 163;
constexpr int kLastMaskedBin = 63;

// The request types whose builders report the sign bytes they appended.
bool IsBuiltFromText(int req_type) { return req_type == 3 || req_type == 4 || req_type == 6; }

// The layout of the telegram a request type builds (a finished telegram tells its own).
KvLayout LayoutOf(int req_type) {
  switch (req_type) {
    case 2:
      return KvLayout::kFixed;
    case 3:
    case 4:
      return KvLayout::kGeneral;
    case 6:
      return KvLayout::kOil;
    default:
      return KvLayout::kUnknown;
  }
}

// The response type: 1, 2, 3, 4 and 6 as given; 5 and anything else the request type.
int ResponseType(int res_type, int req_type) {
  return (res_type >= 1 && res_type <= 6 && res_type != 5) ? res_type : req_type;
}

// The decoded sign bytes of sign_hex over the telegram from its first ETX on, then ETX: the new
// length, or -1 when the telegram has no ETX or the bytes do not fit. Logs "[SDAT]".
int InsertSignBytes(uint8_t* telegram, int length, const char* sign_hex) {
  const uint8_t* etx =
      static_cast<const uint8_t*>(std::memchr(telegram, kv::kEtx, static_cast<size_t>(length)));
  if (etx == nullptr) return -1;
  const int at = static_cast<int>(etx - telegram);
  const int text = static_cast<int>(std::strlen(sign_hex));
  const int count = (text - (sign_hex[0] == '$' ? 1 : 0)) / 2;
  if (at + count + 1 > kTelegramMax) return -1;
  WipedBuffer bytes(static_cast<size_t>(count) + 1);
  Hex_ToBytes(sign_hex, text, bytes.data());
  Log_Write("[SDAT][%s]", bytes.chars());
  std::memcpy(telegram + at, bytes.data(), static_cast<size_t>(count));
  telegram[at + count] = kv::kEtx;
  const int new_length = at + count + 1;
  if (new_length < length)
    Mem_Wipe(telegram + new_length, static_cast<size_t>(length - new_length));
  return new_length;
}

// A finished telegram of the POS (length bytes) into the area, with the sign bytes before its
// ETX when there are any: the telegram length, or -1.
int TakeTelegram(const uint8_t* request, int length, const char* sign_hex, uint8_t* telegram) {
  if (request == nullptr || length < 1 || length > kTelegramMax) return -1;
  std::memcpy(telegram, request, static_cast<size_t>(length));
  if (sign_hex == nullptr || sign_hex[0] == '\0') return length;
  return InsertSignBytes(telegram, length, sign_hex);
}

// Field 11 or 12 of the telegram is exactly "Y": the telegram asks for sign data.
bool AsksForSignData(const uint8_t* telegram, int length) {
  for (int field : {11, 12}) {
    const int fs = kv::FsIndex(telegram, length, field);
    if (fs >= 0 && fs + 2 < length && telegram[fs + 1] == 'Y' && telegram[fs + 2] == kv::kFs) {
      return true;
    }
  }
  return false;
}

// The outputs of one approval of the family.
struct Outputs {
  uint8_t* answer;
  char* msg;
  int* answer_length;
};

int Fail(const Outputs& out, int result, const char* text) {
  kv::PutMessage(out.msg, text);
  Log_Write("[ERR ][%d]%s", result, text);
  return result;
}

void PutAnswer(const Outputs& out, const void* bytes, size_t n, size_t capacity) {
  const size_t count = std::min(n, capacity);
  std::memcpy(out.answer, bytes, count);
  if (out.answer_length != nullptr) *out.answer_length = static_cast<int>(count);
}

// The answer for the POS by response type; the parsed forms log their masked copy.
void PutResponse(const Outputs& out, int type, const uint8_t* answer, int length,
                 std::string_view pos_tran_no) {
  if (type == 1) {
    PutAnswer(out, answer, static_cast<size_t>(length), kKvAnswerCapacity);
    return;
  }
  WipedBuffer clear(kKvAnswerCapacity);
  WipedBuffer masked(kKvAnswerCapacity + 1);
  int n = -1;
  const size_t len = static_cast<size_t>(length);
  if (type == 2) {
    n = Tlg_ParseFixedResponse(answer, len, clear.chars(), masked.chars(), kKvAnswerCapacity);
  } else if (type == 3 || type == 4) {
    n = Tlg_ParseTaggedResponse(answer, len, type, clear.chars(), masked.chars(), kKvAnswerCapacity,
                                pos_tran_no);
  } else if (type == 6) {
    n = Tlg_ParseOilResponse(answer, len, kLabelTags, clear.chars(), masked.chars(),
                             kKvAnswerCapacity);
  }
  if (n < 0) return;
  PutAnswer(out, clear.data(), static_cast<size_t>(n), kKvAnswerCapacity);
  kv::MaskChainItems(masked.chars(), static_cast<size_t>(n));
  Log_Write("[OUT ][%s]", masked.chars());
}

// Vork_Approval and Vork_Approval_BIN, which differ in the steps that Road names.
int RunApproval(Road road, int req_type, const char* request, int request_length, char* sign_hex,
                const char* emv_hex, int res_type, const Outputs& out, const char* ip, int port,
                int link_type, const char* terminal_id, const char* tr_no) {
  Paths_Init();
  if (out.answer_length != nullptr) *out.answer_length = 0;
  std::memset(out.msg, 0, kKvMessageCapacity);
  char section[kKvSectionCapacity];
  const bool safe_section = Txn_FormSection(terminal_id, section);

  if (road == Road::kApproval) {
    // The section names the reversal's files: an id that cannot name them touches nothing.
    if (!safe_section) return Fail(out, kCallRequestError, kTextRequestError);
    // The automatic reversal of a request that may have reached the host.
    char autor[kIniReadCapacity] = {};
    Ini_ReadString(section, ini::kAutoReversal, Paths().ini_path, autor);
    if (std::strncmp(autor, "YES", 3) == 0) {
      WipedArray<kKvMessageCapacity> text;
      bool nothing_stored = false;
      const int rolled =
          kv::RollBackSection(text.chars(), ip, port, link_type, terminal_id, &nothing_stored);
      // Only a section with nothing stored (or a reversal the host answered) lets the request
      // go on: a failed reversal, also one refused with a single NAK byte, stays armed.
      if (rolled < 0 && !nothing_stored) {
        kv::PutMessage(out.msg, text.chars());
        return rolled;
      }
    }
    Ini_WriteString(section, ini::kAutoReversal, Paths().ini_path, "NO");
  }

  {
    WipedBuffer copy(kv::kRequestLogCapacity);
    kv::RequestLogCopy(req_type, request, request_length,
                       road == Road::kApproval ? kLastMaskedApproval : kLastMaskedBin,
                       copy.chars());
    Log_Write("%s", "");
    Log_Write("[IN  ][REQTYPE:%d][RESTYPE:%d][%s]", req_type, res_type, copy.chars());
  }
  Log_Write("[VER ][%s]", kLibraryVersionText);

  // A finished telegram is read no further than the length given with it; text requests end
  // at their NUL. A negative length is refused below as a telegram that cannot be sent.
  const int looked_at = req_type == 1 && request_length >= 0
                            ? std::min(request_length, kKvShortestRequest)
                            : kKvShortestRequest;
  const bool no_request = request == nullptr;
  request = Text(request);
  if (road == Road::kApproval) {
    if (strnlen(request, static_cast<size_t>(looked_at)) < kKvShortestRequest) {
      return Fail(out, kCallShortRequest, kTextShortRequest);
    }
    if (req_type == 1 && static_cast<uint8_t>(request[0]) != kv::kStx) {
      return Fail(out, kCallRequestError, kTextRequestError);
    }
  }
  if (sign_hex != nullptr) Str_TrimRight(sign_hex);
  const char* sign = Text(sign_hex);

  WipedBuffer telegram(kTelegramArea);
  char terminal_out[kTerminalIdOutSize] = {};
  char pos_tran_no[kPosTranNoOutSize] = {};
  int sign_count = 0;
  int length = 0;
  switch (req_type) {
    case 1:
      // A null request has no bytes to send, whatever length came with it.
      length = no_request ? -1
                          : TakeTelegram(reinterpret_cast<const uint8_t*>(request),
                                         request_length, sign, telegram.data());
      break;
    case 2:
      length = Tlg_BuildFixedRequest(request, sign, emv_hex, telegram.data(), kTelegramArea,
                                     terminal_out, section);
      break;
    case 3:
    case 4:
      length = Tlg_BuildTaggedRequest(request, sign, emv_hex, telegram.data(), kTelegramArea,
                                      terminal_out, &sign_count, section, pos_tran_no);
      break;
    case 6:
      length = Tlg_BuildOilRequest(request, sign, emv_hex, telegram.data(), kTelegramArea,
                                   terminal_out, &sign_count, section);
      break;
    default:
      return Fail(out, kCallRequestTypeError, kTextRequestTypeError);
  }
  if (length == kTlgLocalAnswer) {
    if (road == Road::kBin) return Fail(out, kCallRequestDataError, kTextRequestDataError);
    // A BC-card QR request: the builder left its own answer text in the area.
    const size_t n = strnlen(telegram.chars(), kTelegramArea);
    if (n > kKvAnswerCapacity) return Fail(out, kCallRequestError, kTextRequestError);
    PutAnswer(out, telegram.data(), n, kKvAnswerCapacity);
    kv::PutMessage(out.msg, kTextBcQrLocal);
    return 0;
  }
  // A telegram that does not fit its area (or a finished telegram that cannot take its sign
  // bytes) cannot be sent as it stands.
  if (length < 0) return Fail(out, kCallRequestError, kTextRequestError);

  if (AsksForSignData(telegram.data(), length)) {
    const bool signed_by_builder = IsBuiltFromText(req_type) && sign_count > 4;
    if (std::strlen(sign) < 4 && !signed_by_builder) {
      return Fail(out, kCallNoSignData, kTextNoSignData);
    }
  }
  length = Tlg_AppendTrailer(telegram.data(), static_cast<size_t>(length), kTelegramArea,
                             Trailer::kCrc16);
  if (length < 0) return Fail(out, kCallRequestError, kTextRequestError);

  WipedBuffer answer(kKvAnswerCapacity + kLinkNulRoom + 1);
  WipedArray<kKvMessageCapacity> error;
  int r = 0;
  if (road == Road::kApproval) {
    r = Txn_Exchange(telegram.data(), length, answer.data(), kKvAnswerCapacity, error.chars(),
                     kKvMessageCapacity - 1, ip, port, link_type, section, "Y", tr_no,
                     LayoutOf(req_type));
    // The driver armed AUTOR before sending: it stays armed only when the request may have
    // reached the host without its answer coming back.
    if (!kv::MayHaveReachedHost(r)) {
      Ini_WriteString(section, ini::kAutoReversal, Paths().ini_path, "NO");
    }
  } else {
    {
      WipedBuffer copy(static_cast<size_t>(length) + 1);
      Txn_MaskRequestCopy(telegram.data(), length, 'Y', copy.chars(), copy.size(),
                          LayoutOf(req_type));
      Log_Write("[SEND][%s]", copy.chars());
    }
    r = Txn_ExchangeRandomPort(telegram.data(), length, answer.data(),
                               kKvAnswerCapacity + (link_type == 1 ? kLinkNulRoom : 0),
                               error.chars(), kKvMessageCapacity - 1, ip, port, 10, link_type,
                               "DSC ");
    if (r > 0) {
      WipedBuffer copy(static_cast<size_t>(r) + 1);
      Txn_MaskAnswerCopy(answer.data(), r, copy.chars(), copy.size());
      Log_Write("[RECV][%d][%s]", r, copy.chars());
    } else {
      Log_Write("[RECV][%d][%s]", r, r < 0 ? answer.chars() : "");
    }
  }

  if (r < 0) return Fail(out, r, r == kLinkReceiveError ? kTextDataReadError : error.chars());
  if (r <= 6) {
    kv::PutMessage(out.msg, kTextHostDenied);
    Log_Write("[ERR ][%s]", kTextHostDenied);
    return r;
  }
  if (road == Road::kApproval && answer.data()[0] != kv::kStx && link_type != 0) {
    PutAnswer(out, answer.data(), static_cast<size_t>(r), kKvAnswerCapacity);
    kv::PutMessage(out.msg, kTextSecureTypeError);
    Log_Write("[ERR ][%s]", kTextSecureTypeError);
    return r;
  }

  PutResponse(out, ResponseType(res_type, req_type), answer.data(), r,
              std::string_view(pos_tran_no, strnlen(pos_tran_no, sizeof pos_tran_no)));

  if (road == Road::kBin) {
    out.msg[0] = ' ';
    return 0;
  }
  const int code = kv::AnswerCode(answer.data(), r);
  if (code > 0) {
    // The host refused: the request needs no reversal. A record that cannot be deleted is
    // reported in the log; the host's code stays the result.
    const bool deleted = Rdat_Delete(section);
    Log_Write("[VORK][%s][To delete R transactions due to Host denied.]", section);
    if (!deleted) Log_Write("[ERR ][%d]%s", kCallRdataDeleteError, kTextRdataDeleteError);
    kv::PutHostMessage(answer.data(), r, out.msg, kKvMessageCapacity - 1);
    Log_Write("[ERR ][%d][%s]", code, out.msg);
    return code;
  }
  // An approval: the reversal stays stored until a rollback or the next approval.
  out.msg[0] = ' ';
  return 0;
}

}  // namespace

int Vork_ApprovalImpl(int req_type, const char* request, int request_length, char* sign_hex,
                      const char* emv_hex, int res_type, uint8_t* answer_out, char* msg_out,
                      const char* ip, int port, int link_type, const char* terminal_id,
                      const char* tr_no, int* answer_length) {
  return RunApproval(Road::kApproval, req_type, request, request_length, sign_hex, emv_hex,
                     res_type, Outputs{answer_out, msg_out, answer_length}, ip, port, link_type,
                     terminal_id, tr_no);
}

int Vork_Approval_BINImpl(int req_type, const char* request, int request_length, char* sign_hex,
                          const char* emv_hex, int res_type, uint8_t* answer_out, char* msg_out,
                          const char* ip, int port, int link_type, const char* terminal_id,
                          const char* tr_no) {
  return RunApproval(Road::kBin, req_type, request, request_length, sign_hex, emv_hex, res_type,
                     Outputs{answer_out, msg_out, nullptr}, ip, port, link_type, terminal_id,
                     tr_no);
}

int Vork_Approval_LPAYImpl(const uint8_t* telegram, int length, char* sign_hex, uint8_t* answer_out,
                           char* msg_out, const char* ip, int port, int link_type,
                           const char* tr_no) {
  Paths_Init();
  std::memset(msg_out, 0, 4);
  Ini_WriteString("VORK", ini::kAutoReversal, Paths().ini_path, "NO");
  const char* text = telegram == nullptr ? "" : reinterpret_cast<const char*>(telegram);
  {
    WipedBuffer copy(kv::kRequestLogCapacity);
    kv::RequestLogCopy(1, text, length, kLastMaskedBin, copy.chars());
    Log_Write("%s", "");
    Log_Write("[IN  ][REQTYPE:%d][RESTYPE:%d][%s]", 1, 1, copy.chars());
  }
  Log_Write("[VER ][%s]", kLibraryVersionText);
  const Outputs out{answer_out, msg_out, nullptr};
  // Never read past the length the POS gave (a negative one is refused below).
  const int looked_at = length < 0 ? kKvShortestRequest : std::min(length, kKvShortestRequest);
  if (strnlen(text, static_cast<size_t>(looked_at)) < kKvShortestRequest) {
    kv::PutMessage(msg_out, kTextShortRequest);
    return kCallShortRequest;
  }
  if (sign_hex != nullptr) Str_TrimRight(sign_hex);

  // The telegram goes with the trailer the POS gave it (none after an insertion).
  WipedBuffer copy(kTelegramArea);
  const int n = TakeTelegram(telegram, length, Text(sign_hex), copy.data());
  if (n < 0) return Fail(out, kCallRequestError, kTextRequestError);

  WipedBuffer answer(kLpayAnswerCapacity + 1);
  WipedArray<kKvMessageCapacity> error;
  const int r = Txn_Exchange(copy.data(), n, answer.data(), kLpayAnswerCapacity, error.chars(),
                             kKvMessageCapacity - 1, ip, port, link_type, "", "L", tr_no);
  if (r < 0) {
    if (kv::MayHaveReachedHost(r)) {
      Ini_WriteString("VORK", ini::kAutoReversal, Paths().ini_path, "YES");
    }
    return Fail(out, r, r == kLinkReceiveError ? kTextDataReadError : error.chars());
  }
  if (r <= 6) {
    kv::PutMessage(msg_out, kTextHostDenied);
    Log_Write("[ERR ][%s]", kTextHostDenied);
    return r;
  }
  PutAnswer(out, answer.data(), static_cast<size_t>(r), kLpayAnswerCapacity);
  if (answer.data()[0] != kv::kStx && link_type != 0) {
    kv::PutMessage(msg_out, kTextSecureTypeError);
    Log_Write("[ERR ][%s]", kTextSecureTypeError);
    return r;
  }
  msg_out[0] = ' ';
  return 0;
}

}  // namespace vork
