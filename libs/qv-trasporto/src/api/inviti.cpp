/*
 * Sends the calls that create, query, revoke and use invites, and the one that publishes access.
 * Where a signing key is passed in, the function signs a transcript of the fields first and then
 * moves those same fields into the JSON body, so what is signed and what is sent agree. Replies
 * are read either as a typed record or, where the content does not matter, only checked to be
 * JSON. The client and the signing key are references, so both must stay valid until the awaitable
 * has finished.
 */
#include "qv/trasporto/api/inviti.hpp"

#include "api/invio.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/protocol/comune/service_transcripts.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"

namespace qv::trasporto {

namespace asio = boost::asio;
using protocol::json::to_json;

asio::awaitable<std::expected<protocol::ValutaCodiceResponse, ErroreApi>> evaluate_dictated_point(NetClient& client,
                                                                                                 std::string punto) {
  // The final true sets skip_sign_guard, so this request is marked to go out without asking the
  // guard.
  auto r = invio::post_json(client, "/v1/invito/dettato/valuta", to_json(protocol::PuntoDettato{std::move(punto)}), true);
  // NetClient::request_via_rotation maps 1 to the second client of the transport set; other values
  // mean the first.
  r.transport_choice = 1;
  co_return invio::record<protocol::ValutaCodiceResponse>(co_await api_request(client, std::move(r)));
}

asio::awaitable<std::expected<void, ErroreApi>> post_dictated_invite(NetClient& client, std::string id,
                                                                    std::string busta,
                                                                    protocol::IdentityAddress address,
                                                                    const SecretKey32& signing_key,
                                                                    std::uint64_t finestra_ms) {
  // Signing must come before the body is built, because the next statement moves address, id and
  // busta away and a later transcript would read emptied strings.
  const auto firma = crypto::ed25519_sign(signing_key, protocol::invito_dettato_transcript(id, busta, finestra_ms, address));
  const protocol::InvitoDettatoRequest corpo{std::move(address), std::move(id), std::move(busta), finestra_ms, firma};
  co_return invio::qualsiasi(
      co_await api_request(client, invio::post_json(client, "/v1/invito/dettato", to_json(corpo), false)));
}

asio::awaitable<std::expected<protocol::StatoInvitoResponse, ErroreApi>> invite_access_status(
    NetClient& client, std::string digest, protocol::IdentityAddress address, const SecretKey32& signing_key) {
  // Shares the body type InvitoFirmato with revoke_access_invite; the two calls differ in the
  // transcript they sign and in the path, so these two must be changed together.
  const auto firma = crypto::ed25519_sign(signing_key, protocol::stato_invito_transcript(digest, address));
  const protocol::InvitoFirmato corpo{std::move(address), std::move(digest), firma};
  co_return invio::record<protocol::StatoInvitoResponse>(
      co_await api_request(client, invio::post_json(client, "/v1/access/invito/stato", to_json(corpo), false)));
}

// The caller decides about the sign guard here, unlike the other functions of this group, which
// fix the choice themselves. The publication is serialized only when the coroutine starts to run,
// so the referenced object must still exist then.
asio::awaitable<std::expected<void, ErroreApi>> publish_access(NetClient& client,
                                                              const protocol::AccessPublication& publication,
                                                              bool skip_sign_guard) {
  co_return invio::qualsiasi(
      co_await api_request(client, invio::post_json(client, "/v1/access", to_json(publication), skip_sign_guard)));
}

asio::awaitable<std::expected<void, ErroreApi>> register_access_invite(NetClient& client, InvitoDiAccesso invito,
                                                                      protocol::IdentityAddress address,
                                                                      const SecretKey32& signing_key) {
  // The transcript is taken while invito and address are still whole; the body below moves the
  // digest, the label and the address out of them.
  const auto testo = protocol::chiave_invito_transcript(invito.digest, address, invito.scade_ms, invito.specie,
                                                        invito.usi_massimi);
  const protocol::InvitoDiAccessoRequest corpo{std::move(address),  std::move(invito.digest),
                                               std::move(invito.etichetta), invito.scade_ms,
                                               invito.specie,       invito.usi_massimi,
                                               crypto::ed25519_sign(signing_key, testo)};
  co_return invio::qualsiasi(
      co_await api_request(client, invio::post_json(client, "/v1/access/invito", to_json(corpo), false)));
}

asio::awaitable<std::expected<void, ErroreApi>> revoke_access_invite(NetClient& client, std::string digest,
                                                                    protocol::IdentityAddress address,
                                                                    const SecretKey32& signing_key) {
  // As with the status call, digest and address are signed first and moved into the body
  // afterwards.
  const auto firma = crypto::ed25519_sign(signing_key, protocol::revoca_invito_transcript(digest, address));
  const protocol::InvitoFirmato corpo{std::move(address), std::move(digest), firma};
  co_return invio::qualsiasi(
      co_await api_request(client, invio::post_json(client, "/v1/access/invito/revoca", to_json(corpo), false)));
}

// No signing key is involved: the body is just the address and the digest, and the reply comes
// back as a record.
asio::awaitable<std::expected<protocol::UsaInvitoResponse, ErroreApi>> use_access_invite(
    NetClient& client, protocol::IdentityAddress address, std::string digest) {
  const auto corpo = to_json(protocol::UsaInvitoRequest{std::move(address), std::move(digest)});
  co_return invio::record<protocol::UsaInvitoResponse>(
      co_await api_request(client, invio::post_json(client, "/v1/access/invito/usa", corpo, false)));
}

}  // namespace qv::trasporto
