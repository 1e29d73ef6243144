// Exported entry points of the record files.
#include "state/state.h"
#include "vork.h"

extern "C" {

VORK_API int VORK_CALL GetRdata(const char* section, unsigned char* out, int capacity) {
  if (out == nullptr) return -1;
  return vork::GetRdataImpl(section, out, capacity);
}

VORK_API int VORK_CALL Vork_DecTRLOG(char* out) {
  if (out == nullptr) return -1;
  return vork::Vork_DecTRLOGImpl(out);
}

VORK_API int VORK_CALL Vork_TRollBack(const char* hex_text, char* out) {
  if (hex_text == nullptr || out == nullptr) return -1;
  return vork::Vork_TRollBackImpl(hex_text, out);
}

VORK_API int VORK_CALL Vork_SaveEncData(const unsigned char* data, int length, const char* key, int append) {
  return vork::Vork_SaveEncDataImpl(data, length, key, append);
}

VORK_API int VORK_CALL Vork_LoadEncData(const char* key, int index, unsigned char* out) {
  if (out == nullptr) return -1;
  return vork::Vork_LoadEncDataImpl(key, index, out);
}

}  // extern "C"
