// Exported entry points of the security bridge: the key download and the shop information.
#include "security/security.h"
#include "vork.h"

extern "C" {

VORK_API int VORK_CALL PK_Download_req(const char* terminal_id, const char* host, const char* port) {
  return vork::PK_Download_reqImpl(terminal_id, host, port);
}

VORK_API int VORK_CALL Main_PkChkDown(const char* terminal_id, const char* host, const char* port) {
  return vork::Main_PkChkDownImpl(terminal_id, host, port);
}

VORK_API int VORK_CALL Vork_DownShopInfo(const char* text1, const char* text2, const char* terminal_id,
                                         const char* text4, const char* text5, char* message,
                                         const char* host, int port) {
  return vork::Vork_DownShopInfoImpl(text1, text2, terminal_id, text4, text5, message, host,
                                     port);
}

VORK_API int VORK_CALL Vork_GetShopInfo(const char* terminal_id, const char* item_code, char* value,
                                        char* message) {
  return vork::Vork_GetShopInfoImpl(terminal_id, item_code, value, message);
}

VORK_API int VORK_CALL Vork_ClearShopInfo(void) { return vork::Vork_ClearShopInfoImpl(); }

VORK_API int VORK_CALL Vork_UpShopInfo(const char* terminal_id, const char* host, int port) {
  return vork::Vork_UpShopInfoImpl(terminal_id, host, port);
}

VORK_API int VORK_CALL Vork_ClearShopInfowithTid(const char* terminal_id) {
  return vork::Vork_ClearShopInfowithTidImpl(terminal_id);
}

}  // extern "C"
