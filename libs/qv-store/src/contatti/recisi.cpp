/*
 * Keeps a row in recisi for each severed counterpart, found by its blind index, and moves it
 * between three values of distrutto: kRecisoTenuto, kRecisoDistrutto and kRecisoTolto.
 * recisione_applica opens the row, blocks the contact and seals its earlier flags;
 * reciso_ripristina puts those flags back, while reciso_distruggi erases the conversation's key,
 * rows and meta records. A lifted row stays behind as kRecisoTolto, because its deciso_at_ms is
 * what turns away older decisions that arrive late. The functions that change a conversation make
 * several writes and open no transaction of their own; their _tx forms wrap them in one.
 */
#include "qv/store/contatti/recisi.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "qv/protocol/json.hpp"
#include "qv/protocol/registri/recisi.hpp"
#include "qv/protocol/servizio/uscita.hpp"
#include "qv/protocol/servizio/ritiri.hpp"
#include "qv/store/messaggi/a_vista.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/messaggi/cronologia.hpp"
#include "qv/store/contatti/discrezione.hpp"
#include "qv/store/account/dispositivi.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/messaggi/outbox.hpp"
#include "qv/store/base/recupero.hpp"
#include "qv/store/base/sealed_blob.hpp"

namespace qv::store {

namespace {

using protocol::ChiReciso;
using protocol::PrimaDelTaglio;
using Destroyed = std::optional<std::vector<StoredMessage>>;

// reciso_distruggi runs each statement with the blind index as its sole parameter, so a table
// added here must have a peer_idx column. The recisi table is absent because its row has to
// outlive the conversation.
constexpr std::array<std::string_view, 13> kSeveredConversationTables = {
    "DELETE FROM messages WHERE peer_idx = ?1",
    "DELETE FROM sessions WHERE peer_idx = ?1",
    "DELETE FROM contacts WHERE peer_idx = ?1",
    "DELETE FROM device_lists WHERE peer_idx = ?1",
    "DELETE FROM drafts WHERE peer_idx = ?1",
    "DELETE FROM reactions WHERE peer_idx = ?1",
    "DELETE FROM read_marks WHERE peer_idx = ?1",
    "DELETE FROM letture WHERE peer_idx = ?1",
    "DELETE FROM conversation_timers WHERE peer_idx = ?1",
    "DELETE FROM niente_schermate WHERE peer_idx = ?1",
    "DELETE FROM peer_access_keys WHERE peer_idx = ?1",
    "DELETE FROM peer_access_dal_messaggio WHERE peer_idx = ?1",
    "DELETE FROM conversazioni_azzerate WHERE peer_idx = ?1",
};

// Meta records of one conversation: the prefix and the counterpart's blind index.
constexpr std::array<std::string_view, 9> kConversationMetaPrefixes = {
    "sfondo:",      "sfondo_comune:",      "sfondo_comune_blob:", "accettata:",      "foto_profilo:",
    "foto_profilo_mini:", "conferme_lettura:", "catena_account:", "file-diretti:",
};

// Under these two prefixes the counterpart is named inside the value, so the keys cannot be built
// from a blind index and have to be scanned.
constexpr std::string_view kBustaAMetaPrefix = "busta-a-meta:";
constexpr std::string_view kCaricaPrefix = "file-diretti-carica:";

// The casts keep all 64 bits, so a time reads back as it was written, although SQL compares the
// signed value.
std::uint64_t as_time(std::int64_t column) { return static_cast<std::uint64_t>(column); }
std::int64_t as_column(std::uint64_t time) { return static_cast<std::int64_t>(time); }

// For statements that return no rows. The arguments bind in order from ?1, so a call must list
// them by the numbers in its SQL, not by where they appear in it.
Result<void> run(Store& store, std::string_view sql, const auto&... args) {
  QV_TRY(auto stmt, store.connection().prepare(sql));
  stmt.bind_all(args...);
  return stmt.run();
}

// Sealed under the root key and not the conversation's key, so the row can still name its
// counterpart after reciso_distruggi has erased that key.
Bytes sealed_chi(Store& store, const ChiReciso& chi) {
  return seal_blob(store.root_key(), as_bytes(protocol::json::to_json(chi)), store.random());
}

// Expects the column order of the SELECT in reciso_read. A chi that does not open or parse fails
// the read, so no Reciso comes back without its peer.
Result<Reciso> reciso_from_row(Store& store, const Statement& row) {
  Reciso out;
  QV_TRY(auto dal, row.i64(0));
  QV_TRY(auto deciso, row.i64(1));
  QV_TRY(out.distrutto, row.i64(2));
  QV_TRY(auto sealed, row.blob(3));
  out.dal_ms = as_time(dal);
  out.deciso_at_ms = as_time(deciso);
  QV_TRY(auto plain, open_sealed_blob(store.root_key(), sealed));
  auto chi = protocol::json::from_json<ChiReciso>(as_text(plain));
  if (!chi) return std::unexpected(StoreError::serialization(chi.error().text()));
  out.peer = std::move(chi->peer);
  out.identity = chi->identity;
  return out;
}

// The time only moves forward: empty takes at_ms, 500 with 300 stays 500, and 500 with 700 becomes
// 700.
void keep_later(std::optional<std::uint64_t>& stato_at_ms, std::uint64_t at_ms) {
  stato_at_ms = std::max(stato_at_ms.value_or(at_ms), at_ms);
}

// A flag record that no longer opens (the conversation was cleared meanwhile) restores nothing.
PrimaDelTaglio prima_of(const std::optional<Bytes>& sealed, const std::optional<SecretKey32>& key) {
  // A missing blob or key, a seal that does not open and JSON that does not parse all give default
  // flags, so the restore itself still goes through.
  if (!sealed || !key) return {};
  auto plain = open_sealed_blob(key->expose(), *sealed);
  if (!plain) return {};
  auto prima = protocol::json::from_json<PrimaDelTaglio>(as_text(*plain));
  return prima ? *prima : PrimaDelTaglio{};
}

// One-to-one envelopes still queued for the counterpart would reach it after all.
Result<void> purge_outbox(Store& store, const protocol::IdentityAddress& address) {
  QV_TRY(auto entries, outbox_list(store));
  for (const auto& entry : entries) {
    auto uscita = protocol::parse_uscita(entry.payload);
    // An entry that does not parse names nobody, so it stays queued and does not stop the purge.
    if (!uscita) continue;
    bool addressed = std::visit(
        [&](const auto& via) {
          using V = std::decay_t<decltype(via)>;
          // The alternatives hold different fields, so the branch must be chosen at compile time.
          // A socket frame counts only if it is a Send to this address; the other kind must also
          // be marked a_due, which leaves group traffic in the queue.
          if constexpr (std::is_same_v<V, protocol::Uscita::Socket>) {
            auto* send = std::get_if<protocol::ClientFrame::Send>(&via.frame.value);
            return send && send->to == address;
          } else {
            return via.a_due && via.richiesta.to == address;
          }
        },
        uscita->value);
    if (addressed) QV_TRY_VOID(outbox_delete(store, entry.id));
  }
  return {};
}

// The last of the marker's three lines.
std::string_view marker_sender(std::string_view marker) {
  // "x\ny\nz" gives "z". With fewer than two line breaks the result is empty.
  auto first = marker.find('\n');
  if (first == std::string_view::npos) return {};
  auto second = marker.find('\n', first + 1);
  if (second == std::string_view::npos) return {};
  return marker.substr(second + 1);
}

// Records under the root key that name the counterpart: erasing its key does not reach them.
Result<void> purge_root_records(Store& store, std::string_view address_text) {
  QV_TRY(auto markers, meta_keys_with_prefix(store, kBustaAMetaPrefix));
  for (const auto& key : markers) {
    auto value = meta_get(store, key);
    // A value that cannot be read or is already gone is passed over, so one bad record does not
    // stop the rest of the destruction.
    if (!value || !*value) continue;
    if (marker_sender(as_text(**value)) == address_text) QV_TRY_VOID(meta_delete(store, key));
  }
  QV_TRY(auto uploads, meta_keys_with_prefix(store, kCaricaPrefix));
  for (const auto& key : uploads) {
    auto value = meta_get(store, key);
    if (!value || !*value) continue;
    auto upload = protocol::json::from_json<protocol::DaCaricare>(as_text(**value));
    if (upload && upload->peer == address_text) QV_TRY_VOID(meta_delete(store, key));
  }
  return {};
}

}  // namespace

// Returns lifted rows too. The functions that change state need them to compare times, so a caller
// asking whether someone is severed now must check distrutto itself.
Result<std::optional<Reciso>> reciso_read(Store& store, const IndiceCieco& peer_idx) {
  using Out = std::optional<Reciso>;
  QV_TRY(auto stmt, store.connection().prepare("SELECT dal_ms, deciso_at_ms, distrutto, chi FROM recisi WHERE peer_idx = ?1"));
  stmt.bind(1, peer_idx);
  QV_TRY(bool row, stmt.step());
  if (!row) return Out{};
  QV_TRY(auto reciso, reciso_from_row(store, stmt));
  return Out(std::move(reciso));
}

Result<std::optional<Reciso>> reciso_get(Store& store, const protocol::IdentityAddress& address) {
  auto reciso = reciso_read(store, peer_idx_of(store, protocol::address_to_text(address)));
  // Empties the optional inside the result, so a lifted row looks like one that never existed,
  // while a read error still reaches the caller.
  if (reciso && *reciso && (*reciso)->distrutto == kRecisoTolto) reciso->reset();
  return reciso;
}

// Answers from the plain columns without opening chi, so it works even where reciso_read would
// fail. SELECT EXISTS yields one row in either case, hence require_row.
Result<bool> reciso_exists(Store& store, std::string_view address_text) {
  QV_TRY(auto stmt, store.connection().prepare(
                        "SELECT EXISTS(SELECT 1 FROM recisi WHERE peer_idx = ?1 AND distrutto <> ?2)"));
  stmt.bind_all(peer_idx_of(store, address_text), kRecisoTolto);
  QV_TRY_VOID(stmt.require_row());
  QV_TRY(auto exists, stmt.i64(0));
  return exists != 0;
}

Result<bool> is_reciso(Store& store, const protocol::IdentityAddress& address) {
  return reciso_exists(store, protocol::address_to_text(address));
}

// Does not filter on distrutto: for a lifted row this is the time of the latest restore.
Result<std::optional<std::uint64_t>> reciso_deciso_at(Store& store, const protocol::IdentityAddress& address) {
  using Out = std::optional<std::uint64_t>;
  QV_TRY(auto stmt, store.connection().prepare("SELECT deciso_at_ms FROM recisi WHERE peer_idx = ?1"));
  stmt.bind(1, peer_idx_of(store, protocol::address_to_text(address)));
  QV_TRY(bool row, stmt.step());
  if (!row) return Out{};
  QV_TRY(auto deciso, stmt.i64(0));
  return Out(as_time(deciso));
}

Result<std::vector<Reciso>> recisi_list(Store& store) {
  // The indexes are collected first and the statement is closed at the end of the block, before
  // reciso_read prepares its own query for each row. Ordering by peer_idx after dal_ms keeps rows
  // with equal times in a stable order.
  std::vector<std::optional<IndiceCieco>> indexes;
  {
    QV_TRY(auto stmt, store.connection().prepare(
                          "SELECT peer_idx FROM recisi WHERE distrutto <> ?1\n"
                          "ORDER BY dal_ms ASC, peer_idx ASC"));
    stmt.bind(1, kRecisoTolto);
    QV_TRY(indexes, stmt.collect([](const Statement& row) { return Result<std::optional<IndiceCieco>>(indice_cieco_at(row, 0)); }));
  }
  std::vector<Reciso> out;
  for (const auto& idx : indexes) {
    if (!idx) continue;
    QV_TRY(auto reciso, reciso_read(store, *idx));
    // Checked again because the row is read by a second query and may have gone or been lifted
    // since the first.
    if (reciso && reciso->distrutto != kRecisoTolto) out.push_back(std::move(*reciso));
  }
  return out;
}

// Holds the peers of kept and destroyed rows alike, since recisi_list leaves out only the lifted
// ones.
Result<std::set<std::string>> recisi_peer_set(Store& store) {
  QV_TRY(auto list, recisi_list(store));
  std::set<std::string> out;
  for (auto& reciso : list) out.insert(std::move(reciso.peer));
  return out;
}

Result<std::vector<std::pair<protocol::Contact, Reciso>>> recisi_with_contacts(Store& store) {
  QV_TRY(auto list, recisi_list(store));
  std::vector<std::pair<protocol::Contact, Reciso>> out;
  for (auto& reciso : list) {
    // A destroyed row has no contact to pair with: either there was none at the cut or
    // reciso_distruggi deleted it.
    if (reciso.distrutto != kRecisoTenuto) continue;
    QV_TRY(auto contact, get_contact(store, reciso.peer));
    if (contact) out.emplace_back(std::move(*contact), std::move(reciso));
  }
  return out;
}

Result<std::vector<std::string>> recisi_scaduti(Store& store, std::uint64_t now_ms) {
  QV_TRY(auto list, recisi_list(store));
  std::vector<std::string> out;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  for (auto& reciso : list) {
    if (reciso.distrutto != kRecisoTenuto) continue;
    // The limit is tested before adding, so a dal_ms near the top of the range ends at the
    // maximum; a wrapped sum would be a small number and count as expired at once. With a grace of
    // 100, a dal_ms of 1000 ends at 1100: 1099 is too early and 1100 is due.
    auto ends = reciso.dal_ms > kMax - kGraziaRecisoMs ? kMax : reciso.dal_ms + kGraziaRecisoMs;
    if (now_ms >= ends) out.push_back(std::move(reciso.peer));
  }
  return out;
}

// True means that a new severed row was written. False covers both a counterpart already severed,
// whose times may still have been updated, and a decision no later than the last restore.
Result<bool> recisione_applica(Store& store, const protocol::IdentityAddress& address, std::uint64_t dal_ms,
                               std::uint64_t deciso_at_ms, const std::optional<protocol::IdentityPublic>& identity) {
  auto text = protocol::address_to_text(address);
  auto idx = peer_idx_of(store, text);
  QV_TRY(auto row, reciso_read(store, idx));
  if (row && row->distrutto != kRecisoTolto) {
    // A later decision moves deciso_at_ms forward while dal_ms can only move back. A row with
    // dal_ms 500 and deciso_at_ms 600 that receives 400 and 700 becomes 400 and 700; had it
    // received 550 and 700, dal_ms would stay 500.
    if (deciso_at_ms > row->deciso_at_ms)
      QV_TRY_VOID(run(store, "UPDATE recisi SET deciso_at_ms = ?2, dal_ms = MIN(dal_ms, ?3)\nWHERE peer_idx = ?1", idx,
                      as_column(deciso_at_ms), as_column(dal_ms)));
    return false;
  }
  if (row) {
    // A tie goes to the restore: after one at 900, a cut decided at 900 is refused and one at 901
    // replaces the row. reciso_ripristina settles ties the same way, so the order of arrival does
    // not change the result.
    if (deciso_at_ms <= row->deciso_at_ms) return false;
    QV_TRY_VOID(run(store, "DELETE FROM recisi WHERE peer_idx = ?1", idx));
  }

  QV_TRY(auto contact, get_contact(store, text));
  ChiReciso chi{text, identity};
  std::optional<Bytes> prima;
  // With no contact there is nothing to keep for the grace period, so the row starts out as
  // destroyed and recisi_scaduti does not report it.
  auto distrutto = kRecisoDistrutto;
  if (!contact) QV_TRY_VOID(pending_a_vista_views_delete(store, text, false, std::nullopt));
  if (contact) {
    chi.identity = contact->identity;
    QV_TRY(auto key, scope_key_get_or_create(store, KeyScope::peer(text)));
    // Copied before the flags are overwritten below; taken later, it would record every contact as
    // blocked and unpinned. It is sealed under the conversation's key, so erasing that key makes
    // it unreadable as well.
    PrimaDelTaglio before{contact->blocked, contact->pinned};
    prima = seal_blob(key.expose(), as_bytes(protocol::json::to_json(before)), store.random());
    distrutto = kRecisoTenuto;
  }
  QV_TRY_VOID(run(store,
                  "INSERT INTO recisi (peer_idx, dal_ms, deciso_at_ms, distrutto, chi, prima)\n"
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                  idx, as_column(dal_ms), as_column(deciso_at_ms), distrutto, sealed_chi(store, chi), prima));
  if (contact) {
    contact->pinned = false;
    contact->manual_unread = false;
    contact->blocked = true;
    keep_later(contact->stato_at_ms, deciso_at_ms);
    QV_TRY_VOID(put_contact(store, *contact, 0));
  }
  QV_TRY_VOID(run(store, "DELETE FROM conversazioni_azzerate WHERE peer_idx = ?1", idx));
  return true;
}

// Passes no identity, so for somebody who is not a contact the sealed chi holds just the address.
// For a contact the identity is taken from its record.
Result<bool> recisione_applica_tx(Store& store, const protocol::IdentityAddress& address, std::uint64_t dal_ms,
                                  std::uint64_t deciso_at_ms) {
  return in_write_transaction(
      store, [&](Store& s) { return recisione_applica(s, address, dal_ms, deciso_at_ms, std::nullopt); });
}

Result<RestoreOutcome> reciso_ripristina(Store& store, const protocol::IdentityAddress& address, std::uint64_t at_ms) {
  auto text = protocol::address_to_text(address);
  auto idx = peer_idx_of(store, text);
  QV_TRY(auto row, reciso_read(store, idx));
  // A restore with no row still writes a lifted one, so that a cut decided earlier but delivered
  // later loses: after a restore at 900, a cut decided at 800 changes nothing.
  if (!row) {
    QV_TRY(auto contact, get_contact(store, text));
    ChiReciso chi{text, contact ? std::optional(contact->identity) : std::nullopt};
    QV_TRY_VOID(run(store,
                    "INSERT INTO recisi (peer_idx, dal_ms, deciso_at_ms, distrutto, chi, prima)\n"
                    "VALUES (?1, ?2, ?2, ?3, ?4, NULL)",
                    idx, as_column(at_ms), kRecisoTolto, sealed_chi(store, chi)));
    return RestoreOutcome::NotSevered;
  }
  if (row->distrutto == kRecisoTolto) {
    if (row->deciso_at_ms < at_ms)
      QV_TRY_VOID(run(store, "UPDATE recisi SET deciso_at_ms = ?2 WHERE peer_idx = ?1", idx, as_column(at_ms)));
    return RestoreOutcome::NotSevered;
  }
  // Only a strictly older restore is stale. Against a cut decided at 900, 899 is turned down and
  // 900 lifts it.
  if (at_ms < row->deciso_at_ms) return RestoreOutcome::Stale;

  // reciso_read does not select prima, so it is fetched here, and it must be before the UPDATE
  // below sets it to NULL.
  std::optional<Bytes> prima;
  {
    QV_TRY(auto stmt, store.connection().prepare("SELECT prima FROM recisi WHERE peer_idx = ?1"));
    stmt.bind(1, idx);
    QV_TRY_VOID(stmt.require_row());
    QV_TRY(prima, stmt.opt_blob(0));
  }
  QV_TRY_VOID(run(store, "UPDATE recisi SET distrutto = ?2, deciso_at_ms = ?3, prima = NULL\nWHERE peer_idx = ?1", idx,
                  kRecisoTolto, as_column(at_ms)));
  // The row is already lifted by now; a destroyed conversation just has no contact whose flags
  // could be put back.
  if (row->distrutto == kRecisoDistrutto) return RestoreOutcome::LiftedWithoutContact;
  QV_TRY(auto contact, get_contact(store, text));
  if (!contact) return RestoreOutcome::LiftedWithoutContact;
  QV_TRY(auto key, scope_key_get(store, KeyScope::peer(text)));
  auto before = prima_of(prima, key);
  // Puts back the earlier value instead of simply unblocking: a contact that was blocked before
  // the cut stays blocked after it.
  contact->blocked = before.blocked;
  contact->pinned = before.pinned;
  keep_later(contact->stato_at_ms, at_ms);
  QV_TRY_VOID(put_contact(store, *contact, 0));
  return RestoreOutcome::Restored;
}

Result<RestoreOutcome> reciso_ripristina_tx(Store& store, const protocol::IdentityAddress& address,
                                            std::uint64_t at_ms) {
  return in_write_transaction(store, [&](Store& s) { return reciso_ripristina(s, address, at_ms); });
}

// The result has three meanings: no value when nothing is severed or the request is older than the
// decision, an empty list when the conversation was already destroyed, and otherwise the messages
// that were readable before the erasure.
Result<Destroyed> reciso_distruggi(Store& store, const protocol::IdentityAddress& address, std::uint64_t at_ms) {
  auto text = protocol::address_to_text(address);
  auto idx = peer_idx_of(store, text);
  QV_TRY(auto row, reciso_read(store, idx));
  if (!row || row->distrutto == kRecisoTolto) return Destroyed{};
  bool destroyed = row->distrutto == kRecisoDistrutto;
  // For a row already destroyed these views are deleted whatever at_ms says; for a kept row only
  // when the request is not older than the decision.
  if (destroyed || at_ms >= row->deciso_at_ms) QV_TRY_VOID(pending_a_vista_views_delete(store, text, false, std::nullopt));
  if (destroyed) return Destroyed(std::vector<StoredMessage>{});
  if (at_ms < row->deciso_at_ms) return Destroyed{};

  // A conversation that no longer reads is destroyed all the same.
  std::vector<StoredMessage> messages;
  // Must run before the key and the rows are deleted, since nothing can be read afterwards. The
  // page is handed over in reverse order.
  if (auto all = list_messages_page(store, address, std::numeric_limits<std::uint64_t>::max())) {
    messages.assign(std::make_move_iterator(all->rbegin()), std::make_move_iterator(all->rend()));
  }
  QV_TRY_VOID(maintenance_token_renew(store));
  // Without its key, whatever was sealed under it can no longer be opened; the deletions below
  // then remove the rows themselves.
  QV_TRY_VOID(key_slot_delete(store, idx));
  store.count_session_or_contact_write();
  for (auto sql : kSeveredConversationTables) QV_TRY_VOID(run(store, sql, idx));
  // The suffix must be the same hex form of the blind index that the writers of these records use,
  // as in record_key and blob_key of sfondi.cpp.
  for (auto prefix : kConversationMetaPrefixes) QV_TRY_VOID(meta_delete(store, std::string(prefix) + idx.hex()));
  QV_TRY_VOID(purge_outbox(store, address));
  QV_TRY_VOID(purge_root_records(store, text));
  QV_TRY_VOID(tipi_dei_contatti_set(store, address, {}));
  // The row remains to mark the counterpart as severed. Its saved flags go, as the key that opened
  // them is gone, and MAX keeps the decision time from moving back.
  QV_TRY_VOID(run(store,
                  "UPDATE recisi SET distrutto = ?3, prima = NULL, deciso_at_ms = MAX(deciso_at_ms, ?2)\n"
                  "WHERE peer_idx = ?1",
                  idx, as_column(at_ms), kRecisoDistrutto));
  QV_TRY_VOID(discrezione_refresh(store));
  return Destroyed(std::move(messages));
}

Result<Destroyed> reciso_distruggi_tx(Store& store, const protocol::IdentityAddress& address, std::uint64_t at_ms) {
  QV_TRY(auto destroyed, in_write_transaction(store, [&](Store& s) { return reciso_distruggi(s, address, at_ms); }));
  // Runs after the transaction has succeeded, since a failure returns on the line above. An empty
  // list counts as a value, so a repeated request on a destroyed row runs maintenance again.
  if (destroyed) maintenance_run_logged(store);
  return destroyed;
}

}  // namespace qv::store
