// vork-host: the loopback payment host as a program. It listens on 127.0.0.1, runs the chosen
// exchange script on every connection and prints what it received, decoded, one line per
// connection. See --help.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_sim.h"

namespace {

using vork::hostsim::HostConfig;
using vork::hostsim::Script;
using vork::hostsim::Stage;

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

constexpr const char kUsage[] =
    "usage: vork-host [options]\n"
    "  --port N            listen on 127.0.0.1:N (default 0: a free port, printed first)\n"
    "  --script S          auto | plain | secure | ack | keys | shop (default auto: plain\n"
    "                      when the client speaks first, else the secured single exchange;\n"
    "                      keys and shop: plain, checking the key download or the\n"
    "                      shop-information telegram, with a usable answer by default)\n"
    "  --answer TEXT       the answer (plain: its bytes; secured: the packet data)\n"
    "  --answer-hex HEX    the same, as hexadecimal\n"
    "  --echo              answer with the request\n"
    "  --cipher C          plain exchange payload: none | seed | des3 (default none)\n"
    "  --connections N     stop after N connections (default: until interrupted)\n"
    "  --close-at STAGE    close there: accept | key | acks | reply | answer | closing\n"
    "  --silent-at STAGE   stop sending there and wait for the client to close\n"
    "  --delay MS          wait before the answer\n"
    "  --split N:MS        send the first N answer bytes, pause MS, then the rest\n"
    "  --truncate N        send only the first N answer bytes\n"
    "  --key-blob-hex HEX  send this instead of the host's public key\n"
    "  --acks HEX          the acknowledgement of the session key (default 3 or 6 ACKs)\n"
    "  --replies HEX       acknowledged exchange: first byte of each reply (default 06)\n"
    "  --inline            acknowledged exchange: the answer travels in the ACK reply\n"
    "  --packets N         acknowledged exchange: the answer in N packets\n"
    "  --no-esc            acknowledged exchange: no closing ESC packet\n"
    "  --bad-crc           the answer packet's CRC-32 is off by one\n"
    "  --length-field N    the answer packet's data length field\n"
    "  --five-digits       the answer packet's digits written with five figures\n";

bool ParseHex(const char* text, std::vector<uint8_t>* out) {
  out->clear();
  const size_t n = std::strlen(text);
  if (n % 2 != 0) return false;
  for (size_t i = 0; i < n; i += 2) {
    char pair[3] = {text[i], text[i + 1], 0};
    char* end = nullptr;
    const long v = std::strtol(pair, &end, 16);
    if (end != pair + 2) return false;
    out->push_back(static_cast<uint8_t>(v));
  }
  return true;
}

bool ParseInt(const char* text, int* out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < 0 || v > 1000000) return false;
  *out = static_cast<int>(v);
  return true;
}

template <typename T>
struct Named {
  const char* name;
  T value;
};

// Looks text up among the names; false when it is none of them.
template <typename T, size_t N>
bool ParseName(const char* text, const Named<T> (&names)[N], T* out) {
  for (const Named<T>& n : names) {
    if (std::strcmp(text, n.name) == 0) {
      *out = n.value;
      return true;
    }
  }
  return false;
}

constexpr Named<Stage> kStages[] = {{"accept", Stage::kAccept}, {"key", Stage::kKeyBlob},
                                    {"acks", Stage::kAcks},     {"reply", Stage::kReply},
                                    {"answer", Stage::kAnswer}, {"closing", Stage::kClosing}};
constexpr Named<Script> kScripts[] = {{"auto", Script::kAuto},
                                      {"plain", Script::kPlain},
                                      {"secure", Script::kSecure},
                                      {"ack", Script::kSecureAck},
                                      {"keys", Script::kKeyDownload},
                                      {"shop", Script::kShopInfo}};
constexpr Named<vork::hostsim::PlainCipher> kCiphers[] = {
    {"none", vork::hostsim::PlainCipher::kNone},
    {"seed", vork::hostsim::PlainCipher::kSeed},
    {"des3", vork::hostsim::PlainCipher::kDes3}};

// Reads the options into c; false (with a message) on a bad one.
bool ParseOptions(int argc, char** argv, HostConfig* c, int* port, int* connections) {
  for (int i = 1; i < argc; ++i) {
    const std::string opt = argv[i];
    auto flag = [&](const char* name) { return opt == name; };
    if (flag("--help")) {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    if (flag("--echo")) c->echo = true;
    else if (flag("--inline")) c->inline_answer = true;
    else if (flag("--no-esc")) c->send_esc = false;
    else if (flag("--bad-crc")) c->bad_crc = true;
    else if (flag("--five-digits")) c->five_digits = true;
    else if (i + 1 < argc) {
      const char* v = argv[++i];
      bool ok = true;
      if (flag("--port")) ok = ParseInt(v, port) && *port <= 65535;
      else if (flag("--script")) ok = ParseName(v, kScripts, &c->script);
      else if (flag("--answer")) c->answer.assign(v, v + std::strlen(v));
      else if (flag("--answer-hex")) ok = ParseHex(v, &c->answer);
      else if (flag("--cipher")) ok = ParseName(v, kCiphers, &c->plain_cipher);
      else if (flag("--connections")) ok = ParseInt(v, connections);
      else if (flag("--close-at")) ok = ParseName(v, kStages, &c->close_at);
      else if (flag("--silent-at")) ok = ParseName(v, kStages, &c->silent_at);
      else if (flag("--delay")) ok = ParseInt(v, &c->answer_delay_ms);
      else if (flag("--truncate")) ok = ParseInt(v, &c->truncate_to);
      else if (flag("--key-blob-hex")) ok = ParseHex(v, &c->key_blob);
      else if (flag("--acks")) ok = ParseHex(v, &c->acks);
      else if (flag("--replies")) ok = ParseHex(v, &c->replies) && !c->replies.empty();
      else if (flag("--packets")) ok = ParseInt(v, &c->answer_packets);
      else if (flag("--length-field")) ok = ParseInt(v, &c->length_field);
      else if (flag("--split")) {
        ok = std::sscanf(v, "%d:%d", &c->split_at, &c->split_gap_ms) == 2 && c->split_at >= 0 &&
             c->split_gap_ms >= 0;
      } else {
        ok = false;
      }
      if (!ok) {
        std::fprintf(stderr, "vork-host: bad option %s %s\n%s", opt.c_str(), v, kUsage);
        return false;
      }
    } else {
      std::fprintf(stderr, "vork-host: bad option %s\n%s", opt.c_str(), kUsage);
      return false;
    }
  }
  return true;
}

std::string Hex(const std::vector<uint8_t>& v) {
  std::string s;
  char b[3];
  for (uint8_t x : v) {
    std::snprintf(b, sizeof b, "%02X", x);
    s += b;
  }
  return s;
}

const char* ScriptName(Script s) {
  switch (s) {
    case Script::kPlain:
      return "plain";
    case Script::kSecure:
      return "secure";
    case Script::kSecureAck:
      return "ack";
    case Script::kKeyDownload:
      return "keys";
    case Script::kShopInfo:
      return "shop";
    case Script::kAuto:
      break;
  }
  return "auto";
}

void Print(size_t index, const vork::hostsim::ConnectionRecord& r) {
  std::printf("connection %zu: script=%s received=%zu request=%s", index + 1, ScriptName(r.script),
              r.raw.size(), Hex(r.request).c_str());
  if (r.script == Script::kSecure || r.script == Script::kSecureAck) {
    std::printf(" tag=\"%s\" packets=%d", r.tag.c_str(), r.request_packets);
  }
  for (const std::string& p : r.problems) std::printf(" problem=\"%s\"", p.c_str());
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  HostConfig config;
  config.script = Script::kAuto;
  config.des3_key = VORK_HOST_DES3_KEY;
  config.seed_key = VORK_HOST_SEED_KEY;
  int port = 0;
  int connections = 0;
  if (!ParseOptions(argc, argv, &config, &port, &connections)) return 2;

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  vork::hostsim::Host host(std::vector<HostConfig>{config}, port);
  if (!host.ok()) {
    std::fprintf(stderr, "vork-host: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::printf("vork-host listening on 127.0.0.1:%d\n", host.port());
  std::fflush(stdout);

  size_t printed = 0;
  while (g_stop == 0) {
    std::vector<vork::hostsim::ConnectionRecord> records = host.WaitConnections(printed + 1, 100);
    for (; printed < records.size(); ++printed) Print(printed, records[printed]);
    if (connections > 0 && printed >= static_cast<size_t>(connections)) break;
  }
  return 0;
}
