// The events of stored messages reach the interface once: a message is marked as owed in the
// commit that stores it, and the mark goes once its event is queued. A run that stopped in
// between leaves the mark, and the next start queues the event from the stored row.

#include <variant>

#include "annotatore.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/ricezione.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/messaggi/arrivi_da_annunciare.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "ricezione/elaborazione.hpp"

namespace qv::client {

namespace {

// One commit for all the marks, not waiting for the disk: a mark that a power cut brings back
// only announces its message once more.
void clear_announced_marks(Engine& engine, const std::vector<std::int64_t>& righe) {
  if (righe.empty()) return;
  auto store = engine.store.lock();
  auto cleared = store::without_waiting_for_the_disk(
      *store,
      [&] {
        return store::in_write_transaction(*store, [&](store::Store& s) -> store::Result<void> {
          for (const auto riga : righe) QV_TRY_VOID(store::arrivo_annunciato(s, riga));
          return {};
        });
      },
      [](store::StoreError e) { return e; });
  if (!cleared) ricezione::annota.con_errore(esecuzione::Livello::Avviso, "messaggi annunciati ancora segnati", cleared.error().text());
}

std::optional<eventi::MessageReceived> announcement_of_row(store::Store& store, const store::ArrivoDaAnnunciare& arrivo,
                                                    const store::StoredMessage& row) {
  if (row.outgoing || row.message.deleted) return std::nullopt;
  std::string name = row.message.peer;
  if (auto address = protocol::parse_address(row.message.peer)) {
    if (auto contact = store::get_contact(store, *address)) name = username_of(*contact, *address);
  }
  return eventi::MessageReceived{row.message.peer,
                                 std::move(name),
                                 row.message.body,
                                 static_cast<std::uint64_t>(row.at_ms),
                                 arrivo.mi_nomina,
                                 row.message.uid,
                                 arrivo.via_diretta,
                                 row.id};
}

}  // namespace

void queue_delivery_events(Engine& engine, std::vector<ClientEvent> events) {
  std::vector<std::int64_t> annunciati;
  for (auto& e : events) {
    if (const auto* m = std::get_if<eventi::MessageReceived>(&e); m && m->row_id) annunciati.push_back(*m->row_id);
    push_event(engine, std::move(e));
  }
  clear_announced_marks(engine, annunciati);
}

void announce_interrupted_arrivals(Engine& engine) {
  std::vector<ClientEvent> events;
  std::vector<std::int64_t> righe;
  {
    auto store = engine.store.lock();
    auto owed = store::arrivi_da_annunciare(*store);
    if (!owed) {
      return ricezione::annota.con_errore(esecuzione::Livello::Avviso, "messaggi da annunciare non letti", owed.error().text());
    }
    for (const auto& arrivo : *owed) {
      auto row = store::get_message(*store, arrivo.riga);
      // An unreadable row keeps its mark for a later start.
      if (!row) continue;
      righe.push_back(arrivo.riga);
      if (!*row) continue;
      if (auto event = announcement_of_row(*store, arrivo, **row)) events.emplace_back(std::move(*event));
    }
  }
  if (!events.empty()) ricezione::annota(esecuzione::Livello::Info, "messaggi arrivati prima dell'arresto annunciati ora",
                                         {{"quanti", std::to_string(events.size())}});
  for (auto& e : events) push_event(engine, std::move(e));
  clear_announced_marks(engine, righe);
}

}  // namespace qv::client
