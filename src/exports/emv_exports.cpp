// Exported entry point of the EMV path: Main_VorkEMV.
#include "txn/paths.h"
#include "vork.h"

extern "C" {

VORK_API int VORK_CALL Main_VorkEMV(const unsigned char* message, int length, unsigned char* answer,
                                    const char* host, const char* port, const char* mode, char* section) {
  if (message == nullptr || answer == nullptr || host == nullptr || port == nullptr ||
      mode == nullptr || section == nullptr) {
    return -1;
  }
  return vork::Main_VorkEMVImpl(message, length, answer, host, port, mode, section);
}

}  // extern "C"
