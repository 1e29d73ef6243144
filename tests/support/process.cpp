#include "support/process.h"

#if !defined(_WIN32)

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace vork::test {
namespace {

void SleepMs(int ms) {
  struct timespec ts {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

}  // namespace

int RunInChild(const std::function<int()>& body, int deadline_ms) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) _exit(body() & 0xFF);
  int status = 0;
  if (deadline_ms <= 0) return waitpid(pid, &status, 0) == pid ? ExitCode(status) : -1;
  for (int waited = 0; waited < deadline_ms; waited += 10) {
    if (waitpid(pid, &status, WNOHANG) == pid) return ExitCode(status);
    SleepMs(10);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return kChildHung;
}

std::vector<int> RunInChildren(int n, const std::function<int(int)>& body) {
  std::vector<pid_t> children;
  for (int i = 0; i < n; ++i) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body(i) & 0xFF);
    children.push_back(pid);
  }
  std::vector<int> codes;
  for (pid_t pid : children) {
    int status = 0;
    codes.push_back(pid > 0 && waitpid(pid, &status, 0) == pid ? ExitCode(status) : -1);
  }
  return codes;
}

LiveChild::LiveChild(const std::function<void()>& prepare) {
  int ready[2];
  if (pipe(ready) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(ready[0]);
    if (prepare) prepare();
    char c = 1;
    if (write(ready[1], &c, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char c = 0;
  // Prepared once the byte comes (or the child is gone).
  if (pid_ > 0 && read(ready[0], &c, 1) != 1) Kill();
  close(ready[0]);
}

LiveChild::~LiveChild() { Kill(); }

void LiveChild::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace vork::test
#endif
