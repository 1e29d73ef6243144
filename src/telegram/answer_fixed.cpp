// The fixed answer record: the general answer's values at fixed offsets of a 1,238-character
// record, for the POS that reads its answer by position.
#include <algorithm>
#include <cstring>

#include "telegram/answer.h"

namespace vork {
namespace {

struct FixedSlot {
  uint16_t offset;
  uint16_t width;  // a longer value is cut at the width
  AnswerCut cut;
  bool masked = false;  // a card-check value: one 'X' per character in the masked record
};

// The record, slot by slot in ascending offsets. The message kind (header bytes 11-12) and
// field 1 (the terminal id) are not in it; the notice fields have a line of their own each; the
// tail stays raw, FS bytes and an EMV block included.
constexpr FixedSlot kFixedResponseLayout[] = {
    {0, 8, AnswerHeader(13, 20)},  // TRCTRLCD, JSINDEX, TRSEQ, TTYPECD
    {8, 4, AnswerField(2)},        // RESCD
    {12, 3, AnswerField(3)},       // ACQCD
    {15, 4, AnswerField(4)},       // ACQSEQ
    {19, 13, AnswerField(5)},      // APRDATE
    {32, 12, AnswerField(6)},      // TRUNUM
    {44, 12, AnswerField(7)},      // APRNUM
    {56, 16, AnswerField(8)},      // TPK
    {72, 16, AnswerBeforeSi(9)},   // TMK
    {88, 3, AnswerAfterSi(9)},     // ISSCD
    {91, 14, AnswerField(10)},     // ISSNM
    {105, 15, AnswerField(11)},    // MEMNUM
    {120, 14, AnswerField(12)},    // ACQNM
    {134, 1, AnswerField(13)},     // SCRCD
    {135, 64, AnswerField(14)},    // SCRMK
    {199, 8, AnswerField(15)},     // CASHAMT
    {207, 500, AnswerField(16)},   // NOTICE
    {707, 12, AnswerField(17)},    // DSCTRUNUM
    {719, 12, AnswerField(18)},    // BPPRNUM
    {731, 1, AnswerField(19)},     // PRTNUM
    {732, 20, AnswerField(20), true},  // CARDCHK
    {752, 6, AnswerField(21), true},   // EXPCHK
    {758, 40, AnswerField(22)},    // INFO1, line 1
    {798, 40, AnswerField(23)},    // INFO1, line 2
    {838, 40, AnswerField(24)},    // INFO1, line 3
    {878, 40, AnswerField(25)},    // INFO2, line 1
    {918, 40, AnswerField(26)},    // INFO2, line 2
    {958, 40, AnswerField(27)},    // INFO2, line 3
    {998, 40, AnswerField(28)},    // INFO2, line 4
    {1038, 200, AnswerTail(29)},   // DGINFO and EMV, raw
};

// Every slot starts where the one before it ends, and the last one ends the record.
constexpr bool SlotsTileTheRecord() {
  size_t end = 0;
  for (const FixedSlot& slot : kFixedResponseLayout) {
    if (slot.offset != end || slot.width == 0) return false;
    end = slot.offset + size_t{slot.width};
  }
  return end == kFixedResponseLength;
}
static_assert(SlotsTileTheRecord());

}  // namespace

int Tlg_ParseFixedResponse(const uint8_t* answer, size_t length, char* clear, char* masked,
                           size_t capacity) {
  if (capacity < kFixedResponseLength || (clear == nullptr && masked == nullptr)) return -1;
  if (clear != nullptr) std::memset(clear, ' ', kFixedResponseLength);
  if (masked != nullptr) std::memset(masked, ' ', kFixedResponseLength);

  const AnswerFrame frame = Tlg_ScanAnswer(answer, length);
  // The answer is read up to its first missing separator; every later slot stays blank.
  for (const FixedSlot& slot : kFixedResponseLayout) {
    std::span<const uint8_t> bytes;
    if (!Tlg_CutAnswer(frame, slot.cut, bytes)) break;
    const size_t n = std::min(bytes.size(), size_t{slot.width});
    if (n == 0) continue;
    if (clear != nullptr) std::memcpy(clear + slot.offset, bytes.data(), n);
    if (masked == nullptr) continue;
    if (slot.masked) {
      std::memset(masked + slot.offset, 'X', n);
    } else {
      std::memcpy(masked + slot.offset, bytes.data(), n);
    }
  }
  return static_cast<int>(kFixedResponseLength);
}

}  // namespace vork
