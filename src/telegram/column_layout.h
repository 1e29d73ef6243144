#pragma once
// The slots of the Main_Vork road's layouts: each layout table (the body, the answer, the
// ColumnResponse) names its texts as slots of the ColumnFields or of the RequestContext, and
// the builder, parser and printer read and write them through these helpers only. Used by the
// column sources of this folder and nothing else.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

#include "link/link.h"
#include "state/state.h"
#include "telegram/answer.h"
#include "telegram/column_road.h"

namespace vork::column {

static_assert(std::is_standard_layout_v<ColumnFields>);
static_assert(std::is_standard_layout_v<RequestContext>);
// The context's texts that this road fills, at the sizes of its layout.
static_assert(sizeof(RequestContext::message_number) == 5);
static_assert(sizeof(RequestContext::answer_code) == 5);
static_assert(sizeof(RequestContext::message) == 65);

enum class Record : uint8_t { kFields, kContext };

// One text of a layout: where it is and its size (NUL included).
struct Slot {
  Record record;
  uint16_t offset;
  uint16_t capacity;
};

#define VORK_COLUMN_FIELD(member)                                          \
  ::vork::column::Slot {                                                   \
    ::vork::column::Record::kFields, offsetof(::vork::ColumnFields, member), \
        sizeof(std::declval<::vork::ColumnFields&>().member)               \
  }
#define VORK_COLUMN_CONTEXT(member)                                            \
  ::vork::column::Slot {                                                       \
    ::vork::column::Record::kContext, offsetof(::vork::RequestContext, member), \
        sizeof(std::declval<::vork::RequestContext&>().member)                 \
  }

inline char* SlotText(RequestContext& ctx, ColumnFields& fields, Slot slot) {
  auto* base = slot.record == Record::kContext ? reinterpret_cast<unsigned char*>(&ctx)
                                               : reinterpret_cast<unsigned char*>(&fields);
  return reinterpret_cast<char*>(base + slot.offset);
}

// The slot's text, up to its NUL and never past its capacity.
inline std::string_view SlotView(const RequestContext& ctx, const ColumnFields& fields,
                                 Slot slot) {
  const auto* base = slot.record == Record::kContext
                         ? reinterpret_cast<const unsigned char*>(&ctx)
                         : reinterpret_cast<const unsigned char*>(&fields);
  const char* text = reinterpret_cast<const char*>(base + slot.offset);
  return {text, strnlen(text, slot.capacity)};
}

// Sets a text of the given size to value, cut at size-1 bytes, NUL-terminated.
inline void PutText(char* text, size_t size, std::string_view value) {
  const size_t n = value.size() < size ? value.size() : size - 1;
  if (n > 0) std::memcpy(text, value.data(), n);
  std::memset(text + n, 0, size - n);
}

template <size_t N>
void PutText(char (&text)[N], std::string_view value) {
  PutText(text, N, value);
}

template <size_t N>
std::string_view View(const char (&text)[N]) {
  return {text, strnlen(text, N)};
}

inline std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Appends to a caller's text area and keeps it NUL-terminated; what does not fit is left out
// and remembered.
struct TextOut {
  char* data;
  size_t capacity;  // bytes of the area, NUL included
  size_t length = 0;
  bool overflow = false;

  void Append(std::string_view text) {
    if (length >= capacity) {  // an area of 0 bytes: nothing fits
      overflow = overflow || !text.empty();
      return;
    }
    const size_t room = capacity - length - 1;
    const size_t n = text.size() < room ? text.size() : room;
    if (n > 0) std::memcpy(data + length, text.data(), n);
    length += n;
    data[length] = '\0';
    if (n < text.size()) overflow = true;
  }
  void AppendChar(char c) { Append(std::string_view(&c, 1)); }
  // The text left-aligned in width characters (a longer text whole), as "%-*s" prints it.
  void AppendPadded(std::string_view text, size_t width) {
    Append(text);
    for (size_t i = text.size(); i < width; ++i) AppendChar(' ');
  }
  // Cuts the text back to n characters (n <= length).
  void CutTo(size_t n) {
    if (n >= length) return;
    length = n;
    data[length] = '\0';
  }
};

}  // namespace vork::column
