/*
 * Hands the calling window its queued media actions as one JSON array. The queue is asked in the
 * name of the window in contesto, and a refusal becomes the error reply. Otherwise each action is
 * moved through action_json, in the order received, and the finished reply is scrubbed as a whole.
 */
#include "chiamate/chiamate.hpp"
#include "comandi/dispatcher.hpp"
#include "comandi/risposte.hpp"
#include "comandi/tabella.hpp"
#include "qv/varco/pulizia.hpp"

namespace qv::desktop::comandi {

namespace {

namespace json = protocol::json;

// An empty optional becomes a default Value, which is JSON null, so its key stays in the object.
template <class T>
json::Value or_null(const std::optional<T>& valore) {
  return valore ? json::Value{*valore} : json::Value{};
}

json::Value action_json(chiamata::AzioneMedia a) {
  json::Value::Object o{
      {"cosa", json::Value{std::move(a.cosa)}},
      {"conn", or_null(a.conn)},
      {"op", or_null(a.op)},
      {"sdp", or_null(a.sdp)},
      {"candidato", or_null(a.candidato)},
      {"acceso", or_null(a.acceso)},
      {"riannodo", or_null(a.riannodo)},
      {"video", or_null(a.video)},
      {"frontale", or_null(a.frontale)},
      {"altoparlante", or_null(a.altoparlante)},
  };
  // These two are left out when absent, not written as null.
  if (a.audio) o.push_back({"audio", json::Value{*a.audio}});
  if (a.mid) o.push_back({"mid", json::Value{std::move(*a.mid)}});
  return json::Value{std::move(o)};
}

}  // namespace

// The current call window's pull: every action queued for it, once.
protocol::json::Value desktop_azioni_chiamata(const Contesto& contesto, argomenti::desktop_azioni_chiamata a) {
  auto azioni = chiamate::take_actions_for_window(*a.chiamate.finestra, contesto.finestra);
  if (!azioni) return error_reply(azioni.error());
  json::Value::Array lista;
  lista.reserve(azioni->size());
  for (auto& azione : *azioni) lista.push_back(action_json(std::move(azione)));
  auto risposta = ok_reply(json::Value{std::move(lista)});
  // Has to follow the last push_back: text added after this pass would leave unscrubbed.
  varco::scrub_display_texts(risposta);
  return risposta;
}

}  // namespace qv::desktop::comandi
