// The BC-card QR payment request, answered by the library itself: the request is recognised by
// its values, the customer's EMV QR payload (CARDDATA, Base64) is read into a chip record, and
// the answer is TaggedResponse text made of fixed pieces and the record's parts, described once
// as a table of pieces for the answer and one for the error answer.
#include <cstring>
#include <string_view>

#include "signqr/signqr.h"
#include "state/state.h"
#include "telegram/bc_qr.h"
#include "telegram/fields.h"
#include "telegram/request.h"

namespace vork {
namespace {

enum class Piece : uint8_t {
  kText,      // the piece's text
  kTid,       // the TID value
  kStamp,     // the local date and time, 14 digits
  kBrand,     // "CU" for brand letter 'C' of the AID record, else "40"
  kAid,       // the first four characters of the AID record
  kTrack2,    // the track-2 text (card data: '*' in the log copy)
  kChipData,  // "$19454D" and the hex of the chip-data block (card data: '*' in the log copy)
};
struct AnswerPiece {
  Piece piece;
  const char* text;
};

constexpr char kOpening[] = "R01=D1;R02=q;R03=A;R04=0000;R05=ST;R06=";
// R11 to R20 up to the screen text's second '=': R16 is the card company (BC-card), R20 opens
// with "credit purchase".
constexpr char kScreenHead[] =
    ";R11=;R12=;R13=**;R14=N*;R15=026;R16=\xBA\xF1\xBE\xBE\xC4\xAB\xB5\xE5"  // 비씨카드
    ";R17=;R18=;R19=D;R20= = \xBD\xC5\xBF\xEB  \xB1\xB8\xB8\xC5 =";          // 신용  구매

constexpr AnswerPiece kAnswer[] = {
    {Piece::kText, kOpening},
    {Piece::kTid, ""},
    {Piece::kText, ";R07=0000;R08=000;R09=0000;R10="},
    {Piece::kStamp, ""},
    {Piece::kText, kScreenHead},
    // "간편결제 통합   기관 조회": simple-payment integrated institution inquiry
    {Piece::kText,
     "   \xB0\xA3\xC6\xED\xB0\xE1\xC1\xA6 \xC5\xEB\xC7\xD5   \xB1\xE2\xB0\xFC \xC1\xB6\xC8\xB8"
     ";R21=        ;R22="},
    {Piece::kText, "N01=I1#N02=I4#N03="},
    {Piece::kBrand, ""},
    {Piece::kText, "#N04="},
    {Piece::kAid, ""},
    {Piece::kText, "#N05=A#N06="},
    {Piece::kTrack2, ""},
    {Piece::kText, "#N07="},
    {Piece::kChipData, ""},
    {Piece::kText, "#;R23=;R24=;R25=N;R26="},
    {Piece::kTrack2, ""},
    {Piece::kText, ";R27=****;R28=;R29=;R30=;"},
};

constexpr AnswerPiece kErrorAnswer[] = {
    {Piece::kText, kOpening},
    {Piece::kTid, ""},
    {Piece::kText, ";R07=9999;R08=000;R09=0000;R10="},
    {Piece::kStamp, ""},
    {Piece::kText, kScreenHead},
    // " QR 복호화 오류  ": QR decoding error
    {Piece::kText, " QR \xBA\xB9\xC8\xA3\xC8\xAD \xBF\xC0\xB7\xF9  ;R21=;R22="},
    {Piece::kText, ";R23=;R24=;R25=N;R26=;R27=;R28=;R29=;R30=;"},
};

constexpr char kChipDataMark[] = "$19454D";

// What the pieces are made of.
struct AnswerParts {
  std::string_view tid;
  std::string_view stamp;
  std::string_view aid;     // the 6-character AID record
  std::string_view track2;
  std::string_view chip_hex;  // hex of the chip-data block
};

void PutPiece(TelegramWriter& w, const AnswerPiece& p, const AnswerParts& parts, bool masked) {
  switch (p.piece) {
    case Piece::kText:
      Tw_PutText(w, p.text);
      break;
    case Piece::kTid:
      Tw_PutText(w, parts.tid);
      break;
    case Piece::kStamp:
      Tw_PutText(w, parts.stamp);
      break;
    case Piece::kBrand:
      Tw_PutText(w, parts.aid.size() > 3 && parts.aid[3] == 'C' ? "CU" : "40");
      break;
    case Piece::kAid:
      Tw_PutText(w, parts.aid.substr(0, 4));
      break;
    case Piece::kTrack2:
      if (masked) Tw_PutFixed(w, "", parts.track2.size(), '*');
      else Tw_PutText(w, parts.track2);
      break;
    case Piece::kChipData:
      if (masked) {
        Tw_PutFixed(w, "", sizeof kChipDataMark - 1 + parts.chip_hex.size(), '*');
      } else {
        Tw_PutText(w, kChipDataMark);
        Tw_PutText(w, parts.chip_hex);
      }
      break;
  }
}

// The answer text and its NUL; false when it does not fit.
bool Compose(TelegramWriter& w, std::span<const AnswerPiece> pieces, const AnswerParts& parts,
             bool masked) {
  for (const AnswerPiece& p : pieces) PutPiece(w, p, parts, masked);
  return Tw_PutByte(w, 0);
}

// 0 when the request is a BC-card QR request, -1 or -2 for the first test that fails.
int Recognise(const RequestDictionary& dict) {
  auto v = [&dict](int field) { return Fld_RequestValue(dict, field); };
  if (v(req::kMsgCd).size() != 2 || v(req::kTTypeCd).size() != 2 || v(req::kTid).size() < 7 ||
      v(req::kDgFlag).size() != 3 || v(req::kWcc).size() != 1 ||
      v(req::kCardData).size() < 40 || v(req::kAmount).empty()) {
    return -1;
  }
  // "hQVDUFY" is the Base64 form of the payload format indicator 85 05 "CPV..." that opens an
  // EMV QR payload.
  if (v(req::kMsgCd) != "D1" || v(req::kTTypeCd) != "ST" || v(req::kDgFlag) != "B T" ||
      v(req::kWcc) != "B" || !v(req::kCardData).starts_with("hQVDUFY")) {
    return -2;
  }
  return 0;
}

}  // namespace

int Tlg_BcQrLocalAnswer(const RequestDictionary& dict, char* out, size_t out_size) {
  const int recognised = Recognise(dict);
  if (recognised != 0) return recognised;

  const std::string_view tid = Fld_RequestValue(dict, req::kTid);
  const std::string_view qr = Fld_RequestValue(dict, req::kCardData);
  const TelegramClock clock = Tlg_ReadClock();

  // QrTerminalData: "00", the 14 digits, eight blanks, "1", and the TID right-aligned in 8
  // characters with '0' on its left (a longer TID whole).
  char terminal[kQrTerminalDataMin + kNameValueCapacity] = {};
  TelegramWriter t{reinterpret_cast<uint8_t*>(terminal), sizeof terminal - 1};
  Tw_PutText(t, "00");
  Tw_PutText(t, clock.stamp14);
  Tw_PutText(t, "        1");
  if (tid.size() < 8) Tw_PutFixed(t, "", 8 - tid.size(), '0');
  Tw_PutText(t, tid);

  WipedArray<1024> record;
  int record_len = 0;
  const int read = Qr_GetChipData(qr.data(), static_cast<int>(qr.size()), terminal, record.bytes,
                                  &record_len, 0);
  const bool decoded = read >= 1 && record_len >= kQrBlockLengthOffset &&
                       record_len <= kQrChipRecordCapacity;

  AnswerParts parts{tid, clock.stamp14, {}, {}, {}};
  WipedArray<2 * kQrChipRecordCapacity + 1> chip_hex;
  if (decoded) {
    const char* chars = record.chars();
    parts.aid = std::string_view(chars, kQrAidRecordSize);
    parts.track2 =
        std::string_view(chars + kQrTrack2Offset, strnlen(chars + kQrTrack2Offset, kQrTrack2FieldSize));
    const int block_len = record_len - kQrBlockLengthOffset;
    Hex_FromBytes(record.bytes + kQrBlockLengthOffset, block_len, chip_hex.chars());
    parts.chip_hex = std::string_view(chip_hex.chars(), 2 * static_cast<size_t>(block_len));
  }
  const std::span<const AnswerPiece> pieces =
      decoded ? std::span<const AnswerPiece>(kAnswer) : std::span<const AnswerPiece>(kErrorAnswer);

  WipedArray<kTelegramAreaCapacity> answer;
  WipedArray<kTelegramAreaCapacity> masked;
  const size_t room = out_size < kTelegramAreaCapacity ? out_size : kTelegramAreaCapacity;
  TelegramWriter a{answer.bytes, room};
  TelegramWriter m{masked.bytes, sizeof masked.bytes};
  if (out == nullptr || !Compose(a, pieces, parts, false) || !Compose(m, pieces, parts, true)) {
    return kTlgNoRoom;
  }
  std::memcpy(out, answer.bytes, a.length);
  if (!decoded) Log_Write("[BCQR][ERR Decrypt QR Data]");
  Log_Write("[BCQR][%s]", masked.chars());
  return 0;
}

}  // namespace vork
