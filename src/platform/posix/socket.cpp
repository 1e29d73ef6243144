// IPv4 TCP sockets on POSIX: poll-based time-outs, SO_ERROR after a non-blocking connect (a
// refused connect shows as writable on Linux), MSG_NOSIGNAL on every send, close-on-exec, and
// EINTR retried with the time that is left.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "platform/platform.h"

namespace vork::platform {
namespace {

// The real monotonic clock, in nanoseconds: time-outs never follow the virtual clock of the
// tests.
int64_t MonotonicNs() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// poll on one descriptor. timeout_ms < 0 waits without limit. Returns poll's result (> 0 with
// *revents set, 0 when the time ran out, -1 on an error other than EINTR). An interrupted wait
// goes on with the time that is left, rounded up to whole milliseconds.
int PollOne(int fd, short events, int timeout_ms, short* revents) {
  const int64_t deadline = timeout_ms < 0 ? 0 : MonotonicNs() + int64_t{timeout_ms} * 1000000;
  int left = timeout_ms;
  for (;;) {
    struct pollfd p {};
    p.fd = fd;
    p.events = events;
    int r = ::poll(&p, 1, left);
    if (r >= 0) {
      *revents = p.revents;
      return r;
    }
    if (errno != EINTR) return -1;
    if (timeout_ms >= 0) {
      const int64_t remaining = deadline - MonotonicNs();
      left = remaining > 0 ? static_cast<int>((remaining + 999999) / 1000000) : 0;
    }
  }
}

bool SetNonBlocking(int fd, bool on) {
  int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return ::fcntl(fd, F_SETFL, flags) == 0;
}

}  // namespace

bool Socket_Startup() { return true; }

int Socket_Create() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  return fd < 0 ? -1 : fd;
}

ConnectStatus Socket_Connect(int socket, const char* dotted_ipv4, uint16_t port, int timeout_ms) {
  struct sockaddr_in addr {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (socket < 0 || dotted_ipv4 == nullptr || inet_pton(AF_INET, dotted_ipv4, &addr.sin_addr) != 1)
    return ConnectStatus::kFailedAtOnce;
  if (!SetNonBlocking(socket, true)) return ConnectStatus::kFailedAtOnce;

  int r = ::connect(socket, reinterpret_cast<const struct sockaddr*>(&addr), sizeof addr);
  if (r == 0) {
    return SetNonBlocking(socket, false) ? ConnectStatus::kConnected : ConnectStatus::kFailed;
  }
  // An interrupted connect goes on in the background, like one in progress.
  if (errno != EINPROGRESS && errno != EINTR) return ConnectStatus::kFailedAtOnce;

  short revents = 0;
  int w = PollOne(socket, POLLOUT, timeout_ms > 0 ? timeout_ms : -1, &revents);
  if (w == 0) return ConnectStatus::kTimedOut;
  if (w < 0) return ConnectStatus::kFailed;
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
    return ConnectStatus::kFailed;
  return SetNonBlocking(socket, false) ? ConnectStatus::kConnected : ConnectStatus::kFailed;
}

int Socket_SendAll(int socket, const void* data, size_t len) {
  if (socket < 0 || (data == nullptr && len > 0) || len > static_cast<size_t>(INT32_MAX)) return -1;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t sent = 0;
  while (sent < len) {
    ssize_t n = ::send(socket, p + sent, len - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) return -1;
    sent += static_cast<size_t>(n);
  }
  return static_cast<int>(len);
}

int Socket_Receive(int socket, void* buf, size_t cap, int timeout_ms) {
  if (socket < 0 || buf == nullptr || cap == 0) return kSocketError;
  short revents = 0;
  int w = PollOne(socket, POLLIN, timeout_ms < 0 ? 0 : timeout_ms, &revents);
  if (w <= 0) return kSocketTimedOut;
  for (;;) {
    ssize_t n = ::recv(socket, buf, cap, 0);
    if (n > 0) return static_cast<int>(n);
    if (n == 0) return kSocketClosed;
    if (errno == EINTR) continue;
    return kSocketError;
  }
}

void Socket_Shutdown(int socket) {
  if (socket >= 0) ::shutdown(socket, SHUT_RDWR);
}

void Socket_Close(int socket) {
  // POSIX leaves the descriptor state unspecified after an interrupted close; Linux always
  // releases it, so close is never retried.
  if (socket >= 0) ::close(socket);
}

}  // namespace vork::platform
