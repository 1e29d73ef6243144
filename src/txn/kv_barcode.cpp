// Vork_Approval_Barcode: a barcode payment in two approvals. The first goes out with message code
// D1 and amount 0 and brings the payment data back in answer item R22 (a chain N01=..#N02=..#);
// the second carries them as request items and EMV data.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "state/state.h"
#include "telegram/fields.h"
#include "txn/kv_exchange.h"
#include "txn/kv_road.h"

namespace vork {
namespace {

using kv::Text;

// The approval road reads this much of a request text; a longer text would lose its last items.
constexpr size_t kRequestArea = kRequestTextCapacity;
constexpr char kFirstStepItems[] = ";S02=D1;S12=0;";

// The value of key (found with Mem_FindText in the first n characters) starts with value, inside
// those n characters.
bool KeyValueStarts(const char* text, int n, const char* key, const char* value) {
  const int key_length = static_cast<int>(std::strlen(key));
  const int value_length = static_cast<int>(std::strlen(value));
  const int at = Mem_FindText(reinterpret_cast<const uint8_t*>(text), n, key, key_length);
  return at >= 0 && at + key_length + value_length <= n &&
         std::memcmp(text + at + key_length, value, static_cast<size_t>(value_length)) == 0;
}

bool HasKey(const char* text, int n, const char* key) {
  return Mem_FindText(reinterpret_cast<const uint8_t*>(text), n, key,
                      static_cast<int>(std::strlen(key))) >= 0;
}

// One item of the R22 chain: found, and its value.
struct ChainItem {
  bool found = false;
  std::string_view value;
};

// The items N01 to N07 of R22's value: N01 from its fifth character to "#N02="; each later item
// from after its marker to the next item's marker; N07, when no "#N08=" follows, to the last
// character of the value, which is not taken.
void ReadChain(std::string_view r22, ChainItem items[8]) {
  static constexpr std::string_view kMarkers[8] = {
      "", "", "#N02=", "#N03=", "#N04=", "#N05=", "#N06=", "#N07="};
  for (int k = 1; k <= 7; ++k) {
    size_t start = 4;
    if (k == 1) {
      if (r22.size() < start) continue;
    } else {
      const size_t at = r22.find(kMarkers[k]);
      if (at == std::string_view::npos) continue;
      start = at + kMarkers[k].size();
    }
    size_t end = std::string_view::npos;
    if (k < 7) {
      end = r22.find(kMarkers[k + 1], start);
      if (end == std::string_view::npos) continue;
    } else {
      end = r22.find("#N08=", start);
      if (end == std::string_view::npos) end = std::max(r22.size(), size_t{1}) - 1;
    }
    items[k].found = true;
    items[k].value = end > start ? r22.substr(start, end - start) : std::string_view();
  }
}

// The value of item label (";R22=" and the like) of an answer text: from after it up to the
// next ';', or empty when the label does not stand at an offset above 0.
bool FindItem(std::string_view text, std::string_view label, size_t* start, size_t* end) {
  const size_t at = text.find(label);
  if (at == std::string_view::npos || at == 0) return false;
  *start = at + label.size();
  const size_t semicolon = text.find(';', *start);
  *end = semicolon == std::string_view::npos ? text.size() : semicolon;
  return true;
}

// Logs an answer text with the values of R22, R26 and R27 as 'X'.
void LogAnswer(const char* tag, const uint8_t* answer, int length) {
  const size_t n = static_cast<size_t>(std::max(length, 0));
  WipedBuffer copy(n + 1);
  std::memcpy(copy.data(), answer, n);
  const std::string_view text(copy.chars(), n);
  for (std::string_view label : {";R22=", ";R26=", ";R27="}) {
    size_t from = 0, to = 0;
    if (FindItem(text, label, &from, &to)) std::memset(copy.data() + from, 'X', to - from);
  }
  Log_Write("[%s][%d][%s]", tag, 4, copy.chars());
}

// Appends text to the request area; false when it does not fit.
bool Append(std::string& out, std::string_view text) {
  if (out.size() + text.size() > kRequestArea - 1) return false;
  out.append(text);
  return true;
}

int Refuse(char* msg_out) {
  std::memset(msg_out, 0, kKvMessageCapacity);
  kv::PutMessage(msg_out, kTextRequestError);
  Log_Write("[ERR ][%d]%s", kCallRequestError, kTextRequestError);
  return kCallRequestError;
}

// Wipes a std::string's bytes when the scope ends.
struct WipeString {
  std::string& s;
  ~WipeString() { Mem_Wipe(s.data(), s.size()); }
};

}  // namespace

int Vork_Approval_BarcodeImpl(int req_type, const char* request, int request_length, char* sign_hex,
                              const char* emv_hex, int res_type, uint8_t* answer_out, char* msg_out,
                              const char* ip, int port, int link_type, const char* terminal_id,
                              const char* tr_no) {
  Paths_Init();
  Log_Write("%s", "");
  Log_Write("[APPROVAL_BARCODE][1st]");
  request = Text(request);
  const int n =
      static_cast<int>(strnlen(request, static_cast<size_t>(std::max(request_length, 0))));
  const bool barcode = req_type == 3 && KeyValueStarts(request, n, "S04=", "ST") &&
                       KeyValueStarts(request, n, "S06=", "B T");
  if (!barcode) {
    Log_Write("[APPROVAL_BARCODE][CHANGE NOMAL APPROVAL]");
    return Vork_ApprovalImpl(req_type, request, request_length, sign_hex, emv_hex, res_type,
                             answer_out, msg_out, ip, port, link_type, terminal_id, tr_no, nullptr);
  }

  // The first step asks for the payment data: message code D1, amount 0 (later items override).
  std::string text;
  WipeString wipe_text{text};
  text.reserve(kRequestArea);
  if (!Append(text, request) || !Append(text, kFirstStepItems)) return Refuse(msg_out);
  int answer_length = 0;
  int r = Vork_ApprovalImpl(req_type, text.c_str(), static_cast<int>(text.size()), sign_hex,
                            emv_hex, res_type, answer_out, msg_out, ip, port, link_type,
                            terminal_id, tr_no, &answer_length);
  if (r != 0) return r;

  Log_Write("%s", "");
  Log_Write("[APPROVAL_BARCODE][2st]");
  const std::string_view first(reinterpret_cast<const char*>(answer_out),
                               static_cast<size_t>(answer_length));
  size_t r22_start = 0, r22_end = 0;
  const size_t r23 = first.find(";R23=");
  const size_t r22 = first.find(";R22=");
  if (r22 == std::string_view::npos || r22 == 0 || r23 == std::string_view::npos || r23 == 0 ||
      r23 < r22 + 5) {
    return r;
  }
  r22_start = r22 + 5;
  r22_end = r23;
  ChainItem items[8];
  ReadChain(first.substr(r22_start, r22_end - r22_start), items);

  text.clear();
  bool fits = Append(text, request) && Append(text, ";");
  const bool keep_code = !HasKey(request, n, "S02=") || KeyValueStarts(request, n, "S02=", "D1");
  const bool take_code = items[1].found && !items[1].value.empty() && keep_code;
  auto add_item = [&](const char* key, std::string_view value) {
    fits = fits && Append(text, key) && Append(text, value) && Append(text, ";");
  };
  if (take_code) add_item("S02=", items[1].value);
  if (items[3].found && !items[3].value.empty()) add_item("S04=", items[3].value);
  const std::string_view aid = items[4].found ? items[4].value : std::string_view();
  if (aid.size() >= 4) {
    add_item("S06=", aid.substr(0, 3));
    fits = fits && Append(text, "S07=") && Append(text, aid.substr(3, 1)) && Append(text, "0B;");
  } else {
    add_item("S06=", aid);
  }
  if (items[5].found && !items[5].value.empty()) add_item("S08=", items[5].value);
  if (items[6].found && !items[6].value.empty()) add_item("S09=", items[6].value);
  std::string emv(items[7].found ? items[7].value : std::string_view());
  WipeString wipe_emv{emv};

  LogAnswer("ResMsg1", answer_out, answer_length);
  if (take_code) {
    if (!fits) return Refuse(msg_out);
    std::memset(answer_out, 0, kKvAnswerCapacity);
    answer_length = 0;
    r = Vork_ApprovalImpl(3, text.c_str(), static_cast<int>(text.size()), sign_hex,
                          emv.empty() ? emv_hex : emv.c_str(), res_type, answer_out, msg_out, ip,
                          port, link_type, terminal_id, tr_no, &answer_length);
  }
  LogAnswer("ResMsg2", answer_out, answer_length);
  return r;
}

}  // namespace vork
