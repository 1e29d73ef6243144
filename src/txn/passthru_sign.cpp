// The sign upload: Vork_SendSign builds the sign upload telegram from three text fields, a key
// field and the sign data, sends it over the secured or the plain link and reads the host's
// ACK or NAK.
//
// The telegram (offsets from STX at 0): STX, maker "ZK", "AAAAAAAA", "1", FS, field 1, FS,
// field 2, FS, field 3 in 13 characters, the sign block, ETX and the CRC-16 over the bytes after
// STX through ETX, high byte first. Every part is copied into the telegram area with its bound;
// sign data or a telegram that does not fit is refused before anything is sent.
#include <cstring>

#include "link/link.h"
#include "signqr/signqr.h"
#include "state/state.h"
#include "telegram/answer.h"
#include "telegram/request.h"
#include "txn/kv_exchange.h"
#include "txn/passthru.h"
#include "txn/secure_paths.h"

namespace vork {
namespace {

constexpr char kHeader[] = "ZKAAAAAAAA1";  // maker code, eight 'A', "1"
constexpr size_t kField3Width = 13;
constexpr size_t kKeyFieldWidth = 52;
constexpr size_t kTrailerBytes = 2;
constexpr int kAnswerMarks = 6;  // six ACK or six NAK bytes

const char* Text(const char* s) { return s == nullptr ? "" : s; }

// Appends to a bounded area; once something does not fit, nothing more is written.
struct Writer {
  uint8_t* out;
  size_t capacity;
  size_t length = 0;
  bool fits = true;

  void Put(const void* bytes, size_t n) {
    if (!fits || n > capacity - length) {
      fits = false;
      return;
    }
    if (n > 0) std::memcpy(out + length, bytes, n);
    length += n;
  }
  void Byte(uint8_t b) { Put(&b, 1); }
  // A text cut or padded with blanks to width characters.
  void Padded(const char* text, size_t width) {
    const size_t n = strnlen(text, width);
    Put(text, n);
    for (size_t i = n; i < width; ++i) Byte(' ');
  }
};

// The sign data as bytes in area (kSignUploadDataArea): '$' and hex text by its own length,
// else sign_length bytes. The count, or -1 when the data does not fit the area.
int SignBytes(const char* sign, int sign_length, uint8_t* area) {
  if (sign == nullptr) return 0;
  if (sign[0] == '$') {
    // One character beyond the longest text that fits is enough to refuse it.
    const size_t text = strnlen(sign, 2 * kSignUploadDataArea + 3);
    if ((text - 1) / 2 > kSignUploadDataArea) return -1;
    return Hex_ToBytes(sign, static_cast<int>(text), area);
  }
  if (sign_length < 0 || static_cast<size_t>(sign_length) > kSignUploadDataArea) return -1;
  if (sign_length > 0) std::memcpy(area, sign, static_cast<size_t>(sign_length));
  return sign_length;
}

// The telegram into out (kSignUploadTelegramArea bytes): its length, or -1.
int BuildTelegram(const char* field1, const char* field2, const char* field3,
                  const char* key_field, const char* sign, int sign_length, uint8_t* out) {
  WipedBuffer data(kSignUploadDataArea);
  const int n = SignBytes(sign, sign_length, data.data());
  if (n < 0) return -1;

  Writer w{out, kSignUploadTelegramArea - kTrailerBytes};
  w.Byte(ctl::kStx);
  w.Put(kHeader, sizeof kHeader - 1);
  w.Byte(ctl::kFs);
  w.Put(field1, strnlen(field1, kSignUploadTelegramArea));
  w.Byte(ctl::kFs);
  w.Put(field2, strnlen(field2, kSignUploadTelegramArea));
  w.Byte(ctl::kFs);
  w.Padded(field3, kField3Width);
  // Sign data that starts with GS is a sign block already.
  if (n == 0 || data.data()[0] != ctl::kGs) {
    uint8_t bcd[2];
    Bcd_FromLength(n, bcd);  // n is at most the data area, four digits
    w.Byte(ctl::kGs);
    w.Put("GP", 2);
    w.Padded(Text(key_field), kKeyFieldWidth);
    w.Put(bcd, sizeof bcd);
  }
  w.Put(data.data(), static_cast<size_t>(n));
  w.Byte(ctl::kEtx);
  if (!w.fits) return -1;
  return Tlg_AppendTrailer(out, w.length, kSignUploadTelegramArea, Trailer::kCrc16);
}

bool AllBytes(const uint8_t* p, uint8_t value) {
  for (int i = 0; i < kAnswerMarks; ++i) {
    if (p[i] != value) return false;
  }
  return true;
}

const char* TrimmedField(char* field) {
  if (field == nullptr) return "";
  Str_TrimRight(field);
  return field;
}

}  // namespace

int Vork_SendSignImpl(char* field1, char* field2, char* field3, const char* key_field,
                      const char* sign, int sign_length, const char* host, int port,
                      int link_type) {
  Paths_Init();
  RequestContext ctx;
  RequestContext_Clear(&ctx);
  host = Text(host);

  // The telegram area keeps a zero byte behind the longest telegram, so that it logs as text.
  WipedBuffer telegram(kSignUploadTelegramArea + 1);
  const int length = BuildTelegram(TrimmedField(field1), TrimmedField(field2),
                                   TrimmedField(field3), key_field, sign, sign_length,
                                   telegram.data());

  Log_Write("%s", "");
  Log_Write("[SendSignData]");
  Log_Write("[VORK][%s][%s][%d]", kLibraryVersionText, host, port);
  if (length < 0) {
    Log_Write("[RECV][%s]", link_type == 0 ? kTextSecureSendError : kTextPlainSendError);
    return kLinkSendError;
  }
  Log_Write("[SEND][%s]", telegram.chars());

  // The answer area keeps a zero byte behind the longest answer of either link.
  WipedBuffer answer(kSignUploadAnswerArea + 1);
  int r = 0;
  if (link_type == 0) {
    r = Link_ExchangeSecure(&ctx, "DSC ", telegram.data(), length, answer.data(),
                            kSignUploadAnswerArea, host, port, 0);
  } else {
    r = Link_ExchangePlain(&ctx, telegram.data(), length, answer.data(),
                           kSignUploadAnswerArea + 1, host, port, kKvPlainWaitSeconds);
  }

  if (r > 0 && AllBytes(answer.data(), kAck)) {
    Log_Write("[RECV][ACK]");
    return 0;
  }
  if (r > 0 && AllBytes(answer.data(), kNak)) {
    Log_Write("[RECV][NAK]");
    return -1;
  }
  // Any other answer, or the exchange's error text.
  Log_Write("[RECV][%s]", answer.chars());
  return r;
}

}  // namespace vork
