/*
 * Lands a recorded commit in the store. resume_commit reads the record again under the store lock
 * and leaves early when it is gone, already claimed or without its group. Otherwise it saves or
 * merges the MLS state, builds the group record from the loaded group, applies the change's
 * dopo_locale and schedules the renewal. The mark comes last on that path, and an error at one
 * step stops those after it, so a marked landing has gone through them all.
 */
#include "gruppi/atterraggio.hpp"

#include <algorithm>

#include "transazione.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "gruppi/mls/gruppo.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/seguiti.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "qv/store/gruppi/transizioni.hpp"

namespace qv::client::gruppi {
namespace {

// The delta is emptied along with the mark: from here on no run merges it again, either because
// the state already holds it or because the group is gone. The caller's record is changed too, not
// just the stored one.
std::expected<void, ClientError> mark_claimed(store::Store& store, Transizione& t) {
  t.rivendicata = true;
  t.delta = protocol::Delta{};
  auto text = serialize_transizione(t);
  if (!text) return std::unexpected(text.error());
  return client_result(store::transizione_put(store, t.group_id, t.da_epoca, as_bytes(*text)));
}

// The participant the commit lands in: the live one written as it stands, or the stored one
// with the recorded change merged in.
std::expected<std::unique_ptr<MlsParticipant>, ClientError> land_state(store::Store& store, const Transizione& t,
                                                                       MlsParticipant* live) {
  // A save can succeed as a call and still write nothing. That case becomes a conflict error, or
  // the commit would be marked claimed without its state in the store.
  auto check = [](std::expected<EsitoDelSalvataggio, ClientError> saved) -> std::expected<void, ClientError> {
    if (!saved) return std::unexpected(saved.error());
    if (!saved->scritto()) return std::unexpected(mls_state_conflict_error(*saved));
    return {};
  };
  if (live) {
    if (auto saved = check(save_mls_state(store, *live, false)); !saved) return std::unexpected(saved.error());
    // Null tells the caller to go on with the live participant it passed in; only the stored path
    // hands back a new one.
    return nullptr;
  }
  auto read = client_result(store::mls_state_get(store));
  if (!read) return std::unexpected(read.error());
  if (!*read) return std::unexpected(errore<Codice::gruppo>("non c'e' uno stato MLS su cui riprendere il commit"));
  auto restored = restore_mls_state((*read)->text, std::move((*read)->sealed));
  if (!restored) return std::unexpected(restored.error());
  if (auto saved = check(apply_mls_delta(store, **restored, t.delta)); !saved) return std::unexpected(saved.error());
  return std::move(*restored);
}

std::expected<void, ClientError> apply_dopo_locale(store::Store& store, const std::string& group_id,
                                                   const protocol::DopoLocale& dopo, std::uint64_t now) {
  namespace d = protocol::dopo_locale;
  if (const auto* invito = std::get_if<d::Invito>(&dopo)) {
    return forget_removed_labels(store, group_id, invito->riammessi, now);
  }
  if (const auto* rimozione = std::get_if<d::Rimozione>(&dopo)) {
    if (rimozione->tolte.empty()) return {};
    return record_removed_members(store, group_id, rimozione->tolte, now);
  }
  if (const auto* sostituzione = std::get_if<d::Sostituzione>(&dopo)) {
    auto group = load_group_info(store, group_id, now);
    if (!group) return std::unexpected(group.error());
    // Keys already listed are skipped, so applying the same replacement twice adds nothing: A in
    // the record and A, B in the change leave A, B.
    for (const auto& chiave : sostituzione->chiavi) {
      if (std::find(group->chiavi_superate.begin(), group->chiavi_superate.end(), chiave) == group->chiavi_superate.end()) {
        group->chiavi_superate.push_back(chiave);
      }
    }
    for (const auto& device : sostituzione->sostituiti) record_ultimo_rientro(*group, device, now);
    return save_group_info(store, *group, now);
  }
  if (const auto* conferma = std::get_if<d::Conferma>(&dopo)) {
    auto group = load_group_info(store, group_id, now);
    if (!group) return std::unexpected(group.error());
    group->conferme_respinte = 0;
    group->rientro_chiesto_volte = 0;
    group->conferma_all_epoca = 0;
    group->rientro_chiesto_ms.reset();
    group->chiave_mls_di_prima.reset();
    group->sfrattato = false;
    group->uscito_altrove = false;
    group->da_riammettere = false;
    group->rientro_da_confermare = false;
    group->dal_collegamento = false;
    group->memoria_dal_ms = now;
    group->dentro_dal_ms = now;
    // A confirmation without this value leaves the recorded one as it was, unlike the fields
    // above, which are reset whatever the change carries.
    if (conferma->non_confermate) group->non_confermate = *conferma->non_confermate;
    return save_group_info(store, *group, now);
  }
  return {};
}

}  // namespace

std::expected<Atterraggio, ClientError> resume_commit(Engine& engine, Transizione& t, MlsParticipant* participant) {
  const auto id = from_hex(t.group_id);
  if (!id) return std::unexpected(errore<Codice::gruppo>("gruppo non valido"));
  const std::uint64_t now = engine.orologio->unix_ms();
  auto store = engine.store.lock();
  return in_transaction(*store, [&](store::Store& s) -> std::expected<Atterraggio, ClientError> {
    // Read again inside the transaction because the caller's copy may be old: another run can have
    // claimed or removed the record since.
    auto stored = load_transizione(s, t.group_id, t.da_epoca, t.dopo);
    if (!stored) return std::unexpected(stored.error());
    if (!*stored) return Atterraggio{};
    if ((*stored)->rivendicata) {
      // The caller gets the stored record, mark included, and can go on to the delivery with it.
      t = std::move(**stored);
      return Atterraggio{};
    }
    auto record = client_result(store::group_get(s, t.group_id));
    if (!record) return std::unexpected(record.error());
    // With no group record there is nothing to merge into. The change is still marked, so that
    // later runs do not take it up again, and merged stays false.
    if (!*record) {
      if (auto marked = mark_claimed(s, t); !marked) return std::unexpected(marked.error());
      return Atterraggio{};
    }

    auto restored = land_state(s, t, participant);
    if (!restored) return std::unexpected(restored.error());
    // Exactly one of the two is set: land_state returns null only when a live participant was
    // given.
    MlsParticipant& landed = participant ? *participant : **restored;
    auto group = mls::mls_group_load(landed.participant(), *id);
    if (!group) return std::unexpected(errore<Codice::gruppo>(group.error().text()));
    if (!*group) return std::unexpected(errore<Codice::gruppo>("il gruppo del commit non c'e' piu'"));

    auto name = load_group_info_bare(s, t.group_id);
    if (!name) return std::unexpected(name.error());
    auto info = group_info_for_mls_group(s, landed, **group, *name, now);
    if (!info) return std::unexpected(info.error());
    if (auto applied = apply_dopo_locale(s, t.group_id, t.dopo_locale, now); !applied) {
      return std::unexpected(applied.error());
    }
    if (auto renewal = schedule_group_key_renewal(s, t.group_id, info->members.size(), now); !renewal) {
      return std::unexpected(renewal.error());
    }
    if (auto marked = mark_claimed(s, t); !marked) return std::unexpected(marked.error());
    // The count is that of the record built from the tree after the merge, the same one the
    // renewal was scheduled with.
    return Atterraggio{true, info->members.size()};
  });
}

}  // namespace qv::client::gruppi
