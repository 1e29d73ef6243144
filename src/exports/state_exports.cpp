// Exported entry points of the local state: module folders and log retention.
#include "state/state.h"
#include "vork.h"

extern "C" {

VORK_API int VORK_CALL Main_GetPath(char* out) {
  if (out == nullptr) return 0;
  return vork::Main_GetPathImpl(nullptr, out);
}

VORK_API int VORK_CALL Main_GetPathA(const char* module_name, char* out) {
  if (out == nullptr) return 0;
  return vork::Main_GetPathImpl(module_name == nullptr ? "" : module_name, out);
}

VORK_API int VORK_CALL DeleteLog(int months) { return vork::DeleteLogImpl(months); }

VORK_API int VORK_CALL DelLog(int year, int month, int day) { return vork::DelLogImpl(year, month, day); }

}  // extern "C"
