/*
 * Reads the account's choice of who may add it to groups and replies with a word: the choice is
 * narrowed to one byte, which word_of_chi translates.
 */
#include "comandi/corpo.hpp"
#include "comandi/scelte_di_chi.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/impostazioni_account.hpp"

namespace qv::desktop::comandi {

protocol::json::Value qv_client_chi_puo_aggiungermi_ai_gruppi(const Contesto&,
                                                             argomenti::qv_client_chi_puo_aggiungermi_ai_gruppi a) {
  return with_client(a.nucleo, [](qv::client::Client& client) {
    return ok_reply_text(word_of_chi(static_cast<std::uint8_t>(qv::client::chi_puo_aggiungermi_ai_gruppi(client))));
  });
}

}  // namespace qv::desktop::comandi
