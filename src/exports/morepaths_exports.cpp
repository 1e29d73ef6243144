// Exported entry points of the EMV, sign, TRS, Trans and Down paths.
#include "txn/txn.h"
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

VORK_API int VORK_CALL Main_Trans(const unsigned char* data, int length, unsigned char* answer,
                                  const char* host, int port, int port_count, const char* mode,
                                  const char* section, const char* tag) {
  if (data == nullptr || answer == nullptr || host == nullptr || mode == nullptr) return -1;
  return vork::Main_TransImpl(data, length, answer, host, port, port_count, mode, section, tag,
                              nullptr);
}

VORK_API int VORK_CALL Main_TransA(const unsigned char* data, int length, unsigned char* answer,
                                   const char* host, int port, int port_count, const char* mode,
                                   const char* section, const char* tag, int sequence) {
  if (data == nullptr || answer == nullptr || host == nullptr || mode == nullptr) return -1;
  return vork::Main_TransImpl(data, length, answer, host, port, port_count, mode, section, tag,
                              &sequence);
}

VORK_API int VORK_CALL Main_Down(const char* data, char* answer, const char* host, const char* port,
                                 const char* mode) {
  if (data == nullptr || answer == nullptr || host == nullptr || port == nullptr ||
      mode == nullptr) {
    return -1;
  }
  return vork::Main_DownImpl(data, answer, host, port, mode);
}

}  // extern "C"
