/*
 * Computes, confirms and revokes the safety number shared with a contact, and reads or clears the
 * stored kt alarm. The number joins the account's own address and identity key with those of the
 * contact, which is looked up in the store by the text of its address. Store work runs inside
 * store_entry, and store errors become client errors before they leave.
 */
#include "qv/client/facciata/numero_di_sicurezza.hpp"

#include "qv/client/chiavi.hpp"
#include "qv/client/client.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/facciata/identita_propria.hpp"
#include "qv/protocol/fiducia/safety_number.hpp"
#include "qv/store/account/trasparenza.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/aggiornamenti_contatti.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/client/comune.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {
namespace {

// Loads the whole contact list and compares each address in its text form. The match is exact:
// peer is neither parsed nor normalized, so a username or another spelling of the address ends in
// contatto_sconosciuto.
std::expected<protocol::Contact, ClientError> contact_for_number(store::Store& store, std::string_view peer) {
  auto contacts = store::list_contacts(store);
  if (!contacts) return std::unexpected(client_error_from_store(contacts.error()));
  for (auto& c : *contacts) {
    if (protocol::address_to_text(c.address) == peer) return std::move(c);
  }
  return std::unexpected(errore<Codice::contatto_sconosciuto>(std::string(peer)));
}

}  // namespace

std::expected<std::string, ClientError> safety_number_of(Client& client, std::string_view peer) {
  auto nostra = own_account_key(client);
  if (!nostra) return std::unexpected(nostra.error());
  // The own key is fetched first and captured by reference; the lambda runs before this call
  // returns, so nostra outlives it.
  return store_entry(engine_of(client), [&](store::Store& s) -> std::expected<std::string, ClientError> {
    auto contact = contact_for_number(s, peer);
    if (!contact) return std::unexpected(contact.error());
    return protocol::group_by_five(
        protocol::safety_number(nostra->address, nostra->identity, contact->address, contact->identity));
  });
}

std::expected<void, ClientError> set_verified(Client& client, std::string_view peer, bool verified) {
  // This entry can only take the mark away. Asking for true is refused before the store is
  // touched, since the mark has to come from comparing the number, as confirm_safety_number does.
  if (verified) return std::unexpected(errore<Codice::spunta_solo_col_numero>());
  return store_entry(engine_of(client), [&](store::Store& s) -> std::expected<void, ClientError> {
    auto contact = contact_for_number(s, peer);
    if (!contact) return std::unexpected(contact.error());
    if (auto cleared = store::set_contact_verified(s, contact->address, false); !cleared) {
      return std::unexpected(client_error_from_store(cleared.error()));
    }
    return {};
  });
}

// An empty optional means that no alarm is stored, which is a success and not an error.
std::expected<std::optional<std::string>, ClientError> kt_alarm(Client& client) {
  auto alarm = store_entry(engine_of(client), [](store::Store& s) { return store::kt_alarm_get(s); });
  if (!alarm) return std::unexpected(client_error_from_store(alarm.error()));
  return std::move(*alarm);
}

std::expected<void, ClientError> clear_kt_alarm(Client& client) {
  auto cleared = store_entry(engine_of(client), [](store::Store& s) { return store::kt_alarms_clear(s); });
  if (!cleared) return std::unexpected(errore<Codice::magazzino>(cleared.error()));
  return {};
}

std::expected<bool, ClientError> confirm_safety_number(Client& client, std::string_view peer, std::string_view numero) {
  auto nostra = own_account_key(client);
  if (!nostra) return std::unexpected(nostra.error());
  // The Engine overload takes the own address and key as extra arguments, so this call goes there
  // and does not come back to this function.
  return confirm_safety_number(engine_of(client), nostra->address, nostra->identity, peer, numero);
}

}  // namespace qv::client
