/*
 * Holds the guards the group commands run before acting. group_of_id finds the group,
 * managed_group builds on it and adds the refusals for managing, while refuse_richiesta and
 * unread_in_group ask only whether the group is a request. Each failure comes back as an error for
 * the command to pass on.
 */
#include "comandi/guardie_di_gruppo.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "comandi/corpo.hpp"
#include "nucleo/gruppi_in_richiesta.hpp"
#include "qv/client/facciata/gruppi.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/varco/gruppi.hpp"

namespace qv::desktop {

varco::Esito<protocol::GroupInfo> group_of_id(qv::client::Client& client, std::string_view group_id) {
  if (!varco::is_group_id_text(group_id)) return std::unexpected(guaio_from_text(std::string(varco::kIdGruppoNonValido)));
  return varco::group_by_id(qv::client::groups(client), group_id);
}

varco::Esito<protocol::GroupInfo> managed_group(qv::client::Client& client, std::string_view group_id) {
  auto gruppo = group_of_id(client, group_id);
  if (!gruppo) return gruppo;
  // Tested before removal, so a group that is both answers as a request.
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

varco::Esito<std::uint32_t> unread_in_group(ClientAperto& aperto, std::string_view group_id) {
  QV_TRY(const bool richiesta, group_is_richiesta(*aperto.adattatore, group_id));
  if (richiesta) return 0U;
  QV_TRY(const auto conto, dal_client(client::group_unread_count(aperto.client, group_id)));
  // Clamped before narrowing: a count of 4294967296 becomes 4294967295, where a bare cast would
  // give 0.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(conto, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace qv::desktop
