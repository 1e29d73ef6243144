#pragma once
// The scan of a day's log for card data in the clear, shared by the road fixtures: a card number
// may show no eight of its digits in a row, a track, password or other secret not at all.

#include <string>
#include <vector>

namespace vork::test {

// Card data that the scenarios put into requests besides each fixture's own card numbers; the
// scan always looks for these.
inline const std::string kScanBonusCard = "6364120098765432";
inline const std::string kScanTrackCard = "4579230011224466";
inline const std::string kScanTrack = kScanTrackCard + "=29071010000012345";
inline const std::string kScanPassword = "PW7F3C9E1B2D4065";
inline const std::string kScanDongle2 = "DGL2SECRET0918";

struct LogSecrets {
  std::vector<std::string> numbers;  // card numbers: no eight digits of them in a row
  std::vector<std::string> texts;    // not anywhere
};

// A test failure for every piece of card data found in log, naming the line.
void ExpectNoCardDataInLog(const std::string& log, const LogSecrets& secrets);

}  // namespace vork::test
