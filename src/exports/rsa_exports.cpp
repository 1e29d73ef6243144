// Exported entry points of the host link: RSA key material and the secured packet.
#include "link/link.h"
#include "vork.h"

extern "C" {

VORK_API int VORK_CALL GetRsaKey(unsigned char* public_out, unsigned char* private_out) {
  return vork::GetRsaKeyImpl(public_out, private_out);
}

VORK_API int VORK_CALL GetRsaKeyC(const unsigned char* public_blob, unsigned char* key_out,
                                  unsigned char* wrapped_out) {
  return vork::GetRsaKeyCImpl(public_blob, key_out, wrapped_out);
}

VORK_API int VORK_CALL GetRsa3DesKey(const unsigned char* public_blob, const unsigned char* /*ignored*/,
                                     unsigned char* key_out, unsigned char* wrapped_out) {
  return vork::GetRsaKeyCImpl(public_blob, key_out, wrapped_out);
}

VORK_API int VORK_CALL GetRsaDecDesKey(const unsigned char* /*ignored*/, const unsigned char* /*ignored*/,
                                       const unsigned char* block, int length, unsigned char* out) {
  return vork::GetRsaDecDesKeyImpl(block, length, out);
}

VORK_API int VORK_CALL GetRasEncData(const char* tag, const unsigned char* data, int length,
                                     const unsigned char* key, unsigned char* out) {
  return vork::GetRasEncDataImpl(tag, data, length, key, out);
}

VORK_API int VORK_CALL GetRasDecData(const unsigned char* packet, int length, const unsigned char* key,
                                     unsigned char* out) {
  return vork::GetRasDecDataImpl(packet, length, key, out);
}

}  // extern "C"
