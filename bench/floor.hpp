#pragma once
// Our operation against its floor, the bare primitive underneath, in one benchmark: each
// iteration times a batch of ours and then a batch of the floor, so that both see the same
// machine. Reports each one's time per call and "ratio", ours over the floor.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>

namespace qv::bench {

template <typename Ours, typename Floor>
void against_floor(benchmark::State& state, std::size_t batch, Ours&& ours, Floor&& floor) {
  using Clock = std::chrono::steady_clock;
  double ours_seconds = 0;
  double floor_seconds = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (std::size_t i = 0; i < batch; ++i) ours();
    auto t1 = Clock::now();
    for (std::size_t i = 0; i < batch; ++i) floor();
    auto t2 = Clock::now();
    double ours_batch = std::chrono::duration<double>(t1 - t0).count();
    ours_seconds += ours_batch;
    floor_seconds += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(ours_batch);
  }
  const double calls = static_cast<double>(state.iterations()) * static_cast<double>(batch);
  state.counters["ours_us"] = ours_seconds / calls * 1e6;
  state.counters["floor_us"] = floor_seconds / calls * 1e6;
  state.counters["ratio"] = ours_seconds / floor_seconds;
}

}  // namespace qv::bench
