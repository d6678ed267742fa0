#pragma once
// First contact at the service: our doors and the requests waiting at them, the permission-only
// setting, the removal of permissions we gave, and knocking at someone else's door. Every call
// but the knock is signed with our identity key over the action, our device and the time.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qv/crypto/secret.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/uno_a_uno/richieste_primo_contatto.hpp"
#include "qv/trasporto/api/net_client.hpp"

namespace qv::trasporto {

struct FirmatarioPrimoContatto {
  protocol::IdentityAddress address;
  SecretKey32 signing_key;
  Uuid device;
  // This device's own clock, not corrected by the service's offset.
  std::uint64_t at_ms = 0;
};

struct PortaDaEmettere {
  std::string digest;
  protocol::TipoPorta specie = protocol::TipoPorta::Persona;
  std::optional<std::uint32_t> usi_massimi;
  std::optional<std::uint64_t> scade_ms;
  bool scelta_apposta = false;
};

[[nodiscard]] boost::asio::awaitable<std::expected<void, ErroreApi>> register_doors(NetClient& client,
                                                                                    FirmatarioPrimoContatto chi,
                                                                                    PortaDaEmettere porta);
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::primo_contatto::RitiraPorteResponse, ErroreApi>>
withdraw_doors(NetClient& client, FirmatarioPrimoContatto chi, std::vector<std::string> digests, bool con_le_richieste);
[[nodiscard]] boost::asio::awaitable<
    std::expected<std::vector<protocol::primo_contatto::RichiestaDellaPorta>, ErroreApi>>
fetch_door_requests(NetClient& client, FirmatarioPrimoContatto chi, std::string porta);
[[nodiscard]] boost::asio::awaitable<std::expected<void, ErroreApi>> publish_solo_con_permesso(
    NetClient& client, FirmatarioPrimoContatto chi, bool acceso);
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::primo_contatto::TogliPermessiResponse, ErroreApi>>
remove_permissions_at_service(NetClient& client, FirmatarioPrimoContatto chi, std::vector<std::string> digests,
                              std::optional<protocol::FiltroPermessi> filtro);
[[nodiscard]] boost::asio::awaitable<std::expected<protocol::primo_contatto::UsaPortaResponse, ErroreApi>> use_door(
    NetClient& client, protocol::IdentityAddress to, Key32 chiave_porta, std::string richiesta);

}  // namespace qv::trasporto
