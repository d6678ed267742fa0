// What a run that stopped between a message's commit and its event left owed to the interface,
// announced at the start from the stored rows.

#include <variant>

#include "annotatore.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/messaggi/annunci.hpp"
#include "qv/client/messaggi/corpi.hpp"
#include "qv/client/messaggi/messaggi_di_gruppo.hpp"
#include "qv/client/ricezione.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"
#include "qv/store/messaggi/arrivi_da_annunciare.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "ricezione/elaborazione.hpp"

namespace qv::client {

namespace {

using store::ArrivoDaAnnunciare;
using store::TipoDiArrivo;

std::optional<eventi::MessageReceived> announcement_of_row(store::Store& store, const ArrivoDaAnnunciare& arrivo,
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
                                 row.id,
                                 row.message.speciale && is_call_text(*row.message.speciale)};
}

// A received group message's event as its row holds it, as the intake made it: none for a row
// that is gone, deleted or our own.
std::expected<std::optional<eventi::GroupMessage>, ClientError> group_announcement_of_row(
    store::Store& store, const std::string& group_id, std::int64_t riga) {
  auto row = client_result(store::group_message_get<CodiceDelMessaggioDiGruppo>(store, group_id, riga));
  if (!row) return std::unexpected(row.error());
  if (!*row || (*row)->row.outgoing || (*row)->record.deleted) return std::nullopt;
  return eventi::GroupMessage{group_id, (*row)->record.sender, (*row)->record.body, riga};
}

// The event a mark owes: none for a row gone or deleted; an error for a row that does not read,
// which keeps its mark for a later start.
std::expected<std::optional<ClientEvent>, ClientError> announcement_of(store::Store& store, const ArrivoDaAnnunciare& arrivo) {
  if (arrivo.tipo == TipoDiArrivo::Gruppo) {
    auto event = group_announcement_of_row(store, arrivo.group_id, arrivo.riga);
    if (!event) return std::unexpected(event.error());
    if (!*event) return std::nullopt;
    return std::optional<ClientEvent>(std::move(**event));
  }
  auto row = client_result(store::get_message(store, arrivo.riga));
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::nullopt;
  auto event = announcement_of_row(store, arrivo, **row);
  if (!event) return std::nullopt;
  return std::optional<ClientEvent>(std::move(*event));
}

}  // namespace

void announce_interrupted_arrivals(Engine& engine) {
  std::vector<ClientEvent> events;
  std::vector<ArrivoDaAnnunciare> annunciati;
  {
    auto store = engine.store.lock();
    auto owed = store::arrivi_da_annunciare(*store);
    if (!owed) {
      return ricezione::annota.con_errore(esecuzione::Livello::Avviso, "messaggi da annunciare non letti", owed.error().text());
    }
    for (auto& arrivo : *owed) {
      auto event = announcement_of(*store, arrivo);
      if (!event) continue;
      if (*event) events.push_back(std::move(**event));
      annunciati.push_back(std::move(arrivo));
    }
  }
  if (!events.empty()) ricezione::annota(esecuzione::Livello::Info, "messaggi arrivati prima dell'arresto annunciati ora",
                                         {{"quanti", std::to_string(events.size())}});
  for (auto& e : events) push_event(engine, std::move(e));
  note_announced(engine, std::move(annunciati));
}

}  // namespace qv::client
