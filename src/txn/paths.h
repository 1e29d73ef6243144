#pragma once
// The EMV, sign, TRS, Trans and Down paths (emv_path.cpp, sign_trs_paths.cpp,
// trans_down_paths.cpp, paths_common.cpp).

#include <cstddef>
#include <cstdint>

#include "link/link.h"

namespace vork {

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

}  // namespace vork
