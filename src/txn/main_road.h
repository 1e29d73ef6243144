#pragma once
// The Main_* road (mainvork_*.cpp): Main_Vork, the steps of its skeleton that the other Main_*
// paths reuse, and the reversal lifecycle.

#include <cstddef>
#include <cstdint>

#include "link/link.h"

namespace vork {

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

// The ServiceTag of the Main_Vork road and its reversals.
constexpr char kMainServiceTag[] = "NDCC";
// An answer of at most kMainShortAnswer bytes is too short to test and counts as failed (the log
// copies show it as text); a stored reversal shorter than kMainShortRecord bytes counts as none.
constexpr int kMainShortAnswer = 10;
constexpr int kMainShortRecord = 10;
// The answer code by which the host asks for the terminal's key download.
constexpr char kMainDownloadCode[] = "4345";
// A log copy of a telegram with a "PO" card block ends this many bytes behind the block's DC1.
constexpr size_t kMainCardBlockShown = 130;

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
// The span of the rotation on the Main_* paths that rotate (Main_Vork, DSC, EMV, the resends).
constexpr int kMainRotationPorts = 10;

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

}  // namespace vork
