/*
 * Searches a whole log for card digits and secret texts, the caller's together with a fixed set of
 * its own, and reports each hit with the line it stands in.
 */
#include "support/log_scan.h"

#include <gtest/gtest.h>

namespace vork::test {
namespace {

// A 16-digit number gives 9 overlapping runs, so a partly written number is found too. A masked
// 941012******9012 passes, and a number under 8 digits is not searched for.
constexpr size_t kDigitRun = 8;

// The log line that holds position at.
std::string LineAt(const std::string& log, size_t at) {
  const size_t from = log.rfind('\n', at);
  const size_t begin = from == std::string::npos ? 0 : from + 1;
  const size_t end = log.find('\r', at);
  return log.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

void ExpectAbsent(const std::string& log, const std::string& piece, const char* what) {
  const size_t at = log.find(piece);
  EXPECT_EQ(at, std::string::npos) << what << " " << piece << " in the clear in the log line "
                                   << (at == std::string::npos ? "" : LineAt(log, at));
}

}  // namespace

void ExpectNoCardDataInLog(const std::string& log, const LogSecrets& secrets) {
  std::vector<std::string> numbers = secrets.numbers;
  numbers.push_back(kScanBonusCard);
  numbers.push_back(kScanTrackCard);
  for (const std::string& number : numbers) {
    for (size_t i = 0; i + kDigitRun <= number.size(); ++i) {
      ExpectAbsent(log, number.substr(i, kDigitRun), "card digits");
    }
  }
  std::vector<std::string> texts = secrets.texts;
  texts.insert(texts.end(), {kScanTrack, kScanPassword, kScanDongle2});
  // Texts are looked for whole; an empty one would be found at position 0 and fail the test.
  for (const std::string& text : texts) ExpectAbsent(log, text, "secret");
}

}  // namespace vork::test
