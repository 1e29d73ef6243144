// A secured approval from Vork.dll itself (loaded as a POS loads it) against the Linux loopback
// host, build/tools/vork-host, run natively beside Wine: the two ends share no code and no
// operating system. scripts/windows.sh gives the host program's path in VORK_LINUX_HOST and a
// folder both sides see in VORK_LINUX_HOST_DIR (a Unix path, Z: under Wine).
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "support/home.h"
#include "support/main_road_fixture.h"
#include "vork.h"

namespace vork::test {
namespace {

std::string Hex(const std::string& bytes) {
  return ToHex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

class LinuxHost : public HomeTest {
 protected:
  void SetUp() override {
    HomeTest::SetUp();
    const char* host = std::getenv("VORK_LINUX_HOST");
    const char* dir = std::getenv("VORK_LINUX_HOST_DIR");
    if (host == nullptr || dir == nullptr) GTEST_SKIP() << "VORK_LINUX_HOST and VORK_LINUX_HOST_DIR are not set";
    host_ = host;
    dir_ = dir;
    dll_ = LoadLibraryA(VORK_SHARED_LIBRARY_PATH);
    ASSERT_NE(dll_, nullptr) << GetLastError();
  }
  void TearDown() override {
    if (dll_ != nullptr) FreeLibrary(dll_);
    HomeTest::TearDown();
  }

  // Starts the host for one connection (at most 60 s) with the given answer; its port, or 0.
  int StartHost(const std::string& script, const std::string& answer) {
    const std::string port_file = dir_ + "/port-" + std::to_string(GetCurrentProcessId());
    std::remove(("Z:" + port_file).c_str());
    std::string command = "Z:\\bin\\sh -c \"exec timeout 60 '" + host_ + "' --script " + script +
                          " --connections 1 --answer-hex " + Hex(answer) + " > '" + port_file + "'\"";
    STARTUPINFOA si {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi {};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      ADD_FAILURE() << "cannot start " << host_ << ": " << GetLastError();
      return 0;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // The host's first line: "vork-host listening on 127.0.0.1:<port>".
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      std::ifstream in("Z:" + port_file);
      std::string line;
      if (std::getline(in, line) && line.find(':') != std::string::npos) {
        const int port = std::atoi(line.c_str() + line.rfind(':') + 1);
        if (port > 0) return port;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "the host printed no port";
    return 0;
  }

  using MainVork = int(VORK_CALL*)(const char*, char*, const char*, char*, const char*, char*);
  MainVork Export() {
    return reinterpret_cast<MainVork>(reinterpret_cast<void*>(GetProcAddress(dll_, "Main_Vork")));
  }

  std::string host_, dir_;
  HMODULE dll_ = nullptr;
};

TEST_F(LinuxHost, SecuredApprovalFromTheDllIsAnsweredWhole) {
  const std::string answer = Framed("JQYY102031D1001234AB\x1C" "f1\x1C" "0000\x1C" "rest");
  const int port = StartHost("secure", answer);
  ASSERT_GT(port, 0);
  MainVork main_vork = Export();
  ASSERT_NE(main_vork, nullptr);
  const std::string request = FramedRequest("D1", std::string("A") + kPan + "=2812");
  char out[1042 + 1] = {};
  char port_text[6] = {};
  std::snprintf(port_text, sizeof port_text, "%d", port);
  char section[16] = "VORK";
  const int result = main_vork(request.c_str(), out, kHost, port_text, "ND", section);
  EXPECT_EQ(result, static_cast<int>(answer.size()));
  EXPECT_EQ(std::string(out), answer);
  // The DLL keeps its data folder in the test's documents folder.
  EXPECT_TRUE(platform::File_Exists(home_->data_folder() + "vork.ini"));
}

}  // namespace
}  // namespace vork::test
