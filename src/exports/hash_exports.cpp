// Exported entry points of the digests and Base64: they only forward.
#include "crypto/crypto.h"
#include "state/state.h"
#include "vork.h"

namespace {

// A negative length or a missing buffer hashes nothing.
size_t MessageLength(const unsigned char* data, int length) {
  return data == nullptr || length < 0 ? 0 : static_cast<size_t>(length);
}

}  // namespace

extern "C" {

VORK_API int VORK_CALL GetSHA1(const unsigned char* data, int length, unsigned char* digest) {
  vork::Paths_Init();  // its result does not matter here
  if (digest == nullptr) return 0;
  vork::Sha1_Digest(data, MessageLength(data, length), digest);
  return 0;
}

VORK_API int VORK_CALL VSHA224(const unsigned char* data, int length, unsigned char* digest) {
  if (digest == nullptr) return 0;
  vork::Sha224_Digest(data, MessageLength(data, length), digest);
  return 0;
}

VORK_API int VORK_CALL VSHA256(const unsigned char* data, int length, unsigned char* digest) {
  if (digest == nullptr) return 0;
  vork::Sha256_Digest(data, MessageLength(data, length), digest);
  return 0;
}

VORK_API int VORK_CALL BASE64_Encode(const unsigned char* data, int length, char* text) {
  if (data == nullptr || text == nullptr) return 0;
  return vork::Base64_EncodeBuffer(data, length, text);
}

VORK_API int VORK_CALL BASE64_Decode(const char* text, int length, unsigned char* data) {
  if (text == nullptr || data == nullptr) return 0;
  return vork::Base64_DecodeBuffer(text, length, data);
}

}  // extern "C"
