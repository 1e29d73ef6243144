#pragma once
// The few socket calls of the loopback host, on POSIX and on Winsock 2.2 alike. A socket is an
// int (-1: none), as on POSIX; on 32-bit Windows a SOCKET handle fits one.

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace vork::hostsock {

#if defined(_WIN32)
using PollFd = WSAPOLLFD;
inline SOCKET Native(int s) { return static_cast<SOCKET>(static_cast<unsigned>(s)); }
inline bool Startup() {
  static const bool started = [] {
    WSADATA data {};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}
inline int FromNative(SOCKET s) { return s == INVALID_SOCKET ? -1 : static_cast<int>(s); }
inline void Close(int s) {
  if (s >= 0) closesocket(Native(s));
}
inline int Poll(PollFd* p, unsigned n, int timeout_ms) { return WSAPoll(p, n, timeout_ms); }
inline PollFd WatchIn(int s) {
  PollFd p {};
  p.fd = Native(s);
  p.events = POLLRDNORM;
  return p;
}
inline bool IsIn(const PollFd& p) { return (p.revents & (POLLRDNORM | POLLHUP | POLLERR)) != 0; }
inline bool SetBlocking(int s, bool blocking) {
  u_long mode = blocking ? 0 : 1;
  return ioctlsocket(Native(s), FIONBIO, &mode) == 0;
}
inline long Recv(int s, void* buf, size_t cap) {
  return ::recv(Native(s), static_cast<char*>(buf), static_cast<int>(cap), 0);
}
inline long Send(int s, const void* p, size_t n) {
  return ::send(Native(s), static_cast<const char*>(p), static_cast<int>(n), 0);
}
#else
using PollFd = struct pollfd;
inline bool Startup() { return true; }
inline int FromNative(int s) { return s < 0 ? -1 : s; }
inline int Native(int s) { return s; }
inline void Close(int s) {
  if (s >= 0) ::close(s);
}
inline int Poll(PollFd* p, unsigned n, int timeout_ms) { return ::poll(p, n, timeout_ms); }
inline PollFd WatchIn(int s) { return PollFd{s, POLLIN, 0}; }
inline bool IsIn(const PollFd& p) { return (p.revents & POLLIN) != 0; }
inline bool SetBlocking(int s, bool blocking) {
  int flags = ::fcntl(s, F_GETFL, 0);
  if (flags < 0) return false;
  flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return ::fcntl(s, F_SETFL, flags) == 0;
}
inline long Recv(int s, void* buf, size_t cap) { return ::recv(s, buf, cap, 0); }
inline long Send(int s, const void* p, size_t n) { return ::send(s, p, n, MSG_NOSIGNAL); }
#endif

// A new IPv4 stream socket, not inherited by child processes; -1 when none.
inline int NewStream() {
  if (!Startup()) return -1;
#if defined(_WIN32)
  return FromNative(WSASocketA(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
#else
  return FromNative(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
#endif
}

inline struct sockaddr_in LoopbackAddress(int port) {
  struct sockaddr_in addr {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  return addr;
}

// Binds s to 127.0.0.1:port (0: a free port); the bound port, or -1.
inline int BindLoopback(int s, int port) {
  struct sockaddr_in addr = LoopbackAddress(port);
  socklen_t len = sizeof addr;
  if (s < 0 || ::bind(Native(s), reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(Native(s), reinterpret_cast<struct sockaddr*>(&addr), &len) != 0)
    return -1;
  return ntohs(addr.sin_port);
}

// Binds s to 127.0.0.1:port (0: a free port) and listens with the given backlog; the bound
// port, or -1.
inline int ListenLoopback(int s, int port, int backlog = 16) {
  int one = 1;
  if (s >= 0)
    ::setsockopt(Native(s), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one), sizeof one);
  int bound = BindLoopback(s, port);
  if (bound < 0 || ::listen(Native(s), backlog) != 0) return -1;
  return bound;
}

// Starts a connect of s to 127.0.0.1:port; false when it failed at once.
inline bool ConnectLoopback(int s, int port) {
  struct sockaddr_in addr = LoopbackAddress(port);
  return ::connect(Native(s), reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) == 0;
}

// Accepts one connection as a blocking socket (a Winsock socket inherits the listener's
// non-blocking mode; a POSIX one does not), or -1.
inline int Accept(int listener) {
#if defined(_WIN32)
  int s = FromNative(::accept(Native(listener), nullptr, nullptr));
  if (s >= 0 && !SetBlocking(s, true)) {
    Close(s);
    return -1;
  }
  return s;
#else
  return FromNative(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
#endif
}

// A connected pair of stream sockets: an AF_UNIX socketpair on POSIX, a loopback connection
// on Winsock (which has no socketpair). false when none.
inline bool StreamPair(int ends[2]) {
#if defined(_WIN32)
  ends[0] = ends[1] = -1;
  int listener = NewStream();
  if (listener < 0) return false;
  int port = ListenLoopback(listener, 0);
  int writer = port < 0 ? -1 : NewStream();
  bool ok = false;
  if (writer >= 0 && ConnectLoopback(writer, port)) {
    ends[0] = Accept(listener);
    ends[1] = writer;
    ok = ends[0] >= 0;
  }
  Close(listener);
  if (!ok) {
    Close(writer);
    ends[0] = ends[1] = -1;
  }
  return ok;
#else
  return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0;
#endif
}

// A pair whose first end becomes readable once the second end's Signal is called: a pipe on
// POSIX, a stream pair on Winsock (whose poll takes sockets only). false when none.
inline bool WakePair(int ends[2]) {
#if defined(_WIN32)
  return StreamPair(ends);
#else
  return ::pipe2(ends, O_CLOEXEC) == 0;
#endif
}

// No more sending on s; the peer reads the end of the stream.
inline void ShutdownWrite(int s) {
#if defined(_WIN32)
  ::shutdown(Native(s), SD_SEND);
#else
  ::shutdown(s, SHUT_WR);
#endif
}

inline void Signal(int end) {
  const char wake = 1;
#if defined(_WIN32)
  ::send(Native(end), &wake, 1, 0);
#else
  (void)!::write(end, &wake, 1);
#endif
}

}  // namespace vork::hostsock
