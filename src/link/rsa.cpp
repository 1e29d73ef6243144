// RSA key material: key objects, the key blobs, the session key and its wrapping, and the key
// exports. OpenSSL 3's EVP interface does the RSA work.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "link/hooks.h"
#include "link/link.h"
#include "state/state.h"

namespace vork {

struct RsaObject {
  EVP_PKEY* pkey = nullptr;
};

namespace {

std::atomic<int> g_live_objects{0};

// The key pair of GetRsaKey, kept for GetRsaDecDesKey until the next GetRsaKey.
std::mutex g_pair_mutex;
RsaObject* g_pair = nullptr;

// Small owners of OpenSSL objects. Key parts are secret, so numbers are cleared when freed.
struct BigNum {
  BIGNUM* bn = nullptr;
  ~BigNum() { BN_clear_free(bn); }
};
struct PkeyCtx {
  EVP_PKEY_CTX* ctx = nullptr;
  ~PkeyCtx() { EVP_PKEY_CTX_free(ctx); }
};
struct ParamBuild {
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM* params = nullptr;
  ~ParamBuild() {
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
  }
};

// Appends one blob part: "%04d" of the byte count, then the big-endian bytes.
bool WritePart(const EVP_PKEY* pkey, const char* name, uint8_t* out, size_t capacity,
               size_t* pos) {
  BigNum part;
  if (EVP_PKEY_get_bn_param(pkey, name, &part.bn) != 1) return false;
  const int n = BN_num_bytes(part.bn);
  if (n > kRsaPartMax || *pos + 4 + static_cast<size_t>(n) > capacity) return false;
  Link_PutFourDigits(out + *pos, n);
  BN_bn2bin(part.bn, out + *pos + 4);
  *pos += 4 + static_cast<size_t>(n);
  return true;
}

int WriteBlob(const RsaObject* rsa, const char* const* names, int count, uint8_t* out,
              size_t capacity) {
  if (rsa == nullptr || rsa->pkey == nullptr || out == nullptr) return -1;
  size_t pos = 0;
  for (int i = 0; i < count; ++i) {
    if (!WritePart(rsa->pkey, names[i], out, capacity, &pos)) return -1;
  }
  return static_cast<int>(pos);
}

// Reads one blob part at *pos: its byte count must be 0..kRsaPartMax and present in the blob.
bool ReadPart(const uint8_t* blob, size_t length, size_t* pos, BigNum* part) {
  if (length - *pos < 4) return false;
  const int n = Link_FourDigits(blob + *pos);
  if (n < 0 || n > kRsaPartMax || length - *pos - 4 < static_cast<size_t>(n)) return false;
  part->bn = BN_bin2bn(blob + *pos + 4, n, nullptr);
  *pos += 4 + static_cast<size_t>(n);
  return part->bn != nullptr;
}

// Wraps or unwraps with PKCS#1 v1.5 padding into out; the length, or -1.
int RsaCrypt(EVP_PKEY* pkey, bool encrypt, const uint8_t* in, int length, uint8_t* out,
             size_t capacity) {
  if (pkey == nullptr || in == nullptr || out == nullptr || length < 0) return -1;
  PkeyCtx c;
  c.ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr);
  if (c.ctx == nullptr) return -1;
  if ((encrypt ? EVP_PKEY_encrypt_init(c.ctx) : EVP_PKEY_decrypt_init(c.ctx)) != 1) return -1;
  if (EVP_PKEY_CTX_set_rsa_padding(c.ctx, RSA_PKCS1_PADDING) != 1) return -1;
  if (!encrypt) {
    // A block that does not unwrap is an error, not a random plain text (OpenSSL 3.2 and later
    // reject implicitly unless told otherwise; earlier versions ignore the setting).
    unsigned int implicit = 0;
    OSSL_PARAM params[] = {OSSL_PARAM_construct_uint("implicit-rejection", &implicit),
                           OSSL_PARAM_construct_end()};
    EVP_PKEY_CTX_set_params(c.ctx, params);
  }
  size_t out_len = 0;
  const size_t in_len = static_cast<size_t>(length);
  int ok = encrypt ? EVP_PKEY_encrypt(c.ctx, nullptr, &out_len, in, in_len)
                   : EVP_PKEY_decrypt(c.ctx, nullptr, &out_len, in, in_len);
  if (ok != 1 || out_len > capacity) return -1;
  ok = encrypt ? EVP_PKEY_encrypt(c.ctx, out, &out_len, in, in_len)
               : EVP_PKEY_decrypt(c.ctx, out, &out_len, in, in_len);
  return ok == 1 ? static_cast<int>(out_len) : -1;
}

// A new 1024-bit key pair with public exponent 3, or nullptr.
RsaObject* GeneratePair() {
  PkeyCtx c;
  c.ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  BigNum e;
  e.bn = BN_new();
  if (c.ctx == nullptr || e.bn == nullptr || BN_set_word(e.bn, 3) != 1) return nullptr;
  if (EVP_PKEY_keygen_init(c.ctx) != 1 || EVP_PKEY_CTX_set_rsa_keygen_bits(c.ctx, 1024) != 1 ||
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(c.ctx, e.bn) != 1)
    return nullptr;
  EVP_PKEY* pkey = nullptr;
  if (EVP_PKEY_generate(c.ctx, &pkey) != 1) return nullptr;
  RsaObject* rsa = Rsa_New();
  if (rsa == nullptr) {
    EVP_PKEY_free(pkey);
    return nullptr;
  }
  rsa->pkey = pkey;
  return rsa;
}

constexpr const char* kPublicParts[] = {OSSL_PKEY_PARAM_RSA_N, OSSL_PKEY_PARAM_RSA_E};
constexpr const char* kPrivateParts[] = {OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2,
                                         OSSL_PKEY_PARAM_RSA_D};

// The blob sizes of a 1024-bit pair with exponent 3: n of 128 bytes, e of 1; p and q of 64,
// d of at most 128.
constexpr size_t kPublicBlob1024 = 4 + 128 + 4 + 1;
constexpr size_t kPrivateBlob1024 = 4 + 64 + 4 + 64 + 4 + 128;
// A public blob read by its own byte counts: at most two parts of kRsaPartMax bytes.
constexpr size_t kPublicBlobMax = 2 * (4 + kRsaPartMax);
// The wrapped key area of the exports.
constexpr size_t kWrappedMax = 1024;

}  // namespace

int Link_FourDigits(const uint8_t* text) {
  char digits[5] = {};
  std::memcpy(digits, text, 4);
  return std::atoi(digits);
}

void Link_PutFourDigits(uint8_t* out, int value) {
  for (int i = 3; i >= 0; --i) {
    out[i] = static_cast<uint8_t>('0' + value % 10);
    value /= 10;
  }
}

namespace hooks {

int Link_LiveRsaObjects() { return g_live_objects.load(); }

void Link_ForgetKeyPair() {
  std::lock_guard<std::mutex> lock(g_pair_mutex);
  Rsa_Free(g_pair);
  g_pair = nullptr;
}

}  // namespace hooks

RsaObject* Rsa_New() {
  RsaObject* rsa = new (std::nothrow) RsaObject;
  if (rsa != nullptr) ++g_live_objects;
  return rsa;
}

void Rsa_Free(RsaObject* rsa) {
  if (rsa == nullptr) return;
  EVP_PKEY_free(rsa->pkey);
  delete rsa;
  --g_live_objects;
}

int Rsa_ExportPublic(const RsaObject* rsa, uint8_t* out, size_t out_capacity) {
  return WriteBlob(rsa, kPublicParts, 2, out, out_capacity);
}

int Rsa_ExportPrivate(const RsaObject* rsa, uint8_t* out, size_t out_capacity) {
  return WriteBlob(rsa, kPrivateParts, 3, out, out_capacity);
}

int Rsa_ImportPublic(const uint8_t* blob, size_t blob_length, RsaObject* rsa) {
  if (blob == nullptr || rsa == nullptr) return -1;
  size_t pos = 0;
  BigNum n, e;
  if (!ReadPart(blob, blob_length, &pos, &n) || !ReadPart(blob, blob_length, &pos, &e)) return -1;
  if (BN_is_zero(n.bn) || BN_is_zero(e.bn)) return -1;
  ParamBuild b;
  if (b.bld == nullptr || OSSL_PARAM_BLD_push_BN(b.bld, OSSL_PKEY_PARAM_RSA_N, n.bn) != 1 ||
      OSSL_PARAM_BLD_push_BN(b.bld, OSSL_PKEY_PARAM_RSA_E, e.bn) != 1)
    return -1;
  b.params = OSSL_PARAM_BLD_to_param(b.bld);
  PkeyCtx c;
  c.ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* pkey = nullptr;
  if (b.params == nullptr || c.ctx == nullptr || EVP_PKEY_fromdata_init(c.ctx) != 1 ||
      EVP_PKEY_fromdata(c.ctx, &pkey, EVP_PKEY_PUBLIC_KEY, b.params) != 1)
    return -1;
  EVP_PKEY_free(rsa->pkey);
  rsa->pkey = pkey;
  return 0;
}

int Rsa_MakeSessionKey(uint8_t key[kSessionKeyBuffer]) {
  std::memset(key, 0, kSessionKeyBuffer);
  if (hooks::Link_Faults().random_fails || RAND_bytes(key, 16) != 1) {
    Mem_Wipe(key, kSessionKeyBuffer);
    return -1;
  }
  return 0;
}

int Rsa_PublicEncrypt(const RsaObject* rsa, const uint8_t* data, int length, uint8_t* out,
                      size_t out_capacity) {
  if (rsa == nullptr) return -1;
  return RsaCrypt(rsa->pkey, true, data, length, out, out_capacity);
}

int GetRsaKeyImpl(uint8_t* public_out, uint8_t* private_out) {
  if (public_out == nullptr || private_out == nullptr) return -1;
  RsaObject* pair = GeneratePair();
  if (pair == nullptr) return -1;
  WipedBuffer pub(kPublicBlob1024);
  WipedBuffer priv(kPrivateBlob1024);
  const int pub_len = Rsa_ExportPublic(pair, pub.data(), pub.size());
  const int priv_len = Rsa_ExportPrivate(pair, priv.data(), priv.size());
  if (pub_len < 0 || priv_len < 0) {
    Rsa_Free(pair);
    return -1;
  }
  std::memcpy(public_out, pub.data(), static_cast<size_t>(pub_len));
  std::memcpy(private_out, priv.data(), static_cast<size_t>(priv_len));
  std::lock_guard<std::mutex> lock(g_pair_mutex);
  Rsa_Free(g_pair);
  g_pair = pair;
  return pub_len * 10000 + priv_len;
}

int GetRsaKeyCImpl(const uint8_t* public_blob, uint8_t* key_out, uint8_t* wrapped_out) {
  if (public_blob == nullptr || key_out == nullptr || wrapped_out == nullptr) return -1;
  RsaObject* rsa = Rsa_New();
  if (rsa == nullptr) return -1;
  WipedArray<kSessionKeyBuffer> key;
  WipedBuffer wrapped(kWrappedMax);
  int block = -1;
  if (Rsa_ImportPublic(public_blob, kPublicBlobMax, rsa) == 0 &&
      Rsa_MakeSessionKey(key.bytes) == 0) {
    block = Rsa_PublicEncrypt(rsa, key.bytes, 16, wrapped.data(), wrapped.size());
  }
  Rsa_Free(rsa);
  if (block <= 0) return -1;
  std::memcpy(key_out, key.bytes, 16);
  std::memcpy(wrapped_out, wrapped.data(), static_cast<size_t>(block));
  return block;
}

int GetRsaDecDesKeyImpl(const uint8_t* block, int length, uint8_t* out) {
  Paths_Init();
  if (block == nullptr || out == nullptr || length <= 0 || length > kRsaPartMax) return -1;
  WipedBuffer plain(kRsaPartMax);
  int n;
  {
    std::lock_guard<std::mutex> lock(g_pair_mutex);
    if (g_pair == nullptr) return -1;
    n = RsaCrypt(g_pair->pkey, false, block, length, plain.data(), plain.size());
  }
  if (n < 0) return -1;
  std::memcpy(out, plain.data(), static_cast<size_t>(n));
  return n;
}

}  // namespace vork
