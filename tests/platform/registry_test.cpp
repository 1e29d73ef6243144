// The registry store: values, keys and names through the platform interface (on both systems:
// the POSIX store, and Windows' own registry), then the POSIX store's tree on disk and a second
// process.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/home.h"

namespace vork::platform {
namespace {
namespace fs = std::filesystem;
using test::HomeTest;

class Registry : public HomeTest {
 protected:
  static void Put(const std::string& key, const std::string& name, uint32_t type,
                  const std::vector<uint8_t>& data) {
    ASSERT_EQ(Registry_CreateKey(key), RegStatus::kOk) << key;
    ASSERT_EQ(Registry_SetValue(key, name, type, data.data(), data.size()), RegStatus::kOk)
        << key << " / " << name;
  }
  struct Got {
    RegStatus status;
    uint32_t type;
    std::vector<uint8_t> data;
  };
  static Got Get(const std::string& key, const std::string& name, size_t cap = 4096) {
    std::vector<uint8_t> buf(cap);
    Got g{RegStatus::kIoError, 0, {}};
    size_t size = 0;
    g.status = Registry_QueryValue(key, name, buf.data(), cap, &g.type, &size);
    if (g.status == RegStatus::kOk) g.data.assign(buf.begin(), buf.begin() + size);
    return g;
  }
#if !defined(_WIN32)
  // Every entry of the test's world outside its home and cwd, relative to the root.
  std::vector<std::string> EntriesOutsideTheRegistry() const {
    std::vector<std::string> out;
    std::string reg = home_->registry_root();
    for (const auto& e : fs::recursive_directory_iterator(home_->root())) {
      std::string p = e.path().string();
      if (p.rfind(reg, 0) == 0 || p.rfind(home_->home(), 0) == 0 || p.rfind(home_->cwd(), 0) == 0)
        continue;
      if (p == home_->root() + "/config" || p == home_->root() + "/config/vork") continue;
      out.push_back(p);
    }
    return out;
  }
#endif
};

// Since 7 is odd, the bytes run through all 256 values before they repeat, starting 3, 10, 17. A
// lost, shifted or altered byte therefore shows in the comparison.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + 3);
  return v;
}

TEST_F(Registry, TypesAndExactByteCountsRoundTrip) {
  struct {
    const char* name;
    uint32_t type;
    std::vector<uint8_t> data;
  } cases[] = {
      {"TID", kRegSz, test::Bytes("1234567890")},  // a text stored without its NUL
      {"EMPTY", kRegBinary, {}},
      {"PUBLIC KEY", kRegBinary, Pattern(1024)},
      {"ZEROS", kRegBinary, {0, 0, 0}},
      {"KEY_LENGTH", kRegDword, {0x00, 0x04, 0x00, 0x00}},
      {"ODD TYPE", 7, test::Bytes("a\0b")},
  };
  const std::string key = "SOFTWARE\\DOV_ODU_VEZOZARU\\1400";
  // All values are written before the first is read, so one that overwrote another would be
  // noticed.
  for (const auto& c : cases) Put(key, c.name, c.type, c.data);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Got g = Get(key, c.name);
    ASSERT_EQ(g.status, RegStatus::kOk);
    EXPECT_EQ(g.type, c.type);
    EXPECT_EQ(g.data, c.data);
  }
  // Overwriting keeps only the new bytes.
  Put(key, "TID", kRegSz, test::Bytes("12"));
  EXPECT_EQ(Get(key, "TID").data, test::Bytes("12"));
}

TEST_F(Registry, ValueLargerThanTheBufferReportsItsSizeAndWritesNothing) {
  Put("K", "V", kRegBinary, Pattern(20));
  uint8_t buf[16];
  std::memset(buf, 0x5A, sizeof buf);
  size_t size = 0;
  uint32_t type = 99;
  EXPECT_EQ(Registry_QueryValue("K", "V", buf, sizeof buf, &type, &size), RegStatus::kTooLarge);
  EXPECT_EQ(size, 20u);
  for (uint8_t b : buf) EXPECT_EQ(b, 0x5A);
  // With no buffer and no place for the type, the call still works as a question for the size.
  EXPECT_EQ(Registry_QueryValue("K", "V", nullptr, 0, nullptr, &size), RegStatus::kTooLarge);
  // A buffer of exactly 20 bytes is large enough.
  EXPECT_EQ(Get("K", "V", 20).data, Pattern(20));
}

TEST_F(Registry, NamesIgnoreCaseAndKeepTheirSpelling) {
  ASSERT_EQ(Registry_CreateKey("Software\\Vork\\ShopInfo"), RegStatus::kOk);
  ASSERT_EQ(Registry_CreateKey("SOFTWARE\\VORK\\posinfo"), RegStatus::kOk);
  // Goes into the existing ShopInfo key. The spelling used here must not replace the first one,
  // which the listing below checks.
  ASSERT_EQ(Registry_CreateKey("software\\vork\\SHOPINFO\\0123456"), RegStatus::kOk);
  EXPECT_EQ(Registry_OpenKey("SOFTWARE\\vork\\shopinfo"), RegStatus::kOk);
  std::vector<std::string> names;
  ASSERT_EQ(Registry_EnumSubkeys("software\\VORK", names), RegStatus::kOk);
  // The order ignores case: by plain byte values the capital S would come before the small p.
  EXPECT_EQ(names, (std::vector<std::string>{"posinfo", "ShopInfo"}));
  // The empty path stands for the root, so this lists the top-level keys.
  ASSERT_EQ(Registry_EnumSubkeys("", names), RegStatus::kOk);
  EXPECT_EQ(names, (std::vector<std::string>{"Software"}));

  Put("Software\\Vork\\PosInfo", "ModVer", kRegSz, test::Bytes("010203"));
  EXPECT_EQ(Get("SOFTWARE\\VORK\\POSINFO", "MODVER").data, test::Bytes("010203"));
  // A different spelling must replace the value and not add a second one beside it.
  Put("software\\vork\\posinfo", "MODVER", kRegSz, test::Bytes("040506"));
  EXPECT_EQ(Get("Software\\Vork\\PosInfo", "modver").data, test::Bytes("040506"));
}

TEST_F(Registry, EmptyPathComponentsAreIgnored) {
  Put("\\SHOP\\\\VORK\\", "V", kRegSz, test::Bytes("x"));
  EXPECT_EQ(Get("SHOP\\VORK", "V").data, test::Bytes("x"));
  std::vector<std::string> names;
  ASSERT_EQ(Registry_EnumSubkeys("SHOP", names), RegStatus::kOk);
  EXPECT_EQ(names, (std::vector<std::string>{"VORK"}));
}

TEST_F(Registry, ValueNamesHoldBlanksAndBackslashes) {
  Put("K", "Data Option", kRegSz, test::Bytes("R"));
  Put("K", "a\\b", kRegSz, test::Bytes("slash"));
  // The empty name is a valid value name of its own, not an error.
  Put("K", "", kRegSz, test::Bytes("default"));
  EXPECT_EQ(Get("K", "data option").data, test::Bytes("R"));
  EXPECT_EQ(Get("K", "A\\B").data, test::Bytes("slash"));
  EXPECT_EQ(Get("K", "").data, test::Bytes("default"));
  // Only key paths are split at backslashes. The value a\b is one name, so there is nothing called
  // a.
  EXPECT_EQ(Get("K", "a").status, RegStatus::kNoValue);
  std::vector<std::string> names;
  ASSERT_EQ(Registry_EnumSubkeys("K", names), RegStatus::kOk);
  EXPECT_TRUE(names.empty());  // a backslash in a value name makes no key
}

TEST_F(Registry, AValueAndASubkeyOfOneNameDoNotMeet) {
  ASSERT_EQ(Registry_CreateKey("K\\X"), RegStatus::kOk);
  Put("K", "X", kRegSz, test::Bytes("value"));
  Put("K\\X", "X", kRegSz, test::Bytes("inner"));
  EXPECT_EQ(Get("K", "X").data, test::Bytes("value"));
  EXPECT_EQ(Get("K\\X", "X").data, test::Bytes("inner"));
  // Deleting the value must leave the key of the same name, and what is in it, alone.
  EXPECT_EQ(Registry_DeleteValue("K", "X"), RegStatus::kOk);
  EXPECT_EQ(Registry_OpenKey("K\\X"), RegStatus::kOk);
  EXPECT_EQ(Get("K\\X", "X").data, test::Bytes("inner"));
}

TEST_F(Registry, HostileNamesStayInsideTheTree) {
  const std::string hostile[] = {
      "..", ".", "/", "/etc", "../../escape", "a/../../b", std::string("\x01\n\x7f", 3),
      "=name", "%2e%2e", ".tmp-1-1", "k", "v", "~", std::string("\xB5\xBF", 2),
  };
  for (const std::string& name : hostile) {
    SCOPED_TRACE(test::ToHex(test::Bytes(name)));
    Put("Outer\\" + name, name, kRegSz, test::Bytes("in " + name));
    Put("Outer", name, kRegBinary, test::Bytes("v " + name));
  }
  for (const std::string& name : hostile) {
    SCOPED_TRACE(test::ToHex(test::Bytes(name)));
    EXPECT_EQ(Get("Outer\\" + name, name).data, test::Bytes("in " + name));
    EXPECT_EQ(Get("outer", name).data, test::Bytes("v " + name));
  }
  std::vector<std::string> names;
  ASSERT_EQ(Registry_EnumSubkeys("Outer", names), RegStatus::kOk);
  // "/etc" and "../../escape" hold no backslash: each is one key name.
  EXPECT_EQ(names.size(), std::size(hostile));
#if !defined(_WIN32)
  EXPECT_TRUE(EntriesOutsideTheRegistry().empty());
  // On disk: "=name" files, "k"/"v" entries of plain characters, nothing else.
  for (const auto& e : fs::recursive_directory_iterator(home_->registry_root())) {
    std::string n = e.path().filename().string();
    SCOPED_TRACE(e.path().string());
    if (n == "=name") {
      EXPECT_TRUE(e.is_regular_file());
      continue;
    }
    ASSERT_FALSE(n.empty());
    EXPECT_TRUE(n[0] == 'k' ? e.is_directory() : n[0] == 'v' && e.is_regular_file());
    EXPECT_EQ(n.find_first_not_of("kvabcdefghijklmnopqrstuvwxyz0123456789-_%ABCDEF~"),
              std::string::npos);
  }
#endif
}

TEST_F(Registry, OverlongNamesAreRefusedAndLongOnesStored) {
  EXPECT_EQ(Registry_CreateKey("K\\" + std::string(256, 'n')), RegStatus::kBadName);
  EXPECT_EQ(Registry_OpenKey("K\\" + std::string(256, 'n')), RegStatus::kBadName);
  ASSERT_EQ(Registry_CreateKey("K"), RegStatus::kOk);
  uint8_t b = 1;
  EXPECT_EQ(Registry_SetValue("K", std::string(16384, 'v'), kRegBinary, &b, 1),
            RegStatus::kBadName);
  EXPECT_EQ(Registry_SetValue("K", "big", kRegBinary, Pattern((1u << 20) + 1).data(),
                              (1u << 20) + 1),
            RegStatus::kTooLarge);

  // Names whose encoding is long: 255 dots, and two names alike in their first 200 bytes.
  std::string dots(255, '.');
  std::string long_a = std::string(200, '#') + "a";
  std::string long_b = std::string(200, '#') + "b";
  Put("K\\" + dots, long_a, kRegSz, test::Bytes("A"));
  Put("K\\" + dots, long_b, kRegSz, test::Bytes("B"));
  Put("K\\" + dots, std::string(16383, '/'), kRegSz, test::Bytes("C"));
  EXPECT_EQ(Get("K\\" + dots, long_a).data, test::Bytes("A"));
  EXPECT_EQ(Get("K\\" + dots, long_b).data, test::Bytes("B"));
  EXPECT_EQ(Get("K\\" + dots, std::string(16383, '/')).data, test::Bytes("C"));
  std::vector<std::string> names;
  ASSERT_EQ(Registry_EnumSubkeys("K", names), RegStatus::kOk);
  EXPECT_EQ(names, (std::vector<std::string>{dots}));
#if !defined(_WIN32)
  for (const auto& e : fs::recursive_directory_iterator(home_->registry_root())) {
    EXPECT_LE(e.path().filename().string().size(), 98u);
  }
  EXPECT_TRUE(EntriesOutsideTheRegistry().empty());
#endif
}

TEST_F(Registry, DeleteKeyWithASubkeyFailsAndTheKeyStays) {
  Put("A", "V", kRegSz, test::Bytes("kept"));
  ASSERT_EQ(Registry_CreateKey("A\\B"), RegStatus::kOk);
  EXPECT_EQ(Registry_DeleteKey("A"), RegStatus::kIoError);
  EXPECT_EQ(Get("A", "V").data, test::Bytes("kept"));
  EXPECT_EQ(Registry_OpenKey("A\\B"), RegStatus::kOk);

  Put("A\\B", "W", kRegSz, test::Bytes("gone"));
  EXPECT_EQ(Registry_DeleteKey("a\\b"), RegStatus::kOk);
  EXPECT_EQ(Registry_OpenKey("A\\B"), RegStatus::kNoKey);
  EXPECT_EQ(Get("A\\B", "W").status, RegStatus::kNoKey);
  EXPECT_EQ(Registry_DeleteKey("A\\B"), RegStatus::kNoKey);
  EXPECT_EQ(Registry_DeleteKey("A"), RegStatus::kOk);
  EXPECT_EQ(Registry_DeleteKey(""), RegStatus::kIoError);  // HKEY_CURRENT_USER itself
#if !defined(_WIN32)
  // Nothing of the deleted keys is left on disk.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(home_->registry_root())) {
    left.push_back(e.path().filename().string());
  }
  EXPECT_TRUE(left.empty());
#endif
}

TEST_F(Registry, MissingValuesAndKeys) {
  ASSERT_EQ(Registry_CreateKey("A"), RegStatus::kOk);
  EXPECT_EQ(Registry_DeleteValue("A", "none"), RegStatus::kNoValue);
  EXPECT_EQ(Registry_DeleteValue("B", "none"), RegStatus::kNoKey);
  EXPECT_EQ(Get("A", "none").status, RegStatus::kNoValue);
  EXPECT_EQ(Get("B", "none").status, RegStatus::kNoKey);
  EXPECT_EQ(Registry_OpenKey("B"), RegStatus::kNoKey);
  uint8_t b = 0;
  EXPECT_EQ(Registry_SetValue("B", "V", kRegBinary, &b, 1), RegStatus::kNoKey);
  std::vector<std::string> names{"stale"};
  EXPECT_EQ(Registry_EnumSubkeys("B", names), RegStatus::kNoKey);
  EXPECT_TRUE(names.empty());
  Put("A", "V", kRegSz, test::Bytes("x"));
  EXPECT_EQ(Registry_DeleteValue("a", "v"), RegStatus::kOk);
  EXPECT_EQ(Get("A", "V").status, RegStatus::kNoValue);
}

// ---------------------------------------------------------------- the POSIX store itself
#if !defined(_WIN32)
TEST_F(Registry, DamagedValueFileIsAnErrorNotACrash) {
  Put("A", "V", kRegBinary, Pattern(64));
  std::string file = home_->registry_root() + "/ka/vv";
  ASSERT_TRUE(fs::exists(file));
  for (uintmax_t size : {uintmax_t{70}, uintmax_t{3}, uintmax_t{0}}) {
    fs::resize_file(file, size);
    EXPECT_EQ(Get("A", "V").status, RegStatus::kIoError) << size;
  }
}

TEST_F(Registry, RootFollowsTheEnvironmentOnEveryCall) {
  Put("A", "V", kRegSz, test::Bytes("first"));
  EXPECT_TRUE(fs::is_directory(home_->registry_root() + "/ka"));
  fs::perms perms = fs::status(home_->registry_root()).permissions();
  // Masked to the permission bits, the mode must equal 0700 exactly, so any right for group or
  // others fails.
  EXPECT_TRUE((perms & fs::perms::all) == fs::perms::owner_all);  // the user's own

  std::string other = home_->root() + "/other";
  setenv("XDG_CONFIG_HOME", other.c_str(), 1);
  // The same process now sees another root, so the store must not remember the first one.
  EXPECT_EQ(Registry_OpenKey("A"), RegStatus::kNoKey);
  Put("A", "V", kRegSz, test::Bytes("second"));
  EXPECT_TRUE(fs::is_directory(other + "/vork/registry/ka"));

  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(Registry_OpenKey("A"), RegStatus::kNoKey);
  Put("A", "V", kRegSz, test::Bytes("third"));
  EXPECT_TRUE(fs::is_directory(home_->home() + "/.config/vork/registry/ka"));

  setenv("XDG_CONFIG_HOME", "relative/path", 1);  // not absolute: ignored
  // Falls back to the folder below home, as if the variable were not set.
  EXPECT_EQ(Get("A", "V").data, test::Bytes("third"));
  setenv("XDG_CONFIG_HOME", (home_->root() + "/config").c_str(), 1);
  // The first tree was left as it was, so its value is found again.
  EXPECT_EQ(Get("A", "V").data, test::Bytes("first"));
}

// ---------------------------------------------------------------- a second process

// Runs body in a child process; the child's exit code is body's result.
int InChild(int (*body)()) {
  pid_t pid = fork();
  // _exit keeps the child from going on with the remaining tests and from flushing output buffers
  // copied from the parent.
  if (pid == 0) _exit(body());
  int status = 0;
  // A child ended by a signal has no exit code; -1 keeps it apart from the codes the bodies
  // return.
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// InChild takes a plain function pointer, so the lambdas passed to it cannot capture. The key
// therefore stands outside the tests.
const char kSharedKey[] = "SOFTWARE\\DOV_ODU_VEZOZARU\\1400\\DATA\\01";

TEST_F(Registry, ValueWrittenByAChildIsReadByTheParent) {
  // A failed check inside the child would not reach the parent's test result, so each failing step
  // has its own exit code.
  int rc = InChild([]() -> int {
    if (Registry_CreateKey(kSharedKey) != RegStatus::kOk) return 1;
    std::vector<uint8_t> data = Pattern(128);
    return Registry_SetValue(kSharedKey, "CRYPT_KEY", kRegBinary, data.data(), data.size()) ==
                   RegStatus::kOk
               ? 0
               : 2;
  });
  ASSERT_EQ(rc, 0);
  Got g = Get(kSharedKey, "crypt_key");
  ASSERT_EQ(g.status, RegStatus::kOk);
  EXPECT_EQ(g.type, kRegBinary);
  EXPECT_EQ(g.data, Pattern(128));
}

TEST_F(Registry, ValueWrittenByTheParentIsReadByAChild) {
  Put(kSharedKey, "CARD_NO", kRegSz, test::Bytes("9410000000000001"));
  int rc = InChild([]() -> int {
    Got g = Get(kSharedKey, "CARD_NO");
    if (g.status != RegStatus::kOk) return 1;
    if (g.type != kRegSz || g.data != test::Bytes("9410000000000001")) return 2;
    // The child deletes the value after checking it. The parent's next read must then find
    // nothing, which rules out a copy remembered from its own write.
    return Registry_DeleteValue(kSharedKey, "CARD_NO") == RegStatus::kOk ? 0 : 3;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Get(kSharedKey, "CARD_NO").status, RegStatus::kNoValue);
}

TEST_F(Registry, ReaderNeverSeesATornValueWhileAnotherProcessWrites) {
  // The two values differ in length and in each byte, so a mix of both, or one cut short, equals
  // neither.
  const std::vector<uint8_t> a(1000, 'a');
  const std::vector<uint8_t> b(700, 'b');
  // Written before the fork, so the reader does not fail merely because the writer has not
  // started.
  Put(kSharedKey, "CRYPTO_DATA", kRegBinary, b);
  pid_t pid = fork();
  if (pid == 0) {
    for (int i = 0; i < 300; ++i) {
      const std::vector<uint8_t>& v = (i % 2 == 0) ? a : b;
      if (Registry_SetValue(kSharedKey, "CRYPTO_DATA", kRegBinary, v.data(), v.size()) !=
          RegStatus::kOk) {
        _exit(1);
      }
    }
    _exit(0);
  }
  ASSERT_GT(pid, 0);
  int reads = 0, torn = 0;
  int status = 0;
  for (;;) {
    // Asked before the read, so the last read comes after the child has ended, and there is one
    // read even if the child is very quick. WNOHANG returns 0 while the child runs.
    bool done = waitpid(pid, &status, WNOHANG) == pid;
    Got g = Get(kSharedKey, "CRYPTO_DATA", 2048);
    ++reads;
    if (g.status != RegStatus::kOk || (g.data != a && g.data != b)) ++torn;
    if (done) break;
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  // The last pass, i = 299, is odd and writes b.
  EXPECT_EQ(Get(kSharedKey, "CRYPTO_DATA", 2048).data, b);
}

TEST_F(Registry, TwoProcessesCreatingOneKeyShareIt) {
  pid_t pid = fork();
  if (pid == 0) {
    for (int i = 0; i < 50; ++i) {
      std::string key = "Race\\K" + std::to_string(i);
      if (Registry_CreateKey(key) != RegStatus::kOk) _exit(1);
      uint8_t v = 1;
      if (Registry_SetValue(key, "child", kRegBinary, &v, 1) != RegStatus::kOk) _exit(2);
    }
    _exit(0);
  }
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 50; ++i) {
    std::string key = "RACE\\k" + std::to_string(i);
    ASSERT_EQ(Registry_CreateKey(key), RegStatus::kOk);
    uint8_t v = 2;
    ASSERT_EQ(Registry_SetValue(key, "parent", kRegBinary, &v, 1), RegStatus::kOk);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::vector<std::string> names;
  ASSERT_EQ(Registry_EnumSubkeys("race", names), RegStatus::kOk);
  EXPECT_EQ(names.size(), 50u);
  for (int i = 0; i < 50; ++i) {
    std::string key = "Race\\K" + std::to_string(i);
    EXPECT_EQ(Get(key, "child").status, RegStatus::kOk) << key;
    EXPECT_EQ(Get(key, "parent").status, RegStatus::kOk) << key;
  }
}
#endif

}  // namespace
}  // namespace vork::platform
