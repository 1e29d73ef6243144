// The general request telegram of the key=value road: the header, the terminal field and the
// body of the general layout (layout.cpp), the EmvBlock and the sign bytes, built in one
// telegram area that leaves room for the CRC-16 behind the ETX.
#include <cstring>
#include <string_view>

#include "state/state.h"
#include "telegram/bc_qr.h"
#include "telegram/fields.h"
#include "telegram/request.h"

namespace vork {
namespace {

std::string_view Arg(const char* text) {
  return text != nullptr ? std::string_view(text) : std::string_view();
}

}  // namespace

int Tlg_BuildTaggedRequest(const char* request, const char* sign_hex, const char* emv_hex,
                           uint8_t* out, size_t out_size, char* terminal_id_out,
                           int* sign_length_out, const char* ini_section,
                           char* pos_tran_no_out) {
  if (sign_length_out != nullptr) *sign_length_out = 0;
  if (out == nullptr) out_size = 0;

  RequestDictionary dict;  // wiped whole when it goes out of scope
  Fld_InitRequestTable(dict);
  Fld_ParseRequestText(dict, request);

  const int qr = Tlg_BcQrLocalAnswer(dict, reinterpret_cast<char*>(out), out_size);
  if (qr == 0 || qr == kTlgNoRoom) {
    Fld_WipeCardValues(dict);
    return qr == 0 ? kTlgLocalAnswer : kTlgNoRoom;
  }

  const TelegramClock clock = Tlg_ReadClock();
  char message_number[5];
  Tlg_ReadMessageNumber(ini_section, message_number);
  FieldValues values;
  Tlg_ResolveFields(dict, values);
  values.slot[kSlotTime] = clock.hhmmss;
  values.slot[kSlotMessageNumber] = message_number;

  WipedArray<kTelegramAreaCapacity> area;
  TelegramWriter w = Tlg_AreaWriter(area.bytes, out_size);
  char terminal_id[kTerminalIdOutSize];
  Tlg_WriteHead(w, Tlg_RequestHeader(), values);
  Tlg_WriteTerminalField(w, Tlg_TerminalFieldHead(), Tlg_GeneralTerminalTail(), values,
                         terminal_id);
  Tlg_WriteBody(w, Tlg_BodyHead(), values);
  Tlg_WriteBody(w, Tlg_GeneralBodyTail(), values);

  const std::string_view emv = Tlg_ChooseEmvHex(Arg(emv_hex), values.slot[req::kEmv]);
  if (!emv.empty()) {
    Tw_PutByte(w, tlg::kFs);
    Tw_PutHex(w, emv);
    Tw_PutByte(w, tlg::kFs);
  }
  // The sign bytes follow the last item or the EmvBlock directly; their count is what the
  // decoder wrote.
  const std::string_view sign =
      Tlg_ChooseSignHex(values.slot[req::kDscYn], Arg(sign_hex), values.slot[req::kSign]);
  const int sign_bytes = sign.empty() ? 0 : Tw_PutHex(w, sign);

  const int length = Tlg_Finish(w);
  if (length < 0) {
    Fld_WipeCardValues(dict);
    return kTlgNoRoom;
  }
  std::memcpy(out, area.bytes, static_cast<size_t>(length));
  Tlg_StoreSwNumber(values.slot[req::kSwNumber]);
  if (terminal_id_out != nullptr) std::memcpy(terminal_id_out, terminal_id, kTerminalIdOutSize);
  const std::string_view pos_tran_no = values.slot[req::kPosTranNo];
  if (pos_tran_no_out != nullptr && !pos_tran_no.empty()) {
    const size_t n = pos_tran_no.size() < kPosTranNoOutSize ? pos_tran_no.size()
                                                            : kPosTranNoOutSize - 1;
    std::memcpy(pos_tran_no_out, pos_tran_no.data(), n);
  }
  if (sign_length_out != nullptr) *sign_length_out = sign_bytes;
  Fld_WipeCardValues(dict);
  return length;
}

}  // namespace vork
