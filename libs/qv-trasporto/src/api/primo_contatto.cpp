/*
 * Sends the first contact calls: issuing and withdrawing doors, reading their requests, changing
 * permissions, and using a door. Except for use_door, each call signs a statement with the key in
 * FirmatarioPrimoContatto, then sends the same values with the proof in a JSON body. The time
 * at_ms comes from the caller and goes into both statement and body, so it must not be read anew
 * between them.
 */
#include "qv/trasporto/api/primo_contatto.hpp"

#include "api/invio.hpp"
#include "qv/crypto/curve25519.hpp"

namespace qv::trasporto {

namespace asio = boost::asio;
namespace pc = protocol::primo_contatto;
using protocol::json::to_json;

namespace {

Sig64 firma(const FirmatarioPrimoContatto& chi, const Bytes& statement) {
  return crypto::ed25519_sign(chi.signing_key, statement);
}

// None of these paths carries an idempotency key, so none is retried as if it had one.
ApiRequest post(NetClient& client, std::string_view path, std::string corpo) {
  // The final false leaves the sign guard in force for all the calls below.
  return invio::post_json(client, path, std::move(corpo), false);
}

}  // namespace

asio::awaitable<std::expected<void, ErroreApi>> register_doors(NetClient& client, FirmatarioPrimoContatto chi,
                                                              PortaDaEmettere porta) {
  // The signed form holds the digest as bytes and the kind as a value, while the body holds the
  // digest as text and the kind by name. The other fields, including the nullopt, must stay equal
  // in both, so a change to one needs the same change in the other.
  const protocol::Porta firmata{to_bytes(porta.digest), porta.specie,   porta.usi_massimi,
                                porta.scade_ms,         std::nullopt,   porta.scelta_apposta};
  // Signed while porta.digest is still whole; the body below moves it away.
  const auto proof = firma(chi, protocol::door_statement(chi.address, chi.device.bytes, firmata, chi.at_ms));
  const pc::EmettiPortaRequest corpo{chi.address,       chi.device,          std::move(porta.digest),
                                     std::string(protocol::tipo_porta_name(porta.specie)),
                                     porta.usi_massimi, porta.scade_ms,      std::nullopt,
                                     porta.scelta_apposta, chi.at_ms,        proof};
  co_return invio::qualsiasi(co_await api_request(client, post(client, "/v1/porte", to_json(corpo))));
}

asio::awaitable<std::expected<pc::RitiraPorteResponse, ErroreApi>> withdraw_doors(NetClient& client,
                                                                                 FirmatarioPrimoContatto chi,
                                                                                 std::vector<std::string> digests,
                                                                                 bool con_le_richieste) {
  // The statement covers the digests in the order given and the con_le_richieste flag. The list is
  // moved only afterwards, so the body carries it in the same order.
  const auto proof = firma(
      chi, protocol::withdraw_doors_statement(chi.address, chi.device.bytes, digests, con_le_richieste, chi.at_ms));
  const pc::RitiraPorteRequest corpo{chi.address, chi.device, std::move(digests), con_le_richieste, chi.at_ms, proof};
  co_return invio::record<pc::RitiraPorteResponse>(
      co_await api_request(client, post(client, "/v1/porte/ritira", to_json(corpo))));
}

asio::awaitable<std::expected<std::vector<pc::RichiestaDellaPorta>, ErroreApi>> fetch_door_requests(
    NetClient& client, FirmatarioPrimoContatto chi, std::string porta) {
  // The door named in the statement is the one then moved into the body, so the proof is tied to
  // this door and this time.
  const auto proof = firma(chi, protocol::door_requests_statement(chi.address, chi.device.bytes, porta, chi.at_ms));
  const pc::RichiesteDellaPortaRequest corpo{chi.address, chi.device, std::move(porta), chi.at_ms, proof};
  auto risposta = invio::record<pc::RichiesteDellaPortaResponse>(
      co_await api_request(client, post(client, "/v1/porte/richieste", to_json(corpo))));
  if (!risposta) co_return std::unexpected(std::move(risposta).error());
  // The wrapper record is dropped and only the list of requests is moved out.
  co_return std::move(risposta->richieste);
}

asio::awaitable<std::expected<void, ErroreApi>> publish_solo_con_permesso(NetClient& client,
                                                                         FirmatarioPrimoContatto chi, bool acceso) {
  // The new setting itself is part of the statement, so a proof made for true does not fit a body
  // that says false.
  const auto proof = firma(chi, protocol::solo_con_permesso_statement(chi.address, chi.device.bytes, acceso, chi.at_ms));
  const pc::SoloConPermessoRequest corpo{chi.address, chi.device, acceso, chi.at_ms, proof};
  co_return invio::qualsiasi(
      co_await api_request(client, post(client, "/v1/account/solo-con-permesso", to_json(corpo))));
}

asio::awaitable<std::expected<pc::TogliPermessiResponse, ErroreApi>> remove_permissions_at_service(
    NetClient& client, FirmatarioPrimoContatto chi, std::vector<std::string> digests,
    std::optional<protocol::FiltroPermessi> filtro) {
  // Digests and filter are both signed before they are moved. An absent filter is passed as
  // nullopt to the statement and to the body alike.
  const auto proof =
      firma(chi, protocol::revoke_permissions_statement(chi.address, chi.device.bytes, digests, filtro, chi.at_ms));
  const pc::TogliPermessiRequest corpo{chi.address, chi.device, std::move(digests), std::move(filtro), chi.at_ms, proof};
  co_return invio::record<pc::TogliPermessiResponse>(
      co_await api_request(client, post(client, "/v1/permessi/togli", to_json(corpo))));
}

// Takes no FirmatarioPrimoContatto and signs nothing: the body holds the address, the door key and
// the request text, and the reply is read as a record.
asio::awaitable<std::expected<pc::UsaPortaResponse, ErroreApi>> use_door(NetClient& client,
                                                                        protocol::IdentityAddress to,
                                                                        Key32 chiave_porta, std::string richiesta) {
  const pc::UsaPortaRequest corpo{std::move(to), chiave_porta, std::move(richiesta)};
  co_return invio::record<pc::UsaPortaResponse>(
      co_await api_request(client, post(client, "/v1/porta/usa", to_json(corpo))));
}

}  // namespace qv::trasporto
