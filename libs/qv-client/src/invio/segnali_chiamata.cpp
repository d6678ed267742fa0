/*
 * Sends the signals of a call as message bodies through the engine's send port, either to a
 * contact by name or to one member of a group found by label. Both ways build the same body and
 * return only success or the error. By name the port is asked once. By label the member is looked
 * up in the store first, and its identities are then tried in turn.
 */
#include "qv/client/invio.hpp"

#include <utility>

#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/porte.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace {

protocol::MessageBody call_body(std::string call_id, protocol::SegnaleChiamata passo, std::string dati) {
  return {protocol::MessageBody::Chiamata{std::move(call_id), passo, std::move(dati)}};
}

}  // namespace

boost::asio::awaitable<Result<void>> send_call_signal(Engine& engine, std::string username, std::string call_id,
                                                      protocol::SegnaleChiamata passo, std::string dati,
                                                      DeviceSelector selector) {
  SendRequest request{SendTarget{SendTarget::ByName{std::move(username)}},
                      call_body(std::move(call_id), passo, std::move(dati))};
  request.selector = selector;
  QV_CO_TRY_VOID(co_await engine.porta_di_invio->send(engine, std::move(request)));
  co_return Result<void>{};
}

boost::asio::awaitable<Result<void>> send_group_call_signal(Engine& engine, std::string group_id, std::string label,
                                                            std::string call_id, protocol::SegnaleChiamata passo,
                                                            std::string dati, DeviceSelector selector) {
  std::optional<MembroDelGruppo> member;
  {
    // The lookup and the severed check share one hold of the store lock. The lock ends with the
    // block, so it is not held across the awaits below.
    auto store = engine.store.lock();
    QV_CO_TRY(auto found, engine.membri_dei_gruppi->member_by_label(*store, group_id, label));
    if (!found) co_return std::unexpected(errore<Codice::contatto_sconosciuto>(label));
    auto severed = store::reciso_exists(*store, protocol::address_to_text(found->address));
    if (!severed) co_return std::unexpected(client_error_from_store(severed.error()));
    if (*severed) co_return std::unexpected(errore<Codice::contatto_reciso>(display_name_for_address(*store, found->address)));
    member = std::move(found);
  }
  const auto body = call_body(std::move(call_id), passo, std::move(dati));
  // What the caller gets when the member has no identities, since the loop then never runs.
  Result<std::string> result = std::unexpected(errore<Codice::contatto_sconosciuto>(label));
  for (const auto& identity : member->identities) {
    SendRequest request{SendTarget{SendTarget::ByCheckedAddress{member->address, identity}}, body};
    request.selector = selector;
    result = co_await engine.porta_di_invio->send(engine, std::move(request));
    // Only a device-list error moves on to the next identity. A success or another failure ends
    // the loop, so a signal that was taken is not sent again.
    if (result || result.error().codice() != Codice::elenco_dispositivi) break;
  }
  if (!result) co_return std::unexpected(result.error());
  co_return Result<void>{};
}

}  // namespace qv::client
