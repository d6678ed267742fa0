/*
 * Decides whether a signature in the account's name may go ahead, from a counter of running
 * re-entries and two marks in the store. A RientroInCorso object raises the counter for as long as
 * it lives.
 */
#include "dispositivi/guardia.hpp"

#include "dispositivi/stato_dell_area.hpp"
#include "qv/client/engine.hpp"
#include "qv/store/account/rientro.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::client {

namespace {

// A record that cannot be read counts as present.
bool pending_rientro_present(store::Store& store) {
  auto record = store::meta_get(store, store::kRientroInSospeso);
  return !record || record->has_value();
}

}  // namespace

std::expected<void, ClientError> check_may_sign(Engine& engine, Ambito ambito) {
  if (ambito == Ambito::Rientro) return {};
  auto store = engine.store.lock();
  // Read under the mutex that also covers raising the counter, so no re-entry can start between
  // this test and the next.
  if (stato_di(engine.dispositivi).rientri.load() != 0 || pending_rientro_present(*store)) {
    return std::unexpected(errore<Codice::rientro_da_concludere>());
  }
  auto mark = store::has_profilo_da_svuotare(*store);
  // A mark that cannot be read blocks signing too.
  if (!mark || *mark) return std::unexpected(errore<Codice::svuotamento_non_riuscito>(kDaSvuotareNonFirma));
  return {};
}

RientroInCorso::RientroInCorso(Engine& engine) : engine_(engine) {
  auto store = engine_.store.lock();
  stato_di(engine_.dispositivi).rientri.fetch_add(1);
}

RientroInCorso::RientroInCorso(Engine& engine, const esecuzione::Custodito<store::Store>::Accesso&) : engine_(engine) {
  stato_di(engine_.dispositivi).rientri.fetch_add(1);
}

RientroInCorso::~RientroInCorso() { stato_di(engine_.dispositivi).rientri.fetch_sub(1); }

}  // namespace qv::client
