/*
 * Picks the newest ids that fit both a count and a byte limit, and says where to go on when some
 * are left out.
 */
#include "qv/protocol/servizio/id_batch.hpp"

#include <algorithm>
#include <limits>

namespace qv::protocol {

IdBatch bounded_id_batch(std::vector<IdAtTime> entries, std::uint64_t carried) {
  std::erase_if(entries, [](const IdAtTime& e) { return e.id.empty(); });
  std::stable_sort(entries.begin(), entries.end(), [](const IdAtTime& a, const IdAtTime& b) { return a.time > b.time; });

  IdBatch batch;
  batch.carried = carried;
  std::size_t total = 0;
  for (auto& entry : entries) {
    std::size_t cost = entry.id.size() + kBatchIdOverhead;
    if (batch.ids.size() >= kMaxBatchIds || total + cost > kMaxBatchBytes) {
      auto max = std::numeric_limits<std::uint64_t>::max();
      // A first id left out at time 500 gives 501, so a strict "before" bound still covers it; at
      // the maximum, adding one would wrap to 0.
      batch.continuation = entry.time == max ? max : entry.time + 1;
      break;
    }
    total += cost;
    batch.ids.push_back(std::move(entry.id));
  }
  return batch;
}

}  // namespace qv::protocol
