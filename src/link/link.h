#pragma once
// The host link: the record of one request, the plain exchange and the two secured exchanges
// with the payment host over TCP/IPv4, the secured packet, and the RSA key material of the
// session-key exchange and of the RSA exports.
//
// Every exchange opens its own connection and closes it on every exit. Each takes the capacity
// of the answer area it writes into; on an error the area receives the error's text (cut to the
// area, always with its NUL) and the result is a LinkErrorCode. Results from -2050 to -2099 mean
// that the request may have reached the host.

#include <cstddef>
#include <cstdint>

#include "state/state.h"

namespace vork {

// ---------------------------------------------------------------- results

enum LinkErrorCode : int {
  kLinkStartError = -2001,      // sockets did not start
  kLinkSocketError = -2002,     // no socket could be created
  kLinkConnectError = -2003,    // no connection after two attempts
  kLinkKeyReadError = -2010,    // the host's public key did not arrive
  kLinkRsaError = -2011,        // the host's key is unusable, or wrapping the session key failed
  kLinkKeySendError = -2012,    // the wrapped session key was not sent
  kLinkAckBytesError = -2013,   // the host's acknowledgement bytes are wrong
  kLinkAckReadError = -2020,    // no acknowledgement of the session key
  kLinkSendError = -2030,       // the request was not sent (or was refused before sending)
  kLinkReplyReadError = -2040,  // acknowledged exchange: no ACK or NAK reply
  kLinkReplyError = -2041,      // acknowledged exchange: the reply is neither ACK nor NAK
  kLinkNakError = -2042,        // acknowledged exchange: a third NAK
  kLinkResendError = -2043,     // acknowledged exchange: a resend failed
  kLinkLengthError = -2050,     // the answer's length is out of range or larger than the area
  kLinkAckAnswerError = -2051,  // the answer is an ACK or a NAK
  kLinkCrcError = -2052,        // the answer's CRC-32 is wrong
  kLinkAnswerError = -2060,     // acknowledged exchange: no answer packet, or one too large
  kLinkAckSendError = -2061,    // acknowledged exchange: the library's ACK was not sent
  kLinkEscReadError = -2062,    // acknowledged exchange: no closing packet
  kLinkEscMissing = -2063,      // acknowledged exchange: the closing packet lacks the ESC bytes
  kLinkReceiveError = -2099,    // no answer, a broken answer, or one larger than the area
};

// Control bytes of the secured exchanges.
using ctl::kAck;
using ctl::kNak;
using ctl::kStx;
using ctl::kEsc;

// ---------------------------------------------------------------- the request record

// The RSA key object of a secured exchange (the host's public key) or of a key-pair export.
struct RsaObject;

// The record of one request: a local of the request path, cleared by RequestContext_Clear.
// The parsed fields of the fixed-width request and answer belong to the telegram area.
struct RequestContext {
  int socket = -1;           // the connection of the current exchange; -1: none
  RsaObject* rsa = nullptr;  // the host's key during a secured exchange; freed on its exit
  char message_number[5] = {};  // the request's message number, also the tag of its log lines
  char answer_code[5] = {};     // the host's answer code
  char message[65] = {};        // the message text for the caller
  char request_kind = 0;        // 'F' framed telegram, 'S' fixed-width text
  char mode[4] = {};            // the caller's ModeString, at most its first 3 characters
  uint8_t reversal[4098] = {};  // the reversal telegram of the request
  char kind_code[4] = {};       // the two-character message kind code
  char request_log[2048] = {};  // masked copy of the request for the log
  char reversal_log[2048] = {}; // masked copy of the pending reversal for the log
  char sent_log[2048] = {};     // masked copy of the telegram as sent
  int in_flight = 0;  // 1 from the moment a request is sent until its answer is complete
};

// Clears every field but the socket, the RSA object, the request kind and the in-flight flag.
void RequestContext_Clear(RequestContext* ctx);

// ---------------------------------------------------------------- sockets

// The process-wide socket start-up and its count: start when the count is 0 (result 0, or -1
// when sockets did not start); release lowers the count when it is above 0.
int Link_WinsockStart();
void Link_WinsockRelease();

// Connects an existing socket to address:port within timeout_ms (0: no limit). 0 connected,
// -1 failed; a connect that fails before any wait logs "[SEND][Failed in asynchronous mode]".
int Link_ConnectTimeout(int socket, const char* address, int port, int timeout_ms);
// The connect of every exchange: up to two attempts, each with a new socket stored in the
// context and the connect wait; a failed attempt closes its socket. 0 connected,
// kLinkSocketError, or kLinkConnectError (ctx->socket is then -1).
int Link_Connect(RequestContext* ctx, const char* address, int port);

// Close modes: 0, 1 nothing; 2, 3 shut the socket down, close it and lower the start-up count;
// any other value lowers the start-up count only.
void Link_Close(RequestContext* ctx, int mode);
// Frees the context's RSA object (when there is one), then closes as Link_Close.
void Link_CloseSecure(RequestContext* ctx, int mode);
// When condition is not 0: copies text with its NUL into answer (cut to answer_capacity - 1
// characters) and closes by mode. Returns condition.
int Link_FailIf(int condition, const char* text, uint8_t* answer, size_t answer_capacity,
                RequestContext* ctx, int mode);
int Link_FailIfSecure(int condition, const char* text, uint8_t* answer, size_t answer_capacity,
                      RequestContext* ctx, int mode);

// Sends all length bytes: length, or -1 (no socket, or a send failed part-way).
int Link_SendRaw(int socket, const uint8_t* bytes, int length);
// Waits up to wait_ms for the socket to become readable, then receives at most size bytes once:
// the count; -1 the connection closed or the receive failed; -2 time-out or wait error.
int Link_RecvWait(int socket, uint8_t* buffer, int size, int wait_ms);
// Result of Link_RecvAll and Link_RecvPackets: more bytes arrived than the area holds.
constexpr int kLinkRecvTooLong = -3;
// Receives into out (capacity bytes, at most 16,384 per receive): the first receive waits
// first_ms, each further one the pause that ends an answer (50 ms). Returns the total, the first
// receive's result when it is 0 or less, or kLinkRecvTooLong.
int Link_RecvAll(int socket, uint8_t* out, int capacity, int first_ms);
// Tells whether the count bytes received so far are a whole message (context: the caller's).
using RecvComplete = bool (*)(const uint8_t* bytes, int count, const void* context);
// Link_RecvAll that also ends as soon as complete says the bytes are whole, without the pause;
// bytes that never complete still end on the pause.
int Link_RecvUntil(int socket, uint8_t* out, int capacity, int first_ms, RecvComplete complete,
                   const void* context);

// ---------------------------------------------------------------- plain exchange

// The work buffer of the plain exchange: the largest payload and the largest answer.
constexpr int kPlainWorkBuffer = 16384;

// Sends the request (length bytes; length 0: the NUL-terminated text, without its NUL) under the
// context's mode ("TS" SEED text codec, "TD" Triple-DES with the record-file key, else
// unchanged) and receives one answer within wait_seconds (0: 26 seconds), in a single receive.
// "TD" and "TS" change the caller's request bytes (the cipher wipes what it read; "TS" turns
// the letters of a text that begins with '-' into upper case). On success answer receives the
// answer and a NUL (answer_capacity must hold both) and the result is the answer's length.
// The in-flight flag is set once the request is sent and cleared when the answer is complete.
int Link_ExchangePlain(RequestContext* ctx, uint8_t* request, int length, uint8_t* answer,
                       size_t answer_capacity, const char* address, int port, int wait_seconds);

// ---------------------------------------------------------------- secured packet

// The most data one packet carries: the four digits limit its cipher to 9,999 bytes.
constexpr int kPacketMaxData = 9980;
// The session key: 16 bytes in a 17-byte buffer whose last byte is 0.
constexpr int kSessionKeyBuffer = 17;
// The value of four characters read as atoi reads a text (leading blanks, a sign, digits):
// the length fields of packets and key blobs.
int Link_FourDigits(const uint8_t* text);
// Writes value (0..9,999) as four decimal digits ("%04d"), no NUL.
void Link_PutFourDigits(uint8_t* out, int value);

// Builds the packet (tag, "%04d" length, data, CRC-32), enciphers it under the session key and
// sends "%04d" of the cipher length and the cipher: the send result (bytes sent, or -1; also -1
// for a length below 0 or above kPacketMaxData). tag: up to 4 characters, cut at a NUL.
int Link_SendPacket(int socket, const char* tag, const uint8_t* key, const uint8_t* data,
                    int length);
// Result of Link_DecodePacket: the data does not fit out.
constexpr int kLinkDecodeTooLong = -4;
// Deciphers length cipher bytes (wiped by the call) and checks the packet: the data length;
// -2 bad length field; -3 checksum mismatch; kLinkDecodeTooLong the data is larger than
// out_capacity (out untouched).
int Link_DecodePacket(const uint8_t* key, uint8_t* cipher, int length, uint8_t* out,
                      int out_capacity);
// Receives host packets (four digits counting themselves, then the cipher) and joins their data
// in out: the total; -1 nothing received; -2 no packet decoded; kLinkRecvTooLong the packets do
// not fit out_size.
int Link_RecvPackets(int socket, int ignored, const uint8_t* key, uint8_t* out, int out_size,
                     int first_ms);

// ---------------------------------------------------------------- RSA key material

// Key objects: Rsa_New gives an empty object (nullptr when out of memory).
RsaObject* Rsa_New();
void Rsa_Free(RsaObject* rsa);
// The largest byte count of one key part in a blob.
constexpr int kRsaPartMax = 1024;
// Writes the public blob (n, e) or the private blob (p, q, d): per part "%04d" of its byte count
// and its big-endian bytes without leading zeros. The blob length, or -1 (no such key, or the
// blob would not fit out_capacity).
int Rsa_ExportPublic(const RsaObject* rsa, uint8_t* out, size_t out_capacity);
int Rsa_ExportPrivate(const RsaObject* rsa, uint8_t* out, size_t out_capacity);
// Sets the object's key from a public blob of blob_length bytes. Each byte count is bounded by
// kRsaPartMax and by the bytes present; a zero modulus or exponent is refused. 0, or -1.
int Rsa_ImportPublic(const uint8_t* blob, size_t blob_length, RsaObject* rsa);
// Fills the first 16 bytes from the strong random generator and sets the 17th to 0. 0, or -1
// when the generator fails (the buffer is then all zeros).
int Rsa_MakeSessionKey(uint8_t key[kSessionKeyBuffer]);
// PKCS#1 v1.5 public-key encryption of length bytes: the block length (the modulus length),
// or -1. out_capacity must hold the modulus length.
int Rsa_PublicEncrypt(const RsaObject* rsa, const uint8_t* data, int length, uint8_t* out,
                      size_t out_capacity);

// The RSA key and packet exports (the exported functions forward to these).
int GetRsaKeyImpl(uint8_t* public_out, uint8_t* private_out);
int GetRsaKeyCImpl(const uint8_t* public_blob, uint8_t* key_out, uint8_t* wrapped_out);
int GetRsaDecDesKeyImpl(const uint8_t* block, int length, uint8_t* out);
int GetRasEncDataImpl(const char* tag, const uint8_t* data, int length, const uint8_t* key,
                      uint8_t* out);
int GetRasDecDataImpl(const uint8_t* packet, int length, const uint8_t* key, uint8_t* out);

// ---------------------------------------------------------------- secured exchanges

// The secured single exchange: the host's public key, a wrapped session key, three ACKs, one
// request packet (length bytes; 0: the NUL-terminated text) and one answer packet, whose data
// is written to answer without a NUL. ack_wait_ms: the wait for the ACKs (0 or more than
// 60,000: 15,000). The answer's data length, or a LinkErrorCode. The in-flight flag is set
// once the request is sent and cleared when the answer is complete.
int Link_ExchangeSecure(RequestContext* ctx, const char* tag, const uint8_t* request, int length,
                        uint8_t* answer, size_t answer_capacity, const char* address, int port,
                        int ack_wait_ms);
// The secured acknowledged exchange: six ACKs, the request packet with up to two resends on
// NAK, the answer inline in the ACK reply (from its STX to the end of its data) or in the
// packets that follow, the library's ACK packet and the host's ESC packet. ack_wait_ms 0:
// 3,000. The answer is written without a NUL; the result is its length, or a LinkErrorCode.
// This exchange never sets the in-flight flag; it clears it at the end.
int Link_ExchangeSecureAck(RequestContext* ctx, const char* tag, const uint8_t* request,
                           int length, uint8_t* answer, size_t answer_capacity,
                           const char* address, int port, int ack_wait_ms);

}  // namespace vork
