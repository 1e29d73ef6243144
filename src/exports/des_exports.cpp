// Exported DES and two-key Triple-DES functions: each forwards to the bit-level block and buffer
// operations of src/crypto/.
#include "crypto/crypto.h"
#include "state/state.h"
#include "vork.h"

extern "C" {

VORK_API int VORK_CALL DES_Encrypt(const unsigned char* key, unsigned char* block) {
  vork::Des_EncryptInPlace(key, block);
  return 0;
}

VORK_API int VORK_CALL DES_Decrypt(const unsigned char* key, unsigned char* block) {
  vork::Des_DecryptInPlace(key, block);
  return 0;
}

VORK_API int VORK_CALL DES_CBC_Encrypt(const unsigned char* key, const unsigned char* iv,
                                       unsigned char* buffer, int length) {
  return vork::Des_CbcEncrypt(key, iv, buffer, length);
}

VORK_API int VORK_CALL DES_CBC_Decrypt(const unsigned char* key, const unsigned char* iv,
                                       unsigned char* buffer, int length) {
  return vork::Des_CbcDecrypt(key, iv, buffer, length);
}

VORK_API int VORK_CALL DES_ECB_Encrypt(const unsigned char* key, unsigned char* buffer, int length) {
  return vork::Des_EcbEncrypt(key, buffer, length);
}

VORK_API int VORK_CALL DES_ECB_Decrypt(const unsigned char* key, unsigned char* buffer, int length) {
  return vork::Des_EcbDecrypt(key, buffer, length);
}

VORK_API int VORK_CALL DES3_Encrypt(const unsigned char* key, unsigned char* block) {
  vork::Des3_EncryptInPlace(key, block);
  return 0;
}

VORK_API int VORK_CALL DES3_Decrypt(const unsigned char* key, unsigned char* block) {
  vork::Des3_DecryptInPlace(key, block);
  return 0;
}

VORK_API int VORK_CALL DES3_CBC_Encrypt(const unsigned char* key, const unsigned char* iv,
                                        unsigned char* buffer, int length) {
  return vork::Des3_CbcEncrypt(key, iv, buffer, length);
}

VORK_API int VORK_CALL DES3_CBC_Decrypt(const unsigned char* key, const unsigned char* iv,
                                        unsigned char* buffer, int length) {
  return vork::Des3_CbcDecrypt(key, iv, buffer, length);
}

VORK_API int VORK_CALL DES3_ECB_Encrypt(const unsigned char* key, unsigned char* buffer, int length) {
  return vork::Des3_EcbEncrypt(key, buffer, length);
}

VORK_API int VORK_CALL DES3_ECB_Decrypt(const unsigned char* key, unsigned char* buffer, int length) {
  return vork::Des3_EcbDecrypt(key, buffer, length);
}

// The data-folder set-up runs first; its result does not change the cipher's.
VORK_API int VORK_CALL EncDES3(const unsigned char* in, const unsigned char* key, unsigned char* out) {
  vork::Paths_Init();
  vork::Des3_CryptBlock(vork::kDesEncipher, in, key, out);
  return 0;
}

VORK_API int VORK_CALL DecDES3(const unsigned char* in, const unsigned char* key, unsigned char* out) {
  vork::Paths_Init();
  vork::Des3_CryptBlock(vork::kDesDecipher, in, key, out);
  return 0;
}

}  // extern "C"
