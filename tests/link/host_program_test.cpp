// The loopback host as a program (tools/vork-host), run as a second process: the same host
// as the tests' fixture, reached over 127.0.0.1.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/link_fixture.h"

// POSIX leaves this declaration to the program; the child is started with it and so inherits the
// tests' environment.
extern char** environ;

namespace vork {
namespace {
using test::Bytes;

std::string HostProgramPath() {
  return (std::filesystem::path(VORK_SHARED_LIBRARY_PATH).parent_path() / "tools" / "vork-host")
      .string();
}

// The program with its standard output on a pipe.
class HostProcess {
 public:
  // If the pipe or the spawn fails, pid_ stays -1 and Line returns an empty string, so a test
  // fails on missing output instead of hanging.
  explicit HostProcess(std::vector<std::string> args) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    args.insert(args.begin(), HostProgramPath());
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must not change from here until
    // posix_spawn has returned.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawn returns an error number and may leave pid_ undefined on failure, hence the
    // explicit -1.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent's write end is closed by now; were it open, Line would wait forever once the
    // child has ended, because the pipe would never report end of file.
    output_ = ::fdopen(out[0], "r");
  }
  ~HostProcess() {
    // kill with -1 would signal every process the user may signal, so an unstarted or already
    // collected child is skipped.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      Wait();
    }
    if (output_ != nullptr) std::fclose(output_);
  }
  // The newline stays in the result, so a blank line is not empty, and an empty string means the
  // end of the output.
  std::string Line() {
    char buf[4096];
    if (output_ == nullptr || std::fgets(buf, sizeof buf, output_) == nullptr) return "";
    return buf;
  }
  // Blocks until the child ends. Once it is collected, pid_ goes back to -1 so that the destructor
  // cannot signal a process that has taken over the number.
  int Wait() {
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* output_ = nullptr;
};

class HostProgram : public test::LinkTest {};

TEST_F(HostProgram, ServesPlainAndSecuredExchangesOnLoopback) {
  ASSERT_TRUE(std::filesystem::exists(HostProgramPath())) << HostProgramPath();
  hooks::LinkWaits w = test::ShortLinkWaits();
  w.secure_key_ms = 3000;  // the program first waits to see whether the client speaks
  SetWaits(w);
  HostProcess host({"--answer", "PONG", "--connections", "2"});
  // Reading this line also makes the test wait until the program is listening.
  const std::string first = host.Line();
  int port = 0;
  ASSERT_EQ(std::sscanf(first.c_str(), "vork-host listening on 127.0.0.1:%d", &port), 1) << first;

  RequestContext ctx;
  std::vector<uint8_t> request = Bytes("PING");
  // The plain exchange gets length 0 and reads up to this NUL, which is not sent: the host reports
  // received=4.
  request.push_back(0);
  std::vector<uint8_t> answer(16385);
  ctx.mode[0] = 'T';
  EXPECT_EQ(Link_ExchangePlain(&ctx, request.data(), 0, answer.data(), answer.size(), "127.0.0.1",
                               port, 0),
            4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer.data())), "PONG");
  RequestContext_Clear(&ctx);
  EXPECT_EQ(Link_ExchangeSecure(&ctx, "NDCC", request.data(), 4, answer.data(), answer.size(),
                                "127.0.0.1", port, 0),
            4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer.data()), 4), "PONG");

  const std::string on = "port=" + std::to_string(port);
  EXPECT_EQ(host.Line(), "connection 1: " + on + " script=plain received=4 request=50494E47\n");
  // The wrapped key (128 bytes) and one packet of four digits and 16 cipher bytes.
  EXPECT_EQ(host.Line(),
            "connection 2: " + on +
                " script=secure received=148 request=50494E47 tag=\"NDCC\" packets=1\n");
  EXPECT_EQ(host.Wait(), 0);
}

TEST_F(HostProgram, ServesEveryPortOfTheRotation) {
  SetWaits(test::ShortLinkWaits());
  HostProcess host({"--ports", "3", "--answer", "PONG", "--connections", "3"});
  const std::string first = host.Line();
  int port = 0, from = 0, to = 0;
  ASSERT_EQ(std::sscanf(first.c_str(), "vork-host listening on 127.0.0.1:%d (ports %d to %d)",
                        &port, &from, &to),
            3)
      << first;
  EXPECT_EQ(port % 10, 0);  // a run of free ports starts at a multiple of ten
  EXPECT_EQ(from, port);
  EXPECT_EQ(to, port + 2);
  std::vector<uint8_t> request = Bytes("PING");
  std::vector<uint8_t> answer(16385);
  // One exchange per port, while the connection number runs on across the ports.
  for (int i = 0; i < 3; ++i) {
    RequestContext ctx;
    ctx.mode[0] = 'T';
    EXPECT_EQ(Link_ExchangePlain(&ctx, request.data(), 4, answer.data(), answer.size(),
                                 "127.0.0.1", port + i, 0),
              4);
    const std::string line = host.Line();
    // find must return 0, which makes this a prefix check; the trailing space keeps a longer port
    // number from matching.
    EXPECT_EQ(line.find("connection " + std::to_string(i + 1) + ": port=" +
                        std::to_string(port + i) + " "),
              0u)
        << line;
  }
  EXPECT_EQ(host.Wait(), 0);
}

TEST_F(HostProgram, HelpSaysHowTheAnswersAreMade) {
  HostProcess host({"--help"});
  std::string help;
  for (std::string line = host.Line(); !line.empty(); line = host.Line()) help += line;
  EXPECT_EQ(host.Wait(), 0);
  for (const char* says : {"--ports N", "--approve", "--refuse CODE", "--lose-answer N",
                           "field 2 the answer code", "0000", "LRC", "CRC-16"}) {
    EXPECT_NE(help.find(says), std::string::npos) << says;
  }
}

}  // namespace
}  // namespace vork
