// The secure-reader paths as the POS calls them: each gives its worker an answer area of its
// own, logs the answer masked and hands it back by its own rule.
#include <cstring>

#include "state/state.h"
#include "txn/secure_paths.h"

namespace vork {
namespace {

constexpr int kAnswerWhole = 10;  // from this length on the answer is handed back as bytes

enum class HandBack { kDsc, kByte };

// The caller's answer receives a text and its NUL (at most capacity - 1 characters).
void CopyText(const uint8_t* area, size_t capacity, char* out) {
  const size_t n = strnlen(reinterpret_cast<const char*>(area), capacity - 1);
  std::memcpy(out, area, n);
  out[n] = '\0';
}

// The caller's answer receives the r answer bytes and a NUL (at most capacity - 1 bytes).
void CopyBytes(const uint8_t* area, size_t capacity, int r, char* out) {
  size_t n = static_cast<size_t>(r);
  if (n > capacity - 1) n = capacity - 1;
  std::memcpy(out, area, n);
  out[n] = '\0';
}

int DscPath(bool sk, HandBack rule, const uint8_t* request, int length, char* answer,
            const char* host, char* port_text, const char* mode, char* section) {
  Paths_Init();
  WipedBuffer area(kSecureAnswerArea);
  const int r = sk ? Txn_ApprovalDSC_SK(request, length, area.data(), area.size(), host,
                                         port_text, mode, section)
                   : Txn_ApprovalDSC(request, length, area.data(), area.size(), host, port_text,
                                     mode, section);
  WipedBuffer copy(kSecureLogArea);
  Txn_SecureAnswerCopy(area.data(), area.size(), r, copy.chars(), copy.size());
  if (rule == HandBack::kDsc) {
    Log_Write("[RECV][%d][%s]", r, copy.chars());
    if (r >= kAnswerWhole) {
      CopyBytes(area.data(), area.size(), r, answer);
    } else {
      CopyText(area.data(), area.size(), answer);
    }
  } else {
    if (r >= 1) {
      CopyBytes(area.data(), area.size(), r, answer);
    } else {
      CopyText(area.data(), area.size(), answer);
    }
    Log_Write("[RECV][%s]", copy.chars());
  }
  return r;
}

}  // namespace

int Main_VorkDSCImpl(const uint8_t* request, int length, char* answer, const char* host,
                     char* port_text, const char* mode, char* section) {
  return DscPath(false, HandBack::kDsc, request, length, answer, host, port_text, mode, section);
}

int Main_VorkDSC_ByteImpl(const uint8_t* request, int length, char* answer, const char* host,
                          char* port_text, const char* mode, char* section) {
  return DscPath(false, HandBack::kByte, request, length, answer, host, port_text, mode,
                 section);
}

int Main_VorkDSC_SKImpl(const uint8_t* request, int length, char* answer, const char* host,
                        char* port_text, const char* mode, char* section) {
  return DscPath(true, HandBack::kDsc, request, length, answer, host, port_text, mode, section);
}

int Main_VorkDSCBMPImpl(const uint8_t* request, int length, const char* bmp_path,
                        const uint8_t* emv, int emv_length, char* answer, const char* host,
                        char* port_text, const char* mode, char* section) {
  Paths_Init();
  WipedBuffer area(kSecureBmpAnswerArea);
  const int r = Txn_ApprovalDSCBMP(request, length, bmp_path, emv, emv_length, area.data(),
                                   area.size(), host, port_text, mode, section);
  WipedBuffer copy(kSecureLogArea);
  Txn_SecureAnswerCopy(area.data(), area.size(), r, copy.chars(), copy.size());
  Log_Write("[RECV][%d][%s]", r, copy.chars());
  if (length > 0 && request[0] == '$' && r >= 1) {
    const int n = r < static_cast<int>(area.size()) ? r : static_cast<int>(area.size()) - 1;
    Hex_FromBytes(area.data(), n, answer);
    answer[2 * n] = '\0';
  } else if (r >= kAnswerWhole) {
    CopyBytes(area.data(), area.size(), r, answer);
  }
  return r;
}

}  // namespace vork
