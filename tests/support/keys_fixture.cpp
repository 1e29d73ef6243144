/*
 * Builds up and tears down the test's home, link waits and loopback host, and reads and writes the
 * registry directly, past the code under test. SetUp must have run before the registry is used,
 * and StartHost before OnlyConnection, which uses host_ unchecked. The port remap set by StartHost
 * is undone when waits_ is destroyed.
 */
#include "support/keys_fixture.h"
#include "support/link_env.h"

#include <unistd.h>

#include <filesystem>

#include "link/hooks.h"

namespace vork::test {
namespace fs = std::filesystem;

void BridgeTest::SetUp() {
  HomeTest::SetUp();
  waits_ = std::make_unique<ScopedLinkWaits>();
}

// Reverse order of use: the host goes while the home still exists, then the waits and the port
// remap, and the home last.
void BridgeTest::TearDown() {
  host_.reset();
  waits_.reset();
  HomeTest::TearDown();
}

void BridgeTest::PutText(const std::string& key, const std::string& name, const std::string& text,
                         bool with_nul) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  if (with_nul) bytes.push_back(0);
  PutBytes(key, name, platform::kRegSz, bytes);
}

void BridgeTest::PutBytes(const std::string& key, const std::string& name, uint32_t type,
                          const std::vector<uint8_t>& bytes) {
  // The key is created before the value is set in it; a failed assertion leaves only this helper,
  // not the calling test.
  ASSERT_EQ(platform::Registry_CreateKey(key), platform::RegStatus::kOk);
  ASSERT_EQ(platform::Registry_SetValue(key, name, type, bytes.data(), bytes.size()),
            platform::RegStatus::kOk);
}

RegValue BridgeTest::Get(const std::string& key, const std::string& name) {
  RegValue v;
  // Room for 65536 bytes; only the size bytes reported by the query are copied out. When the query
  // fails, present stays false and bytes empty.
  std::vector<uint8_t> buf(1 << 16);
  size_t size = 0;
  if (platform::Registry_QueryValue(key, name, buf.data(), buf.size(), &v.type, &size) ==
      platform::RegStatus::kOk) {
    v.present = true;
    v.bytes.assign(buf.begin(), buf.begin() + static_cast<long>(size));
  }
  return v;
}

bool BridgeTest::KeyExists(const std::string& key) {
  return platform::Registry_OpenKey(key) == platform::RegStatus::kOk;
}

std::map<std::string, std::string> BridgeTest::RegistrySnapshot() const {
  std::map<std::string, std::string> out;
  std::error_code ec;
  const fs::path root = home_->registry_root();
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), root).string();
    // Paths are relative to the root and the map sorts them, so the order in which the directory
    // is walked does not affect a comparison. Keys without values still show up, as "<key>".
    out[rel] = it->is_directory() ? "<key>" : ReadFileText(it->path().string());
  }
  return out;
}

hostsim::Host& BridgeTest::StartHost(const hostsim::HostConfig& config) {
  // The new host is built before the assignment destroys a former one. The remap follows because
  // the port is known only once the host exists.
  host_ = std::make_unique<hostsim::Host>(config);
  EXPECT_TRUE(host_->ok());
  hooks::Link_SetPortRemap(kKeyPort, host_->port());
  return *host_;
}

hostsim::Host& BridgeTest::StartHost(hostsim::Script script, const std::vector<uint8_t>& answer) {
  hostsim::HostConfig config;
  config.script = script;
  config.answer = answer;
  return StartHost(config);
}

hostsim::ConnectionRecord BridgeTest::OnlyConnection() {
  std::vector<hostsim::ConnectionRecord> records = host_->WaitConnections(1);
  // More than one connection fails the test too. The expectation does not stop the test, so an
  // empty record is returned when there is none.
  EXPECT_EQ(records.size(), 1u);
  return records.empty() ? hostsim::ConnectionRecord{} : records.front();
}

int BridgeTest::ClosedPort() { return ClosedLoopbackPort(); }

}  // namespace vork::test
