#include "support/guarded_buffer.h"
#include "support/main_road_fixture.h"

#include <cstring>
#include <filesystem>

#include "link/hooks.h"
#include "platform/platform.h"
#include "state/state.h"
#include "support/log_scan.h"
#include "vork.h"

namespace vork::test {

std::string Lrc(const std::string& bytes) {
  uint8_t a = 0;
  for (char c : bytes) a ^= static_cast<uint8_t>(c);
  return std::string(1, static_cast<char>(a | 0x20));
}

std::string Framed(const std::string& body) {
  return std::string(1, kStx) + body + kEtx + Lrc(body + kEtx);
}

bool LrcHolds(const std::string& telegram) {
  const size_t etx = telegram.find(kEtx);
  if (etx == std::string::npos || etx + 1 >= telegram.size()) return false;
  return telegram.substr(etx + 1, 1) == Lrc(telegram.substr(1, etx));
}

namespace {

std::string Fixed(const std::string& s, size_t width) {
  std::string t = s.substr(0, width);
  t.resize(width, ' ');
  return t;
}

}  // namespace

std::string ColumnRequest(const std::string& kind, const std::string& card,
                          const std::string& extra, char entry) {
  std::string r = Fixed(kind, 2) + Fixed(kTerminalId, 8) + entry + Fixed(card, 50) + "2812" +
                  "00001000" + "03" + "AP123456" + "260315";
  return r + extra;
}

std::string FramedRequest(const std::string& kind, const std::string& card_field) {
  std::string t = std::string(1, kStx) + "JQYY102030" + kind.substr(0, 2) + "= 004275";
  t += std::string(1, kFs) + "7012345678" + kFs + card_field;
  for (int i = 3; i <= 16; ++i) t += std::string(1, kFs) + "f" + std::to_string(i);
  return t + kEtx;
}

std::string ColumnAnswer(const std::string& code, const std::string& message) {
  std::string body = "JQYY102031D1001234AB";
  const std::string fields[] = {"f1", code, kAnswerField3, "0004", "5555555555555",
                                "666666666666", "77777777", "8",
                                std::string("9h") + kSi + "99999999999999", "101010101010101",
                                "11111111111111", "C", message, "14", "fifteen"};
  for (const std::string& f : fields) body += std::string(1, kFs) + f;
  return Framed(body);
}

std::string LongFramedAnswer() {
  std::string body = "JQYY102031D1001234AB";
  for (int i = 1; i <= 24; ++i) {
    body += kFs;
    if (i == 2) {
      body += "0000";
    } else if (i == 20 || i == 21) {
      body += "SECRET";
      body += std::to_string(i);
    } else {
      body += 'a';
      body += std::to_string(i);
    }
  }
  return Framed(body);
}

std::string Text(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// ---------------------------------------------------------------- the fixture

void MainRoadTest::SetUp() {
  RoadTest::SetUp();
  waits_ = std::make_unique<ScopedLinkWaits>();
}

void MainRoadTest::TearDown() {
  if (host_ != nullptr) host_->WaitIdle();
  for (auto& h : more_hosts_) h->WaitIdle();
  // Every scenario of the road: no card data of the tests in the clear in the day's log.
  ScanLogForCards();
  host_.reset();
  more_hosts_.clear();
  waits_.reset();
  HomeTest::TearDown();
}

MainRoadTest::Call MainRoadTest::Vork(const std::string& request, const std::string& port,
                                      const std::string& mode, const std::string& section) {
  constexpr size_t kAnswer = 1042;
  std::vector<char> answer(kAnswer + kGuardBytes, kGuardChar);
  char port_text[6] = {};
  std::strncpy(port_text, port.c_str(), sizeof port_text - 1);
  std::vector<char> section_text(section.size() + 5, '\0');
  std::memcpy(section_text.data(), section.data(), section.size());
  Call c;
  c.result = Main_Vork(request.c_str(), answer.data(), kHost, port_text, mode.c_str(),
                       section_text.data());
  for (size_t i = kAnswer; i < answer.size(); ++i) {
    EXPECT_EQ(answer[i], kGuardChar) << "written past the answer's 1,042 bytes";
  }
  const size_t n = strnlen(answer.data(), kAnswer);
  c.answer = std::string(answer.data(), n);
  c.answer_nul = n < kAnswer;
  c.port = port_text;
  c.section = section_text.data();
  return c;
}

hostsim::Host& MainRoadTest::StartHost(const std::vector<hostsim::HostConfig>& configs, int as) {
  auto h = std::make_unique<hostsim::Host>(configs);
  EXPECT_TRUE(h->ok());
  if (as != 0) Remap(as, h->port());
  hostsim::Host& ref = *h;
  if (host_ == nullptr) {
    host_ = std::move(h);
  } else {
    more_hosts_.push_back(std::move(h));
  }
  return ref;
}

hostsim::HostConfig MainRoadTest::Answering(const std::string& answer, hostsim::Script script) {
  hostsim::HostConfig c;
  c.script = script;
  c.answer = Bytes(answer);
  return c;
}

void MainRoadTest::Remap(int from, int to) { hooks::Link_SetPortRemap(from, to); }

int MainRoadTest::ClosedPort() { return ClosedLoopbackPort(); }

std::string MainRoadTest::RdatPath(const std::string& section) const {
  return home_->data_folder() + "rdat" + section + ".dat";
}

bool MainRoadTest::RdatExists(const std::string& section) const {
  return std::filesystem::exists(RdatPath(section));
}

int MainRoadTest::FindLine(const std::string& text, size_t from) const {
  const std::vector<std::string> lines = LogLines();
  for (size_t i = from; i < lines.size(); ++i) {
    if (lines[i] == text) return static_cast<int>(i);
  }
  return -1;
}

void MainCardsTest::SetUp() {
  MainRoadTest::SetUp();
  standin_.Start();
}

void MainCardsTest::TearDown() {
  standin_.Stop();
  MainRoadTest::TearDown();
}

}  // namespace vork::test
