#pragma once
// The pass-through approvals, Vork_RSA and the sign upload (passthru_*.cpp).

#include <cstddef>
#include <cstdint>

#include "link/link.h"
#include "txn/kv_exchange.h"

namespace vork {

// Requests that the POS made complete itself: the pass-through family (Vork_Approval_TCP5, _KFTC,
// _DMLI, _RSA, _RSA_PORT) sends them on a random port over the secured link through the random-port
// exchanges of the key=value road (txn/kv_exchange.h), Vork_RSA with the port rotation of section
// "VRSA", and Vork_SendSign builds and sends the sign upload telegram. None keeps a reversal.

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

}  // namespace vork
