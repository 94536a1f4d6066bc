#pragma once
// A ratio benchmark's two sides, run in turns within one benchmark run: each round times side A
// and side B once (alternating which goes first), and the ratio A / B is kept per round, so both
// sides see the same machine load. The benchmark reports the median ratio, its 10th to 90th
// percentile spread and its target as counters, and Print writes one summary line.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace vemlo::bench {

class InterleavedRatio {
 public:
  template <class A, class B>
  void Round(A&& side_a, B&& side_b) {
    double a = 0;
    double b = 0;
    if (rounds_++ % 2 == 0) {
      a = Time(side_a);
      b = Time(side_b);
    } else {
      b = Time(side_b);
      a = Time(side_a);
    }
    a_total_ += a;
    b_total_ += b;
    if (b > 0) ratios_.push_back(a / b);
  }

  // The share of rounds at or below `fraction` (0 to 1), by ratio.
  [[nodiscard]] double Percentile(double fraction) const {
    if (ratios_.empty()) return 0;
    std::vector<double> sorted = ratios_;
    std::sort(sorted.begin(), sorted.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[index];
  }

  // The counters of a benchmark with manual time: A's time per round is the iteration time.
  void Report(benchmark::State& state, double target) const {
    state.counters["ratio"] = Percentile(0.5);
    state.counters["ratio_p10"] = Percentile(0.1);
    state.counters["ratio_p90"] = Percentile(0.9);
    state.counters["target_max"] = target;
    state.counters["a_us"] = rounds_ ? a_total_ / rounds_ * 1e6 : 0;
    state.counters["b_us"] = rounds_ ? b_total_ / rounds_ * 1e6 : 0;
  }

  void Print(const char* what, double target) const {
    const double median = Percentile(0.5);
    std::printf("%s: %.2fx (p10 %.2f, p90 %.2f over %zu rounds; %.1f us against %.1f us), target at most %.2fx: %s\n",
                what, median, Percentile(0.1), Percentile(0.9), ratios_.size(), rounds_ ? a_total_ / rounds_ * 1e6 : 0,
                rounds_ ? b_total_ / rounds_ * 1e6 : 0, target, median <= target ? "met" : "MISSED");
  }

 private:
  template <class F>
  static double Time(F& side) {
    const auto start = std::chrono::steady_clock::now();
    side();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  std::vector<double> ratios_;
  double a_total_ = 0;
  double b_total_ = 0;
  std::size_t rounds_ = 0;
};

}  // namespace vemlo::bench
