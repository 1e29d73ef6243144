/*
 * Prepares and measures the conditions of a link test: the link's waits, the process's open
 * descriptors and a loopback port that refuses connections. The guard object stores nothing
 * itself; its constructor and destructor act through the link's hook functions.
 */
#include "support/link_env.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

namespace vork::test {

hooks::LinkWaits ShortLinkWaits() {
  return hooks::LinkWaits{.connect_ms = 200,
                          .pause_ms = 50,
                          .plain_second_ms = 20,
                          .plain_answer_ms = 150,
                          .secure_key_ms = 300,
                          .secure_ack_ms = 150,
                          .secure_answer_ms = 150,
                          .ack_key_ms = 300,
                          .ack_ack_ms = 150,
                          .ack_reply_ms = 150,
                          .ack_answer_ms = 150,
                          .ack_esc_ms = 150};
}

ScopedLinkWaits::ScopedLinkWaits(const hooks::LinkWaits& waits) { hooks::Link_SetWaits(waits); }

// Goes back to the real waits, not to those in force before the constructor, so a guard ending
// inside another one's scope cancels the outer one's settings too.
ScopedLinkWaits::~ScopedLinkWaits() {
  hooks::Link_ResetWaits();
  hooks::Link_SetFaults(hooks::LinkFaults{});
  hooks::Link_ClearPortRemap();
}

int OpenDescriptorCount() {
  int n = 0;
  std::error_code ec;
  // The iterator's own descriptor is part of the listing, so compare two counts rather than read
  // one alone.
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

int ClosedLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed port asks the kernel to choose; getsockname must read that choice before the close.
  struct sockaddr_in addr {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<struct sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace vork::test
