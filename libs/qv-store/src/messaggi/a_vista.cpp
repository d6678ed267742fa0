/*
 * Applies what happens to view-once messages already in the store: views reported by others,
 * openings by the peer, and removal of the attachment reference. Each operation finds and opens a
 * message, changes it in memory, and reseals it with the same key only if something changed or had
 * to be marked. View reports for messages that cannot be found are put in the pending register
 * instead. The counting rule itself is shared with that register, through a_vista_count_views.
 */
#include "qv/store/messaggi/a_vista.hpp"

#include <algorithm>

#include "qv/store/messaggi/cronologia.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/messaggi/messaggi.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/store/base/sealed_blob.hpp"
#include "messaggi/righe_sigillate.hpp"

namespace qv::store {

namespace {

struct GroupHit {
  std::int64_t riga = 0;
  protocol::SealedGroupMessage message;
};

// The first row of the group whose message has the uid; a row that does not open or parse
// ends the search with its error.
Result<std::optional<GroupHit>> group_message_by_uid(Store& store, std::string_view group_id, const Key32& key,
                                                     std::string_view uid) {
  using Out = std::optional<GroupHit>;
  // The uid exists only inside the sealed record, so rows are opened one after another until it
  // matches; the cost grows with the size of the group.
  QV_TRY(auto stmt, store.connection().prepare("SELECT id, sealed FROM group_messages WHERE group_id = ?1"));
  stmt.bind(1, group_id);
  while (true) {
    QV_TRY(bool row, stmt.step());
    if (!row) return Out{};
    QV_TRY(auto riga, stmt.i64(0));
    QV_TRY(auto sealed, stmt.blob(1));
    QV_TRY(auto message, detail::open_record<protocol::SealedGroupMessage>(key, sealed));
    if (message.uid == uid) return Out(GroupHit{riga, std::move(message)});
  }
}

struct PeerHit {
  std::int64_t riga = 0;
  protocol::SealedMessage message;
  // Travels with the hit so that the caller reseals with the key that opened the message, without
  // a second lookup.
  SecretKey32 key;
};

// The message with the uid among the rows of one direction of the conversation; none when the
// conversation has no key or no such row.
Result<std::optional<PeerHit>> peer_message_by_uid(Store& store, std::string_view address, std::string_view uid,
                                                   Direzione direzione) {
  using Out = std::optional<PeerHit>;
  QV_TRY(auto key, scope_key_get(store, KeyScope::peer(address)));
  if (!key) return Out{};
  QV_TRY(auto found, messages_of_peer(store, address, key->expose(), uid, direzione));
  if (!found) return Out{};
  return Out(PeerHit{found->first, std::move(found->second), std::move(*key)});
}

// Drops the view-once reference of a loaded message that has one.
template <class Message>
bool drop_ref(Message& message) {
  // False tells the callers that nothing changed and no reseal is needed. The a_vista state itself
  // is kept, so the message still shows as view-once.
  if (!message.a_vista || !message.a_vista_rif) return false;
  message.a_vista_rif.reset();
  return true;
}

}  // namespace

// Merges a view report into a message and returns nothing when there is no change to save. The
// count can only go down, so repeated or late reports do no harm. With 3 views, 3 left and a first
// opener "a", one opener allows 2, so 2 remain; the same report again adds nobody and yields
// nothing.
std::optional<VisioniContate> a_vista_count_views(std::optional<protocol::AVista>& a_vista,
                                                  std::optional<protocol::AttachmentRef>& rif,
                                                  std::vector<std::string>& aperte, std::uint8_t rimaste,
                                                  std::span<const std::string> nuove) {
  // The user's own copy has no views to count.
  if (!a_vista || a_vista->mia) return std::nullopt;
  auto added = detail::a_vista_add_openers(aperte, nuove);
  auto opened = std::min<std::size_t>(aperte.size(), 255);
  // Compared before subtracting, so more openers than permitted views give 0 instead of wrapping
  // round.
  auto allowed = static_cast<std::uint8_t>(a_vista->visioni > opened ? a_vista->visioni - opened : 0);
  // The smallest of three limits wins: views not yet used by known openers, the number reported,
  // and the number already stored. A late report of 2 cannot raise a stored 1.
  auto left = std::min({allowed, rimaste, a_vista->rimaste});
  // A new opener is a change even when the count stays the same, because the longer list must be
  // saved to recognise that opener next time.
  if (added == 0 && left == a_vista->rimaste) return std::nullopt;
  a_vista->rimaste = left;
  bool removed = false;
  if (left == 0 && rif) {
    rif.reset();
    removed = true;
  }
  return VisioniContate{*a_vista, removed};
}

Result<std::optional<VisioneApplicata>> a_vista_apply_view(Store& store, const protocol::IdentityAddress& peer,
                                                           std::string_view uid, std::uint8_t rimaste,
                                                           std::span<const std::string> aperte) {
  using Out = std::optional<VisioneApplicata>;
  QV_TRY(auto reciso, reciso_get(store, peer));
  // For a contact marked as destroyed the report is dropped altogether, without even a pending
  // entry.
  if (reciso && reciso->distrutto == kRecisoDistrutto) return Out{};
  auto address = protocol::address_to_text(peer);
  // Only received messages are searched, since these are the ones whose views are counted here.
  QV_TRY(auto hit, peer_message_by_uid(store, address, uid, Direzione::SoloEntranti));
  if (!hit) {
    // The report may have arrived before its message, so it is kept until
    // pending_a_vista_views_apply can use it.
    QV_TRY_VOID(pending_a_vista_view_record(store, address, false, uid, rimaste, aperte));
    return Out{};
  }
  auto& m = hit->message;
  // Copied before counting, because counting may reset the reference that holds the id.
  auto blob = m.a_vista_rif ? std::optional<std::string>(m.a_vista_rif->id) : std::nullopt;
  auto counted = a_vista_count_views(m.a_vista, m.a_vista_rif, m.a_vista_aperte, rimaste, aperte);
  if (!counted) return Out{};
  QV_TRY_VOID(a_vista_message_reseal(store, hit->riga, hit->key.expose(), m));
  // The blob id is handed out only by the call that removed the reference, so a repeated report
  // does not return it again.
  return Out(VisioneApplicata{hit->riga, counted->a_vista, counted->rif_tolto ? blob : std::nullopt});
}

Result<std::optional<VisioneApplicata>> a_vista_apply_group_view(Store& store, std::string_view group_id,
                                                                 std::string_view uid, std::uint8_t rimaste,
                                                                 std::span<const std::string> aperte) {
  using Out = std::optional<VisioneApplicata>;
  // An empty uid identifies no message, so neither the scan nor the pending register is tried.
  if (uid.empty()) return Out{};
  auto keep_for_later = [&]() -> Result<Out> {
    QV_TRY_VOID(pending_a_vista_view_record(store, group_id, true, uid, rimaste, aperte));
    return Out{};
  };
  QV_TRY(auto key, scope_key_get(store, scope_gruppo(group_id)));
  // Having no key yet is treated like having no message: the report waits.
  if (!key) return keep_for_later();
  QV_TRY(auto hit, group_message_by_uid(store, group_id, key->expose(), uid));
  if (!hit) return keep_for_later();
  auto& m = hit->message;
  auto counted = a_vista_count_views(m.a_vista, m.a_vista_rif, m.a_vista_aperte, rimaste, aperte);
  if (!counted) return Out{};
  QV_TRY_VOID(a_vista_group_message_reseal(store, hit->riga, key->expose(), m));
  // For groups the blob id is never reported, even when the reference was just removed.
  return Out(VisioneApplicata{hit->riga, counted->a_vista, std::nullopt});
}

Result<std::optional<AVistaAperta>> a_vista_opened_by_peer(Store& store, const protocol::IdentityAddress& peer,
                                                           std::string_view uid) {
  using Out = std::optional<AVistaAperta>;
  QV_TRY(auto hit, peer_message_by_uid(store, protocol::address_to_text(peer), uid, Direzione::SoloUscenti));
  if (!hit) return Out{};
  auto& m = hit->message;
  // Nothing is left to do only when the message is both marked open and without its reference. If
  // just one holds, the call completes the other half.
  if (!m.a_vista || (m.a_vista->aperta && !m.a_vista_rif)) return Out{};
  m.a_vista->aperta = true;
  m.a_vista_rif.reset();
  QV_TRY_VOID(a_vista_message_reseal(store, hit->riga, hit->key.expose(), m));
  return Out(AVistaAperta{hit->riga, *m.a_vista});
}

Result<bool> a_vista_drop_ref_by_uid(Store& store, const protocol::IdentityAddress& peer, std::string_view uid) {
  // Limited to sent messages, so a uid supplied by the peer cannot touch a received one.
  QV_TRY(auto hit, peer_message_by_uid(store, protocol::address_to_text(peer), uid, Direzione::SoloUscenti));
  if (!hit || !drop_ref(hit->message)) return false;
  QV_TRY_VOID(a_vista_message_reseal(store, hit->riga, hit->key.expose(), hit->message));
  return true;
}

Result<bool> a_vista_drop_sent_ref(Store& store, std::int64_t riga) {
  QV_TRY(auto loaded, a_vista_message_load(store, riga));
  // The direction is checked here because a row id, unlike the uid search above, says nothing
  // about who sent the message.
  if (!loaded || !loaded->outgoing || !drop_ref(loaded->message)) return false;
  QV_TRY_VOID(a_vista_message_reseal(store, riga, loaded->key.expose(), loaded->message));
  return true;
}

Result<bool> a_vista_drop_sent_group_ref(Store& store, std::string_view group_id, std::int64_t riga) {
  QV_TRY(auto loaded, a_vista_group_message_load(store, group_id, riga));
  if (!loaded || !loaded->outgoing || !drop_ref(loaded->message)) return false;
  QV_TRY_VOID(a_vista_group_message_reseal(store, riga, loaded->key.expose(), loaded->message));
  return true;
}

Result<bool> a_vista_own_group_copy(Store& store, std::string_view group_id, std::int64_t riga) {
  QV_TRY(auto loaded, a_vista_group_message_load(store, group_id, riga));
  if (!loaded || !loaded->message.a_vista) return false;
  auto& m = loaded->message;
  // Once mia is set, a_vista_count_views ignores every later report for this copy. The direction
  // is not checked here, and repeating the call reseals the same state and again returns true.
  m.a_vista->mia = true;
  m.a_vista->rimaste = 0;
  m.a_vista_rif.reset();
  QV_TRY_VOID(a_vista_group_message_reseal(store, riga, loaded->key.expose(), m));
  return true;
}

Result<std::optional<protocol::AttachmentRef>> message_attachment_by_id(Store& store, std::int64_t riga) {
  using Out = std::optional<protocol::AttachmentRef>;
  QV_TRY(auto loaded, a_vista_message_load(store, riga));
  // Answers only for sent view-once messages. The result is also empty when their reference has
  // already been dropped, and nothing is written.
  if (!loaded || !loaded->outgoing || !loaded->message.a_vista) return Out{};
  return std::move(loaded->message.a_vista_rif);
}

Result<std::optional<protocol::AttachmentRef>> group_message_attachment_by_id(Store& store,
                                                                              std::string_view group_id,
                                                                              std::int64_t riga) {
  using Out = std::optional<protocol::AttachmentRef>;
  QV_TRY(auto loaded, a_vista_group_message_load(store, group_id, riga));
  if (!loaded || !loaded->outgoing || !loaded->message.a_vista) return Out{};
  return std::move(loaded->message.a_vista_rif);
}

}  // namespace qv::store
