// Exported entry points of the key=value approval road and its reversals.
#include <cstdint>

#include "txn/kv_exchange.h"
#include "vork.h"

namespace {

// Views the caller's char buffer as bytes without copying, so what the inner function writes
// through the pointer lands directly in the caller's memory.
uint8_t* Bytes(char* p) { return reinterpret_cast<uint8_t*>(p); }

}  // namespace

extern "C" {

VORK_API int VORK_CALL Vork_Approval(int req_type, const char* request, int request_length, char* sign_hex,
                                     const char* emv_hex, int res_type, char* answer_out, char* msg_out,
                                     const char* ip, int port, int link_type, const char* terminal_id,
                                     const char* tr_no) {
  if (answer_out == nullptr || msg_out == nullptr) return vork::kCallRequestError;
  return vork::Vork_ApprovalImpl(req_type, request, request_length, sign_hex, emv_hex, res_type,
                                 Bytes(answer_out), msg_out, ip, port, link_type, terminal_id,
                                 tr_no, nullptr);
}

VORK_API int VORK_CALL Vork_Approval_BIN(int req_type, const char* request, int request_length,
                                         char* sign_hex, const char* emv_hex, int res_type, char* answer_out,
                                         char* msg_out, const char* ip, int port, int link_type,
                                         const char* terminal_id, const char* tr_no) {
  if (answer_out == nullptr || msg_out == nullptr) return vork::kCallRequestError;
  return vork::Vork_Approval_BINImpl(req_type, request, request_length, sign_hex, emv_hex, res_type,
                                     Bytes(answer_out), msg_out, ip, port, link_type, terminal_id,
                                     tr_no);
}

VORK_API int VORK_CALL Vork_Approval_Barcode(int req_type, const char* request, int request_length,
                                             char* sign_hex, const char* emv_hex, int res_type,
                                             char* answer_out, char* msg_out, const char* ip, int port,
                                             int link_type, const char* terminal_id, const char* tr_no) {
  if (answer_out == nullptr || msg_out == nullptr) return vork::kCallRequestError;
  return vork::Vork_Approval_BarcodeImpl(req_type, request, request_length, sign_hex, emv_hex,
                                         res_type, Bytes(answer_out), msg_out, ip, port, link_type,
                                         terminal_id, tr_no);
}

VORK_API int VORK_CALL Vork_Approval_LPAY(const char* telegram, int length, char* sign_hex,
                                          const char* /*reserved*/, char* answer_out, char* msg_out,
                                          const char* ip, int port, int link_type, const char* tr_no) {
  if (answer_out == nullptr || msg_out == nullptr) return vork::kCallRequestError;
  return vork::Vork_Approval_LPAYImpl(reinterpret_cast<const uint8_t*>(telegram), length, sign_hex,
                                      Bytes(answer_out), msg_out, ip, port, link_type, tr_no);
}

VORK_API int VORK_CALL Vork_GetTRNO(const char* terminal_id, char* tr_no_out) {
  if (tr_no_out == nullptr) return -1;
  return vork::Vork_GetTRNOImpl(terminal_id, tr_no_out);
}

VORK_API int VORK_CALL Vork_RollBack(char* msg_out, const char* ip, int port, int link_type,
                                     const char* terminal_id) {
  if (msg_out == nullptr) return -1;
  return vork::Vork_RollBackImpl(msg_out, ip, port, link_type, terminal_id);
}

VORK_API int VORK_CALL Vork_RollBackA(char* msg_out, const char* ip, int port, int link_type,
                                      const char* terminal_id, const char* tr_no) {
  if (msg_out == nullptr) return -1;
  return vork::Vork_RollBackAImpl(msg_out, ip, port, link_type, terminal_id, tr_no);
}

}  // extern "C"
