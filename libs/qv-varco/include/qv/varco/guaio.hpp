#pragma once
// The error the bridge sends to the interface, and the replies every command answers with:
// {"ok": value} on success, the error object on failure. Both are scrubbed before they leave.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "qv/protocol/json/value.hpp"

namespace qv::client {
class ClientError;
}

namespace qv::varco {

namespace json = protocol::json;

struct Guaio {
  std::string error;                  // the sentence the user reads
  std::vector<std::string> dettagli;  // what goes with the code, in order
  std::string code;                   // stable snake_case; empty when the error has none

  bool operator==(const Guaio&) const = default;
};

Guaio guaio_from_text(std::string text);
Guaio guaio_from_client_error(const client::ClientError& e);

// {"code", "dettagli", "error"} when the code is not empty; {"error"} alone otherwise, so
// details travel only with a code.
json::Value guaio_json(const Guaio& guaio);

template <class T>
using Esito = std::expected<T, Guaio>;

// The reply of a value already written as JSON: {"ok": value} or the error object, scrubbed.
json::Value reply_json(Esito<json::Value> esito);

json::Value reply_json_bool(Esito<bool> esito);
json::Value reply_json_string(Esito<std::string> esito);
json::Value reply_json_opt_string(Esito<std::optional<std::string>> esito);
json::Value reply_json_u32(Esito<std::uint32_t> esito);
json::Value reply_json_u64(Esito<std::uint64_t> esito);
json::Value reply_json_opt_u32(Esito<std::optional<std::uint32_t>> esito);
json::Value reply_json_opt_u64(Esito<std::optional<std::uint64_t>> esito);
json::Value reply_json_text_list(Esito<std::vector<std::string>> esito);

}  // namespace qv::varco
