#pragma once
// The telegram exports (messages.cpp).

#include <cstddef>
#include <cstdint>

namespace vork {

// The work of Vork_MessageSend, Vork_MessageRecv and Vork_GetVersion (contracts in vork.h).

// The hex text of the general request telegram with its CRC-16, at most
// 2 x kTelegramAreaCapacity characters, no NUL.
constexpr size_t kMessageSendOutSize = 8200;
// Vork_MessageRecv decodes at most this many hex characters (its 9,192-byte answer area).
constexpr int kMessageRecvMaxHex = 2 * 9192;

int Vork_MessageSendImpl(const char* request, const char* sign_hex, const char* emv_hex,
                         char* out);
int Vork_MessageRecvImpl(const char* hex, int hex_length, char* out);
int Vork_GetVersionImpl(char* out);

}  // namespace vork
