/*
 * Runs many profile writes from several threads at once and afterwards counts the reads that do
 * not give back what was written; a separate check does the same for log lines. The profile writer
 * and its checker build section and key names in the same way, so a change of naming must be made
 * in both. The writer reports by its return value, the profile checker by a count, the log checker
 * by test failures.
 */
#include "support/kept_writers.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "platform/platform.h"

namespace vork::test {
namespace {

// "K" and the number (built by append: GCC 12 warns wrongly on "K" + std::string at -O3).
std::string KeyName(int k) { return std::string("K").append(std::to_string(k)); }

std::string WriterName(int writer, int thread) {
  return std::to_string(writer) + "-" + std::to_string(thread);
}

}  // namespace

bool WriteProfileKeys(const std::string& ini, int writer, int threads, int keys) {
  std::vector<std::thread> running;
  // A vector<bool> would pack the threads' results into shared bytes; with char each thread writes
  // an element of its own and needs no lock.
  std::vector<char> results(static_cast<size_t>(threads), 0);
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&, t] {
      const std::string me = WriterName(writer, t);
      bool ok = true;
      for (int k = 0; k < keys; ++k) {
        const std::string key = KeyName(k);
        // The write stands before "&& ok", so one failure does not skip the writes that follow.
        ok = platform::Profile_WriteString(("R" + me).c_str(), key.c_str(), me.c_str(), ini) && ok;
        ok = platform::Profile_WriteString("VORK", (key + "_" + me).c_str(), "Y", ini) && ok;
      }
      results[static_cast<size_t>(t)] = ok ? 1 : 0;
    });
  }
  for (auto& th : running) th.join();
  for (char r : results) {
    if (r != 1) return false;
  }
  return true;
}

int LostProfileKeys(const std::string& ini, int writers, int threads, int keys) {
  int lost = 0;
  for (int p = 0; p < writers; ++p) {
    for (int t = 0; t < threads; ++t) {
      const std::string me = WriterName(p, t);
      for (int k = 0; k < keys; ++k) {
        const std::string key = KeyName(k);
        char v[32];
        platform::Profile_ReadString(("R" + me).c_str(), key.c_str(), "", v, sizeof v, ini);
        // A missing key reads back as the default "" and counts as lost, as does a wrong value.
        // Each k is read twice, so one k can add 2.
        lost += me != v;
        platform::Profile_ReadString("VORK", (key + "_" + me).c_str(), "", v, sizeof v, ini);
        lost += std::string(v) != "Y";
      }
    }
  }
  return lost;
}

void ExpectWholeLogLines(const std::vector<std::string>& log_lines, int writers, int lines,
                         const std::string& filler) {
  ASSERT_EQ(log_lines.size(), static_cast<size_t>(writers * lines));
  std::set<std::string> seen;
  for (const std::string& line : log_lines) {
    ASSERT_EQ(line.compare(0, 6, "[TEST]"), 0) << line.substr(0, 40);
    ASSERT_EQ(line.size() - line.rfind(filler), filler.size() + 4) << line.substr(0, 40);
    // Cuts at the second colon: "[TEST]2:17:abc:end" gives "[TEST]2:17", so a repeated pair
    // shrinks the set.
    seen.insert(line.substr(0, line.find(':', line.find(':') + 1)));
  }
  EXPECT_EQ(seen.size(), log_lines.size());
}

}  // namespace vork::test
