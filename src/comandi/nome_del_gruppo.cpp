/*
 * Cleans a group's name and turns a missing result into the client error for a nameless group, in
 * the form the commands return.
 */
#include "comandi/nome_del_gruppo.hpp"

#include "qv/client/errore/client_error.hpp"
#include "qv/regole/testo/testo_visibile.hpp"

namespace qv::desktop {

varco::Esito<std::string> cleaned_group_name(std::string_view name) {
  auto pulito = regole::clean_visible_text_opt(name);
  if (!pulito) return std::unexpected(varco::guaio_from_client_error(client::errore<client::Codice::gruppo_senza_nome>()));
  return std::move(*pulito);
}

}  // namespace qv::desktop
