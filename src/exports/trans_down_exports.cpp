// Exported entry points of the Trans and Down paths: Main_Trans, Main_TransA and Main_Down.
#include "txn/paths.h"
#include "vork.h"

extern "C" {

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
