/*
 * Sets who may add this account to groups, translating the page's choice into the facade's code.
 */
#include "comandi/corpo.hpp"
#include "comandi/scelte_di_chi.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/impostazioni_account.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_set_chi_puo_aggiungermi_ai_gruppi(
    const Contesto&, argomenti::qv_client_set_chi_puo_aggiungermi_ai_gruppi a) {
  // Checked before the client is opened, so an unknown choice gets its own error even while the
  // core is not ready.
  const auto codice = code_of_chi(a.chi);
  if (!codice) return error_reply(kSceltaCheNonEsiste);
  return with_client(a.nucleo, [&](qv::client::Client& client) {
    return varco::reply_json_bool(
        dal_client(qv::client::chi_puo_aggiungermi_ai_gruppi_set(client, qv::client::ChiPuo{*codice})));
  });
}

}  // namespace qv::desktop::comandi
