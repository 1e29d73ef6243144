// The request dictionary: reading the POS's key=value request text into it, looking up one
// field's value, and wiping the card values once the request is built.
#include <cstring>
#include <string_view>
#include <utility>

#include "state/state.h"
#include "telegram/fields.h"

namespace vork {
namespace {

// Where the value sent under a row's name of the given kind is kept, and its capacity (NUL
// included): the row's shared buffer, or the name's own slot.
template <typename Dict>
auto SlotOf(Dict& dict, size_t row, int kind) {
  using Slot = std::pair<decltype(+dict.shared), size_t>;
  const RequestRowDef& def = dict.rows[row];
  if (def.shared) return Slot{dict.shared + def.shared_offset, def.capacity};
  return Slot{dict.value[row][kind], kNameValueCapacity};
}

void InitWith(RequestDictionary& dict, std::span<const RequestRowDef> rows) {
  std::memset(dict.value, 0, sizeof dict.value);
  std::memset(dict.shared, 0, sizeof dict.shared);
  dict.rows = rows;
}

// Files "name=value" under the first name, row by row and within a row tag, key, label, that
// begins with the pair's name; a pair without '=' or a name that begins none is passed over.
void FilePair(RequestDictionary& dict, std::string_view pair) {
  const size_t eq = pair.find('=');
  if (eq == std::string_view::npos) return;
  const std::string_view name = pair.substr(0, eq);
  const std::string_view value = pair.substr(eq + 1);
  for (size_t row = 0; row < dict.rows.size(); ++row) {
    for (int kind = 0; kind < kNameKinds; ++kind) {
      const std::string_view known = dict.rows[row].names.name[kind];
      if (!known.starts_with(name)) continue;
      const auto [slot, capacity] = SlotOf(dict, row, kind);
      std::memset(slot, 0, capacity);
      std::memcpy(slot, value.data(), value.size() < capacity ? value.size() : capacity - 1);
      return;
    }
  }
}

void ParseWith(RequestDictionary& dict, const char* text) {
  if (text == nullptr) return;
  // Never more of the caller's text than the work area of a request holds.
  std::string_view rest(text, strnlen(text, kRequestTextCapacity - 1));
  for (;;) {
    const size_t semi = rest.find(';');
    FilePair(dict, rest.substr(0, semi));
    if (semi == std::string_view::npos || semi + 1 == rest.size()) return;
    rest.remove_prefix(semi + 1);
  }
}

int CopyValue(const RequestDictionary& dict, int field, char* out, size_t out_size) {
  const std::string_view v = Fld_RequestValue(dict, field);
  if (out == nullptr || v.empty()) return 0;
  const size_t n = v.size() < out_size ? v.size() : out_size;
  std::memcpy(out, v.data(), n);
  return static_cast<int>(n);
}

}  // namespace

RequestDictionary::~RequestDictionary() {
  Mem_Wipe(value, sizeof value);
  Mem_Wipe(shared, sizeof shared);
}

void Fld_InitRequestTable(RequestDictionary& dict) { InitWith(dict, Fld_GeneralRequestRows()); }
void Fld_InitOilRequestTable(RequestDictionary& dict) { InitWith(dict, Fld_OilRequestRows()); }

void Fld_ParseRequestText(RequestDictionary& dict, const char* text) { ParseWith(dict, text); }
void Fld_ParseOilRequestText(RequestDictionary& dict, const char* text) {
  ParseWith(dict, text);
}

std::string_view Fld_RequestValue(const RequestDictionary& dict, int field) {
  if (dict.rows.empty()) return {};
  const size_t row =
      (field >= 1 && static_cast<size_t>(field) <= dict.rows.size()) ? size_t(field - 1) : 0;
  // A shared row has one buffer for all three names; otherwise the tag's value wins over the
  // key's, and the key's over the label's.
  const int kinds = dict.rows[row].shared ? 1 : kNameKinds;
  for (int kind = 0; kind < kinds; ++kind) {
    const auto [slot, capacity] = SlotOf(dict, row, kind);
    if (slot[0] != '\0') return {slot, strnlen(slot, capacity)};
  }
  return {};
}

int Fld_GetRequestValue(const RequestDictionary& dict, int field, char* out, size_t out_size) {
  return CopyValue(dict, field, out, out_size);
}
int Fld_GetOilRequestValue(const RequestDictionary& dict, int field, char* out,
                           size_t out_size) {
  return CopyValue(dict, field, out, out_size);
}

void Fld_WipeCardValues(RequestDictionary& dict) {
  for (size_t row = 0; row < dict.rows.size(); ++row) {
    if (!dict.rows[row].card) continue;
    for (int kind = 0; kind < kNameKinds; ++kind) {
      const auto [slot, capacity] = SlotOf(dict, row, kind);
      Mem_Wipe(slot, strnlen(slot, capacity));
    }
  }
}

}  // namespace vork
