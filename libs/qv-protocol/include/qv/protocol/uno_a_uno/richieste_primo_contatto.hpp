/*
 * Defines the JSON bodies as plain structs, followed by the Record specialisations that tie each
 * member to its key. For a signed request the device builds the matching statement from
 * primo_contatto.hpp, signs it, and sends the signature in proof beside the values it signed.
 * UsaPortaRequest is the one request without a proof. A member added to a struct reaches the JSON
 * only when its Record lists it too.
 */
#pragma once
// The bodies of the first-contact requests (doors, their requests, the permission-only setting,
// the removal of permissions, the use of a door) and the service's answers to them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/comune/address_json.hpp"
#include "qv/protocol/uno_a_uno/primo_contatto.hpp"
#include "qv/protocol/uno_a_uno/stato_primo_contatto.hpp"

namespace qv::protocol::primo_contatto {

// Carries the terms of a Porta flat, with the digest and the kind as text where door_statement
// takes Bytes and a TipoPorta; both forms must describe the same door.
struct EmettiPortaRequest {
  IdentityAddress address;
  Uuid device;
  std::string digest;
  std::string specie;
  std::optional<std::uint32_t> usi_massimi;
  std::optional<std::uint64_t> scade_ms;
  std::optional<std::uint32_t> ritmo_ora;
  bool scelta_apposta = false;
  // Take the clock once for this and for door_statement: a second reading would send a time other
  // than the signed one.
  std::uint64_t at_ms = 0;
  Sig64 proof{};
};

struct RitiraPorteRequest {
  IdentityAddress address;
  Uuid device;
  std::vector<std::string> digests;
  // Also a parameter of withdraw_doors_statement, so settle it before signing.
  bool con_le_richieste = false;
  std::uint64_t at_ms = 0;
  Sig64 proof{};
};

struct RichiesteDellaPortaRequest {
  IdentityAddress address;
  Uuid device;
  std::string porta;
  std::uint64_t at_ms = 0;
  Sig64 proof{};
};

// acceso carries the wanted state and not a toggle, so sending the same body twice asks for the
// same setting.
struct SoloConPermessoRequest {
  IdentityAddress address;
  Uuid device;
  bool acceso = false;
  std::uint64_t at_ms = 0;
  Sig64 proof{};
};

// Permissions can be named by digest, by filter or by both: the struct does not make the two
// exclusive, and it can also hold an empty list with no filter.
struct TogliPermessiRequest {
  IdentityAddress address;
  Uuid device;
  std::vector<std::string> digests;
  std::optional<FiltroPermessi> filtro;
  std::uint64_t at_ms = 0;
  Sig64 proof{};
};

// Has no device, time or proof, unlike the requests above; outside richiesta no field says who is
// asking.
struct UsaPortaRequest {
  IdentityAddress to;
  Key32 chiave_porta{};
  std::string richiesta;
};

struct RitiraPorteResponse {
  std::uint32_t ritirate = 0;
  std::uint32_t richieste_tolte = 0;
  bool operator==(const RitiraPorteResponse&) const = default;
};

struct TogliPermessiResponse {
  std::uint32_t tolti = 0;
  std::uint64_t versione = 0;
  bool operator==(const TogliPermessiResponse&) const = default;
};

struct UsaPortaResponse {
  Esito esito;
  std::optional<std::string> messaggio;
  bool allarme = false;
  bool operator==(const UsaPortaResponse&) const = default;
};

}  // namespace qv::protocol::primo_contatto

namespace qv::protocol::json {

template <>
struct Record<primo_contatto::EmettiPortaRequest> {
  using R = primo_contatto::EmettiPortaRequest;
  static constexpr std::string_view expecting = "struct EmettiPortaRequest";
  // usi_massimi, scade_ms and ritmo_ora are not marked omit_empty, so their keys are written even
  // when no limit is set.
  static constexpr auto fields = Fields{
      field("address", &R::address),         field("device", &R::device),   field("digest", &R::digest),
      field("specie", &R::specie),           field("usi_massimi", &R::usi_massimi),
      field("scade_ms", &R::scade_ms),       field("ritmo_ora", &R::ritmo_ora),
      field("scelta_apposta", &R::scelta_apposta), field("at_ms", &R::at_ms), field("proof", &R::proof),
  };
};

template <>
struct Record<primo_contatto::RitiraPorteRequest> {
  using R = primo_contatto::RitiraPorteRequest;
  static constexpr std::string_view expecting = "struct RitiraPorteRequest";
  static constexpr auto fields = Fields{
      field("address", &R::address), field("device", &R::device), field("digests", &R::digests),
      field("con_le_richieste", &R::con_le_richieste), field("at_ms", &R::at_ms), field("proof", &R::proof),
  };
};

template <>
struct Record<primo_contatto::RichiesteDellaPortaRequest> {
  using R = primo_contatto::RichiesteDellaPortaRequest;
  static constexpr std::string_view expecting = "struct RichiesteDellaPortaRequest";
  static constexpr auto fields = Fields{
      field("address", &R::address), field("device", &R::device), field("porta", &R::porta),
      field("at_ms", &R::at_ms),     field("proof", &R::proof),
  };
};

template <>
struct Record<primo_contatto::SoloConPermessoRequest> {
  using R = primo_contatto::SoloConPermessoRequest;
  static constexpr std::string_view expecting = "struct SoloConPermessoRequest";
  static constexpr auto fields = Fields{
      field("address", &R::address), field("device", &R::device), field("acceso", &R::acceso),
      field("at_ms", &R::at_ms),     field("proof", &R::proof),
  };
};

// The type lives in qv::protocol and not in primo_contatto, hence no qualifier. The Record of
// TogliPermessiRequest relies on this one for its filtro member.
template <>
struct Record<FiltroPermessi> {
  using R = FiltroPermessi;
  static constexpr std::string_view expecting = "struct FiltroPermessi";
  static constexpr auto fields = Fields{
      field("porta", &R::porta),
      field("nate_prima_di_ms", &R::nate_prima_di_ms),
      field("solo_mute", &R::solo_mute),
  };
};

template <>
struct Record<primo_contatto::TogliPermessiRequest> {
  using R = primo_contatto::TogliPermessiRequest;
  static constexpr std::string_view expecting = "struct TogliPermessiRequest";
  // filtro is marked omit_empty: with no filter the key is left out altogether.
  static constexpr auto fields = Fields{
      field("address", &R::address),  field("device", &R::device), field("digests", &R::digests),
      field("filtro", &R::filtro, omit_empty), field("at_ms", &R::at_ms), field("proof", &R::proof),
  };
};

template <>
struct Record<primo_contatto::UsaPortaRequest> {
  using R = primo_contatto::UsaPortaRequest;
  static constexpr std::string_view expecting = "struct UsaPortaRequest";
  // chiave_porta names its codec explicitly; replacing ChiaveHex would change how the key is
  // written and read, so both ends must agree on it.
  static constexpr auto fields = Fields{
      field("to", &R::to),
      field("chiave_porta", &R::chiave_porta, with<ChiaveHex>),
      field("richiesta", &R::richiesta),
  };
};

template <>
struct Record<primo_contatto::RitiraPorteResponse> {
  using R = primo_contatto::RitiraPorteResponse;
  static constexpr std::string_view expecting = "struct RitiraPorteResponse";
  static constexpr auto fields = Fields{
      field("ritirate", &R::ritirate),
      field("richieste_tolte", &R::richieste_tolte),
  };
};

template <>
struct Record<primo_contatto::TogliPermessiResponse> {
  using R = primo_contatto::TogliPermessiResponse;
  static constexpr std::string_view expecting = "struct TogliPermessiResponse";
  static constexpr auto fields = Fields{
      field("tolti", &R::tolti),
      field("versione", &R::versione),
  };
};

template <>
struct Record<primo_contatto::UsaPortaResponse> {
  using R = primo_contatto::UsaPortaResponse;
  static constexpr std::string_view expecting = "struct UsaPortaResponse";
  // allarme is marked defaulted: an answer without that key reads as false, the member's initial
  // value. It is not marked omit_empty, so false is still written.
  static constexpr auto fields = Fields{
      field("esito", &R::esito),
      field("messaggio", &R::messaggio),
      field("allarme", &R::allarme, defaulted),
  };
};

}  // namespace qv::protocol::json
