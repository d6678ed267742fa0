#pragma once
// Whether a list holds a value.

#include <algorithm>
#include <ranges>

namespace qv::client {

template <std::ranges::input_range R, class V>
bool contains(const R& list, const V& value) {
  return std::ranges::find(list, value) != std::ranges::end(list);
}

}  // namespace qv::client
