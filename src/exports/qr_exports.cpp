// Exported entry points of the EMV QR reader.
#include "signqr/signqr.h"
#include "vork.h"

extern "C" {

VORK_API int VORK_CALL GetQRChipData(const char* qr_text, int qr_length, const char* terminal_data,
                                     unsigned char* out, int mode) {
  if (out == nullptr) return -1;
  int written = 0;
  int result = vork::Qr_GetChipData(qr_text == nullptr ? "" : qr_text, qr_length,
                                    terminal_data == nullptr ? "" : terminal_data, out, &written,
                                    mode);
  return result > 0 ? written : result;
}

VORK_API int VORK_CALL GetUPLANData(const char* qr_text, int qr_length, unsigned char* out) {
  if (out == nullptr) return -1;
  int written = 0;
  int result = vork::Qr_GetUplanData(qr_text == nullptr ? "" : qr_text, qr_length, out, &written);
  return result > 0 ? written : result;
}

}  // extern "C"
