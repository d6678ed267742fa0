/*
 * Stores the fault reports switch, then lets the reports start if allowed; when storing fails, the
 * error is answered and nothing is started.
 */
#include "comandi/dispatcher.hpp"
#include "comandi/tabella.hpp"
#include "lib/guasti.hpp"
#include "qv/varco/guaio.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_guasti_imposta(const Contesto&, argomenti::qv_guasti_imposta a) {
  if (auto fatto = client::guasti::set_fault_reports_switch(a.acceso); !fatto) return error_reply(fatto.error());
  start_fault_reports_if_allowed();
  return varco::reply_json_bool(true);
}

}  // namespace qv::desktop::comandi
