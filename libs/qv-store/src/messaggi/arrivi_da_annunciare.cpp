/*
 * Tracks stored messages whose arrival is still to be announced, through the da_annunciare column:
 * a value there means owed, NULL means done. In one-to-one rows the value is a sealed pair of
 * flags, opened with the key looked up for the row; in group rows only its presence counts.
 * arrivi_da_annunciare lists what is owed and arrivo_annunciato clears one row, so a row stays on
 * the list until it is cleared.
 */
#include "qv/store/messaggi/arrivi_da_annunciare.hpp"

#include "qv/store/base/keys.hpp"
#include "messaggi/righe_sigillate.hpp"

namespace qv::store {

namespace detail {

Bytes seal_owed_announcement(Store& store, const Key32& key, const AnnuncioDovuto& dovuto) {
  // Two bytes in a fixed order, mi_nomina first: true and false are sealed as 1, 0.
  // open_owed_announcement reads them back by position.
  const Bytes flags{static_cast<std::uint8_t>(dovuto.mi_nomina), static_cast<std::uint8_t>(dovuto.via_diretta)};
  return seal_blob(store.blob_keys(key), flags, store.random());
}

}  // namespace detail

namespace {

AnnuncioDovuto open_owed_announcement(const std::optional<SecretKey32>& key, ByteView sealed) {
  // A missing key, a blob that does not open or a size other than two gives a default value, not
  // an error, so owed_person_rows still lists the row.
  if (!key) return {};
  auto flags = open_sealed_blob(key->expose(), sealed);
  if (!flags || flags->size() != 2) return {};
  return {(*flags)[0] == 1, (*flags)[1] == 1};
}

Result<std::vector<ArrivoDaAnnunciare>> owed_person_rows(Store& store) {
  QV_TRY(auto segnate, detail::conversation_rows(
                           store, "SELECT id, peer_idx, da_annunciare FROM messages WHERE da_annunciare IS NOT NULL ORDER BY id"));
  std::vector<ArrivoDaAnnunciare> out;
  for (const auto& s : segnate) {
    QV_TRY(auto key, key_slot_lookup(store, s.peer_idx));
    const auto dovuto = open_owed_announcement(key, s.sealed);
    out.push_back({.riga = s.id, .mi_nomina = dovuto.mi_nomina, .via_diretta = dovuto.via_diretta});
  }
  return out;
}

Result<std::vector<ArrivoDaAnnunciare>> owed_group_rows(Store& store) {
  QV_TRY(auto stmt, store.connection().prepare(
                        "SELECT id, group_id FROM group_messages WHERE da_annunciare IS NOT NULL ORDER BY id"));
  return stmt.collect([](const Statement& row) -> Result<ArrivoDaAnnunciare> {
    // Only the row id and the group id are read; the two flags keep their defaults.
    ArrivoDaAnnunciare a{.tipo = TipoDiArrivo::Gruppo};
    QV_TRY(a.riga, row.i64(0));
    QV_TRY(a.group_id, row.text(1));
    return a;
  });
}

}  // namespace

Result<void> arrivo_annunciato(Store& store, TipoDiArrivo tipo, std::int64_t riga) {
  // The tipo must be the one the row was listed with, because an id is only unique within its
  // table. A row already cleared matches nothing.
  QV_TRY(auto stmt, store.connection().prepare(
                        tipo == TipoDiArrivo::Gruppo
                            ? "UPDATE group_messages SET da_annunciare = NULL WHERE id = ?1 AND da_annunciare IS NOT NULL"
                            : "UPDATE messages SET da_annunciare = NULL WHERE id = ?1 AND da_annunciare IS NOT NULL"));
  stmt.bind(1, riga);
  return stmt.run();
}

Result<std::vector<ArrivoDaAnnunciare>> arrivi_da_annunciare(Store& store) {
  QV_TRY(auto out, owed_person_rows(store));
  QV_TRY(auto di_gruppo, owed_group_rows(store));
  // One-to-one rows come first, then group rows, each by ascending id; the two lists are not
  // merged by time.
  out.insert(out.end(), std::make_move_iterator(di_gruppo.begin()), std::make_move_iterator(di_gruppo.end()));
  return out;
}

}  // namespace qv::store
