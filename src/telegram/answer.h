#pragma once
// Answer telegrams: the frame scan and cuts, the tag=value text and the fixed record
// (answer_frame.cpp, answer_text.cpp, answer_fixed.cpp).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "telegram/fields.h"

namespace vork {

// The host's answer: STX (byte 0), header bytes 1-20, then fields separated by FS (0x1C); field
// k is the bytes after the k-th FS up to the next FS, and field 9 is divided by an SI (0x0F).
// The text of the answer ends before its first ETX (0x03); the trailer after it is not read, and
// no separator is searched for there. The parsers below take the answer's length from their
// caller and never read past it.
//
// An answer that lacks a separator (an FS, the SI of field 9, the ETX) is read up to the first
// value that needs a missing one: that value and every later value of the answer are empty,
// while the labels, the item order and the record's layout stay as they are.

// The separators that the answer layouts name: FS 1 to FS 37 (the oil-station set).
constexpr int kAnswerMaxFs = 37;

// Which bytes of the answer a value is cut from.
enum class AnswerPart : uint8_t {
  kHeader,    // header bytes first..last (STX is byte 0)
  kFields,    // fields first..last, the FS bytes between them included
  kBeforeSi,  // field first up to its SI
  kAfterSi,   // field first after its SI, up to the next FS
  kTail,      // everything after FS first up to the ETX
};
struct AnswerCut {
  AnswerPart part;
  uint8_t first;
  uint8_t last;
};
constexpr AnswerCut AnswerHeader(uint8_t first, uint8_t last) {
  return {AnswerPart::kHeader, first, last};
}
constexpr AnswerCut AnswerField(uint8_t k) { return {AnswerPart::kFields, k, k}; }
constexpr AnswerCut AnswerFields(uint8_t first, uint8_t last) {
  return {AnswerPart::kFields, first, last};
}
constexpr AnswerCut AnswerBeforeSi(uint8_t k) { return {AnswerPart::kBeforeSi, k, k}; }
constexpr AnswerCut AnswerAfterSi(uint8_t k) { return {AnswerPart::kAfterSi, k, k}; }
constexpr AnswerCut AnswerTail(uint8_t fs) { return {AnswerPart::kTail, fs, fs}; }

// The separators of one answer, found in one pass over its text.
struct AnswerFrame {
  const uint8_t* bytes = nullptr;
  size_t text = 0;      // bytes before the first ETX (all of them when there is none)
  bool closed = false;  // an ETX ends the text
  int fs_count = 0;     // FS bytes of the text, counted up to kAnswerMaxFs
  size_t fs[kAnswerMaxFs + 1] = {};  // fs[k]: index of the k-th FS (fs[0] unused)
};
AnswerFrame Tlg_ScanAnswer(const uint8_t* answer, size_t length);
// The bytes of one cut: true and the span, or false and an empty span when a separator that
// the cut needs is missing (or a header byte lies beyond the text). The SI of field k is the
// first SI inside that field.
bool Tlg_CutAnswer(const AnswerFrame& frame, AnswerCut cut, std::span<const uint8_t>& part);

// ---------------------------------------------------------------- answers as tag=value text
//
// TaggedResponse: items "label=value;" in a fixed order, no line end, no closing NUL; values are
// the answer's bytes as they stand (FS bytes and blanks included), notice lines, or "$" and two
// uppercase hex digits per byte. Every parse writes two copies of the same length: the clear
// copy for the POS and the masked copy for the log, in which the values of the card-check items
// are one 'X' per character.

// Label style 4 takes the Hangul labels of the answer dictionary; every other style (3, 6) the
// tags "R01".."R39". The POS transaction number item is "R32=" in every style.
constexpr int kLabelHangul = 4;
constexpr int kLabelTags = 6;
// The longest text of one answer, and of one value.
constexpr size_t kTaggedResponseCapacity = 4095;
constexpr size_t kAnswerValueCapacity = 1023;

// General set: R01..R31 from the answer, then "R32=" pos_tran_no ";" when pos_tran_no is not
// empty. Oil-station set: R01..R39. Both write the clear copy to clear and the masked copy to
// masked (either may be null: that copy is not written; both null gives -1; the two must not
// overlap), at most min(capacity, kTaggedResponseCapacity) bytes each, no NUL, and return the
// number of bytes written to each. Masked items: general R26 and R27, oil-station R35 and R36.
// The answer may be null when length is 0; any style other than 4 gives tags.
// Values longer than their area are cut: a field, a notice item and the general tail at
// kAnswerValueCapacity bytes, the oil-station tail at 511 bytes before it becomes hex. When the
// whole text would pass the output, the values are cut further, in item order, so that every
// item's label, '=' and ';' still fit. A capacity that cannot hold every item with an empty
// value gives -1, and nothing is written.
int Tlg_ParseTaggedResponse(const uint8_t* answer, size_t length, int style, char* clear,
                            char* masked, size_t capacity, std::string_view pos_tran_no);
int Tlg_ParseOilResponse(const uint8_t* answer, size_t length, int style, char* clear,
                         char* masked, size_t capacity);

// The label of field n: its tag, or its Hangul label for style 4; row 1's for a field outside
// the dictionary.
std::string_view Fld_ResponseLabel(const AnswerDictionary& dict, int field, int style);
// Notice lines: the text with each FS dropped; at the k-th FS the text so far, when shorter, is
// filled with blanks to column 40k, and at the end to column 40 x (number of FS + 1). Writes at
// most capacity bytes (the first capacity bytes of the lines) and returns the count.
size_t Fld_FormatLines40(const uint8_t* text, size_t length, char* out, size_t capacity);

// ---------------------------------------------------------------- answers as a fixed record
//
// FixedResponseRecord: 1,238 characters, no closing NUL, each answer value at its own offset and
// cut at its width, blanks elsewhere (the layout table in answer_fixed.cpp). The masked record
// has one 'X' per character of the card-check values.
constexpr size_t kFixedResponseLength = 1238;

// Writes the clear record to clear and the masked record to masked (either may be null, not
// both) and returns 1238; a capacity below 1238 gives -1 and nothing is written.
int Tlg_ParseFixedResponse(const uint8_t* answer, size_t length, char* clear, char* masked,
                           size_t capacity);

}  // namespace vork
