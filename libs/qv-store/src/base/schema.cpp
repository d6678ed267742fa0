/*
 * Brings a store's tables up to the newest form known here, one numbered step of SQL at a time.
 * migrate_schema compares the version kept in SQLite's user_version with the list in kSteps,
 * refuses a store newer than the list, and runs each later step in one transaction with its new
 * version number. An interrupted upgrade therefore resumes at the first step not yet committed.
 * Three steps are joined from shared pieces at compile time, because step 30 has to make again
 * triggers that steps 26 and 27 made first. That step also calls indice_binario, a C++ function
 * registered on the connection before the steps run.
 */
#include "qv/store/base/schema.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>

#include "qv/store/base/indice_cieco.hpp"

namespace qv::store {

namespace {

// Text shared by several steps, joined at compile time into one step's SQL.
template <std::size_t... N>
constexpr auto joined(const char (&... parts)[N]) {
  // A literal's N counts its closing NUL, so N - 1 is the length of its text. Joining "ab" and
  // "c", with N of 3 and 2, gives an array of 3 characters.
  std::array<char, ((N - 1) + ...)> out{};
  // The comma fold below runs from left to right, so the pieces land in argument order; for "ab"
  // and "c" this goes 0, 2, 3 and ends at the array's size.
  std::size_t at = 0;
  ((std::copy_n(parts, N - 1, out.begin() + at), at += N - 1), ...);
  // The result holds no closing NUL, neither between the pieces nor at the end, so a piece has to
  // bring its own line break or semicolon where the next one starts a new statement.
  return out;
}

// The view points into the array it is given and copies nothing, so the array must outlive it.
// That holds for the joined steps, which are constants at namespace scope; a temporary passed here
// would leave the view dangling.
template <std::size_t N>
constexpr std::string_view as_view(const std::array<char, N>& text) {
  // The length comes from the array's type, as there is no NUL at the end to find it by.
  return {text.data(), N};
}

// Triggers and the view over the messages and read positions, dropped with those tables when
// their columns change type and made again over the new ones.
constexpr char kSenzaFrameDiUnMessaggio[] = R"(CREATE TRIGGER IF NOT EXISTS senza_frame_di_un_messaggio AFTER DELETE ON messages BEGIN
  DELETE FROM senza_frame WHERE gruppo = 0 AND riga = OLD.id;
END;
)";
// Keeps two counts per conversation: tutti, the unread rows, and fuori_registro, those of them
// missing from registro_chiamate. A row counts when it is incoming, in none of the three listed
// states, and later than fino_a_ms, taken as 0 without a row in letture. With fino_a_ms at 100, a
// row at 100 is left out and one at 101 gives 1 and 1; adding its id to registro_chiamate gives 1
// and 0. An update is split into taking out the old row and putting in the new, two sums whose
// order does not matter. A change in letture can affect many rows, so it counts again.
constexpr char kNonLettiTriggers[] = R"(CREATE TRIGGER IF NOT EXISTS non_letti_riga_nuova AFTER INSERT ON messages
WHEN NEW.outgoing = 0 AND NEW.state NOT IN ('di_sistema', 'riga_di_chiamata', 'chiamata_doppia')
  AND NEW.at_ms > COALESCE((SELECT fino_a_ms FROM letture WHERE peer_idx = NEW.peer_idx), 0) BEGIN
  INSERT INTO non_letti (peer_idx, tutti, fuori_registro)
  VALUES (NEW.peer_idx, 1, (NOT EXISTS (SELECT 1 FROM registro_chiamate WHERE id = NEW.id)))
  ON CONFLICT (peer_idx) DO UPDATE SET tutti = tutti + 1, fuori_registro = fuori_registro + excluded.fuori_registro;
END;
CREATE TRIGGER IF NOT EXISTS non_letti_riga_tolta AFTER DELETE ON messages
WHEN OLD.outgoing = 0 AND OLD.state NOT IN ('di_sistema', 'riga_di_chiamata', 'chiamata_doppia')
  AND OLD.at_ms > COALESCE((SELECT fino_a_ms FROM letture WHERE peer_idx = OLD.peer_idx), 0) BEGIN
  UPDATE non_letti SET tutti = tutti - 1,
    fuori_registro = fuori_registro - (NOT EXISTS (SELECT 1 FROM registro_chiamate WHERE id = OLD.id))
  WHERE peer_idx = OLD.peer_idx;
END;
CREATE TRIGGER IF NOT EXISTS non_letti_riga_cambiata_prima AFTER UPDATE OF peer_idx, outgoing, state, at_ms ON messages
WHEN OLD.outgoing = 0 AND OLD.state NOT IN ('di_sistema', 'riga_di_chiamata', 'chiamata_doppia')
  AND OLD.at_ms > COALESCE((SELECT fino_a_ms FROM letture WHERE peer_idx = OLD.peer_idx), 0) BEGIN
  UPDATE non_letti SET tutti = tutti - 1,
    fuori_registro = fuori_registro - (NOT EXISTS (SELECT 1 FROM registro_chiamate WHERE id = OLD.id))
  WHERE peer_idx = OLD.peer_idx;
END;
CREATE TRIGGER IF NOT EXISTS non_letti_riga_cambiata_dopo AFTER UPDATE OF peer_idx, outgoing, state, at_ms ON messages
WHEN NEW.outgoing = 0 AND NEW.state NOT IN ('di_sistema', 'riga_di_chiamata', 'chiamata_doppia')
  AND NEW.at_ms > COALESCE((SELECT fino_a_ms FROM letture WHERE peer_idx = NEW.peer_idx), 0) BEGIN
  INSERT INTO non_letti (peer_idx, tutti, fuori_registro)
  VALUES (NEW.peer_idx, 1, (NOT EXISTS (SELECT 1 FROM registro_chiamate WHERE id = NEW.id)))
  ON CONFLICT (peer_idx) DO UPDATE SET tutti = tutti + 1, fuori_registro = fuori_registro + excluded.fuori_registro;
END;
CREATE TRIGGER IF NOT EXISTS non_letti_nel_registro AFTER INSERT ON registro_chiamate
WHEN EXISTS (SELECT 1 FROM messages m WHERE m.id = NEW.id AND m.outgoing = 0 AND m.state NOT IN ('di_sistema', 'riga_di_chiamata', 'chiamata_doppia') AND m.at_ms > COALESCE((SELECT fino_a_ms FROM letture WHERE peer_idx = m.peer_idx), 0)) BEGIN
  UPDATE non_letti SET fuori_registro = fuori_registro - 1 WHERE peer_idx = (SELECT peer_idx FROM messages WHERE id = NEW.id);
END;
CREATE TRIGGER IF NOT EXISTS non_letti_fuori_dal_registro AFTER DELETE ON registro_chiamate
WHEN EXISTS (SELECT 1 FROM messages m WHERE m.id = OLD.id AND m.outgoing = 0 AND m.state NOT IN ('di_sistema', 'riga_di_chiamata', 'chiamata_doppia') AND m.at_ms > COALESCE((SELECT fino_a_ms FROM letture WHERE peer_idx = m.peer_idx), 0)) BEGIN
  UPDATE non_letti SET fuori_registro = fuori_registro + 1 WHERE peer_idx = (SELECT peer_idx FROM messages WHERE id = OLD.id);
END;
CREATE TRIGGER IF NOT EXISTS non_letti_lettura_nuova AFTER INSERT ON letture BEGIN
  INSERT INTO non_letti (peer_idx, tutti, fuori_registro)
  SELECT NEW.peer_idx, COUNT(*), COUNT(*) - COUNT(r.id) FROM messages m LEFT JOIN registro_chiamate r ON r.id = m.id
  WHERE m.peer_idx = NEW.peer_idx AND m.outgoing = 0 AND m.state NOT IN ('di_sistema', 'riga_di_chiamata', 'chiamata_doppia') AND m.at_ms > COALESCE((SELECT fino_a_ms FROM letture WHERE peer_idx = m.peer_idx), 0)
  ON CONFLICT (peer_idx) DO UPDATE SET tutti = excluded.tutti, fuori_registro = excluded.fuori_registro;
END;
CREATE TRIGGER IF NOT EXISTS non_letti_lettura_cambiata AFTER UPDATE ON letture BEGIN
  INSERT INTO non_letti (peer_idx, tutti, fuori_registro)
  SELECT OLD.peer_idx, COUNT(*), COUNT(*) - COUNT(r.id) FROM messages m LEFT JOIN registro_chiamate r ON r.id = m.id
  WHERE m.peer_idx = OLD.peer_idx AND m.outgoing = 0 AND m.state NOT IN ('di_sistema', 'riga_di_chiamata', 'chiamata_doppia') AND m.at_ms > COALESCE((SELECT fino_a_ms FROM letture WHERE peer_idx = m.peer_idx), 0)
  ON CONFLICT (peer_idx) DO UPDATE SET tutti = excluded.tutti, fuori_registro = excluded.fuori_registro;
  INSERT INTO non_letti (peer_idx, tutti, fuori_registro)
  SELECT NEW.peer_idx, COUNT(*), COUNT(*) - COUNT(r.id) FROM messages m LEFT JOIN registro_chiamate r ON r.id = m.id
  WHERE m.peer_idx = NEW.peer_idx AND m.outgoing = 0 AND m.state NOT IN ('di_sistema', 'riga_di_chiamata', 'chiamata_doppia') AND m.at_ms > COALESCE((SELECT fino_a_ms FROM letture WHERE peer_idx = m.peer_idx), 0)
  ON CONFLICT (peer_idx) DO UPDATE SET tutti = excluded.tutti, fuori_registro = excluded.fuori_registro;
END;
CREATE TRIGGER IF NOT EXISTS non_letti_lettura_tolta AFTER DELETE ON letture BEGIN
  INSERT INTO non_letti (peer_idx, tutti, fuori_registro)
  SELECT OLD.peer_idx, COUNT(*), COUNT(*) - COUNT(r.id) FROM messages m LEFT JOIN registro_chiamate r ON r.id = m.id
  WHERE m.peer_idx = OLD.peer_idx AND m.outgoing = 0 AND m.state NOT IN ('di_sistema', 'riga_di_chiamata', 'chiamata_doppia') AND m.at_ms > COALESCE((SELECT fino_a_ms FROM letture WHERE peer_idx = m.peer_idx), 0)
  ON CONFLICT (peer_idx) DO UPDATE SET tutti = excluded.tutti, fuori_registro = excluded.fuori_registro;
END;
CREATE VIEW IF NOT EXISTS non_letti_dalle_righe AS
SELECT m.peer_idx AS peer_idx, COUNT(*) AS tutti, COUNT(*) - COUNT(r.id) AS fuori_registro
FROM messages m LEFT JOIN registro_chiamate r ON r.id = m.id
WHERE m.outgoing = 0 AND m.state NOT IN ('di_sistema', 'riga_di_chiamata', 'chiamata_doppia')
  AND m.at_ms > COALESCE((SELECT fino_a_ms FROM letture WHERE peer_idx = m.peer_idx), 0)
GROUP BY m.peer_idx;
)";

// senza_frame names a row by table and id, with gruppo 0 for messages and 1 for group_messages,
// since the two tables number their rows separately and id 7 can exist in both. Triggers remove
// the entry along with its row, and another one removes the meta entry of a deleted group row,
// such as 'chi_c_era:42' for id 42. The last two statements enter the outgoing rows that are
// 'in_invio' at the time of the upgrade. The trigger on messages is a shared piece because step 30
// drops that table and needs the same trigger on the new one.
constexpr auto kStep26 = joined(R"(CREATE TABLE IF NOT EXISTS senza_frame (
  gruppo INTEGER NOT NULL,
  riga INTEGER NOT NULL,
  PRIMARY KEY (gruppo, riga)
) WITHOUT ROWID;
)", kSenzaFrameDiUnMessaggio, R"(CREATE TRIGGER IF NOT EXISTS senza_frame_di_un_messaggio_di_gruppo AFTER DELETE ON group_messages BEGIN
  DELETE FROM senza_frame WHERE gruppo = 1 AND riga = OLD.id;
END;
CREATE TRIGGER IF NOT EXISTS chi_c_era_di_una_riga AFTER DELETE ON group_messages BEGIN
  DELETE FROM meta WHERE k = 'chi_c_era:' || OLD.id;
END;
INSERT OR IGNORE INTO senza_frame (gruppo, riga)
SELECT 0, id FROM messages WHERE outgoing = 1 AND state = 'in_invio';
INSERT OR IGNORE INTO senza_frame (gruppo, riga)
SELECT 1, id FROM group_messages WHERE outgoing = 1 AND state = 'in_invio';)");
// The triggers only follow changes made after they exist, so the last statement fills non_letti
// from the rows already stored, through the view non_letti_dalle_righe. Its WHERE true is needed
// by the grammar: without a WHERE, SQLite would read the ON after the SELECT as a join condition.
// SQLite uses the partial index messages_in_arrivo only for a query whose conditions imply the
// index's own, so the list of states has to stay the same in the index, the triggers and the view.
// A state added in one place alone would make the counts differ or leave the index unused.
constexpr auto kStep27 = joined(R"(CREATE TABLE IF NOT EXISTS registro_chiamate (
  id INTEGER PRIMARY KEY,
  non_vista INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS non_letti (
  peer_idx TEXT PRIMARY KEY,
  tutti INTEGER NOT NULL,
  fuori_registro INTEGER NOT NULL
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS messages_in_arrivo ON messages (peer_idx, at_ms)
WHERE outgoing = 0 AND state NOT IN ('di_sistema', 'riga_di_chiamata', 'chiamata_doppia');
)", kNonLettiTriggers, R"(INSERT INTO non_letti (peer_idx, tutti, fuori_registro)
SELECT peer_idx, tutti, fuori_registro FROM non_letti_dalle_righe WHERE true
ON CONFLICT (peer_idx) DO UPDATE SET tutti = excluded.tutti, fuori_registro = excluded.fuori_registro;)");

// Every blind index held in hex (the counterpart's, the key slots', the seen envelopes') becomes
// its 32 bytes: each table is made again with BLOB columns and its rows copied through
// indice_binario, which leaves alone a value that is not such hex.
constexpr char kIndiciBinari[] = R"(DROP VIEW IF EXISTS non_letti_dalle_righe;
DROP TRIGGER IF EXISTS senza_frame_di_un_messaggio;
DROP TRIGGER IF EXISTS non_letti_riga_nuova;
DROP TRIGGER IF EXISTS non_letti_riga_tolta;
DROP TRIGGER IF EXISTS non_letti_riga_cambiata_prima;
DROP TRIGGER IF EXISTS non_letti_riga_cambiata_dopo;
DROP TRIGGER IF EXISTS non_letti_nel_registro;
DROP TRIGGER IF EXISTS non_letti_fuori_dal_registro;
DROP TRIGGER IF EXISTS non_letti_lettura_nuova;
DROP TRIGGER IF EXISTS non_letti_lettura_cambiata;
DROP TRIGGER IF EXISTS non_letti_lettura_tolta;
CREATE TABLE key_slots_binario (
  scope_idx BLOB PRIMARY KEY,
  parent_idx BLOB,
  wrapped BLOB NOT NULL
);
INSERT INTO key_slots_binario (scope_idx, parent_idx, wrapped)
SELECT indice_binario(scope_idx), indice_binario(parent_idx), wrapped FROM key_slots;
DROP TABLE key_slots;
ALTER TABLE key_slots_binario RENAME TO key_slots;
CREATE TABLE sessions_binario (
  peer_idx BLOB NOT NULL,
  device_id TEXT NOT NULL,
  sealed BLOB NOT NULL,
  updated_at_ms INTEGER NOT NULL,
  PRIMARY KEY (peer_idx, device_id)
);
INSERT INTO sessions_binario (peer_idx, device_id, sealed, updated_at_ms)
SELECT indice_binario(peer_idx), device_id, sealed, updated_at_ms FROM sessions;
DROP TABLE sessions;
ALTER TABLE sessions_binario RENAME TO sessions;
CREATE TABLE reactions_binario (
  peer_idx BLOB NOT NULL,
  msg_uid TEXT NOT NULL,
  who TEXT NOT NULL,
  sealed BLOB NOT NULL,
  at_ms INTEGER NOT NULL,
  PRIMARY KEY (peer_idx, msg_uid, who)
);
INSERT INTO reactions_binario (peer_idx, msg_uid, who, sealed, at_ms)
SELECT indice_binario(peer_idx), msg_uid, who, sealed, at_ms FROM reactions;
DROP TABLE reactions;
ALTER TABLE reactions_binario RENAME TO reactions;
CREATE TABLE messages_binario (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  peer_idx BLOB NOT NULL,
  outgoing INTEGER NOT NULL,
  sealed_body BLOB NOT NULL,
  at_ms INTEGER NOT NULL,
  state TEXT NOT NULL,
  expires_at INTEGER,
  trascrizione BLOB,
  uid_idx BLOB
);
INSERT INTO messages_binario (id, peer_idx, outgoing, sealed_body, at_ms, state, expires_at, trascrizione, uid_idx)
SELECT id, indice_binario(peer_idx), outgoing, sealed_body, at_ms, state, expires_at, trascrizione, uid_idx FROM messages;
DELETE FROM sqlite_sequence WHERE name = 'messages_binario';
INSERT INTO sqlite_sequence (name, seq) SELECT 'messages_binario', seq FROM sqlite_sequence WHERE name = 'messages';
DROP TABLE messages;
ALTER TABLE messages_binario RENAME TO messages;
CREATE INDEX messages_peer ON messages (peer_idx, at_ms);
CREATE INDEX messages_scadenza ON messages (expires_at) WHERE expires_at IS NOT NULL;
CREATE INDEX messages_in_invio ON messages (id) WHERE outgoing = 1 AND state = 'in_invio';
CREATE INDEX messages_in_arrivo ON messages (peer_idx, at_ms, outgoing, state)
WHERE outgoing = 0 AND state NOT IN ('di_sistema', 'riga_di_chiamata', 'chiamata_doppia');
CREATE INDEX messages_uid_in_arrivo ON messages (uid_idx)
WHERE outgoing = 0 AND uid_idx IS NOT NULL;
CREATE INDEX messages_in_arrivo_per_riga ON messages (peer_idx) WHERE outgoing = 0;
CREATE TABLE device_lists_binario (
  peer_idx BLOB PRIMARY KEY,
  sealed BLOB NOT NULL
);
INSERT INTO device_lists_binario (peer_idx, sealed) SELECT indice_binario(peer_idx), sealed FROM device_lists;
DROP TABLE device_lists;
ALTER TABLE device_lists_binario RENAME TO device_lists;
CREATE TABLE contacts_binario (
  peer_idx BLOB PRIMARY KEY,
  sealed BLOB NOT NULL,
  added_at_ms INTEGER NOT NULL
);
INSERT INTO contacts_binario (peer_idx, sealed, added_at_ms)
SELECT indice_binario(peer_idx), sealed, added_at_ms FROM contacts;
DROP TABLE contacts;
ALTER TABLE contacts_binario RENAME TO contacts;
CREATE TABLE peer_access_keys_binario (
  peer_idx BLOB PRIMARY KEY,
  sealed BLOB NOT NULL,
  at_ms INTEGER NOT NULL,
  dedicata INTEGER NOT NULL DEFAULT 0
);
INSERT INTO peer_access_keys_binario (peer_idx, sealed, at_ms, dedicata)
SELECT indice_binario(peer_idx), sealed, at_ms, dedicata FROM peer_access_keys;
DROP TABLE peer_access_keys;
ALTER TABLE peer_access_keys_binario RENAME TO peer_access_keys;
CREATE TABLE conversation_timers_binario (
  peer_idx BLOB PRIMARY KEY,
  seconds INTEGER NOT NULL,
  at_ms INTEGER NOT NULL
);
INSERT INTO conversation_timers_binario (peer_idx, seconds, at_ms)
SELECT indice_binario(peer_idx), seconds, at_ms FROM conversation_timers;
DROP TABLE conversation_timers;
ALTER TABLE conversation_timers_binario RENAME TO conversation_timers;
CREATE TABLE read_marks_binario (
  peer_idx BLOB NOT NULL,
  msg_uid TEXT NOT NULL,
  at_ms INTEGER NOT NULL,
  PRIMARY KEY (peer_idx, msg_uid)
);
INSERT INTO read_marks_binario (peer_idx, msg_uid, at_ms) SELECT indice_binario(peer_idx), msg_uid, at_ms FROM read_marks;
DROP TABLE read_marks;
ALTER TABLE read_marks_binario RENAME TO read_marks;
CREATE TABLE letture_binario (
  peer_idx BLOB PRIMARY KEY,
  fino_a_ms INTEGER NOT NULL
);
INSERT INTO letture_binario (peer_idx, fino_a_ms) SELECT indice_binario(peer_idx), fino_a_ms FROM letture;
DROP TABLE letture;
ALTER TABLE letture_binario RENAME TO letture;
CREATE TABLE niente_schermate_binario (
  peer_idx BLOB PRIMARY KEY,
  mio INTEGER NOT NULL DEFAULT 0,
  suo INTEGER NOT NULL DEFAULT 0,
  at_ms INTEGER NOT NULL
);
INSERT INTO niente_schermate_binario (peer_idx, mio, suo, at_ms)
SELECT indice_binario(peer_idx), mio, suo, at_ms FROM niente_schermate;
DROP TABLE niente_schermate;
ALTER TABLE niente_schermate_binario RENAME TO niente_schermate;
CREATE TABLE drafts_binario (
  peer_idx BLOB PRIMARY KEY,
  sealed BLOB NOT NULL,
  at_ms INTEGER NOT NULL
);
INSERT INTO drafts_binario (peer_idx, sealed, at_ms) SELECT indice_binario(peer_idx), sealed, at_ms FROM drafts;
DROP TABLE drafts;
ALTER TABLE drafts_binario RENAME TO drafts;
CREATE TABLE conversazioni_azzerate_binario (
  peer_idx BLOB PRIMARY KEY,
  quando_ms INTEGER NOT NULL
);
INSERT INTO conversazioni_azzerate_binario (peer_idx, quando_ms)
SELECT indice_binario(peer_idx), quando_ms FROM conversazioni_azzerate;
DROP TABLE conversazioni_azzerate;
ALTER TABLE conversazioni_azzerate_binario RENAME TO conversazioni_azzerate;
CREATE TABLE peer_access_dal_messaggio_binario (
  peer_idx BLOB PRIMARY KEY
);
INSERT INTO peer_access_dal_messaggio_binario (peer_idx) SELECT indice_binario(peer_idx) FROM peer_access_dal_messaggio;
DROP TABLE peer_access_dal_messaggio;
ALTER TABLE peer_access_dal_messaggio_binario RENAME TO peer_access_dal_messaggio;
CREATE TABLE recisi_binario (
  peer_idx BLOB PRIMARY KEY,
  dal_ms INTEGER NOT NULL,
  deciso_at_ms INTEGER NOT NULL,
  distrutto INTEGER NOT NULL DEFAULT 0,
  chi BLOB NOT NULL,
  prima BLOB
);
INSERT INTO recisi_binario (peer_idx, dal_ms, deciso_at_ms, distrutto, chi, prima)
SELECT indice_binario(peer_idx), dal_ms, deciso_at_ms, distrutto, chi, prima FROM recisi;
DROP TABLE recisi;
ALTER TABLE recisi_binario RENAME TO recisi;
CREATE TABLE buste_viste_binario (
  impronta BLOB PRIMARY KEY,
  at_ms INTEGER NOT NULL
) WITHOUT ROWID;
INSERT INTO buste_viste_binario (impronta, at_ms) SELECT indice_binario(impronta), at_ms FROM buste_viste;
DROP TABLE buste_viste;
ALTER TABLE buste_viste_binario RENAME TO buste_viste;
CREATE INDEX buste_viste_per_istante ON buste_viste (at_ms);
CREATE TABLE non_letti_binario (
  peer_idx BLOB PRIMARY KEY,
  tutti INTEGER NOT NULL,
  fuori_registro INTEGER NOT NULL
) WITHOUT ROWID;
INSERT INTO non_letti_binario (peer_idx, tutti, fuori_registro)
SELECT indice_binario(peer_idx), tutti, fuori_registro FROM non_letti;
DROP TABLE non_letti;
ALTER TABLE non_letti_binario RENAME TO non_letti;
)";
// The view and triggers are dropped before the tables because renaming a table makes SQLite go
// through the views and triggers of the schema, and one that names a missing table can make it
// fail. They come back last, over the finished tables. Those tables have to change together, since
// a BLOB never equals the TEXT of its hex and the triggers compare peer_idx across them. The
// sqlite_sequence lines carry over the highest id ever given: with seq at 90 and 80 the highest
// row left, the next message gets 91, not an id that was already used.
constexpr auto kStep30 = joined(kIndiciBinari, kSenzaFrameDiUnMessaggio, kNonLettiTriggers);

// Versions rise by one from 1 to 33, and migrate_schema relies on that order: it takes the last
// entry as the newest and skips by number. A change to an old step reaches only stores that have
// not passed it, so a new form of a table needs a new entry at the end. Many steps cannot run
// twice, such as those that add a column. Some leave x'01' under a key in meta in place of
// converting rows, and do so only where older data exists. A new store runs the whole list too,
// including step 23, which leaves a VACUUM owed.
constexpr std::array<Migration, 33> kSteps{{
    {"schema iniziale",
     R"(CREATE TABLE IF NOT EXISTS key_slots (
  scope_idx TEXT PRIMARY KEY,
  parent_idx TEXT,
  wrapped BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS meta (
  k TEXT PRIMARY KEY,
  v BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions (
  peer_idx TEXT NOT NULL,
  device_id TEXT NOT NULL,
  sealed BLOB NOT NULL,
  updated_at_ms INTEGER NOT NULL,
  PRIMARY KEY (peer_idx, device_id)
);
CREATE TABLE IF NOT EXISTS reactions (
  peer_idx TEXT NOT NULL,
  msg_uid TEXT NOT NULL,
  who TEXT NOT NULL,
  sealed BLOB NOT NULL,
  at_ms INTEGER NOT NULL,
  PRIMARY KEY (peer_idx, msg_uid, who)
);
CREATE TABLE IF NOT EXISTS prekey_secrets (
  kind TEXT NOT NULL,
  prekey_id INTEGER NOT NULL,
  sealed BLOB NOT NULL,
  PRIMARY KEY (kind, prekey_id)
);
CREATE TABLE IF NOT EXISTS messages (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  peer_idx TEXT NOT NULL,
  outgoing INTEGER NOT NULL,
  sealed_body BLOB NOT NULL,
  at_ms INTEGER NOT NULL,
  state TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS messages_peer ON messages (peer_idx, at_ms);
CREATE TABLE IF NOT EXISTS device_lists (
  peer_idx TEXT PRIMARY KEY,
  sealed BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS seen_policies (
  realm TEXT PRIMARY KEY,
  sealed BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS mls_state (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  sealed BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS groups (
  group_id TEXT PRIMARY KEY,
  sealed BLOB NOT NULL,
  updated_at_ms INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS group_messages (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  group_id TEXT NOT NULL,
  outgoing INTEGER NOT NULL,
  sealed BLOB NOT NULL,
  at_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS group_messages_group ON group_messages (group_id, at_ms);
CREATE TABLE IF NOT EXISTS kt_checkpoint (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  size INTEGER NOT NULL,
  root TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS contacts (
  peer_idx TEXT PRIMARY KEY,
  sealed BLOB NOT NULL,
  added_at_ms INTEGER NOT NULL
);)",
     1},
    {"coda di uscita",
     R"(CREATE TABLE IF NOT EXISTS outbox (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  sealed BLOB NOT NULL,
  created_at INTEGER NOT NULL
);)",
     2},
    {"chiavi d'accesso delle controparti",
     R"(CREATE TABLE IF NOT EXISTS peer_access_keys (
  peer_idx TEXT PRIMARY KEY,
  sealed BLOB NOT NULL,
  at_ms INTEGER NOT NULL
);)",
     3},
    {"scomparsa dei messaggi e ricevute di lettura",
     R"(ALTER TABLE messages ADD COLUMN expires_at INTEGER;
CREATE INDEX IF NOT EXISTS messages_scadenza ON messages (expires_at) WHERE expires_at IS NOT NULL;
CREATE TABLE IF NOT EXISTS conversation_timers (
  peer_idx TEXT PRIMARY KEY,
  seconds INTEGER NOT NULL,
  at_ms INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS read_marks (
  peer_idx TEXT NOT NULL,
  msg_uid TEXT NOT NULL,
  at_ms INTEGER NOT NULL,
  PRIMARY KEY (peer_idx, msg_uid)
);)",
     4},
    {"fin dove si e letto, per conversazione",
     R"(CREATE TABLE IF NOT EXISTS letture (
  peer_idx TEXT PRIMARY KEY,
  fino_a_ms INTEGER NOT NULL
);)",
     5},
    {"reazioni ai messaggi di gruppo",
     R"(CREATE TABLE IF NOT EXISTS group_reactions (
  group_id TEXT NOT NULL,
  msg_uid TEXT NOT NULL,
  who TEXT NOT NULL,
  sealed BLOB NOT NULL,
  at_ms INTEGER NOT NULL,
  PRIMARY KEY (group_id, msg_uid, who)
);
CREATE INDEX IF NOT EXISTS group_reactions_msg ON group_reactions (group_id, msg_uid);)",
     6},
    {"voti ai sondaggi di gruppo",
     R"(CREATE TABLE IF NOT EXISTS group_votes (
  group_id TEXT NOT NULL,
  msg_uid TEXT NOT NULL,
  who TEXT NOT NULL,
  sealed BLOB NOT NULL,
  at_ms INTEGER NOT NULL,
  PRIMARY KEY (group_id, msg_uid, who)
);
CREATE INDEX IF NOT EXISTS group_votes_msg ON group_votes (group_id, msg_uid);)",
     7},
    {"la raccolta di sticker",
     R"(CREATE TABLE IF NOT EXISTS stickers (
  id TEXT PRIMARY KEY,
  sealed BLOB NOT NULL,
  at_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS stickers_eta ON stickers (at_ms);)",
     8},
    {"la protezione dalle schermate",
     R"(CREATE TABLE IF NOT EXISTS niente_schermate (
  peer_idx TEXT PRIMARY KEY,
  mio INTEGER NOT NULL DEFAULT 0,
  suo INTEGER NOT NULL DEFAULT 0,
  at_ms INTEGER NOT NULL
);)",
     9},
    {"stato dei messaggi di gruppo",
     "ALTER TABLE group_messages ADD COLUMN state TEXT NOT NULL DEFAULT 'inviato';", 10},
    {"bozze non inviate",
     R"(CREATE TABLE IF NOT EXISTS drafts (
  peer_idx TEXT PRIMARY KEY,
  sealed BLOB NOT NULL,
  at_ms INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS group_drafts (
  group_id TEXT PRIMARY KEY,
  sealed BLOB NOT NULL,
  at_ms INTEGER NOT NULL
);)",
     11},
    {"messaggi a termine nei gruppi",
     R"(ALTER TABLE group_messages ADD COLUMN expires_at INTEGER;
CREATE INDEX IF NOT EXISTS group_messages_scadenza ON group_messages (expires_at) WHERE expires_at IS NOT NULL;
CREATE TABLE IF NOT EXISTS group_timers (
  group_id TEXT PRIMARY KEY,
  seconds INTEGER NOT NULL,
  at_ms INTEGER NOT NULL
);)",
     12},
    {"la chiave d'account impegnata in locale",
     R"(INSERT OR IGNORE INTO meta (k, v)
SELECT 'chiave_account_da_impegnare', x'01' FROM meta WHERE k = 'identity';)",
     13},
    {"i tentativi della coda di uscita, sul disco",
     "ALTER TABLE outbox ADD COLUMN tentativi INTEGER NOT NULL DEFAULT 0;", 14},
    {"il testo di un vocale, trascritto dal telefono",
     R"(ALTER TABLE messages ADD COLUMN trascrizione BLOB;
ALTER TABLE group_messages ADD COLUMN trascrizione BLOB;)",
     15},
    {"il canale dedicato che un invito porta con se",
     "ALTER TABLE peer_access_keys ADD COLUMN dedicata INTEGER NOT NULL DEFAULT 0;", 16},
    {"chi ha reagito e chi ha votato, dietro l'indice cieco",
     R"(INSERT OR REPLACE INTO meta (k, v)
SELECT 'chi_da_indicizzare', x'01'
WHERE EXISTS (SELECT 1 FROM reactions)
OR EXISTS (SELECT 1 FROM group_reactions)
OR EXISTS (SELECT 1 FROM group_votes);)",
     17},
    {"i segnaposto vecchi, larghi tre byte, si riscrivono dall'indirizzo",
     R"(INSERT OR REPLACE INTO meta (k, v)
SELECT 'segnaposto_da_allargare', x'01'
WHERE EXISTS (SELECT 1 FROM contacts);)",
     18},
    {"ogni gruppo sotto una chiave sua, da distruggere",
     R"(INSERT OR REPLACE INTO meta (k, v)
SELECT 'gruppi_da_risigillare', x'01'
WHERE EXISTS (SELECT 1 FROM groups)
OR EXISTS (SELECT 1 FROM group_messages)
OR EXISTS (SELECT 1 FROM group_reactions)
OR EXISTS (SELECT 1 FROM group_votes)
OR EXISTS (SELECT 1 FROM group_drafts);)",
     19},
    {"chi c'era prima deve ancora scegliersi un nome mostrato",
     R"(INSERT OR IGNORE INTO meta (k, v)
SELECT 'profilo_da_scegliere', x'01' FROM meta WHERE k = 'identity';)",
     20},
    {"la lapide di una conversazione azzerata, dietro l'indice cieco",
     R"(CREATE TABLE IF NOT EXISTS conversazioni_azzerate (
  peer_idx TEXT PRIMARY KEY,
  quando_ms INTEGER NOT NULL
);)",
     21},
    {"da dove viene la chiave d'accesso di una controparte: da un suo messaggio o no",
     R"(CREATE TABLE IF NOT EXISTS peer_access_dal_messaggio (
  peer_idx TEXT PRIMARY KEY
);)",
     22},
    {"pulizia differibile del magazzino e bonifica delle pagine legacy",
     R"(CREATE TABLE store_maintenance (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  token TEXT NOT NULL,
  vacuum INTEGER NOT NULL CHECK (vacuum IN (0, 1))
);
INSERT INTO store_maintenance (id, token, vacuum) VALUES (1, 'legacy', 1);)",
     23},
    {"i contatti recisi, dietro l'indice cieco",
     R"(CREATE TABLE IF NOT EXISTS recisi (
  peer_idx TEXT PRIMARY KEY,
  dal_ms INTEGER NOT NULL,
  deciso_at_ms INTEGER NOT NULL,
  distrutto INTEGER NOT NULL DEFAULT 0,
  chi BLOB NOT NULL,
  prima BLOB
);)",
     24},
    {"le buste gia' trattate, per riconoscerne le copie",
     R"(CREATE TABLE IF NOT EXISTS buste_viste (
  impronta TEXT PRIMARY KEY,
  at_ms INTEGER NOT NULL
) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS buste_viste_per_istante ON buste_viste (at_ms);
INSERT OR IGNORE INTO buste_viste (impronta, at_ms)
VALUES ('dal', CAST(strftime('%s', 'now') AS INTEGER) * 1000);)",
     25},
    {"le righe in coda di cui non e' ancora uscita nessuna copia", as_view(kStep26), 26},
    {"i non letti di ogni conversazione, contati da chi scrive le righe", as_view(kStep27), 27},
    {"all'apertura, le righe che si stavano consegnando e i non letti letti dai soli indici",
     R"(CREATE INDEX IF NOT EXISTS messages_in_invio ON messages (id) WHERE outgoing = 1 AND state = 'in_invio';
CREATE INDEX IF NOT EXISTS group_messages_in_invio ON group_messages (id) WHERE outgoing = 1 AND state = 'in_invio';
DROP INDEX IF EXISTS messages_in_arrivo;
CREATE INDEX messages_in_arrivo ON messages (peer_idx, at_ms, outgoing, state)
WHERE outgoing = 0 AND state NOT IN ('di_sistema', 'riga_di_chiamata', 'chiamata_doppia');)",
     28},
    {"l'uid di ogni riga dietro l'indice cieco, per riconoscere un messaggio arrivato due volte",
     R"(ALTER TABLE messages ADD COLUMN uid_idx BLOB;
CREATE INDEX IF NOT EXISTS messages_uid_in_arrivo ON messages (uid_idx)
WHERE outgoing = 0 AND uid_idx IS NOT NULL;
CREATE INDEX IF NOT EXISTS messages_in_arrivo_per_riga ON messages (peer_idx) WHERE outgoing = 0;
INSERT OR IGNORE INTO meta (k, v) SELECT 'uid_da_indicizzare', x'01' WHERE EXISTS (SELECT 1 FROM messages);)",
     29},
    {"gli indici ciechi nei loro 32 byte, non nella loro scrittura esadecimale", as_view(kStep30), 30},
    {"le chiavi KEM di ogni sessione a parte, riscritte solo quando cambiano",
     R"(CREATE TABLE IF NOT EXISTS session_kem_keys (
  peer_idx BLOB NOT NULL,
  device_id TEXT NOT NULL,
  sealed BLOB NOT NULL,
  PRIMARY KEY (peer_idx, device_id),
  FOREIGN KEY (peer_idx, device_id) REFERENCES sessions (peer_idx, device_id) ON DELETE CASCADE
);)",
     31},
    {"le righe in coda lette dal loro indice, non da tutte le righe",
     R"(CREATE INDEX IF NOT EXISTS messages_in_coda ON messages (id) WHERE outgoing = 1 AND state = 'in_coda';
CREATE INDEX IF NOT EXISTS group_messages_in_coda ON group_messages (id) WHERE outgoing = 1 AND state = 'in_coda';)",
     32},
    {"l'annuncio ancora dovuto di un messaggio arrivato, nella sua riga",
     R"(ALTER TABLE messages ADD COLUMN da_annunciare BLOB;
ALTER TABLE group_messages ADD COLUMN da_annunciare INTEGER;
CREATE INDEX IF NOT EXISTS messages_da_annunciare ON messages (id) WHERE da_annunciare IS NOT NULL;
CREATE INDEX IF NOT EXISTS group_messages_da_annunciare ON group_messages (id) WHERE da_annunciare IS NOT NULL;
INSERT OR IGNORE INTO meta (k, v) SELECT 'annunci_da_spostare', x'01'
WHERE EXISTS (SELECT 1 FROM meta WHERE substr(k, 1, 13) = 'da_annunciare');)",
     33},
}};

// A blind index written as 64 lower-case hex digits, as the store wrote them, becomes its 32
// bytes; any other value comes back as it was.
void indice_binario(sqlite3_context* context, int, sqlite3_value** args) {
  // Two digits for each byte: 64 for an index of 32. Anything else takes the way out below with
  // its type and content unchanged, which the copy in step 30 depends on. The NULL parent_idx of a
  // key slot stays NULL, and the row 'dal' that step 25 put in buste_viste keeps its text.
  constexpr std::size_t kHexDigits = 2 * IndiceCieco::kSize;
  auto* value = args[0];
  // The type is asked first because sqlite3_value_text would turn a BLOB or a number into text,
  // and an index that is already binary must pass as it is. A null pointer from here sends the
  // value down the unchanged path.
  const auto* text = sqlite3_value_type(value) == SQLITE_TEXT ? sqlite3_value_text(value) : nullptr;
  // Gives 0 to 9 for '0' to '9' and 10 to 15 for 'a' to 'f', so 'c' is 12. Upper-case letters give
  // -1 like any other character, so an index written with them is not converted.
  auto digit = [](unsigned char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
  // The order of the tests matters: the length is checked before all_of reads 64 characters, so a
  // shorter text is not read past its end. sqlite3_value_bytes comes after sqlite3_value_text, and
  // so counts the bytes of the UTF-8 text that was just fetched.
  if (!text || static_cast<std::size_t>(sqlite3_value_bytes(value)) != kHexDigits ||
      !std::all_of(text, text + kHexDigits, [&](unsigned char c) { return digit(c) >= 0; })) {
    // Hands back the argument itself, so a NULL, a BLOB or a text of another shape reaches the new
    // table with the type it had. A BLOB column does not convert what is stored in it.
    sqlite3_result_value(context, value);
    return;
  }
  std::array<std::uint8_t, IndiceCieco::kSize> bytes{};
  // The first digit of a pair is the high half of the byte: "3f" gives 3 << 4 | 15, which is 63.
  // The test above has ruled out -1, so neither half can be negative.
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(digit(text[2 * i]) << 4 | digit(text[2 * i + 1]));
  // SQLITE_TRANSIENT makes SQLite take its own copy before the call returns. The bytes live in a
  // local array, so a static result would point at memory that is gone when the row is written.
  sqlite3_result_blob(context, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

// A function made this way belongs to the connection and is not stored in the database. Each
// connection that migrates therefore has to register it again, and without it step 30 would fail
// with an unknown function. Registering it twice on one connection replaces the first with the
// same one.
Result<void> register_step_functions(Connection& connection) {
  // Deterministic tells SQLite that equal arguments give equal results, which holds because the
  // function reads nothing but its argument. Innocuous says it has no side effects and gives away
  // nothing beyond that argument.
  constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  // Takes exactly one argument. Only the scalar callback is set; the two null pointers after it
  // are the step and final callbacks of an aggregate, and the last is a destructor for user data,
  // of which there is none.
  if (sqlite3_create_function_v2(connection.handle(), "indice_binario", 1, kFlags, nullptr, indice_binario, nullptr,
                                 nullptr, nullptr) != SQLITE_OK)
    return std::unexpected(database_error(connection.handle()));
  return {};
}

}  // namespace

// The same table as at the start of step 27, offered as a statement of its own. With IF NOT EXISTS
// in both places, whichever runs first decides the columns and the other does nothing, so the two
// texts have to stay alike. A column added here alone would be missing from a store that had
// already passed step 27.
const std::string_view kRegistroChiamateSql = R"(CREATE TABLE IF NOT EXISTS registro_chiamate (
  id INTEGER PRIMARY KEY,
  non_vista INTEGER NOT NULL DEFAULT 0
);)";

// The span covers a constant with static storage, so a caller can keep it for as long as the
// program runs.
std::span<const Migration> schema_steps() { return kSteps; }

// user_version is a number in the header of the database file, and SQLite leaves it at 0 until it
// is set. A new file therefore reads as 0, below the first step, and gets them all. Being part of
// the file, it is also committed or rolled back with the transaction that changes it.
Result<std::int64_t> schema_version(Connection& connection) {
  QV_TRY(auto stmt, connection.prepare("PRAGMA user_version"));
  QV_TRY_VOID(stmt.require_row());
  return stmt.i64(0);
}

// Takes the list as an argument, so it works for any list whose versions rise; with one in another
// order, the check for a newer store and the resume point would both be wrong. Each step commits
// by itself. If a store at 25 fails in step 27, it stays at 26 with that step's tables complete,
// and the next call starts at 27. The caller must have no transaction open, since SQLite does not
// nest BEGIN.
Result<void> migrate_schema(Connection& connection, std::span<const Migration> steps) {
  QV_TRY(auto current, schema_version(connection));
  // The last entry stands for the highest version. An empty list counts as 0, so it accepts a new
  // file and refuses any store that has already been migrated.
  std::int64_t known = steps.empty() ? 0 : steps.back().version;
  // A store at 34 met by a list that ends at 33 is turned away before anything is written, because
  // the statements here know nothing of what step 34 changed. Equal versions pass, and the loop
  // then skips every step.
  if (current > known) return std::unexpected(StoreError::schema_too_new(current, known));

  // Done once before the loop, and only when there is a step to run, so opening a store that is up
  // to date costs just the version read.
  if (current < known) QV_TRY_VOID(register_step_functions(connection));
  for (const auto& step : steps) {
    // current is read once and not moved forward in the loop. That is enough to skip what was done
    // before this call; the check inside the transaction deals with what has been done since.
    if (step.version <= current) continue;
    // IMMEDIATE takes the write lock at once. From here no other connection can change the version
    // between the check and the step, which a plain BEGIN would allow until the first write. If
    // the lock is not granted, the call returns here with no transaction open.
    QV_TRY_VOID(connection.exec("BEGIN IMMEDIATE"));
    // The steps sit in a lambda so that an early return from QV_TRY leaves only the lambda.
    // Returning straight from the function would skip the rollback below and leave the transaction
    // open on the connection.
    auto applied = [&]() -> Result<void> {
      QV_TRY(auto inside, schema_version(connection));
      // Another connection may have applied this step after current was read. Running it again
      // would fail on an ALTER TABLE that adds an existing column, so this counts as success. It
      // returns without a COMMIT, and the rollback below closes the transaction, in which nothing
      // was written.
      if (inside >= step.version) return {};
      QV_TRY_VOID(connection.exec(step.sql));
      QV_TRY_VOID(connection.exec(fmt::format("PRAGMA user_version = {}", step.version)));
      return connection.exec("COMMIT");
    }();
    // After a COMMIT the connection is back in autocommit and nothing is done. SQLite also rolls
    // back by itself on some errors, such as a full disk, and a second ROLLBACK would then fail.
    // The result is dropped so that the error of the step, not that of the rollback, is the one
    // returned.
    if (!connection.autocommit()) (void)connection.exec("ROLLBACK");
    // Stops at the first failure, since later steps build on the tables of the earlier ones: step
    // 28 remakes an index that step 27 created, and step 31 refers to the sessions table as step
    // 30 leaves it.
    if (!applied) return applied;
  }
  return {};
}

}  // namespace qv::store
