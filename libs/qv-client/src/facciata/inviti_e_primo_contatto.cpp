/*
 * Blocking entry points for invites and first contact: reading and accepting an invite text,
 * asking about or revoking an invite by digest, and accepting a waiting request. A digest is first
 * looked up among the doors in the stored first-contact state; a match is handled as a door of
 * ours, and anything else goes to the network API with our own address and signing seed.
 * Coroutines are driven to their end with block_on on the client's runtime, so the calling thread
 * waits for them.
 */
#include "qv/client/facciata/inviti_e_primo_contatto.hpp"

#include <algorithm>
#include <limits>

#include "qv/client/chiavi.hpp"
#include "qv/client/client.hpp"
#include "qv/client/contatti.hpp"
#include "qv/client/facciata/porte.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/indirizzi.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "annotatore.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/impostazioni_conversazione.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/trasporto/api/inviti.hpp"
#include "qv/client/comune.hpp"
#include "facciata/motore_del_client.hpp"

namespace qv::client {
namespace {

using protocol::primo_contatto::Porta;
using protocol::primo_contatto::StatoPrimoContatto;

std::expected<protocol::Invite, ClientError> parsed(std::string_view testo) {
  auto invite = protocol::parse_invite(testo);
  if (!invite) return std::unexpected(client_error_from_protocol(invite.error()));
  return std::move(*invite);
}

// The returned pointer aims into stato.porte, so it holds only while that state object lives and
// its list is unchanged. A withdrawn door is still found; whoever cares must look at ritirata.
const Porta* door_with(const StatoPrimoContatto& stato, std::string_view digest) {
  const auto it = std::ranges::find_if(stato.porte, [digest](const Porta& p) { return p.chiave.digest == digest; });
  return it == stato.porte.end() ? nullptr : &*it;
}

// A state that fails to load counts as "not ours": the error is dropped here and the caller goes
// on along the network path.
bool is_our_door(Engine& engine, std::string_view digest) {
  auto stato = load_primo_contatto_locked(engine);
  return stato && door_with(*stato, digest);
}

std::expected<protocol::StatoInvitoResponse, ClientError> door_state(Client& client, std::string_view digest) {
  auto stato = load_primo_contatto_locked(engine_of(client));
  if (!stato) return std::unexpected(stato.error());
  const Porta* porta = door_with(*stato, digest);
  // An unknown door and a withdrawn one get the same reply, a plain value and not an error: false,
  // zero uses, no limit and no expiry.
  if (!porta || porta->ritirata) {
    return protocol::StatoInvitoResponse{false, 0, std::nullopt, std::nullopt, protocol::InvitoSpecie::Contatto};
  }
  auto richieste = requests_at_door(client, std::string(digest));
  if (!richieste) return std::unexpected(richieste.error());
  // The use count is the number of requests at the door. It is capped at 4294967295 before the
  // cast, since a size of 4294967296 would otherwise wrap to 0.
  const auto usi = static_cast<std::uint32_t>(
      std::min<std::size_t>(richieste->size(), std::numeric_limits<std::uint32_t>::max()));
  return protocol::StatoInvitoResponse{true, usi, porta->usi_massimi, porta->scade_ms, protocol::InvitoSpecie::Contatto};
}

// The acceptance alone: whether a pending request is accepted now. For a peer that is not yet
// a contact the acceptance is kept for later.
std::expected<bool, ClientError> accept_pending(Engine& engine, std::string_view peer) {
  auto address = parse_address(peer);
  if (!address) return std::unexpected(address.error());
  const std::uint64_t now_ms = engine.orologio->unix_ms();
  auto accepted = store_entry(engine, [&](store::Store& s) -> store::Result<bool> {
    // The contact is read before the patch is written, so the result below tells how things stood
    // before this acceptance.
    QV_TRY(auto contact, store::get_contact(s, *address));
    store::ConversationPatch patch;
    patch.accetta = true;
    QV_TRY_VOID(store::conversation_state_patch(s, *address, patch, now_ms));
    // False both for a peer that is not a contact and for a contact with no request waiting; in
    // either case the patch above has been stored.
    return contact && contact->richiesta;
  });
  if (!accepted) return std::unexpected(client_error_from_store(accepted.error()));
  return *accepted;
}

}  // namespace

std::expected<protocol::Invite, ClientError> preview_invite_text(std::string_view testo) { return parsed(testo); }

std::expected<std::string, ClientError> accept_invite(Client& client, std::string_view testo, std::uint64_t now_ms,
                                                      std::uint8_t verifica) {
  auto invite = parsed(testo);
  if (!invite) return std::unexpected(invite.error());
  Engine& engine = engine_of(client);
  // A severed address is refused before the account lookup starts. The lambda reads
  // invite->address, so it must also run before the invite is moved into the lookup.
  auto severed = store_entry(engine, [&](store::Store& s) -> std::expected<void, ClientError> {
    auto reciso = store::reciso_exists(s, protocol::address_to_text(invite->address));
    if (!reciso) return std::unexpected(client_error_from_store(reciso.error()));
    if (*reciso) return std::unexpected(errore<Codice::contatto_reciso>(display_name_for_address(s, invite->address)));
    return {};
  });
  if (!severed) return std::unexpected(severed.error());
  return esecuzione::block_on(client.runtime(),
                              lookup_account(now_ms, engine, std::move(*invite), std::nullopt, verifica));
}

std::expected<protocol::StatoInvitoResponse, ClientError> invite_state(Client& client, std::string_view digest) {
  // For a door of ours the answer needs neither our identity nor the network call below.
  if (is_our_door(engine_of(client), digest)) return door_state(client, digest);
  auto identity = load_own_identity(client);
  if (!identity) return std::unexpected(identity.error());
  auto stato = esecuzione::block_on(client.runtime(),
                                    trasporto::invite_access_status(*engine_of(client).net, std::string(digest),
                                                                    identity->address, identity->keys.signing_seed));
  if (!stato) return std::unexpected(client_error_from_api(stato.error()));
  return std::move(*stato);
}

std::expected<void, ClientError> revoke_invite(Client& client, std::string_view digest) {
  Engine& engine = engine_of(client);
  if (is_our_door(engine, digest)) {
    // The requests waiting at the door go with it.
    if (auto ritirata = ritira_porta(client, digest, true); !ritirata) return std::unexpected(ritirata.error());
  } else {
    // The local record is dropped after this branch has succeeded, so a failed revocation leaves
    // the invite recorded and the call can be repeated.
    auto identity = load_own_identity(client);
    if (!identity) return std::unexpected(identity.error());
    auto revocato = esecuzione::block_on(client.runtime(),
                                         trasporto::revoke_access_invite(*engine.net, std::string(digest),
                                                                         identity->address, identity->keys.signing_seed));
    if (!revocato) return std::unexpected(client_error_from_api(revocato.error()));
  }
  return store_entry(engine, [digest](store::Store& s) { return forget_invito_dato(s, digest); });
}

std::expected<std::vector<InvitoDato>, ClientError> invites_given(Client& client) {
  return store_entry(engine_of(client), [](store::Store& s) { return load_inviti_dati(s); });
}

std::expected<bool, ClientError> accept_request(Client& client, std::string_view peer) {
  Engine& engine = engine_of(client);
  auto accepted = accept_pending(engine, peer);
  // Covers an error and a plain false alike: with nothing pending there is nobody to sync or
  // nudge. Past this point the peer text is known to parse, which is why parse_address can be
  // dereferenced below.
  if (!accepted || !*accepted) return accepted;
  // Our other devices settle on the acceptance too.
  if (auto contact = store_entry(engine, [&](store::Store& s) { return store::get_contact(s, *parse_address(peer)); });
      contact && *contact) {
    // The contact's own state time is sent when it has one, and the current clock otherwise.
    sync_contact_state_to_own_devices(engine, **contact, (*contact)->stato_at_ms.value_or(engine.orologio->unix_ms()));
  }
  // The loaded state itself is not used. A failure ends the call before the nudge, although the
  // acceptance is already stored.
  if (auto stato = load_primo_contatto_locked(engine); !stato) return std::unexpected(stato.error());
  // The nudge is best effort: its failure is logged at Info level and the call still returns true,
  // because the acceptance is already in the store.
  if (auto sent = esecuzione::block_on(client.runtime(), nudge_peer_by_username(engine, peer)); !sent) {
    Annotatore{"qv_client"}.con_errore(esecuzione::Livello::Info, std::string(kPermessoRimandato), sent.error());
  }
  return true;
}

std::expected<protocol::primo_contatto::StatoPrimoContatto, ClientError> load_primo_contatto_locked(Client& client) {
  return load_primo_contatto_locked(engine_of(client));
}

}  // namespace qv::client
