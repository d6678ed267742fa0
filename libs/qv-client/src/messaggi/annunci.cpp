#include "qv/client/messaggi/annunci.hpp"

#include <variant>

#include "annotatore.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/messaggi/messaggi_di_gruppo.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"

namespace qv::client {

namespace {

using store::ArrivoDaAnnunciare;
using store::TipoDiArrivo;

std::optional<ArrivoDaAnnunciare> owed_mark_of(const ClientEvent& e) {
  if (const auto* m = std::get_if<eventi::MessageReceived>(&e); m && m->row_id) {
    return ArrivoDaAnnunciare{.riga = *m->row_id, .tipo = TipoDiArrivo::Persona};
  }
  if (const auto* g = std::get_if<eventi::GroupMessage>(&e); g && g->row_id) {
    return ArrivoDaAnnunciare{.riga = *g->row_id, .tipo = TipoDiArrivo::Gruppo};
  }
  return std::nullopt;
}

}  // namespace

void clear_announced_marks(Engine& engine, const std::vector<ArrivoDaAnnunciare>& arrivi) {
  if (arrivi.empty()) return;
  auto store = engine.store.lock();
  auto cleared = store::without_waiting_for_the_disk(
      *store,
      [&] {
        return store::in_write_transaction(*store, [&](store::Store& s) -> store::Result<void> {
          for (const auto& a : arrivi) QV_TRY_VOID(store::arrivo_annunciato(s, a.tipo, a.riga));
          return {};
        });
      },
      [](store::StoreError e) { return e; });
  if (!cleared) kAnnotaMotore.con_errore(esecuzione::Livello::Avviso, "messaggi annunciati ancora segnati", cleared.error().text());
}

void queue_delivery_events(Engine& engine, std::vector<ClientEvent> events) {
  std::vector<ArrivoDaAnnunciare> annunciati;
  for (auto& e : events) {
    if (auto owed = owed_mark_of(e)) annunciati.push_back(std::move(*owed));
    push_event(engine, std::move(e));
  }
  clear_announced_marks(engine, annunciati);
}

std::expected<std::optional<eventi::GroupMessage>, ClientError> received_group_message_event(
    store::Store& store, const std::string& group_id, std::int64_t riga) {
  auto row = client_result(store::group_message_get<CodiceDelMessaggioDiGruppo>(store, group_id, riga));
  if (!row) return std::unexpected(row.error());
  if (!*row || (*row)->row.outgoing || (*row)->record.deleted) return std::nullopt;
  return eventi::GroupMessage{group_id, (*row)->record.sender, (*row)->record.body, riga};
}

}  // namespace qv::client
