/*
 * Decides whether something may be sent in a chat that is still a request. request_gate judges a
 * body about to go out, while the two functions taking a username look the contact up first; all
 * of them end in refuse_if_request.
 */
#include "invio/richieste.hpp"

#include <optional>
#include <string>

#include "qv/client/invio.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace {

using B = protocol::MessageBody;

std::expected<std::optional<protocol::Contact>, ClientError> first_named(store::Store& store, std::string_view username) {
  auto named = store::contacts_named(store, username);
  if (!named) return from_store(named.error());
  if (named->empty()) return std::optional<protocol::Contact>{};
  return std::optional<protocol::Contact>(std::move(named->front()));
}

}  // namespace

std::expected<void, ClientError> refuse_if_request(const protocol::Contact& contact) {
  if (!contact.richiesta) return {};
  // The nickname wins over the shown name, and the username is the last resort.
  const std::string& shown = contact.soprannome      ? *contact.soprannome
                             : contact.nome_mostrato ? *contact.nome_mostrato
                                                     : contact.username;
  return std::unexpected(errore<Codice::richiesta_da_accettare>(shown));
}

std::expected<bool, ClientError> request_gate(const protocol::Contact& contact, const B& body) {
  if (!contact.richiesta) return false;
  const auto& v = body.value;
  if (const auto* c = std::get_if<B::Chiamata>(&v); c && c->passo == protocol::SegnaleChiamata::Proposta) return true;
  // These kinds go out without accepting the request, hence false and not an error.
  if (std::holds_alternative<B::RichiestaGruppo>(v) || std::holds_alternative<B::RichiestaRientro>(v) ||
      std::holds_alternative<B::NonSiApre>(v)) {
    return false;
  }
  if (auto refused = refuse_if_request(contact); !refused) return std::unexpected(std::move(refused).error());
  return false;
}

std::expected<void, ClientError> refuse_request_chat(store::Store& store, std::string_view username) {
  auto contact = first_named(store, username);
  if (!contact) return std::unexpected(std::move(contact).error());
  // A username with no contact passes here, as there is no request to refuse.
  if (!*contact) return {};
  return refuse_if_request(**contact);
}

std::expected<protocol::Contact, ClientError> chat_to_answer(store::Store& store, std::string_view username) {
  auto contact = first_named(store, username);
  if (!contact) return std::unexpected(std::move(contact).error());
  // Here an unknown username is refused like a pending request, since an answer needs an existing
  // contact.
  if (!*contact) return std::unexpected(errore<Codice::richiesta_da_accettare>(std::string(username)));
  if (auto refused = refuse_if_request(**contact); !refused) return std::unexpected(std::move(refused).error());
  return std::move(**contact);
}

}  // namespace qv::client
