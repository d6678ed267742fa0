#pragma once
// The decimal counters and comma lists of meta: ASCII digits, one optional leading "+", within
// the type; list items that do not read are skipped.

#include <charconv>
#include <optional>
#include <type_traits>
#include <string_view>
#include <vector>

namespace qv::store {

template <typename T>
std::optional<T> parse_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The items of a comma-separated text that `parse` reads, in text order.
template <typename Parse>
auto parse_comma_list(std::string_view text, Parse&& parse) {
  std::vector<typename std::invoke_result_t<Parse, std::string_view>::value_type> out;
  while (true) {
    auto comma = text.find(',');
    if (auto item = parse(text.substr(0, comma))) out.push_back(*item);
    if (comma == std::string_view::npos) return out;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace qv::store
