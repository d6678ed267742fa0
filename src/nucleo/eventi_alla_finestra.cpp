/*
 * Turns core events and expiries into JSON for the "principale" window. events_to_json builds the
 * list, leaving out some call kinds and cleaning texts; forward_nucleo_eventi takes a list of
 * events, blanks the listed members where the chat is hidden or locked, and emits it. The caller
 * owns the cache of chat states that serves one batch. forward_nucleo_scaduti is a separate path
 * that runs its optional hooks around one emit.
 */
#include "nucleo/eventi_alla_finestra.hpp"

#include <algorithm>

#include "nucleo/accumulo.hpp"
#include "nucleo/nucleo.hpp"
#include "qv/protocol/json.hpp"
#include "qv/regole/testo/testo_visibile.hpp"
#include "qv/varco/eventi.hpp"
#include "qv/varco/oggetto.hpp"
#include "qv/varco/pulizia.hpp"

namespace qv::desktop {

namespace json = protocol::json;

namespace {

// Kinds that events_to_json drops without logging, so they are absent from the list it returns.
constexpr std::array<std::string_view, 3> kSoloPerLeChiamate = {"call_signal", "chiamata_altrove", "group_call_signal"};
// Kinds whose name member is cleaned once more after the general scrub.
constexpr std::array<std::string_view, 4> kNomiDiGruppo = {"group_indietro", "group_join_accepted", "group_renamed",
                                                          "group_rientro_rifiutato"};

// A linear search, so the order of the members does not matter. The pointer leads into the object
// and holds only until a member is inserted.
json::Value* event_member(json::Value& oggetto, std::string_view chiave) {
  auto* membri = std::get_if<json::Value::Object>(&oggetto.data);
  if (!membri) return nullptr;
  auto it = std::find_if(membri->begin(), membri->end(), [&](const json::Member& m) { return m.key == chiave; });
  return it == membri->end() ? nullptr : &it->value;
}

const std::string* text_member(json::Value& oggetto, std::string_view chiave) {
  auto* v = event_member(oggetto, chiave);
  return v ? std::get_if<std::string>(&v->data) : nullptr;
}

// An unlisted kind gives null. The equality test is needed because lower_bound stops at the next
// greater kind when there is no match.
const Oscuramento* blanking_of(std::string_view tipo) {
  const auto& tabella = blanking_table();
  auto it = std::lower_bound(tabella.begin(), tabella.end(), tipo,
                             [](const Oscuramento& o, std::string_view t) { return o.tipo < t; });
  return it != tabella.end() && it->tipo == tipo ? &*it : nullptr;
}

// oggetto must be an object, which is not checked here: the callers have already found a text
// member in it. Its members must be sorted by key; a missing key is inserted at its sorted place,
// so the next search still works.
void put_text(json::Value& oggetto, std::string_view chiave, std::string testo) {
  auto* membri = std::get_if<json::Value::Object>(&oggetto.data);
  auto it = std::lower_bound(membri->begin(), membri->end(), chiave,
                             [](const json::Member& m, std::string_view k) { return m.key < k; });
  if (it == membri->end() || it->key != chiave) it = membri->insert(it, json::Member{std::string(chiave), {}});
  it->value = varco::text_value(std::move(testo));
}

}  // namespace

// Must stay in byte order by kind, or blanking_of misses entries. The underscore sorts before
// lower-case letters, so group_join_accepted precedes group_joined. An empty list means the kind
// has nothing to blank.
const std::vector<Oscuramento>& blanking_table() {
  static const std::vector<Oscuramento> tabella = {
    {"account_rientrato", {}},
    {"allegato_scaduto", {}},
    {"archivio_avanzamento", {}},
    {"archivio_esportato", {}},
    {"archivio_importato", {}},
    {"avvicina_esito", {}},
    {"call_signal", {}},
    {"cambio_chiave_non_autorizzato", {}},
    {"chiamata_altrove", {}},
    {"chiamata_scartata", {}},
    {"chiave_account_ruotata", {}},
    {"connected", {}},
    {"consegna_non_aperta", {}},
    {"consegnato_diretto", {}},
    {"contact_added", {}},
    {"conversation_state_changed", {}},
    {"copia_gia_arrivata", {}},
    {"cronologia_ricevuta", {}},
    {"diretto_annuncio", {}},
    {"diretto_chiudi", {}},
    {"diretto_collega", {}},
    {"diretto_da_scrivere", {}},
    {"disconnected", {}},
    {"dispositivi_cambiati", {}},
    {"dispositivo_nuovo", {}},
    {"error", {}},
    {"group_amministratori_riscritti", {}},
    {"group_call", {}},
    {"group_call_signal", {}},
    {"group_changed", {}},
    {"group_deve_aggiornare", {}},
    {"group_indietro", {}},
    {"group_ingresso", {}},
    {"group_ingresso_senza_titolo", {}},
    {"group_join_accepted", {}},
    {"group_joined", {}},
    {"group_left", {}},
    {"group_link_ritirato", {}},
    {"group_message", {}},
    {"group_message_deleted", {}},
    {"group_message_queued", {}},
    {"group_niente_schermate", {}},
    {"group_reaction", {}},
    {"group_removal_senza_titolo", {}},
    {"group_renamed", {}},
    {"group_rientro_chiesto", {}},
    {"group_rientro_rifiutato", {}},
    {"group_sfrattato", {}},
    {"group_sostituzione", {}},
    {"group_typing", {}},
    {"group_vote", {}},
    {"invito_usato", {}},
    {"kt_failure", {}},
    {"kt_first_sighting", {}},
    {"kt_no_auditor", {}},
    {"kt_split_view", {}},
    {"message_accepted", {}},
    {"message_deleted", {}},
    {"message_edited", {"body"}},
    {"message_queued", {}},
    {"message_received", {"body", "peer_name"}},
    {"message_rejected", {}},
    {"message_synced", {"body"}},
    {"messages_read", {}},
    {"messaggio_non_aperto", {}},
    {"mia_foto_cambiata", {}},
    {"mio_nome_arrivato", {}},
    {"niente_schermate", {}},
    {"non_aperto_gia_detto", {}},
    {"outbox_flushed", {}},
    {"pausa", {}},
    {"policy_first_sighting", {}},
    {"profilo_aggiornato", {}},
    {"reaction_changed", {"emoji"}},
    {"registro_chiamate_cambiato", {}},
    {"rientro_in_attesa", {}},
    {"safety_number_changed", {}},
    {"schermata_fatta", {}},
    {"sfondo_condiviso", {}},
    {"staccato", {}},
    {"timer_changed", {}},
    {"typing", {}},
    {"vista_limitata", {}},
  };
  return tabella;
}

std::optional<json::Value> events_to_json(const std::vector<client::ClientEvent>& eventi,
                                          const std::function<void(std::string_view)>& log) {
  json::Value lista;
  auto& elementi = lista.data.emplace<json::Value::Array>();
  for (const auto& evento : eventi) {
    const auto tipo = varco::client_event_type(evento);
    if (std::find(kSoloPerLeChiamate.begin(), kSoloPerLeChiamate.end(), tipo) != kSoloPerLeChiamate.end()) continue;
    auto oggetto = varco::client_event_json(evento);
    if (!oggetto) {
      // The kind only: the members may carry a message.
      if (log) log("eventi scartato=" + std::string(tipo));
      continue;
    }
    elementi.push_back(std::move(*oggetto));
  }
  // A batch with nothing left gives no value rather than an empty array.
  if (elementi.empty()) return std::nullopt;
  varco::scrub_display_texts(lista);
  for (auto& oggetto : elementi) {
    const auto* tipo = text_member(oggetto, "type");
    if (!tipo || std::find(kNomiDiGruppo.begin(), kNomiDiGruppo.end(), *tipo) == kNomiDiGruppo.end()) continue;
    if (const auto* nome = text_member(oggetto, "name")) {
      // The cleaned copy is complete before put_text overwrites the string nome points to. When
      // the cleaning gives no text, the name becomes empty.
      put_text(oggetto, "name", regole::clean_visible_text(*nome).value_or(std::string()));
    }
  }
  return lista;
}

bool chat_under_discrezione(const Nucleo& nucleo, std::string_view peer) {
  auto client = nucleo.nucleo_client();
  if (!client) return true;
  auto nascosta = (*client)->chat_hidden_or_locked(peer);
  // An unknown state counts as hidden: no client, a failed lookup and a real yes all give true.
  return !nascosta || *nascosta;
}

bool chat_under_discrezione(const Nucleo& nucleo, std::string_view peer, DiscrezioneDelLotto& lotto) {
  auto it = lotto.lette.find(peer);
  // Ten events from one peer cost one lookup and share its answer. The true of a failed lookup is
  // kept too, so a lotto used beyond its batch would go on giving old answers.
  if (it == lotto.lette.end()) it = lotto.lette.emplace(std::string(peer), chat_under_discrezione(nucleo, peer)).first;
  return it->second;
}

void forward_nucleo_eventi(json::Value valore, const Nucleo* nucleo, DiscrezioneDelLotto& lotto, Finestre& finestre) {
  auto* elementi = std::get_if<json::Value::Array>(&valore.data);
  // With a null core, or a value that is not an array, the value goes out as it came.
  if (nucleo && elementi) {
    for (auto& oggetto : *elementi) {
      const auto* tipo = text_member(oggetto, "type");
      const auto* oscuramento = tipo ? blanking_of(*tipo) : nullptr;
      // Leaves before the chat lookup for unlisted kinds and for those with nothing to blank.
      if (!oscuramento || oscuramento->membri.empty()) continue;
      const auto* peer = text_member(oggetto, "peer");
      if (!peer || !chat_under_discrezione(*nucleo, *peer, lotto)) continue;
      // put_text may insert a member and move the others, so tipo and peer must not be read from
      // here on; oscuramento points into the static table and stays valid. A message_received
      // without peer_name ends with an empty body and still no peer_name.
      for (auto chiave : oscuramento->membri) {
        // The body is always there afterwards; other members only where they were.
        if (chiave == "body" || event_member(oggetto, chiave)) put_text(oggetto, chiave, "");
      }
    }
  }
  finestre.emit_to("principale", kNucleoEventi, json::to_json(valore));
}

void forward_nucleo_scaduti(const Scaduti& scaduti, Accumulo& accumulo, Finestre& finestre, const GanciScaduti& ganci,
                            std::uint64_t adesso_ms) {
  // Tests that digests are present, not that there are any: an empty set is passed on too.
  if (scaduti.digests && ganci.memoria_keep_chats) ganci.memoria_keep_chats(*scaduti.digests);
  if (!scaduti.messages.empty() || !scaduti.group_messages.empty()) {
    if (ganci.forget_media_of_messages) ganci.forget_media_of_messages(scaduti.messages, scaduti.group_messages);
    accumulo_add(accumulo, scaduti.messages, scaduti.group_messages);
    json::Value messaggi, di_gruppo;
    // Both arrays are made even when one is empty: expired message 7 and no group message give
    // messages [7] and group_messages [].
    for (auto [lista, ids] : {std::pair{&messaggi, &scaduti.messages}, std::pair{&di_gruppo, &scaduti.group_messages}}) {
      auto& a = lista->data.emplace<json::Value::Array>();
      for (auto id : *ids) a.emplace_back().data = id;
    }
    // "messages" before "group_messages": the order the interface was given.
    json::Value oggetto;
    auto& membri = oggetto.data.emplace<json::Value::Object>();
    membri.push_back(json::Member{"messages", std::move(messaggi)});
    membri.push_back(json::Member{"group_messages", std::move(di_gruppo)});
    finestre.emit_to("principale", kNucleoScaduti, json::to_json(oggetto));
  }
  // Stands outside the block above, so it runs also when no message expired.
  if (ganci.aperti_mark_expired) ganci.aperti_mark_expired(adesso_ms);
}

}  // namespace qv::desktop
