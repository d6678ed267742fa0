#pragma once
// Our operation against its floor, the bare primitive underneath, in one benchmark: each
// iteration times a batch of ours and then a batch of the floor, so that both see the same
// machine. Reports each one's time per call and "ratio", ours over the floor.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>

namespace qv::bench {

// `ours_batch(n)` makes n calls of ours: for work that runs, as in the program, on the runtime's
// threads, where the batch is one task rather than one hand-over per call.
template <typename OursBatch, typename Floor>
void batch_against_floor(benchmark::State& state, std::size_t batch, OursBatch&& ours_batch, Floor&& floor) {
  using Clock = std::chrono::steady_clock;
  double ours_seconds = 0;
  double floor_seconds = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    ours_batch(batch);
    auto t1 = Clock::now();
    for (std::size_t i = 0; i < batch; ++i) floor();
    auto t2 = Clock::now();
    const double batch_seconds = std::chrono::duration<double>(t1 - t0).count();
    ours_seconds += batch_seconds;
    floor_seconds += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(batch_seconds);
  }
  const double calls = static_cast<double>(state.iterations()) * static_cast<double>(batch);
  state.counters["ours_us"] = ours_seconds / calls * 1e6;
  state.counters["floor_us"] = floor_seconds / calls * 1e6;
  state.counters["ratio"] = ours_seconds / floor_seconds;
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
