// Approvals end to end: Main_Vork and Vork_Approval, over the plain and the secured exchange,
// against a loopback host in this process that answers at once. Per approval the benchmark
// reports the wall time, the time the library waited for the network (every poll of the link),
// the flushes to disk and their time, the renames that put replaced files in place, the
// library's own time (wall minus the waits and the flushes) and the calling thread's CPU time
// outside the flushes, both also without the renames. The data folder lies in the program's
// temporary home (main.cpp).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "crypto/crypto.h"
#include "host/host_sim.h"
#include "vork.h"

namespace {

constexpr char kFs = '\x1C';
constexpr int kPorts = 10;  // the rotation of the secured paths goes through ten ports

// ---------------------------------------------------------------- the loopback host

enum class Wire { kPlain, kSecure };

bool SendAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool RecvExact(int fd, size_t count, std::vector<uint8_t>* out) {
  out->resize(count);
  size_t got = 0;
  while (got < count) {
    const ssize_t n = recv(fd, out->data() + got, count - got, 0);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

// Serves one exchange per connection on ten consecutive loopback ports, one connection at a
// time, and answers every request with the same answer as soon as it is complete.
class LoopbackHost {
 public:
  LoopbackHost(Wire wire, std::string answer) : wire_(wire), answer_(answer.begin(), answer.end()) {
    blob_ = vork::hostsim::HostPublicBlob();
    const int first = 20000 + (getpid() % 2000) * 10;
    for (int base = first; base < 60000 && listeners_.empty(); base += 10) {
      for (int i = 0; i < kPorts; ++i) {
        const int fd = Listen(base + i);
        if (fd < 0) break;
        listeners_.push_back(fd);
      }
      if (listeners_.size() == kPorts) {
        base_ = base;
      } else {
        for (int fd : listeners_) close(fd);
        listeners_.clear();
      }
    }
    if (pipe(stop_) == 0 && base_ > 0) thread_ = std::thread([this] { Run(); });
  }
  ~LoopbackHost() {
    if (thread_.joinable()) {
      (void)!write(stop_[1], "x", 1);
      thread_.join();
    }
    for (int fd : listeners_) close(fd);
    for (int fd : stop_) close(fd);
  }
  LoopbackHost(const LoopbackHost&) = delete;
  LoopbackHost& operator=(const LoopbackHost&) = delete;

  int base_port() const { return base_; }
  int failures() const { return failures_.load(); }

 private:
  static int Listen(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0) {
      if (fd >= 0) close(fd);
      return -1;
    }
    return fd;
  }

  void Run() {
    std::vector<pollfd> fds;
    for (int fd : listeners_) fds.push_back({fd, POLLIN, 0});
    fds.push_back({stop_[0], POLLIN, 0});
    for (;;) {
      if (poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds.back().revents != 0) return;
      for (size_t i = 0; i + 1 < fds.size(); ++i) {
        if ((fds[i].revents & POLLIN) == 0) continue;
        const int conn = accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) continue;
        if (!(wire_ == Wire::kPlain ? ServePlain(conn) : ServeSecure(conn))) ++failures_;
        // Wait for the library to close its end.
        uint8_t rest[256];
        while (recv(conn, rest, sizeof rest, 0) > 0) {
        }
        close(conn);
      }
    }
  }

  // The library sends its telegram in one send: one receive takes it on loopback.
  bool ServePlain(int conn) {
    std::vector<uint8_t> request(16384);
    if (recv(conn, request.data(), request.size(), 0) <= 0) return false;
    return SendAll(conn, answer_);
  }

  bool ServeSecure(int conn) {
    std::vector<uint8_t> wrapped, digits, cipher;
    if (!SendAll(conn, blob_) || !RecvExact(conn, 128, &wrapped)) return false;
    const std::vector<uint8_t> key = vork::hostsim::HostUnwrap(wrapped);
    if (key.size() != 16 || !SendAll(conn, {0x06, 0x06, 0x06})) return false;
    // The request packet: four digits counting the cipher, then the cipher.
    if (!RecvExact(conn, 4, &digits)) return false;
    const int length = std::atoi(std::string(digits.begin(), digits.end()).c_str());
    if (length < 8 || !RecvExact(conn, static_cast<size_t>(length), &cipher)) return false;
    const std::vector<uint8_t> plain = vork::hostsim::Des3Ecb(false, key.data(), cipher);
    const std::string tag(plain.begin(), plain.begin() + 4);
    return SendAll(conn, vork::hostsim::HostPacket(tag, key.data(), answer_));
  }

  Wire wire_;
  std::vector<uint8_t> answer_;
  std::vector<uint8_t> blob_;
  std::vector<int> listeners_;
  int stop_[2] = {-1, -1};
  int base_ = 0;
  std::thread thread_;
  std::atomic<int> failures_{0};
};

// ---------------------------------------------------------------- requests and answers

std::string Padded(const std::string& s, size_t width) {
  std::string t = s.substr(0, width);
  t.resize(width, ' ');
  return t;
}

// A fixed-width request of kind "AA" (89 characters): kind, terminal id, entry mode, card data,
// expiry, amount, instalments, approval number, date.
std::string ColumnRequest() {
  return "AA" + Padded("T0123456", 8) + "A" + Padded("9410822734561195", 50) + "2812" +
         "00001000" + "03" + "AP123456" + "260315";
}

// STX, body, ETX and the LRC of the bytes after STX through ETX.
std::string WithLrc(const std::string& body) {
  std::string t = "\x02" + body + "\x03";
  const uint8_t lrc = vork::Lrc_Compute(reinterpret_cast<const uint8_t*>(t.data()) + 1,
                                        static_cast<int32_t>(t.size() - 1));
  return t + static_cast<char>(lrc);
}

// The host's approval of a fixed-width request: header, fields 1 to 15 (field 2 the answer
// code "0000", field 13 the message).
std::string ColumnApproval() {
  std::string body = "JQYY102031D1001234AB";
  const char* fields[] = {"f1",       "0000",           "003",           "0004",
                          "5555555555555", "666666666666", "77777777", "8",
                          "9h\x0F" "99999999999999", "101010101010101", "11111111111111",
                          "C",        "APPROVED",       "14",            "fifteen"};
  for (const char* f : fields) body += kFs + std::string(f);
  return WithLrc(body);
}

// A key=value request of the general telegram, and the host's approval of it (fields 1 to 29:
// field 2 the answer code, 14 the message).
std::string KeyValueRequest() {
  return "S01=ZK;S02=D1;S03=0;S04=ST;S05=1234567890;S06=A  ;S07=ABC;S08=@;S09=9410123456789012;"
         "S10=2812;S12=1004;S19=N;";
}

std::string KeyValueApproval() {
  std::string t = "\x02" "0123456789D1A00427ST";
  for (int k = 1; k <= 29; ++k) {
    t += kFs;
    if (k == 1 || k == 2 || k == 14) {
      t += k == 1 ? "1234567890" : k == 2 ? "0000" : "APPROVED";
    } else {
      t += 'F';
      t += std::to_string(k);
    }
  }
  return t + "\x03" "ZZ";
}

// ---------------------------------------------------------------- the measurement

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 == 1 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Runs one approval per iteration and sets the medians over the iterations (milliseconds per
// approval) as the run's counters. approve returns false when the approval failed; finish runs
// after each approval, outside the measurement (the POS confirming the sale).
template <typename Approve, typename Finish>
void MeasureApprovals(benchmark::State& state, const LoopbackHost& host, Approve approve,
                      Finish finish) {
  using vork::bench::NowNs;
  if (host.base_port() == 0) {
    state.SkipWithError("no ten free loopback ports");
    return;
  }
  if (!approve()) {  // the first call also sets up the data folder
    state.SkipWithError("the approval failed");
    return;
  }
  finish();
  std::vector<double> wall, wait, flushes, flush, rename, own, cpu, bare, bare_cpu;
  bool failed = false;
  vork::bench::Probe& probe = vork::bench::ThreadProbe();
  for (auto _ : state) {
    probe = vork::bench::Probe{};
    probe.on = true;
    const int64_t w0 = NowNs(CLOCK_MONOTONIC);
    const int64_t c0 = NowNs(CLOCK_THREAD_CPUTIME_ID);
    failed |= !approve();
    const int64_t c1 = NowNs(CLOCK_THREAD_CPUTIME_ID);
    const int64_t w1 = NowNs(CLOCK_MONOTONIC);
    probe.on = false;
    state.PauseTiming();
    finish();
    state.ResumeTiming();
    const double ms = 1e-6;
    wall.push_back(static_cast<double>(w1 - w0) * ms);
    wait.push_back(static_cast<double>(probe.wait_ns) * ms);
    flushes.push_back(static_cast<double>(probe.flushes));
    flush.push_back(static_cast<double>(probe.flush_ns) * ms);
    rename.push_back(static_cast<double>(probe.rename_ns) * ms);
    own.push_back(static_cast<double>(w1 - w0 - probe.wait_ns - probe.flush_ns) * ms);
    cpu.push_back(static_cast<double>(c1 - c0 - probe.flush_cpu_ns) * ms);
    bare.push_back(own.back() - static_cast<double>(probe.rename_ns) * ms);
    bare_cpu.push_back(cpu.back() - static_cast<double>(probe.rename_cpu_ns) * ms);
  }
  if (failed || host.failures() > 0) state.SkipWithError("an approval failed");
  state.counters["wall_ms"] = Median(wall);
  state.counters["wait_ms"] = Median(wait);
  state.counters["fsyncs"] = Median(flushes);
  state.counters["fsync_ms"] = Median(flush);
  state.counters["rename_ms"] = Median(rename);
  state.counters["own_ms"] = Median(own);
  state.counters["cpu_ms"] = Median(cpu);
  state.counters["bare_ms"] = Median(bare);
  state.counters["bare_cpu_ms"] = Median(bare_cpu);
}

void MainVork(benchmark::State& state, Wire wire) {
  LoopbackHost host(wire, ColumnApproval());
  const std::string request = ColumnRequest();
  const char* mode = wire == Wire::kPlain ? "T" : "S";
  MeasureApprovals(state, host, [&] {
    char answer[1042] = {};
    char port[6] = {};
    std::snprintf(port, sizeof port, "%d", host.base_port());
    char section[8] = "VORK";
    return Main_Vork(request.c_str(), answer, "127.0.0.1", port, mode, section) > 10;
  }, [] {
    // The sale is done: the request's reversal is disarmed, so the next call sends none.
    char section[8] = "VORK";
    Main_Confirm(section);
  });
}
BENCHMARK_CAPTURE(MainVork, plain, Wire::kPlain)->Name("approval/main_vork_plain")->Iterations(50);
BENCHMARK_CAPTURE(MainVork, secure, Wire::kSecure)
    ->Name("approval/main_vork_secure")
    ->Iterations(20);

void VorkApproval(benchmark::State& state, Wire wire) {
  LoopbackHost host(wire, KeyValueApproval());
  const std::string request = KeyValueRequest();
  std::vector<char> answer(2048), msg(1024);
  MeasureApprovals(state, host, [&] {
    std::fill(answer.begin(), answer.end(), 0);
    char sign[1] = {};
    return Vork_Approval(3, request.c_str(), static_cast<int>(request.size()), sign, "", 3,
                         answer.data(), msg.data(), "127.0.0.1", host.base_port(),
                         wire == Wire::kPlain ? 1 : 0, "1234567890", "TR-0001") == 0;
  }, [] {});
}
BENCHMARK_CAPTURE(VorkApproval, plain, Wire::kPlain)
    ->Name("approval/vork_approval_plain")
    ->Iterations(50);
BENCHMARK_CAPTURE(VorkApproval, secure, Wire::kSecure)
    ->Name("approval/vork_approval_secure")
    ->Iterations(20);

}  // namespace
