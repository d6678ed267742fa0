#pragma once
// Watches the memory given back to the heap: while a watch is open, every block freed is
// searched for a marker, so a test can show that no copy of a secret was left behind.

#include <gtest/gtest.h>

#include <string_view>

namespace qv::protocol::collaudo {

class FreedMemoryWatch {
 public:
  explicit FreedMemoryWatch(std::string_view marker);
  ~FreedMemoryWatch();
  FreedMemoryWatch(const FreedMemoryWatch&) = delete;
  FreedMemoryWatch& operator=(const FreedMemoryWatch&) = delete;

  // Freed blocks that still held the marker.
  int hits() const;
};

// Writes a record with write() and reads the text back with parse(text), each under its own
// watch for the marker; gives what parse returned.
template <class Write, class Parse>
auto watched_round_trip(std::string_view marker, Write&& write, Parse&& parse) {
  decltype(write()) text;
  {
    FreedMemoryWatch watch(marker);
    text = write();
    EXPECT_EQ(watch.hits(), 0) << "writing";
  }
  decltype(parse(text)) back;
  {
    FreedMemoryWatch watch(marker);
    back = parse(text);
    EXPECT_EQ(watch.hits(), 0) << "reading";
  }
  return back;
}

}  // namespace qv::protocol::collaudo
