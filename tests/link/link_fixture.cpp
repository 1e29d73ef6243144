#include "link_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>

namespace vork::test {
namespace {

// A socket bound to 127.0.0.1 on a port the kernel picks; its port in *port.
int BindLoopback(int* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_in addr {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<struct sockaddr*>(&addr), &len) != 0) {
    ADD_FAILURE() << "cannot bind 127.0.0.1";
    return fd;
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace

RefusingPort::RefusingPort() { fd_ = BindLoopback(&port_); }

StalledListener::StalledListener() {
  listen_fd_ = BindLoopback(&port_);
  ::listen(listen_fd_, 0);
  // Fill the accept queue; later connects get no answer to their SYN.
  struct sockaddr_in addr {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  for (int i = 0; i < 2; ++i) {
    int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ::connect(c, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr);
    clients_.push_back(c);
  }
  ::usleep(20000);
}

StalledListener::~StalledListener() {
  for (int c : clients_) ::close(c);
  ::close(listen_fd_);
}

}  // namespace vork::test
