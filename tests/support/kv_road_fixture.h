#pragma once
// What the key=value road tests share: a fixture with its own home, shortened link waits and
// the data folder set up; the section's INI values, TRNO and stored reversal as the tests read
// them; host answers and request telegrams written from the telegram layout; the texts of the
// road byte for byte; and the test card numbers that no log may hold in the clear.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/control_bytes.h"
#include "link/hooks.h"
#include "link/link.h"
#include "platform/platform.h"
#include "state/state.h"
#include "support/home.h"
#include "host/host_sim.h"
#include "support/link_env.h"
#include "support/link_texts.h"
#include "support/log_scan.h"
#include "support/road_fixture.h"
#include "support/request_fixture.h"

namespace vork::test {

// The loopback host's address, the terminal id of the scenarios and its section.
inline constexpr char kIp[] = "127.0.0.1";
inline constexpr char kTid[] = "1234567890";
inline constexpr char kSection[] = "R1234567890";

// The card numbers and expiry dates of the scenarios.
inline const std::string kCard = "9410123456789012";
inline const std::string kExpiry = "2812";
inline const std::string kBonusCard = "6360987654321098";
inline const std::string kBonusExpiry = "2711";
inline const std::string kDongle2 = "DONGLE2SECRET77";
inline const std::string kCardCheck = "941012******9012CCHK";
// Track data of the card (as a barcode answer's payment data carries it) and a card password.
inline const std::string kTrack = "9410123456789012=28121010000047110";
inline const std::string kPassword = "PW7355608";
inline const std::string kExpiryCheck = "XP2812";

// Link texts the road passes on.
inline const std::string kPlainTimeoutText = kPlainTimeout.text;
inline const std::string kPlainReceiveText = kPlainReceive.text;
inline const std::string kConnectText = kConnect.text;
inline const std::string kLengthText = kDataLength.text;


// A prefix and a number ("V12"); built in steps (a literal + std::string trips GCC 12's
// -Wrestrict).
inline std::string Numbered(const char* prefix, int k) {
  std::string s(prefix);
  s += std::to_string(k);
  return s;
}

// STX, a header of 20 characters, FS and each field, the tail (blocks), ETX.
inline std::string Telegram(const std::string& header, const std::vector<std::string>& fields,
                            const std::string& tail = "") {
  std::string t(1, kStx);
  t += header;
  for (const std::string& f : fields) t += kFs + f;
  t += tail;
  t += kEtx;
  return t;
}
inline std::string WithTrailer(const std::string& telegram) {
  return telegram + ModelTrailer(telegram);
}
inline std::string AsString(const std::vector<uint8_t>& v) { return {v.begin(), v.end()}; }

// A request header of the key=value road: maker, key code, time, kind code, '=', index,
// message number, terminal type.
inline std::string Header(const std::string& kind = "D1", const std::string& number = "0001",
                          const std::string& maker = "ZK") {
  return maker + "NG" + "102030" + kind + "=" + "0" + number + "ST";
}

// A general answer of the host: fields 1 to 29 (field 9 split by SI), ETX and two trailer
// bytes. Field 2 is the answer code, 14 the message, 20 and 21 the card-check values.
inline std::string HostAnswer(const std::string& code, const std::string& message = "APPROVED",
                              std::map<int, std::string> fields = {}) {
  std::vector<std::string> f(29);
  for (int k = 1; k <= 29; ++k) f[static_cast<size_t>(k) - 1] = Numbered("F", k);
  f[0] = "1234567890";
  f[1] = code;
  f[8] = std::string("TMK") + '\x0F' + "ISS";
  f[13] = message;
  f[19] = kCardCheck;
  f[20] = kExpiryCheck;
  for (const auto& [k, v] : fields) f[static_cast<size_t>(k) - 1] = v;
  return Telegram(
             "0123456789D1"
             "A0"
             "0427ST",
             f) +
         "ZZ";
}

// A key=value request of the general telegram with the card, its expiry, the card password, a
// bonus card and the dongle logon 2.
inline std::string KeyValueRequest(const std::string& extra = "") {
  return "S01=ZK;S02=D1;S03=0;S04=ST;S05=1234567890;S06=A  ;S07=ABC;S08=@;S09=" + kCard +
         ";S10=" + kExpiry + ";S12=1004;S16=" + kPassword + ";S19=N;S20=@;S21=" + kBonusCard +
         ";S22=" + kBonusExpiry +
         ";S25=" + kDongle2 + ";" + extra;
}

class KvTest : public RoadTest {
 protected:
  // (The scenarios' card holds "0123456789", which the answers' headers do too: it is looked for
  // whole.)
  KvTest()
      : RoadTest({{}, {kCard, kBonusCard, kDongle2, kTrack, kPassword, kCardCheck, kExpiryCheck}}) {}

  static std::string TrnoFile(const std::string& section) {
    return std::string(Paths().data_folder) + "TRNO" + section + ".ini";
  }
  static std::string Trno(const std::string& section, const char* fallback = "<missing>") {
    char value[1024] = {};
    platform::Profile_ReadString(section.c_str(), "TRNO", fallback, value, sizeof value,
                                 TrnoFile(section));
    return value;
  }

  ScopedLinkWaits waits_;
};

// A host of one plain or secured exchange per connection.
inline hostsim::HostConfig PlainHost(const std::string& answer) {
  hostsim::HostConfig c;
  c.script = hostsim::Script::kPlain;
  c.answer = Bytes(answer);
  return c;
}
inline hostsim::HostConfig SecureHost(const std::string& answer) {
  hostsim::HostConfig c;
  c.script = hostsim::Script::kSecure;
  c.answer = Bytes(answer);
  return c;
}
inline hostsim::HostConfig SilentHost(hostsim::Script script = hostsim::Script::kPlain) {
  hostsim::HostConfig c;
  c.script = script;
  c.silent_at = hostsim::Stage::kAnswer;
  return c;
}

// The message buffer's text: up to its first NUL.
inline std::string MsgText(const std::vector<char>& msg) {
  return std::string(msg.data(), strnlen(msg.data(), msg.size()));
}

}  // namespace vork::test
