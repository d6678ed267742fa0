#pragma once
// What a stored record's reader makes of a text: the record written again, or the error.

#include <string>
#include <string_view>

#include "qv/protocol/json.hpp"

namespace stored {

template <class T>
std::string outcome(std::string_view text) {
  auto got = qv::protocol::json::from_json<T>(text);
  if (!got) return got.error().text();
  return qv::protocol::json::to_json(*got);
}

// The same, from the held value of the text in the given form.
template <class T>
std::string outcome(std::string_view text, qv::protocol::json::ValueForm form) {
  auto value = qv::protocol::json::parse_value(text, form);
  if (!value) return "unparsable: " + value.error().text();
  auto got = qv::protocol::json::from_value<T>(*value, form);
  if (!got) return got.error().text();
  return qv::protocol::json::to_json(*got);
}

struct Case {
  std::string input;
  std::string outcome;
};

}  // namespace stored
