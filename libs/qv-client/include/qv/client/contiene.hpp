#pragma once
// Whether a list holds a value, and a value added to a list unless it holds it.

#include <algorithm>
#include <ranges>
#include <utility>
#include <vector>

namespace qv::client {

template <std::ranges::input_range R, class V>
bool contains(const R& list, const V& value) {
  return std::ranges::find(list, value) != std::ranges::end(list);
}

template <class T, class V>
void push_once(std::vector<T>& list, V&& value) {
  if (!contains(list, value)) list.push_back(std::forward<V>(value));
}

}  // namespace qv::client
