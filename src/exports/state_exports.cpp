// Exported entry points of the local state: module folders and log retention.
#include "state/state.h"
#include "vork.h"

extern "C" {

VORK_API int Main_GetPath(char* out) {
  if (out == nullptr) return 0;
  return vork::Main_GetPathImpl(nullptr, out);
}

VORK_API int Main_GetPathA(const char* module_name, char* out) {
  if (out == nullptr) return 0;
  return vork::Main_GetPathImpl(module_name == nullptr ? "" : module_name, out);
}

VORK_API int DeleteLog(int months) { return vork::DeleteLogImpl(months); }

VORK_API int DelLog(int year, int month, int day) { return vork::DelLogImpl(year, month, day); }

}  // extern "C"
