#pragma once
// Second processes for the tests that need a kill or another writer: a body run in a child, and
// a child that stays alive until it is killed. POSIX only (fork): the Windows tests that need a
// second process start the test program itself (tests/platform/win32_backend_test.cpp).
#if !defined(_WIN32)

#include <sys/types.h>

#include <functional>
#include <vector>

namespace vork::test {

// The result of RunInChild when the child did not end by the deadline (it is killed).
constexpr int kChildHung = -2;

// Runs body in a forked child and gives its result (0..255) as the child's exit code; -1 when
// the child ended by a signal. deadline_ms > 0: a child still running then is killed (SIGKILL)
// and the result is kChildHung, so that a call that would block for ever fails the test.
int RunInChild(const std::function<int()>& body, int deadline_ms = 0);

// Runs body(0) .. body(n - 1) in n forked children at once and waits for all of them; their exit
// codes in order (body's result, 0..255), -1 for a child that ended by a signal or could not be
// forked.
std::vector<int> RunInChildren(int n, const std::function<int(int)>& body);

// A child process that runs prepare() and then waits (blocked) until Kill(); the destructor
// kills it too. pid() is the child's id, -1 when the fork failed.
class LiveChild {
 public:
  explicit LiveChild(const std::function<void()>& prepare = {});
  ~LiveChild();
  LiveChild(const LiveChild&) = delete;
  LiveChild& operator=(const LiveChild&) = delete;
  pid_t pid() const { return pid_; }
  // kill -9 and wait for it: its id is then the id of no running process.
  void Kill();

 private:
  pid_t pid_ = -1;
};

}  // namespace vork::test
#endif
