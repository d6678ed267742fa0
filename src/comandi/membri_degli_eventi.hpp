#pragma once
// Reading and adding members of the event objects the pump hands the window, whose members are
// kept in ascending byte order of their keys.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qv/protocol/json/value.hpp"

namespace qv::desktop {

protocol::json::Value::Object* members_of(protocol::json::Value& oggetto);
const protocol::json::Value* member_of(protocol::json::Value::Object& membri, std::string_view chiave);
const std::string* text_of(protocol::json::Value::Object& membri, std::string_view chiave);
// A row id that fits a signed 64-bit number; none for anything else.
std::optional<std::int64_t> row_named(protocol::json::Value::Object& membri, std::string_view chiave);
// Where the key order puts it; the key must not be there yet.
void put_member(protocol::json::Value::Object& membri, std::string chiave, protocol::json::Value valore);

}  // namespace qv::desktop
