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

#include "link_fixture.h"

// Starts the host program as a child process and runs one plain and one secured exchange against
// it. The child's standard output comes back through a pipe: its first line gives the port to
// connect to, and one later line per connection reports what it received. Reading that first line
// must therefore come before any exchange.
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
  explicit HostProcess(std::vector<std::string> args) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child has no use for the read end, which stays with the test.
    posix_spawn_file_actions_addclose(&actions, out[0]);
    args.insert(args.begin(), HostProgramPath());
    std::vector<char*> argv;
    // The pointers refer into args, so the program path has to be inserted before they are taken.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // With the parent's write end closed, reading reaches end of file once the child is gone
    // instead of blocking.
    output_ = ::fdopen(out[0], "r");
  }
  ~HostProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      Wait();
    }
    if (output_ != nullptr) std::fclose(output_);
  }
  // Blocks until the child prints a line, and returns it with its newline; an empty string means
  // end of output or no pipe.
  std::string Line() {
    char buf[4096];
    if (output_ == nullptr || std::fgets(buf, sizeof buf, output_) == nullptr) return "";
    return buf;
  }
  int Wait() {
    int status = 0;
    // Forgetting the pid once it is reaped keeps the destructor from signalling a process that no
    // longer belongs to this object.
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
  // After two connections the program ends by itself, which the exit code check at the end relies
  // on.
  HostProcess host({"--answer", "PONG", "--connections", "2"});
  const std::string first = host.Line();
  int port = 0;
  ASSERT_EQ(std::sscanf(first.c_str(), "vork-host listening on 127.0.0.1:%d", &port), 1) << first;

  RequestContext ctx;
  std::vector<uint8_t> request = Bytes("PING");
  request.push_back(0);
  std::vector<uint8_t> answer(16385);
  ctx.mode[0] = 'T';
  EXPECT_EQ(Link_ExchangePlain(&ctx, request.data(), 0, answer.data(), answer.size(), "127.0.0.1",
                               port, 0),
            4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer.data())), "PONG");
  RequestContext_Clear(&ctx);
  // Here the length is given as 4, so the NUL after "PING" is not counted.
  EXPECT_EQ(Link_ExchangeSecure(&ctx, "NDCC", request.data(), 4, answer.data(), answer.size(),
                                "127.0.0.1", port, 0),
            4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer.data()), 4), "PONG");

  // 50494E47 is "PING" in hex; received=4 shows that the plain exchange did not send the NUL.
  EXPECT_EQ(host.Line(), "connection 1: script=plain received=4 request=50494E47\n");
  // The wrapped key (128 bytes) and one packet of four digits and 16 cipher bytes.
  EXPECT_EQ(host.Line(),
            "connection 2: script=secure received=148 request=50494E47 tag=\"NDCC\" packets=1\n");
  EXPECT_EQ(host.Wait(), 0);
}

}  // namespace
}  // namespace vork
