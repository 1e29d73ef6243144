// IPv4 TCP sockets on Winsock 2.2: select-based time-outs, a non-blocking connect watched on the
// write and the except sets (a refused connect shows only in the except set, and only after
// Windows' own retries; Wine reports it there at once), then SO_ERROR.
#include "platform/win32/win32.h"

#include <ws2tcpip.h>

#include <climits>
#include <cstdint>

#include "platform/platform.h"

namespace vork::platform {
namespace {

// A SOCKET is a small handle value; on 32-bit Windows it fits an int. -1 is INVALID_SOCKET.
SOCKET AsSocket(int s) { return static_cast<SOCKET>(static_cast<unsigned>(s)); }

bool SetNonBlocking(SOCKET s, bool on) {
  u_long mode = on ? 1 : 0;
  return ioctlsocket(s, FIONBIO, &mode) == 0;
}

// Waits on one socket. timeout_ms < 0 waits without limit. Returns select's result: > 0 with
// the socket in a set, 0 when the time ran out, < 0 on an error.
int SelectOne(SOCKET s, bool read, bool write_and_except, int timeout_ms, bool* in_except) {
  fd_set rset, wset, eset;
  FD_ZERO(&rset);
  FD_ZERO(&wset);
  FD_ZERO(&eset);
  if (read) FD_SET(s, &rset);
  if (write_and_except) {
    FD_SET(s, &wset);
    FD_SET(s, &eset);
  }
  timeval tv {};
  tv.tv_sec = timeout_ms / 1000;
  tv.tv_usec = (timeout_ms % 1000) * 1000;
  int r = ::select(0, read ? &rset : nullptr, write_and_except ? &wset : nullptr,
                   write_and_except ? &eset : nullptr, timeout_ms < 0 ? nullptr : &tv);
  if (in_except != nullptr) *in_except = r > 0 && FD_ISSET(s, &eset);
  return r;
}

}  // namespace

bool Socket_Startup() {
  // Once per process; Winsock counts start-ups, and the library never calls WSACleanup while
  // a caller may still hold a socket.
  static const bool started = [] {
    WSADATA data {};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

int Socket_Create() {
  if (!Socket_Startup()) return -1;
  SOCKET s = WSASocketA(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET || s > static_cast<SOCKET>(INT_MAX)) {
    if (s != INVALID_SOCKET) closesocket(s);
    return -1;
  }
  return static_cast<int>(s);
}

ConnectStatus Socket_Connect(int socket, const char* dotted_ipv4, uint16_t port, int timeout_ms) {
  sockaddr_in addr {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (socket < 0 || dotted_ipv4 == nullptr || inet_pton(AF_INET, dotted_ipv4, &addr.sin_addr) != 1)
    return ConnectStatus::kFailedAtOnce;
  SOCKET s = AsSocket(socket);
  if (!SetNonBlocking(s, true)) return ConnectStatus::kFailedAtOnce;

  int r = ::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  if (r == 0) {
    return SetNonBlocking(s, false) ? ConnectStatus::kConnected : ConnectStatus::kFailed;
  }
  if (WSAGetLastError() != WSAEWOULDBLOCK) return ConnectStatus::kFailedAtOnce;

  bool failed = false;
  int w = SelectOne(s, false, true, timeout_ms > 0 ? timeout_ms : -1, &failed);
  if (w == 0) return ConnectStatus::kTimedOut;
  if (w < 0 || failed) return ConnectStatus::kFailed;
  int err = 0;
  int len = sizeof err;
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0 || err != 0)
    return ConnectStatus::kFailed;
  return SetNonBlocking(s, false) ? ConnectStatus::kConnected : ConnectStatus::kFailed;
}

int Socket_SendAll(int socket, const void* data, size_t len) {
  if (socket < 0 || (data == nullptr && len > 0) || len > static_cast<size_t>(INT32_MAX)) return -1;
  const char* p = static_cast<const char*>(data);
  size_t sent = 0;
  while (sent < len) {
    int n = ::send(AsSocket(socket), p + sent, static_cast<int>(len - sent), 0);
    if (n <= 0) return -1;
    sent += static_cast<size_t>(n);
  }
  return static_cast<int>(len);
}

int Socket_Receive(int socket, void* buf, size_t cap, int timeout_ms) {
  if (socket < 0 || buf == nullptr || cap == 0) return kSocketError;
  int w = SelectOne(AsSocket(socket), true, false, timeout_ms < 0 ? 0 : timeout_ms, nullptr);
  if (w <= 0) return kSocketTimedOut;
  int want = cap > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(cap);
  int n = ::recv(AsSocket(socket), static_cast<char*>(buf), want, 0);
  if (n > 0) return n;
  if (n == 0) return kSocketClosed;
  return kSocketError;
}

void Socket_Shutdown(int socket) {
  if (socket >= 0) ::shutdown(AsSocket(socket), SD_BOTH);
}

void Socket_Close(int socket) {
  if (socket >= 0) closesocket(AsSocket(socket));
}

}  // namespace vork::platform
