#pragma once
// Cutting the ids of entries to clear into one batch of bounded count and size.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::protocol {

struct IdAtTime {
  std::string id;
  std::uint64_t time = 0;
};

struct IdBatch {
  std::vector<std::string> ids;  // newest first
  // Where the next batch starts: the first entry left out, plus one.
  std::optional<std::uint64_t> continuation;
  std::uint64_t carried = 0;
};

inline constexpr std::size_t kMaxBatchIds = 1000;
inline constexpr std::size_t kMaxBatchBytes = 40000;
// Counted for each id beside its own length.
inline constexpr std::size_t kBatchIdOverhead = 3;

IdBatch bounded_id_batch(std::vector<IdAtTime> entries, std::uint64_t carried);

}  // namespace qv::protocol
