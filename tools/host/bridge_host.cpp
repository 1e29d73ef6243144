// The host's side of the key download and the shop information. See bridge_host.h.
#include "host/bridge_host.h"

#include <cstdio>

namespace vork::hostsim {
namespace {

constexpr uint8_t kStxByte = 0x02;

uint16_t Reflect(uint16_t v, int bits) {
  uint16_t r = 0;
  for (int i = 0; i < bits; ++i) {
    if ((v & (1u << i)) != 0) r = static_cast<uint16_t>(r | (1u << (bits - 1 - i)));
  }
  return r;
}

// Splits bytes [from, to) at FS.
std::vector<std::string> Split(const std::vector<uint8_t>& t, size_t from, size_t to) {
  std::vector<std::string> parts(1);
  for (size_t i = from; i < to; ++i) {
    if (t[i] == kFs) parts.emplace_back();
    else parts.back().push_back(static_cast<char>(t[i]));
  }
  return parts;
}

// STX, head, then FS and each field, ETX and the CRC-16 of everything after the STX.
std::vector<uint8_t> Framed(const std::string& head, const std::vector<std::string>& fields) {
  std::string text(1, static_cast<char>(kStxByte));
  text += head;
  for (const std::string& f : fields) {
    text.push_back(static_cast<char>(kFs));
    text += f;
  }
  text.push_back(static_cast<char>(kEtx));
  std::vector<uint8_t> out(text.begin(), text.end());
  const std::vector<uint8_t> crc = Crc16Trailer(out.data() + 1, out.size() - 1);
  out.insert(out.end(), crc.begin(), crc.end());
  return out;
}

// The frame shared by both telegrams: STX first, ETX third-last, and a CRC-16 of the bytes
// after the STX through the ETX. Adds what is wrong to problems; false when there is no frame.
bool CheckFrame(const std::vector<uint8_t>& t, size_t min_size, std::vector<std::string>* problems) {
  if (t.size() < min_size || t[0] != kStxByte || t[t.size() - 3] != kEtx) {
    problems->push_back("not framed as STX ... ETX and two checksum bytes");
    return false;
  }
  const std::vector<uint8_t> crc = Crc16Trailer(t.data() + 1, t.size() - 3);
  if (t[t.size() - 2] != crc[0] || t[t.size() - 1] != crc[1]) problems->push_back("CRC-16 mismatch");
  for (size_t i = 1; i + 3 < t.size(); ++i) {
    if (t[i] == kEtx) {
      problems->push_back("an ETX before the end");
      break;
    }
  }
  return true;
}

bool IsDigits(const std::string& s, size_t from, size_t n) {
  if (s.size() < from + n) return false;
  for (size_t i = from; i < from + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

}  // namespace

uint16_t ModelCrc16(const uint8_t* data, size_t length) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < length; ++i) {
    crc = static_cast<uint16_t>(crc ^ (Reflect(data[i], 8) << 8));
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) != 0 ? static_cast<uint16_t>((crc << 1) ^ 0xA001)
                                : static_cast<uint16_t>(crc << 1);
    }
  }
  return static_cast<uint16_t>(Reflect(crc, 16) ^ 0xFFFF);
}

std::vector<uint8_t> Crc16Trailer(const uint8_t* data, size_t length) {
  const uint16_t crc = ModelCrc16(data, length);
  return {static_cast<uint8_t>(crc & 0xFF), static_cast<uint8_t>(crc >> 8)};
}

KeyDownloadTelegram ReadKeyDownload(const std::vector<uint8_t>& t) {
  KeyDownloadTelegram out;
  if (!CheckFrame(t, 1 + 20 + 1 + 16 + 1 + 2, &out.problems)) return out;
  out.body.assign(t.begin() + 1, t.end() - 2);
  out.header.assign(t.begin() + 1, t.begin() + 21);
  const std::string& h = out.header;
  if (h.compare(0, 4, "ZK11") != 0 || !IsDigits(h, 4, 6) || h.compare(10, 8, "DL= 0001") != 0 ||
      (h.compare(18, 2, "RG") != 0 && h.compare(18, 2, "MC") != 0)) {
    out.problems.push_back("header is not ZK11 hhmmss DL= 0001 RG/MC");
  }
  if (t[21] != kFs) out.problems.push_back("no FS after the header");
  out.fields = Split(t, 22, t.size() - 3);
  if (out.fields.size() != 16) out.problems.push_back("not 16 fields");
  for (size_t i = 12; i < out.fields.size(); ++i) {
    if (!out.fields[i].empty()) out.problems.push_back("fields 13 to 16 are not empty");
  }
  return out;
}

std::vector<uint8_t> KeyDownloadAnswerBytes(const KeyDownloadAnswer& a) {
  std::vector<std::string> fields(static_cast<size_t>(a.fields));
  auto set = [&](size_t n, const std::string& s) {
    if (n <= fields.size()) fields[n - 1] = s;
  };
  set(1, "0000");
  set(5, a.key_length + "0000");
  set(7, a.mode);
  char count[16];
  std::snprintf(count, sizeof count, "%04d", static_cast<int>(a.key.size()));
  std::string key_field(1, static_cast<char>(kSi));
  key_field += a.key_count.empty() ? std::string(count) : a.key_count;
  key_field.append(a.key.begin(), a.key.end());
  set(9, key_field);

  return Framed("ZK11102030DL= 0000RG", fields);
}

ShopTelegram ReadShopRequest(const std::vector<uint8_t>& t) {
  ShopTelegram out;
  if (!CheckFrame(t, 1 + 3 + 2, &out.problems)) return out;
  out.fields = Split(t, 1, t.size() - 3);
  const std::vector<std::string>& f = out.fields;
  if (f.size() != 11 || f[0] != "P" || f[1] != "I" || f[6] != "6599735723EF" || f[7] != "POS" ||
      f[8] != "ZZ      ") {
    out.problems.push_back("not P I host/port text1 text2 id 6599735723EF POS ZZ text4 text5");
  }
  return out;
}

std::vector<uint8_t> ExpectedShopRequest(const std::string& text1, const std::string& text2,
                                         const std::string& stored_id, const std::string& text4,
                                         const std::string& text5, const std::string& host,
                                         int port) {
  return Framed("P", {"I", host + "/" + std::to_string(port), text1, text2, stored_id,
                      "6599735723EF", "POS", "ZZ      ", text4, text5});
}

std::vector<uint8_t> ShopAnswer(const std::string& code, const std::vector<std::string>& fields) {
  return Framed(code, fields);
}

std::vector<std::string> CheckKeyDownloadRequest(const std::vector<uint8_t>& request) {
  return ReadKeyDownload(request).problems;
}

std::vector<std::string> CheckShopRequest(const std::vector<uint8_t>& request) {
  return ReadShopRequest(request).problems;
}

}  // namespace vork::hostsim
