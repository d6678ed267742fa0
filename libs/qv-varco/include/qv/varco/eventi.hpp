#pragma once
// The engine's events as the interface reads them: one JSON object per event, tagged by
// `type`, its members under their own keys in ascending key order.

#include <expected>
#include <string>
#include <string_view>

#include "qv/client/eventi/da_sollevare.hpp"
#include "qv/client/eventi/eventi.hpp"
#include "qv/protocol/json/value.hpp"

namespace qv::varco {

// The object, or why it could not be written (a text that is not valid UTF-8). Texts are
// copied as the engine chose them: cleaning happens on the way to the window.
std::expected<protocol::json::Value, std::string> client_event_json(const client::ClientEvent& event);
std::expected<protocol::json::Value, std::string> client_event_json(const client::EventoDaSollevare& event);

// The event's `type`, for log lines that must not carry its content.
std::string_view client_event_type(const client::ClientEvent& event);
std::string_view client_event_type(const client::EventoDaSollevare& event);

}  // namespace qv::varco
