#pragma once
// The registry tree shared with the POS security program, an outside process on the card-reader
// side. The library never starts or calls it: the program writes its values under
// HKEY_CURRENT_USER\SOFTWARE\DOV_ODU_VEZOZARU\ and the library reads them, polling while a card
// is being read; a few values go the other way. This header is the one place for the key paths
// and value names of that contract, besides the tree's own key and SWNO, which the request
// builders below this area write (telegram/request.h).
//
// Written by the security program, read by the library (texts stored with their NUL):
//   COMPANY\  COMPANY CODE (2 characters; 2 bytes or more enable the card merges), VERSION (up
//             to 10), SERIALNO (up to 32), PROTOCOL (2), INSTALLDATE (6: YYMMDD)
//   1400\     HWCD (3), OSCD (2), DATADEL (1), DATADEL_DATE (8), POSCD (2), KEY_VERSION (its
//             first byte is used), TID (the terminal id; empty: the library downloads keys first)
//   1400\DATA\<xx>\   per card, xx the card's sub-key: CARD_NO (text, up to 20), CRYPT_KEY and
//             CRYPT_DATA (bytes, at least 128 and 16), CRYPTO_DATA (bytes, more than 10; bytes
//             8-9 the encryption type "20", "21" or "22"), RCD (bytes; a first byte 0x00-0x09 or
//             0x10: the reader is still working, any other: the read failed), RF_FLAG (text, 4),
//             EMV_DATA (bytes: a 2-byte BCD length and the EMV data)
// The per-card values must be in place when the library looks: it waits up to 30 x 50 ms for
// CARD_NO and up to 41 x 250 ms for CRYPTO_DATA, writes its "ready" value last, and never
// deletes them; clearing a card's values between cards is the security program's business.
//
// Written by the library for the security program, under 1400\: PUBLIC KEY, KEY_LENGTH,
// BLOCK_CIPHER, TID, Data Option, Key Option, Key_New, KEY_DATE, S_CNT; and SWNO directly under
// the tree.
//
// Every value is read into a kSecValueArea-byte area; a larger value counts as missing.

#include <cstddef>
#include <cstdint>

namespace vork {

// ---------------------------------------------------------------- keys (HKEY_CURRENT_USER)

// The tree itself (kSecurityProgramKey) and its SWNO value (kSwNoValueName), which the request
// builders write: telegram/request.h.
constexpr char kSecCompanyKey[] = "SOFTWARE\\DOV_ODU_VEZOZARU\\COMPANY";
constexpr char kSecTerminalKey[] = "SOFTWARE\\DOV_ODU_VEZOZARU\\1400";
// A card's key is this prefix, its two sub-key characters and a backslash.
constexpr char kSecCardKeyPrefix[] = "Software\\DOV_ODU_VEZOZARU\\1400\\DATA\\";

// ---------------------------------------------------------------- value names

// COMPANY
constexpr char kSecCompanyCode[] = "COMPANY CODE";
constexpr char kSecVersion[] = "VERSION";
constexpr char kSecSerialNo[] = "SERIALNO";
constexpr char kSecProtocol[] = "PROTOCOL";
constexpr char kSecInstallDate[] = "INSTALLDATE";
// 1400, read
constexpr char kSecHwcd[] = "HWCD";
constexpr char kSecOscd[] = "OSCD";
constexpr char kSecDataDel[] = "DATADEL";
constexpr char kSecDataDelDate[] = "DATADEL_DATE";
constexpr char kSecPoscd[] = "POSCD";
constexpr char kSecKeyVersion[] = "KEY_VERSION";
constexpr char kSecTid[] = "TID";
// 1400, written by the library
constexpr char kSecPublicKey[] = "PUBLIC KEY";
constexpr char kSecKeyLength[] = "KEY_LENGTH";
constexpr char kSecBlockCipher[] = "BLOCK_CIPHER";
constexpr char kSecDataOption[] = "Data Option";
constexpr char kSecKeyOption[] = "Key Option";
constexpr char kSecKeyNew[] = "Key_New";
constexpr char kSecKeyDate[] = "KEY_DATE";
constexpr char kSecSCount[] = "S_CNT";
// 1400\DATA\<xx>, per card
constexpr char kSecCardNo[] = "CARD_NO";
constexpr char kSecCryptKey[] = "CRYPT_KEY";
constexpr char kSecCryptData[] = "CRYPT_DATA";
constexpr char kSecCryptoData[] = "CRYPTO_DATA";
constexpr char kSecReaderCode[] = "RCD";
constexpr char kSecRfFlag[] = "RF_FLAG";
constexpr char kSecEmvData[] = "EMV_DATA";

// ---------------------------------------------------------------- reading

// The area every value of the tree is read into; a value of this size or more reads as missing.
constexpr int kSecValueArea = 1024;

// ---------------------------------------------------------------- the per-card sub-key

// The sub-key comes from the POS's request (the two characters after "99" or "98" in a card
// field's placeholder) and becomes a registry key name, so only two characters of
// [0-9A-Za-z] are accepted.
bool Sec_IsCardSubKey(const uint8_t* two);
// The card's key path, prefix + the two characters + '\\', with its NUL.
constexpr size_t kSecCardKeyCapacity = sizeof(kSecCardKeyPrefix) + 3;
// Writes the path for an accepted sub-key and returns true; false (out holds "") otherwise.
bool Sec_CardKeyPath(const uint8_t* two, char (&out)[kSecCardKeyCapacity]);

}  // namespace vork
