// The readers of the enciphered record files on file content from outside: rdat<section>.dat
// (GetRdata), trlog.dat (Vork_DecTRLOG), encdata.dat (Vork_LoadEncData, and the read half of
// Vork_SaveEncData with the append flag) and the hex text of Vork_TRollBack.
//
// The files hold the hex of a Triple-DES encipherment, so random bytes decipher to noise that
// stops at the first test. The input is therefore partly structured:
//   byte 0       the selector:
//                  bits 0-1  form 0  the rest is the file content as it is
//                            form 1  the rest is the plain record; it is enciphered into the
//                                    files (the record key for rdat/trlog, the container key
//                                    for encdata): length digits, STX form, container walk
//                            form 2  writer round trip: the rest is a record written with the
//                                    library's own writers, which must read back unchanged
//                            form 3  the rest is a container whose last two bytes are set to
//                                    its CRC-16 (bit 5: the rest framed as STX, length digits,
//                                    the rest, ETX, with the CRC-16 added), written
//                                    with EncData_Write and, as the plain STX form, into rdat
//                            form 0 with bit 5: the rest is a section name instead, for
//                                    GetRdata and Rdat_Write (names that could leave the data
//                                    folder are refused and touch nothing)
//                  bits 2-3  the line end of forms 1 and 3: none, CR LF, LF, CR
//                  bit 4     lowercase hex (forms 1 and 3)
//                  bit 6     drop the last hex digit (forms 1 and 3)
//                  bit 7     stretch the rest, repeated, to the length of bytes 1-2 (forms 1-3)
//   bytes 1-2    a number 0..10,009, little-endian modulo 10,010: one more GetRdata capacity
//                and the stretch length
//   the rest     the payload
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "fuzz_home.h"
#include "platform/platform.h"
#include "settings.h"
#include "state/state.h"
#include "vork.h"

namespace {

using vork::fuzz::Home;
using vork::fuzz::ReadFile;
using vork::fuzz::WriteFile;

constexpr const char* kSection = "FUZZ";
constexpr const char* kContainerKey = "0123456789ABCDEF";
constexpr uint8_t kStx = 0x02, kEtx = 0x03;
constexpr int kDecTrlogArea = 2048;
constexpr int kLoadArea = 6144;
constexpr int kMostSaved = 6133;  // STX + LLLL + RS + "%04d" + data + ETX within 6,144 bytes

using Bytes = std::vector<uint8_t>;

const uint8_t* RecordKey() { return reinterpret_cast<const uint8_t*>(vork::kRecordFileKey); }
const uint8_t* ContainerKey() { return reinterpret_cast<const uint8_t*>(kContainerKey); }

std::string Path(const char* name) { return Home().data_folder + name; }

std::string HexOf(const Bytes& b) {
  std::string s(2 * b.size() + 1, '\0');
  vork::Hex_FromBytes(b.data(), static_cast<int>(b.size()), s.data());
  s.resize(2 * b.size());
  return s;
}

struct TextForm {
  bool lowercase = false;
  bool drop_last = false;
  const char* line_end = "";
};

// The file text of a plain record: hex of its Triple-DES encipherment under key.
std::string Encipher(const uint8_t* key, Bytes plain, const TextForm& form) {
  Bytes cipher(plain.size() / 8 * 8 + 8);
  int32_t n = vork::Des3Codec_Crypt('E', key, plain.data(), static_cast<int32_t>(plain.size()),
                                    cipher.data());
  Fuzz_Check(n > 0 && static_cast<size_t>(n) <= cipher.size());
  cipher.resize(static_cast<size_t>(n));
  std::string text = HexOf(cipher);
  if (form.lowercase) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
  }
  if (form.drop_last) text.pop_back();
  return text + form.line_end;
}

// The texts of the three files, and of Vork_TRollBack.
struct Files {
  std::string rdat, trlog, encdata;
  bool write_encdata = true;  // false: encdata.dat was written by the library itself
};

void PutRdat(const Files& f) { WriteFile(Path("rdatFUZZ.dat"), f.rdat.data(), f.rdat.size()); }
void PutTrlog(const Files& f) { WriteFile(Path("trlog.dat"), f.trlog.data(), f.trlog.size()); }

// A buffer of exactly n bytes on the heap (n may be 0), so that AddressSanitizer sees a write
// past the caller's area.
template <typename T>
std::unique_ptr<T[]> Area(int n) {
  return std::unique_ptr<T[]>(new T[static_cast<size_t>(std::max(n, 0))]());
}

// ---------------------------------------------------------------- the readers, on any content

void ReadRdata(const Files& f, int chosen_capacity) {
  const int capacities[] = {-1, 0, 3, 8, 1023, 9999, chosen_capacity};
  for (int capacity : capacities) {
    PutRdat(f);
    auto out = Area<unsigned char>(capacity);
    int r = GetRdata(kSection, out.get(), capacity);
    Fuzz_Check(r >= -1 && r <= std::max(capacity, 0));
    if (capacity <= 0) Fuzz_Check(r == -1);
    if (r >= 0) Fuzz_Check(vork::platform::File_Exists(Path("rdatFUZZ.dat")));
  }
}

void ReadTrlog(const Files& f) {
  PutTrlog(f);
  auto out = Area<char>(kDecTrlogArea);
  int r = Vork_DecTRLOG(out.get());
  Fuzz_Check(out[0] == '$');
  Fuzz_Check(r >= -1 && 1 + 2 * r <= kDecTrlogArea);
  if (r == -1) Fuzz_Check(out[1] == '\0');
  for (int i = 1; i <= 2 * r; ++i) Fuzz_Check(std::strchr("0123456789ABCDEF", out[i]) != nullptr);
  Fuzz_Check(vork::platform::File_Exists(Path("trlog.dat")));
}

void RollBack(const std::string& text_in) {
  std::string text = text_in.substr(0, text_in.find('\0'));  // the caller's NUL-terminated text
  int area = static_cast<int>(text.size());                  // as many characters as the text
  auto out = Area<char>(area);
  int r = Vork_TRollBack(text.c_str(), out.get());
  Fuzz_Check(r >= -1 && 2 * r <= area);
}

void LoadEncData(const Files& f) {
  if (f.write_encdata) WriteFile(Path("encdata.dat"), f.encdata.data(), f.encdata.size());
  Bytes before = ReadFile(Path("encdata.dat"));
  for (int index = -1; index <= 4; ++index) {
    auto out = Area<unsigned char>(kLoadArea);
    int r = Vork_LoadEncData(kContainerKey, index, out.get());
    Fuzz_Check(r >= -3 && r <= kLoadArea);
    if (index < 0) Fuzz_Check(r <= 0);
  }
  // The read half of an append: a damaged container stays as it is, a sound one gains a record
  // and stays readable.
  static const uint8_t kRecord[] = {'F', 'U', 'Z', 'Z'};
  int s = Vork_SaveEncData(kRecord, sizeof kRecord, kContainerKey, 1);
  Fuzz_Check(s == 1 || s == -2 || s == -10);
  if (s != 1) {
    Fuzz_Check(ReadFile(Path("encdata.dat")) == before);
    return;
  }
  auto out = Area<unsigned char>(kLoadArea);
  int r = Vork_LoadEncData(kContainerKey, 0, out.get());
  Fuzz_Check(r >= 0);
}

// ---------------------------------------------------------------- writer round trip

void RoundTrip(const Bytes& record) {
  const int len = static_cast<int>(record.size());
  if (len > 9999) return;
  std::string rdat_path = Path("rdatFUZZ.dat");
  int written = vork::Rdat_Write(kSection, record.data(), len);
  Fuzz_Check(written == 2 * ((len + 4 + 7) / 8 * 8));
  Bytes file = ReadFile(rdat_path);
  Fuzz_Check(file.size() == static_cast<size_t>(written));
  std::string text(file.begin(), file.end());

  {  // GetRdata: exactly the record with capacity len, refused with one byte less
    auto out = Area<unsigned char>(len);
    Fuzz_Check(GetRdata(kSection, out.get(), len) == (len > 0 ? len : -1));
    if (len > 0) Fuzz_Check(std::memcmp(out.get(), record.data(), static_cast<size_t>(len)) == 0);
    if (len > 0) {
      auto small = Area<unsigned char>(len - 1);
      Fuzz_Check(GetRdata(kSection, small.get(), len - 1) == -1);
      Fuzz_Check(vork::platform::File_Exists(rdat_path));
    }
  }
  {  // trlog.dat in the same form
    WriteFile(Path("trlog.dat"), text.data(), text.size());
    auto out = Area<char>(kDecTrlogArea);
    int r = Vork_DecTRLOG(out.get());
    if (len <= (kDecTrlogArea - 1) / 2) {
      Fuzz_Check(r == len);
      Fuzz_Check(std::string(out.get(), 1 + 2 * static_cast<size_t>(len)) == "$" + HexOf(record));
    } else {
      Fuzz_Check(r == -1);
    }
  }
  {  // Vork_TRollBack of the file's text
    auto out = Area<char>(static_cast<int>(text.size()));
    Fuzz_Check(Vork_TRollBack(text.c_str(), out.get()) == len);
    Fuzz_Check(std::string(out.get(), 2 * static_cast<size_t>(len)) == HexOf(record));
  }
  {  // the container: a new one with the record, then one more record appended
    int s = Vork_SaveEncData(record.data(), len, kContainerKey, 0);
    Fuzz_Check(s == (len <= kMostSaved ? 1 : -10));
    if (s != 1) return;
    auto out = Area<unsigned char>(kLoadArea);
    Fuzz_Check(Vork_LoadEncData(kContainerKey, 0, out.get()) == len);
    if (len > 0) Fuzz_Check(std::memcmp(out.get(), record.data(), static_cast<size_t>(len)) == 0);
    static const uint8_t kSecond[] = {'2', 'n', 'd'};
    s = Vork_SaveEncData(kSecond, sizeof kSecond, kContainerKey, 1);
    // The stored record (RS, four digits, data) and the new one's data within the most saved.
    Fuzz_Check(s == (len + 5 + static_cast<int>(sizeof kSecond) <= kMostSaved ? 1 : -10));
    Fuzz_Check(Vork_LoadEncData(kContainerKey, 0, out.get()) == len);
    if (len > 0) Fuzz_Check(std::memcmp(out.get(), record.data(), static_cast<size_t>(len)) == 0);
    if (s == 1) {
      Fuzz_Check(Vork_LoadEncData(kContainerKey, 1, out.get()) == static_cast<int>(sizeof kSecond));
      Fuzz_Check(std::memcmp(out.get(), kSecond, sizeof kSecond) == 0);
    }
  }
}

// Every file and folder below the temporary home, but for the log's files.
std::vector<std::string> Tree() {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(Home().root, ec)) {
    std::string path = e.path().string();
    if (path.rfind(Home().log_folder, 0) != 0) out.push_back(path);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The names that must not become part of a file name: too long, "..", a path separator, ':',
// a control byte or one of * ? " < > |.
bool Refused(const std::string& name) {
  if (name.size() > 100 || name.find("..") != std::string::npos) return true;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || std::strchr("/\\:*?\"<>|", c) != nullptr) return true;
  }
  return false;
}

void SectionNames(const uint8_t* p, size_t n) {
  std::string section(reinterpret_cast<const char*>(p), n);
  section = section.substr(0, section.find('\0'));
  const bool refused = Refused(section);
  vork::Rdat_Delete(kSection);  // so that no name finds a record of an earlier input
  std::vector<std::string> before = Tree();
  unsigned char out[64];
  Fuzz_Check(GetRdata(section.c_str(), out, sizeof out) == -1);  // no such record, or refused
  Fuzz_Check(Tree() == before);
  static const uint8_t kRecord[] = {'r', 'e', 'c'};
  int w = vork::Rdat_Write(section.c_str(), kRecord, sizeof kRecord);
  std::vector<std::string> after = Tree();
  if (refused) {
    Fuzz_Check(w == -1);
    Fuzz_Check(after == before);
    return;
  }
  Fuzz_Check(w == 16);
  std::string file = Home().data_folder + "rdat" + section + ".dat";
  std::vector<std::string> expected = before;
  if (!std::binary_search(expected.begin(), expected.end(), file)) expected.push_back(file);
  std::sort(expected.begin(), expected.end());
  Fuzz_Check(after == expected);
  Fuzz_Check(GetRdata(section.c_str(), out, sizeof out) == static_cast<int>(sizeof kRecord));
  vork::Rdat_Delete(section.c_str());
  Fuzz_Check(Tree() == before);
}

Bytes Stretched(const uint8_t* p, size_t n, size_t to) {
  Bytes out(to, 0);
  if (n > 0) {
    for (size_t i = 0; i < to; ++i) out[i] = p[i % n];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Home();
  vork::fuzz::ClearLog();
  if (size < 3) return 0;
  const uint8_t selector = data[0];
  const int number = (data[1] | data[2] << 8) % 10010;
  const uint8_t* payload = data + 3;
  const size_t payload_len = size - 3;
  const int form = selector & 3;

  Bytes plain = (selector & 0x80) != 0 && form != 0
                    ? Stretched(payload, payload_len, static_cast<size_t>(number))
                    : Bytes(payload, payload + payload_len);
  static const char* const kLineEnds[] = {"", "\r\n", "\n", "\r"};
  TextForm text_form;
  text_form.line_end = kLineEnds[(selector >> 2) & 3];
  text_form.lowercase = (selector & 0x10) != 0;
  text_form.drop_last = (selector & 0x40) != 0;

  Files files;
  switch (form) {
    case 0:
      if ((selector & 0x20) != 0) {
        SectionNames(payload, payload_len);
        return 0;
      }
      files.rdat.assign(payload, payload + payload_len);
      files.trlog = files.encdata = files.rdat;
      break;
    case 1:
      files.rdat = files.trlog = Encipher(RecordKey(), plain, text_form);
      files.encdata = Encipher(ContainerKey(), plain, text_form);
      break;
    case 2:
      RoundTrip(plain);
      return 0;
    default: {
      Bytes c;
      if ((selector & 0x20) != 0) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%04d", static_cast<int>(plain.size() + 4) % 10000);
        c.push_back(kStx);
        c.insert(c.end(), digits, digits + 4);
        c.insert(c.end(), plain.begin(), plain.end());
        c.push_back(kEtx);
        c.resize(c.size() + 2);  // the CRC
      } else {
        c = plain;
      }
      if (c.size() >= 3) {
        uint16_t r = vork::Crc16_Compute(c.data() + 1, static_cast<int32_t>(c.size() - 3));
        c[c.size() - 2] = static_cast<uint8_t>(r >> 8);
        c[c.size() - 1] = static_cast<uint8_t>(r & 0xFF);
      }
      // The container's own writer: "%04d" + the container, enciphered, CR LF.
      if (c.size() > 9999) return 0;
      Fuzz_Check(vork::EncData_Write(c.data(), static_cast<int>(c.size()), kContainerKey) == 1);
      files.write_encdata = false;
      files.rdat = files.trlog = Encipher(RecordKey(), c, text_form);
      break;
    }
  }

  ReadRdata(files, number);
  ReadTrlog(files);
  RollBack(files.rdat);
  LoadEncData(files);
  return 0;
}
