#pragma once
// One HTTP exchange as the transport sees it: the request the caller fills, the whole answer,
// and the few ways the exchange can fail.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "qv/crypto/bytes.hpp"
#include "qv/esecuzione/orologio.hpp"

namespace qv::trasporto {

using esecuzione::Durata;

enum class HttpMethod : std::uint8_t { Get, Post, Put, Delete };

inline constexpr std::array<std::string_view, 4> kNomiDeiMetodi{"GET", "POST", "PUT", "DELETE"};
constexpr std::string_view method_name(HttpMethod m) { return kNomiDeiMetodi[static_cast<std::size_t>(m)]; }

using Intestazioni = std::vector<std::pair<std::string, std::string>>;

struct NativeRequest {
  HttpMethod method = HttpMethod::Get;
  // Absolute, query included.
  std::string url;
  // Sent in list order.
  Intestazioni headers;
  std::optional<Bytes> body;
  // Bounds the whole exchange: connecting, sending, waiting and reading the body.
  std::optional<Durata> timeout;
  // Bounds only the wait for the response head, from the start of the call.
  std::optional<Durata> head_deadline;
  // The largest response body accepted.
  std::optional<std::uint64_t> max_body;
  // Bounds opening a new connection: resolving the name, connecting and the TLS handshake.
  std::optional<Durata> connect_timeout;
};

struct NativeResponse {
  std::uint16_t status = 0;
  // Names in lower case; only values made of tab and 0x20..0x7E.
  Intestazioni headers;
  Bytes body;

  bool operator==(const NativeResponse&) const = default;
};

struct TransportError {
  enum class Kind : std::uint8_t { Failed, BadAddress, Closed, TooLarge, KeyNotDelegated };

  Kind kind;
  // Failed, BadAddress.
  std::string detail{};

  static TransportError failed(std::string detail) { return {Kind::Failed, std::move(detail)}; }
  static TransportError bad_address(std::string detail) { return {Kind::BadAddress, std::move(detail)}; }
  static TransportError closed() { return {Kind::Closed}; }
  static TransportError too_large() { return {Kind::TooLarge}; }
  static TransportError key_not_delegated() { return {Kind::KeyNotDelegated}; }

  // The display text.
  std::string text() const;

  bool operator==(const TransportError&) const = default;
};

// The pair goes after the headers already there.
NativeRequest with_header(NativeRequest request, std::string name, std::string value);
// Appends key=value, form-encoded, to the query; an address that does not parse stays as it is.
NativeRequest with_query_pair(NativeRequest request, std::string_view key, std::string_view value);
// ("content-type", type) among the headers, and the bytes as the body.
NativeRequest with_json_body(NativeRequest request, std::string content_type, Bytes body);

}  // namespace qv::trasporto

template <>
struct fmt::formatter<qv::trasporto::TransportError> : fmt::formatter<std::string> {
  auto format(const qv::trasporto::TransportError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string>::format(e.text(), ctx);
  }
};
