// Exported entry points of the sign and TRS paths: Main_VorkSIGN and Main_VorkTRS.
#include "txn/paths.h"
#include "vork.h"

extern "C" {

VORK_API int VORK_CALL Main_VorkSIGN(const unsigned char* data, int length, unsigned char* answer,
                                     const char* host, const char* port, const char* mode, char* section) {
  if (data == nullptr || answer == nullptr || host == nullptr || port == nullptr ||
      mode == nullptr || section == nullptr) {
    return -1;
  }
  return vork::Main_VorkSIGNImpl(data, length, answer, host, port, mode, section);
}

VORK_API int VORK_CALL Main_VorkTRS(const unsigned char* data, int length, unsigned char* answer,
                                    const char* host, const char* port, int port_count, const char* mode,
                                    int timeout) {
  if (data == nullptr || answer == nullptr || host == nullptr || port == nullptr ||
      mode == nullptr) {
    return -1;
  }
  return vork::Main_VorkTRSImpl(data, length, answer, host, port, port_count, mode, timeout);
}

}  // extern "C"
