// What the data folder and the registry keep when a POS process is killed, the power goes or
// several POS processes work at once: temporaries of killed writers, flushed folders, profile
// writers in several processes and threads, whole log lines, readers that never block.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/hooks.h"
#include "platform/platform.h"
#include "state/state.h"
#include "support/home.h"
#include "support/kept_writers.h"
#include "support/process.h"

namespace vork {
namespace {
namespace fs = std::filesystem;
using test::DataFolderTest;
using test::HomeTest;
using test::LiveChild;
using test::ReadFileText;
using test::RunInChild;
using test::WriteFileText;

constexpr char kRegKey[] = "SOFTWARE\\VORK\\PosInfo";

class KeptFiles : public DataFolderTest {
 protected:
  void TearDown() override {
    platform::hooks::SetFolderSyncObserver(nullptr);
    HomeTest::TearDown();
  }
  std::string Data() const { return Paths().data_folder; }
  std::string RegFolder() const { return home_->registry_root() + "/ksoftware/kvork/kposinfo"; }

  // The writers of the library that replace a file, with the folder they write into and the
  // file they replace.
  struct Writer {
    const char* name;
    std::string folder;  // without a trailing '/'
    std::string file;    // the name of the file in the folder
    std::function<bool(const char* value)> write;
  };
  std::vector<Writer> Writers() const {
    const std::string data = Data().substr(0, Data().size() - 1);
    const std::string ini = Paths().ini_path;
    const std::string trno = Data() + "TRNOR1400.ini";
    return {
        {"ReversalRecord", data, "rdatR1400.dat",
         [](const char* v) {
           return Rdat_Write("R1400", reinterpret_cast<const uint8_t*>(v),
                             static_cast<int>(std::strlen(v))) > 0;
         }},
        {"Profile", data, "vork.ini",
         [ini](const char* v) { return platform::Profile_WriteString("VORK", "MSGNO", v, ini); }},
        {"TrnoFile", data, "TRNOR1400.ini",
         [trno](const char* v) { return platform::Profile_WriteString("TRNO", "NO", v, trno); }},
        {"RegistryValue", RegFolder(), "vposcd",
         [](const char* v) {
           return Reg_WriteValue(RegRoot::kCurrentUser, kRegKey, "POSCD", 1, v, nullptr, 0, 0) == 0;
         }},
    };
  }
};

// A temporary entry named as the writers name theirs, made by the calling process.
std::string OwnTemporary(const std::string& folder, const std::string& stem, bool as_folder) {
  std::string path = folder + "/." + stem + std::to_string(getpid()) + "-7";
  if (as_folder) {
    fs::create_directory(path);
    WriteFileText(path + "/=name", "X");
  } else {
    WriteFileText(path, "0034A1B2C3D4E5F60718293A4B5C6D7E8F90");
  }
  return path;
}

TEST_F(KeptFiles, TemporariesOfAKilledWriterGoWithTheNextWriteThereAndLiveOnesStay) {
  for (const Writer& w : Writers()) {
    SCOPED_TRACE(w.name);
    ASSERT_TRUE(w.write("first"));
    const std::string stem = w.file + ".tmp-";
    LiveChild killed([&] { OwnTemporary(w.folder, stem, false); });
    LiveChild live([&] { OwnTemporary(w.folder, stem, false); });
    const std::string killed_file = w.folder + "/." + stem + std::to_string(killed.pid()) + "-7";
    const std::string live_file = w.folder + "/." + stem + std::to_string(live.pid()) + "-7";
    ASSERT_TRUE(fs::exists(killed_file));
    ASSERT_TRUE(fs::exists(live_file));
    killed.Kill();
    WriteFileText(w.folder + "/.keep", "");  // not a writer's temporary: stays

    ASSERT_TRUE(w.write("second"));
    EXPECT_FALSE(fs::exists(killed_file));
    EXPECT_TRUE(fs::exists(live_file)) << "a live writer's file was pulled away";
    EXPECT_TRUE(fs::exists(w.folder + "/.keep"));

    live.Kill();
    ASSERT_TRUE(w.write("third"));
    EXPECT_FALSE(fs::exists(live_file));
  }
}

TEST_F(KeptFiles, KeyFoldersOfAKilledRegistryWriterGoWithTheNextWriteThere) {
  ASSERT_EQ(Reg_WriteValue(RegRoot::kCurrentUser, kRegKey, "POSCD", 1, "x", nullptr, 0, 0), 0);
  const std::string parent = home_->registry_root() + "/ksoftware/kvork";
  // A process killed while it made a subkey (".new-") and one killed while it deleted one
  // (".del-", values still inside); a live one in the middle of making a subkey.
  LiveChild killed([&] {
    OwnTemporary(parent, "new-", true);
    std::string del = OwnTemporary(parent, "del-", true);
    WriteFileText(del + "/vcard", "card data");
  });
  const std::string killed_id = std::to_string(killed.pid());
  LiveChild live([&] { OwnTemporary(parent, "new-", true); });
  const std::string live_new = parent + "/.new-" + std::to_string(live.pid()) + "-7";
  killed.Kill();

  ASSERT_EQ(Reg_WriteValue(RegRoot::kCurrentUser, "SOFTWARE\\VORK\\ShopInfo", "A", 1, "1", nullptr,
                           0, 0),
            0);
  EXPECT_FALSE(fs::exists(parent + "/.new-" + killed_id + "-7"));
  EXPECT_FALSE(fs::exists(parent + "/.del-" + killed_id + "-7"));
  EXPECT_TRUE(fs::exists(live_new + "/=name"));
  std::vector<std::string> subkeys;
  ASSERT_EQ(platform::Registry_EnumSubkeys("SOFTWARE\\VORK", subkeys), platform::RegStatus::kOk);
  EXPECT_EQ(subkeys, (std::vector<std::string>{"PosInfo", "ShopInfo"}));
}

TEST_F(KeptFiles, EachReplaceAndDeleteFlushesItsFolderOnceTheNewNameIsThere) {
  for (const Writer& w : Writers()) {
    SCOPED_TRACE(w.name);
    ASSERT_TRUE(w.write("old"));
    std::vector<std::string> flushed;
    const std::string target = w.folder + "/" + w.file;
    const std::string before = ReadFileText(target);
    bool replaced_when_flushed = false;
    platform::hooks::SetFolderSyncObserver([&](const std::string& folder) {
      flushed.push_back(folder);
      replaced_when_flushed = ReadFileText(target) != before;
    });
    ASSERT_TRUE(w.write("new"));
    platform::hooks::SetFolderSyncObserver(nullptr);
    EXPECT_EQ(flushed, std::vector<std::string>{w.folder});
    EXPECT_TRUE(replaced_when_flushed) << "the folder was flushed before the rename";
  }
  std::vector<std::string> flushed;
  platform::hooks::SetFolderSyncObserver([&](const std::string& f) { flushed.push_back(f); });
  ASSERT_TRUE(Rdat_Delete("R1400"));
  EXPECT_EQ(flushed, std::vector<std::string>{Data().substr(0, Data().size() - 1)});
  // A new registry key: its folder (with its name file) once it is in place in its parent.
  flushed.clear();
  ASSERT_EQ(Reg_WriteValue(RegRoot::kCurrentUser, "SOFTWARE\\VORK\\ShopInfo", "A", 1, "1", nullptr,
                           0, 0),
            0);
  const std::string parent = home_->registry_root() + "/ksoftware/kvork";
  EXPECT_NE(std::find(flushed.begin(), flushed.end(), parent), flushed.end());
  EXPECT_EQ(flushed.back(), parent + "/kshopinfo");
}

TEST_F(KeptFiles, ProfileWritersInSeveralProcessesAndThreadsLoseNoKey) {
  constexpr int kProcesses = 3;
  constexpr int kThreads = 2;
  constexpr int kKeys = 30;
  const std::string ini = Paths().ini_path;
  const std::vector<int> codes = test::RunInChildren(
      kProcesses, [&](int p) { return test::WriteProfileKeys(ini, p, kThreads, kKeys) ? 0 : 1; });
  EXPECT_EQ(codes, std::vector<int>(kProcesses, 0));
  EXPECT_EQ(test::LostProfileKeys(ini, kProcesses, kThreads, kKeys), 0)
      << "of " << 2 * kProcesses * kThreads * kKeys << " keys";
}

TEST_F(KeptFiles, LogLinesOfSeveralProcessesStayWhole) {
  constexpr int kProcesses = 4;
  constexpr int kLines = 150;
  const std::string filler(3000, 'f');
  const std::vector<int> codes = test::RunInChildren(kProcesses, [&](int p) {
    for (int i = 0; i < kLines; ++i) Log_Write("[TEST]%d:%d:%s:end", p, i, filler.c_str());
    return 0;
  });
  ASSERT_EQ(codes, std::vector<int>(kProcesses, 0));
  test::ExpectWholeLogLines(LogLines(), kProcesses, kLines, filler);
}

// ---------------------------------------------------------------- readers

// Every reader of a file the library keeps, on a path that a FIFO or a folder took: each comes
// back at once with its path's result for a missing file (a FIFO would hold a blocking open for
// ever, here until the child is killed).
TEST_F(KeptFiles, ReadersOfAFifoOrAFolderReturnAtOnceWithTheirMissingFileResult) {
  struct Reader {
    const char* name;
    std::string path;
    std::function<int()> read;  // 0 when the reader gave its missing-file result
  };
  const std::vector<Reader> readers = {
      {"ReversalRecord", Data() + "rdatR1.dat",
       [] {
         uint8_t out[64];
         return Rdat_Read("R1", out, sizeof out) == -1 ? 0 : 1;
       }},
      {"EncData", Data() + "encdata.dat",
       [] {
         uint8_t out[64];
         return EncData_Read(out, sizeof out, "0123456789ABCDEF") == -1 ? 0 : 1;
       }},
      {"Profile", Paths().ini_path,
       [] {
         char out[kIniReadCapacity];
         return Ini_ReadString("VORK", "MSGNO", Paths().ini_path, out) == 0 ? 0 : 1;
       }},
      {"RegistryValue", home_->registry_root() + "/ksoftware/kvork/kposinfo/vposcd",
       [] {
         char out[64];
         return Reg_ReadValue(RegRoot::kCurrentUser, kRegKey, "POSCD", out, sizeof out) == -1 ? 0 : 1;
       }},
  };
  ASSERT_EQ(platform::Registry_CreateKey(kRegKey), platform::RegStatus::kOk);
  for (const Reader& r : readers) {
    for (bool fifo : {true, false}) {
      SCOPED_TRACE(std::string(r.name) + (fifo ? " FIFO" : " folder"));
      fs::remove_all(r.path);
      if (fifo) {
        ASSERT_EQ(mkfifo(r.path.c_str(), 0600), 0);
      } else {
        fs::create_directory(r.path);
      }
      EXPECT_EQ(RunInChild(r.read, 10000), 0);
      fs::remove_all(r.path);
    }
  }
}

}  // namespace
}  // namespace vork
