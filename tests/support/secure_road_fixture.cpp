#include "support/guarded_buffer.h"
#include "support/secure_road_fixture.h"

#include <cstring>

#include "security/security.h"
#include "state/state.h"
#include "host/bridge_host.h"
#include "vork.h"

namespace vork::test {

uint16_t XmodemCrc(const std::string& bytes) {
  uint16_t crc = 0;
  for (char c : bytes) {
    crc = static_cast<uint16_t>(crc ^ (static_cast<uint8_t>(c) << 8));
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) != 0 ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                                : static_cast<uint16_t>(crc << 1);
    }
  }
  return crc;
}

std::string Trailer(Check check, const std::string& bytes) {
  if (check == Check::kXmodem) {
    const uint16_t crc = XmodemCrc(bytes);
    return {static_cast<char>(crc >> 8), static_cast<char>(crc & 0xFF)};
  }
  const std::vector<uint8_t> t =
      hostsim::Crc16Trailer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return std::string(t.begin(), t.end());
}

std::string CloseWith(Check check, const std::string& head) {
  return head + Trailer(check, head.substr(1));
}

bool TrailerHolds(Check check, const std::string& telegram) {
  if (telegram.size() < 3) return false;
  return telegram.substr(telegram.size() - 2) ==
         Trailer(check, telegram.substr(1, telegram.size() - 3));
}

std::string SecureRequest(const std::string& kind, const std::string& card,
                          const std::string& field1, const std::string& field12) {
  std::string t = std::string(1, kStx) + "JQYY102030" + kind.substr(0, 2) + "= 000175";
  t += std::string(1, kFs) + field1 + kFs + card;
  for (int i = 3; i <= 16; ++i) {
    t += kFs;
    if (i == 12) {
      t += field12;
    } else {
      t += 'f';
      t += std::to_string(i);
    }
  }
  return t + kEtx + "zz";
}

std::string RequestHead(const std::string& request) {
  return request.substr(0, request.size() - 2);
}

std::string WithField1(const std::string& request, const std::string& from,
                       const std::string& to) {
  std::string s = request;
  const size_t at = s.find(std::string(1, kFs) + from + kFs);
  if (at != std::string::npos) s.replace(at + 1, from.size(), to);
  return s;
}

std::string SecureReversal(const std::string& m, Check check) {
  std::string r = m.substr(0, m.size() - 2);
  r[13] = 'R';
  return CloseWith(check, r);
}

std::string SecureAnswer(const std::string& code, Check check, bool only_20_21) {
  std::string t = std::string(1, kStx) + "JQYY102031D1001234AB";
  for (int i = 1; i <= 36; ++i) {
    t += kFs;
    if (i == 2) {
      t += code;
    } else if (i == 20 || i == 21 || (!only_20_21 && (i == 33 || i == 34))) {
      t += 'C';
      t += kPan2;
      t += std::to_string(i);
    } else {
      t += 'a';
      t += std::to_string(i);
    }
  }
  return CloseWith(check, t + kEtx);
}

std::string MaskedAnswer(const std::string& answer, bool more_fields) {
  std::string s = answer;
  int field = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == kFs) {
      ++field;
      continue;
    }
    if (field == 20 || field == 21 || (more_fields && (field == 33 || field == 34))) s[i] = 'X';
  }
  return s;
}

ByteString CryptoData(const char* type, size_t n) {
  std::string s = std::string("01234567") + type;
  while (s.size() < n) s += static_cast<char>('a' + s.size() % 26);
  return Bytes(s.substr(0, n));
}

// ---------------------------------------------------------------- the fixture

namespace {


}  // namespace

void SecureRoadTest::SetUp() {
  MainRoadTest::SetUp();
  standin_.Start();  // the security program's waits run on the virtual clock
}

void SecureRoadTest::TearDown() {
  standin_.Stop();
  MainRoadTest::TearDown();
}

std::string SecureRoadTest::Reply::text() const {
  const size_t n = strnlen(reinterpret_cast<const char*>(area.data()), area.size());
  return std::string(area.begin(), area.begin() + n);
}

bool SecureRoadTest::Reply::untouched() const {
  for (uint8_t b : area) {
    if (b != kGuardFill) return false;
  }
  return true;
}

SecureRoadTest::Reply SecureRoadTest::Run(Export e, const std::string& request,
                                          const std::string& port, const std::string& mode,
                                          const std::string& section, const char* bmp_path,
                                          const std::string* emv_data) {
  size_t capacity = e == Export::kBmp ? 1024 : 2048;
  if (e == Export::kBmp && !request.empty() && request[0] == '$') capacity = 2047;
  std::vector<char> answer(capacity + kGuardBytes, static_cast<char>(kGuardFill));
  char port_text[6] = {};
  std::strncpy(port_text, port.c_str(), sizeof port_text - 1);
  std::vector<char> section_text(section.size() + 5, '\0');
  std::memcpy(section_text.data(), section.data(), section.size());
  const int length = static_cast<int>(request.size());
  Reply r;
  switch (e) {
    case Export::kDsc:
      r.result = Main_VorkDSC(request.data(), length, answer.data(), kHost, port_text,
                              mode.c_str(), section_text.data());
      break;
    case Export::kByte:
      r.result = Main_VorkDSC_Byte(request.data(), length, answer.data(), kHost, port_text,
                                   mode.c_str(), section_text.data());
      break;
    case Export::kSk:
      r.result = Main_VorkDSC_SK(request.data(), length, answer.data(), kHost, port_text,
                                 mode.c_str(), section_text.data());
      break;
    case Export::kBmp:
      r.result = Main_VorkDSCBMP(request.data(), length, bmp_path, nullptr,
                                 emv_data == nullptr ? nullptr : emv_data->data(),
                                 emv_data == nullptr ? 0 : static_cast<int>(emv_data->size()),
                                 answer.data(), kHost, port_text, mode.c_str(),
                                 section_text.data());
      break;
  }
  for (size_t i = capacity; i < answer.size(); ++i) {
    EXPECT_EQ(static_cast<uint8_t>(answer[i]), kGuardFill) << "written past the answer's " << capacity;
  }
  r.area.assign(answer.begin(), answer.begin() + static_cast<long>(capacity));
  r.port = port_text;
  r.section = section_text.data();
  return r;
}

hostsim::Host& SecureRoadTest::StartKeyHost() {
  hostsim::HostConfig download;
  download.script = hostsim::Script::kKeyDownload;
  return StartHost(download, 9250);
}

std::string SecureRoadTest::KeyDate() {
  char out[64] = {};
  const int n = Reg_ReadValue(RegRoot::kCurrentUser, kSecTerminalKey, kSecKeyDate, out, sizeof out);
  return n < 0 ? "<none>" : std::string(out, static_cast<size_t>(n));
}

void SecureRoadTest::ReaderCard(uint64_t at_ms, const ByteString& crypto_data) {
  Card98 card;
  card.crypto_data = crypto_data;
  standin_.Statics(0, StandinStatics{}).Card(at_ms, card);
}

void SecureRoadTest::SetKeyDate(const std::string& date) {
  ASSERT_EQ(Reg_WriteValue(RegRoot::kCurrentUser, kSecTerminalKey, kSecKeyDate,
                           static_cast<int>(platform::kRegSz), date.c_str(), nullptr, 0, 0),
            0);
}

}  // namespace vork::test
