#pragma once
// The secure-reader paths (secure_*.cpp): Main_VorkDSC, _Byte, _SK and Main_VorkDSCBMP.

#include <cstddef>
#include <cstdint>

#include "link/link.h"

namespace vork {

// Main_VorkDSC, Main_VorkDSC_Byte and Main_VorkDSC_SK (workers Txn_ApprovalDSC and
// Txn_ApprovalDSC_SK) and Main_VorkDSCBMP (worker Txn_ApprovalDSCBMP) send a host telegram that the
// POS framed with a two-byte trailer slot: the DSC path merges the card reader's data into it ("98"
// block), the SK path sends it as built, the BMP path expands its terminal field and refreshes the
// terminal key once a day (KEY_DATE). They follow the Main_* skeleton (txn/main_road.h) (port remap
// and rotation, pending reversal first, reversal stored and armed before the send, exchange, answer
// tests, LASTOK) with these differences: a CRC trailer (the telegrams' CRC-16, CRC-16/XMODEM on the
// SK path) instead of the LRC; a port below 6000 raised by 9950 on the DSC and SK paths, never on
// the BMP path; the ServiceTag "DSC " ("EMV " for the BMP path's request); a mode whose second
// character is '2' takes the acknowledged secured exchange on the DSC and SK paths; no DDCNO and no
// fixed-width request.

// The work areas of the paths: the answer area (an answer of at most its size - 1 bytes), the
// messages, and the EMV data of the BMP path.
constexpr size_t kSecureAnswerArea = 2048;     // DSC and SK
constexpr size_t kSecureBmpAnswerArea = 1024;  // BMP
constexpr size_t kSecureLogArea = 4096;        // the exports' log copies
constexpr size_t kSecureEmvDataMax = 500;
// A request (trailer slot included) of fewer bytes is refused: its reversal writes byte 13.
constexpr int kSecureRequestMin = 14;

constexpr char kSecureServiceTag[] = "DSC ";
constexpr char kSecureBmpServiceTag[] = "EMV ";
constexpr char kSecureCrcText[] = " = CRC ERROR  =  Please try again ";
constexpr char kSecureBmpCrcText[] = " = CRC ERROR  =  Please try again. ";
constexpr char kSecureCrcErrorLog[] = "Receiving a message - CRC Error";
constexpr char kSecureResendFailed[] = "** R transactions - Failed to send **";
constexpr char kSecureDeletingRecorded[] = "** Deleting recorded R transactions **";
constexpr char kSecureSignDataLine[] = "[RDAT][Sign Data ...]";

// The trailer of the path's telegrams: the telegrams' CRC-16 or CRC-16/XMODEM, over the bytes
// after STX, high byte first.
enum class SecureTrailer { kCrc16, kXmodem };
uint16_t Txn_SecureCheckValue(SecureTrailer trailer, const uint8_t* data, int count);

// Mode rule of the DSC and SK paths: not the plain exchange and a second character '2'.
bool Txn_SecureModeAcknowledged(const char* mode);
// Txn_MainExchange, or the secured acknowledged exchange with tag when acknowledged is set and
// the mode is not plain. answer: a cleared area of answer_room bytes that keeps a NUL behind at
// most answer_room - 1 answer bytes; a longer answer fails after sending.
int Txn_SecureExchange(RequestContext* ctx, const char* tag, bool acknowledged, uint8_t* data,
                       int length, uint8_t* answer, size_t answer_room, const char* host,
                       int port);

// The ReversalRecord of message m (length bytes, at least kSecureRequestMin, ending with its
// trailer slot) into record (capacity bytes, cleared here): m's first length - 2 bytes with
// byte 13 'R', the card field compacted to n bytes (Txn_ShrinkCardField), the trailer over
// bytes 1 to n - 1; zero bytes up to length. Returns length (the stored length), or -1 when it
// does not fit.
int Txn_SecureFormReversal(const uint8_t* m, int length, SecureTrailer trailer, uint8_t* record,
                           size_t capacity);

// ---------------------------------------------------------------- masked log copies
//
// Every copy is NUL-terminated text in out (capacity bytes): the log shows it up to its first
// NUL.

// The card-data masks over the n bytes of copy, each field found by what it is in the
// telegram's own layout (the general request, or the oil-station one when bytes 1 and 2 are "HP"
// or "OL"), counted before anything is masked: field 2 keeps its first byte, the rest of it up
// to the 3rd FS becomes 'X' (when an expiry or prior date follows it, for a first byte '@',
// 'O', 'P', '1'..'4' or kind code "G9", up to the 4th FS, the 3rd FS included); the bonus card
// (field 12, oil 16, one later behind an expiry) likewise, over its bonus expiry too for the
// same first bytes; the password (field 8) and dongle logon 2 (field 15, oil 18; later behind
// the expiries) become 'X' whole. A run without its closing FS goes to the end.
void Txn_SecureMaskCardFields(uint8_t* copy, size_t n);
// The request copy: m's bytes before tail, then "HP%04d" (hp_length above 0), "EM%04d"
// (emv_length above 0) and "GP%04d" (sign_length above 3), with both masks.
size_t Txn_SecureRequestCopy(const uint8_t* m, int tail, int hp_length, int emv_length,
                             int sign_length, char* out, size_t capacity);
// The record of a sign upload (bytes 3 to 10 "AAAAAAAA") is not copied into the log.
bool Txn_SecureIsSignUpload(const uint8_t* record, int length);
// The pending reversal's copy: up to its first ETX, or, when a GS lies within its first
// length - 2 bytes, up to gs_tail bytes behind that GS (54 on the DSC and SK paths, 2 on the BMP
// path); both masks; cut_card_block: a DC1, one byte, "PO" ends the copy 130 bytes behind the
// DC1.
size_t Txn_SecurePendingCopy(const uint8_t* record, int length, size_t gs_tail,
                             bool cut_card_block, char* out, size_t capacity);
// The answer area (area bytes) after a result r: r of 10 or more its first r bytes with fields
// 20 and 21 and 33 and 34 (the card checks of the general and the oil-station answer) made 'X',
// each only when both of its FS exist and it is not empty; any other result the area's text.
size_t Txn_SecureAnswerCopy(const uint8_t* answer, size_t area, int r, char* out,
                            size_t capacity);

// ---------------------------------------------------------------- the BMP path's blocks

// What the BMP path prepares beside the telegram it sends: the expanded message m (length
// bytes) with the caller's EMV data (emv_length bytes, none when 0) as an EMV block and the
// signature image of the BMP file as a GP sign block, closed with ETX, in out (capacity bytes).
// A message whose GS is its 58th byte from the end carries a GP header: the EMV block goes in
// place of it, then the header (GS "GP" and its 52-character field, whose first 32 characters
// are the key text), the two BCD bytes of the sign data length, the sign data and ETX. Without
// a GP header the EMV block goes in place of the first ETX, and the sign block made for the
// terminal id ("00000000" when empty) follows. Returns the prepared length, or -1 when it does
// not fit.
int Txn_SecureBmpBlocks(const uint8_t* m, int length, const char* terminal_id,
                        const char* bmp_path, const uint8_t* emv, int emv_length, uint8_t* out,
                        size_t capacity);

// ---------------------------------------------------------------- the paths

// The workers: the PathResultCode; on success answer holds the answer bytes (no NUL), else a
// NUL-terminated text. answer: the export's area of answer_capacity bytes, zeroed (at least
// kSecureAnswerArea, kSecureBmpAnswerArea for the BMP worker). port_text holds 6 bytes, section
// at least 5. request, host, port_text, mode and section must not be null.
int Txn_ApprovalDSC(const uint8_t* request, int length, uint8_t* answer, size_t answer_capacity,
                    const char* host, char* port_text, const char* mode, char* section);
int Txn_ApprovalDSC_SK(const uint8_t* request, int length, uint8_t* answer,
                       size_t answer_capacity, const char* host, char* port_text,
                       const char* mode, char* section);
// bmp_path and emv may be null (none); emv: bytes, or '$' and hex text when its first byte is
// '$' (emv_length counts the '$').
int Txn_ApprovalDSCBMP(const uint8_t* request, int length, const char* bmp_path,
                       const uint8_t* emv, int emv_length, uint8_t* answer,
                       size_t answer_capacity, const char* host, char* port_text,
                       const char* mode, char* section);

int Main_VorkDSCImpl(const uint8_t* request, int length, char* answer, const char* host,
                     char* port_text, const char* mode, char* section);
int Main_VorkDSC_ByteImpl(const uint8_t* request, int length, char* answer, const char* host,
                          char* port_text, const char* mode, char* section);
int Main_VorkDSC_SKImpl(const uint8_t* request, int length, char* answer, const char* host,
                        char* port_text, const char* mode, char* section);
int Main_VorkDSCBMPImpl(const uint8_t* request, int length, const char* bmp_path,
                        const uint8_t* emv, int emv_length, char* answer, const char* host,
                        char* port_text, const char* mode, char* section);

}  // namespace vork
