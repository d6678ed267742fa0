#pragma once
// The rotation over the service names of the signed list: which names cover an address, in
// what order they are tried, and how one attempt's outcome moves the rotation.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/trasporto/nativo/richiesta.hpp"

namespace qv::trasporto {

struct NameRotation {
  // Unix milliseconds of the last time an outcome made another name current.
  std::optional<std::uint64_t> since_ms;
  // Unix milliseconds of the last probe of the first name.
  std::optional<std::uint64_t> first_probed_ms;
  // Service names first, then machine names, as base addresses.
  std::vector<std::string> names;
  // The base address in use.
  std::string current;
  std::optional<std::string> last_answered;
  // When false, an accepted list leaves names, current and last_answered alone.
  bool follows_name_list = true;

  bool operator==(const NameRotation&) const = default;
};

struct [[nodiscard]] NameOutcome {
  enum class Kind : std::uint8_t { Guasto, Risposto, Definitivo };
  enum class Guasto : std::uint8_t { Rete, NessunaRisposta, IdentitaRifiutata, NonAttivo };

  Kind kind;
  Guasto guasto = Guasto::Rete;

  static NameOutcome failure(Guasto g) { return {Kind::Guasto, g}; }
  static NameOutcome risposto() { return {Kind::Risposto}; }
  static NameOutcome definitivo() { return {Kind::Definitivo}; }

  bool operator==(const NameOutcome&) const = default;
};

// As the logs print it.
std::string_view guasto_name(NameOutcome::Guasto guasto);

// Trailing dots removed, ASCII lower-cased, "https://" before, repeats dropped.
std::vector<std::string> service_base_urls(const std::vector<std::string>& service_names,
                                           const std::vector<std::string>& machine_names);
// The first name: the first of `names`, or `current` when there are none.
const std::string& first_name(const NameRotation& rotation);
// The longest of `current` and `names` that covers the address, and what follows it.
std::optional<std::pair<std::string, std::string>> split_by_service_name(const NameRotation& rotation,
                                                                         std::string_view address);
// current, last_answered, then names; no empty text, no repeats.
std::vector<std::string> candidate_names(const NameRotation& rotation);
NameOutcome classify_reply(std::uint16_t status, ByteView body);
NameOutcome classify_transport_error(const TransportError& error);

// What one outcome does to the rotation; true when last_answered changed.
bool apply_name_outcome(NameRotation& rotation, std::string_view name, NameOutcome outcome, std::uint64_t now_ms);

// Letters, digits and "-._~" stay; every other byte becomes %XX.
std::string percent_encode(std::string_view text);

}  // namespace qv::trasporto
