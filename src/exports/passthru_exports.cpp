// Exported entry points of the pass-through approvals, Vork_RSA, the sign upload and the
// approvals with a signature image.
#include <cstdint>

#include "link/link.h"
#include "txn/kv_exchange.h"
#include "txn/passthru.h"
#include "txn/signimage.h"
#include "vork.h"

namespace {

// Forwards approval, RSA, sign-upload and signature-image calls, turning the caller's char answer
// buffer into the byte pointer that the implementations take. Where an entry point has an answer
// or message buffer, a null one ends the call before the implementation runs. The result of that
// refusal depends on the group: the approvals without an image, Vork_RSA and the approvals with an
// image each have their own code. Other arguments go on as given, and results come back unchanged.
uint8_t* Bytes(char* p) { return reinterpret_cast<uint8_t*>(p); }

}  // namespace

extern "C" {

VORK_API int VORK_CALL Vork_Approval_TCP5(const char* request, int length, char* answer, char* message,
                                          const char* host, int port) {
  if (answer == nullptr || message == nullptr) return vork::kCallShortRequest;
  return vork::Vork_Approval_TCP5Impl(request, length, Bytes(answer), message, host, port);
}

VORK_API int VORK_CALL Vork_Approval_KFTC(const char* request, int length, char* answer, char* message,
                                          const char* host, int port) {
  if (answer == nullptr || message == nullptr) return vork::kCallShortRequest;
  return vork::Vork_Approval_KFTCImpl(request, length, Bytes(answer), message, host, port);
}

VORK_API int VORK_CALL Vork_Approval_DMLI(const char* request, int length, const char* flag,
                                          const char* extra, int extra_length, char* answer,
                                          char* message, const char* host, int port) {
  if (answer == nullptr || message == nullptr) return vork::kCallShortRequest;
  return vork::Vork_Approval_DMLIImpl(request, length, flag, extra, extra_length, Bytes(answer),
                                      message, host, port);
}

VORK_API int VORK_CALL Vork_Approval_RSA(const char* tag, const char* request, int length, char* answer,
                                         char* message, const char* host, int port) {
  if (answer == nullptr || message == nullptr) return vork::kCallShortRequest;
  return vork::Vork_Approval_RSAImpl(tag, request, length, Bytes(answer), message, host, port);
}

VORK_API int VORK_CALL Vork_Approval_RSA_PORT(const char* tag, const char* request, int length,
                                              char* answer, char* message, const char* host, int port,
                                              int port_count) {
  if (answer == nullptr || message == nullptr) return vork::kCallShortRequest;
  return vork::Vork_Approval_RSA_PORTImpl(tag, request, length, Bytes(answer), message, host,
                                          port, port_count);
}

VORK_API int VORK_CALL Vork_RSA(const char* tag, const char* request, int length, char* answer,
                                const char* host, int port, int port_count) {
  if (answer == nullptr) return vork::kLinkSendError;
  return vork::Vork_RSAImpl(tag, request, length, Bytes(answer), host, port, port_count);
}

VORK_API int VORK_CALL Vork_SendSign(char* field1, char* field2, char* field3, const char* key_field,
                                     const char* sign_data, int sign_length, const char* host, int port,
                                     int link_type) {
  return vork::Vork_SendSignImpl(field1, field2, field3, key_field, sign_data, sign_length, host,
                                 port, link_type);
}

// ---------------------------------------------------------------- with a signature image

VORK_API int VORK_CALL Vork_ApprovalBMP(int req_type, const char* request, int request_length,
                                        const char* bmp_path, const char* key_seed, const char* emv_hex,
                                        int res_type, char* answer_out, char* msg_out, const char* ip,
                                        int port, int link_type, const char* terminal_id,
                                        const char* tr_no) {
  if (answer_out == nullptr || msg_out == nullptr) return vork::kCallRequestError;
  return vork::Vork_ApprovalBMPImpl(req_type, request, request_length, bmp_path, key_seed,
                                    emv_hex, res_type, Bytes(answer_out), msg_out, ip, port,
                                    link_type, terminal_id, tr_no);
}

VORK_API int VORK_CALL Vork_ApprovalBMPData(int req_type, const char* request, int request_length,
                                            const char* bmp_data, int bmp_length, const char* key_seed,
                                            const char* emv_hex, int res_type, char* answer_out,
                                            char* msg_out, const char* ip, int port, int link_type,
                                            const char* terminal_id, const char* tr_no) {
  if (answer_out == nullptr || msg_out == nullptr) return vork::kCallRequestError;
  return vork::Vork_ApprovalBMPDataImpl(req_type, request, request_length, bmp_data, bmp_length,
                                        key_seed, emv_hex, res_type, Bytes(answer_out), msg_out,
                                        ip, port, link_type, terminal_id, tr_no);
}

}  // extern "C"
