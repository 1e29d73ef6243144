// Exported entry points of the signature images and the DSC sign-data codec.
#include "signqr/signqr.h"
#include "vork.h"

extern "C" {

VORK_API int VORK_CALL Vork_SignData2Bmp(const char* sign_data, int length, const char* key_text,
                                         const char* bmp_path) {
  return vork::Vork_SignData2BmpImpl(sign_data, length, key_text, bmp_path);
}

VORK_API int VORK_CALL Vork_SignData2BmpN(const char* sign_block, int length, const char* bmp_path) {
  return vork::Vork_SignData2BmpNImpl(sign_block, length, bmp_path);
}

VORK_API int VORK_CALL Vork_Bmp2SignData(const char* bmp_path, const char* key_seed, char* key_text_out,
                                         char* hex_out) {
  if (key_text_out == nullptr || hex_out == nullptr) return -1;
  return vork::Vork_Bmp2SignDataImpl(bmp_path, key_seed, key_text_out, hex_out);
}

VORK_API int VORK_CALL Vork_Bmp2SignDataN(const char* bmp_path, const char* key_seed, char* key_text_out,
                                          char* block_hex_out) {
  if (key_text_out == nullptr || block_hex_out == nullptr) return -1;
  return vork::Sign_Bmp2SignDataN(bmp_path, key_seed, key_text_out, block_hex_out);
}

VORK_API int VORK_CALL Vork_BmpData2SignData(const char* bmp_data, int length, const char* key_seed,
                                             char* block_hex_out) {
  if (block_hex_out == nullptr) return -1;
  return vork::Vork_BmpData2SignDataImpl(bmp_data, length, key_seed, block_hex_out);
}

VORK_API int VORK_CALL Vork_Bmp2RowData(const char* bmp_path, unsigned char* rows_out, char* hex_out) {
  if (rows_out == nullptr || hex_out == nullptr) return -1;
  return vork::Vork_Bmp2RowDataImpl(bmp_path, rows_out, hex_out);
}

VORK_API int VORK_CALL DecryptDSC(const char* key_text, const char* sign_data, int length,
                                  unsigned char* bmp_out) {
  if (bmp_out == nullptr) return -1;
  return vork::DecryptDSCImpl(key_text, sign_data, length, bmp_out);
}

VORK_API int VORK_CALL EncryptDSC(const char* form, const char* key_text, const unsigned char* bmp,
                                  unsigned char* sign_out) {
  return vork::EncryptDSCImpl(form, key_text, bmp, sign_out);
}

}  // extern "C"
