#pragma once
// What the record tests compare: a read's error text, and the same text without its position.

#include <string>
#include <string_view>

#include "qv/protocol/json.hpp"

namespace qv::protocol::collaudo {

template <class T>
std::string error_text(const json::Result<T>& r) {
  return r ? std::string("ok") : r.error().text();
}

// The text with its trailing " at line L column C" taken off.
inline std::string without_position(std::string text) {
  const auto at = text.rfind(" at line ");
  if (at == std::string::npos) return text;
  const std::string_view tail = std::string_view(text).substr(at + 9);
  const auto column = tail.find(" column ");
  if (column == std::string_view::npos) return text;
  auto digits = [](std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == s.npos; };
  if (!digits(tail.substr(0, column)) || !digits(tail.substr(column + 8))) return text;
  text.resize(at);
  return text;
}

template <class T>
std::string error_message(const json::Result<T>& r) {
  return without_position(error_text(r));
}

}  // namespace qv::protocol::collaudo
