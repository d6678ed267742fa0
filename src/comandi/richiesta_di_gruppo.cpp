/*
 * Lets a decision go on only for a group that is a pending request. The id's form is checked
 * before the lookup, and a failed lookup keeps its own error.
 */
#include "comandi/richiesta_di_gruppo.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace qv::desktop {

Esito<void> require_richiesta(Client& client, std::string_view group_id) {
  const bool hex = std::ranges::all_of(group_id, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
  const auto rifiuto = std::unexpected(guaio_from_text(std::string(kNonEUnaRichiesta)));
  // all_of is true for an empty id, hence the separate test.
  if (group_id.empty() || group_id.size() > 128 || !hex) return rifiuto;
  auto richiesta = group_is_richiesta(client, group_id);
  if (!richiesta) return std::unexpected(richiesta.error());
  if (!*richiesta) return rifiuto;
  return {};
}

}  // namespace qv::desktop
