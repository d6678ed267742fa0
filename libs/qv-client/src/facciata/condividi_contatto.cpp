/*
 * Sends one contact's card to another peer as a message. The first function given to guarded_entry
 * makes the checks and reads the contact; the second turns what was found into an invite and sends
 * it through the engine's sending port.
 */
#include "qv/client/facciata/condividi_contatto.hpp"

#include "qv/client/client.hpp"
#include "entrata_custodita.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/facciata/inviti_dettati.hpp"
#include "qv/client/invio.hpp"
#include "qv/client/richiesta_di_invio.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/client/comune.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

protocol::Invite contact_card(const protocol::Contact& contact, std::uint64_t now_ms) {
  // The shown name wins, then the nickname, then an empty text: with no shown name and the
  // nickname "Zio", the card says "Zio". The expiry saturates, so a late time cannot wrap into the
  // past.
  return {contact.address, contact.identity, contact.nome_mostrato.value_or(contact.soprannome.value_or("")), "",
          saturating_add(now_ms, kVitaBigliettoMs), std::nullopt};
}

std::expected<std::string, ClientError> share_contact_blocking(Client& client, std::string_view peer_username,
                                                               std::string_view contatto_canonical, std::uint64_t now_ms) {
  return guarded_entry(
      client,
      [&]() -> std::expected<std::pair<std::string, protocol::Contact>, ClientError> {
        // Only the receiving peer's name is normalized; the shared contact is looked up by the
        // text as given.
        auto username = protocol::normalize_username(peer_username);
        if (!username) return std::unexpected(client_error_from_protocol(username.error()));
        // A chat still a request is refused before the card is looked for, as its send would be.
        auto open = store_entry(engine_of(client), [&](store::Store& s) { return refuse_request_chat(s, *username); });
        if (!open) return std::unexpected(std::move(open).error());
        auto contact =
            store_entry(engine_of(client), [&](store::Store& s) { return store::get_contact(s, contatto_canonical); });
        if (!contact) return std::unexpected(client_error_from_store(contact.error()));
        // A contact that is not in the store is told apart from a store that failed, and the error
        // carries the name that was asked for.
        if (!*contact) return std::unexpected(errore<Codice::contatto_sconosciuto>(std::string(contatto_canonical)));
        return std::pair{std::move(*username), std::move(**contact)};
      },
      [&](std::pair<std::string, protocol::Contact> found) {
        const protocol::Invite card = contact_card(found.second, now_ms);
        // The name travels twice, inside the invite text and beside it, both taken from the same
        // card so that they agree.
        protocol::MessageBody body{protocol::MessageBody::Contatto{protocol::invite_to_text(card), card.display_name}};
        Engine& engine = engine_of(client);
        return engine.porta_di_invio->send(engine, {SendTarget{SendTarget::ByName{std::move(found.first)}}, std::move(body)});
      });
}

}  // namespace qv::client
