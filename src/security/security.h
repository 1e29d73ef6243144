#pragma once
// The POS security bridge: the terminal field, the card blocks that carry what the POS
// security program read from a card ("99" and "98" forms), the key download and the shop
// information. The security program is another process; everything passes through its
// registry tree (security/registry_contract.h).
//
// Messages are host telegrams: STX, a 20-byte header, FS-separated fields (field n follows the
// n-th FS; field 1 is the terminal field, split by '#'), then blocks, ETX and a trailer.
// Every message these functions read or write holds at most kSecMessageMax bytes; each function
// that writes a message takes its area's capacity and refuses (with its own error result, the
// area untouched) what would not fit.

#include <cstddef>
#include <cstdint>

#include "security/registry_contract.h"

namespace vork {

// ---------------------------------------------------------------- results

enum BridgeResultCode : int {
  kBridgeNoTerminalId = -999,     // the security program has no terminal id: a key download ran
  kBridgePlaceholderError = -555, // a later "99" placeholder is not "99", or the block does not fit
  kBridgeDownloadFailed = -565,   // the key download failed
  kBridgeReadFailed = -3002,      // the reader reported a failed read (or the card data is unusable)
  kBridgeUnauthorized = -3003,    // card data of encryption type "21"
};

constexpr int kSecMessageMax = 4094;
// The areas of the card merges (a message and room for the ETX and trailer its caller adds).
constexpr size_t kSecMessageArea = 4096;

// ---------------------------------------------------------------- key download

// Runs the SEED-mode key download for terminal_id against host on port "9250" (port is not
// used): the download's result, 1 or kBridgeDownloadFailed.
int PK_CheckDownload(const char* terminal_id, const char* host, const char* port);

// ---------------------------------------------------------------- terminal field

// Rewrites a bare terminal id in field 1 into the full terminal field: the id padded with
// blanks to 8 characters, then "##" (variant 2) or "###" (any other variant), the POSCD of the
// security program's 1400 key (its first two bytes up to a zero byte when the value has more
// than one byte, else "99"), "#001#000000000001". A field 1 that holds a '#', or a message
// without FS 1 and FS 2, is copied unchanged. Returns the length written to out, or -1 (out
// untouched) when length is outside 0..kSecMessageMax or the result does not fit out_capacity.
int Req_ExpandTerminalField(const uint8_t* message, int length, uint8_t* out,
                            size_t out_capacity, int variant);
// Copies field 1 up to its first '#' (the whole field when it has none) to out, without a NUL,
// and returns its length; -1 (out untouched) when it does not fit out_capacity. A message
// without FS 1 gives 0.
int Req_GetTerminalId(const uint8_t* message, int length, char* out, size_t out_capacity);
// 0 when the first n bytes are '0'-'9' (also for n of 0 or less), else -1.
int Str_IsDigits(const uint8_t* text, int n);

// ---------------------------------------------------------------- the "98" card block

// Finds the "98" placeholders of the card field (field 2) and of fields 12 and 13 (at most one
// in each), waits for the security program's CRYPTO_DATA of each (41 waits of 250 ms at most in
// one call, shared) and writes the message with the card block to out:
//   head (variant 1: up to the first GS, the rest is the tail kept after the blocks; other
//   variants: up to the first ETX, the rest dropped; emv_length 0: 7 bytes fewer), the block
//   DC1 DC1 "HP" ..., an EmvBlock of the reader's EMV data (kind codes starting 'I'), the tail;
//   field 1 sub-fields 8 and 10 take RF_FLAG.
// Encryption type "22" rewrites the card fields into their "SECU" form instead of a block.
// emv_length: the length of an EmvBlock the caller took off (-1 none; 0 on the fixed-width
// road). *emv_count receives the EMV data's byte count when an EmvBlock was added, enc_type
// (2 characters, no NUL) "22" when the last card handled was of type "22"; both may be nullptr
// and are otherwise left as they were.
// Returns the length written to out (the message unchanged when there is no placeholder or no
// COMPANY CODE), kBridgeReadFailed (reader failure, type "22" data shorter than 33 bytes, or a
// message that does not fit kSecMessageMax or out_capacity) or kBridgeUnauthorized; on a
// negative result out is untouched.
int Sec_MergeCryptoData(const uint8_t* message, int length, uint8_t* out, size_t out_capacity,
                        int variant, int emv_length, int* emv_count, char* enc_type);

// The same for a whole telegram of the secure-reader road: takes off its EmvBlock and
// SignBlock tail (or its ETX and trailer), merges the head (variant 1), puts the tail back and
// closes the telegram with its CRC-16 (high byte first). Outputs (each may be nullptr): the
// tail position in the closed telegram (the 0x19 of the EmvBlock, else the GS of the
// SignBlock, else the ETX), the length the merge added, the EMV length (-1 without an
// EmvBlock) and the sign length (0 without a SignBlock) of the telegram given, the encryption
// type as Sec_MergeCryptoData. Returns the closed telegram's length, or kBridgeReadFailed /
// kBridgeUnauthorized as Sec_MergeCryptoData (also kBridgeReadFailed when a block's BCD length
// reaches past the telegram); on a negative result out is untouched.
int Sec_MergeCryptoDataEmv(const uint8_t* telegram, int length, uint8_t* out,
                           size_t out_capacity, int* tail_pos, int* added_length,
                           int* emv_length, int* sign_length, char* enc_type);

// Where the telegram's tail starts: the FS of its last EmvBlock (FS 0x19 'E' 'M') when its EMV
// length is above 0, else the GS of its last SignBlock (GS 'G' 'P') when its sign length is
// above 0, else its ETX (the third-last byte when that is ETX, else the second-last when that
// is ETX, else the last byte). A block whose BCD length reaches past the telegram counts as
// absent. EMV length -1 without an EmvBlock, sign length 0 without a SignBlock; *zero is set
// to 0. Outputs may be nullptr.
void Req_LocateEmvTail(const uint8_t* telegram, int length, int* tail_pos, int* zero,
                       int* emv_length, int* sign_length);

// ---------------------------------------------------------------- the "99" card block

// Finds the placeholders of the card field and of fields 12 and 13 (at most one in each),
// reads what the security program left for each card (CARD_NO waited for up to 30 x 50 ms)
// and writes the message with the block DC1 DC1 "PO" ... to out: variant 1 head up to the first
// GS, block, the rest; other variants head up to the first ETX, block (the rest dropped).
// Returns the merged length; the message length with the message copied unchanged when no merge
// applies (no placeholder, the first not "99", COMPANY CODE under 2 bytes); kBridgeNoTerminalId
// after starting the key download (PK_CheckDownload with field 1's id, host, "9250") when the
// program's TID is empty; kBridgePlaceholderError when a later placeholder is not "99" or the
// message does not fit kSecMessageMax or out_capacity. On a negative result out is untouched.
int Sec_MergeCardData(const uint8_t* message, int length, uint8_t* out, size_t out_capacity,
                      const char* host, int variant);

}  // namespace vork
