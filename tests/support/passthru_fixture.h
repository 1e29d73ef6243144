#pragma once
// What the tests of the pass-through approvals, the sign upload and the signature-image
// approvals share, on top of the key=value road's fixture: the port the random-port exchanges
// draw at the frozen clock, whole log lines as the log writes them, and answer and message
// buffers with guard bytes behind them.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/guarded_buffer.h"
#include "platform/platform.h"
#include "support/kv_road_fixture.h"

namespace vork::test {

// The port a random-port exchange draws now: the C runtime's generator seeded with the clock's
// seconds, one draw discarded, the next modulo the count in the block of ten that holds port.
inline int DrawnPort(int port, int count) {
  std::srand(static_cast<unsigned>(platform::Clock_EpochSeconds()));
  (void)std::rand();
  return port / 10 * 10 + std::rand() % (count < 1 ? 1 : count);
}

// One line of the day's log as the log writes it now (the frozen clock).
inline std::string LogLine(const std::string& text) {
  const platform::LocalTime t = platform::Clock_Now();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "[%02d:%02d:%02d][%d]", t.hour, t.minute, t.second,
                static_cast<int>(platform::ProcessId()));
  return stamp + text + "\r\n";
}

// A general request telegram (STX through ETX, no trailer) as the POS hands it over: the test
// card in field 2 (entry mode '@'), its expiry in field 3, the card password in field 9, the DSC
// flag in field 11 and one more field behind it.
inline std::string CardTelegram(const std::string& dsc_flag = "N") {
  std::vector<std::string> f = {"A1234567890###", "@" + kCard, kExpiry};
  for (int k = 4; k <= 10; ++k) f.push_back(k == 9 ? kPassword : Numbered("V", k));
  f.push_back(dsc_flag);
  f.push_back("V12");
  return Telegram(Header(), f);
}

}  // namespace vork::test
