#pragma once
// A loopback payment host that speaks the three link exchanges: the plain exchange (with its
// optional SEED or Triple-DES payload cipher), the secured single exchange and the secured
// acknowledged exchange. It is written from the protocol, not from the library: RSA and
// Triple-DES come from OpenSSL, CRC-32 from zlib, sockets straight from POSIX. It binds
// 127.0.0.1 only.
//
// The tests start one in a thread (port 0, the kernel picks the port); tools/vork-host runs the
// same code as a program. Each connection runs the script of one HostConfig, with the fault
// switches set there, and leaves a ConnectionRecord of what the host received, decoded.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vork::hostsim {

constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;
constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEsc = 0x1B;

enum class Script {
  kAuto,       // plain when the client speaks first, else the secured single exchange
  kPlain,      // read the request, answer
  kSecure,     // key blob, session key, three ACKs, one request packet, one answer packet
  kSecureAck,  // key blob, session key, six ACKs, request packet, ACK/NAK replies, answer
               // inline or in packets, the library's ACK packet, the ESC packet
  kKeyDownload,  // plain, reading the "DL" key download telegram apart (bridge_host.h); the
                 // answer, when none is given: a usable key download answer
  kShopInfo,     // plain, reading the shop-information telegram apart; the answer, when none
                 // is given: answer code "0000" and item 1200
};

enum class PlainCipher { kNone, kSeed, kDes3 };

// The points of a script at which the "close" and "never answer" switches act.
enum class Stage {
  kNone,     // run the whole script
  kAccept,   // right after the accept
  kKeyBlob,  // before the public key
  kAcks,     // before the ACKs of the session key
  kReply,    // before the first ACK/NAK reply (acknowledged exchange)
  kAnswer,   // before the answer
  kClosing,  // before the closing ESC packet (acknowledged exchange)
};

struct HostConfig {
  Script script = Script::kPlain;
  // The answer: its bytes (plain exchange) or its packet data (secured exchanges).
  std::vector<uint8_t> answer;
  bool echo = false;  // answer with what was received (decoded) instead
  // When set, makes the answer from the request (decoded) instead of answer and echo; false:
  // the host closes the connection without answering, as if the answer were lost on the way.
  std::function<bool(const std::vector<uint8_t>& request, std::vector<uint8_t>* answer)> respond;

  // Plain exchange.
  PlainCipher plain_cipher = PlainCipher::kNone;
  std::string des3_key;  // 16 characters: the "TD" key
  std::string seed_key;  // 16 characters: the "TS" key and IV

  // Where the host closes the connection, or goes silent and waits for the client to close.
  Stage close_at = Stage::kNone;
  Stage silent_at = Stage::kNone;
  int answer_delay_ms = 0;  // before the answer

  // The bytes of the answer on the wire (plain: the answer; secured: each answer packet).
  int split_at = -1;        // send this many bytes, pause split_gap_ms, then the rest
  int split_gap_ms = 0;
  int truncate_to = -1;     // send only this many bytes

  // Secured exchanges.
  std::vector<uint8_t> key_blob;  // sent instead of the host's public blob when not empty
  std::vector<uint8_t> acks;      // the acknowledgement bytes; empty: 3 or 6 ACKs
  int ack_delay_ms = 0;           // before the acknowledgement
  bool bad_crc = false;           // the answer packet's CRC-32 is off by one
  int length_field = -1;          // the answer packet's data length field; -1: the true one
  bool five_digits = false;       // the answer packet's digits written with five figures
  std::string answer_tag;         // the answer packet's tag; empty: the request's tag

  // Acknowledged exchange.
  std::vector<uint8_t> replies = {kAck};  // first data byte of each reply in turn; after a
                                          // NAK the host reads the resent request
  bool inline_answer = false;  // the answer travels in the ACK reply, behind the ACK
  int reply_gap_ms = 80;       // pause between the ACK reply and the answer packets: longer
                               // than the 50 ms that end a receive, so they arrive apart
  int answer_packets = 1;      // otherwise in this many packets (the data split evenly)
  int packet_gap_ms = 0;       // pause between those packets (0: one send)
  bool send_esc = true;
  std::vector<uint8_t> esc = {kEsc, kEsc, kEsc};  // data of the closing packet
};

struct ConnectionRecord {
  Script script = Script::kPlain;  // what ran (kAuto resolved)
  std::vector<uint8_t> raw;        // every byte received, in order
  // Plain: the request as received, deciphered ("TD": with its zero padding; "TS": the text).
  // Secured: the data of the first request packet.
  std::vector<uint8_t> request;
  std::vector<uint8_t> answer;       // the answer the host sent (before any cipher)
  bool answered = false;             // the host sent an answer
  std::string tag;                   // the request packet's tag
  std::vector<uint8_t> session_key;  // unwrapped from the library's block
  int wrapped_length = 0;            // the length of that block
  std::vector<int> packet_digits;    // the four digits of each packet the library sent
  std::vector<int> packet_ciphers;   // and the cipher bytes that followed them
  std::vector<int> packet_lengths;   // and the data length field inside
  int request_packets = 0;           // how often the request packet came (resends included)
  std::vector<uint8_t> final_ack;    // acknowledged: the data of the library's ACK packet
  bool client_closed = false;        // the client closed the connection first
  std::vector<std::string> problems; // what the host found wrong in the library's bytes
};

// The host's RSA key pair (1024 bits, exponent 3), made once per process: its public blob,
// and PKCS#1 v1.5 decryption with its private key (empty when the block does not unwrap).
std::vector<uint8_t> HostPublicBlob();
std::vector<uint8_t> HostUnwrap(const std::vector<uint8_t>& block);

class Host {
 public:
  // Connection i runs configs[min(i, size - 1)]. port 0: a free port the kernel picks.
  explicit Host(std::vector<HostConfig> configs, int port = 0);
  explicit Host(const HostConfig& config) : Host(std::vector<HostConfig>{config}) {}
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  // Waits until count connections are finished (at most timeout_ms) and returns the records
  // of all finished connections.
  std::vector<ConnectionRecord> WaitConnections(size_t count, int timeout_ms = 5000);
  std::vector<ConnectionRecord> Records();
  size_t Accepted();
  // Waits (at most timeout_ms) until no connection is waiting to be accepted and every
  // accepted one is finished, and stays so for a moment.
  void WaitIdle(int timeout_ms = 5000);

 private:
  void Run();

  std::vector<HostConfig> configs_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ConnectionRecord> records_;
  size_t accepted_ = 0;
};

// ---------------------------------------------------------------- the host's codecs

// Two-key Triple-DES ECB over data zero-padded to whole blocks (OpenSSL DES-EDE-ECB).
std::vector<uint8_t> Des3Ecb(bool encrypt, const uint8_t* key16, const std::vector<uint8_t>& data);
// A host packet: "%04d" of the cipher length + 4, then the cipher of tag, "%04d" data length,
// data and CRC-32 (zlib, least significant byte first).
std::vector<uint8_t> HostPacket(const std::string& tag, const uint8_t* key16,
                                const std::vector<uint8_t>& data);

}  // namespace vork::hostsim
