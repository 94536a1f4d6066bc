#pragma once
// Ratio benchmarks whose two sides run interleaved: one round times a slice of calls of our side and
// an equal slice of the reference, on the same thread and the same data, alternating which goes
// first, so that a loaded machine slows both alike. Each round gives one ratio; the summary prints
// their median, their spread and the target.
//
//   void BM_Something(benchmark::State& state) {
//     ...set up both sides over the same buffer...
//     vemlo::bench::RunInterleaved(state, {"ours / reference, 16 KiB", vemlo::bench::RatioKind::Speed, 0.9},
//                                  [&] { ours(); }, [&] { reference(); });
//   }
//   BENCHMARK(BM_Something)->Arg(16384)->Apply(vemlo::bench::Interleaved);
//   int main(int argc, char** argv) { return vemlo::bench::RunAndSummarise(argc, argv); }

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vemlo::bench {

enum class RatioKind {
  // Reference time over our time: how fast we are next to the reference; the target is a floor.
  Speed,
  // Our time over reference time: how many references one of our calls costs; the target is a ceiling.
  Cost,
};

struct RatioSpec {
  std::string label;
  RatioKind kind = RatioKind::Speed;
  std::optional<double> target;  // none: printed for information
  double bytes_per_call = 0;     // when set, both sides' throughput is reported too
};

// The outcome of one interleaved run, for counters a program adds itself.
struct RatioResult {
  double median = 0;
  double lower_quartile = 0;
  double upper_quartile = 0;
  double ours_seconds_per_call = 0;       // median over rounds
  double reference_seconds_per_call = 0;  // median over rounds
  long calls_per_slice = 0;
};

namespace internal {

struct Summary {
  RatioSpec spec;
  RatioResult result;
  int rounds = 0;
};

inline std::vector<Summary>& Summaries() {
  static std::vector<Summary> summaries;
  return summaries;
}

inline std::vector<std::string>& Notes() {
  static std::vector<std::string> notes;
  return notes;
}

inline double Quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  const double at = q * static_cast<double>(values.size() - 1);
  const auto below = static_cast<std::size_t>(std::floor(at));
  const auto above = std::min(below + 1, values.size() - 1);
  return values[below] + (values[above] - values[below]) * (at - static_cast<double>(below));
}

template <class Side>
double TimeSlice(Side& side, long calls) {
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < calls; ++i) side();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline bool Met(const RatioSpec& spec, double ratio) {
  if (!spec.target) return true;
  return spec.kind == RatioKind::Speed ? ratio >= *spec.target : ratio <= *spec.target;
}

}  // namespace internal

// How long one side's slice of a round should last: long enough for the clock, short enough that
// a change of load rarely falls between the two halves of a round.
inline constexpr double kSliceSeconds = 2e-3;
inline constexpr int kRounds = 31;

// Registration of a ratio benchmark: each benchmark iteration is one round.
inline void Interleaved(benchmark::internal::Benchmark* benchmark) {
  benchmark->Iterations(kRounds)->UseManualTime()->Unit(benchmark::kMicrosecond);
}

// A line printed under the ratios (what the processor lacks, what a figure leaves out).
inline void Note(std::string text) { internal::Notes().push_back(std::move(text)); }

// Runs both sides in alternation for every iteration of `state`. Each side is called once to warm
// up, then in slices of the same number of calls. The benchmark's own time is our side's per call
// (its CPU column counts both sides of a round).
template <class Ours, class Reference>
RatioResult RunInterleaved(benchmark::State& state, RatioSpec spec, Ours&& ours, Reference&& reference) {
  const double warm_ours = internal::TimeSlice(ours, 1);
  const double warm_reference = internal::TimeSlice(reference, 1);
  const double slowest = std::max({warm_ours, warm_reference, 1e-9});
  const long calls = std::max(1L, static_cast<long>(kSliceSeconds / slowest));

  std::vector<double> ratios;
  std::vector<double> ours_times;
  std::vector<double> reference_times;
  for (auto _ : state) {
    double ours_time = 0;
    double reference_time = 0;
    if (ratios.size() % 2 == 0) {
      ours_time = internal::TimeSlice(ours, calls);
      reference_time = internal::TimeSlice(reference, calls);
    } else {
      reference_time = internal::TimeSlice(reference, calls);
      ours_time = internal::TimeSlice(ours, calls);
    }
    state.SetIterationTime(ours_time / static_cast<double>(calls));
    ours_times.push_back(ours_time / static_cast<double>(calls));
    reference_times.push_back(reference_time / static_cast<double>(calls));
    ratios.push_back(spec.kind == RatioKind::Speed ? reference_time / ours_time : ours_time / reference_time);
  }

  RatioResult result;
  if (ratios.empty()) return result;
  result.median = internal::Quantile(ratios, 0.5);
  result.lower_quartile = internal::Quantile(ratios, 0.25);
  result.upper_quartile = internal::Quantile(ratios, 0.75);
  result.ours_seconds_per_call = internal::Quantile(ours_times, 0.5);
  result.reference_seconds_per_call = internal::Quantile(reference_times, 0.5);
  result.calls_per_slice = calls;

  state.counters["ratio"] = result.median;
  state.counters["ratio_q1"] = result.lower_quartile;
  state.counters["ratio_q3"] = result.upper_quartile;
  if (spec.target) state.counters["target"] = *spec.target;
  if (spec.bytes_per_call > 0) {
    state.counters["ours_GB/s"] = spec.bytes_per_call / result.ours_seconds_per_call / 1e9;
    state.counters["ref_GB/s"] = spec.bytes_per_call / result.reference_seconds_per_call / 1e9;
  }
  internal::Summaries().push_back({std::move(spec), result, static_cast<int>(ratios.size())});
  return result;
}

// Prints every ratio measured so far, one line each, then the notes.
inline void PrintRatios() {
  if (internal::Summaries().empty()) return;
  std::printf("\nratios (median over rounds, interquartile spread):\n");
  for (const auto& [spec, result, rounds] : internal::Summaries()) {
    std::printf("  %-62s %6.2f  [%.2f .. %.2f] over %d rounds", spec.label.c_str(), result.median,
                result.lower_quartile, result.upper_quartile, rounds);
    if (spec.target) {
      std::printf("  target %s %.2f: %s", spec.kind == RatioKind::Speed ? ">=" : "<=", *spec.target,
                  internal::Met(spec, result.median) ? "met" : "MISSED");
    }
    std::printf("\n");
  }
  for (const auto& note : internal::Notes()) std::printf("  note: %s\n", note.c_str());
}

// A bench program's main: runs the benchmarks the command line selects, then the summary.
inline int RunAndSummarise(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  PrintRatios();
  benchmark::Shutdown();
  return 0;
}

}  // namespace vemlo::bench
