#pragma once
// The world of the Main_* road tests: a temporary home with short link waits, loopback hosts
// reached through the port remap, the road's telegrams and answers written from their layouts
// (the LRC computed here as the XOR of the bytes with bit 5 set), vork.ini and the record files
// seen from outside, and a scan of the day's log for the test card numbers.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/control_bytes.h"
#include "support/home.h"
#include "host/host_sim.h"
#include "settings.h"
#include "support/link_env.h"
#include "support/link_texts.h"
#include "support/road_fixture.h"
#include "support/security_standin.h"

namespace vork::test {

constexpr char kHost[] = "127.0.0.1";

// Card numbers of the tests: none of them may reach the log in the clear.
constexpr char kPan[] = "9410822734561195";
constexpr char kPan2[] = "5598761023347781";
constexpr char kTerminalId[] = "T0123456";

// The road's texts.
constexpr char kLengthText[] = "Request message length is incorrect. Check it.";
constexpr char kLrcText[] = " = COMMUNICATION ERROR =  Please try again... LRC ERROR ";
inline const char* const kConnectText = kConnect.text;
inline const char* const kReceiveText = kPlainReceive.text;
inline const char* const kTimeoutText = kPlainTimeout.text;
constexpr int kConnectError = -2003;

std::string Lrc(const std::string& bytes);  // one byte
// STX, body, ETX and the LRC of body + ETX.
std::string Framed(const std::string& body);
// Bytes 1 through the first ETX must be followed by their LRC.
bool LrcHolds(const std::string& telegram);

// A ColumnRequest: kind, terminal id, entry mode, card data, expiry, amount, then positions 73
// to 88, padded to 89 characters; extra (positions 89 on) appended.
std::string ColumnRequest(const std::string& kind, const std::string& card = kPan,
                          const std::string& extra = "", char entry = 'A');
// A framed request of kind code kind: STX, the header with message number "0042", FS, the
// terminal id, FS, the card field, FS and the fields f3..f16, ETX.
std::string FramedRequest(const std::string& kind, const std::string& card_field);

// The host's answer of the fixed-width road: STX, the header (kind code, control "00",
// sequence "1234"), fields 1 to 15 (field 2 the code, field 13 the message), ETX, LRC.
std::string ColumnAnswer(const std::string& code, const std::string& message = "APPROVED");
// Its fields as the ColumnResponse shows them (columns 3 to 10 and 12).
constexpr char kAnswerField3[] = "003";
// A framed answer with fields 1 to 24; fields 20 and 21 hold what the log must hide.
std::string LongFramedAnswer();

std::string Text(const std::vector<uint8_t>& v);

class MainRoadTest : public RoadTest {
 protected:
  MainRoadTest() : RoadTest({{kPan, kPan2}, {}}) {}
  void SetUp() override;
  void TearDown() override;

  struct Call {
    int result = 0;
    std::string answer;   // the caller's answer buffer up to its NUL
    bool answer_nul = false;
    std::string port;     // the caller's port text afterwards
    std::string section;  // the caller's section text afterwards
  };
  // Main_Vork with buffers of the documented sizes (the answer area guarded behind 1,042 bytes).
  static Call Vork(const std::string& request, const std::string& port, const std::string& mode,
                   const std::string& section = "VORK");

  // A loopback host; the port `as` leads to it when it is not 0 (the port remap).
  hostsim::Host& StartHost(const std::vector<hostsim::HostConfig>& configs, int as = 0);
  hostsim::Host& StartHost(const hostsim::HostConfig& config, int as = 0) {
    return StartHost(std::vector<hostsim::HostConfig>{config}, as);
  }
  static hostsim::HostConfig Answering(const std::string& answer,
                                       hostsim::Script script = hostsim::Script::kPlain);
  // The host's port as text.
  std::string HostPort() const { return std::to_string(host_->port()); }
  static void Remap(int from, int to);
  // A loopback port on which nothing listens.
  static int ClosedPort();

  // vork.ini: a key's value, "<none>" when it is missing.
  static std::string Ini(const std::string& section, const std::string& key) {
    return RoadTest::Ini(section, key, "<none>");
  }
  std::string RdatPath(const std::string& section) const;
  bool RdatExists(const std::string& section) const;
  // The stored record ("" when there is none; -1 in *length).
  static std::string Rdat(const std::string& section, int* length = nullptr) {
    std::string record;
    const int n = ReadRecord(section, &record);
    if (length != nullptr) *length = n;
    return record;
  }

  // The index of the first line equal to text at or after from, or -1.
  int FindLine(const std::string& text, size_t from = 0) const;
  bool HasLine(const std::string& text) const { return FindLine(text) >= 0; }

  std::unique_ptr<ScopedLinkWaits> waits_;
  std::unique_ptr<hostsim::Host> host_;
  std::vector<std::unique_ptr<hostsim::Host>> more_hosts_;
};

// The road with the security program's stand-in, whose per-card values a test scripts; its
// waits run on the virtual clock.
class MainCardsTest : public MainRoadTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  SecurityStandin standin_;
};

// A link mode of the Main_* road and how its host talks: the script and the plain link's cipher.
struct ModeCase {
  const char* mode;
  hostsim::Script script;
  hostsim::PlainCipher cipher;
};
inline void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.mode; }
// The name of an instance: the mode.
inline std::string ModeName(const ::testing::TestParamInfo<ModeCase>& p) { return p.param.mode; }

// A road fixture (MainRoadTest or one derived from it) with the link mode as the test's parameter.
template <class Road>
class LinkModes : public Road, public ::testing::WithParamInterface<ModeCase> {
 protected:
  // A host answering with answer on the mode's link (its plain ciphers under the library's keys).
  hostsim::HostConfig Config(const std::string& answer) {
    hostsim::HostConfig c = Road::Answering(answer, GetParam().script);
    c.plain_cipher = GetParam().cipher;
    c.des3_key = kRecordFileKey;
    c.seed_key = kSeedTextKey;
    return c;
  }
};

}  // namespace vork::test
