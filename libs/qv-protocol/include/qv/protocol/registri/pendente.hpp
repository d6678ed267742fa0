#pragma once
// A pending approach: the work that meeting someone face to face left to do at the service,
// kept as a list under "avvicina-pendenti" until it is done or given up.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/uno_a_uno/identity_json.hpp"

namespace qv::protocol {

namespace pendente {

// The other person's invite, still to be accepted.
struct DaAccettare {
  std::string link;
  // The device that signed the approach's session.
  IdentityPublic firmatario;
  std::uint64_t scade_ms = 0;
  bool operator==(const DaAccettare&) const = default;
};

// Our invite, handed over and waited for until the other person uses it.
struct AttesaDellAltro {
  IdentityAddress indirizzo;
  std::optional<std::string> nome;
  std::string digest;
  std::uint64_t scade_ms = 0;
  bool operator==(const AttesaDellAltro&) const = default;
};

}  // namespace pendente

struct Pendente {
  std::variant<pendente::DaAccettare, pendente::AttesaDellAltro> value;

  bool operator==(const Pendente&) const = default;
};

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<pendente::DaAccettare> {
  using D = pendente::DaAccettare;
  static constexpr std::string_view expecting = "struct variant Pendente::DaAccettare";
  static constexpr auto fields = Fields{
      field("link", &D::link),
      field("firmatario", &D::firmatario),
      field("scade_ms", &D::scade_ms),
  };
};

template <>
struct Record<pendente::AttesaDellAltro> {
  using A = pendente::AttesaDellAltro;
  static constexpr std::string_view expecting = "struct variant Pendente::AttesaDellAltro";
  static constexpr auto fields = Fields{
      field("indirizzo", &A::indirizzo),
      field("nome", &A::nome),
      field("digest", &A::digest),
      field("scade_ms", &A::scade_ms),
  };
};

template <>
struct Tagged<Pendente> {
  static constexpr auto member = &Pendente::value;
  static constexpr std::string_view tag_key = "t";
  static constexpr std::string_view expecting = "internally tagged enum Pendente";
  static constexpr std::array<std::string_view, 2> tags = {"da_accettare", "attesa_dell_altro"};
};

}  // namespace qv::protocol::json
