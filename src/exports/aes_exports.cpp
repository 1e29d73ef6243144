// AES-128 and AES-256 exports: single blocks, ECB and CBC in place. None of them touches the
// data folder.
#include "crypto/crypto.h"
#include "vork.h"

extern "C" {

VORK_API int VORK_CALL AES_128_Encrypt(const unsigned char* key, const unsigned char* in, unsigned char* out) {
  vork::Aes128_EncryptWithKey(key, in, out);
  return 0;
}

VORK_API int VORK_CALL AES_128_Decrypt(const unsigned char* key, const unsigned char* in, unsigned char* out) {
  vork::Aes128_DecryptWithKey(key, in, out);
  return 0;
}

VORK_API int VORK_CALL AES_128_CBC_Encrypt(const unsigned char* key, const unsigned char* iv,
                                           unsigned char* buffer, int length) {
  return vork::Aes128_CbcEncrypt(key, iv, buffer, length);
}

VORK_API int VORK_CALL AES_128_CBC_Decrypt(const unsigned char* key, const unsigned char* iv,
                                           unsigned char* buffer, int length) {
  return vork::Aes128_CbcDecrypt(key, iv, buffer, length);
}

VORK_API int VORK_CALL AES_128_ECB_Encrypt(const unsigned char* key, unsigned char* buffer, int length) {
  return vork::Aes128_EcbEncrypt(key, buffer, length);
}

VORK_API int VORK_CALL AES_128_ECB_Decrypt(const unsigned char* key, unsigned char* buffer, int length) {
  return vork::Aes128_EcbDecrypt(key, buffer, length);
}

VORK_API int VORK_CALL AES_256_Encrypt(const unsigned char* key, const unsigned char* in, unsigned char* out) {
  vork::Aes256_EncryptWithKey(key, in, out);
  return 0;
}

VORK_API int VORK_CALL AES_256_Decrypt(const unsigned char* key, const unsigned char* in, unsigned char* out) {
  vork::Aes256_DecryptWithKey(key, in, out);
  return 0;
}

VORK_API int VORK_CALL AES_256_CBC_Encrypt(const unsigned char* key, const unsigned char* iv,
                                           unsigned char* buffer, int length) {
  return vork::Aes256_CbcEncrypt(key, iv, buffer, length);
}

VORK_API int VORK_CALL AES_256_CBC_Decrypt(const unsigned char* key, const unsigned char* iv,
                                           unsigned char* buffer, int length) {
  return vork::Aes256_CbcDecrypt(key, iv, buffer, length);
}

VORK_API int VORK_CALL AES_256_ECB_Encrypt(const unsigned char* key, unsigned char* buffer, int length) {
  return vork::Aes256_EcbEncrypt(key, buffer, length);
}

VORK_API int VORK_CALL AES_256_ECB_Decrypt(const unsigned char* key, unsigned char* buffer, int length) {
  return vork::Aes256_EcbDecrypt(key, buffer, length);
}

}  // extern "C"
