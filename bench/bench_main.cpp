// Runs the in-process benchmarks and, for every benchmark "X" that has a
// baseline "X_memcpy" (or "X_decode", a bare decode of the same frames),
// prints how many times slower X is than the baseline.
// Both run in the same process one after the other, so the ratio holds on a
// shared, noisy machine where absolute figures do not. CPU time is compared,
// which other processes disturb less than wall time; with repetitions the
// medians are.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (!single && !median) continue;
      seconds_per_iteration_[run.run_name.function_name] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    for (const auto& [name, time] : seconds_per_iteration_) {
      for (const char* suffix : {"_memcpy", "_decode"}) {
        auto base = seconds_per_iteration_.find(name + suffix);
        if (base == seconds_per_iteration_.end() || base->second <= 0) continue;
        std::printf("ratio %s / %s%s: %.2fx\n", name.c_str(), name.c_str(), suffix, time / base->second);
      }
    }
  }

 private:
  std::map<std::string, double> seconds_per_iteration_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
