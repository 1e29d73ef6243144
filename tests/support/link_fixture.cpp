/*
 * Makes the socket situations the link tests need: a port that refuses, a listener that does not
 * answer, and a connected pair. Each object holds its descriptors for its lifetime and closes them
 * in its destructor.
 */
#include "support/link_fixture.h"

#include <thread>

#include "host/host_socket.h"

namespace vork::test {
namespace {

// A socket bound to 127.0.0.1 on a port the system picks; its port in *port.
int BindLoopback(int* port) {
  int fd = hostsock::NewStream();
  int bound = hostsock::BindLoopback(fd, 0);
  // The descriptor is returned even on failure, so that the owner's destructor closes it; *port
  // keeps its old value.
  if (bound < 0) {
    ADD_FAILURE() << "cannot bind 127.0.0.1";
    return fd;
  }
  *port = bound;
  return fd;
}

}  // namespace

RefusingPort::RefusingPort() { fd_ = BindLoopback(&port_); }

RefusingPort::~RefusingPort() { hostsock::Close(fd_); }

StalledListener::StalledListener() {
  listen_fd_ = BindLoopback(&port_);
  ::listen(hostsock::Native(listen_fd_), 0);
  // Fill the accept queue; later connects get no answer to their SYN.
  for (int i = 0; i < 2; ++i) {
    // Non-blocking, since a connect left unanswered would hang the constructor. The clients are
    // kept open so that their places in the queue stay taken.
    int c = hostsock::NewStream();
    hostsock::SetBlocking(c, false);
    hostsock::ConnectLoopback(c, port_);
    clients_.push_back(c);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

StalledListener::~StalledListener() {
  for (int c : clients_) hostsock::Close(c);
  hostsock::Close(listen_fd_);
}

SocketPair::SocketPair() { EXPECT_TRUE(hostsock::StreamPair(fd_)); }

SocketPair::~SocketPair() {
  for (int fd : fd_) hostsock::Close(fd);
}

void SocketPair::Write(const void* data, size_t n) {
  ASSERT_EQ(hostsock::Send(fd_[1], data, n), static_cast<long>(n));
}

std::vector<uint8_t> SocketPair::ReadAll() {
  // Without this end of stream the loop below would wait for more data after the last byte. The
  // library's end cannot send afterwards.
  hostsock::ShutdownWrite(fd_[0]);
  std::vector<uint8_t> out;
  uint8_t buf[4096];
  for (long n; (n = hostsock::Recv(fd_[1], buf, sizeof buf)) > 0;) out.insert(out.end(), buf, buf + n);
  return out;
}

void SocketPair::ShutdownTestSide() { hostsock::ShutdownWrite(fd_[1]); }

void SocketPair::CloseTestSide() {
  hostsock::Close(fd_[1]);
  // Forgetting the number keeps the destructor from closing another descriptor that has since been
  // given it.
  fd_[1] = -1;
}

}  // namespace vork::test
