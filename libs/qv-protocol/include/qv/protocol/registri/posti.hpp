#pragma once
// The places the user has named and where the device is now, kept together in the store;
// the discretion settings refer to a place by its number.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "qv/protocol/json.hpp"

namespace qv::protocol {

struct Luogo {
  std::uint8_t id = 0;
  std::string nome;
  double lat = 0;
  double lon = 0;
  std::uint16_t raggio_m = 0;

  bool operator==(const Luogo&) const = default;
};

// Counts as current for 30 minutes after `aggiornato_ms`, or 12 hours when `sempre`.
struct Qui {
  // None: at no named place.
  std::optional<std::uint8_t> luogo;
  std::uint64_t aggiornato_ms = 0;
  bool sempre = false;

  bool operator==(const Qui&) const = default;
};

struct Posti {
  std::vector<Luogo> luoghi;
  std::optional<Qui> qui;

  bool operator==(const Posti&) const = default;
};

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<Luogo> {
  static constexpr std::string_view expecting = "struct Luogo";
  static constexpr auto fields = Fields{
      field("id", &Luogo::id),
      field("nome", &Luogo::nome),
      field("lat", &Luogo::lat),
      field("lon", &Luogo::lon),
      field("raggio_m", &Luogo::raggio_m),
  };
};

// `luogo` may be left out of the object, but the array form needs it, null included.
template <>
struct Record<Qui> {
  static constexpr std::string_view expecting = "struct Qui";
  static constexpr auto fields = Fields{
      field("luogo", &Qui::luogo),
      field("aggiornato_ms", &Qui::aggiornato_ms),
      field("sempre", &Qui::sempre),
  };
};

template <>
struct Record<Posti> {
  static constexpr std::string_view expecting = "struct Posti";
  static constexpr auto fields = Fields{
      field("luoghi", &Posti::luoghi, defaulted),
      field("qui", &Posti::qui, defaulted),
  };
};

}  // namespace qv::protocol::json
