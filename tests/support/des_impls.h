#pragma once
// Every implementation of DES and two-key Triple-DES in the library, each behind one signature,
// so that a known answer or a property runs through all of them: the bit-level block operations,
// the table-driven codec and the exports.

#include <cstdint>
#include <vector>

#include "crypto/crypto.h"
#include "vork.h"

namespace vork::test {

using Block = std::vector<uint8_t>;

struct DesImpl {
  const char* name;
  size_t key_size;  // 8: DES, 16: two-key Triple-DES
  // ECB over data (whole blocks) under key: enciphers when enc, else deciphers.
  Block (*run)(bool enc, const Block& key, const Block& data);
};

namespace des_impl {

// Applies a one-block operation to every block of a copy of data.
template <typename F>
Block EachBlock(const Block& data, F&& f) {
  Block out = data;
  for (size_t i = 0; i + 8 <= out.size(); i += 8) f(out.data() + i);
  return out;
}

inline Block BitsBlock(bool enc, const Block& key, const Block& data) {
  return EachBlock(data, [&](uint8_t* b) { Des_CryptBlock(enc ? kDesEncipher : kDesDecipher, b, key.data(), b); });
}
inline Block BitsBlock3(bool enc, const Block& key, const Block& data) {
  return EachBlock(data, [&](uint8_t* b) { Des3_CryptBlock(enc ? kDesEncipher : kDesDecipher, b, key.data(), b); });
}
inline Block ExportBlock(bool enc, const Block& key, const Block& data) {
  return EachBlock(data, [&](uint8_t* b) { enc ? DES_Encrypt(key.data(), b) : DES_Decrypt(key.data(), b); });
}
inline Block ExportBlock3(bool enc, const Block& key, const Block& data) {
  return EachBlock(data, [&](uint8_t* b) { enc ? DES3_Encrypt(key.data(), b) : DES3_Decrypt(key.data(), b); });
}
// EncDES3 / DecDES3 write to a separate block.
inline Block ExportEncDec(bool enc, const Block& key, const Block& data) {
  Block out(data.size());
  for (size_t i = 0; i + 8 <= data.size(); i += 8) {
    enc ? EncDES3(data.data() + i, key.data(), out.data() + i) : DecDES3(data.data() + i, key.data(), out.data() + i);
  }
  return out;
}
inline Block ExportEcb(bool enc, const Block& key, const Block& data) {
  Block out = data;
  int n = static_cast<int>(out.size());
  enc ? DES_ECB_Encrypt(key.data(), out.data(), n) : DES_ECB_Decrypt(key.data(), out.data(), n);
  return out;
}
inline Block ExportEcb3(bool enc, const Block& key, const Block& data) {
  Block out = data;
  int n = static_cast<int>(out.size());
  enc ? DES3_ECB_Encrypt(key.data(), out.data(), n) : DES3_ECB_Decrypt(key.data(), out.data(), n);
  return out;
}
// The codec wipes its input: it gets a copy.
inline Block Codec(bool enc, const Block& key, const Block& data) {
  Block in = data, out(data.size() < 8 ? 8 : data.size());
  Des3Codec_Crypt(enc ? 'E' : 'D', key.data(), in.data(), static_cast<int32_t>(in.size()), out.data());
  return out;
}

}  // namespace des_impl

// The exports EncDES3 and DecDES3 run Paths_Init: call these from a HomeTest.
inline const std::vector<DesImpl>& DesImpls() {
  static const std::vector<DesImpl> impls = {
      {"Des_CryptBlock", 8, des_impl::BitsBlock},
      {"DES_Encrypt/DES_Decrypt", 8, des_impl::ExportBlock},
      {"DES_ECB_Encrypt/DES_ECB_Decrypt", 8, des_impl::ExportEcb},
      {"Des3Codec_Crypt", 16, des_impl::Codec},
      {"Des3_CryptBlock", 16, des_impl::BitsBlock3},
      {"DES3_Encrypt/DES3_Decrypt", 16, des_impl::ExportBlock3},
      {"DES3_ECB_Encrypt/DES3_ECB_Decrypt", 16, des_impl::ExportEcb3},
      {"EncDES3/DecDES3", 16, des_impl::ExportEncDec},
  };
  return impls;
}

// A key for the implementation: a DES key doubled (K1 = K2) for the Triple-DES ones.
inline Block KeyFor(const DesImpl& impl, const Block& key) {
  if (key.size() >= impl.key_size) return key;
  Block doubled = key;
  doubled.insert(doubled.end(), key.begin(), key.end());
  return doubled;
}

}  // namespace vork::test
