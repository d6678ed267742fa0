/*
 * Opens a client for the call and reads the ban from the group's record or, for a key without the
 * group prefix, from the state kept with that peer.
 */
#include "comandi/schermate_della_chat.hpp"

#include "comandi/guardie_di_gruppo.hpp"
#include "nucleo/client_aperto.hpp"
#include "qv/client/facciata/impostazioni_account.hpp"

namespace qv::desktop::comandi {

namespace {

constexpr std::string_view kPrefissoDelGruppo = "group:";

}  // namespace

std::optional<bool> conversation_niente_schermate(const Nucleo& nucleo, std::string_view chiave) {
  auto aperto = open_facade_client(nucleo);
  if (!aperto) return std::nullopt;
  if (chiave.starts_with(kPrefissoDelGruppo)) {
    auto gruppo = group_of_id(aperto->client, chiave.substr(kPrefissoDelGruppo.size()));
    if (!gruppo) return std::nullopt;
    return gruppo->niente_schermate;
  }
  auto stato = qv::client::screenshot_ban_state(aperto->client, chiave);
  if (!stato) return std::nullopt;
  // Either side's ban is enough: mio false and suo true gives true.
  return stato->mio || stato->suo;
}

}  // namespace qv::desktop::comandi
