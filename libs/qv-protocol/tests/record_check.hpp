#pragma once
// What the record tests compare: a read's error text, and the same text without its position.

#include <regex>
#include <string>

#include "qv/protocol/json.hpp"

namespace qv::protocol::testing {

template <class T>
std::string error_text(const json::Result<T>& r) {
  return r ? std::string("ok") : r.error().text();
}

// The text with its trailing " at line L column C" taken off.
template <class T>
std::string error_message(const json::Result<T>& r) {
  static const std::regex position(" at line [0-9]+ column [0-9]+$");
  return std::regex_replace(error_text(r), position, "");
}

}  // namespace qv::protocol::testing
