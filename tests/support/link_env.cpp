/*
 * Supplies the short link waits, puts the link's global test hooks back at the end of a scope, and
 * offers two small helpers for descriptors and ports.
 */
#include "support/link_env.h"

#include <filesystem>

#include "host/host_socket.h"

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

// Goes back to the real waits, not to those set before, so the end of an inner scope also ends the
// waits of an outer one.
ScopedLinkWaits::~ScopedLinkWaits() {
  hooks::Link_ResetWaits();
  hooks::Link_SetFaults(hooks::LinkFaults{});
  hooks::Link_ClearPortRemap();
}

int OpenDescriptorCount() {
#if defined(_WIN32)
  DWORD handles = 0;
  GetProcessHandleCount(GetCurrentProcess(), &handles);
  return static_cast<int>(handles);
#else
  int n = 0;
  std::error_code ec;
  // The walk's own descriptor is in the listing and is counted; compare two results of this
  // function rather than one with a fixed number.
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
#endif
}

int ClosedLoopbackPort() {
  int s = hostsock::NewStream();
  int port = hostsock::BindLoopback(s, 0);
  hostsock::Close(s);
  return port;
}

}  // namespace vork::test
