#pragma once
// What the tests of the EMV, sign, TRS, Trans and Down paths share: a fixture with its own
// home, shortened link waits and the data folder set up; vork.ini values, stored reversals and
// log lines as the tests read them; telegrams, chip data and host answers written from the
// telegram layout; and the test card data that no log may hold in the clear.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/guarded_buffer.h"
#include "support/control_bytes.h"
#include "link/hooks.h"
#include "platform/platform.h"
#include "settings.h"
#include "state/state.h"
#include "support/home.h"
#include "host/host_sim.h"
#include "support/link_env.h"
#include "support/link_texts.h"
#include "support/log_scan.h"
#include "support/road_fixture.h"
#include "support/request_fixture.h"

namespace vork::test {

// The card of the scenarios, its expiry, and what the host's answers carry in their card-check
// fields 20 and 21.
inline const std::string kPathCard = "9410123456789012";
inline const std::string kPathExpiry = "2812";
inline const std::string kPathCardCheck = "941012CHECK9012";
inline const std::string kPathExpiryCheck = "XP2812CHECK";

inline const std::string kPathConnectText = kConnect.text;
inline const std::string kPathPlainSendText = kPlainSend.text;
inline const std::string kPathSecureSendText = kSecureSend.text;
inline const std::string kPathPlainTimeoutText = kPlainTimeout.text;

constexpr char kPathIp[] = "127.0.0.1";

inline std::string PathText(const std::vector<uint8_t>& v) { return {v.begin(), v.end()}; }

// A request header: maker, key code, time, kind code, '=' (byte 13 of the telegram), index,
// message number, terminal type.
inline std::string PathHeader(const std::string& kind = "D1") {
  return std::string("ZKNG102030") + kind + "=" + "00001ST";
}

// STX, the header, FS and each field, the tail (blocks), ETX.
inline std::string PathTelegram(const std::vector<std::string>& fields,
                                const std::string& tail = "",
                                const std::string& header = PathHeader()) {
  std::string t(1, kStx);
  t += header;
  for (const std::string& f : fields) {
    t += kFs;
    t += f;
  }
  t += tail;
  t += kEtx;
  return t;
}

// The fields of an approval: the terminal field, the card field, its expiry and a few more.
inline std::vector<std::string> PathFields(const std::string& card = "@" + kPathCard) {
  return {"A1234567890###", card, kPathExpiry, "F4", "F5", "1004"};
}

// A telegram of PathFields() as the log shows it: the card field keeps its entry mode, and the
// rest of it, the FS behind it and the expiry become 'X'.
inline std::string PathMaskedCard(std::string t) {
  const std::string clear = kPathCard + kFs + kPathExpiry;
  const size_t at = t.find(clear);
  if (at != std::string::npos) t.replace(at, clear.size(), std::string(clear.size(), 'X'));
  return t;
}

// 120 bytes of chip data: the card number in tag 5A (BCD) and in tag 9F1F (ASCII), the amount,
// and filler.
inline std::string PathChipData() {
  std::string chip = PathText(FromHex("5A08" + kPathCard));
  chip += "\x9F\x1F\x20";
  chip += 'B';
  chip += kPathCard;
  chip += "^TEST/CARD^";
  chip += kPathExpiry;
  chip += PathText(FromHex("9F0206000000010000"));
  chip += "\xDF\x01";
  const size_t filler = 120 - chip.size() - 1;
  chip += static_cast<char>(filler);
  for (size_t i = 0; i < filler; ++i) chip += static_cast<char>('a' + i % 26);
  return chip;
}

// An EmvBlock: FS, the marker, "EM", the BCD length, the chip data, FS.
inline std::string PathEmvBlock(const std::string& chip = PathChipData()) {
  const size_t n = chip.size();
  std::string block(1, kFs);
  block += kEm;
  block += "EM";
  block += static_cast<char>((n / 1000 % 10) << 4 | (n / 100 % 10));
  block += static_cast<char>((n / 10 % 10) << 4 | (n % 10));
  block += chip;
  block += kFs;
  return block;
}

// The two trailer bytes (CRC-16, from the independent model) of a telegram STX .. ETX.
inline std::string PathTrailer(const std::string& telegram) { return ModelTrailer(telegram); }

// A host answer: STX, header, fields 1 to 24 (2 the answer code, 20 and 21 the card checks),
// ETX and two trailer bytes that are not its CRC-16.
inline std::string PathAnswer(const std::string& code = "0000") {
  std::string a(1, kStx);
  a += "0123456789D1A00427ST";
  for (int k = 1; k <= 24; ++k) {
    a += kFs;
    if (k == 2) {
      a += code;
    } else if (k == 20) {
      a += kPathCardCheck;
    } else if (k == 21) {
      a += kPathExpiryCheck;
    } else {
      a += 'A';
      a += std::to_string(k);
    }
  }
  a += kEtx;
  a += "ZZ";
  return a;
}

// An answer as the log shows it: fields 20 and 21 made 'X'.
inline std::string PathMaskedAnswer(std::string a) {
  for (const std::string* s : {&kPathCardCheck, &kPathExpiryCheck}) {
    const size_t at = a.find(*s);
    if (at != std::string::npos) a.replace(at, s->size(), std::string(s->size(), 'X'));
  }
  return a;
}

inline hostsim::HostConfig PathPlainHost(const std::string& answer) {
  hostsim::HostConfig c;
  c.script = hostsim::Script::kPlain;
  c.answer = Bytes(answer);
  c.des3_key = kRecordFileKey;
  c.seed_key = kSeedTextKey;
  return c;
}
inline hostsim::HostConfig PathSecureHost(const std::string& answer,
                                          hostsim::Script script = hostsim::Script::kSecure) {
  hostsim::HostConfig c;
  c.script = script;
  c.answer = Bytes(answer);
  return c;
}

// A step of a port rotation: CPORT before the call ("" none) and the port the call uses.
struct PortStep {
  const char* stored;
  int port;
};

class PathsTest : public RoadTest {
 protected:
  // (The scenarios' card holds "0123456789", which the answers' headers do too: it is looked for
  // whole.)
  PathsTest() : RoadTest({{}, {kPathCard, kPathCardCheck, kPathExpiryCheck}}) {}

  // Runs call once per step with CPORT of section set as the step says; only the port the call
  // must use (the step's when the path rotates, else base) is remapped to the host, so that a
  // call on any other port fails. After each call CPORT holds that port (rotates) or is as set.
  static void RunPortSteps(const std::string& section, const hostsim::Host& host,
                           const std::vector<PortStep>& steps, bool rotates, int base,
                           const std::function<int()>& call) {
    for (const PortStep& step : steps) {
      SCOPED_TRACE(step.stored);
      platform::Profile_WriteString(section.c_str(), "CPORT", *step.stored ? step.stored : nullptr,
                                    Paths().ini_path);
      const int expected = rotates ? step.port : base;
      hooks::Link_SetPortRemap(expected, host.port());
      EXPECT_GT(call(), 0);
      EXPECT_EQ(Ini(section, "CPORT"), rotates
                                           ? std::to_string(expected)
                                           : std::string(*step.stored ? step.stored : "<missing>"));
    }
    hooks::Link_ClearPortRemap();
  }

  // The shortened waits, with answer waits that a busy machine does not run out of; the tests
  // of a time-out shorten them further.
  static hooks::LinkWaits PathWaits() {
    hooks::LinkWaits w = ShortLinkWaits();
    w.plain_answer_ms = 2000;
    w.secure_answer_ms = 2000;
    return w;
  }
  ScopedLinkWaits waits_{PathWaits()};
};

// A section buffer as the POS passes it (at least 5 bytes).
struct SectionBuffer {
  explicit SectionBuffer(const std::string& name) {
    std::memset(text, 0, sizeof text);
    std::memcpy(text, name.data(), std::min(name.size(), sizeof text - 1));
  }
  char text[128];
};

}  // namespace vork::test
