/*
 * Adds to each event that names a message row the row itself, as the history shows it.
 * attach_event_rows walks the batch, finds the event's kind in the table, reads the id from the
 * member the table names, and has chat_row or group_row build the view that put_row writes into
 * the event. An event whose row cannot be shown stays in the batch without a "riga". The client
 * and the lotto are shared by the whole batch.
 */
#include "comandi/righe_degli_eventi.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "comandi/membri_degli_eventi.hpp"
#include "nucleo/eventi_alla_finestra.hpp"
#include "nucleo/gruppi_in_richiesta.hpp"
#include "nucleo/client_aperto.hpp"
#include "qv/client/facciata/messaggi_di_gruppo.hpp"
#include "qv/client/facciata/storia.hpp"
#include "qv/varco/pulizia.hpp"

namespace qv::desktop {

namespace json = protocol::json;

namespace {

// The pointer leads into the static table, so it stays valid after the call; null means the kind
// carries no row.
const EventoConRiga* kind_with_row(std::string_view tipo) {
  const auto& tabella = events_with_rows();
  auto it = std::find_if(tabella.begin(), tabella.end(), [&](const EventoConRiga& e) { return e.tipo == tipo; });
  return it == tabella.end() ? nullptr : &*it;
}

std::optional<varco::MessageView> chat_row(const Nucleo& nucleo, DiscrezioneDelLotto& lotto,
                                           qv::client::Client& client, const VetrinaDellaStoria& vetrina,
                                           std::int64_t id) {
  auto riga = client::message_row(client, id);
  // A failed read and a missing row are treated alike: the event goes out without its row.
  if (!riga || !*riga) return std::nullopt;
  const std::string peer = (*riga)->message.peer;
  // The peer is known only from the row itself, so this test has to follow the read, and it comes
  // before the view is made.
  if (chat_under_discrezione(nucleo, peer, lotto)) return std::nullopt;
  auto viste = history_page_views(client, vetrina, peer, {std::move(**riga)});
  // The page leaves out an expired row, so a page made from one row can be empty.
  if (viste.empty()) return std::nullopt;
  return std::move(viste.front());
}

std::optional<varco::MessageView> group_row(ClientAperto& aperto, const VetrinaDellaStoria& vetrina,
                                            std::string_view group_id, std::int64_t id) {
  // If it cannot be told whether the group is a request, the row is withheld just as for a
  // request.
  auto richiesta = group_is_richiesta(*aperto.adattatore, group_id);
  if (!richiesta || *richiesta) return std::nullopt;
  auto riga = client::group_message_row(aperto.client, group_id, id);
  if (!riga || !*riga) return std::nullopt;
  auto viste = group_history_page_views(aperto.client, vetrina, group_id, {std::move(**riga)});
  if (viste.empty()) return std::nullopt;
  return std::move(viste.front());
}

void put_row(json::Value::Object& membri, varco::MessageView vista) {
  auto valore = varco::message_view_json(vista);
  // The scrub works on the JSON value, so it must run before that value is moved into the event.
  varco::scrub_display_texts(valore);
  put_member(membri, "riga", std::move(valore));
}

}  // namespace

// Each entry gives the event's type, the member holding the row id and whether the row is a
// group's. For instance, "message_queued" with message_id 7 leads to chat row 7, while
// "group_message_queued" also needs a group_id.
const std::vector<EventoConRiga>& events_with_rows() {
  static const std::vector<EventoConRiga> tabella = {
      {"group_message", "row_id", true},       {"group_message_deleted", "row_id", true},
      {"group_message_queued", "message_id", true}, {"message_accepted", "row_id", false},
      {"message_deleted", "row_id", false},    {"message_edited", "row_id", false},
      {"message_queued", "message_id", false}, {"message_received", "row_id", false},
      {"message_rejected", "row_id", false},   {"message_synced", "row_id", false},
  };
  return tabella;
}

void attach_event_rows(json::Value& eventi, const Nucleo& nucleo, const VetrinaDellaStoria& vetrina,
                       DiscrezioneDelLotto& lotto) {
  auto* elementi = std::get_if<json::Value::Array>(&eventi.data);
  // Anything but an array is left untouched.
  if (elementi == nullptr) return;
  std::optional<ClientAperto> aperto;
  for (auto& oggetto : *elementi) {
    auto* membri = members_of(oggetto);
    if (membri == nullptr) continue;
    const auto* tipo = text_of(*membri, "type");
    const auto* genere = tipo ? kind_with_row(*tipo) : nullptr;
    if (genere == nullptr) continue;
    const auto id = row_named(*membri, genere->membro);
    if (!id) continue;
    // The client is opened at the first event that names a row and kept for the rest, so a batch
    // without such events opens none.
    if (!aperto) {
      auto client = open_facade_client(nucleo);
      // Here no event has been given a row yet, so a failed opening leaves the whole batch as it
      // came.
      if (!client) return;
      aperto.emplace(std::move(*client));
    }
    std::optional<varco::MessageView> vista;
    if (!genere->di_gruppo) {
      vista = chat_row(nucleo, lotto, aperto->client, vetrina, *id);
    } else if (const auto* group_id = text_of(*membri, "group_id")) {
      // A group event without a group_id text leaves vista empty and gets no row.
      vista = group_row(*aperto, vetrina, *group_id, *id);
    }
    if (vista) put_row(*membri, std::move(*vista));
  }
}

}  // namespace qv::desktop
