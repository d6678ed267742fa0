// The goldens' plain values, and a whole value as such.

#include "json_golden_read.hpp"

namespace qv::protocol::json::goldens {

template std::string run<IdentityAddress>(const std::string&, const std::string&);
template std::string run<RealmId>(const std::string&, const std::string&);
template std::string run<Bytes>(const std::string&, const std::string&);
template std::string run<std::vector<Uuid>>(const std::string&, const std::string&);
template std::string run<std::vector<std::string>>(const std::string&, const std::string&);
template std::string run<std::optional<std::uint32_t>>(const std::string&, const std::string&);
template std::string run<std::int32_t>(const std::string&, const std::string&);
template std::string run<std::uint64_t>(const std::string&, const std::string&);
template std::string run<std::string>(const std::string&, const std::string&);

std::string run_value(const std::string&, const std::string& input) {
  auto value = json::parse_value(input, json::ValueForm::Parsed);
  if (!value) return value.error().text();
  return "ok " + json::to_json(*value);
}

}  // namespace qv::protocol::json::goldens
