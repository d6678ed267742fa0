/*
 * Answers the state of fault reports as two flags, acceso and avviso, or with the error when that
 * state cannot be read.
 */
#include "comandi/corpo.hpp"
#include "comandi/tabella.hpp"
#include "lib/guasti.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_guasti_stato(const Contesto&, argomenti::qv_guasti_stato) {
  auto stato = client::guasti::fault_reports_status();
  if (!stato) return error_reply(stato.error());
  varco::Oggetto vista;
  vista.flag("acceso", stato->acceso).flag("avviso", stato->avviso);
  return ok_object(std::move(vista));
}

}  // namespace qv::desktop::comandi
