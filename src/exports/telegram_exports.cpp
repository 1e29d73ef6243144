// Exported entry points of the telegram formats for a POS that runs its own host connection.
#include "telegram/messages.h"
#include "vork.h"

extern "C" {

VORK_API int VORK_CALL Vork_GetVersion(char* out) { return vork::Vork_GetVersionImpl(out); }

VORK_API int VORK_CALL Vork_MessageRecv(const char* hex_answer, int hex_length, char* out) {
  return vork::Vork_MessageRecvImpl(hex_answer, hex_length, out);
}

VORK_API int VORK_CALL Vork_MessageSend(const char* request, const char* reserved, const char* sign_hex,
                                        const char* emv_hex, char* out) {
  (void)reserved;  // not read
  return vork::Vork_MessageSendImpl(request, sign_hex, emv_hex, out);
}

}  // extern "C"
