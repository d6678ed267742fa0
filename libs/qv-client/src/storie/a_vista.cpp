/*
 * Applies notices that a view-limited message was opened and turns them into events with the views
 * left. A notice from our own address can concern a group or a chat with a peer, while one from a
 * peer can only report an opening by that peer. Each path changes the store first and builds an
 * event only if a row was found.
 */
#include "qv/client/storie.hpp"

#include "qv/client/errore/conversioni.hpp"
#include "qv/client/indirizzi.hpp"
#include "qv/store/account/notifiche.hpp"
#include "qv/store/allegati/ritiri.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/messaggi/a_vista.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace {

// Success without an event, which callers must keep apart from a store error.
NoticeOutcome no_notice() { return std::optional<ClientEvent>{}; }

NoticeOutcome limited(std::optional<std::string> peer, std::optional<std::string> group_id, std::int64_t riga,
                      const protocol::AVista& a_vista) {
  return std::optional<ClientEvent>(
      eventi::VistaLimitata{std::move(peer), std::move(group_id), riga, a_vista.rimaste, a_vista.aperta});
}

NoticeOutcome group_opening(store::Store& store, const std::string& group_id, const protocol::MessageBody::Visione& v) {
  auto applied = store::a_vista_apply_group_view(store, group_id, v.uid, v.rimaste, v.aperte);
  if (!applied) return from_store(applied.error());
  if (!*applied) return no_notice();
  return limited(std::nullopt, group_id, (*applied)->riga, (*applied)->a_vista);
}

// A peer learns only that its message was opened, and only while the user lets read receipts go.
NoticeOutcome peer_opening(store::Store& store, const protocol::IdentityAddress& peer, const std::string& uid) {
  const std::string peer_text = protocol::address_to_text(peer);
  // With read receipts off the opening is not applied: the reference for this uid is dropped and
  // no event goes out.
  if (!store::read_receipts_on(store, peer_text)) {
    if (auto dropped = store::a_vista_drop_ref_by_uid(store, peer, uid); !dropped) return from_store(dropped.error());
    return no_notice();
  }
  auto opened = store::a_vista_opened_by_peer(store, peer, uid);
  if (!opened) return from_store(opened.error());
  if (!*opened) return no_notice();
  return limited(peer_text, std::nullopt, (*opened)->riga, (*opened)->a_vista);
}

}  // namespace

NoticeOutcome apply_view_notice(store::Store& store, const protocol::IdentityAddress& sender,
                                const protocol::IdentityAddress& own, const protocol::MessageBody::Visione& notice) {
  // Our own address as sender means another of our devices opened the message. The group is tried
  // first, then the peer named in `da`; with neither, or with an address that does not parse, the
  // notice is ignored without an error.
  if (sender == own) {
    if (notice.gruppo) return group_opening(store, *notice.gruppo, notice);
    if (!notice.da) return no_notice();
    auto peer = parse_address(*notice.da);
    if (!peer) return no_notice();
    return apply_own_view_opening(store, *peer, notice.uid, notice.rimaste, notice.aperte);
  }
  // What only our own devices may say about a message, a peer cannot.
  if (notice.gruppo || notice.da || notice.rimaste != 0) return no_notice();
  return peer_opening(store, sender, notice.uid);
}

// Shared by notices from our other devices and by callers outside this path, so the peer comes
// already parsed.
NoticeOutcome apply_own_view_opening(store::Store& store, const protocol::IdentityAddress& peer, std::string_view uid,
                                     std::uint8_t rimaste, std::span<const std::string> aperte) {
  auto applied = store::a_vista_apply_view(store, peer, uid, rimaste, aperte);
  if (!applied) return from_store(applied.error());
  if (!*applied) return no_notice();
  // The removed blob is queued for withdrawal under the contact's username. With no such contact
  // nothing is queued, yet the event still goes out; a store error here returns before the event,
  // although the view has been applied.
  if ((*applied)->blob_tolto) {
    auto contact = store::get_contact(store, peer);
    if (!contact) return from_store(contact.error());
    if (*contact) {
      if (auto put = store::da_ritirare_put(store, *(*applied)->blob_tolto, (*contact)->username); !put) {
        return from_store(put.error());
      }
    }
  }
  return limited(protocol::address_to_text(peer), std::nullopt, (*applied)->riga, (*applied)->a_vista);
}

}  // namespace qv::client
