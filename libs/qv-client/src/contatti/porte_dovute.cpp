/*
 * Withdraws from the server the doors that the first-contact record lists as owed, then strikes
 * them off. The work is split around the network call: the list is read and the signer built under
 * short locks, the request runs with none, and the record is loaded afresh to be changed. A
 * failure is logged and leaves the doors owed for another round.
 */
#include "qv/client/contatti.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "contatti/primo_contatto.hpp"
#include "contatti/registro.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/store/account/identita.hpp"

namespace qv::client {

namespace asio = boost::asio;
using protocol::primo_contatto::StatoPrimoContatto;

std::expected<trasporto::FirmatarioPrimoContatto, ClientError> door_signer(Engine& engine) {
  auto store = engine.store.lock();
  auto identity = store::identity_load(*store);
  if (!identity) {
    // A missing identity means the account is not registered, which callers can tell apart from a
    // store that failed.
    if (identity.error().kind == store::StoreError::Kind::NoIdentity) return std::unexpected(errore<Codice::non_registrato>());
    return std::unexpected(client_error_from_store(identity.error()));
  }
  auto device = store::device_id_get(*store);
  if (!device) return std::unexpected(client_error_from_store(device.error()));
  return trasporto::FirmatarioPrimoContatto{identity->address, identity->keys.signing_seed, *device,
                                            engine.orologio->unix_ms()};
}

asio::awaitable<std::expected<void, ClientError>> primo_contatto_session_round(Engine& engine) {
  auto round = primo_contatto_upkeep(engine);
  if (!round) co_return round;
  co_await withdraw_owed_doors(engine);
  // Only the check of the record decides the result; a withdrawal that fails does not show here.
  co_return round;
}

asio::awaitable<void> withdraw_owed_doors(Engine& engine) {
  auto stato = load_primo_contatto_locked(engine);
  if (!stato || stato->porte_da_ritirare.empty()) co_return;
  std::vector<std::string> owed;
  for (const auto& d : stato->porte_da_ritirare) {
    // The record may list a door more than once, but the request names it once: a, b, a is sent as
    // a, b.
    if (std::ranges::find(owed, d) == owed.end()) owed.push_back(d);
  }
  auto chi = door_signer(engine);
  if (!chi) {
    contatti::annota(esecuzione::Livello::Info, "primo contatto: porte da ritirare ancora dovute",
                 {{"errore", error_text(chi.error())}});
    co_return;
  }
  auto withdrawn = co_await trasporto::withdraw_doors(*engine.net, std::move(*chi), owed, false);
  if (!withdrawn) {
    contatti::annota(esecuzione::Livello::Info, "primo contatto: porte da ritirare ancora dovute",
                 {{"errore", error_text(client_error_from_api(withdrawn.error()))}});
    co_return;
  }
  auto settled = change_primo_contatto(engine, [&](StatoPrimoContatto& s) {
    // Strikes off only what was sent, repeats included. A different door that became owed during
    // the request stays in the list.
    std::erase_if(s.porte_da_ritirare, [&](const std::string& d) { return std::ranges::find(owed, d) != owed.end(); });
  });
  // The doors are then withdrawn but still listed, so the next round asks for them again.
  if (!settled) {
    contatti::annota(esecuzione::Livello::Info, "primo contatto: porte ritirate ma ancora segnate come dovute",
                 {{"errore", error_text(settled.error())}});
  }
}

}  // namespace qv::client
