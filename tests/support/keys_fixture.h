#pragma once
// The world of the key download and shop-information tests: a temporary home and registry,
// short link waits, a loopback host reached directly or through the fixed port 9250, and
// direct access to the registry store to set and inspect values.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "host/bridge_host.h"
#include "support/home.h"
#include "host/host_sim.h"
#include "support/link_env.h"

namespace vork::test {

constexpr char kHostAddress[] = "127.0.0.1";
constexpr int kKeyPort = 9250;

struct RegValue {
  bool present = false;
  uint32_t type = 0;
  std::vector<uint8_t> bytes;
  std::string text() const { return std::string(bytes.begin(), bytes.end()); }
};

class BridgeTest : public HomeTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Stores a text value, with its NUL (as the security program does) or without.
  static void PutText(const std::string& key, const std::string& name, const std::string& text,
                      bool with_nul = true);
  static void PutBytes(const std::string& key, const std::string& name, uint32_t type,
                       const std::vector<uint8_t>& bytes);
  static RegValue Get(const std::string& key, const std::string& name);
  static bool KeyExists(const std::string& key);
  // Every file of the registry store with its content: equal snapshots, an untouched registry.
  std::map<std::string, std::string> RegistrySnapshot() const;

  // Starts a host with one configuration for every connection; port 9250 leads to it.
  hostsim::Host& StartHost(const hostsim::HostConfig& config);
  hostsim::Host& StartHost(hostsim::Script script, const std::vector<uint8_t>& answer);
  // The one connection the host served (fails the test when there was none).
  hostsim::ConnectionRecord OnlyConnection();
  // A loopback port on which nothing listens.
  static int ClosedPort();

  std::unique_ptr<hostsim::Host> host_;
  std::unique_ptr<ScopedLinkWaits> waits_;
};

}  // namespace vork::test
