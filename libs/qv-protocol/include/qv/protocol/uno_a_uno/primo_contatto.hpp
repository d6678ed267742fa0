/*
 * Declares the terms of a door and, beside a general statement builder, one builder for each
 * signed request. The bodies in richieste_primo_contatto.hpp carry the same values next to a
 * proof, so a builder and its body must be given identical ones. FiltroPermessi serves both sides:
 * it goes into a statement here and is nested in a JSON body there.
 */
#pragma once
// The byte strings a device signs for its first-contact requests.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/protocol/comune/address.hpp"

namespace qv::protocol {

using DeviceId16 = std::array<std::uint8_t, 16>;

// Values are numbered by position, Persona 0 to Gruppi 6; inserting one in the middle shifts those
// after it.
enum class TipoPorta : std::uint8_t { Persona, Schermo, Molti, SenzaLimite, Dettato, Gruppo, Gruppi };

std::string_view tipo_porta_name(TipoPorta kind);

struct FiltroPermessi {
  std::string porta;
  std::uint64_t nate_prima_di_ms = 0;
  bool solo_mute = false;
};

struct Porta {
  Bytes digest;
  TipoPorta tipo = TipoPorta::Persona;
  // For these limits no value and a value of 0 are distinct states, so test for presence and not
  // for the number.
  std::optional<std::uint32_t> usi_massimi;
  std::optional<std::uint64_t> scade_ms;
  std::optional<std::uint32_t> ritmo_ora;
  bool scelta_apposta = false;
};

Bytes primo_contatto_statement(std::string_view action, const IdentityAddress& address, const DeviceId16& device,
                               const std::vector<Bytes>& items, std::uint64_t final_value);
Bytes door_statement(const IdentityAddress& address, const DeviceId16& device, const Porta& porta,
                     std::uint64_t at_ms);
Bytes revoke_permissions_statement(const IdentityAddress& address, const DeviceId16& device,
                                   const std::vector<std::string>& digests, const std::optional<FiltroPermessi>& filtro,
                                   std::uint64_t at_ms);
Bytes withdraw_doors_statement(const IdentityAddress& address, const DeviceId16& device,
                               const std::vector<std::string>& digests, bool con_le_richieste, std::uint64_t at_ms);
Bytes door_requests_statement(const IdentityAddress& address, const DeviceId16& device, std::string_view porta,
                              std::uint64_t at_ms);
Bytes solo_con_permesso_statement(const IdentityAddress& address, const DeviceId16& device, bool acceso,
                                  std::uint64_t at_ms);
// Each text followed by one zero byte.
Bytes join_nul_terminated(const std::vector<std::string>& texts);

}  // namespace qv::protocol
