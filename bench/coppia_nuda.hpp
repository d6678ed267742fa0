#pragma once
// The floor of the direct channels: a bare usrsctp and OpenSSL DTLS 1.2 pair moving bytes over
// loopback UDP in 61,440-byte messages. usrsctp is one stack a process, so a transfer that uses
// it runs in a child process of its own and reports its time; the benchmark's process never
// starts the stack.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <functional>
#include <optional>

namespace qv::bench {

inline constexpr std::size_t kMessaggioNudo = 61'440;

// The seconds `transfer` reports, run in a child process; none when the child fails.
std::optional<double> in_child(const std::function<std::optional<double>()>& transfer);

// Seconds from the first message sent to the last byte received, the handshakes done; none
// when the bytes did not all arrive. Starts the stack: call it in a child.
std::optional<double> bare_pair_transfer(std::size_t bytes);

// Each iteration runs `ours` and then the bare pair moving `bytes`, each in a child of its own;
// reports both times, the ratio (ours over the pair) and our speed over `bytes`.
void against_bare_pair(benchmark::State& state, const std::function<std::optional<double>()>& ours, std::size_t bytes);

}  // namespace qv::bench
