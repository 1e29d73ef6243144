#pragma once
// Build settings: keys shared with the payment host and with the writer of the record files.
// Their values come from the CMake cache (VORK_RECORD_FILE_KEY, VORK_SEED_TEXT_KEY,
// VORK_SIGN_KEY_MIX); they never reach the log.

namespace vork {

// 16-byte two-key Triple-DES key of rdat<section>.dat, trlog.dat, the "TD" payload and
// Vork_TRollBack.
extern const char kRecordFileKey[17];
// 16-byte SEED key, also the CBC IV, of the "TS" payload.
extern const char kSeedTextKey[17];
// Mixing table of the sign-data key: eight groups "<byte of A><^ | &><byte of B>", each followed
// by a blank (the last by the NUL).
extern const char kSignKeyMix[32];

}  // namespace vork
