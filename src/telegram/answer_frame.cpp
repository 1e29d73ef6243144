// The separators of a host answer, and the cuts that the answer parsers take values from.
#include <cstring>

#include "state/state.h"
#include "telegram/answer.h"

namespace vork {
namespace {

// Index of the first byte c in [from, to), or to when there is none.
size_t Find(const uint8_t* bytes, size_t from, size_t to, uint8_t c) {
  if (from >= to) return to;
  const void* hit = std::memchr(bytes + from, c, to - from);
  return hit == nullptr ? to : static_cast<size_t>(static_cast<const uint8_t*>(hit) - bytes);
}

bool HasFs(const AnswerFrame& frame, int k) { return k >= 1 && k <= frame.fs_count; }

// Where field k ends: at FS k+1, or at the end of the text when the answer has no FS k+1.
size_t FieldEnd(const AnswerFrame& frame, int k) {
  return HasFs(frame, k + 1) ? frame.fs[k + 1] : frame.text;
}

}  // namespace

AnswerFrame Tlg_ScanAnswer(const uint8_t* answer, size_t length) {
  AnswerFrame frame;
  if (answer == nullptr) return frame;
  frame.bytes = answer;
  frame.text = Find(answer, 0, length, ctl::kEtx);
  frame.closed = frame.text < length;
  for (size_t i = 0; i < frame.text && frame.fs_count < kAnswerMaxFs; ++i) {
    if (answer[i] == ctl::kFs) frame.fs[++frame.fs_count] = i;
  }
  return frame;
}

bool Tlg_CutAnswer(const AnswerFrame& frame, AnswerCut cut, std::span<const uint8_t>& part) {
  part = {};
  const int first = cut.first;
  size_t begin = 0;
  size_t end = 0;
  switch (cut.part) {
    case AnswerPart::kHeader:
      if (cut.first > cut.last || cut.last >= frame.text) return false;
      begin = cut.first;
      end = size_t{cut.last} + 1;
      break;
    case AnswerPart::kFields:
      if (cut.first > cut.last || !HasFs(frame, first) || !HasFs(frame, cut.last + 1)) {
        return false;
      }
      begin = frame.fs[first] + 1;
      end = frame.fs[cut.last + 1];
      break;
    case AnswerPart::kBeforeSi:
    case AnswerPart::kAfterSi: {
      if (!HasFs(frame, first)) return false;
      const size_t start = frame.fs[first] + 1;
      const size_t field_end = FieldEnd(frame, first);
      const size_t si = Find(frame.bytes, start, field_end, ctl::kSi);
      if (si == field_end) return false;
      if (cut.part == AnswerPart::kBeforeSi) {
        begin = start;
        end = si;
      } else {
        if (!HasFs(frame, first + 1)) return false;
        begin = si + 1;
        end = field_end;
      }
      break;
    }
    case AnswerPart::kTail:
      if (!HasFs(frame, first) || !frame.closed) return false;
      begin = frame.fs[first] + 1;
      end = frame.text;
      break;
  }
  part = std::span<const uint8_t>(frame.bytes + begin, end - begin);
  return true;
}

}  // namespace vork
