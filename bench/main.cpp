// The benchmark program: runs every registered pair and prints the ratios ours/ref.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include <unistd.h>

#include "bench.h"

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      auto it = run.counters.find("bytes_per_second");
      if (it == run.counters.end()) continue;
      std::string name = run.benchmark_name();
      size_t slash = name.find('/');
      if (slash == std::string::npos) continue;
      rates_[name.substr(slash + 1)][name.substr(0, slash)] = it->second.value;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-40s %12s %12s %8s\n", "benchmark", "ours MB/s", "ref MB/s", "ratio");
    for (const auto& [name, sides] : rates_) {
      auto ours = sides.find("ours");
      auto ref = sides.find("ref");
      double o = ours == sides.end() ? 0 : ours->second / 1e6;
      if (ref == sides.end()) {
        std::printf("%-40s %12.1f %12s %8s\n", name.c_str(), o, "-", "-");
      } else {
        double r = ref->second / 1e6;
        std::printf("%-40s %12.1f %12.1f %8.2f\n", name.c_str(), o, r, r > 0 ? o / r : 0.0);
      }
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  // OpenSSL runs its portable code, as ours does: no AES-NI, PCLMULQDQ, SSSE3, AVX, and none
  // of the leaf-7 extensions (AVX2, BMI, SHA-NI, AVX-512, VAES). libcrypto reads the variable
  // once, when it is loaded, before main: so the program starts itself again with it set.
  if (getenv("OPENSSL_ia32cap") == nullptr) {
    setenv("OPENSSL_ia32cap", "~0x1200020200000000:~0xFFFFFFFFFFFFFFFF", 1);
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "warning: cannot restart with OPENSSL_ia32cap; OpenSSL may use AES-NI\n");
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
