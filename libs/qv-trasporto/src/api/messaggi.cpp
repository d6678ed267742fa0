/*
 * Posts sealed messages and reports. Both build a JSON request through invio, but a sealed message
 * changes the transport, guard and retry settings while a report keeps the defaults.
 */
#include "qv/trasporto/api/messaggi.hpp"

#include "api/invio.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"
#include "qv/protocol/uno_a_uno/sealed.hpp"

namespace qv::trasporto {

namespace asio = boost::asio;

asio::awaitable<std::expected<std::string, ErroreApi>> post_sealed(NetClient& client,
                                                                  protocol::SealedSendRequest request,
                                                                  std::optional<std::string> idempotency_key) {
  auto r = invio::post_json(client, "/v1/sealed", protocol::json::to_json(request), true);
  r.transport_choice = 1;
  // Retrying is switched off whether or not the caller supplies an idempotency key.
  r.retry_allowed = false;
  r.chiave_di_idempotenza = std::move(idempotency_key);
  auto risposta = invio::record<protocol::SealedSendResponse>(co_await api_request(client, std::move(r)));
  if (!risposta) co_return std::unexpected(std::move(risposta).error());
  co_return std::move(risposta->message_id);
}

asio::awaitable<std::expected<void, ErroreApi>> send_report(NetClient& client, protocol::IdentityAddress address,
                                                           protocol::Segnalazione segnalazione) {
  // The address argument replaces whatever the report already held, and must do so before to_json
  // reads the report.
  segnalazione.address = std::move(address);
  auto r = invio::post_json(client, "/v1/segnalazioni", protocol::json::to_json(segnalazione), false);
  co_return invio::qualsiasi(co_await api_request(client, std::move(r)));
}

}  // namespace qv::trasporto
