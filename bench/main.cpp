// The benchmark program: runs every registered benchmark several times and prints plain tables
// of the medians: each "ours/<name>" beside its "ref/<name>" in MB/s (10^6 bytes a second) with
// the ratio and its target, the reference once on OpenSSL's portable code (as ours is) and once
// with OpenSSL's hardware paths on; then the approvals, per approval, beside their targets.
//
// OpenSSL reads OPENSSL_ia32cap once, when libcrypto is loaded, before main: the program starts
// itself again with the variable set, and measures the hardware column in a child started
// without it (--vork_hw_refs: print "<name> <bytes a second>" of the reference benchmarks).
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench.h"

namespace {

constexpr char kPortableCaps[] = "~0x1200020200000000:~0xFFFFFFFFFFFFFFFF";
constexpr char kHwFlag[] = "--vork_hw_refs";

// The medians of one benchmark: its bytes a second, or its counters.
struct Result {
  double bytes_per_second = 0;
  std::map<std::string, double> counters;
  int repetitions = 0;
  bool median = false;
  std::string error;
};

// Collects the median of every benchmark (or its single run when it ran once).
class MedianCollector : public benchmark::BenchmarkReporter {
 public:
  explicit MedianCollector(bool progress) : progress_(progress) {}

  bool ReportContext(const Context& context) override {
    if (progress_) PrintBasicContext(&GetOutputStream(), context);
    return true;
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      Result& r = results_[run.run_name.function_name];
      if (run.error_occurred) r.error = run.error_message;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type == Run::RT_Iteration) ++r.repetitions;
      if (!median && (run.run_type != Run::RT_Iteration || r.median)) continue;
      r.median = median;
      r.counters.clear();
      for (const auto& [name, counter] : run.counters) r.counters[name] = counter.value;
      auto bps = run.counters.find("bytes_per_second");
      r.bytes_per_second = bps == run.counters.end() ? 0 : bps->second.value;
    }
    if (progress_ && !runs.empty()) {
      std::fprintf(stderr, "done: %s\n", runs.front().run_name.function_name.c_str());
    }
  }

  const std::map<std::string, Result>& results() const { return results_; }

 private:
  bool progress_;
  std::map<std::string, Result> results_;
};

// ---------------------------------------------------------------- the tables

struct Target {
  const char* name;
  double ratio;  // ours / the portable reference, at least
};
constexpr Target kTargets[] = {
    {"sha256", 1.0}, {"sha1", 1.0}, {"crc32", 0.9}, {"des3_codec_ecb", 1.0},
};

double TargetOf(const std::string& name) {
  for (const Target& t : kTargets) {
    if (name == t.name) return t.ratio;
  }
  return 0;
}

std::string Split(const std::string& full, std::string* side) {
  const size_t slash = full.find('/');
  *side = full.substr(0, slash);
  return slash == std::string::npos ? "" : full.substr(slash + 1);
}

std::string Cell(double v, const char* format = "%.1f") {
  if (!(v > 0)) return "-";
  char text[32];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

void PrintThroughput(const std::map<std::string, Result>& results,
                     const std::map<std::string, double>& hw, int repetitions) {
  std::map<std::string, std::map<std::string, double>> rows;  // name -> side -> MB/s
  for (const auto& [full, r] : results) {
    std::string side;
    const std::string name = Split(full, &side);
    if ((side == "ours" || side == "ref") && r.error.empty() && r.bytes_per_second > 0)
      rows[name][side] = r.bytes_per_second / 1e6;
  }
  if (rows.empty()) return;
  std::printf("\nThroughput in MB/s (10^6 bytes a second), 16 KiB buffers, median of %d runs.\n"
              "ref: OpenSSL EVP (zlib for crc32) on its portable code, as ours runs;\n"
              "ref hw: the same reference with OpenSSL's hardware paths on (AES-NI, SHA-NI, "
              "AVX2 where this CPU has them).\n\n",
              repetitions);
  std::printf("%-24s %10s %10s %7s %8s %6s %10s %8s\n", "benchmark", "ours", "ref", "ratio",
              "target", "met", "ref hw", "ratio hw");
  for (const auto& [name, sides] : rows) {
    const auto ours = sides.find("ours"), ref = sides.find("ref");
    const double o = ours == sides.end() ? 0 : ours->second;
    const double r = ref == sides.end() ? 0 : ref->second;
    const auto h = hw.find(name);
    const double rh = h == hw.end() ? 0 : h->second / 1e6;
    const double target = TargetOf(name);
    const double ratio = o > 0 && r > 0 ? o / r : 0;
    std::printf("%-24s %10s %10s %7s %8s %6s %10s %8s\n", name.c_str(), Cell(o).c_str(),
                Cell(r).c_str(), Cell(ratio, "%.2f").c_str(),
                target > 0 ? Cell(target, ">= %.2f").c_str() : "",
                target > 0 ? (ratio >= target ? "yes" : "NO") : "", Cell(rh).c_str(),
                Cell(o > 0 && rh > 0 ? o / rh : 0, "%.2f").c_str());
  }
}

void PrintApprovals(const std::map<std::string, Result>& results, int repetitions) {
  bool header = false;
  for (const auto& [full, r] : results) {
    std::string side;
    const std::string name = Split(full, &side);
    if (side != "approval") continue;
    if (!header) {
      header = true;
      std::printf("\nApprovals against a loopback host in this process that answers at once;\n"
                  "per approval in milliseconds, the median over the approvals of a run, then "
                  "the median of %d runs.\n"
                  "wait: the library waiting for the network; fsyncs and fsync: the flushes to "
                  "disk and their time;\nrename: the renames that put replaced files in place "
                  "(on a journalling file system they can\nwait for the journal);\n"
                  "own = wall - wait - fsync; cpu: the calling thread's CPU time outside fsync;\n"
                  "own-r and cpu-r: the same without the renames' time and CPU time.\n"
                  "Targets: plain own <= 0.50 and cpu <= 0.30; secured wall <= 10.\n\n",
                  repetitions);
      std::printf("%-22s %8s %7s %6s %7s %7s %7s %7s %7s %7s %4s\n", "benchmark", "wall", "wait",
                  "fsyncs", "fsync", "rename", "own", "cpu", "own-r", "cpu-r", "met");
    }
    if (!r.error.empty()) {
      std::printf("%-22s %s\n", name.c_str(), r.error.c_str());
      continue;
    }
    auto c = [&](const char* k) {
      auto it = r.counters.find(k);
      return it == r.counters.end() ? 0.0 : it->second;
    };
    const bool secure = name.find("secure") != std::string::npos;
    const bool met = secure ? c("wall_ms") <= 10 : c("own_ms") <= 0.5 && c("cpu_ms") <= 0.3;
    std::printf("%-22s %8.3f %7.3f %6.1f %7.3f %7.3f %7.3f %7.3f %7.3f %7.3f %4s\n",
                name.c_str(), c("wall_ms"), c("wait_ms"), c("fsyncs"), c("fsync_ms"),
                c("rename_ms"), c("own_ms"), c("cpu_ms"), c("bare_ms"), c("bare_cpu_ms"),
                met ? "yes" : "NO");
  }
}

// ---------------------------------------------------------------- the hardware column

std::string RegexQuoted(const std::string& s) {
  std::string out;
  for (char ch : s) {
    if (std::strchr(".^$|()[]{}*+?\\", ch) != nullptr) out += '\\';
    out += ch;
  }
  return out;
}

// Runs the reference benchmarks that ran here once more in a child with OpenSSL's hardware
// paths on: name -> bytes a second.
std::map<std::string, double> HardwareReferences(const std::map<std::string, Result>& results,
                                                 const std::vector<std::string>& args) {
  std::map<std::string, double> hw;
  std::string filter;
  for (const auto& [full, r] : results) {
    if (full.rfind("ref/", 0) != 0 || !r.error.empty()) continue;
    if (!filter.empty()) filter += '|';
    filter += RegexQuoted(full);
  }
  if (filter.empty()) return hw;
  std::string filter_arg = "--benchmark_filter=^(";
  filter_arg += filter;
  filter_arg += ")$";
  std::vector<std::string> child_args = {args[0], kHwFlag, filter_arg};
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i].rfind("--benchmark_filter", 0) != 0) child_args.push_back(args[i]);
  }
  int out[2];
  if (pipe(out) != 0) return hw;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    unsetenv("OPENSSL_ia32cap");
    std::vector<char*> argv;
    for (std::string& a : child_args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  close(out[1]);
  FILE* in = fdopen(out[0], "r");
  char line[512];
  while (in != nullptr && std::fgets(line, sizeof line, in) != nullptr) {
    char name[256];
    double value = 0;
    if (std::sscanf(line, "%255s %lf", name, &value) == 2) {
      std::string side;
      hw[Split(name, &side)] = value;
    }
  }
  if (in != nullptr) std::fclose(in);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return hw;
}

// ---------------------------------------------------------------- the temporary home

// The approvals keep their data folder and registry in a home of their own, removed at exit.
class TemporaryHome {
 public:
  TemporaryHome() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") +
                          "/vork-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return;
    root_ = pattern;
    std::error_code ec;
    std::filesystem::create_directories(root_ + "/Documents", ec);
    std::filesystem::create_directories(root_ + "/config", ec);
    setenv("HOME", root_.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
  }
  ~TemporaryHome() {
    std::error_code ec;
    if (!root_.empty()) std::filesystem::remove_all(root_, ec);
  }
  TemporaryHome(const TemporaryHome&) = delete;
  TemporaryHome& operator=(const TemporaryHome&) = delete;

 private:
  std::string root_;
};

bool HasFlag(const std::vector<std::string>& args, const char* prefix) {
  for (const std::string& a : args) {
    if (a.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

int RepetitionsOf(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a.rfind("--benchmark_repetitions=", 0) == 0) return std::atoi(a.c_str() + 24);
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  bool hw_child = false;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == kHwFlag) {
      hw_child = true;
      args.erase(args.begin() + static_cast<long>(i));
      break;
    }
  }
  // OpenSSL runs its portable code, as ours does: no AES-NI, PCLMULQDQ, SSSE3, AVX, and none
  // of the leaf-7 extensions (AVX2, BMI, SHA-NI, AVX-512, VAES).
  if (!hw_child && std::getenv("OPENSSL_ia32cap") == nullptr) {
    setenv("OPENSSL_ia32cap", kPortableCaps, 1);
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "warning: cannot restart with OPENSSL_ia32cap; OpenSSL may use AES-NI\n");
  }
  if (!HasFlag(args, "--benchmark_repetitions=")) args.push_back("--benchmark_repetitions=5");
  if (!HasFlag(args, "--benchmark_min_time=")) args.push_back("--benchmark_min_time=0.2");

  std::vector<char*> bench_argv;
  for (std::string& a : args) bench_argv.push_back(a.data());
  int bench_argc = static_cast<int>(bench_argv.size());
  bench_argv.push_back(nullptr);
  benchmark::Initialize(&bench_argc, bench_argv.data());
  if (benchmark::ReportUnrecognizedArguments(bench_argc, bench_argv.data())) return 1;

  MedianCollector collector(!hw_child);
  if (hw_child) {
    benchmark::RunSpecifiedBenchmarks(&collector);
    for (const auto& [name, r] : collector.results()) {
      if (r.error.empty()) std::printf("%s %.1f\n", name.c_str(), r.bytes_per_second);
    }
    return 0;
  }
  {
    TemporaryHome home;
    benchmark::RunSpecifiedBenchmarks(&collector);
  }
  const std::map<std::string, double> hw = HardwareReferences(collector.results(), args);
  PrintThroughput(collector.results(), hw, RepetitionsOf(args));
  PrintApprovals(collector.results(), RepetitionsOf(args));
  benchmark::Shutdown();
  return 0;
}
