#include "comandi/guardie_di_gruppo.hpp"

#include <string>

#include "nucleo/gruppi_in_richiesta.hpp"
#include "qv/client/facciata/gruppi.hpp"
#include "qv/varco/gruppi.hpp"

namespace qv::desktop {

varco::Esito<protocol::GroupInfo> group_of_id(qv::client::Client& client, std::string_view group_id) {
  if (!varco::is_group_id_text(group_id)) return std::unexpected(guaio_from_text(std::string(varco::kIdGruppoNonValido)));
  return varco::group_by_id(qv::client::groups(client), group_id);
}

varco::Esito<protocol::GroupInfo> managed_group(qv::client::Client& client, std::string_view group_id) {
  auto gruppo = group_of_id(client, group_id);
  if (!gruppo) return gruppo;
  if (gruppo->richiesta_da) return std::unexpected(guaio_from_text(std::string(kGruppoRichiestaNonSiGestisce)));
  if (gruppo->sfrattato) return std::unexpected(guaio_from_text(std::string(kTolto)));
  return gruppo;
}

varco::Esito<void> refuse_richiesta(Client& client, std::string_view group_id) {
  auto richiesta = group_is_richiesta(client, group_id);
  if (!richiesta) return std::unexpected(richiesta.error());
  if (*richiesta) return std::unexpected(guaio_from_text(std::string(kGruppoRichiestaNonSiApre)));
  return {};
}

}  // namespace qv::desktop
