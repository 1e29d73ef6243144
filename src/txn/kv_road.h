#pragma once
// Inside the key=value road (kv_*.cpp only): the frame bytes, the answer fields the road reads,
// the TRNO file of a section and the small text helpers of its request paths.

#include <cstddef>
#include <cstdint>
#include <string>

#include "state/state.h"

namespace vork::kv {

using ctl::kStx;
using ctl::kEtx;
using ctl::kFs;

// The index of the n-th FS among the first length bytes, or -1.
int FsIndex(const uint8_t* bytes, int length, int n);

// Field n of a host answer: the bytes after the n-th FS up to the next FS; when no FS follows,
// up to the first ETX after it, else to the end of the answer. false when there is no n-th FS.
bool AnswerField(const uint8_t* answer, int length, int n, int* start, int* field_length);

// The answer code: the value of the leading digits of field 2 (at most nine are read; none, or
// no field 2, gives 0).
int AnswerCode(const uint8_t* answer, int length);

// Writes field 14 of the answer (the host's message) into msg, at most capacity bytes, no NUL;
// returns the count (0 when the answer has no field 14).
size_t PutHostMessage(const uint8_t* answer, int length, char* msg, size_t capacity);

// The file TRNO<section>.ini of the data folder ("" reads as "VORK"); false, path empty, when
// the section cannot name a file.
bool TrnoPath(const char* section, std::string& path);

// A text argument that may be null.
inline const char* Text(const char* s) { return s == nullptr ? "" : s; }

// The message buffer's text of a result: copied without a NUL into the kKvMessageCapacity - 1
// first bytes, so that a buffer zeroed at the start stays terminated.
void PutMessage(char* msg_out, const char* text);

// The link failures after sending: the request may have reached the host.
inline bool MayHaveReachedHost(int result) { return result <= -2050 && result >= -2099; }

// Vork_RollBack of the section of terminal_id; *nothing_stored tells a -1 for "no stored
// reversal" from a -1 of a single-NAK answer (which leaves the reversal armed).
int RollBackSection(char* msg_out, const char* ip, int port, int link_type,
                    const char* terminal_id, bool* nothing_stored);

// The log copy of a request text for the "[IN  ]" line (copy: kRequestLogCapacity bytes):
// key=value text (REQTYPE 3, 4, 6) masked as MaskKeyValueText does; any other request with its
// characters 23 to last_masked as 'X', and besides a fixed request record (2) its card password
// and bonus card, a finished telegram (1) its card field, bonus card and dongle logon 2. A
// request type that is refused (5 and any other) is masked in every one of these ways. The copy
// is the text up to its first NUL and at most request_length characters.
constexpr size_t kRequestLogCapacity = 8192;
void RequestLogCopy(int req_type, const char* request, int request_length, int last_masked,
                    char* copy);
// The payment-data chain of a barcode or BC-card QR answer (N01=..#N02=..#..) carries the card's
// track data in N06 and its chip data in N07: in a log copy (n bytes) their values become 'X',
// up to the next '#', ';', FS, ETX or the end.
void MaskChainItems(char* copy, size_t n);

// The key=value masking alone, in place over a NUL-terminated text: the values of the card
// fields (card, expiry, bonus card, bonus expiry, dongle logon 2) as '*', found both at every
// place one of their full names and '=' stands, and by the row each pair is filed under (the
// request reader matches a name by prefix: "C=" is the card).
void MaskKeyValueText(char* text);

}  // namespace vork::kv
