#pragma once
// The BC-card QR local answer (bc_qr.cpp).

#include <cstddef>
#include <cstdint>

#include "telegram/fields.h"

namespace vork {

// Recognises a BC-card QR payment request in a filled general dictionary and writes its answer
// (TaggedResponse text and a NUL) into out (out_size bytes), from the EMV QR payload of
// CARDDATA; an unreadable payload gives the error answer (R07 "9999"). Logs the answer with the
// card values masked. Returns 0 (answered), -1 (a length test failed), -2 (a value test failed)
// or kTlgNoRoom (the answer does not fit out; nothing written, nothing logged).
int Tlg_BcQrLocalAnswer(const RequestDictionary& dict, char* out, size_t out_size);

}  // namespace vork
