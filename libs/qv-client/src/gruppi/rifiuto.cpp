/*
 * Refuses a group that came as an invitation, and can block whoever sent it. refuse_group_request
 * does the removal under group_ops_lock: MLS state first, then rows, then files left without a
 * reference. block_group_inviter picks the inviter's leaves out of the record, blocks the inviter
 * as a contact and ends in that same refusal. It must read the record before the refusal erases
 * it.
 */
#include "gruppi/rifiuto.hpp"

#include <algorithm>
#include <limits>

#include "qv/client/allegati.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "gruppi/mls/errore.hpp"
#include "gruppi/mls/gruppo.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/stato_dei_gruppi.hpp"
#include "gruppi/stato_mls.hpp"
#include "gruppi/utilita_di_gruppo.hpp"
#include "qv/client/indirizzi.hpp"
#include "qv/client/comune.hpp"
#include "qv/client/messaggi/messaggi_di_gruppo.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/impostazioni_conversazione.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"
#include "qv/store/gruppi/oblio_di_gruppo.hpp"
#include "qv/trasporto/api/dispositivi.hpp"

namespace qv::client::gruppi {

namespace {

// The identity of the inviter's account that its device list, signed by the key the log holds
// for it, names for that key; none wherever a step does not hold.
boost::asio::awaitable<std::optional<protocol::IdentityPublic>> verified_inviter_identity(
    Engine& engine, protocol::IdentityAddress address) {
  auto key = co_await verified_account_key(engine, address);
  if (!key) co_return std::nullopt;
  const std::string aci = address.aci.text();
  auto list = co_await trasporto::fetch_device_list_of(*engine.net, aci);
  // A valid signature is not enough: the list must also name the address asked for. Failures here
  // give none and no error, so the caller can fall back on the identity in the leaf.
  if (!list || list->address != address || !protocol::verify_device_list(*list, *key)) co_return std::nullopt;
  for (const auto& entry : list->devices) {
    if (entry.identity.verifying == *key) co_return entry.identity;
  }
  co_return std::nullopt;
}

// `leaf` may be null and matters only when the inviter is no contact yet; an existing contact
// keeps its identity and is merely marked blocked.
std::expected<void, ClientError> block_as_contact(Engine& engine, const std::string& inviter,
                                                  const protocol::MemberRef* leaf,
                                                  const std::optional<protocol::IdentityPublic>& verified) {
  const auto now = engine.orologio->unix_ms();
  // Held through lookup, save and patch, so no other user of the store can change the contact
  // between these steps.
  auto store = engine.store.lock();
  auto contact = client_result(store::get_contact(*store, inviter));
  if (!contact) return std::unexpected(contact.error());
  if (!*contact) {
    if (!leaf) return std::unexpected(errore<Codice::gruppo>("chi ha mandato l'invito non e' piu' nel gruppo"));
    // The identity confirmed through the log comes first; the one the leaf claims is used only
    // when that check gave none.
    const auto identity = verified ? verified : leaf->identity;
    if (!identity) {
      return std::unexpected(errore<Codice::gruppo>("la foglia di chi ha mandato l'invito non porta la sua chiave"));
    }
    protocol::Contact made;
    made.address = leaf->address;
    made.username = protocol::placeholder_username_for_address(leaf->address);
    made.identity = *identity;
    made.richiesta = true;
    if (auto saved = client_result(store::save_contact(*store, made, static_cast<std::int64_t>(now))); !saved) {
      return std::unexpected(saved.error());
    }
  }
  auto address = parse_address(inviter);
  if (!address) return std::unexpected(address.error());
  // Only the blocked field is set in the patch.
  store::ConversationPatch patch;
  patch.blocked = true;
  if (auto patched = client_result(store::conversation_state_patch(*store, *address, patch, now)); !patched) {
    return std::unexpected(patched.error());
  }
  return {};
}

}  // namespace

// Best effort: if the messages or the image cannot be read, their ids are simply absent. An id
// that occurs in two messages is listed twice.
std::vector<std::string> group_attachment_ids(Engine& engine, std::string_view group_id) {
  std::vector<std::string> ids;
  if (!engine.media.cartella) return ids;
  auto store = engine.store.lock();
  auto rows = store::group_message_rows_page<CodiceDelMessaggioDiGruppo>(*store, group_id,
                                                                         std::numeric_limits<std::int64_t>::max());
  if (rows) {
    for (const auto& row : *rows) {
      for (auto& id : CodiceDelMessaggioDiGruppo::attachment_ids(row.record)) ids.push_back(std::move(id));
    }
  }
  if (auto image = group_image_of_record(*store, group_id); image && *image) ids.push_back((*image)->id);
  return ids;
}

// The result is discarded on purpose: the group's rows are already gone, and a file left behind
// must not turn that into a failure.
void forget_orphan_attachments(Engine& engine, std::vector<std::string> ids) {
  (void)drop_unreferenced_media(engine, std::move(ids));
}

std::expected<void, ClientError> forget_mls_group(Engine& engine, MlsParticipant& participant, ByteView id) {
  auto forgotten = mls::mls_group_forget(participant.participant(), id);
  if (!forgotten) return std::unexpected(mls::to_client_error(forgotten.error()));
  // There was no state for this id, so the participant is unchanged and need not be saved.
  if (!*forgotten) return {};
  return save_mls_state_or_conflict(engine, participant);
}

std::expected<void, ClientError> forget_group_rows(Engine& engine, std::string_view group_id) {
  // Collected before the erase, because the ids are read from the very rows that
  // group_forget_local removes.
  auto ids = group_attachment_ids(engine, group_id);
  {
    auto store = engine.store.lock();
    if (auto gone = client_result(store::group_forget_local(*store, group_id)); !gone) {
      return std::unexpected(gone.error());
    }
  }
  // Must follow the erase: until then the group's own messages still refer to these files, and
  // they would not count as orphans.
  forget_orphan_attachments(engine, std::move(ids));
  return {};
}

// True means the group was removed, false that there was no open invitation to refuse.
boost::asio::awaitable<std::expected<bool, ClientError>> refuse_group_request(Engine& engine, std::string group_id) {
  auto held = co_await engine.gruppi.group_ops_lock.prendi();
  QV_CO_TRY(auto record, load_group_info_locked(engine, group_id));
  // Checked under the lock, so a group whose record no longer names an inviter is not erased by a
  // late refusal.
  if (!is_populated(record) || !record.richiesta_da) co_return false;
  const auto id = from_hex(group_id);
  if (!id) co_return std::unexpected(errore<Codice::gruppo>("gruppo non valido"));
  QV_CO_TRY(auto participant, participant_state_open(engine));
  // MLS state goes before the rows. If erasing the rows then fails, the record still marks the
  // invitation, and a second call finds no MLS state, passes on and finishes the rows.
  QV_CO_TRY_VOID(forget_mls_group(engine, *participant, *id));
  QV_CO_TRY_VOID(forget_group_rows(engine, group_id));
  co_return true;
}

boost::asio::awaitable<std::expected<std::string, ClientError>> block_group_inviter(Engine& engine,
                                                                                  std::string group_id) {
  QV_CO_TRY(auto record, load_group_info_locked(engine, group_id));
  if (!record.richiesta_da) co_return std::unexpected(errore<Codice::gruppo>("questo gruppo non e' fra le richieste"));
  const std::string inviter = *record.richiesta_da;
  // These pointers lead into record.members, so `record` must stay unchanged for as long as they
  // are used.
  std::vector<const protocol::MemberRef*> leaves;
  for (const auto& m : record.members) {
    if (protocol::address_to_text(m.address) == inviter) leaves.push_back(&m);
  }
  // The empty test is needed because all_of is true for an empty range. With two leaves of which
  // one is confirmed, the inviter can still be blocked.
  const bool unconfirmed = !leaves.empty() && std::ranges::all_of(leaves, [&](const protocol::MemberRef* m) {
    return std::ranges::find(record.non_confermate, m->device) != record.non_confermate.end();
  });
  if (unconfirmed) {
    QV_CO_TRY_VOID(co_await refuse_group_request(engine, group_id));
    // The group has been refused by now, yet an error is returned, so the caller learns that
    // nobody was blocked.
    co_return std::unexpected(errore<Codice::invito_non_confermato_rifiutato>());
  }
  const protocol::MemberRef* leaf = leaves.empty() ? nullptr : leaves.front();
  std::optional<protocol::IdentityPublic> verified;
  if (leaf) {
    auto known = store_entry(engine, [&](store::Store& s) { return client_result(store::get_contact(s, inviter)); });
    if (!known) co_return std::unexpected(known.error());
    // Only an inviter who is no contact needs an identity, so the network is asked in that case
    // alone.
    if (!*known) verified = co_await verified_inviter_identity(engine, leaf->address);
  }
  // Blocking comes before the refusal: if it fails, the invitation is still there and the whole
  // call can be repeated.
  QV_CO_TRY_VOID(block_as_contact(engine, inviter, leaf, verified));
  QV_CO_TRY_VOID(co_await refuse_group_request(engine, std::move(group_id)));
  co_return inviter;
}

}  // namespace qv::client::gruppi
