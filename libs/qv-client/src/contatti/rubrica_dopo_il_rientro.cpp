/*
 * Replaces the account key kept for a contact once a new one is both proved and confirmed. The
 * addresses are copied first and handled one at a time. For each, the stored device list and the
 * chain head are checked under the store lock; if the chain has no head, the key directory is
 * asked with the lock released; then the contact is read again under a new lock before the key is
 * written.
 */
#include "contatti/rubrica_dopo_il_rientro.hpp"

#include "contatti/registro.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/signature.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/account/elenchi_dispositivi.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "errore/esiti.hpp"

namespace qv::client {
namespace {

bool signed_by(const protocol::SignedDeviceList& list, const Key32& key, ByteView transcript) {
  return crypto::verify_signature(key, transcript, list.signature).has_value();
}

// What the chain head says of the candidate: none when no head is stored.
std::expected<std::optional<bool>, ClientError> chain_agrees(store::Store& store, const protocol::IdentityAddress& address,
                                                             const protocol::IdentityPublic& candidate) {
  // An empty result leaves the question to the key directory. A head with no recorded identity
  // counts as disagreement, just like a different key.
  auto head = store::catena_account_get(store, address);
  if (!head) return from_store(head.error());
  if (!*head) return std::optional<bool>();
  auto recorded = store::catena_account_identita_get(store, address);
  if (!recorded) return from_store(recorded.error());
  return std::optional<bool>(*recorded && (*recorded)->verifying == candidate.verifying);
}

}  // namespace

std::optional<protocol::IdentityPublic> reentered_account_key(const protocol::IdentityPublic& old,
                                                              const protocol::SignedDeviceList& list) {
  const Bytes transcript = protocol::device_list_transcript(list.address, list.epoch, list.devices, list.issued_at_ms);
  // A list that the old key still signs calls for no replacement.
  if (signed_by(list, old.verifying, transcript)) return std::nullopt;
  const protocol::DeviceEntry* candidate = nullptr;
  for (const auto& entry : list.devices) {
    if (signed_by(list, entry.identity.verifying, transcript)) {
      candidate = &entry;
      break;
    }
  }
  if (!candidate) return std::nullopt;
  // The signer must be one of the listed devices, and the old identity must appear under an id
  // derived from the new key and the old identity together. If A signed with key N and B holds the
  // old identity with id rejoin_device_id(N, old), A's identity is returned; with any other id on
  // B, none is.
  const Uuid proof_id = protocol::rejoin_device_id(candidate->identity.verifying, old);
  for (const auto& entry : list.devices) {
    if (entry.identity == old && entry.identity.verifying != candidate->identity.verifying && entry.id == proof_id) {
      return candidate->identity;
    }
  }
  return std::nullopt;
}

namespace {

struct Verifica {
  protocol::Contact contact;
  // The proved new identity, when the chain head does not contradict it.
  std::optional<protocol::IdentityPublic> candidate;
  bool confirmed_by_chain = false;
};

// Empty only when there is no contact. A list that is missing, unreadable, for another address or
// without proof gives the contact with no candidate, so the old key stays.
std::expected<std::optional<Verifica>, ClientError> check_under_lock(store::Store& store,
                                                                    const protocol::IdentityAddress& address) {
  auto found = store::get_contact(store, address);
  if (!found) return from_store(found.error());
  if (!*found) return std::optional<Verifica>();
  Verifica out{std::move(**found), std::nullopt, false};
  auto text = store::get_device_list(store, address);
  if (!text) return from_store(text.error());
  if (!*text) return out;
  auto list = protocol::parse_signed_device_list(**text);
  if (!list || list->address != address) return out;
  auto proved = reentered_account_key(out.contact.identity, *list);
  if (!proved) return out;
  auto chain = chain_agrees(store, address, *proved);
  if (!chain) return std::unexpected(chain.error());
  // A contradicting chain drops the candidate. Past this line the chain either agreed or had no
  // head, so has_value alone tells the two apart.
  if (*chain && !**chain) return out;
  out.candidate = *proved;
  out.confirmed_by_chain = chain->has_value();
  return out;
}

// The caller has made sure that v.candidate is set. The lock may have been free while the key
// directory answered, so the identity is compared again before writing, or a newer change would be
// overwritten.
std::expected<std::optional<protocol::Contact>, ClientError> update_reentered_contact(
    Engine& engine, const protocol::IdentityAddress& address, const Verifica& v) {
  protocol::Contact updated;
  {
    auto store = engine.store.lock();
    auto current = store::get_contact(*store, address);
    if (!current) return from_store(current.error());
    // Changed meanwhile: the next pass looks again.
    if (!*current || (*current)->identity != v.contact.identity) return std::move(*current);
    updated = std::move(**current);
    updated.identity = *v.candidate;
    const auto now = static_cast<std::int64_t>(engine.orologio->unix_ms());
    if (auto saved = store::save_contact(*store, updated, now); !saved) return from_store(saved.error());
    // Read back so that the caller gets the contact as the store now holds it.
    auto reread = store::get_contact(*store, address);
    if (!reread) return from_store(reread.error());
    if (*reread) updated = std::move(**reread);
  }
  contatti::annota(esecuzione::Livello::Info, std::string(kChiaveRimessa));
  push_event(engine, eventi::SafetyNumberChanged{protocol::address_to_text(address), updated.username});
  return updated;
}

}  // namespace

boost::asio::awaitable<std::expected<std::optional<protocol::Contact>, ClientError>> refresh_reentered_contact(
    Engine& engine, protocol::IdentityAddress address) {
  // The lambda limits the lock to this call; held longer, it would span the co_await below.
  auto checked = [&] { return check_under_lock(*engine.store.lock(), address); }();
  if (!checked) co_return std::unexpected(checked.error());
  if (!*checked) co_return std::optional<protocol::Contact>();
  Verifica& v = **checked;
  if (!v.candidate) co_return std::move(v.contact);
  if (!v.confirmed_by_chain) {
    // Asked without the store mutex: the key directory fetches.
    QV_CO_TRY(auto confirmed, co_await engine.conferma_chiavi->conferma(engine, address, v.contact.identity,
                              *v.candidate));
    if (!confirmed) {
      contatti::annota(esecuzione::Livello::Avviso, std::string(kChiaveNonConfermata),
                   {{"peer", protocol::address_to_text(address)}});
      co_return std::move(v.contact);
    }
  }
  co_return update_reentered_contact(engine, address, v);
}

boost::asio::awaitable<void> refresh_reentered_contacts(Engine& engine) {
  std::vector<protocol::IdentityAddress> addresses;
  {
    auto contacts = store::list_contacts(*engine.store.lock());
    if (!contacts) {
      contatti::annota(esecuzione::Livello::Avviso, "rubrica non letta: " + contacts.error().text());
      co_return;
    }
    // Just the addresses are kept, since each contact is read afresh when its turn comes.
    for (const auto& c : *contacts) addresses.push_back(c.address);
  }
  for (const auto& address : addresses) {
    // A failure is logged and the loop goes on, so one contact does not stop the rest.
    if (auto refreshed = co_await refresh_reentered_contact(engine, address); !refreshed) {
      contatti::annota(esecuzione::Livello::Avviso, "rubrica: chiave dell'account non rimessa: " + error_text(refreshed.error()));
    }
  }
}

}  // namespace qv::client
