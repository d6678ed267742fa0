/*
 * Models the outcome of using an invite as a variant of four small structs, embeds it in a
 * response beside its request, and then describes them all to the JSON layer through template
 * specializations. The alternative held is itself the verdict: two carry counts, two carry
 * nothing. A change to a struct or to the variant has to be matched in the specializations below.
 */
#pragma once
// Using an invite's access key at the service before its account is written into the
// contacts: the request names the account and the key's digest, the answer says whether the
// invite still admits, with the kind of invite and a refusal text.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"

namespace qv::protocol {

namespace esito_invito {
struct Ammesso {
  std::uint32_t usi = 0;
  std::uint32_t residui = 0;
  // Needed by the response's defaulted comparison: variant equality compares the alternative
  // first, then its value, so Ammesso{3, 0} never equals Esaurito{3}.
  bool operator==(const Ammesso&) const = default;
};
struct Esaurito {
  std::uint32_t usi = 0;
  bool operator==(const Esaurito&) const = default;
};
struct Scaduto {
  bool operator==(const Scaduto&) const = default;
};
struct Reciso {
  bool operator==(const Reciso&) const = default;
};
}  // namespace esito_invito

using EsitoInvito = std::variant<esito_invito::Ammesso, esito_invito::Esaurito, esito_invito::Scaduto,
                                 esito_invito::Reciso>;

struct UsaInvitoRequest {
  IdentityAddress address;
  // Lower-case hex SHA-256 of the invite's access key.
  std::string digest;
};

struct UsaInvitoResponse {
  // A default-built response holds Ammesso{0, 0}, because a variant starts in its first
  // alternative; set this explicitly for any other outcome.
  EsitoInvito esito;
  std::optional<InvitoSpecie> specie;
  std::optional<std::string> messaggio;
  bool allarme = false;

  bool operator==(const UsaInvitoResponse&) const = default;
};

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<esito_invito::Ammesso> {
  static constexpr std::string_view expecting = "struct variant EsitoInvito::Ammesso";
  static constexpr auto fields = Fields{
      field("usi", &esito_invito::Ammesso::usi),
      field("residui", &esito_invito::Ammesso::residui),
  };
};
template <>
struct Record<esito_invito::Esaurito> {
  static constexpr std::string_view expecting = "struct variant EsitoInvito::Esaurito";
  static constexpr auto fields = Fields{field("usi", &esito_invito::Esaurito::usi)};
};
template <>
struct Record<esito_invito::Scaduto> {
  static constexpr std::string_view expecting = "unit variant EsitoInvito::Scaduto";
  static constexpr auto fields = Fields{};
};
template <>
struct Record<esito_invito::Reciso> {
  static constexpr std::string_view expecting = "unit variant EsitoInvito::Reciso";
  static constexpr auto fields = Fields{};
};
template <>
struct Keyed<EsitoInvito> {
  // Nothing but position links a tag to its type: index 2, "scaduto", belongs to Scaduto, the
  // third alternative of EsitoInvito. Reorder or extend both lists together.
  static constexpr std::array<std::string_view, 4> tags = {"ammesso", "esaurito", "scaduto", "reciso"};
};

template <>
struct Record<UsaInvitoRequest> {
  static constexpr std::string_view expecting = "struct UsaInvitoRequest";
  static constexpr auto fields = Fields{
      field("address", &UsaInvitoRequest::address),
      field("digest", &UsaInvitoRequest::digest),
  };
};

template <>
struct Record<UsaInvitoResponse> {
  static constexpr std::string_view expecting = "struct UsaInvitoResponse";
  // No field is marked defaulted or omit_empty, not even the two optionals, unlike the optional
  // KEM fields of Header.
  static constexpr auto fields = Fields{
      field("esito", &UsaInvitoResponse::esito),
      field("specie", &UsaInvitoResponse::specie),
      field("messaggio", &UsaInvitoResponse::messaggio),
      field("allarme", &UsaInvitoResponse::allarme),
  };
};

}  // namespace qv::protocol::json
