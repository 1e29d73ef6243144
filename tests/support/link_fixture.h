#pragma once
// What the link tests share: a fixture with shortened waits and a
// temporary home, a guarded answer area, and the checks every exchange must pass on every
// exit (socket closed, no descriptor left open, no RSA object left alive).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/guarded_buffer.h"
#include "link/hooks.h"
#include "link/link.h"
#include "support/home.h"
#include "host/host_sim.h"
#include "support/link_env.h"
#include "support/link_texts.h"

namespace vork::test {

// The three exchanges.
enum class Exchange { kPlain, kSecure, kSecureAck };

// What one exchange left behind.
struct Outcome {
  int result = 0;
  int in_flight = 0;
  GuardedBuffer area{16385};
  hostsim::ConnectionRecord record;  // of the host's last connection
  size_t connections = 0;            // how many the host accepted
};

// A fixture for exchanges: a temporary home (the link logs), short waits, and the checks of
// every exit.
class LinkTest : public HomeTest {
 protected:
  void SetUp() override {
    HomeTest::SetUp();
    waits_ = std::make_unique<ScopedLinkWaits>();
  }
  void TearDown() override {
    waits_.reset();
    HomeTest::TearDown();
  }
  void SetWaits(const hooks::LinkWaits& w) { hooks::Link_SetWaits(w); }
  void SetFaults(const hooks::LinkFaults& f) { hooks::Link_SetFaults(f); }

  // Call just before an exchange (after the host has started).
  void Baseline() {
    fds_before_ = OpenDescriptorCount();
    rsa_before_ = hooks::Link_LiveRsaObjects();
    started_ = std::chrono::steady_clock::now();
  }
  int ElapsedMs() const {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - started_)
                                .count());
  }
  // After an exchange (and after the host has finished its connections): every exit closes
  // the socket and frees the RSA object.
  void ExpectCleanExit(const RequestContext& ctx) {
    EXPECT_EQ(ctx.socket, -1);
    EXPECT_EQ(ctx.rsa, nullptr);
    EXPECT_EQ(hooks::Link_LiveRsaObjects(), rsa_before_);
    EXPECT_EQ(OpenDescriptorCount(), fds_before_);
  }

  // Runs one exchange with the host on 127.0.0.1 and waits for the host to finish the
  // connection. mode_or_tag: the plain exchange's ModeString, or the secured exchanges'
  // ServiceTag. wait: seconds (plain) or the ACK wait in milliseconds (secured).
  void Run(Exchange exchange, hostsim::Host& host, std::vector<uint8_t>* request, int length,
           const char* mode_or_tag, Outcome* out, int wait = 0, int in_flight_before = 0) {
    RunAt(exchange, host.port(), &host, request, length, mode_or_tag, out, wait, in_flight_before);
  }
  // The same with any 127.0.0.1 port; host may be nullptr.
  void RunAt(Exchange exchange, int port, hostsim::Host* host, std::vector<uint8_t>* request,
             int length, const char* mode_or_tag, Outcome* out, int wait = 0,
             int in_flight_before = 0) {
    RequestContext ctx;
    RequestContext_Clear(&ctx);
    ctx.in_flight = in_flight_before;
    Baseline();
    uint8_t* area = out->area.data();
    const size_t cap = out->area.capacity();
    switch (exchange) {
      case Exchange::kPlain:
        std::snprintf(ctx.mode, sizeof ctx.mode, "%.3s", mode_or_tag);
        out->result = Link_ExchangePlain(&ctx, request->data(), length, area, cap, "127.0.0.1",
                                         port, wait);
        break;
      case Exchange::kSecure:
        out->result = Link_ExchangeSecure(&ctx, mode_or_tag, request->data(), length, area, cap,
                                          "127.0.0.1", port, wait);
        break;
      case Exchange::kSecureAck:
        out->result = Link_ExchangeSecureAck(&ctx, mode_or_tag, request->data(), length, area,
                                             cap, "127.0.0.1", port, wait);
        break;
    }
    out->in_flight = ctx.in_flight;
    if (host != nullptr) {
      host->WaitIdle();
      out->connections = host->Accepted();
      std::vector<hostsim::ConnectionRecord> records = host->Records();
      if (!records.empty()) out->record = records.back();
    }
    ExpectCleanExit(ctx);
    EXPECT_TRUE(out->area.GuardIntact());
  }

  std::unique_ptr<ScopedLinkWaits> waits_;
  int fds_before_ = 0;
  int rsa_before_ = 0;
  std::chrono::steady_clock::time_point started_;
};

// A 127.0.0.1 port where nothing listens: a bound socket that never listens refuses connects.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A connected pair of stream sockets: the library reads and writes library(), the test the
// other end.
class SocketPair {
 public:
  SocketPair();
  ~SocketPair();
  int library() const { return fd_[0]; }
  void Write(const void* data, size_t n);
  void Write(const std::string& s) { Write(s.data(), s.size()); }
  void Write(const std::vector<uint8_t>& v) { Write(v.data(), v.size()); }
  // Ends the library's sending, then everything it sent.
  std::vector<uint8_t> ReadAll();
  // The test's end stops sending (the library reads the end of the stream), or closes.
  void ShutdownTestSide();
  void CloseTestSide();

 private:
  int fd_[2] = {-1, -1};
};

// A 127.0.0.1 listener whose accept queue is full, so that a connect is never answered.
class StalledListener {
 public:
  StalledListener();
  ~StalledListener();
  int port() const { return port_; }

 private:
  int listen_fd_ = -1;
  std::vector<int> clients_;
  int port_ = 0;
};

}  // namespace vork::test
