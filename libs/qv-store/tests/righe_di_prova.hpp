/*
 * Builds message records, seals them as JSON under their conversation's key and inserts them
 * straight into the message tables. Tests either describe a row with plain fields and let a helper
 * build the record, or pass a complete record; both paths end in the same sealing insert, which
 * returns the row id. The other helpers make the parts that go into a record, read a row's state
 * back, and count the work SQLite does on a connection.
 */
#pragma once
// Message rows written the way the message store writes them, for tests of what reads them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "magazzino_di_prova.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/messaggi/sealed_group_message.hpp"
#include "qv/protocol/messaggi/sealed_message.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/sealed_blob.hpp"

namespace qv::store::test {

inline constexpr std::string_view kAnna = "realm:PUBLIC/aci:11111111-1111-4111-8111-111111111111";
inline constexpr std::string_view kBruno = "realm:PUBLIC/aci:22222222-2222-4222-8222-222222222222";

// Throws on text that does not parse, so a mistyped address stops the test at once instead of
// travelling on as an empty value.
inline protocol::IdentityAddress address(std::string_view text) {
  auto parsed = protocol::parse_address(text);
  if (!parsed) throw std::runtime_error("indirizzo non valido");
  return *parsed;
}

// Only the id varies, so two references made here differ just by it.
inline protocol::AttachmentRef allegato(std::string id) {
  protocol::AttachmentRef ref;
  ref.id = std::move(id);
  ref.key = std::string(64, '0');
  ref.mime = "image/jpeg";
  ref.filename = "foto.jpg";
  return ref;
}

inline protocol::AVista a_vista(std::uint8_t visioni, std::uint8_t rimaste, bool mia = false) {
  protocol::AVista v;
  v.visioni = visioni;
  v.rimaste = rimaste;
  v.mia = mia;
  return v;
}

// The defaults describe an outgoing text, so a test sets only what it is about. Direct rows use
// all the fields; group rows take only direction, state, time, uid and attachment.
struct Riga {
  bool outgoing = true;
  // A view, not a copy: the text behind it must live until the row is inserted.
  std::string_view state = "in_coda";
  std::int64_t at_ms = 1000;
  std::string uid = {};
  std::optional<protocol::AttachmentRef> attachment = {};
  std::string body = "ciao";
  std::optional<protocol::MessageBody> speciale = {};
  std::optional<protocol::RigaDiSistema> sistema = {};
  bool deleted = false;
  bool forwarded = false;
};

// A row holding exactly the given record, sealed under the scope's key.
template <class Message>
std::int64_t insert_sealed_row(Store& store, std::string_view sql, const KeyScope& scope, const ChiaveDelleRighe& filed_under,
                               const Message& m, bool outgoing, std::string_view state, std::int64_t at_ms) {
  // The scope's key is created on first use and found again afterwards, so later rows of the same
  // conversation open with the same key.
  auto key = must(scope_key_get_or_create(store, scope));
  auto sealed = seal_blob(key.expose(), as_bytes(protocol::json::to_json(m)));
  auto stmt = must(store.connection().prepare(sql));
  // Binds by position, so the statement passed in must take, in this order, the filing key,
  // direction, sealed record, time and state.
  stmt.bind_all(filed_under, outgoing ? 1 : 0, sealed, at_ms, state);
  must(stmt.run());
  return store.connection().last_insert_rowid();
}

// The peer appears in two forms: its address names the key scope, while the row is filed under an
// index derived from it.
inline std::int64_t insert_sealed_message(Store& store, std::string_view peer, const protocol::SealedMessage& m,
                                          bool outgoing, std::string_view state = "in_coda", std::int64_t at_ms = 1000) {
  auto id = insert_sealed_row(store, "INSERT INTO messages (peer_idx, outgoing, sealed_body, at_ms, state) VALUES (?1, ?2, ?3, ?4, ?5)",
                              KeyScope::peer(peer), peer_idx_of(store, peer), m, outgoing, state, at_ms);
  // The uid's index, as the store writes it beside every row.
  auto stmt = must(store.connection().prepare("UPDATE messages SET uid_idx = ?1 WHERE id = ?2"));
  // A separate update by row id, because the shared insert has no place for this column. It runs
  // for an empty uid too.
  must(stmt.bind_all(uid_idx_of(store, m.uid), id).run());
  return id;
}

inline std::int64_t insert_sealed_group_message(Store& store, std::string_view group_id,
                                                const protocol::SealedGroupMessage& m, bool outgoing,
                                                std::string_view state = "in_coda", std::int64_t at_ms = 1000) {
  // Unlike direct rows, group rows are filed under the plain group id, and no uid index is
  // written.
  return insert_sealed_row(store, "INSERT INTO group_messages (group_id, outgoing, sealed, at_ms, state) VALUES (?1, ?2, ?3, ?4, ?5)",
                           scope_gruppo(group_id), group_id, m, outgoing, state, at_ms);
}

// A text body that carries the end of a call, under `syncs` sync wrappers.
inline protocol::MessageBody fine_chiamata(std::string call_id,
                                           protocol::FineChiamata::Come come = protocol::FineChiamata::Come::SenzaRisposta,
                                           std::optional<std::uint32_t> durata_s = std::nullopt, int syncs = 0) {
  protocol::MessageBody::Text text;
  text.text = "chiamata";
  text.chiamata = protocol::FineChiamata{std::move(call_id), come, durata_s, false, true};
  protocol::MessageBody body{text};
  // Each turn puts the body built so far inside a new wrapper: with syncs = 2 the result is a sync
  // holding a sync holding the text, and with 0 it is the bare text.
  for (int i = 0; i < syncs; ++i) {
    protocol::MessageBody::Sync sync;
    sync.inner = body;
    body = protocol::MessageBody{sync};
  }
  return body;
}

inline std::int64_t insert_message(Store& store, std::string_view peer, const Riga& riga) {
  protocol::SealedMessage m;
  m.peer = std::string(peer);
  m.body = riga.body;
  m.uid = riga.uid;
  m.attachment = riga.attachment;
  m.speciale = riga.speciale;
  m.sistema = riga.sistema;
  m.deleted = riga.deleted;
  m.forwarded = riga.forwarded;
  return insert_sealed_message(store, peer, m, riga.outgoing, riga.state, riga.at_ms);
}

// The sender and the body are fixed here, so a group row that needs others goes through
// insert_sealed_group_message with its own record.
inline std::int64_t insert_group_message(Store& store, std::string_view group_id, const Riga& riga) {
  protocol::SealedGroupMessage m;
  m.sender = std::string(kAnna);
  m.body = "ciao a tutti";
  m.uid = riga.uid;
  m.attachment = riga.attachment;
  return insert_sealed_group_message(store, group_id, m, riga.outgoing, riga.state, riga.at_ms);
}

// Exactly 1 selects the group table and other values the direct one. The choice matters because
// the same row id can exist in both; an id without a row fails the test.
inline std::string state_of(Store& store, int gruppo, std::int64_t riga) {
  auto stmt = must(store.connection().prepare(gruppo == 1 ? "SELECT state FROM group_messages WHERE id = ?1"
                                                          : "SELECT state FROM messages WHERE id = ?1"));
  stmt.bind(1, riga);
  must(stmt.require_row());
  return must(stmt.text(0));
}

// The SQLite steps run on a connection while it lives: what a statement costs, counted the
// same on any machine.
struct StepCount {
  // SQLite keeps the pointer to this object and calls back as each statement finishes. A
  // connection has one trace callback, so a second counter on it would replace the first, and
  // destroying either one stops the tracing.
  explicit StepCount(Connection& c) : conn(c) { sqlite3_trace_v2(conn.handle(), SQLITE_TRACE_PROFILE, &on, this); }
  ~StepCount() { sqlite3_trace_v2(conn.handle(), 0, nullptr, nullptr); }
  // A copy would not be the object SQLite reports to, and its destructor would end the tracing for
  // the original.
  StepCount(const StepCount&) = delete;
  StepCount& operator=(const StepCount&) = delete;
  static int on(unsigned, void* self, void* stmt, void*) {
    // The last argument resets the statement's counter once read. Without it a reused statement
    // would be added again: two runs of 40 steps would report 40 and then 80, making 120 instead
    // of 80.
    static_cast<StepCount*>(self)->steps +=
        sqlite3_stmt_status(static_cast<sqlite3_stmt*>(stmt), SQLITE_STMTSTATUS_VM_STEP, 1);
    return 0;
  }
  // Held by reference and used again in the destructor, so the connection must outlive the
  // counter.
  Connection& conn;
  std::int64_t steps = 0;
};

}  // namespace qv::store::test
