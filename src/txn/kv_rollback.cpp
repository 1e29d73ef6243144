// The reversal lifecycle of the key=value road: which transaction the stored reversal of a
// section belongs to (TRNO), sending it to the host and settling it.
//
// A section is armed from the moment an approval request stores its reversal (the driver, mode
// 'Y') until Vork_RollBack gets an answer for the reversal: then the record is deleted and TRNO
// cleared. A failed rollback leaves both, so the POS can send the reversal again.
#include <cstring>
#include <string>

#include "state/state.h"
#include "telegram/request.h"
#include "txn/kv_exchange.h"
#include "txn/kv_road.h"

namespace vork {

namespace {

// The stored reversal is at most one telegram of the approval road.
constexpr int kRecordArea = static_cast<int>(kTelegramAreaCapacity);
constexpr size_t kRollBackAnswerArea = 2048;

int NoRecord(char* msg_out) {
  kv::PutMessage(msg_out, kTextNoRdata);
  Log_Write("[ERR ][%d]%s", -1, kTextNoRdata);
  return -1;
}

}  // namespace

int Vork_GetTRNOImpl(const char* terminal_id, char* tr_no_out) {
  Paths_Init();
  char section[kKvSectionCapacity];
  std::string path;
  if (!Txn_FormSection(terminal_id, section) || !kv::TrnoPath(section, path)) return -1;
  char value[kIniReadCapacity] = {};
  Ini_ReadString(section, "TRNO", path.c_str(), value);
  if (value[0] == '\0') return -1;
  if (tr_no_out != nullptr) std::memcpy(tr_no_out, value, std::strlen(value));
  return 0;
}

namespace kv {

int RollBackSection(char* msg_out, const char* ip, int port, int link_type,
                    const char* terminal_id, bool* nothing_stored) {
  Paths_Init();
  *nothing_stored = false;
  char section[kKvSectionCapacity];
  std::string trno_path;
  // A terminal id that cannot name the section's files has no stored reversal.
  if (!Txn_FormSection(terminal_id, section) || !kv::TrnoPath(section, trno_path)) {
    *nothing_stored = true;
    return NoRecord(msg_out);
  }
  char stored[kTrNoCapacity] = {};
  Vork_GetTRNOImpl(terminal_id, stored);

  Log_Write("%s", "");
  // RDATA 처리
  Log_Write("%s", "[======================== RDATA \xC3\xB3\xB8\xAE =======================]");
  Log_Write("[VER ][%s][%s][%s]", kv::Text(terminal_id), section, kLibraryVersionText);

  WipedBuffer record(kRecordArea);
  const int n = Rdat_Read(section, record.data(), kRecordArea);
  if (n <= 0) {
    *nothing_stored = true;
    return NoRecord(msg_out);
  }

  // Sent with its stored length, the zero bytes at its end included; nothing new is stored.
  WipedBuffer answer(kRollBackAnswerArea);
  WipedArray<kKvMessageCapacity> error;
  const int r = Txn_Exchange(record.data(), n, answer.data(), answer.size(), error.chars(),
                             kKvMessageCapacity - 1, ip, port, link_type, section, "N", stored);
  if (r < 0) {
    kv::PutMessage(msg_out, error.chars());
    Log_Write("[ERR ][%d]%s", r, error.chars());
    return r;
  }

  // The host answered: the reversal is settled either way, once its record is gone. A record
  // that cannot be deleted would be sent again: that is reported, and TRNO stays with it.
  if (!Rdat_Delete(section)) {
    kv::PutMessage(msg_out, kTextRdataDeleteError);
    Log_Write("[ERR ][%d]%s", kCallRdataDeleteError, kTextRdataDeleteError);
    return kCallRdataDeleteError;
  }
  int result = 0;
  const int code = kv::AnswerCode(answer.data(), r);
  if (code > 0) {
    WipedArray<kKvMessageCapacity> text;
    kv::PutHostMessage(answer.data(), r, text.chars(), kKvMessageCapacity - 1);
    kv::PutMessage(msg_out, text.chars());
    Log_Write("[ERR ][%d]%s", code, text.chars());
    result = code;
  } else if (msg_out != nullptr) {
    msg_out[0] = ' ';
  }
  Log_Write("[VORK][%s][Deleting R transactions]", section);
  Ini_WriteString(section, "TRNO", trno_path.c_str(), "");
  return result;
}

}  // namespace kv

int Vork_RollBackImpl(char* msg_out, const char* ip, int port, int link_type,
                      const char* terminal_id) {
  bool nothing_stored = false;
  return kv::RollBackSection(msg_out, ip, port, link_type, terminal_id, &nothing_stored);
}

int Vork_RollBackAImpl(char* msg_out, const char* ip, int port, int link_type,
                       const char* terminal_id, const char* tr_no) {
  char stored[kTrNoCapacity] = {};
  if (Vork_GetTRNOImpl(terminal_id, stored) != 0) return -2;
  const char* wanted = kv::Text(tr_no);
  if (std::strncmp(stored, wanted, std::strlen(wanted)) != 0) return -1;
  return Vork_RollBackImpl(msg_out, ip, port, link_type, terminal_id);
}

}  // namespace vork
