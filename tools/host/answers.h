#pragma once
// What the loopback host knows of the approval telegrams: it tells the two roads apart by their
// trailer, shows a request with its card data masked, and makes the answer that approves or
// refuses it. Written from the telegram layouts, not from the library.
//
//   STX, a 20-byte header, FS-separated fields, ETX, then the trailer over the bytes after STX
//   through ETX: one LRC byte (XOR of the bytes with bit 5 set) on the Main_Vork road, two CRC-16
//   bytes on the key=value road (Vork_Approval). Byte 13 is '=' in a request and 'R' in its
//   reversal. Answer field 2 is the answer code.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/host_sim.h"

namespace vork::hostsim {

enum class Road {
  kNone,      // not a telegram this host reads (no STX, or no trailer that checks)
  kMainVork,  // one LRC byte behind the ETX
  kKeyValue,  // two CRC-16 bytes behind the ETX
};

struct Telegram {
  Road road = Road::kNone;
  std::string header;               // bytes 1-20
  std::vector<std::string> fields;  // fields[0] is field 1; up to the first ETX, blocks cut off
  bool reversal = false;            // byte 13 is 'R'
  std::string blocks;               // "EMV block, 18 bytes" and the like, empty when none
};

// The LRC of the Main_Vork road over the bytes given.
uint8_t Lrc(const uint8_t* data, size_t length);

// Reads a request as the host received it (deciphered; a Triple-DES payload may carry zero
// padding behind the trailer).
Telegram ReadTelegram(const std::vector<uint8_t>& request);

// The fields with the card data masked as the library masks its logs: the card field keeps its
// first byte and the rest becomes 'X', and so do an expiry behind it, the password field and,
// on the key=value road, the bonus card with its expiry and the second dongle log-on.
std::vector<std::string> MaskedFields(const Telegram& t);

struct AnswerPlan {
  std::string code = "0000";  // the answer code of field 2
  std::string message;        // the message field; empty: "APPROVED" for 0000, else "REFUSED"
  int approval_number = 0;    // printed as 8 digits into the approval number field
};

// The answer to a request: the same road (trailer), its header with the kind and number, the
// terminal id, the answer code, an approval number, today's date and the message. Main_Vork
// road: 15 fields, the message in field 13. Key=value road: 29 fields, the message in field 14.
std::vector<uint8_t> MakeAnswer(const Telegram& request, const AnswerPlan& plan);

// A HostConfig::respond that answers every approval telegram by the plan (and anything else
// with nothing).
std::function<bool(const std::vector<uint8_t>&, std::vector<uint8_t>*)> AnswerByPlan(
    const AnswerPlan& plan);

// A host (plain exchange unless script says otherwise) that answers every approval telegram
// with the answer code, as vork-host does.
HostConfig AnsweringWithCode(const std::string& code, Script script = Script::kPlain);

// Whether an answer code approves on a road, as the library judges it.
bool CodeApproves(Road road, const std::string& code);

}  // namespace vork::hostsim
