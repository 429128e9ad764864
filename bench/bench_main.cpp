// Runs the in-process benchmarks and, for every benchmark "X" that has a
// baseline "X_memcpy" (or "X_decode", a bare decode of the same frames),
// prints how many times slower X is than the baseline; "A_ffmpeg" is the
// baseline of every "A_<variant>".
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
    // "A_ffmpeg" is also the baseline of every "A_<variant>": the decoders
    // of one case.
    const std::string ffmpeg = "_ffmpeg";
    for (const auto& [base_name, base_time] : seconds_per_iteration_) {
      if (base_name.size() <= ffmpeg.size() || base_time <= 0 ||
          base_name.compare(base_name.size() - ffmpeg.size(), ffmpeg.size(), ffmpeg) != 0) {
        continue;
      }
      std::string stem = base_name.substr(0, base_name.size() - ffmpeg.size() + 1);
      for (const auto& [name, time] : seconds_per_iteration_) {
        if (name == base_name || name.compare(0, stem.size(), stem) != 0) continue;
        std::printf("ratio %s / %s: %.2fx\n", name.c_str(), base_name.c_str(), time / base_time);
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
