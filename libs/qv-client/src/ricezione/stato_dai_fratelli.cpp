/*
 * Brings the local store in line with what a sibling device decided about one conversation, and
 * turns the result into a processing outcome. A group copy takes a short path that honours only
 * the clear. A one-to-one copy goes through clear, severance, flag patch, block effects,
 * screenshot flags and refusal, in that order, because later steps read what earlier ones wrote.
 * Clear and severance gather the rows they take away in one shared `Tolte`; the refusal adds its
 * attachment ids at the end. The first store error stops the sequence and is returned, so undoing
 * earlier steps is left to the caller's transaction.
 */
#include "ricezione/stato_dai_fratelli.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "qv/client/contatti.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/indirizzi.hpp"
#include "qv/client/messaggi/messaggi_di_gruppo.hpp"
#include "qv/client/porte.hpp"
#include "ricezione/impostazioni_della_conversazione.hpp"
#include "ricezione/seguito.hpp"
#include "qv/client/storie.hpp"
#include "qv/store/allegati/riferimenti.hpp"
#include "qv/store/base/svuotamento.hpp"
#include "qv/store/contatti/aggiornamenti_contatti.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/impostazioni_conversazione.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/store/messaggi/cronologia.hpp"
#include "errore/esiti.hpp"

namespace qv::client {

namespace {

using Stato = protocol::MessageBody::StatoConversazione;

std::vector<std::string> attachment_ids_of(const store::StoredMessage& row) {
  const auto& m = row.message;
  return store::attachment_ids_of_body(m.attachment, m.a_vista_rif, m.anteprima, m.speciale);
}

std::shared_ptr<const FollowUpAction> attachments_removed(std::vector<std::string> ids) {
  return std::make_shared<const FollowUpAction>(FollowUpAction{FollowUpAction::AllegatiRimossi{std::move(ids)}});
}

Result<ProcessOutcome> group_copy(store::Store& store, const std::string& group_id, const Stato& copy) {
  // Without a clear the outcome has no event, so a pin, mute or block in a group copy changes
  // nothing here.
  if (!copy.svuotata) return ProcessOutcome{};
  auto cleared = store::group_clear_until<CodiceDelMessaggioDiGruppo>(store, group_id, copy.svuotata);
  if (!cleared) return from_store(cleared.error());
  eventi::ConversationStateChanged changed;
  changed.peer = group_id;
  std::vector<std::string> ids;
  for (const auto& gone : cleared->deleted_group_messages) {
    // Each cleared group row is reported twice: as hidden, with its uid, and as erased, by row id
    // alone.
    changed.hidden_group_messages.push_back({gone.row.id, gone.record.uid});
    changed.erased_group_messages.push_back(gone.row.id);
    ids = merge_unique_texts(CodiceDelMessaggioDiGruppo::attachment_ids(gone.record), ids);
  }
  ProcessOutcome out;
  out.events.push_back(std::move(changed));
  out.follow_up = attachments_removed(std::move(ids));
  return out;
}

// What the copy's clear and severance take away: rows hidden, rows erased and the attachment
// ids those rows named.
struct Tolte {
  eventi::ConversationStateChanged changed;
  std::vector<std::string> ids;

  void hide(const store::StoredMessage& row) { changed.hidden_messages.push_back({row.id, row.message.uid}); }
  void erase(const store::StoredMessage& row) {
    changed.erased_messages.push_back(row.id);
    ids = merge_unique_texts(attachment_ids_of(row), ids);
  }
};

std::expected<void, ClientError> apply_clear(store::Store& store, const protocol::IdentityAddress& peer,
                                             const protocol::Svuotamento& clear, Tolte& tolte) {
  // Asked before this copy's own severance is applied, so the answer reflects the conversation as
  // it stood when the copy arrived.
  auto severed = store::is_reciso(store, peer);
  if (!severed) return from_store(severed.error());
  // A severed conversation keeps its rows until the severance itself decides.
  if (*severed) return {};
  auto cleared = store::conversation_clear_until(store, peer, clear);
  if (!cleared) return from_store(cleared.error());
  for (const auto& row : cleared->deleted_messages) {
    tolte.hide(row);
    tolte.erase(row);
  }
  return {};
}

// A lifted severance restores the conversation and stops there. Otherwise the severance is
// applied, its rows are hidden, and they are erased only if the copy also asks for destruction.
// Hidden rows that are not destroyed add no attachment ids, so their attachments are not
// withdrawn.
std::expected<void, ClientError> apply_severance(store::Store& store, const protocol::IdentityAddress& peer,
                                                 const protocol::Recisione& recisione, std::uint64_t deciso_at_ms,
                                                 Tolte& tolte) {
  if (recisione.tolta) {
    if (auto lifted = store::reciso_ripristina(store, peer, deciso_at_ms); !lifted) return from_store(lifted.error());
    return {};
  }
  if (auto applied = store::recisione_applica(store, peer, recisione.dal_ms, deciso_at_ms, std::nullopt); !applied) {
    return from_store(applied.error());
  }
  // The state is read back instead of assumed: rows are hidden only when the store holds the
  // conversation as severed after the call.
  auto severed = store::is_reciso(store, peer);
  if (!severed) return from_store(severed.error());
  if (*severed) {
    auto rows = store::list_messages_page(store, peer, std::numeric_limits<std::uint64_t>::max());
    if (!rows) return from_store(rows.error());
    for (const auto& row : *rows) tolte.hide(row);
  }
  if (!recisione.distrutta) return {};
  auto destroyed = store::reciso_distruggi(store, peer, deciso_at_ms);
  if (!destroyed) return from_store(destroyed.error());
  // An empty optional means nothing was destroyed, and then nothing is reported as erased.
  if (*destroyed) {
    for (const auto& row : **destroyed) tolte.erase(row);
  }
  return {};
}

store::ConversationPatch patch_of(const Stato& copy) {
  store::ConversationPatch patch;
  // The patch is stamped with the time of the decision on the other device, not with the time the
  // copy arrived.
  patch.at_ms = copy.deciso_at_ms;
  patch.pinned = copy.pinned;
  patch.archived = copy.archived;
  patch.muted_until_ms = copy.muted_until_ms;
  patch.blocked = copy.blocked;
  patch.pausa_fino_ms = copy.pausa_fino_ms;
  // Absent and false both become false here, so only an explicit true asks for acceptance.
  patch.accetta = copy.accettata == true;
  return patch;
}

}  // namespace

std::vector<std::string> merge_unique_texts(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<std::string> out = b;
  for (const auto& text : a) {
    // The search runs over `out`, so a text repeated within `a` is added once, while duplicates
    // already in `b` stay. With `a` = y, z, z and `b` = x, y the result is x, y, z. The cost grows
    // with the product of the two lengths.
    if (std::ranges::find(out, text) == out.end()) out.push_back(text);
  }
  return out;
}

Result<ProcessOutcome> apply_conversation_state_copy(Engine& engine, store::Store& store, const Stato& copy) {
  if (copy.gruppo) return group_copy(store, *copy.gruppo, copy);

  // Runs before the clear and the severance, so it sees the store before this copy has changed it.
  if (copy.blocked == true || copy.recisione) {
    if (auto kept = primo_contatto_after_sever(store); !kept) return std::unexpected(kept.error());
  }
  auto peer = parse_address(copy.peer);
  // An address that does not parse drops the copy without an error.
  if (!peer) return ProcessOutcome{};

  Tolte tolte;
  tolte.changed.peer = protocol::address_to_text(*peer);
  if (copy.svuotata) {
    if (auto done = apply_clear(store, *peer, *copy.svuotata, tolte); !done) return std::unexpected(done.error());
  }
  if (copy.recisione) {
    if (auto done = apply_severance(store, *peer, *copy.recisione, copy.deciso_at_ms, tolte); !done) {
      return std::unexpected(done.error());
    }
  }

  const std::uint64_t now = engine.orologio->unix_ms();
  if (auto patched = store::conversation_state_patch(store, *peer, patch_of(copy), now); !patched) {
    return from_store(patched.error());
  }
  // The device that blocked withdrew our stories from the contact; here its stories go.
  if (copy.blocked) {
    auto contact = store::get_contact(store, *peer);
    if (!contact) return from_store(contact.error());
    const bool blocked_now = *contact && (*contact)->blocked;
    if (*copy.blocked && blocked_now) {
      if (auto gone = engine.servizio_storie->forget_stories_of_peer_in_store(store, *peer); !gone) {
        return std::unexpected(gone.error());
      }
    }
    // A missing contact also gives a false `blocked_now`, hence the separate check that the
    // contact exists.
    if (!*copy.blocked && *contact && !blocked_now) {
      if (auto readmitted = engine.dintorni_del_blocco->readmit_to_direct_delivery(store, *peer, copy.deciso_at_ms);
          !readmitted) {
        return std::unexpected(readmitted.error());
      }
    }
  }
  auto flags = apply_screenshot_flags(engine, store, *peer, copy.niente_schermate_mio, copy.niente_schermate_suo);
  if (!flags) return std::unexpected(flags.error());

  std::vector<std::string> ids;
  if (copy.rifiutata == true) {
    auto removed = store::refuse_request_in_txn(store, *peer);
    if (!removed) return from_store(removed.error());
    if (*removed) ids = merge_unique_texts(**removed, ids);
  }
  ids = merge_unique_texts(tolte.ids, ids);

  ProcessOutcome out;
  // Pushed even when no row was hidden or erased, since an outcome with no event would read as a
  // dropped copy.
  out.events.push_back(std::move(tolte.changed));
  if (*flags) out.events.push_back(std::move(**flags));
  // A clear or a severance yields a follow-up even with no ids, a refusal only when it removed
  // attachments. A copy that merely pins yields none.
  if (copy.svuotata || copy.recisione || !ids.empty()) out.follow_up = attachments_removed(std::move(ids));
  return out;
}

}  // namespace qv::client
