// The enciphered record files of the data folder: the pending reversal of each section
// (rdat<section>.dat), trlog.dat from another program, and the keyed container encdata.dat.
//
// Every file holds one line: the uppercase hex of the two-key Triple-DES (ECB, zero-padded)
// encipherment of a "%04d" length followed by the data.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "platform/platform.h"
#include "settings.h"
#include "state/records.h"
#include "state/state.h"

namespace vork {
namespace {

constexpr int kMaxRecordLength = 9999;  // what "%04d" holds

const uint8_t* RecordKey() { return reinterpret_cast<const uint8_t*>(kRecordFileKey); }

size_t RoundUp8(size_t n) { return n == 0 ? 8 : (n + 7) / 8 * 8; }

std::string DataFile(const std::string& name) { return std::string(Paths().data_folder) + name; }

bool SectionFileName(const char* section, const char* prefix, std::string& out) {
  if (section == nullptr || !Name_IsSafe(section)) return false;
  out = DataFile(std::string(prefix) + section + ".dat");
  return true;
}

// Enciphers "%04d" + data with the key and writes its hex text (and the line end, when given)
// as the file's only line. Returns the number of hex characters, or -1.
int WriteRecordFile(const std::string& path, const uint8_t* key, const uint8_t* data, int length,
                    const char* line_end) {
  if (length < 0 || length > kMaxRecordLength || (length > 0 && data == nullptr)) return -1;
  size_t plain_len = static_cast<size_t>(length) + 4;
  size_t cipher_len = RoundUp8(plain_len);
  WipedBuffer plain(cipher_len);
  std::snprintf(plain.chars(), 5, "%04d", length);
  if (length > 0) std::memcpy(plain.data() + 4, data, static_cast<size_t>(length));
  WipedBuffer cipher(cipher_len);
  int32_t n = Des3Codec_Crypt('E', key, plain.data(), static_cast<int32_t>(plain_len), cipher.data());
  if (n <= 0) return -1;
  size_t end_len = std::strlen(line_end);
  WipedBuffer text(2 * static_cast<size_t>(n) + end_len + 1);
  Hex_FromBytes(cipher.data(), n, text.chars());
  std::memcpy(text.chars() + 2 * n, line_end, end_len);
  if (!platform::File_WriteAtomic(path, text.data(), 2 * static_cast<size_t>(n) + end_len)) return -1;
  return 2 * n;
}

// The "%04d" length at the start of a plain record, read as leading digits.
int LengthDigits(const uint8_t* p) {
  char digits[5] = {0};
  std::memcpy(digits, p, 4);
  return std::atoi(digits);
}

enum class ReadResult { kRecord, kNoFile, kNoRecord, kDoesNotFit };

// Reads the first line of a record file (at most the longest line that a record of capacity
// bytes gives), deciphers it and copies the record into out. *length gets the record length.
ReadResult ReadRecordFile(const std::string& path, const uint8_t* key, uint8_t* out, int capacity,
                          int* length) {
  *length = -1;
  if (capacity <= 0) return ReadResult::kDoesNotFit;
  size_t max_line = 2 * RoundUp8(static_cast<size_t>(capacity) + 4);
  std::vector<uint8_t> raw;
  if (!platform::File_Read(path, raw, max_line)) return ReadResult::kNoFile;
  WipeOnExit raw_wipe(raw);
  size_t line_len = 0;
  while (line_len < raw.size() && raw[line_len] != '\n' && raw[line_len] != '\r') ++line_len;
  if (line_len == 0) return ReadResult::kNoFile;

  size_t cipher_len = line_len / 2;
  size_t plain_cap = RoundUp8(cipher_len);
  WipedBuffer cipher(plain_cap);
  Hex_DecodePairs(reinterpret_cast<const char*>(raw.data()), static_cast<int>(line_len), cipher.data());
  WipedBuffer plain(plain_cap);
  int32_t n = Des3Codec_Crypt('D', key, cipher.data(), static_cast<int32_t>(cipher_len), plain.data());
  const uint8_t first = plain.data()[0];
  if (first >= '0' && first <= '9') {
    if (n < 4) return ReadResult::kNoRecord;
    int l = LengthDigits(plain.data());
    if (l > n - 4 || l > capacity) return ReadResult::kDoesNotFit;
    std::memcpy(out, plain.data() + 4, static_cast<size_t>(l));
    *length = l;
    return ReadResult::kRecord;
  }
  if (first == 0x02) {
    if (n > capacity) return ReadResult::kDoesNotFit;
    std::memcpy(out, plain.data(), static_cast<size_t>(n));
    *length = n;
    return ReadResult::kRecord;
  }
  return ReadResult::kNoRecord;
}

}  // namespace

bool Name_IsSafe(const char* name) {
  size_t len = std::strlen(name);
  if (len > 100) return false;
  if (std::strstr(name, "..") != nullptr) return false;
  for (size_t i = 0; i < len; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F || std::strchr("/\\:*?\"<>|", c) != nullptr) return false;
  }
  return true;
}

int Rdat_Write(const char* section, const uint8_t* data, int length) {
  std::string path;
  if (!SectionFileName(section, "rdat", path)) {
    Log_Write("[RDAT][refused section name]");
    return -1;
  }
  return WriteRecordFile(path, RecordKey(), data, length, "");
}

int Rdat_Read(const char* section, uint8_t* out, int capacity) {
  std::string path;
  if (!SectionFileName(section, "rdat", path) || out == nullptr) return -1;
  int length = -1;
  if (ReadRecordFile(path, RecordKey(), out, capacity, &length) == ReadResult::kNoRecord) {
    Rdat_Delete(section);
  }
  return length;
}

bool Rdat_Delete(const char* section) {
  std::string path;
  if (!SectionFileName(section, "rdat", path)) return false;
  return platform::File_Delete(path) || !platform::File_Exists(path);
}

int Trlog_Read(uint8_t* out, int capacity) {
  int length = -1;
  ReadRecordFile(DataFile("trlog.dat"), RecordKey(), out, capacity, &length);
  return length;
}

int EncData_Write(const uint8_t* data, int length, const char* key) {
  return WriteRecordFile(DataFile("encdata.dat"), reinterpret_cast<const uint8_t*>(key), data, length,
                         "\r\n") > 0
             ? 1
             : -1;
}

int EncData_Read(uint8_t* out, int capacity, const char* key) {
  int length = -1;
  ReadRecordFile(DataFile("encdata.dat"), reinterpret_cast<const uint8_t*>(key), out, capacity, &length);
  return length;
}

// ---------------------------------------------------------------- exports' work

int GetRdataImpl(const char* section, uint8_t* out, int capacity) {
  Paths_Init();
  return Rdat_Read(section, out, capacity);
}

int Vork_DecTRLOGImpl(char* out) {
  Paths_Init();
  WipedBuffer record(kTrlogCapacity);
  int length = Trlog_Read(record.data(), kTrlogCapacity);
  // '$' + 2 hex digits per byte, no NUL, in the caller's 2,048 characters.
  if (length < 0 || 1 + 2 * length > kTrlogCapacity) {
    out[0] = '$';
    Log_Write("[TRLOG][%d]", 1);
    return -1;
  }
  out[0] = '$';
  WipedBuffer text(2 * static_cast<size_t>(length) + 1);
  Hex_FromBytes(record.data(), length, text.chars());
  std::memcpy(out + 1, text.data(), 2 * static_cast<size_t>(length));
  Log_Write("[TRLOG][%d]", 1 + 2 * length);
  return length;
}

int Vork_TRollBackImpl(const char* hex_text, char* out) {
  size_t text_len = std::strlen(hex_text);
  size_t cipher_len = text_len / 2;
  size_t plain_cap = RoundUp8(cipher_len);
  WipedBuffer cipher(plain_cap);
  Hex_DecodePairs(hex_text, static_cast<int>(text_len), cipher.data());
  WipedBuffer plain(plain_cap);
  int32_t n = Des3Codec_Crypt('D', RecordKey(), cipher.data(), static_cast<int32_t>(cipher_len), plain.data());
  const uint8_t* data = plain.data();
  int length;
  if (data[0] >= '0' && data[0] <= '9') {
    length = LengthDigits(data);
    if (length > n - 4) return -1;
    data += 4;
  } else if (data[0] == 0x02) {
    length = n;
  } else {
    return -1;
  }
  // The caller's area holds as many characters as the text: a record read from a text that is
  // not whole blocks (padding, an odd digit, a line end) may be longer than that.
  if (2 * static_cast<size_t>(length) > text_len) return -1;
  WipedBuffer text(2 * static_cast<size_t>(length) + 1);
  Hex_FromBytes(data, length, text.chars());
  std::memcpy(out, text.data(), 2 * static_cast<size_t>(length));
  return length;
}

namespace {

using ctl::kStx;
using ctl::kEtx;
using ctl::kRs;

bool KeyUsable(const char* key) { return key != nullptr && std::strlen(key) >= 16; }

int ParseDigits4(const uint8_t* p) {
  int v = 0;
  for (int i = 0; i < 4; ++i) {
    if (p[i] < '0' || p[i] > '9') return -1;
    v = v * 10 + (p[i] - '0');
  }
  return v;
}

// Checks a stored container of n bytes (STX, LLLL, records, ETX, CRC-16) and gives LLLL.
// -2 when it is damaged.
int CheckContainer(const uint8_t* c, int n, int* llll) {
  if (n < 8 || c[0] != kStx) return -2;
  uint16_t r = Crc16_Compute(c + 1, n - 3);
  if (c[n - 2] != static_cast<uint8_t>(r >> 8) || c[n - 1] != static_cast<uint8_t>(r & 0xFF)) return -2;
  int l = ParseDigits4(c + 1);
  if (l < 4 || l + 4 != n || c[l + 1] != kEtx) return -2;
  *llll = l;
  return 0;
}

}  // namespace

int Vork_SaveEncDataImpl(const uint8_t* data, int length, const char* key, int append) {
  Paths_Init();
  if (append == 0) platform::File_Delete(DataFile("encdata.dat"));
  if (!KeyUsable(key)) return -9;
  if (length < 0 || (length > 0 && data == nullptr)) return -1;

  WipedBuffer stored(kContainerCapacity);
  int n = EncData_Read(stored.data(), kContainerCapacity, key);
  int records_len = 0;
  if (n >= 1) {
    int llll = 0;
    if (CheckContainer(stored.data(), n, &llll) != 0) {
      Log_Write("[REC=]CRC ERROR");
      return -2;
    }
    records_len = llll - 4;
  }
  // STX + LLLL + records + RS + "%04d" + data + ETX, in 64 bits: a length near INT_MAX
  // overflows an int or a 32-bit long.
  const int64_t total = int64_t{1} + 4 + records_len + 1 + 4 + length + 1;
  if (total > kContainerMaxFrame) return -10;

  WipedBuffer c(static_cast<size_t>(total) + 2);
  uint8_t* p = c.data();
  p[0] = kStx;
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d", records_len + 5 + length + 4);
  std::memcpy(p + 1, digits, 4);
  if (records_len > 0) std::memcpy(p + 5, stored.data() + 5, static_cast<size_t>(records_len));
  size_t at = 5 + static_cast<size_t>(records_len);
  p[at++] = kRs;
  std::snprintf(digits, sizeof digits, "%04d", length);
  std::memcpy(p + at, digits, 4);
  at += 4;
  if (length > 0) std::memcpy(p + at, data, static_cast<size_t>(length));
  at += static_cast<size_t>(length);
  p[at++] = kEtx;
  uint16_t r = Crc16_Compute(p + 1, static_cast<int32_t>(at - 1));
  p[at++] = static_cast<uint8_t>(r >> 8);
  p[at++] = static_cast<uint8_t>(r & 0xFF);
  return EncData_Write(p, static_cast<int>(at), key);
}

int Vork_LoadEncDataImpl(const char* key, int index, uint8_t* out) {
  Paths_Init();
  if (!KeyUsable(key)) return -9;
  WipedBuffer stored(kContainerCapacity);
  int n = EncData_Read(stored.data(), kContainerCapacity, key);
  if (n <= 0) return n == 0 ? 0 : -1;
  int llll = 0;
  if (CheckContainer(stored.data(), n, &llll) != 0) {
    Log_Write("CRC ERROR");
    return -2;
  }
  if (llll <= 9) return 0;
  if (index < 0) return -3;
  const uint8_t* c = stored.data();
  int at = 5;
  const int end = llll + 1;  // the ETX
  for (int i = 0; at + 5 <= end; ++i) {
    if (c[at] != kRs) return 0;
    int len = ParseDigits4(c + at + 1);
    if (len < 0 || at + 5 + len > end) return 0;
    if (i == index) {
      if (len > 0) std::memcpy(out, c + at + 5, static_cast<size_t>(len));
      return len;
    }
    at += 5 + len;
  }
  return 0;
}

}  // namespace vork
