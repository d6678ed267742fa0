/*
 * Turns the update setting on or off through set_updates_enabled and echoes the requested state,
 * or replies with that call's error text.
 */
#include "aggiornamento/aggiornamento.hpp"
#include "comandi/dispatcher.hpp"
#include "comandi/tabella.hpp"
#include "qv/varco/guaio.hpp"

namespace qv::desktop::comandi {

protocol::json::Value desktop_imposta_aggiornamenti(const Contesto&, argomenti::desktop_imposta_aggiornamenti a) {
  if (auto fatto = set_updates_enabled(a.pronto, a.acceso); !fatto) return error_reply(fatto.error());
  return varco::reply_json_bool(a.acceso);
}

}  // namespace qv::desktop::comandi
