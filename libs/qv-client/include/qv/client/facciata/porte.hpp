#pragma once
// Our doors and the account-wide first-contact switches, and the removal of the permissions we
// gave. The service hears of a change before the stored state records it, except the group
// door's switching off, which is stored first; the store mutex is never held while waiting.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/client/contatti.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/uno_a_uno/primo_contatto.hpp"
#include "qv/protocol/uno_a_uno/stato_primo_contatto.hpp"
#include "qv/trasporto/api/primo_contatto.hpp"

namespace qv::client {

class Client;
struct Engine;

inline constexpr std::string_view kNonUnLinkDellaFase2 = "non è un link della fase 2: si recide con revoca_invito";
inline constexpr std::string_view kFase2NonAttiva = "la fase 2 del primo contatto non è attiva";

struct PorteRitirate {
  std::uint32_t ritirate = 0;
  std::uint32_t richieste_tolte = 0;
  bool operator==(const PorteRitirate&) const = default;
};

[[nodiscard]] std::expected<PorteRitirate, ClientError> ritira_porta(Client& client, std::string_view digest, bool con_le_richieste);
[[nodiscard]] std::expected<std::vector<protocol::primo_contatto::RichiestaDellaPorta>, ClientError> requests_at_door(
    Client& client, std::string digest);
// Only switching off works; the old door is withdrawn now or, when the service cannot be
// reached, kept in "porte_da_ritirare".
[[nodiscard]] std::expected<void, ClientError> set_porta_dei_gruppi(Client& client, bool accesa);
[[nodiscard]] std::expected<void, ClientError> set_solo_con_permesso(Client& client, bool acceso);
[[nodiscard]] std::expected<void, ClientError> mark_group_permissions_to_announce(Engine& engine);

// How many permissions the service removed. Only the listed digests leave the stored state; the
// revocation version moves only by one step.
[[nodiscard]] boost::asio::awaitable<std::expected<std::uint32_t, ClientError>> remove_permissions(
    Engine& engine, std::vector<std::string> digests, std::optional<protocol::FiltroPermessi> filtro);

}  // namespace qv::client
