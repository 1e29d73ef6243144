// The approval telegrams as the loopback host reads and answers them. See answers.h.
#include "host/answers.h"

#include "host/bridge_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace vork::hostsim {
namespace {

constexpr uint8_t kStxByte = 0x02;
constexpr uint8_t kSiByte = 0x0F;
constexpr uint8_t kEmByte = 0x19;

bool TrailerChecks(const std::vector<uint8_t>& t, size_t end, Road road) {
  if (road == Road::kMainVork) {
    return end >= 23 && t[end - 2] == kEtx && t[end - 1] == Lrc(t.data() + 1, end - 2);
  }
  if (end < 24 || t[end - 3] != kEtx) return false;
  const std::vector<uint8_t> crc = Crc16Trailer(t.data() + 1, end - 3);
  return t[end - 2] == crc[0] && t[end - 1] == crc[1];
}

// A field holds an expiry (or a prior date) behind the card when its entry mode says so.
bool ExpiryFollows(const std::string& card, bool prior_date_too) {
  if (card.empty()) return false;
  const char mode = card[0];
  return std::strchr("@P1234", mode) != nullptr || (prior_date_too && mode == 'O');
}

void MaskField(std::vector<std::string>* fields, size_t number, size_t keep) {
  if (number == 0 || number > fields->size()) return;
  std::string& f = (*fields)[number - 1];
  for (size_t i = keep; i < f.size(); ++i) f[i] = 'X';
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  struct tm local {};
#if defined(_WIN32)
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
  return text + 2;  // YYMMDDhhmmss
}

}  // namespace

uint8_t Lrc(const uint8_t* data, size_t length) {
  uint8_t x = 0;
  for (size_t i = 0; i < length; ++i) x ^= data[i];
  return static_cast<uint8_t>(x | 0x20);
}

Telegram ReadTelegram(const std::vector<uint8_t>& request) {
  Telegram t;
  if (request.size() < 24 || request[0] != kStxByte) return t;
  // A Triple-DES payload arrives with up to seven zero bytes of padding behind the trailer,
  // which may itself end in a zero byte: try each end.
  for (size_t cut = 0; cut < 8 && cut < request.size() && t.road == Road::kNone; ++cut) {
    const size_t end = request.size() - cut;
    if (cut > 0 && request[end] != 0) break;
    if (TrailerChecks(request, end, Road::kMainVork)) t.road = Road::kMainVork;
    else if (TrailerChecks(request, end, Road::kKeyValue)) t.road = Road::kKeyValue;
  }
  if (t.road == Road::kNone) return t;
  t.header.assign(reinterpret_cast<const char*>(request.data()) + 1, 20);
  t.reversal = request[13] == 'R';
  size_t etx = 21;
  while (etx < request.size() && request[etx] != kEtx) ++etx;
  std::string body(reinterpret_cast<const char*>(request.data()) + 21, etx - 21);
  // The EMV block and the sign block are shown by their size, not their bytes.
  for (const char* marker : {"\x19" "EM", "\x1D" "GP"}) {
    const size_t at = body.find(marker);
    if (at == std::string::npos) continue;
    char note[64];
    std::snprintf(note, sizeof note, "%s%s block, %zu bytes", t.blocks.empty() ? "" : "; ",
                  marker[0] == kEmByte ? "EMV" : "sign", body.size() - at);
    t.blocks += note;
    body.resize(at);
  }
  size_t from = 1;  // body[0] is the FS that opens field 1
  while (from <= body.size()) {
    size_t to = body.find(static_cast<char>(kFs), from);
    if (to == std::string::npos) to = body.size();
    t.fields.push_back(body.substr(from, to - from));
    from = to + 1;
  }
  return t;
}

std::vector<std::string> MaskedFields(const Telegram& t) {
  std::vector<std::string> f = t.fields;
  if (f.size() < 2) return f;
  const bool expiry = ExpiryFollows(f[1], false);
  const size_t shift = ExpiryFollows(f[1], true) ? 1 : 0;
  MaskField(&f, 2, 1);
  if (expiry) MaskField(&f, 3, 0);
  MaskField(&f, 8 + shift, 0);  // the password
  if (t.road == Road::kKeyValue) {
    const size_t bonus = 12 + shift;
    const size_t bonus_shift = bonus <= f.size() && ExpiryFollows(f[bonus - 1], true) ? 1 : 0;
    MaskField(&f, bonus, 1);
    if (bonus_shift == 1) MaskField(&f, bonus + 1, 0);
    MaskField(&f, 15 + shift + bonus_shift, 0);  // the second dongle log-on
  }
  return f;
}

bool CodeApproves(Road road, const std::string& code) {
  if (road == Road::kKeyValue) return std::atoi(code.c_str()) <= 0;
  const std::string four = code.substr(0, 4);
  for (const char* ok : {"0000", "00  ", "5024", "6023", "8433", "3201", "3202", "3242"}) {
    if (four == ok) return true;
  }
  return code == "00";
}

std::vector<uint8_t> MakeAnswer(const Telegram& request, const AnswerPlan& plan) {
  const bool approves = CodeApproves(request.road, plan.code);
  const std::string message = !plan.message.empty() ? plan.message
                              : approves            ? "APPROVED"
                                                    : "REFUSED";
  std::string tid = request.fields.empty() ? "" : request.fields[0];
  tid = tid.substr(0, tid.find('#'));
  if (tid.size() > 10) tid.resize(10);
  char number[16];
  std::snprintf(number, sizeof number, "%08d", plan.approval_number % 100000000);
  const std::string si(1, static_cast<char>(kSiByte));
  std::vector<std::string> fields;
  if (request.road == Road::kMainVork) {
    fields = {tid,         plan.code, "001", "0001",           "LOOPBACK HOST", Today(), number, "",
              si + "VORK CARD", "1234567890", "VORK ACQUIRER", "", message, "", ""};
  } else {
    fields = {tid,    plan.code, "001",       "0001",       Today(),         "000000000001",
              number, "",        si + "001",  "VORK CARD", "1234567890",    "VORK ACQUIRER",
              "",     message};
    fields.resize(29);
  }
  std::string text(1, static_cast<char>(kStxByte));
  text += request.header;
  for (const std::string& f : fields) {
    text += static_cast<char>(kFs);
    text += f;
  }
  std::vector<uint8_t> out(text.begin(), text.end());
  out.push_back(kEtx);
  if (request.road == Road::kMainVork) {
    out.push_back(Lrc(out.data() + 1, out.size() - 1));
  } else {
    const std::vector<uint8_t> crc = Crc16Trailer(out.data() + 1, out.size() - 1);
    out.insert(out.end(), crc.begin(), crc.end());
  }
  return out;
}

std::function<bool(const std::vector<uint8_t>&, std::vector<uint8_t>*)> AnswerByPlan(
    const AnswerPlan& plan) {
  return [plan](const std::vector<uint8_t>& request, std::vector<uint8_t>* answer) {
    const Telegram t = ReadTelegram(request);
    answer->clear();
    if (t.road != Road::kNone) *answer = MakeAnswer(t, plan);
    return true;
  };
}

HostConfig AnsweringWithCode(const std::string& code, Script script) {
  HostConfig c;
  c.script = script;
  AnswerPlan plan;
  plan.code = code;
  c.respond = AnswerByPlan(plan);
  return c;
}

}  // namespace vork::hostsim
