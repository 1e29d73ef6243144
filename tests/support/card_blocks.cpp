#include "support/control_bytes.h"
#include "support/card_blocks.h"

#include <cstdio>

namespace vork::test {
namespace {


std::string Blanks(size_t n) { return std::string(n, ' '); }

std::string Counted(const ByteString& bytes) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04zu", bytes.size());
  return digits + std::string(bytes.begin(), bytes.end());
}

}  // namespace

std::string Items99(const Card99& card) {
  std::string s;
  if (card.card_no) s += *card.card_no + Blanks(20 - card.card_no->size());
  if (card.crypt_key) s += Counted(*card.crypt_key);
  if (card.crypt_data) s += Counted(*card.crypt_data);
  return s;
}

std::string Block99(const std::string& l4, const std::string& status4, char yn,
                        const std::string& count2, const std::string& items) {
  return std::string(2, kDc1) + "PO" + l4 + "02" + "KX" + "4.10.002" + Blanks(2) + "7012345678" +
         Blanks(6) + "05" + status4 + Blanks(46) + "0011" + "5.2.1.4" + Blanks(3) + yn + count2 +
         items;
}

std::string Item98(const ByteString& crypto_data) { return Counted(crypto_data); }

std::string Block98(const std::string& l4, char yn, const std::string& count2,
                        const std::string& items) {
  return std::string(2, kDc1) + "HP" + l4 + "4.10.002" + "SN2026000001" + "03" + yn + Blanks(46) +
         count2 + items;
}

}  // namespace vork::test
