// Exported entry points of the secure-reader paths: Main_VorkDSC, Main_VorkDSC_Byte,
// Main_VorkDSC_SK and Main_VorkDSCBMP.
#include <cstdint>

#include "txn/secure_paths.h"
#include "vork.h"

namespace {

// Guards the four secure-reader entry points with one shared null test, then forwards each to its
// own implementation with the request seen as bytes. A failed test returns -1 before the
// implementation runs. The cast copies nothing, so the implementation reads the caller's own
// memory for as long as the call lasts. Port and section are writable pointers in these
// signatures.
const uint8_t* Bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

// Tests pointers only: an empty string passes, and length is not looked at.
bool Missing(const char* request, const char* answer, const char* host, const char* port,
             const char* mode, const char* section) {
  return request == nullptr || answer == nullptr || host == nullptr || port == nullptr ||
         mode == nullptr || section == nullptr;
}

}  // namespace

extern "C" {

VORK_API int VORK_CALL Main_VorkDSC(const char* request, int length, char* answer, const char* host,
                                    char* port, const char* mode, char* section) {
  if (Missing(request, answer, host, port, mode, section)) return -1;
  return vork::Main_VorkDSCImpl(Bytes(request), length, answer, host, port, mode, section);
}

VORK_API int VORK_CALL Main_VorkDSC_Byte(const char* request, int length, char* answer, const char* host,
                                         char* port, const char* mode, char* section) {
  if (Missing(request, answer, host, port, mode, section)) return -1;
  return vork::Main_VorkDSC_ByteImpl(Bytes(request), length, answer, host, port, mode, section);
}

VORK_API int VORK_CALL Main_VorkDSC_SK(const char* request, int length, char* answer, const char* host,
                                       char* port, const char* mode, char* section) {
  if (Missing(request, answer, host, port, mode, section)) return -1;
  return vork::Main_VorkDSC_SKImpl(Bytes(request), length, answer, host, port, mode, section);
}

VORK_API int VORK_CALL Main_VorkDSCBMP(const char* request, int length, const char* bmp_path,
                                       const char* /*reserved: not read*/, const char* emv_data,
                                       int emv_length,
                                       char* answer, const char* host, char* port, const char* mode,
                                       char* section) {
  if (Missing(request, answer, host, port, mode, section)) return -1;
  return vork::Main_VorkDSCBMPImpl(Bytes(request), length, bmp_path, Bytes(emv_data),
                                   emv_length, answer, host, port, mode, section);
}

}  // extern "C"
