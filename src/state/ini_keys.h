#pragma once
// The keys that the request paths keep in their section of vork.ini, and the answer codes they
// record there. Each road reads and writes only its own keys; the names are listed here once.

namespace vork::ini {

// The message numbers: MSGNO of the key=value road's telegrams, DDCNO of Main_Vork's.
constexpr char kMessageNumber[] = "MSGNO";
constexpr char kMainMessageNumber[] = "DDCNO";
// The port the rotation used last.
constexpr char kRotationPort[] = "CPORT";
// "Y": the Main_* road's stored reversal is armed and goes out before the section's next request.
constexpr char kReversalArmed[] = "RFLAG";
// "YES": the key=value road's stored reversal is armed.
constexpr char kAutoReversal[] = "AUTOR";
// Kept by the EMV path: " " once a resent reversal was answered.
constexpr char kReversalData[] = "RDATA";
// The outcome of the last approval of the section, and of the last TRS exchange of "VORK".
constexpr char kLastOutcome[] = "LASTOK";
constexpr char kTrsOutcome[] = "TRSOK";

}  // namespace vork::ini

namespace vork {

// The host's answer codes for an accepted and a failed request. The paths record them as the
// outcome in LASTOK and TRSOK too, "9999" also for a request that failed after sending (which
// keeps the reversal armed through Main_Confirm).
constexpr char kAnswerAccepted[] = "0000";
constexpr char kAnswerFailed[] = "9999";

}  // namespace vork
