/*
 * A table of constant texts with their lengths, for tests to compare with what the link wrote.
 * Spelling, inner gaps and trailing blanks are all data, so editors and formatters must leave them
 * alone.
 */
#pragma once
// The error texts of the host link byte for byte, each with its length: what the link writes
// into the caller's answer area, and what the roads built on it pass on to the POS.

#include <cstddef>
#include <string>

namespace vork::test {

// The error texts as the host link writes them, each with its length.
struct LinkText {
  // Points to a string literal, so a LinkText can be copied freely and owns nothing.
  const char* text;
  // Typed by hand and without the closing NUL: it must be changed together with the text.
  size_t length;
};
// 24 characters up to the second '=', 4 blanks, 19 of wording and 9 trailing blanks make 56.
inline const LinkText kPlainStart{" = COMMUNICATION ERROR =    Winsock Start Error         ", 56};
// Same wording as kPlainStart with one more trailing blank, hence 57; the two cannot stand in for
// each other.
inline const LinkText kSecureStart{" = COMMUNICATION ERROR =    Winsock Start Error          ", 57};
inline const LinkText kSocketText{" = COMMUNICATION ERROR =    Socket Error             ", 53};
// Constant-initialized like its neighbours, so the std::string copies that kv_road_fixture.h makes
// at start-up find it ready.
inline const LinkText kConnect{" = COMMUNICATION ERROR =    Socket Error(connect)          ", 59};
inline const LinkText kPlainSend{" = COMMUNICATION ERROR =  Send       Error                ", 58};
inline const LinkText kPlainTimeout{" = COMMUNICATION ERROR =  Receive Time  Error             ", 58};
inline const LinkText kPlainReceive{" = COMMUNICATION ERROR =  Receive  Error                 ", 57};
inline const LinkText kKeyRead{" = COMMUNICATION ERROR =    PubkicKey Read Error         ", 57};
inline const LinkText kRsaText{" = COMMUNICATION ERROR =    RSA Encryption Error     ", 53};
inline const LinkText kKeySend{" = COMMUNICATION ERROR =    DesKey Send Error        ", 53};
inline const LinkText kAckRead{" = COMMUNICATION ERROR =    ACK Read Error           ", 53};
inline const LinkText kAckBytes{" = COMMUNICATION ERROR =    Public Key Error         ", 53};
inline const LinkText kSecureSend{" = COMMUNICATION ERROR =    Data Send Error         ", 52};
// Differs from kSecureSend only by its tenth trailing blank, 53 against 52.
inline const LinkText kAckSend{" = COMMUNICATION ERROR =    Data Send Error          ", 53};
inline const LinkText kReplyRead{" = COMMUNICATION ERROR =    Data Recv Error          ", 53};
inline const LinkText kReplyBad{" = COMMUNICATION ERROR =    ACK Recv Error           ", 53};
inline const LinkText kNakText{" = COMMUNICATION ERROR =    NAK Recv                 ", 53};
inline const LinkText kResendText{" = COMMUNICATION ERROR =    Data ReSend Error        ", 53};
inline const LinkText kDataLength{" = COMMUNICATION ERROR =    Data Len  Error         ", 52};
inline const LinkText kAckAnswer{" = COMMUNICATION ERROR =    Recv ACK or NAK         ", 52};
inline const LinkText kCrcText{" = COMMUNICATION ERROR =    CRC Check Error         ", 52};
inline const LinkText kAnswerTimeout{" = COMMUNICATION ERROR =    Recv Time Out         ", 50};
// As long as kAnswerTimeout, so a check of the length alone would not tell them apart.
inline const LinkText kLibraryAckSend{" = COMMUNICATION ERROR =    ACK Send Error        ", 50};
inline const LinkText kEscRead{" = COMMUNICATION ERROR =    ESC Recv Error          ", 52};
inline const LinkText kEscMissing{" = COMMUNICATION ERROR =    ESC Not Recv             ", 53};
inline const LinkText kDataRead{" = COMMUNICATION ERROR =    Data Read Error         ", 52};

}  // namespace vork::test
