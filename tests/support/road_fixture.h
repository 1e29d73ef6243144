#pragma once
// The base of the transaction roads' fixtures: a temporary home with the data folder set up,
// vork.ini and the stored reversals seen from outside the library, and the scan of the day's log
// for the fixture's test card data when each test ends.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "state/state.h"
#include "support/home.h"
#include "support/log_scan.h"

namespace vork::test {

class RoadTest : public DataFolderTest {
 protected:
  // secrets: the card data of the fixture's scenarios that no log line may hold in the clear.
  explicit RoadTest(LogSecrets secrets) : secrets_(std::move(secrets)) {}

  void TearDown() override {
    ScanLogForCards();
    HomeTest::TearDown();
  }

  // Every log line of the day holds none of the fixture's card data in the clear.
  void ScanLogForCards() const { ExpectNoCardDataInLog(LogText(), secrets_); }

  // vork.ini: a key's value, fallback when it is missing.
  static std::string Ini(const std::string& section, const std::string& key,
                         const char* fallback = "<missing>") {
    char value[1024] = {};
    platform::Profile_ReadString(section.c_str(), key.c_str(), fallback, value, sizeof value,
                                 Paths().ini_path);
    return value;
  }
  static void SetIni(const std::string& section, const std::string& key, const std::string& v) {
    platform::Profile_WriteString(section.c_str(), key.c_str(), v.c_str(), Paths().ini_path);
  }

  // The stored reversal of the section into *record ("" when there is none); Rdat_Read's result.
  static int ReadRecord(const std::string& section, std::string* record) {
    std::vector<uint8_t> out(16384);
    const int n = Rdat_Read(section.c_str(), out.data(), static_cast<int>(out.size()));
    *record = n > 0 ? std::string(out.begin(), out.begin() + n) : "";
    return n;
  }
  // The stored reversal of the section, or "<none>".
  static std::string Record(const std::string& section) {
    std::string record;
    return ReadRecord(section, &record) < 0 ? "<none>" : record;
  }
  static void StoreRecord(const std::string& section, const std::string& record) {
    ASSERT_GT(Rdat_Write(section.c_str(), reinterpret_cast<const uint8_t*>(record.data()),
                         static_cast<int>(record.size())),
              0);
  }
  // Arms a stored reversal of the section as a request would.
  static void ArmRecord(const std::string& section, const std::string& record) {
    StoreRecord(section, record);
    SetIni(section, "RFLAG", "Y");
  }

 private:
  LogSecrets secrets_;
};

}  // namespace vork::test
