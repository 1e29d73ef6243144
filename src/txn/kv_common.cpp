// What the request paths of the key=value road share: the section of a terminal id and its TRNO
// file, the answer fields they read, the message buffer's texts and the log copy of a request.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "state/state.h"
#include "telegram/answer.h"
#include "telegram/fields.h"
#include "telegram/request.h"
#include "telegram/shop_request.h"
#include "txn/kv_exchange.h"
#include "txn/kv_road.h"

namespace vork {

size_t Txn_PutText(char* out, size_t capacity, const char* text) {
  if (out == nullptr || text == nullptr) return 0;
  const size_t n = strnlen(text, capacity);
  std::memcpy(out, text, n);
  return n;
}

bool Txn_FormSection(const char* terminal_id, char section[kKvSectionCapacity]) {
  const char* id = kv::Text(terminal_id);
  section[0] = '\0';
  if (id[0] == '\0') {
    std::memcpy(section, "VORK", 5);
    return true;
  }
  // "R" and at most 100 characters of the id and the NUL: a longer id names no file.
  const size_t n = strnlen(id, kKvSectionCapacity - 2);
  section[0] = 'R';
  std::memcpy(section + 1, id, n);
  section[1 + n] = '\0';
  return id[n] == '\0' && Name_IsSafe(section);
}

namespace kv {

int FsIndex(const uint8_t* bytes, int length, int n) {
  if (bytes == nullptr || length <= 0) return -1;
  return Str_FindNth(bytes, length - 1, kFs, n) - 1;
}

bool AnswerField(const uint8_t* answer, int length, int n, int* start, int* field_length) {
  const int fs = FsIndex(answer, length, n);
  if (fs < 0) return false;
  const int from = fs + 1;
  int end = FsIndex(answer, length, n + 1);
  if (end < 0) {
    end = from;
    while (end < length && answer[end] != kEtx) ++end;
  }
  *start = from;
  *field_length = end - from;
  return true;
}

int AnswerCode(const uint8_t* answer, int length) {
  int start = 0, n = 0;
  if (!AnswerField(answer, length, 2, &start, &n)) return 0;
  int value = 0;
  for (int i = 0; i < n && i < 9 && answer[start + i] >= '0' && answer[start + i] <= '9'; ++i) {
    value = value * 10 + (answer[start + i] - '0');
  }
  return value;
}

size_t PutHostMessage(const uint8_t* answer, int length, char* msg, size_t capacity) {
  int start = 0, n = 0;
  if (!AnswerField(answer, length, 14, &start, &n)) return 0;
  const size_t count = std::min(static_cast<size_t>(n), capacity);
  std::memcpy(msg, answer + start, count);
  return count;
}

bool TrnoPath(const char* section, std::string& path) {
  path.clear();
  const char* name = Text(section)[0] == '\0' ? "VORK" : section;
  if (!Name_IsSafe(name)) return false;
  path = std::string(Paths().data_folder) + "TRNO" + name + ".ini";
  return true;
}

void PutMessage(char* msg_out, const char* text) {
  Txn_PutText(msg_out, kKvMessageCapacity - 1, text);
}

namespace {

// The keys whose values the log copy of key=value text masks: the tag, the English key and the
// Hangul label of the card fields and of the card password, each with its '=', except the label
// of DGLOGON2, which is matched without it (its '=' is masked with the value).
constexpr int kMaskedFields[] = {req::kCardData,  req::kExpire,  req::kCardPass,
                                 req::kBCardData, req::kBExpire, req::kDgLogon2};

// A row whose value never reaches the log: the card rows (wiped once a request is built) and
// the card password. The row is counted from 0.
bool MaskedRow(int row) {
  if (row < 0) return false;
  return Fld_GeneralRequestRows()[static_cast<size_t>(row)].card || row + 1 == req::kCardPass;
}

size_t MatchMaskedKey(const char* text) {
  const auto rows = Fld_GeneralRequestRows();
  for (int field : kMaskedFields) {
    const FieldNames& names = rows[static_cast<size_t>(field) - 1].names;
    for (int kind = 0; kind < kNameKinds; ++kind) {
      const std::string_view name = names.name[kind];
      if (std::strncmp(text, name.data(), name.size()) != 0) continue;
      const bool with_equals = !(field == req::kDgLogon2 && kind == kLabelName);
      if (!with_equals) return name.size();
      if (text[name.size()] == '=') return name.size() + 1;
    }
  }
  return 0;
}

// The row a pair's name is filed under, as the request reader finds it: the first row (from
// row 1; tag, then key, then label) whose name begins with the pair's name; -1 for none. The
// card rows lie among the rows that both request sets share, so the general set decides for
// either.
int FiledRow(std::string_view name) {
  const auto rows = Fld_GeneralRequestRows();
  for (size_t row = 0; row < rows.size(); ++row) {
    for (int kind = 0; kind < kNameKinds; ++kind) {
      if (std::string_view(rows[row].names.name[kind]).starts_with(name)) {
        return static_cast<int>(row);
      }
    }
  }
  return -1;
}

}  // namespace

void MaskKeyValueText(char* text) {
  size_t i = 0;
  while (text[i] != '\0') {
    const size_t key = MatchMaskedKey(text + i);
    if (key == 0) {
      ++i;
      continue;
    }
    i += key;
    while (text[i] != '\0' && text[i] != ';') text[i++] = '*';
  }
  // Every pair whose name the request reader files under a card row or the password row (a
  // shortened name such as "C", "BC" or "CARDP" included): its value, from the first '=' to the
  // next ';'.
  const size_t n = std::strlen(text);
  for (size_t at = 0; at < n;) {
    size_t end = at;
    while (end < n && text[end] != ';') ++end;
    const std::string_view pair(text + at, end - at);
    const size_t eq = pair.find('=');
    if (eq != std::string_view::npos) {
      if (MaskedRow(FiledRow(pair.substr(0, eq)))) {
        std::memset(text + at + eq + 1, '*', pair.size() - eq - 1);
      }
    }
    at = end + 1;
  }
}

void MaskChainItems(char* copy, size_t n) {
  const std::string_view text(copy, n);
  for (std::string_view marker : {"#N06=", "#N07="}) {
    for (size_t at = text.find(marker); at != std::string_view::npos;
         at = text.find(marker, at + 1)) {
      for (size_t i = at + marker.size(); i < n; ++i) {
        const char c = copy[i];
        if (c == '#' || c == ';' || c == static_cast<char>(kFs) || c == static_cast<char>(kEtx))
          break;
        copy[i] = 'X';
      }
    }
  }
}

void RequestLogCopy(int req_type, const char* request, int request_length, int last_masked,
                    char* copy) {
  std::memset(copy, 0, kRequestLogCapacity);
  if (request == nullptr || request_length <= 0) return;
  const size_t limit = std::min(static_cast<size_t>(request_length), kRequestLogCapacity - 1);
  const size_t n = strnlen(request, limit);
  std::memcpy(copy, request, n);
  // A request type that is refused, or a "finished telegram" that does not start with STX, may
  // hold any form: it is masked as every form would be.
  const bool refused = req_type < 1 || req_type > 6 || req_type == 5 ||
                       (req_type == 1 && static_cast<uint8_t>(copy[0]) != kStx);
  if ((req_type >= 3 && req_type <= 6) || refused) {
    MaskKeyValueText(copy);
    if (!refused) return;
  }
  for (size_t i = 23; i < n && i <= static_cast<size_t>(last_masked); ++i) copy[i] = 'X';
  if (req_type == 2 || refused) {
    // The card password and the bonus card of a fixed request record lie (partly) behind the
    // positions above: they never reach the log either.
    const size_t wide = n >= 6 && copy[4] == 'T' && copy[5] == 'P' ? kFixedRecordLongPassword : 0;
    const size_t runs[2][2] = {{113, 129 + wide}, {149 + wide, 186 + wide}};
    for (const auto& run : runs) {
      for (size_t i = run[0]; i < n && i < run[1]; ++i) copy[i] = 'X';
    }
  }
  if (req_type == 1 || refused) {
    // A finished telegram: its card field, bonus card and dongle logon 2 wherever they lie.
    Txn_MaskTelegramFields(reinterpret_cast<const uint8_t*>(request), static_cast<int>(n),
                           KvLayout::kUnknown, true, copy, static_cast<int>(n));
  }
}

}  // namespace kv
}  // namespace vork
