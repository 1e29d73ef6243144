// Approvals with a signature image: the customer's signature comes as a BMP file
// (Vork_ApprovalBMP) or as the BMP's bytes (Vork_ApprovalBMPData). The picture becomes the hex
// of a SignBlock, which then goes to Vork_Approval as its sign data; everything else, results
// and texts included, is Vork_Approval's.
#include <cstring>

#include "signqr/signqr.h"
#include "state/state.h"
#include "txn/kv_exchange.h"
#include "txn/signimage.h"

namespace vork {
namespace {

// "$", the hex of the longest SignBlock and a zero byte.
constexpr size_t kSignTextArea = kSignBlockHexMax + 1;
constexpr size_t kKeyTextArea = 100;
constexpr int kFewestBmpCharacters = 3;
constexpr int kShortestBmpLength = 2;

const char* Text(const char* s) { return s == nullptr ? "" : s; }

int NoSignData(char* msg_out, const char* text) {
  std::memset(msg_out, 0, kKvMessageCapacity);
  Txn_PutText(msg_out, kKvMessageCapacity - 1, text);
  return kCallSignImageError;
}

}  // namespace

int Vork_ApprovalBMPImpl(int req_type, const char* request, int request_length,
                         const char* bmp_path, const char* key_seed, const char* emv_hex,
                         int res_type, uint8_t* answer_out, char* msg_out, const char* ip,
                         int port, int link_type, const char* terminal_id, const char* tr_no) {
  Paths_Init();
  Log_Write("[BMP ][%s][%s]", Text(bmp_path), Text(key_seed));
  WipedArray<kKeyTextArea> key_text;
  WipedArray<kSignTextArea> sign_text;
  if (Sign_Bmp2SignDataN(bmp_path, key_seed, key_text.chars(), sign_text.chars()) < 1) {
    return NoSignData(msg_out, kTextNoSignData);
  }
  // The sign text is "$" and the block's hex: Vork_Approval takes the hex.
  return Vork_ApprovalImpl(req_type, request, request_length, sign_text.chars() + 1, emv_hex,
                           res_type, answer_out, msg_out, ip, port, link_type, terminal_id,
                           tr_no, nullptr);
}

int Vork_ApprovalBMPDataImpl(int req_type, const char* request, int request_length,
                             const char* bmp_data, int bmp_length, const char* key_seed,
                             const char* emv_hex, int res_type, uint8_t* answer_out,
                             char* msg_out, const char* ip, int port, int link_type,
                             const char* terminal_id, const char* tr_no) {
  Paths_Init();
  WipedArray<kSignTextArea> sign_text;
  // The characters before the data's first zero byte, within the length the POS gave.
  const int characters =
      bmp_data == nullptr || bmp_length < 1
          ? 0
          : static_cast<int>(strnlen(bmp_data, static_cast<size_t>(bmp_length)));
  if (characters < kFewestBmpCharacters || bmp_length < kShortestBmpLength) {
    // No picture: an approval without a signature.
    Log_Write("[BMPD][NO Bmpdata]");
    return Vork_ApprovalImpl(req_type, request, request_length, sign_text.chars(), emv_hex,
                             res_type, answer_out, msg_out, ip, port, link_type, terminal_id,
                             tr_no, nullptr);
  }
  Log_Write("[BMPD][%d][%d][%s]", characters, bmp_length, Text(key_seed));
  if (Vork_BmpData2SignDataImpl(bmp_data, bmp_length, key_seed, sign_text.chars()) < 1) {
    return NoSignData(msg_out, kTextSignDataError);
  }
  return Vork_ApprovalImpl(req_type, request, request_length, sign_text.chars() + 1, emv_hex,
                           res_type, answer_out, msg_out, ip, port, link_type, terminal_id,
                           tr_no, nullptr);
}

}  // namespace vork
