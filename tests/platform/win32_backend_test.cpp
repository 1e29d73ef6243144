// What the Win32 backend adds to the platform interface's contracts: registry texts read the same
// whether their writer stored the NUL, the atomic replace waits out a brief sharing violation
// and gives up on a lasting one without leaving its temporary file, a refused connect fails
// instead of waiting out its time, and folder listings carry "." and "..".
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/home.h"
#include "support/link_env.h"

namespace vork {
namespace {

namespace fs = std::filesystem;
using platform::RegStatus;
using test::HomeTest;

class Win32Backend : public HomeTest {};

TEST_F(Win32Backend, RegistryTextReadsTheSameWithOrWithoutItsStoredNul) {
  ASSERT_EQ(platform::Registry_CreateKey("Software\\Vork Test\\Texts"), RegStatus::kOk);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Vork Test\\Texts", 0, KEY_SET_VALUE, &key),
            ERROR_SUCCESS);
  const char text[] = "TERMINAL 7012";
  RegSetValueExA(key, "with nul", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
  RegSetValueExA(key, "without nul", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text - 1);
  RegCloseKey(key);
  for (const char* name : {"with nul", "WITHOUT NUL"}) {
    char buf[32] = {};
    uint32_t type = 0;
    size_t size = 0;
    ASSERT_EQ(platform::Registry_QueryValue("software\\VORK TEST\\texts", name, buf, sizeof buf, &type, &size),
              RegStatus::kOk)
        << name;
    EXPECT_EQ(type, platform::kRegSz);
    EXPECT_EQ(std::string(buf, size), "TERMINAL 7012") << name;
    // A capacity of exactly the text's length holds it; one less does not.
    EXPECT_EQ(platform::Registry_QueryValue("Software\\Vork Test\\Texts", name, buf, size, &type, &size),
              RegStatus::kOk);
    EXPECT_EQ(platform::Registry_QueryValue("Software\\Vork Test\\Texts", name, buf, size - 1, &type, &size),
              RegStatus::kTooLarge);
    EXPECT_EQ(size, sizeof text - 1);
  }
  // Binary values keep every byte, a final zero too.
  const uint8_t bytes[] = {1, 0, 2, 0};
  ASSERT_EQ(platform::Registry_SetValue("Software\\Vork Test\\Texts", "bin", platform::kRegBinary, bytes,
                                        sizeof bytes),
            RegStatus::kOk);
  uint8_t back[8] = {};
  size_t size = 0;
  ASSERT_EQ(platform::Registry_QueryValue("Software\\Vork Test\\Texts", "bin", back, sizeof back, nullptr, &size),
            RegStatus::kOk);
  EXPECT_EQ(size, sizeof bytes);
}

TEST_F(Win32Backend, RegistryKeysNamesAndResults) {
  EXPECT_EQ(platform::Registry_OpenKey("Software\\Nowhere"), RegStatus::kNoKey);
  ASSERT_EQ(platform::Registry_CreateKey("\\Software\\\\Vork Test\\Parent\\Child One\\"), RegStatus::kOk);
  ASSERT_EQ(platform::Registry_CreateKey("Software\\Vork Test\\Parent\\Child Two"), RegStatus::kOk);
  std::vector<std::string> subkeys;
  ASSERT_EQ(platform::Registry_EnumSubkeys("Software\\Vork Test\\Parent", subkeys), RegStatus::kOk);
  EXPECT_EQ(subkeys, (std::vector<std::string>{"Child One", "Child Two"}));
  // Not recursive: a key with subkeys stays.
  EXPECT_EQ(platform::Registry_DeleteKey("Software\\Vork Test\\Parent"), RegStatus::kIoError);
  EXPECT_EQ(platform::Registry_DeleteKey("Software\\Vork Test\\Parent\\CHILD ONE"), RegStatus::kOk);
  EXPECT_EQ(platform::Registry_DeleteKey("Software\\Vork Test\\Parent\\Child One"), RegStatus::kNoKey);
  EXPECT_EQ(platform::Registry_DeleteValue("Software\\Vork Test\\Parent", "none"), RegStatus::kNoValue);
  EXPECT_EQ(platform::Registry_SetValue("Software\\Nowhere", "v", platform::kRegSz, "x", 1), RegStatus::kNoKey);
  EXPECT_EQ(platform::Registry_CreateKey("Software\\" + std::string(256, 'k')), RegStatus::kBadName);
  uint32_t type = 0;
  size_t size = 0;
  char buf[4];
  EXPECT_EQ(platform::Registry_QueryValue("Software\\Vork Test\\Parent", "none", buf, sizeof buf, &type, &size),
            RegStatus::kNoValue);
}

// Holds the file open without sharing its deletion, as a scanner or another program may.
class Holder {
 public:
  explicit Holder(const std::string& path)
      : h_(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~Holder() { Release(); }
  bool held() const { return h_ != INVALID_HANDLE_VALUE; }
  void Release() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_;
};

TEST_F(Win32Backend, AtomicReplaceWaitsOutABriefSharingViolation) {
  const std::string path = home_->root() + "\\vork.ini";
  test::WriteFileText(path, "old");
  Holder holder(path);
  ASSERT_TRUE(holder.held());
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    holder.Release();
  });
  EXPECT_TRUE(platform::File_WriteAtomic(path, "new", 3));
  release.join();
  EXPECT_EQ(test::ReadFileText(path), "new");
}

TEST_F(Win32Backend, AtomicReplaceThatStaysBlockedFailsAndLeavesTheFileAndNoTemporary) {
  const std::string path = home_->root() + "\\vork.ini";
  test::WriteFileText(path, "old");
  {
    Holder holder(path);
    ASSERT_TRUE(holder.held());
    EXPECT_FALSE(platform::File_WriteAtomic(path, "new", 3));
  }
  EXPECT_EQ(test::ReadFileText(path), "old");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(home_->root())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"cwd", "home", "vork.ini"}));
}

TEST_F(Win32Backend, RefusedConnectFailsInsteadOfTimingOut) {
  ASSERT_TRUE(platform::Socket_Startup());
  const int port = test::ClosedLoopbackPort();
  const int s = platform::Socket_Create();
  ASSERT_NE(s, -1);
  EXPECT_EQ(platform::Socket_Connect(s, "127.0.0.1", static_cast<uint16_t>(port), 10000),
            platform::ConnectStatus::kFailed);
  platform::Socket_Close(s);
}

TEST_F(Win32Backend, FolderListingHoldsTheDotEntriesAndFolderFlags) {
  const std::string folder = home_->root() + "\\list";
  ASSERT_TRUE(platform::Dir_Create(folder));
  ASSERT_TRUE(platform::Dir_Create(folder + "\\sub"));
  test::WriteFileText(folder + "\\file.txt", "x");
  std::vector<platform::DirEntry> entries;
  ASSERT_TRUE(platform::Dir_List(folder, entries));
  std::map<std::string, bool> seen;
  for (const auto& e : entries) seen[e.name] = e.is_dir;
  EXPECT_EQ(seen, (std::map<std::string, bool>{{".", true}, {"..", true}, {"file.txt", false}, {"sub", true}}));
  EXPECT_FALSE(platform::Dir_List(folder + "\\missing", entries));
}

}  // namespace
}  // namespace vork
