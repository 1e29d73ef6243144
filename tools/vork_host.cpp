// vork-host: the loopback payment host as a program. It listens on 127.0.0.1 (on every port of
// a rotation), runs the chosen exchange script on every connection, approves or refuses the
// approval telegrams it receives and prints what it received, decoded and with the card data
// masked. See --help.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "host/answers.h"
#include "host/host_sim.h"

namespace {

using vork::hostsim::HostConfig;
using vork::hostsim::Script;
using vork::hostsim::Stage;

// A signal handler may portably write only a few kinds of object, and volatile sig_atomic_t is one
// of them. The handler therefore just sets this flag, and the loop in main does the stopping.
volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

constexpr const char kUsage[] =
    "usage: vork-host [options]\n"
    "\n"
    "A payment host on 127.0.0.1 for trying the library without a real one. It approves every\n"
    "approval telegram it receives (--approve, the default) or refuses it (--refuse CODE), and\n"
    "prints each request decoded, with the card data masked ('X').\n"
    "\n"
    "  --port N            the first port: listen on 127.0.0.1:N (default 0: a free port;\n"
    "                      with --ports, a run of free ports from a multiple of ten);\n"
    "                      \"vork-host listening on 127.0.0.1:N\" is printed first\n"
    "  --ports N           listen on the N ports from the first (default 1). Main_Vork and\n"
    "                      the other Main_* paths use the ten ports from theirs in turn\n"
    "                      (vork.ini key CPORT) except with a mode starting 'T' whose second\n"
    "                      character is not 'D'; Vork_Approval uses ten in turn over the\n"
    "                      secured link (link type 0); the random-port approvals draw from\n"
    "                      the ten of (port / 10) * 10 on.\n"
    "                      Serve them all with --ports 10. Main_* raise a port below 6000 by\n"
    "                      10100 (80 becomes 10180) unless the mode starts \"TT+\".\n"
    "  --approve           answer every approval telegram with answer code 0000 (default)\n"
    "  --refuse CODE       answer with this four-character answer code instead\n"
    "  --message TEXT      the answer's message (default APPROVED, or REFUSED)\n"
    "  --lose-answer N     receive the N-th approval telegram (counted from 1 over all ports,\n"
    "                      reversals included) and close without answering: an answer lost on\n"
    "                      the way (may be given more than once)\n"
    "\n"
    "How the answers are made: an approval telegram is STX, a 20-byte header, FS-separated\n"
    "fields, ETX and a trailer. The host tells the two roads by the trailer and answers in kind:\n"
    "  Main_Vork road (one LRC byte: the XOR of the bytes after STX through ETX, bit 5 set;\n"
    "  Main_Vork tests it unless the mode starts \"TT\"): answer of 15 fields, field 1 the\n"
    "  terminal id, field 2 the answer code, field 7 the approval number, field 13 the message.\n"
    "  A fixed-width request is approved by 0000, \"00  \" and 00 (and by 5024, 6023, 8433, 3201,\n"
    "  3202, 3242: already cancelled, passed as 0000); any other code gives -2 with the message.\n"
    "  A framed request gets the answer as it came, whatever its code. 4345 starts the library's\n"
    "  key download (port 9250). The POS then calls Main_Confirm to keep the sale.\n"
    "  Key=value road (Vork_Approval; two CRC-16 bytes, high byte first): answer of 29 fields,\n"
    "  field 1 the terminal id, field 2 the answer code, field 7 the approval number, field 14\n"
    "  the message. Code 0000 (leading digits 0) approves: result 0; a code above 0 refuses:\n"
    "  the result is that code, the message goes to msg_out and the stored reversal is deleted.\n"
    "The answer keeps the request's header (kind code, number). A reversal (byte 13 'R') is\n"
    "answered like any request. Answers shorter than 11 bytes fail on the Main_Vork road;\n"
    "answers of 1 to 9 bytes are a NAK on the key=value road. Anything else gets no answer.\n"
    "--answer, --answer-hex and --echo replace the answers made here, for every request.\n"
    "\n"
    "Exchanges and faults:\n"
    "  --script S          auto | plain | secure | ack | keys | shop (default auto: plain\n"
    "                      when the client speaks first, else the secured single exchange;\n"
    "                      keys and shop: plain, checking the key download or the\n"
    "                      shop-information telegram, with a usable answer by default)\n"
    "  --answer TEXT       the answer (plain: its bytes; secured: the packet data)\n"
    "  --answer-hex HEX    the same, as hexadecimal\n"
    "  --echo              answer with the request\n"
    "  --cipher C          plain exchange payload: none | seed | des3 (default none); the\n"
    "                      modes \"TS\" and \"TD\" need seed and des3\n"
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

// Two digits make one byte: "0AFF" gives 0x0A and 0xFF. An empty text is valid and gives no bytes.
// On failure out may already hold the bytes read before the bad pair, so callers must go by the
// return value.
bool ParseHex(const char* text, std::vector<uint8_t>* out) {
  out->clear();
  const size_t n = std::strlen(text);
  if (n % 2 != 0) return false;
  for (size_t i = 0; i < n; i += 2) {
    char pair[3] = {text[i], text[i + 1], 0};
    char* end = nullptr;
    const long v = std::strtol(pair, &end, 16);
    // strtol stops at the first character it can't use. For "1G" end is pair + 1, so the pair is
    // refused.
    if (end != pair + 2) return false;
    out->push_back(static_cast<uint8_t>(v));
  }
  return true;
}

// Accepts 0 to 1000000 and leaves out alone on failure. A number too big for long needs no check
// of its own: strtol then returns the largest or smallest long, and both fall outside the range.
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
  // N comes from the table itself, so a new row needs no change here. The comparison is exact,
  // upper and lower case included.
  for (const Named<T>& n : names) {
    if (std::strcmp(text, n.name) == 0) {
      *out = n.value;
      return true;
    }
  }
  return false;
}

// Shared by --close-at and --silent-at, so a stage added here becomes valid for both.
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

// What the options ask for beyond the exchange script.
struct Options {
  int port = 0;
  int ports = 1;
  int connections = 0;
  vork::hostsim::AnswerPlan plan;
  std::set<int> lose;  // the approval telegrams (counted from 1) that get no answer
};

// Reads the options into c and o; false (with a message) on a bad one.
bool ParseOptions(int argc, char** argv, HostConfig* c, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string opt = argv[i];
    auto flag = [&](const char* name) { return opt == name; };
    if (flag("--help")) {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    if (flag("--echo")) c->echo = true;
    else if (flag("--approve")) o->plan.code = "0000";
    else if (flag("--inline")) c->inline_answer = true;
    else if (flag("--no-esc")) c->send_esc = false;
    else if (flag("--bad-crc")) c->bad_crc = true;
    else if (flag("--five-digits")) c->five_digits = true;
    else if (i + 1 < argc) {
      const char* v = argv[++i];
      bool ok = true;
      int n = 0;
      if (flag("--port")) ok = ParseInt(v, &o->port) && o->port <= 65535;
      else if (flag("--ports")) ok = ParseInt(v, &o->ports) && o->ports >= 1 && o->ports <= 100;
      else if (flag("--refuse")) {
        o->plan.code = v;
        ok = o->plan.code.size() == 4;
      } else if (flag("--message")) o->plan.message = v;
      else if (flag("--lose-answer")) ok = ParseInt(v, &n) && n >= 1 && o->lose.insert(n).second;
      else if (flag("--script")) ok = ParseName(v, kScripts, &c->script);
      else if (flag("--answer")) c->answer.assign(v, v + std::strlen(v));
      else if (flag("--answer-hex")) ok = ParseHex(v, &c->answer);
      else if (flag("--cipher")) ok = ParseName(v, kCiphers, &c->plain_cipher);
      else if (flag("--connections")) ok = ParseInt(v, &o->connections);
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

// The buffer holds two digits and the NUL. Bytes below 16 keep their leading zero, so 0x0A becomes
// "0A" and the text is always twice as long as the data.
std::string Hex(const std::vector<uint8_t>& v) {
  std::string s;
  char b[3];
  for (uint8_t x : v) {
    std::snprintf(b, sizeof b, "%02X", x);
    s += b;
  }
  return s;
}

// The names match those of kScripts, so the output uses the words the user types. The switch has
// no default, which lets a compiler warn when a new script is left out.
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

// A field's bytes as text: control bytes as <XX>.
std::string Shown(const std::string& field) {
  std::string out;
  char b[8];
  for (unsigned char x : field) {
    if (x >= 0x20 && x < 0x7F && x != '"') {
      out += static_cast<char>(x);
    } else {
      std::snprintf(b, sizeof b, "<%02X>", x);
      out += b;
    }
  }
  return out;
}

const char* RoadName(vork::hostsim::Road road) {
  return road == vork::hostsim::Road::kMainVork ? "Main_Vork road (LRC)"
                                                : "key=value road (CRC-16)";
}

// The fields that are not empty, as 'n="text"', several to a line.
void PrintFields(const char* label, const std::vector<std::string>& fields) {
  const size_t indent = std::strlen(label) + 2;
  std::printf("  %s", label);
  size_t column = indent;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].empty()) continue;
    const std::string shown = Shown(fields[i]);
    const size_t width = shown.size() + 8;
    if (column > indent && column + width > 100) {
      std::printf("\n%*s", static_cast<int>(indent), "");
      column = indent;
    }
    column += static_cast<size_t>(std::printf(" %zu=\"%s\"", i + 1, shown.c_str()));
  }
  std::printf("\n");
}

void Print(size_t index, int port, const vork::hostsim::ConnectionRecord& r) {
  using vork::hostsim::Road;
  const vork::hostsim::Telegram t = vork::hostsim::ReadTelegram(r.request);
  std::printf("connection %zu: port=%d script=%s received=%zu", index + 1, port,
              ScriptName(r.script), r.raw.size());
  if (t.road == Road::kNone) std::printf(" request=%s", Hex(r.request).c_str());
  if (r.script == Script::kSecure || r.script == Script::kSecureAck) {
    std::printf(" tag=\"%s\" packets=%d", r.tag.c_str(), r.request_packets);
  }
  for (const std::string& p : r.problems) std::printf(" problem=\"%s\"", p.c_str());
  std::printf("\n");
  if (t.road != Road::kNone) {
    std::printf("  %s on the %s, kind %s, number %s\n", t.reversal ? "reversal" : "request",
                RoadName(t.road), t.header.substr(10, 2).c_str(), t.header.substr(14, 4).c_str());
    std::printf("  header \"%s\"\n", Shown(t.header).c_str());
    PrintFields("fields", vork::hostsim::MaskedFields(t));
    if (!t.blocks.empty()) std::printf("  blocks %s\n", t.blocks.c_str());
    if (!r.answered) {
      std::printf("  answer: none (lost on purpose: the connection was closed)\n");
    } else {
      const vork::hostsim::Telegram a = vork::hostsim::ReadTelegram(r.answer);
      const std::string code = a.fields.size() > 1 ? a.fields[1] : "";
      PrintFields("answer fields", a.fields);
      std::printf("  answer: code %s (%s), %zu bytes\n", code.c_str(),
                  vork::hostsim::CodeApproves(a.road, code) ? "approves" : "refuses",
                  r.answer.size());
    }
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  HostConfig config;
  config.script = Script::kAuto;
  config.des3_key = VORK_HOST_DES3_KEY;
  config.seed_key = VORK_HOST_SEED_KEY;
  Options options;
  if (!ParseOptions(argc, argv, &config, &options)) return 2;

  // Approval telegrams get an answer made for them; everything else the configured one.
  std::mutex count_mutex;
  int telegrams = 0;
  int approval_numbers = 0;
  if (!config.echo && config.answer.empty() && config.script != Script::kKeyDownload &&
      config.script != Script::kShopInfo) {
    config.respond = [&](const std::vector<uint8_t>& request, std::vector<uint8_t>* answer) {
      const vork::hostsim::Telegram t = vork::hostsim::ReadTelegram(request);
      if (t.road == vork::hostsim::Road::kNone) {
        answer->clear();
        return true;
      }
      std::lock_guard<std::mutex> lock(count_mutex);
      if (options.lose.count(++telegrams) != 0) return false;
      vork::hostsim::AnswerPlan plan = options.plan;
      plan.approval_number = ++approval_numbers;
      *answer = vork::hostsim::MakeAnswer(t, plan);
      return true;
    };
  }

  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  // One listener per port. Port 0: a run of free ports from a multiple of ten.
  std::vector<std::unique_ptr<vork::hostsim::Host>> hosts;
  auto listen_from = [&](int base) {
    hosts.clear();
    for (int i = 0; i < options.ports; ++i) {
      hosts.push_back(std::make_unique<vork::hostsim::Host>(std::vector<HostConfig>{config},
                                                            base == 0 ? 0 : base + i));
      if (!hosts.back()->ok()) return false;
      if (base == 0) base = hosts.back()->port() - i;
    }
    return true;
  };
  bool listening = false;
  if (options.port != 0 || options.ports == 1) {
    listening = options.port + options.ports - 1 <= 65535 && listen_from(options.port);
  } else {
    for (int attempt = 0; attempt < 50 && !listening; ++attempt) {
      const int base = 20000 + 10 * ((static_cast<int>(::getpid()) * 7 + attempt * 131) % 4000);
      listening = listen_from(base);
    }
  }
  if (!listening) {
    std::fprintf(stderr, "vork-host: cannot listen on 127.0.0.1:%d (%d ports)\n", options.port,
                 options.ports);
    return 1;
  }
  if (options.ports == 1) {
    std::printf("vork-host listening on 127.0.0.1:%d\n", hosts[0]->port());
  } else {
    std::printf("vork-host listening on 127.0.0.1:%d (ports %d to %d)\n", hosts[0]->port(),
                hosts[0]->port(), hosts.back()->port());
  }
  std::fflush(stdout);

  std::vector<size_t> printed(hosts.size(), 0);
  size_t total = 0;
  while (g_stop == 0) {
    bool any = false;
    for (size_t h = 0; h < hosts.size(); ++h) {
      const std::vector<vork::hostsim::ConnectionRecord> records =
          hosts.size() == 1 ? hosts[h]->WaitConnections(printed[h] + 1, 100) : hosts[h]->Records();
      for (; printed[h] < records.size(); ++printed[h], any = true) {
        Print(total++, hosts[h]->port(), records[printed[h]]);
      }
    }
    if (options.connections > 0 && total >= static_cast<size_t>(options.connections)) break;
    if (!any && hosts.size() > 1) ::usleep(20000);
  }
  return 0;
}
