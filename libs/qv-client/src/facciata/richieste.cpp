/*
 * Handles contact requests that wait for an answer: refusing them, finding the chat to answer and
 * counting the dictation attempts left. A refusal first changes the store, then drops media no
 * longer referenced and passes the contact's new state to the account's own devices. The chat
 * entries accept either a username or an address text.
 */
#include "qv/client/facciata/richieste.hpp"

#include "comune.hpp"
#include "qv/client/allegati.hpp"
#include "qv/client/client.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/indirizzi.hpp"
#include "qv/client/invio.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/allegati/ritiri.hpp"
#include "qv/store/contatti/aggiornamenti_contatti.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/client/comune.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {

namespace {

// What a refusal leaves to be done outside the store: the freed media ids and, if it still exists,
// the contact to synchronize.
struct Rifiuto {
  std::vector<std::string> ids;
  std::optional<protocol::Contact> contact;
};

store::Result<std::optional<Rifiuto>> refuse(store::Store& store, const protocol::IdentityAddress& peer) {
  using Out = std::optional<Rifiuto>;
  QV_TRY(auto freed, store::refuse_request(store, peer));
  // No request from this peer: the empty result becomes false in rifiuta_richiesta, which is not
  // an error.
  if (!freed) return Out{};
  // Nothing of the request is to be fetched any more.
  for (const auto& id : *freed) (void)store::delete_da_ritirare(store, id);
  // Read after the refusal, so the copy sent to the own devices carries the state that follows it.
  QV_TRY(auto contact, store::get_contact(store, peer));
  return Out(Rifiuto{std::move(*freed), std::move(contact)});
}

}  // namespace

std::expected<bool, ClientError> rifiuta_richiesta(Client& client, std::string_view peer) {
  auto address = parse_address(peer);
  if (!address) return std::unexpected(address.error());
  Engine& engine = engine_of(client);
  auto refused = store_entry(engine, [&](store::Store& store) { return facciata::mappato(refuse(store, *address)); });
  if (!refused) return std::unexpected(refused.error());
  // Nothing was refused, so there is no media to drop and nothing to tell the other devices.
  if (!*refused) return false;
  (void)drop_unreferenced_media(engine, (*refused)->ids);
  // The refusal is already in the store at this point, so an error returned here does not undo it;
  // it only ends the call before the own devices are told.
  if (auto stato = load_primo_contatto_locked(engine); !stato) return std::unexpected(stato.error());
  if (const auto& contact = (*refused)->contact) {
    // A contact without a state time is sent with 0.
    sync_contact_state_to_own_devices(engine, *contact, contact->stato_at_ms.value_or(0));
  }
  return true;
}

namespace {

// Text that is not a valid username is kept as it is, so an address still reaches the lookup
// unchanged.
std::string name_looked_for(std::string_view peer) {
  auto username = protocol::normalize_username(peer);
  return username ? std::move(*username) : std::string(peer);
}

}  // namespace

std::expected<std::string, ClientError> chat_to_answer(Client& client, std::string_view peer) {
  const auto name = name_looked_for(peer);
  // The call inside the lambda picks the overload that takes a Store, not this function.
  auto contact = store_entry(engine_of(client), [&](store::Store& s) { return chat_to_answer(s, name); });
  if (!contact) return std::unexpected(std::move(contact).error());
  return protocol::address_to_text(contact->address);
}

std::expected<void, ClientError> refuse_request_chat(Client& client, std::string_view peer) {
  const auto name = name_looked_for(peer);
  return store_entry(engine_of(client), [&](store::Store& s) { return refuse_request_chat(s, name); });
}

std::optional<std::uint32_t> tentativi_dettati_rimasti(Client& client) {
  Engine& engine = engine_of(client);
  // The time is passed in because the number left depends on the moment of asking; an empty
  // optional is handed on as it is.
  return engine.contatti.dictation_attempts_left(facciata::adesso_ms(engine));
}

}  // namespace qv::client
