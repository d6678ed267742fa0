#pragma once
// The ids of expired messages that the interface has not collected yet, newest 10,000 of each.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace qv::desktop {

struct Accumulo {
  static constexpr std::size_t kMassimo = 10'000;

  std::mutex mutex;
  std::vector<std::int64_t> messages;        // under mutex, oldest first
  std::vector<std::int64_t> group_messages;  // under mutex, oldest first
};

void accumulo_add(Accumulo& accumulo, const std::vector<std::int64_t>& messages,
                  const std::vector<std::int64_t>& group_messages);

}  // namespace qv::desktop
