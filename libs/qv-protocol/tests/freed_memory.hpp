#pragma once
// Watches the memory given back to the heap: while a watch is open, every block freed is
// searched for a marker, so a test can show that no copy of a secret was left behind.

#include <string_view>

namespace qv::protocol::testing {

class FreedMemoryWatch {
 public:
  explicit FreedMemoryWatch(std::string_view marker);
  ~FreedMemoryWatch();
  FreedMemoryWatch(const FreedMemoryWatch&) = delete;
  FreedMemoryWatch& operator=(const FreedMemoryWatch&) = delete;

  // Freed blocks that still held the marker.
  int hits() const;
};

}  // namespace qv::protocol::testing
