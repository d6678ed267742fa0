#include "qv/varco/eventi.hpp"

#include <optional>
#include <type_traits>
#include <variant>

#include "qv/protocol/json.hpp"
#include "qv/varco/oggetto.hpp"

namespace qv::varco {

namespace {

// Every event from its description: its `type`, then its members as the description lists
// them, the object in ascending key order. The desktop edits the objects before they go out,
// so they leave as values.
template <client::Evento E>
std::expected<json::Value, std::string> write_event(const E& event) {
  json::Writer w(json::Writer::Order::ByKey);
  std::optional<std::string> guasto;
  w.begin_object();
  w.key("type");
  w.string(E::tipo);
  json::write_fields(w, event, [&](std::string_view chiave) {
    if (!guasto && w.invalid_utf8_at()) guasto = not_utf8_member(chiave);
  });
  w.end_object();
  if (guasto) return std::unexpected(std::move(*guasto));
  // The writer's own text always parses.
  return *json::parse_value(w.text());
}

template <class Variante>
std::string_view type_of(const Variante& event) {
  return std::visit([](const auto& e) -> std::string_view { return std::remove_cvref_t<decltype(e)>::tipo; }, event);
}

}  // namespace

std::expected<json::Value, std::string> client_event_json(const client::ClientEvent& event) {
  return std::visit([](const auto& e) { return write_event(e); }, event);
}
std::expected<json::Value, std::string> client_event_json(const client::EventoDaSollevare& event) {
  return std::visit([](const auto& e) { return write_event(e); }, event);
}

std::string_view client_event_type(const client::ClientEvent& event) { return type_of(event); }
std::string_view client_event_type(const client::EventoDaSollevare& event) { return type_of(event); }

}  // namespace qv::varco
