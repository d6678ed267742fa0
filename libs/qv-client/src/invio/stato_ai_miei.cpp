/*
 * Fetches our account's device list, checks it, stores it and turns it into targets, then delivers
 * one contact's conversation state to them as a single body. Each step returns its error at once,
 * so a failure before the delivery sends nothing.
 */
#include "invio/stato_ai_miei.hpp"

#include "qv/client/chiavi.hpp"
#include "invio/copie_ai_miei.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/trasporto/api/dispositivi.hpp"

namespace qv::client {

boost::asio::awaitable<std::expected<void, ClientError>> send_conversation_state_to_own_devices(
    Engine& engine, protocol::Contact contact, std::uint64_t at_ms) {
  QV_CO_TRY(auto noi, load_ourselves(engine));
  auto served = co_await trasporto::get_with_user_header(*engine.net, "/v1/devices", noi.username, true);
  if (!served) co_return std::unexpected(client_error_from_api(served.error()));
  const Key32 key = load_account_key(engine, noi.own->keys.verifying);
  // Checked before the list is stored or used: one that does not verify under our account key must
  // neither be kept nor choose who receives the state.
  if (auto ok = protocol::verify_device_list(*served, key); !ok) {
    co_return std::unexpected(errore<Codice::elenco_dispositivi>(ok.error().text()));
  }
  QV_CO_TRY_VOID(store_device_list(engine, noi.own->address, noi.this_device, *served));
  QV_CO_TRY(auto destinazioni, co_await own_targets_from_list(engine, std::move(noi), *served, std::nullopt));
  // No other device to tell counts as success.
  if (destinazioni.targets.empty()) co_return std::expected<void, ClientError>{};
  const protocol::MessageBody body{conversation_sync_body(contact, at_ms)};
  QV_CO_TRY_VOID(co_await deliver_to_own_targets(engine, std::move(destinazioni), body));
  co_return std::expected<void, ClientError>{};
}

}  // namespace qv::client
