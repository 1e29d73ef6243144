#pragma once
// The POS security bridge: the terminal field, the card blocks that carry what the POS
// security program read from a card ("99" and "98" forms), the key download and the shop
// information. The security program is another process; everything passes through its
// registry tree (security/registry_contract.h).
//
// Messages are host telegrams: STX, a 20-byte header, FS-separated fields (field n follows the
// n-th FS; field 1 is the terminal field, split by '#'), then blocks, ETX and a trailer.
// Every message these functions read holds at most kSecMessageMax bytes (a message of the card
// merges also the "99" block behind it), and what they write at most kSecMergedMax; each
// function that writes a message takes its area's capacity and refuses (with its own error
// result, the area untouched) what would not fit.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "security/registry_contract.h"
#include "telegram/shop_registry.h"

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

// What the card merges add to a message, at most. A value of the security program has at most
// kSecValueArea - 1 bytes (a larger one reads as missing), and a request names at most two
// cards (one in the card field, one in fields 12 and 13), of either form.
constexpr int kSecValueMax = kSecValueArea - 1;
// The "99" block of `cards` cards: 107 fixed bytes, per card the number (20 characters) and the
// key and data items (4 digits and the bytes each).
constexpr int Sec_CardBlockBytes(int cards) { return 107 + cards * (20 + 2 * (4 + kSecValueMax)); }
// What the "98" merge adds for `cards` cards: its block (79 fixed bytes, per card 4 digits and
// the data; a "SECU" rewrite adds less), the EmvBlock (FS, EM, "EM", the data, FS) and the four
// RF_FLAG characters in field 1.
constexpr int Sec_CryptoAddedBytes(int cards) {
  return 79 + cards * (4 + kSecValueMax) + (4 + kSecValueMax + 1) + 4;
}
constexpr int kSecCardBlockMax = Sec_CardBlockBytes(2);
// The longest message the two merges write from a message of kSecMessageMax bytes: the "99"
// block, the "98" merge, or both, one card each.
constexpr int kSecMergedMax =
    kSecMessageMax + std::max({Sec_CardBlockBytes(2), Sec_CryptoAddedBytes(2),
                               Sec_CardBlockBytes(1) + Sec_CryptoAddedBytes(1)});

// ---------------------------------------------------------------- key download

// Runs the SEED-mode key download for terminal_id against host on port "9250" (port is not
// used): the download's result, 1 or kBridgeDownloadFailed.
int PK_CheckDownload(const char* terminal_id, const char* host, const char* port);

// The key download sends a "DL" telegram to the host over the plain link and leaves what comes
// back in the security program's 1400 key. Both requests describe the installation with values
// of the security program's tree, of the POS application's own key and of the shop information.

// The POS application's own key (POSCD, MODVER) and the shop information: telegram/shop_registry.h.

// Terminal ids have at most this many characters.
constexpr size_t kTerminalIdMax = 14;
// A terminal id that may name a registry key and stand in a telegram field: at most
// kTerminalIdMax characters, no backslash and no control byte (0x00-0x1F, 0x7F). The empty id
// passes; callers that need an id refuse it themselves.
bool Sec_TerminalIdAcceptable(const char* terminal_id);

// Mode of CS_Download_req that marks its header "MC" (any other mode: "RG").
constexpr int kKeyDownloadModeShop = 2;
// The fixed port of the key download.
constexpr char kKeyDownloadPort[] = "9250";

// The public-key download: 0, or kBridgeDownloadFailed (-565) when the telegram cannot be
// formed (terminal id refused, values too long for the 1,024-byte telegram), the exchange failed
// or the answer is unusable (a separator missing, a key length or key count that is not four
// digits, a key count outside 1..1,024, a key reaching past the answer, a mode text over 14
// characters); nothing is written to the registry then.
int PK_Download_reqImpl(const char* terminal_id, const char* host, const char* port);
// The SEED-mode download: 1, or kBridgeDownloadFailed as PK_Download_reqImpl (PUBLIC KEY is
// deleted once an answer came, also when it is unusable). mode kKeyDownloadModeShop: header "MC".
int CS_Download_req(const char* terminal_id, const char* host, const char* port, int mode);
// Reads the public-key answer (length bytes, the exchange's count) and stores the key, its
// length, the mode, terminal_id and the key options in the 1400 key: 0, or
// kBridgeDownloadFailed with nothing written when the answer is unusable.
int PK_StoreDownloadAnswer(const uint8_t* answer, int length, const char* terminal_id);
int Main_PkChkDownImpl(const char* terminal_id, const char* host, const char* port);
// 0 when the "MC" download on the port gives a value above 0, else -1.
int Vork_UpShopInfoImpl(const char* terminal_id, const char* host, int port);

// ---------------------------------------------------------------- shop information

// The message area of Vork_DownShopInfo: the largest answer of the plain exchange.
constexpr size_t kShopMessageArea = 16384;
// The value area of Vork_GetShopInfo: a value of up to 1,023 characters and its NUL.
constexpr size_t kShopValueArea = 1024;
// The work area of the shop-information telegram.
constexpr size_t kShopTelegramArea = 4096;

// The id as the shop information stores it: an id of exactly 6 characters gets a "0" in front.
// out holds kTerminalIdMax + 2 bytes.
void Shop_StoredTerminalId(const char* terminal_id, char* out);
// The download telegram: STX 'P' FS 'I' FS host "/" port FS text1 FS text2 FS stored id FS
// "6599735723EF" FS "POS" FS "ZZ      " FS text4 FS text5 ETX and the CRC-16 of the bytes from
// the 'P' through the ETX, high byte first. Its length, or -1 (out untouched beyond what was
// written) when it does not fit out_capacity.
int Shop_BuildDownloadRequest(const char* text1, const char* text2, const char* stored_id,
                              const char* text4, const char* text5, const char* host, int port,
                              uint8_t* out, size_t out_capacity);
// Replaces the terminal's items by those of the answer (length bytes, the exchange's count):
// 0 when at least one item was stored, else -1. Every item ends at an FS or at the ETX.
int Shop_StoreDownloadAnswer(const uint8_t* answer, int length, const char* stored_id);
// Deletes ShopInfo\<each terminal> and then ShopInfo: 0 when ShopInfo is gone, else -1.
int Shop_DeleteAll();
// Deletes ShopInfo\<terminal_id>: 0, or -1 when it was not deleted (for instance missing).
int Shop_DeleteTid(const char* terminal_id);

int Vork_DownShopInfoImpl(const char* text1, const char* text2, const char* terminal_id,
                          const char* text4, const char* text5, char* message, const char* host,
                          int port);
int Vork_GetShopInfoImpl(const char* terminal_id, const char* item_code, char* value,
                         char* message);
int Vork_ClearShopInfoImpl();
int Vork_ClearShopInfowithTidImpl(const char* terminal_id);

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
// COMPANY CODE), kBridgeReadFailed (reader failure, type "22" data shorter than 33 bytes, a
// message longer than kSecMessageMax, or a result that does not fit out_capacity) or
// kBridgeUnauthorized; on a negative result out is untouched.
int Sec_MergeCryptoData(const uint8_t* message, int length, uint8_t* out, size_t out_capacity,
                        int variant, int emv_length, int* emv_count, char* enc_type);

// The "98" merge of a message that Sec_MergeCardData (variant 2) gave its "99" block: the head
// (the block_at bytes before the block, at most kSecMessageMax) is merged as Sec_MergeCryptoData
// merges a message of variant 2 with EMV length 0, and the "99" block (the rest of the length
// bytes, at most kSecCardBlockMax) follows the new blocks unchanged, as the tail of variant 1
// does; it is never searched. So a request with both forms gets head, "98" block (or "SECU"
// fields), EmvBlock, "99" block, and one without a "98" placeholder passes unchanged. Outputs
// and results as Sec_MergeCryptoData.
int Sec_MergeCryptoDataWithCardBlock(const uint8_t* message, int length, int block_at,
                                     uint8_t* out, size_t out_capacity, int* emv_count,
                                     char* enc_type);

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
// A placeholder of the "98" form (one that Sec_MergeCryptoData takes) is left to that merge:
// it is not counted here, so a request may carry a card of each form.
// Returns the merged length, and *block_at (when given) the block's offset in out; the message
// length with the message copied unchanged when no merge applies (no placeholder, the first not
// "99", COMPANY CODE under 2 bytes), *block_at left as it was; kBridgeNoTerminalId after
// starting the key download (PK_CheckDownload with field 1's id, host, "9250") when the
// program's TID is empty; kBridgePlaceholderError when a later placeholder is not "99", the
// message is longer than kSecMessageMax or the result does not fit out_capacity (it is at most
// kSecCardBlockMax longer than the message). On a negative result out is untouched.
int Sec_MergeCardData(const uint8_t* message, int length, uint8_t* out, size_t out_capacity,
                      const char* host, int variant, int* block_at = nullptr);

// Hides the card data of every "99" block (DC1 DC1 "PO" and the four digits of L) in the n
// bytes of a log copy: its items, from block offset 107 to the block's end or the copy's, the
// card numbers, keys and data, become 'X'; the fixed bytes before them stay. Blocks are found
// in the bytes as given, also one that starts among the bytes another's L covers.
void Sec_MaskCardBlocks(uint8_t* copy, size_t n);

}  // namespace vork
