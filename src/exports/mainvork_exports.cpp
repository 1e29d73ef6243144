// Exported entry points of the Main_* road: Main_Vork and the reversal lifecycle.
#include "txn/main_road.h"
#include "vork.h"

extern "C" {

VORK_API int VORK_CALL Main_Vork(const char* request, char* answer, const char* host, char* port,
                                 const char* mode, char* section) {
  if (request == nullptr || answer == nullptr || host == nullptr || port == nullptr ||
      mode == nullptr || section == nullptr) {
    return -1;
  }
  return vork::Main_VorkImpl(request, answer, host, port, mode, section);
}

VORK_API int VORK_CALL Main_Rtran(const char* host, const char* port, const char* mode, char* section) {
  if (host == nullptr || port == nullptr || mode == nullptr || section == nullptr) return -1;
  return vork::Main_RtranImpl(host, port, mode, section);
}

VORK_API int VORK_CALL Main_RtranDSC(const char* host, const char* port, const char* mode, char* section) {
  if (host == nullptr || port == nullptr || mode == nullptr || section == nullptr) return -1;
  return vork::Main_RtranDSCImpl(host, port, mode, section);
}

VORK_API int VORK_CALL Main_RtranEMV(const char* host, const char* port, const char* mode, char* section) {
  if (host == nullptr || port == nullptr || mode == nullptr || section == nullptr) return -1;
  return vork::Main_RtranEMVImpl(host, port, mode, section);
}

VORK_API int VORK_CALL Main_Confirm(char* section) {
  if (section == nullptr) return -1;
  return vork::Main_ConfirmImpl(section);
}

}  // extern "C"
