/*
 * Replaces the saved chat lists with the ones given, after taking out members under discretion;
 * the lists saved until now are read first because that step needs them too.
 */
#include "comandi/corpo.hpp"
#include "comandi/liste.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/facciata/impostazioni_account.hpp"

namespace qv::desktop::comandi {

// The count is of the lists accepted, before members under discretion leave them.
protocol::json::Value qv_client_set_liste(const Contesto&, argomenti::qv_client_set_liste a) {
  // A malformed argument ends the command before the client is opened, leaving the saved lists as
  // they are.
  auto liste = parse_liste(a.liste);
  if (!liste) return error_reply(liste.error());
  // Taken now because the lists are moved from further down.
  const auto accettate = liste->size();
  return with_client(a.nucleo, [&](qv::client::Client& client) {
    auto salvate = qv::client::liste(client);
    if (!salvate) return guaio_reply(guaio_from_client_error(salvate.error()));
    auto tenute = without_discreet_members_to_store(a.nucleo, std::move(*liste), parse_liste_lenient(*salvate));
    if (!tenute) return guaio_reply(tenute.error());
    const auto testo = liste_to_json(std::move(*tenute));
    // When there is no text to save, the facade receives nullopt rather than an empty string.
    if (auto scritte = qv::client::liste_set(client, testo ? std::optional<std::string_view>(*testo) : std::nullopt); !scritte) {
      return guaio_reply(guaio_from_client_error(scritte.error()));
    }
    return ok_reply(protocol::json::Value{static_cast<std::uint64_t>(accettate)});
  });
}

}  // namespace qv::desktop::comandi
