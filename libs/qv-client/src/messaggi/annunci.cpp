/*
 * Tracks which arrivals have had their event queued, so that their marks can leave the store
 * afterwards. queue_delivery_events pushes the events and notes the marks in engine.annunciati,
 * the shared list. drop_announced_marks empties that list into a store its caller has open, while
 * clear_announced_marks opens a write transaction of its own.
 */
#include "qv/client/messaggi/annunci.hpp"

#include <iterator>
#include <utility>
#include <variant>

#include "annotatore.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"

namespace qv::client {

namespace {

using store::ArrivoDaAnnunciare;
using store::TipoDiArrivo;

// Only a one-to-one or group message that carries a row id owes a mark; every other event gives
// nullopt.
std::optional<ArrivoDaAnnunciare> owed_mark_of(const ClientEvent& e) {
  if (const auto* m = std::get_if<eventi::MessageReceived>(&e); m && m->row_id) {
    return ArrivoDaAnnunciare{.riga = *m->row_id, .tipo = TipoDiArrivo::Persona};
  }
  if (const auto* g = std::get_if<eventi::GroupMessage>(&e); g && g->row_id) {
    return ArrivoDaAnnunciare{.riga = *g->row_id, .tipo = TipoDiArrivo::Gruppo};
  }
  return std::nullopt;
}

store::Result<void> drop_marks(store::Store& store, const std::vector<ArrivoDaAnnunciare>& arrivi) {
  for (const auto& a : arrivi) QV_TRY_VOID(store::arrivo_annunciato(store, a.tipo, a.riga));
  return {};
}

}  // namespace

store::Result<void> drop_announced_marks(Engine& engine, store::Store& store) {
  // Taken out whatever the commit does: a mark kept by a rollback only announces once more.
  const auto announced = std::exchange(*engine.annunciati.lock(), {});
  return drop_marks(store, announced);
}

void note_announced(Engine& engine, std::vector<ArrivoDaAnnunciare> arrivi) {
  if (arrivi.empty()) return;
  auto held = engine.annunciati.lock();
  held->insert(held->end(), std::make_move_iterator(arrivi.begin()), std::make_move_iterator(arrivi.end()));
}

void queue_delivery_events(Engine& engine, std::vector<ClientEvent> events) {
  std::vector<ArrivoDaAnnunciare> annunciati;
  for (auto& e : events) {
    // The row id is read before the next line moves the event away.
    if (auto owed = owed_mark_of(e)) annunciati.push_back(std::move(*owed));
    push_event(engine, std::move(e));
  }
  note_announced(engine, std::move(annunciati));
}

void clear_announced_marks(Engine& engine) {
  // The list's lock ends with this statement, so it is not held while waiting for the store's.
  const auto announced = std::exchange(*engine.annunciati.lock(), {});
  if (announced.empty()) return;
  auto store = engine.store.lock();
  auto cleared = store::in_write_transaction(*store, [&](store::Store& s) { return drop_marks(s, announced); });
  if (!cleared) kAnnotaMotore.con_errore(esecuzione::Livello::Avviso, "messaggi annunciati ancora segnati", cleared.error().text());
}

}  // namespace qv::client
