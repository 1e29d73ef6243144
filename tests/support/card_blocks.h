#pragma once
// The card blocks of the two forms as the library should build them from what the security
// program's stand-in writes by default (StandinStatics{}), written from their layouts; the
// tests of the merges and of the roads that send them compare against these.

#include <string>

#include "support/security_standin.h"

namespace vork::test {

// The items of a "99" card, each left out when the card has no such value: the number padded
// with blanks to 20 characters, then the key and the data, each as 4 digits of its byte count
// and its bytes.
std::string Items99(const Card99& card);
// The "99" block: DC1 DC1 "PO", L (4 digits), "02", COMPANY CODE, VERSION (10), TID (16),
// KEY_VERSION (2 hex digits), the four status bytes, 46 blanks, "0011", "5.2.1.4" and 3 blanks,
// 'Y'/'N', the card count (2 digits) and the items.
std::string Block99(const std::string& l4, const std::string& status4, char yn,
                        const std::string& count2, const std::string& items);

// A "98" item: 4 digits of the CRYPTO_DATA byte count and its bytes.
std::string Item98(const ByteString& crypto_data);
// The "98" block: DC1 DC1 "HP", L (4 digits), VERSION (8), SERIALNO (12), PROTOCOL (2),
// 'Y'/'N', 46 blanks, the card count (2 digits) and the items.
std::string Block98(const std::string& l4, char yn, const std::string& count2,
                        const std::string& items);

}  // namespace vork::test
