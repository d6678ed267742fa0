#pragma once
// The definition of a golden run, for the files that instantiate it.

#include "json_golden_run.hpp"
#include "json_records.hpp"

namespace qv::protocol::json::goldens {

template <class T>
std::string run(const std::string& form, const std::string& input) {
  json::Result<T> read = [&]() -> json::Result<T> {
    if (form == "text") return json::from_json<T>(input);
    auto value_form = form == "buffered" ? json::ValueForm::Buffered : json::ValueForm::Parsed;
    auto value = json::parse_value(input, value_form);
    if (!value) return std::unexpected(value.error());
    return json::from_value<T>(*value, value_form);
  }();
  if (!read) return read.error().text();
  return "ok " + json::to_json(*read);
}

}  // namespace qv::protocol::json::goldens
