#pragma once
// The key=value road as the rest of the library sees it (kv_*.cpp): its results and texts, the
// exchange driver and the random-port exchanges, Vork_Approval and its variants, the Vork_*
// reversals. (txn/kv_road.h holds what only the road's own files share.)

#include <cstddef>
#include <cstdint>

namespace vork {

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

// A request text shorter than this is refused (kCallShortRequest).
constexpr int kKvShortestRequest = 7;
// The wait of the plain link for the road's answers, in seconds.
constexpr int kKvPlainWaitSeconds = 30;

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
// bytes at least length + 1): the card field, the card password (field 8, one later behind an
// expiry or prior date; in every mode), the bonus card and dongle logon 2 (not in mode 'L')
// masked with 'X', found where the layout puts them (the expiry, prior-date and bonus expiry
// items counted as the builders write them), the EmvBlock and SignBlock tail replaced by
// "EM"/"GP" and their lengths. The answer copy (capacity at least length + 1): fields 20, 21,
// 33 and 34 masked, and the track and chip data (N06, N07) of a payment-data chain.
void Txn_MaskRequestCopy(const uint8_t* request, int length, char mode, char* copy,
                         size_t capacity, KvLayout layout = KvLayout::kUnknown);
// The card field, the card password, the bonus card and dongle logon 2 of a telegram (length
// bytes) as 'X' in copy, which holds the telegram's first copy_length bytes (a log copy of it);
// the bonus card and dongle logon 2 runs only when bonus is set.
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

}  // namespace vork
