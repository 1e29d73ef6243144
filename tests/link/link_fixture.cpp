#include "link_fixture.h"

#include <thread>

#include "host/host_socket.h"

namespace vork::test {
namespace {

// A socket bound to 127.0.0.1 on a port the system picks; its port in *port.
int BindLoopback(int* port) {
  int fd = hostsock::NewStream();
  int bound = hostsock::BindLoopback(fd, 0);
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

}  // namespace vork::test
