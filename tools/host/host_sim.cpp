// The loopback payment host. See host_sim.h.
#include "host/host_sim.h"

#include "host/bridge_host.h"
#include "host/host_socket.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace vork::hostsim {
namespace {

// ---------------------------------------------------------------- OpenSSL and zlib

OSSL_LIB_CTX* Lib() {
  static OSSL_LIB_CTX* ctx = [] {
    OSSL_LIB_CTX* c = OSSL_LIB_CTX_new();
    OSSL_PROVIDER_load(c, "default");
    OSSL_PROVIDER_load(c, "legacy");  // SEED
    return c;
  }();
  return ctx;
}

// Runs an EVP cipher; false when it fails.
bool RunCipher(const char* name, bool encrypt, const uint8_t* key, const uint8_t* iv,
               const std::vector<uint8_t>& in, bool padding, std::vector<uint8_t>* out) {
  EVP_CIPHER* cipher = EVP_CIPHER_fetch(Lib(), name, nullptr);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  out->assign(in.size() + 32, 0);
  int n1 = 0, n2 = 0;
  bool ok = cipher != nullptr && ctx != nullptr &&
            EVP_CipherInit_ex2(ctx, cipher, key, iv, encrypt ? 1 : 0, nullptr) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx, padding ? 1 : 0) == 1 &&
            EVP_CipherUpdate(ctx, out->data(), &n1, in.data(), static_cast<int>(in.size())) == 1 &&
            EVP_CipherFinal_ex(ctx, out->data() + n1, &n2) == 1;
  EVP_CIPHER_CTX_free(ctx);
  EVP_CIPHER_free(cipher);
  out->resize(ok ? static_cast<size_t>(n1 + n2) : 0);
  return ok;
}

uint32_t Crc32(const uint8_t* p, size_t n) {
  return static_cast<uint32_t>(crc32(0L, p, static_cast<uInt>(n)));
}

void PutDigits(std::vector<uint8_t>* out, int value, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*d", width, value);
  out->insert(out->end(), text, text + std::strlen(text));
}

// Four characters that must all be decimal digits; -1 otherwise.
int StrictDigits(const uint8_t* p) {
  int v = 0;
  for (int i = 0; i < 4; ++i) {
    if (p[i] < '0' || p[i] > '9') return -1;
    v = v * 10 + (p[i] - '0');
  }
  return v;
}

struct KeyPair {
  EVP_PKEY* pkey = nullptr;
  std::vector<uint8_t> blob;
};

void AppendPart(EVP_PKEY* pkey, const char* name, std::vector<uint8_t>* blob) {
  BIGNUM* bn = nullptr;
  EVP_PKEY_get_bn_param(pkey, name, &bn);
  const int n = bn == nullptr ? 0 : BN_num_bytes(bn);
  PutDigits(blob, n, 4);
  size_t at = blob->size();
  blob->resize(at + static_cast<size_t>(n));
  if (n > 0) BN_bn2bin(bn, blob->data() + at);
  BN_free(bn);
}

const KeyPair& Pair() {
  static const KeyPair pair = [] {
    KeyPair kp;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(Lib(), "RSA", nullptr);
    BIGNUM* e = BN_new();
    BN_set_word(e, 3);
    if (ctx != nullptr && EVP_PKEY_keygen_init(ctx) == 1 &&
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, 1024) == 1 &&
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, e) == 1) {
      EVP_PKEY_generate(ctx, &kp.pkey);
    }
    BN_free(e);
    EVP_PKEY_CTX_free(ctx);
    if (kp.pkey != nullptr) {
      AppendPart(kp.pkey, OSSL_PKEY_PARAM_RSA_N, &kp.blob);
      AppendPart(kp.pkey, OSSL_PKEY_PARAM_RSA_E, &kp.blob);
    }
    return kp;
  }();
  return pair;
}

// PKCS#1 v1.5 private decryption with the host's key; false when it fails.
bool Unwrap(const std::vector<uint8_t>& block, std::vector<uint8_t>* plain) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(Lib(), Pair().pkey, nullptr);
  size_t n = 0;
  bool ok = ctx != nullptr && EVP_PKEY_decrypt_init(ctx) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
            EVP_PKEY_decrypt(ctx, nullptr, &n, block.data(), block.size()) == 1;
  plain->assign(n, 0);
  ok = ok && EVP_PKEY_decrypt(ctx, plain->data(), &n, block.data(), block.size()) == 1;
  plain->resize(ok ? n : 0);
  EVP_PKEY_CTX_free(ctx);
  return ok;
}

// The plain part of a packet: tag (4), "%04d" length field, data, CRC-32 (+ crc_delta).
std::vector<uint8_t> PlainPart(const std::string& tag, const std::vector<uint8_t>& data,
                               int length_field, uint32_t crc_delta) {
  std::vector<uint8_t> plain(4, ' ');
  std::memcpy(plain.data(), tag.data(), std::min<size_t>(4, tag.size()));
  PutDigits(&plain, length_field, 4);
  plain.insert(plain.end(), data.begin(), data.end());
  const uint32_t crc = Crc32(plain.data(), plain.size()) + crc_delta;
  for (int i = 0; i < 4; ++i) plain.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  return plain;
}

// A host packet with the answer faults of the configuration.
std::vector<uint8_t> AnswerPacket(const std::string& tag, const uint8_t* key,
                                  const std::vector<uint8_t>& data, const HostConfig& c) {
  const int length_field = c.length_field >= 0 ? c.length_field : static_cast<int>(data.size());
  const std::vector<uint8_t> cipher =
      Des3Ecb(true, key, PlainPart(tag, data, length_field, c.bad_crc ? 1u : 0u));
  std::vector<uint8_t> wire;
  PutDigits(&wire, static_cast<int>(cipher.size()) + 4, c.five_digits ? 5 : 4);
  wire.insert(wire.end(), cipher.begin(), cipher.end());
  return wire;
}

// ---------------------------------------------------------------- one connection

class Conn {
 public:
  Conn(int fd, int stop_fd, ConnectionRecord* rec) : fd_(fd), stop_fd_(stop_fd), rec_(rec) {}

  // n > 0 bytes; 0 the client closed; -1 error; -2 time-out or the host is stopping.
  int Read(uint8_t* buf, size_t cap, int timeout_ms) {
    if (closed_) return 0;
    hostsock::PollFd p[2] = {hostsock::WatchIn(fd_), hostsock::WatchIn(stop_fd_)};
    if (hostsock::Poll(p, 2, timeout_ms) <= 0 || hostsock::IsIn(p[1])) return -2;
    long n = hostsock::Recv(fd_, buf, cap);
    if (n == 0) {
      closed_ = true;
      rec_->client_closed = true;
      return 0;
    }
    if (n < 0) return -1;
    rec_->raw.insert(rec_->raw.end(), buf, buf + n);
    return static_cast<int>(n);
  }

  bool ReadExact(size_t count, std::vector<uint8_t>* out, int timeout_ms) {
    out->clear();
    uint8_t buf[4096];
    while (out->size() < count) {
      int n = Read(buf, std::min(sizeof buf, count - out->size()), timeout_ms);
      if (n <= 0) return false;
      out->insert(out->end(), buf, buf + n);
    }
    return true;
  }

  std::vector<uint8_t> ReadUntilPause(int first_ms, int pause_ms) {
    std::vector<uint8_t> out;
    uint8_t buf[4096];
    for (int wait = first_ms;; wait = pause_ms) {
      int n = Read(buf, sizeof buf, wait);
      if (n <= 0) break;
      out.insert(out.end(), buf, buf + n);
    }
    return out;
  }

  bool Readable(int timeout_ms) {
    hostsock::PollFd p = hostsock::WatchIn(fd_);
    return hostsock::Poll(&p, 1, timeout_ms) > 0;
  }

  void WaitClose(int max_ms = 15000) {
    uint8_t buf[4096];
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_ms);
    while (std::chrono::steady_clock::now() < end) {
      if (Read(buf, sizeof buf, 50) == 0 || stopping()) return;
    }
  }

  bool stopping() {
    hostsock::PollFd p = hostsock::WatchIn(stop_fd_);
    return hostsock::Poll(&p, 1, 0) > 0;
  }

  void Pause(int ms) {
    if (ms <= 0) return;
    hostsock::PollFd p = hostsock::WatchIn(stop_fd_);
    hostsock::Poll(&p, 1, ms);
  }

  bool Send(const uint8_t* p, size_t n) {
    while (n > 0) {
      long s = hostsock::Send(fd_, p, n);
      if (s <= 0) return false;
      p += s;
      n -= static_cast<size_t>(s);
    }
    return true;
  }
  bool Send(const std::vector<uint8_t>& v) { return Send(v.data(), v.size()); }

  // The answer on the wire, with the truncate and split switches.
  void SendAnswer(std::vector<uint8_t> wire, const HostConfig& c) {
    if (c.truncate_to >= 0 && static_cast<size_t>(c.truncate_to) < wire.size())
      wire.resize(static_cast<size_t>(c.truncate_to));
    if (c.split_at > 0 && static_cast<size_t>(c.split_at) < wire.size()) {
      Send(wire.data(), static_cast<size_t>(c.split_at));
      Pause(c.split_gap_ms);
      Send(wire.data() + c.split_at, wire.size() - static_cast<size_t>(c.split_at));
      return;
    }
    Send(wire);
  }

  ConnectionRecord& rec() { return *rec_; }

 private:
  int fd_;
  int stop_fd_;
  ConnectionRecord* rec_;
  bool closed_ = false;
};

constexpr int kReadMs = 5000;

// Acts on the close and silent switches at a stage: true when the script ends there.
bool EndsAt(Conn& conn, const HostConfig& c, Stage stage) {
  if (c.close_at == stage) return true;
  if (c.silent_at == stage) {
    conn.WaitClose();
    return true;
  }
  return false;
}

// Reads one library packet (digits = cipher length) and checks it; false when none came.
bool ReadPacket(Conn& conn, const uint8_t* key, std::string* tag, std::vector<uint8_t>* data) {
  ConnectionRecord& rec = conn.rec();
  std::vector<uint8_t> digits, cipher;
  if (!conn.ReadExact(4, &digits, kReadMs)) return false;
  const int c = StrictDigits(digits.data());
  rec.packet_digits.push_back(c);
  if (c <= 0) {
    rec.problems.push_back("packet digits are not four decimal digits");
    return false;
  }
  if (!conn.ReadExact(static_cast<size_t>(c), &cipher, kReadMs)) {
    rec.problems.push_back("packet shorter than its digits");
    return false;
  }
  rec.packet_ciphers.push_back(c);
  if (c % 8 != 0) rec.problems.push_back("packet cipher is not whole blocks");
  std::vector<uint8_t> plain = Des3Ecb(false, key, cipher);
  const int length = plain.size() >= 8 ? StrictDigits(plain.data() + 4) : -1;
  rec.packet_lengths.push_back(length);
  if (length < 0 || static_cast<size_t>(length) + 12 > plain.size()) {
    rec.problems.push_back("packet length field out of range");
    return false;
  }
  if ((static_cast<size_t>(length) + 12 + 7) / 8 * 8 != plain.size())
    rec.problems.push_back("packet cipher longer than its plain part");
  const uint8_t* crc_at = plain.data() + 8 + length;
  const uint32_t stored = static_cast<uint32_t>(crc_at[0]) | static_cast<uint32_t>(crc_at[1]) << 8 |
                          static_cast<uint32_t>(crc_at[2]) << 16 | static_cast<uint32_t>(crc_at[3]) << 24;
  if (stored != Crc32(plain.data(), static_cast<size_t>(length) + 8))
    rec.problems.push_back("packet CRC-32 mismatch");
  for (size_t i = 8 + static_cast<size_t>(length) + 4; i < plain.size(); ++i) {
    if (plain[i] != 0) {
      rec.problems.push_back("packet padding is not zero");
      break;
    }
  }
  tag->assign(reinterpret_cast<const char*>(plain.data()), 4);
  data->assign(plain.begin() + 8, plain.begin() + 8 + length);
  return true;
}

// The answer to the request of rec, into rec; false: none is sent (the connection closes).
bool ChooseAnswer(const HostConfig& c, ConnectionRecord* rec) {
  if (c.respond) {
    rec->answered = c.respond(rec->request, &rec->answer);
    return rec->answered;
  }
  rec->answer = c.echo ? rec->request : c.answer;
  rec->answered = true;
  return true;
}

void ServePlain(Conn& conn, const HostConfig& c) {
  ConnectionRecord& rec = conn.rec();
  std::vector<uint8_t> received = conn.ReadUntilPause(kReadMs, 30);
  if (received.empty()) return;
  const uint8_t* des3_key = reinterpret_cast<const uint8_t*>(c.des3_key.data());
  const uint8_t* seed_key = reinterpret_cast<const uint8_t*>(c.seed_key.data());
  switch (c.plain_cipher) {
    case PlainCipher::kNone:
      rec.request = received;
      break;
    case PlainCipher::kDes3:
      if (received.size() % 8 != 0) rec.problems.push_back("TD request is not whole blocks");
      rec.request = Des3Ecb(false, des3_key, received);
      break;
    case PlainCipher::kSeed: {
      const size_t n = received.size() >= 2 ? received[0] * 256u + received[1] : 0;
      if (n + 2 != received.size()) rec.problems.push_back("TS frame length mismatch");
      std::vector<uint8_t> cipher(received.begin() + std::min<size_t>(2, received.size()), received.end());
      if (!RunCipher("SEED-CBC", false, seed_key, seed_key, cipher, true, &rec.request))
        rec.problems.push_back("TS frame does not decipher");
      break;
    }
  }
  if (EndsAt(conn, c, Stage::kAnswer)) return;
  if (!ChooseAnswer(c, &rec)) return;
  conn.Pause(c.answer_delay_ms);
  const std::vector<uint8_t>& answer = rec.answer;
  std::vector<uint8_t> wire;
  switch (c.plain_cipher) {
    case PlainCipher::kNone:
      wire = answer;
      break;
    case PlainCipher::kDes3:
      wire = Des3Ecb(true, des3_key, answer);
      break;
    case PlainCipher::kSeed: {
      std::vector<uint8_t> cipher;
      RunCipher("SEED-CBC", true, seed_key, seed_key, answer, true, &cipher);
      wire = {static_cast<uint8_t>(cipher.size() >> 8), static_cast<uint8_t>(cipher.size() & 0xFF)};
      wire.insert(wire.end(), cipher.begin(), cipher.end());
      break;
    }
  }
  conn.SendAnswer(wire, c);
  conn.WaitClose();
}

void ServeSecure(Conn& conn, const HostConfig& c, bool acknowledged) {
  ConnectionRecord& rec = conn.rec();
  if (EndsAt(conn, c, Stage::kKeyBlob)) return;
  conn.Send(c.key_blob.empty() ? Pair().blob : c.key_blob);

  // The wrapped session key: the modulus length of the host's key.
  std::vector<uint8_t> wrapped, key;
  if (!conn.ReadExact(128, &wrapped, kReadMs)) return;
  rec.wrapped_length = static_cast<int>(wrapped.size());
  if (!Unwrap(wrapped, &key) || key.size() != 16) {
    rec.problems.push_back("the wrapped session key does not unwrap to 16 bytes");
    return;
  }
  rec.session_key = key;

  if (EndsAt(conn, c, Stage::kAcks)) return;
  conn.Pause(c.ack_delay_ms);
  conn.Send(c.acks.empty() ? std::vector<uint8_t>(acknowledged ? 6 : 3, kAck) : c.acks);

  std::string tag;
  std::vector<uint8_t> data;
  if (!ReadPacket(conn, key.data(), &tag, &data)) return;
  rec.tag = tag;
  rec.request = data;
  rec.request_packets = 1;
  const std::string answer_tag = c.answer_tag.empty() ? tag : c.answer_tag;
  if (!ChooseAnswer(c, &rec)) return;
  const std::vector<uint8_t>& answer = rec.answer;

  if (!acknowledged) {
    if (EndsAt(conn, c, Stage::kAnswer)) return;
    conn.Pause(c.answer_delay_ms);
    conn.SendAnswer(AnswerPacket(answer_tag, key.data(), answer, c), c);
    conn.WaitClose();
    return;
  }

  bool acked = false;
  for (size_t i = 0; i < c.replies.size() && !acked; ++i) {
    if (i == 0 && EndsAt(conn, c, Stage::kReply)) return;
    std::vector<uint8_t> reply = {c.replies[i]};
    acked = c.replies[i] == kAck;
    if (acked && c.inline_answer) {
      reply.insert(reply.end(), answer.begin(), answer.end());
      conn.Pause(c.answer_delay_ms);
      conn.SendAnswer(AnswerPacket(answer_tag, key.data(), reply, c), c);
      break;
    }
    conn.Send(HostPacket(answer_tag, key.data(), reply));
    if (c.replies[i] != kNak) break;
    std::string resent_tag;
    std::vector<uint8_t> resent;
    if (!ReadPacket(conn, key.data(), &resent_tag, &resent)) return;
    ++rec.request_packets;
    if (resent != rec.request) rec.problems.push_back("the resent request differs");
  }
  if (!acked) {
    conn.WaitClose();
    return;
  }

  if (!c.inline_answer) {
    conn.Pause(c.reply_gap_ms);
    if (EndsAt(conn, c, Stage::kAnswer)) return;
    conn.Pause(c.answer_delay_ms);
    const size_t parts = static_cast<size_t>(std::max(1, c.answer_packets));
    const size_t step = (answer.size() + parts - 1) / parts;
    std::vector<uint8_t> wire;
    for (size_t i = 0; i < parts; ++i) {
      const size_t from = std::min(answer.size(), i * step);
      const size_t to = std::min(answer.size(), from + step);
      std::vector<uint8_t> piece(answer.begin() + from, answer.begin() + to);
      std::vector<uint8_t> packet = AnswerPacket(answer_tag, key.data(), piece, c);
      if (c.packet_gap_ms > 0 && i > 0) {
        conn.SendAnswer(wire, c);
        wire.clear();
        conn.Pause(c.packet_gap_ms);
      }
      wire.insert(wire.end(), packet.begin(), packet.end());
    }
    conn.SendAnswer(wire, c);
  }

  std::string ack_tag;
  if (!ReadPacket(conn, key.data(), &ack_tag, &rec.final_ack)) return;
  if (EndsAt(conn, c, Stage::kClosing)) return;
  if (c.send_esc) conn.Send(HostPacket(answer_tag, key.data(), c.esc));
  conn.WaitClose();
}

// The key download and the shop information: a plain exchange whose request the host reads
// apart and checks against its layout.
void ServeBridge(Conn& conn, const HostConfig& c, Script script) {
  const bool keys = script == Script::kKeyDownload;
  HostConfig plain = c;
  if (plain.answer.empty() && !plain.echo) {
    plain.answer = keys ? KeyDownloadAnswerBytes({}) : ShopAnswer("0000", {"1200"});
  }
  ServePlain(conn, plain);
  ConnectionRecord& rec = conn.rec();
  if (rec.request.empty()) return;
  const std::vector<std::string> problems =
      keys ? CheckKeyDownloadRequest(rec.request) : CheckShopRequest(rec.request);
  rec.problems.insert(rec.problems.end(), problems.begin(), problems.end());
}

void Serve(Conn& conn, const HostConfig& c) {
  ConnectionRecord& rec = conn.rec();
  if (EndsAt(conn, c, Stage::kAccept)) return;
  Script script = c.script;
  if (script == Script::kAuto) script = conn.Readable(300) ? Script::kPlain : Script::kSecure;
  rec.script = script;
  switch (script) {
    case Script::kPlain:
      ServePlain(conn, c);
      break;
    case Script::kSecure:
      ServeSecure(conn, c, false);
      break;
    case Script::kSecureAck:
    case Script::kAuto:
      ServeSecure(conn, c, true);
      break;
    case Script::kKeyDownload:
    case Script::kShopInfo:
      ServeBridge(conn, c, script);
      break;
  }
}

}  // namespace

std::vector<uint8_t> Des3Ecb(bool encrypt, const uint8_t* key16, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> in = data;
  in.resize((in.size() + 7) / 8 * 8, 0);
  std::vector<uint8_t> out;
  RunCipher("DES-EDE-ECB", encrypt, key16, nullptr, in, false, &out);
  return out;
}

std::vector<uint8_t> HostPacket(const std::string& tag, const uint8_t* key16,
                                const std::vector<uint8_t>& data) {
  return AnswerPacket(tag, key16, data, HostConfig{});
}

std::vector<uint8_t> HostPublicBlob() { return Pair().blob; }

std::vector<uint8_t> HostUnwrap(const std::vector<uint8_t>& block) {
  std::vector<uint8_t> plain;
  Unwrap(block, &plain);
  return plain;
}

Host::Host(std::vector<HostConfig> configs, int port) : configs_(std::move(configs)) {
  if (configs_.empty()) configs_.emplace_back();
  Pair();  // the key pair is made before the first client comes
  if (!hostsock::WakePair(stop_pipe_)) return;
  listen_fd_ = hostsock::NewStream();
  if (listen_fd_ < 0 || !hostsock::SetBlocking(listen_fd_, false)) return;
  int bound = hostsock::ListenLoopback(listen_fd_, port);
  if (bound < 0) return;
  port_ = bound;
  thread_ = std::thread([this] { Run(); });
}

Host::~Host() {
  if (stop_pipe_[1] >= 0) hostsock::Signal(stop_pipe_[1]);
  if (thread_.joinable()) thread_.join();
  hostsock::Close(listen_fd_);
  for (int fd : stop_pipe_) hostsock::Close(fd);
}

void Host::Run() {
  for (;;) {
    hostsock::PollFd p[2] = {hostsock::WatchIn(listen_fd_), hostsock::WatchIn(stop_pipe_[0])};
    if (hostsock::Poll(p, 2, -1) < 0) continue;
    if (hostsock::IsIn(p[1])) return;
    int fd;
    size_t index;
    {
      // Accepted and counted at once, so that WaitIdle sees either the waiting connection or
      // the accepted one.
      std::lock_guard<std::mutex> lock(mutex_);
      fd = hostsock::Accept(listen_fd_);
      if (fd < 0) continue;
      index = accepted_++;
    }
    ConnectionRecord rec;
    Conn conn(fd, stop_pipe_[0], &rec);
    Serve(conn, configs_[std::min(index, configs_.size() - 1)]);
    hostsock::Close(fd);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      records_.push_back(std::move(rec));
    }
    changed_.notify_all();
  }
}

std::vector<ConnectionRecord> Host::WaitConnections(size_t count, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                    [&] { return records_.size() >= count; });
  return records_;
}

std::vector<ConnectionRecord> Host::Records() {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_;
}

void Host::WaitIdle(int timeout_ms) {
  auto idle = [this] {
    std::lock_guard<std::mutex> lock(mutex_);
    hostsock::PollFd p = hostsock::WatchIn(listen_fd_);
    return records_.size() == accepted_ && hostsock::Poll(&p, 1, 0) == 0;
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int idle_checks = 0;
  while (idle_checks < 2 && std::chrono::steady_clock::now() < end) {
    idle_checks = idle() ? idle_checks + 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

size_t Host::Accepted() {
  std::lock_guard<std::mutex> lock(mutex_);
  return accepted_;
}

}  // namespace vork::hostsim
