#pragma once
// Our operation against its floor, the bare primitive underneath, in one benchmark: each
// iteration times a batch of ours and then a batch of the floor, so that both see the same
// machine. Reports each one's time per call and "ratio", ours over the floor.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

namespace qv::bench {

// How the batches make the figures.
enum class Riassunto : std::uint8_t {
  // Their mean: every batch counts.
  Media,
  // Their median, each batch's ratio taken against the floor's batch right after it: on a shared
  // machine a batch in a few is cut by another process and takes up to twice its time, on either
  // side, and one such batch among eight moves the mean by up to an eighth.
  Mediana,
};

namespace detail {

inline double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  if (n == 0) return 0;
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace detail

// `ours_batch(n)` makes n calls of ours: for work that runs, as in the program, on the runtime's
// threads, where the batch is one task rather than one hand-over per call.
template <typename OursBatch, typename Floor>
void batch_against_floor(benchmark::State& state, std::size_t batch, OursBatch&& ours_batch, Floor&& floor,
                         Riassunto riassunto = Riassunto::Media) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> ours_seconds;
  std::vector<double> floor_seconds;
  for (auto _ : state) {
    auto t0 = Clock::now();
    ours_batch(batch);
    auto t1 = Clock::now();
    for (std::size_t i = 0; i < batch; ++i) floor();
    auto t2 = Clock::now();
    const double batch_seconds = std::chrono::duration<double>(t1 - t0).count();
    ours_seconds.push_back(batch_seconds);
    floor_seconds.push_back(std::chrono::duration<double>(t2 - t1).count());
    state.SetIterationTime(batch_seconds);
  }
  const auto per_call = [&](double seconds) { return seconds / static_cast<double>(batch) * 1e6; };
  if (riassunto == Riassunto::Mediana) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours_seconds.size(); ++i) ratios.push_back(ours_seconds[i] / floor_seconds[i]);
    state.counters["ours_us"] = per_call(detail::median_of(ours_seconds));
    state.counters["floor_us"] = per_call(detail::median_of(floor_seconds));
    state.counters["ratio"] = detail::median_of(std::move(ratios));
    return;
  }
  const double ours_total = std::accumulate(ours_seconds.begin(), ours_seconds.end(), 0.0);
  const double floor_total = std::accumulate(floor_seconds.begin(), floor_seconds.end(), 0.0);
  const double batches = static_cast<double>(ours_seconds.size());
  state.counters["ours_us"] = per_call(ours_total / batches);
  state.counters["floor_us"] = per_call(floor_total / batches);
  state.counters["ratio"] = ours_total / floor_total;
}

template <typename Ours, typename Floor>
void against_floor(benchmark::State& state, std::size_t batch, Ours&& ours, Floor&& floor) {
  batch_against_floor(
      state, batch,
      [&](std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) ours();
      },
      floor);
}

}  // namespace qv::bench
