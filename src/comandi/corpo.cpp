/*
 * Helpers shared by the command bodies: they translate facade results into interface errors, build
 * object replies and run checks that several commands need. Failures come back as an Esito or as a
 * finished error reply, so a body can return them without translating them again.
 */
#include "comandi/corpo.hpp"

#include <algorithm>

#include "qv/client/facciata/porte.hpp"
#include "qv/client/facciata/conversazioni.hpp"
#include "qv/client/facciata/profilo.hpp"
#include "qv/client/facciata/richieste.hpp"

namespace qv::desktop {

Esito<bool> dal_client(const std::expected<void, client::ClientError>& esito) {
  if (!esito) return std::unexpected(guaio_from_client_error(esito.error()));
  return true;
}

protocol::json::Value ok_object(varco::Oggetto oggetto) {
  // Fields are chained onto the object without a check at each step; a text it could not take
  // comes out here as the error.
  auto valore = std::move(oggetto).take();
  if (!valore) return error_reply(valore.error());
  return ok_reply(std::move(*valore));
}

// Looks for the key alone: {"ok": false} counts as a success, while a reply that is not an object
// does not.
bool is_success(const protocol::json::Value& risposta) {
  const auto* membri = risposta.get_if<protocol::json::Value::Object>();
  return membri && std::ranges::any_of(*membri, [](const protocol::json::Member& m) { return m.key == "ok"; });
}

std::expected<std::string, protocol::json::Value> profile_name(qv::client::Client& client) {
  auto nome = qv::client::own_profile(client);
  if (!nome) return std::unexpected(guaio_reply(guaio_from_client_error(nome.error())));
  return nome->value_or("");
}

protocol::json::Value refuse_door_link(qv::client::Client& client) {
  // The name is read only for its failure, which takes precedence over the refusal below.
  if (auto nome = profile_name(client); !nome) return std::move(nome).error();
  return guaio_reply(guaio_from_client_error(
      qv::client::errore<qv::client::Codice::policy>(std::string(qv::client::kFase2NonAttiva))));
}

Esito<std::vector<qv::client::ConversationSummary>> chat_in_elenco(qv::client::Client& client) {
  auto elenco = client::conversations(client);
  if (!elenco) return std::unexpected(guaio_from_client_error(elenco.error()));
  return std::move(*elenco);
}

Esito<std::string> check_known_peer(qv::client::Client& client, std::string_view peer) {
  return dal_client(client::chat_to_answer(client, peer));
}

Esito<bool> sent_unless_request(const std::expected<void, client::ClientError>& esito) {
  // Only this code becomes a successful false; any other error goes through dal_client and remains
  // an error.
  if (!esito && esito.error().codice() == client::Codice::richiesta_da_accettare) return false;
  return dal_client(esito);
}

}  // namespace qv::desktop
