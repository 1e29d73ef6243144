#pragma once
// Approval transactions: the request paths that the POS calls, the exchange driver and the
// reversal lifecycle. Each road keeps its declarations in a block of its own.

#include <cstddef>
#include <cstdint>

#include "link/link.h"

namespace vork {

// ================================================================ Main_* road (mainvork_*.cpp)
//
// Main_Vork takes a fixed-width request (ColumnRequest) or a telegram the POS framed itself
// (first byte STX), sends it to the host and hands back the answer. Its worker Txn_Approval
// runs the skeleton that every Main_* path follows, built from the steps below so that the
// secure-reader, EMV and pass-through paths can reuse them:
//   message number (DDCNO) -> port remap -> section -> port rotation (CPORT) -> pending
//   reversal sent first (RFLAG, rdat<section>.dat) -> telegram built, terminal field expanded,
//   card data merged -> reversal stored and armed before the send -> exchange -> answer tests
//   (in-flight flag, length, checksum, answer code) -> LASTOK -> answer handed back.
//
// vork.ini keys of a section (read and written through the profile functions):
//   DDCNO   message number of the Main_Vork telegrams, "0001".."9999", advanced on every call
//   CPORT   the port the rotation used last
//   RFLAG   "Y": a stored reversal is armed and goes out before the section's next request
//   LASTOK  outcome of the last request: the answer code, "" after a framed request, "9999"
//           after a failure after sending (keeps the reversal armed through Main_Confirm)

// ---------------------------------------------------------------- results and texts

// PathResultCode: 11 or more the answer's length; 1 to 10 an answer too short to test
// (failed); the codes below; -2001..-2099 the link's LinkErrorCode.
constexpr int kPathRefused = -1;        // request length, or a section name, refused
constexpr int kPathAnswerCode = -2;     // the answer code of a fixed-width request was refused
constexpr int kPathInFlight = -99;      // the exchange broke after sending, or a checksum error
constexpr int kPathKeyDownload = -999;  // the security program has no terminal id yet
constexpr int kPathReadingFail = -3002;
constexpr int kPathUnauthorized = -3003;

// The section's stored state could not be kept: nothing was sent (kPathStoreFailed,
// kPathNoDataFolder), or a reversal that was to be deleted is still there and stays armed
// (kPathDeleteFailed). A resend answered with a lone NAK counts as not sent (kPathResendRefused).
constexpr int kPathStoreFailed = -4101;    // the reversal was not stored and armed
constexpr int kPathNoDataFolder = -4102;   // the data folder cannot be had
constexpr int kPathDeleteFailed = -4103;   // the reversal's record file could not be deleted
constexpr int kPathResendRefused = -4104;  // the host refused the resent reversal (NAK)

constexpr char kPathLengthText[] = "Request message length is incorrect. Check it.";
constexpr char kPathStoreFailedText[] = " = STORE ERROR  =  Reversal not stored, not sent ";
constexpr char kPathNoDataFolderText[] = " = STORE ERROR  =  No data folder, not sent ";
constexpr char kPathDeleteFailedText[] = " = STORE ERROR  =  Reversal not deleted ";
constexpr char kPathResendRefusedText[] = " = COMMUNICATION ERROR =  Reversal refused (NAK) ";
constexpr char kPathSectionText[] = "Section name is incorrect. Check it.";
constexpr char kPathLrcText[] = " = COMMUNICATION ERROR =  Please try again... LRC ERROR ";
constexpr char kPathReadingFailText[] = " = Reading Fail  =  Please try again ";
constexpr char kPathUnauthorizedText[] = " = Unauthorized Error  =  Please Check Reader ";

// Log texts of the reversal lifecycle on the Main_* road.
constexpr char kMainNoRData[] = "******************* No R Data *******************";
constexpr char kMainNoRTransactions[] = "******************* No R Transactions *******************";
constexpr char kMainNoRTransactionsLine[] =
    "[RTRN][*******************No R Transactions*******************";
constexpr char kMainResendFailed[] =
    "*******************R transactions - Failed to send*******************";
constexpr char kMainResendSucceeded[] =
    "*******************R transactions - Succeeded to send*****************";
constexpr char kMainDeletingRecorded[] =
    "*******************Deleting recorded R transactions*******************";
constexpr char kMainStoringReversal[] = "Storing R Transactions. Store for deleting after Confirm";
constexpr char kMainStoreFailed[] = "Storing R Transactions failed - nothing sent";
constexpr char kMainDeleteFailed[] = "Deleting R Transactions failed - kept armed";
constexpr char kMainNoDataFolder[] = "No data folder - nothing sent";
constexpr char kMainResendNak[] = "R transactions - refused (NAK), kept armed";

// The library version in the log's "[VER ]" lines.
constexpr char kMainVersionText[] = "5.2.1.4";
// The ServiceTag of the Main_Vork road and its reversals.
constexpr char kMainServiceTag[] = "NDCC";

// ---------------------------------------------------------------- ModeString rules

// mode may be null (read as ""). Only the first three characters count.
bool Txn_MainModePlain(const char* mode);        // first character 'T': the plain exchange
bool Txn_MainModeKeepsPort(const char* mode);    // starts "TT+": no port remap
bool Txn_MainModeRotates(const char* mode);      // not ('T' and a second character other than 'D')
bool Txn_MainModeSkipsCheck(const char* mode);   // starts "TT": the answer's checksum not tested
// The first three characters of mode into ctx->mode.
void Txn_MainSetMode(RequestContext* ctx, const char* mode);

// ---------------------------------------------------------------- ports

// A text (port, CPORT, DDCNO) read as a decimal number the way atoi reads it (blanks, a sign,
// digits; no number, or null, reads 0), clamped to +-1,000,000,000.
int Txn_MainNumber(const char* text);
// The port remap: unless the mode starts "TT+", a port below 6000 is raised by `raise` and the
// new number is written into port_text as decimal digits (port_text must hold 6 bytes; a number
// of more than 5 characters is used but not written). Returns the port number.
int Txn_MainRemapPort(char* port_text, const char* mode, int raise);
// The port rotation over `ports` ports from base: CPORT of the section (default "0") read as c;
// base <= c < base + ports - 1 gives c + 1, anything else base; the port is written to CPORT as
// "%d" and returned.
int Txn_MainRotatePort(const char* section, int base, int ports);

// ---------------------------------------------------------------- sections and vork.ini

// The section a Main_* path works in becomes part of a file name (rdat<section>.dat): false for
// null or a name Name_IsSafe refuses. An empty section is replaced in the caller's text by
// empty_name ("VORK", "DSC", "EMV"; the caller's buffer holds at least 5 bytes).
bool Txn_MainSectionSafe(const char* section);
void Txn_MainDefaultSection(char* section, const char* empty_name);

// A key of vork.ini through the profile functions: the value (or default_value) cut at size-1
// characters with its NUL; returns its length. The section is used as given (no "VORK" rule):
// callers pass it after their own.
int Txn_MainReadKey(const char* section, const char* key, const char* default_value, char* out,
                    int size);
// Writes a key; false when vork.ini could not be written.
bool Txn_MainWriteKey(const char* section, const char* key, const char* value);
// RFLAG's first character is 'Y'.
bool Txn_MainReversalArmed(const char* section);
// The paths that keep state refuse before sending when this is false (the data folder cannot be
// had); the refusal is logged.
bool Txn_MainStateReady();
// Stores the record (also an empty one) and arms it, in this order: a stale armed reversal
// disarmed, the record written and read back, RFLAG "Y". true when the record is stored and
// armed; false when any step failed: then RFLAG is not "Y" (as far as vork.ini can be written),
// the record file is deleted (as far as it can be), the failure is logged, and nothing may be
// sent.
bool Txn_MainStoreReversal(const char* section, const uint8_t* record, int length);
// RFLAG "N". With delete_record the record file is deleted first and RFLAG written only when it
// is gone: false when it is still there (the reversal stays armed; the failure is logged).
bool Txn_MainDisarmReversal(const char* section, bool delete_record);
// A resent reversal answered with r bytes got a lone NAK (one byte, NAK): a refusal, not an
// answer.
bool Txn_MainResendRefused(const uint8_t* answer, int r);

// ---------------------------------------------------------------- exchange

// Sends length bytes (0: the text) over the link the mode selects: the plain exchange with the
// default wait for a first character 'T', else the secured single exchange with tag. answer is
// a cleared area of answer_room bytes: it receives at most answer_room - 1 answer bytes and
// always keeps a NUL behind them; a longer answer fails after sending. Returns the exchange's
// result.
int Txn_MainExchange(RequestContext* ctx, const char* tag, uint8_t* data, int length,
                     uint8_t* answer, size_t answer_room, const char* host, int port);

// ---------------------------------------------------------------- masked log copies
//
// Every copy is NUL-terminated text in out (capacity bytes, at most capacity - 1 characters).

// A telegram copied as text up to its first NUL (at most length bytes), with the card-data masks
// of Txn_SecureMaskCardFields (field 2 keeps its first byte; its expiry, the bonus card, the
// password and dongle logon 2 hidden where the telegram's layout puts them).
// cut_card_block: when the first DC1 is followed, after one byte, by "PO", the copy ends with
// the 130 bytes behind that DC1, and the items of every "99" card block behind the card field
// become 'X' (Sec_MaskCardBlocks). Returns the copy's length.
size_t Txn_MainTelegramCopy(const uint8_t* data, size_t length, bool cut_card_block, char* out,
                            size_t capacity);
// A fixed-width request (text up to its first NUL, at most length characters): its first 15
// characters, 44 'X', then its characters from position 59 on with positions 59-64 (the end of
// the card data, the expiry) and 89-104 (the password) made 'X' too (positions 15-58 hidden;
// a shorter text shows at most its first 15 characters and the 44 'X').
size_t Txn_MainColumnCopy(const char* text, size_t length, char* out, size_t capacity);
// A request or pending reversal: the telegram copy when it starts with STX, else the
// fixed-width copy.
size_t Txn_MainRequestCopy(const uint8_t* data, size_t length, char* out, size_t capacity);
// An answer: its first length bytes with every byte of fields 20 and 21 (after the 20th FS up
// to the 22nd, the 21st FS itself kept; to the end when a closing FS is missing) made 'X', and
// likewise fields 33 and 34 (the card checks of an oil-station answer).
size_t Txn_MainAnswerCopy(const uint8_t* answer, size_t length, char* out, size_t capacity);
// Makes 'X' every byte of field k (after the k-th FS up to the next FS, or to the end) of the n
// bytes of copy.
void Txn_MainMaskField(uint8_t* copy, size_t n, int k);

// ---------------------------------------------------------------- the paths

// Main_Vork's worker (arguments as Main_Vork; answer_text holds kMainAnswerTextCapacity bytes,
// zeroed): the PathResultCode.
constexpr size_t kMainAnswerTextCapacity = 1042;
int Txn_Approval(const char* request, char* answer_text, const char* host, char* port_text,
                 const char* mode, char* section);
int Main_VorkImpl(const char* request, char* answer, const char* host, char* port_text,
                  const char* mode, char* section);

// The on-demand resends of an armed reversal and the confirmation.
int Txn_ResendReversal(const char* host, const char* port_text, const char* mode, char* section);
int Txn_ResendReversalDSC(const char* host, const char* port_text, const char* mode,
                          char* section);
int Txn_ResendReversalEMV(const char* host, const char* port_text, const char* mode,
                          char* section);
int Main_RtranImpl(const char* host, const char* port_text, const char* mode, char* section);
int Main_RtranDSCImpl(const char* host, const char* port_text, const char* mode, char* section);
int Main_RtranEMVImpl(const char* host, const char* port_text, const char* mode, char* section);
int Main_ConfirmImpl(char* section);

// ============================================================= end of the Main_* road block

// ================================================================ secure-reader paths (secure_*.cpp)
//
// Main_VorkDSC, Main_VorkDSC_Byte and Main_VorkDSC_SK (workers Txn_ApprovalDSC and
// Txn_ApprovalDSC_SK) and Main_VorkDSCBMP (worker Txn_ApprovalDSCBMP) send a host telegram that
// the POS framed with a two-byte trailer slot: the DSC path merges the card reader's data into
// it ("98" block), the SK path sends it as built, the BMP path expands its terminal field and
// refreshes the terminal key once a day (KEY_DATE). They follow the Main_* skeleton above
// (port remap and rotation, pending reversal first, reversal stored and armed before the send,
// exchange, answer tests, LASTOK) with these differences: a CRC trailer (the telegrams' CRC-16,
// CRC-16/XMODEM on the SK path) instead of the LRC; a port below 6000 raised by 9950 on the DSC
// and SK paths, never on the BMP path; the ServiceTag "DSC " ("EMV " for the BMP path's
// request); a mode whose second character is '2' takes the acknowledged secured exchange on the
// DSC and SK paths; no DDCNO and no fixed-width request.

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

// ====================================================== end of the secure-reader paths block

// ================================================================ key=value road
//
// The key=value road hands every finished request telegram to one of three exchange functions
// (the driver and the two random-port exchanges), which run the host link. Its request paths
// (Vork_Approval and its variants, the Vork_* reversals and the pass-through approvals) build on
// them. Every text written into a caller's buffer here is written without a NUL and never past
// the capacity given with the buffer.

// ---------------------------------------------------------------- results and texts

// Results of the key=value road besides the link's LinkErrorCode (link/link.h).
enum CallErrorCode : int {
  kCallRequestError = -1100,      // a request telegram that cannot be sent as it stands
  kCallRequestTypeError = -1101,  // REQTYPE not 1, 2, 3, 4 or 6
  kCallShortRequest = -1102,      // a request text shorter than 7 characters
  kCallNoIpAddress = -1103,       // an empty host address
  kCallNoPortNumber = -1104,      // a port below 1
  kCallNoLinkType = -1105,        // a link type neither 0 nor 1
  kCallNoSignData = -1106,        // the telegram asks for sign data and none came
  kCallSignImageError = -1107,    // a signature image gave no sign data
  kCallRequestDataError = -1130,  // a request the random-port road cannot send (BC-card QR)
  // The road's own failures around its stored reversal (-1140 .. -1149); nothing was sent.
  kCallRdataStoreError = -1140,   // the reversal of a request could not be stored
  kCallNoDataFolder = -1141,      // the data folder cannot be had: no reversal can be kept
  kCallRdataDeleteError = -1142,  // an answered reversal's record could not be deleted
};

// The one-line texts of the road, byte for byte.
inline constexpr char kTextRequestError[] = " = CALL ERROR =    Request Message Error";
inline constexpr char kTextRequestTypeError[] = " = CALL ERROR =    Request Message Type Error";
inline constexpr char kTextShortRequest[] = " = CALL ERROR =    Shortness Request Message";
inline constexpr char kTextNoIpAddress[] = " = CALL ERROR =    No IP Address";
inline constexpr char kTextNoPortNumber[] = " = CALL ERROR =    No Port Number";
inline constexpr char kTextNoLinkType[] = " = CALL ERROR =    Did not enter communications type";
inline constexpr char kTextNoSignData[] = " = CALL ERROR =    No SignData";
inline constexpr char kTextSignDataError[] = " = CALL ERROR =    SignData Error";
inline constexpr char kTextRequestDataError[] = " = CALL ERROR =    Request Message Data Error";
inline constexpr char kTextNoRdata[] = " = CALL ERROR =    No RDATA";
inline constexpr char kTextRdataStoreError[] = " = CALL ERROR =    RDATA Store Error";
inline constexpr char kTextNoDataFolder[] = " = CALL ERROR =    No Data Folder";
inline constexpr char kTextRdataDeleteError[] = " = CALL ERROR =    RDATA Delete Error";
inline constexpr char kTextRejected[] =
    " = COMMUNICATIONS ERROR =    Request message has been rejected(NAK)";
inline constexpr char kTextDataReadError[] = " = COMMUNICATION ERROR =    Data Read Error";
inline constexpr char kTextHostDenied[] = "  Host denied  ";
inline constexpr char kTextSecureTypeError[] = "  Secure Type Error  ";
inline constexpr char kTextBcQrLocal[] = " = BC QR      =    BC QR Processing in DLL ";

// The version text of the road's log lines.
inline constexpr char kKvVersionText[] = "5.2.1.4";

// Copies text (up to its NUL) into out, at most capacity bytes and no NUL; returns the count.
size_t Txn_PutText(char* out, size_t capacity, const char* text);

// ---------------------------------------------------------------- the exchange driver

// The driver's work areas: the request copy, the answer and the log copies.
constexpr size_t kTxnWorkArea = 16000;
// The plain link writes a NUL behind its answer (an answer area holds the answer and the NUL).
constexpr size_t kLinkNulRoom = 1;

// The common exchange driver (section: the IniSection as the caller passes it; mode: its first
// character counts, 'Y' an approval, 'N' a reversal, 'L' the LPAY road; tr_no: the POS's
// transaction number; null texts read as empty). In this order: advances MSGNO of the section;
// checks the host address (-1103) and the port (-1104); picks the port (CPORT rotation over ten
// ports for link type 0 outside mode 'L', else the given port); in mode 'Y' refuses when the
// data folder cannot be had (-1141), stores the reversal telegram of the request (byte 13 'R',
// the card field shrunk, a new CRC-16, stored with the request's length) and checks that it was
// stored, stores TRNO in TRNO<section>.ini and arms AUTOR "YES" of the section (the caller
// disarms it once the outcome is known): -1140 when the record or AUTOR could not be written
// (the section's record is deleted, so no older one stays behind, and nothing is sent); logs the request with its card data masked (by layout; kUnknown tells the
// layout from the telegram itself); runs the secured exchange (link type 0, tag "LPAY" in mode
// 'L', else "DSC ") or the plain one (link type 1, 30 seconds), or refuses any other link type
// (-1105, nothing sent).
// request: length bytes, in mode 'Y' ending with the two-byte CRC-16 trailer. answer_out
// receives exactly the answer bytes, no NUL; an answer longer than answer_capacity (or than the
// work area) is a failure after sending (-2050 secured, -2099 plain). error_out receives the
// error text without a NUL (cut to error_capacity), or on success a blank as its first byte.
// Result: the answer length (10 or more); -n for an answer of n = 1..9 bytes (the bytes are in
// answer_out); a LinkErrorCode; -1103, -1104, -1105, -1140, -1141.
enum class KvLayout : uint8_t {
  kUnknown,  // a telegram the POS made: told by its field 1, else by its maker code
  kGeneral,  // the general request (key=value text, REQTYPE 3 and 4)
  kOil,      // the oil-station request (REQTYPE 6)
  kFixed,    // the request built from a fixed request record (REQTYPE 2)
};
int Txn_Exchange(const uint8_t* request, int length, uint8_t* answer_out, size_t answer_capacity,
                 char* error_out, size_t error_capacity, const char* ip, int port, int link_type,
                 const char* section, const char* mode, const char* tr_no,
                 KvLayout layout = KvLayout::kUnknown);

// Compacts the card field (field 2) of a reversal telegram in place: a field of 96 bytes or more
// whose characters 1-4 are "SECU" (or "SCMC") becomes 'n' and its characters 15-34 (19-38); the
// rest of the telegram moves up, the bytes freed at its end become zero and byte 13 becomes 'R'.
// Returns the new length (length unchanged when nothing applies).
int Txn_ShrinkCardField(uint8_t* telegram, int length);

// One exchange on a port drawn at random from a block: the C runtime's generator is seeded with
// the time in seconds, one draw is discarded, and the port is (port / 10) * 10 + the next draw
// modulo port_count (a port_count below 1 counts as 1). Link type 1: the plain exchange on the
// given port (30 seconds); any other: the secured exchange with tag on the random port. Logs
// "[SEND]" and "[RECV]" (nothing masked), and "[Err ]" with the error text on a failure. No
// MSGNO, no CPORT, no reversal, no rule for short answers. answer_out (answer_capacity bytes)
// holds what the link wrote: the answer (plain: and a NUL, so the area holds one byte more than
// the longest answer), or the link's error text with its NUL. error_out: the -1103 / -1104 text,
// or the link's error text, without a NUL. Returns the link's result, -1103 or -1104.
int Txn_ExchangeRandomPort(const uint8_t* request, int length, uint8_t* answer_out,
                           size_t answer_capacity, char* error_out, size_t error_capacity,
                           const char* ip, int port, int port_count, int link_type,
                           const char* tag);

// The secured exchange with tag on a random port of the block of ten that holds port, as
// Txn_ExchangeRandomPort draws it; nothing is logged and error_out receives only the -1103 /
// -1104 texts (a link failure leaves its text in answer_out). Returns the link's result, -1103
// or -1104.
int Txn_SecureExchangeRandomPort(const uint8_t* request, int length, uint8_t* answer_out,
                                 size_t answer_capacity, char* error_out, size_t error_capacity,
                                 const char* ip, int port, const char* tag);

// The masked copies of the driver's log lines, as text with a NUL. The request copy (capacity
// bytes at least length + 1): the card field, the bonus card and dongle logon 2 (not in mode
// 'L') masked with 'X', found where the layout puts them (the expiry, prior-date and bonus
// expiry items counted as the builders write them), the EmvBlock and SignBlock tail replaced by
// "EM"/"GP" and their lengths. The answer copy (capacity at least length + 1): fields 20, 21,
// 33 and 34 masked, and the track and chip data (N06, N07) of a payment-data chain.
void Txn_MaskRequestCopy(const uint8_t* request, int length, char mode, char* copy,
                         size_t capacity, KvLayout layout = KvLayout::kUnknown);
// The card field, the bonus card and dongle logon 2 of a telegram (length bytes) as 'X' in copy,
// which holds the telegram's first copy_length bytes (a log copy of it); the bonus runs only
// when bonus is set.
void Txn_MaskTelegramFields(const uint8_t* telegram, int length, KvLayout layout, bool bonus,
                            char* copy, int copy_length);
void Txn_MaskAnswerCopy(const uint8_t* answer, int length, char* copy, size_t capacity);

// ---------------------------------------------------------------- the approval family

// Buffers of the family's exports (the POS's, sizes as include/vork.h documents them).
constexpr size_t kKvMessageCapacity = 1024;  // msgOut: zeroed here, texts of at most 1,023 bytes
constexpr size_t kKvAnswerCapacity = 2048;   // answerOut of Vork_Approval, _BIN, _Barcode
constexpr size_t kLpayAnswerCapacity = kTxnWorkArea;  // answerOut of Vork_Approval_LPAY
constexpr size_t kTrNoCapacity = 1024;                // the stored TRNO at its longest, with a NUL

// The section of a terminal id: "R" and the id (at most its first 100 characters), or "VORK"
// for an empty (or null) id. false when the section cannot name files (Name_IsSafe, or an id of
// more than 100 characters): then it may only name INI sections that are read.
constexpr size_t kKvSectionCapacity = 102;
bool Txn_FormSection(const char* terminal_id, char section[kKvSectionCapacity]);

// Vork_Approval (sign_hex: trailing blanks are cut in the caller's text; may be null). The
// answer goes to answer_out (kKvAnswerCapacity bytes, no NUL) and *answer_length (may be null)
// receives the number of bytes written there. msg_out: kKvMessageCapacity bytes.
int Vork_ApprovalImpl(int req_type, const char* request, int request_length, char* sign_hex,
                      const char* emv_hex, int res_type, uint8_t* answer_out, char* msg_out,
                      const char* ip, int port, int link_type, const char* terminal_id,
                      const char* tr_no, int* answer_length);
int Vork_Approval_BINImpl(int req_type, const char* request, int request_length, char* sign_hex,
                          const char* emv_hex, int res_type, uint8_t* answer_out, char* msg_out,
                          const char* ip, int port, int link_type, const char* terminal_id,
                          const char* tr_no);
int Vork_Approval_BarcodeImpl(int req_type, const char* request, int request_length, char* sign_hex,
                              const char* emv_hex, int res_type, uint8_t* answer_out, char* msg_out,
                              const char* ip, int port, int link_type, const char* terminal_id,
                              const char* tr_no);
int Vork_Approval_LPAYImpl(const uint8_t* telegram, int length, char* sign_hex, uint8_t* answer_out,
                           char* msg_out, const char* ip, int port, int link_type,
                           const char* tr_no);

// ---------------------------------------------------------------- reversals of the road

// tr_no_out: receives the stored TRNO without a NUL (at most kTrNoCapacity - 1 bytes).
int Vork_GetTRNOImpl(const char* terminal_id, char* tr_no_out);
// msg_out: kKvMessageCapacity bytes; texts without a NUL.
int Vork_RollBackImpl(char* msg_out, const char* ip, int port, int link_type,
                      const char* terminal_id);
int Vork_RollBackAImpl(char* msg_out, const char* ip, int port, int link_type,
                       const char* terminal_id, const char* tr_no);

// ================================================================ end of the key=value road

// ================================================================ pass-through approvals and sign upload
//
// Requests that the POS made complete itself: the pass-through family (Vork_Approval_TCP5,
// _KFTC, _DMLI, _RSA, _RSA_PORT) sends them on a random port over the secured link through the
// random-port exchanges above, Vork_RSA with the port rotation of section "VRSA", and
// Vork_SendSign builds and sends the sign upload telegram. None keeps a reversal.

// Work areas and the POS's buffers of the pass-through family.
constexpr size_t kPassRequestArea = 4096;          // request bytes, the DMLI suffix included
constexpr size_t kPassAnswerArea = kTxnWorkArea;   // the answer; also the POS's answer buffer
constexpr size_t kPassMessageCapacity = 1024;      // the POS's message buffer
constexpr size_t kRsaRequestArea = 6144;           // Vork_RSA's request bytes
constexpr size_t kRsaAnswerCapacity = kTxnWorkArea;  // Vork_RSA writes into the POS's answer

// The texts of a request that does not fit its work area and is refused before connecting
// (kLinkSendError): the send-error texts of the secured single and of the plain exchange.
inline constexpr char kTextSecureSendError[] =
    " = COMMUNICATION ERROR =    Data Send Error         ";
inline constexpr char kTextPlainSendError[] =
    " = COMMUNICATION ERROR =  Send       Error                ";

// The pass-through family. request: length bytes, or '$' and hex text whose length counts the
// '$'; a request text shorter than 7 characters is refused (-1102). answer_out: kPassAnswerArea
// bytes, receives the answer bytes (no NUL) when the answer has more than 6; msg_out:
// kPassMessageCapacity bytes, its first four bytes zeroed, then the text of a failure with its
// NUL, or "  Host denied  " and a NUL for an answer of 0 to 6 bytes. Results: the answer length;
// -1102, -1103, -1104; a LinkErrorCode (kLinkSendError for a request that does not fit
// kPassRequestArea, nothing sent).
int Vork_Approval_TCP5Impl(const char* request, int length, uint8_t* answer_out, char* msg_out,
                           const char* host, int port);
int Vork_Approval_KFTCImpl(const char* request, int length, uint8_t* answer_out, char* msg_out,
                           const char* host, int port);
// flag, extra: texts (null reads as empty). The suffix 'Y', "%04d" of m and the first m
// characters of extra (m = extra_length, or the text length of extra when shorter) when flag
// starts with 'E', extra_length is above 0 and extra is not empty; else 'N'.
int Vork_Approval_DMLIImpl(const char* request, int length, const char* flag, const char* extra,
                           int extra_length, uint8_t* answer_out, char* msg_out,
                           const char* host, int port);
int Vork_Approval_RSAImpl(const char* tag, const char* request, int length, uint8_t* answer_out,
                          char* msg_out, const char* host, int port);
int Vork_Approval_RSA_PORTImpl(const char* tag, const char* request, int length,
                               uint8_t* answer_out, char* msg_out, const char* host, int port,
                               int port_count);

// Vork_RSA: the secured exchange under the caller's tag on the port after CPORT of section
// "VRSA" within port .. port + port_count - 1. request: length bytes, or '$' and hex text
// (its own text length counts). answer_out: kRsaAnswerCapacity bytes, the answer bytes (no
// NUL) or the link's text with its NUL. Returns the link's result (kLinkSendError, with its
// text, for a request that does not fit kRsaRequestArea).
int Vork_RSAImpl(const char* tag, const char* request, int length, uint8_t* answer_out,
                 const char* host, int port, int port_count);

// The work areas of the sign upload.
constexpr size_t kSignUploadTelegramArea = 2048;  // the telegram
constexpr size_t kSignUploadDataArea = 2048;      // the sign data, as bytes
constexpr size_t kSignUploadAnswerArea = 128;     // the host's answer

// Vork_SendSign: trims the caller's fields 1 to 3 in place (null reads as empty), builds the
// sign upload telegram (STX "ZK" "AAAAAAAA" "1" FS field 1 FS field 2 FS field 3 in 13
// characters, the sign block, ETX, CRC-16), logs it, sends it (link type 0 secured under
// "DSC ", else plain, 30 seconds) and reads the host's answer. sign: '$' and hex text (its own
// text length counts), else sign_length bytes; sign data that starts with GS is the block
// itself, any other becomes GS "GP", the key field in 52 characters, the BCD length and the
// data. Returns 0 for six ACK bytes, -1 for six NAK bytes, else the answer length; a
// LinkErrorCode when the link failed (kLinkSendError, nothing sent, when the sign data or the
// telegram does not fit its area).
int Vork_SendSignImpl(char* field1, char* field2, char* field3, const char* key_field,
                      const char* sign, int sign_length, const char* host, int port,
                      int link_type);

// ================================================================ end of the pass-through block

// ================================================================ approvals with a signature image
//
// Vork_ApprovalBMP and Vork_ApprovalBMPData turn the picture into the hex of a SignBlock and run
// Vork_Approval with it; results and buffers are Vork_Approval's (msg_out kKvMessageCapacity
// bytes, zeroed here), besides -1107 when the picture gives no sign data.
int Vork_ApprovalBMPImpl(int req_type, const char* request, int request_length,
                         const char* bmp_path, const char* key_seed, const char* emv_hex,
                         int res_type, uint8_t* answer_out, char* msg_out, const char* ip,
                         int port, int link_type, const char* terminal_id, const char* tr_no);
// bmp_data: the picture's bytes or '$' and their hex, bmp_length bytes (read no further).
int Vork_ApprovalBMPDataImpl(int req_type, const char* request, int request_length,
                             const char* bmp_data, int bmp_length, const char* key_seed,
                             const char* emv_hex, int res_type, uint8_t* answer_out,
                             char* msg_out, const char* ip, int port, int link_type,
                             const char* terminal_id, const char* tr_no);

// ================================================================ end of the signature-image block

// ================================================ EMV, sign, TRS, Trans and Down paths
// (emv_path.cpp, sign_trs_paths.cpp, trans_down_paths.cpp, paths_common.cpp)
//
// Main_VorkEMV sends an approval telegram that the POS built whole (usually with an EmvBlock of
// chip data) over the Main_* skeleton: port rotation (CPORT, no remap), the armed reversal of
// the section sent first, the request's own reversal stored and armed before the send, LASTOK,
// the answer handed back as bytes, and a second attempt when the first one fails. Its reversal
// is the request cut before the chip data, with 'R' at byte 13, the card field compacted and a
// new CRC-16; it is kept where every Main_* path of the section finds it: enciphered in
// rdat<section>.dat (Main_RtranEMV resends it, Main_Confirm deletes it). vork.ini key RDATA of
// the section holds no reversal; it is set to " " when a resent reversal was answered.
//
// Main_VorkSIGN, Main_VorkTRS, Main_Trans, Main_TransA and Main_Down pass data the POS prepared
// to the host unchanged (no reversal, no checksum, no answer test) and hand the answer back;
// each rotates its port over its own span of CPORT.
//
// The caller's data is never changed: every path sends a copy (the plain exchange's "TD" and
// "TS" payload ciphers work on it). Data that does not fit the path's copy is refused as the link
// refuses a request too large for its work buffer: the send error -2030 with the link's text,
// nothing sent. Log copies mask field 2 of a telegram (its first byte kept), the chip data of an
// EmvBlock and fields 20 and 21 of an answer.

constexpr char kEmvServiceTag[] = "EMV ";
// The answer area of Main_VorkEMV: the caller's answer holds this many bytes (an answer of at
// most 1,023 bytes and its NUL).
constexpr size_t kEmvAnswerArea = 1024;
// A message is 14 (byte 13 is the reversal's 'R') to 2,048 bytes long, trailer slot included.
constexpr int kEmvMessageMin = 14;
constexpr int kEmvMessageMax = 2048;

// The reversal telegram of an EMV message of length bytes (kEmvMessageMin..kEmvMessageMax): the
// message up to its EMV marker (0x19, within its first length - 2 bytes; the marker becomes
// ETX), else up to its first ETX when the marker lies in the trailer slot, else without its
// trailer slot (the last byte becomes ETX when the message has no ETX before its trailer slot);
// byte 13 'R'; the card field compacted (Txn_ShrinkCardField); the CRC-16 of the bytes after
// STX, high byte first. out holds capacity bytes (at least length); returns the reversal's
// length, or -1 when it does not fit.
int Txn_EmvReversal(const uint8_t* message, int length, uint8_t* out, size_t capacity);
// The EMV path's masked copy of a telegram of n bytes, in place: the card-data masks of
// Txn_SecureMaskCardFields; then, when an
// EMV marker lies within the first n - 2 bytes, the bytes from the fifth behind it (after the
// marker, "EM" and the two-byte length) up to the last three (ETX and trailer) become 'X'.
void Txn_EmvMaskCopy(uint8_t* copy, size_t n);

// Main_VorkEMV's worker (answer: kEmvAnswerArea bytes, zeroed): the answer's length (its bytes
// in answer, no NUL), 0..3 for a short answer, -99 when the exchange left the in-flight flag
// set, -1 for a refused message length or section name, or the LinkErrorCode (its text in
// answer) of the request or of the pending reversal.
int Txn_ApprovalEMV(const uint8_t* message, int length, uint8_t* answer, const char* host,
                    const char* port_text, const char* mode, char* section);
int Main_VorkEMVImpl(const uint8_t* message, int length, uint8_t* answer, const char* host,
                     const char* port_text, const char* mode, char* section);

// Main_VorkSIGN: data of at most kSignDataMax bytes; the caller's answer holds kSignAnswerArea
// bytes (answers of at most 1,023 bytes, then a NUL).
constexpr int kSignDataMax = 2048;
constexpr size_t kSignAnswerArea = 1024;
int Txn_SendSign(const uint8_t* data, int length, uint8_t* answer, const char* host,
                 const char* port_text, const char* mode, char* section);
int Main_VorkSIGNImpl(const uint8_t* data, int length, uint8_t* answer, const char* host,
                      const char* port_text, const char* mode, char* section);

// Main_VorkTRS: data of at most kTrsDataMax bytes; the caller's answer holds kTrsAnswerArea
// bytes (answers of at most 16,383 bytes, then a NUL). CPORT and TRSOK of section "VORK" (the
// exchange's outcome, "0000" or "9999"; LASTOK stays the approvals').
constexpr int kTrsDataMax = 16384;
constexpr size_t kTrsAnswerArea = 16384;
int Txn_PassThroughTRS(const uint8_t* data, int length, uint8_t* answer, const char* host,
                       const char* port_text, int port_count, const char* mode, int timeout);
int Main_VorkTRSImpl(const uint8_t* data, int length, uint8_t* answer, const char* host,
                     const char* port_text, int port_count, const char* mode, int timeout);

// Main_Trans and Main_TransA: the caller's answer holds kTransAnswerArea bytes (answers of at
// most 16,383 bytes, then a NUL). sequence: Main_TransA's number of its log lines; null for
// Main_Trans. Null section and tag read as "".
constexpr int kTransDataMax = 16384;
constexpr size_t kTransAnswerArea = 16384;
int Main_TransImpl(const uint8_t* data, int length, uint8_t* answer, const char* host, int port,
                   int port_count, const char* mode, const char* section, const char* tag,
                   const int* sequence);

// Main_Down: data text of at most kDownDataMax characters; the caller's answer holds
// kDownAnswerArea bytes (the answer's text or the error text, and a NUL).
constexpr size_t kDownArea = 8210;
constexpr int kDownDataMax = static_cast<int>(kDownArea) - 1;
constexpr size_t kDownAnswerArea = kDownArea;
int Main_DownImpl(const char* data, char* answer, const char* host, const char* port_text,
                  const char* mode);

// Shared by these paths: a RequestContext of one call, wiped when it goes out of scope.
struct PathContext {
  RequestContext ctx;
  PathContext() = default;
  PathContext(const PathContext&) = delete;
  PathContext& operator=(const PathContext&) = delete;
  ~PathContext();
};
// The caller's data (length bytes; 0: its NUL-terminated text) copied
// into area, which holds max_bytes + 1 bytes and is zeroed. Returns the length to hand the
// exchange with the copy: length itself (0 stays 0, so the exchange reads the copy's text), or
// -1 when the data is longer than max_bytes or length is negative; the exchanges refuse -1
// before connecting, with their send error and its text. The copy holds at most max_bytes bytes
// either way (for the log).
int Txn_PathCopyRequest(const uint8_t* data, int length, uint8_t* area, int max_bytes);
// The number of bytes of a path's copy made by Txn_PathCopyRequest (for its log copy).
int Txn_PathCopyLength(const uint8_t* area, int length, int max_bytes);

// ================================ end of the EMV, sign, TRS, Trans and Down paths

}  // namespace vork
