// IPv4 TCP sockets of the platform layer, on 127.0.0.1 only (POSIX sockets or Winsock; the
// test's own ends through the loopback host's socket calls).
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#endif

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "host/host_socket.h"
#include "platform/platform.h"

namespace vork::platform {
namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds, rounded down: a wait of 149.9 ms counts as 149, so a check for at least 150
// fails on a wait that ends even slightly early.
int MsSince(Clock::time_point t) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// A loopback listener on a port the system picks; listen(backlog) only when asked.
struct Listener {
  explicit Listener(bool listening, int backlog = 8) {
    fd = hostsock::NewStream();
    const int bound = hostsock::BindLoopback(fd, 0);
    EXPECT_GT(bound, 0);
    port = static_cast<uint16_t>(bound);
    if (listening) {
      EXPECT_EQ(::listen(hostsock::Native(fd), backlog), 0);
    }
  }
  ~Listener() { hostsock::Close(fd); }
  int Accept() { return hostsock::Accept(fd); }
  int fd = -1;
  uint16_t port = 0;
};

// A connected pair: the client made by the platform layer, the server side accepted.
struct Connected {
  Connected() : listener(true) {
    client = Socket_Create();
    EXPECT_EQ(Socket_Connect(client, "127.0.0.1", listener.port, 1000), ConnectStatus::kConnected);
    server = listener.Accept();
  }
  ~Connected() {
    Socket_Close(client);
    hostsock::Close(server);
  }
  Listener listener;
  int client = -1;
  int server = -1;
};

#if !defined(_WIN32)
TEST(Sockets, ConnectLeavesABlockingCloseOnExecSocket) {
  Connected c;
  ASSERT_GE(c.client, 0);
  EXPECT_EQ(::fcntl(c.client, F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(::fcntl(c.client, F_GETFD) & FD_CLOEXEC, 0);
}
#endif

TEST(Sockets, RefusedConnectIsReportedWithoutWaitingForTheTimeOut) {
  Listener bound(false);  // bound, not listening: connects are refused
  int s = Socket_Create();
  Clock::time_point start = Clock::now();
  EXPECT_EQ(Socket_Connect(s, "127.0.0.1", bound.port, 5000), ConnectStatus::kFailed);
  // Half of the 5000 ms allowed: a refusal that was only noticed when the time ran out would fail
  // here.
  EXPECT_LT(MsSince(start), 2500);
  Socket_Close(s);
}

TEST(Sockets, UnansweredConnectTimesOut) {
  Listener stalled(true, 0);
  std::vector<int> fillers;
  for (int i = 0; i < 2; ++i) {
    int f = hostsock::NewStream();
    hostsock::SetBlocking(f, false);
    hostsock::ConnectLoopback(f, stalled.port);
    fillers.push_back(f);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  int s = Socket_Create();
  Clock::time_point start = Clock::now();
  EXPECT_EQ(Socket_Connect(s, "127.0.0.1", stalled.port, 150), ConnectStatus::kTimedOut);
  EXPECT_GE(MsSince(start), 150);
  Socket_Close(s);
  for (int f : fillers) hostsock::Close(f);
}

TEST(Sockets, AddressesAreDottedIpv4WithoutNameResolution) {
  for (const char* address : {"localhost", "127.0.0.256", "", "::1", "127.0.0.1 "}) {
    SCOPED_TRACE(address);
    int s = Socket_Create();
    EXPECT_EQ(Socket_Connect(s, address, 9, 100), ConnectStatus::kFailedAtOnce);
    Socket_Close(s);
  }
  // A bad descriptor gives the same status as a bad address, even though this address is valid.
  EXPECT_EQ(Socket_Connect(-1, "127.0.0.1", 9, 100), ConnectStatus::kFailedAtOnce);
}

TEST(Sockets, ReceiveReportsDataClosureAndTimeOut) {
  Connected c;
  uint8_t buf[16];
  Clock::time_point start = Clock::now();
  EXPECT_EQ(Socket_Receive(c.client, buf, sizeof buf, 100), kSocketTimedOut);
  EXPECT_GE(MsSince(start), 100);
  EXPECT_EQ(Socket_Receive(c.client, buf, sizeof buf, 0), kSocketTimedOut);
  ASSERT_EQ(hostsock::Send(c.server, "abc", 3), 3);
  EXPECT_EQ(Socket_Receive(c.client, buf, sizeof buf, 1000), 3);
  hostsock::Close(c.server);
  c.server = -1;
  EXPECT_EQ(Socket_Receive(c.client, buf, sizeof buf, 1000), kSocketClosed);
}

#if !defined(_WIN32)
void NoOp(int) {}

TEST(Sockets, InterruptedWaitGoesOnWithTheTimeLeft) {
  struct sigaction action {};
  struct sigaction old {};
  action.sa_handler = NoOp;  // no SA_RESTART: the wait sees EINTR
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &old), 0);
  Connected c;
  pthread_t self = pthread_self();
  std::atomic<bool> done{false};
  std::thread interrupter([&] {
    for (int i = 0; i < 5 && !done; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      pthread_kill(self, SIGUSR1);
    }
  });
  uint8_t buf[8];
  Clock::time_point start = Clock::now();
  EXPECT_EQ(Socket_Receive(c.client, buf, sizeof buf, 250), kSocketTimedOut);
  EXPECT_GE(MsSince(start), 250);
  done = true;
  interrupter.join();
  ::sigaction(SIGUSR1, &old, nullptr);
}
#endif

TEST(Sockets, SendAllDeliversEverything) {
  Connected c;
  std::vector<uint8_t> data(4 << 20);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> got;
  std::thread reader([&] {
    uint8_t buf[65536];
    for (;;) {
      long n = hostsock::Recv(c.server, buf, sizeof buf);
      if (n <= 0) break;
      got.insert(got.end(), buf, buf + n);
    }
  });
  EXPECT_EQ(Socket_SendAll(c.client, data.data(), data.size()), static_cast<int>(data.size()));
  Socket_Shutdown(c.client);
  reader.join();
  EXPECT_EQ(got, data);
}

TEST(Sockets, SendToAClosedPeerFailsWithoutASignal) {
  Connected c;
  hostsock::Close(c.server);
  c.server = -1;
  std::vector<uint8_t> data(1 << 16, 'x');
  // The first send may still be taken by the kernel; the peer's reset fails a later one.
  int result = 0;
  for (int i = 0; i < 50 && result >= 0; ++i) {
    result = Socket_SendAll(c.client, data.data(), data.size());
    if (result >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(result, -1);  // and the process is still here: no SIGPIPE
  EXPECT_EQ(Socket_SendAll(-1, data.data(), 1), -1);
}

}  // namespace
}  // namespace vork::platform
