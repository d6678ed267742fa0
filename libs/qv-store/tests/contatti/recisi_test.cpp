/*
 * Drives severances of a counterpart through a test store and checks what the `recisi` row, the
 * contact and the conversation hold afterwards. `recisione_applica_tx` opens a severance,
 * `reciso_ripristina_tx` lifts it and `reciso_distruggi_tx` erases the conversation. They meet in
 * the row's `distrutto` state and in its decision time, which settles whether a later call counts
 * or is stale. The remaining tests cover the flags kept for a restore, the listings, rows that
 * cannot be read, rollback after a failed write, the reach of a destruction and the combined read
 * used at intake.
 */
#include "qv/store/contatti/recisi.hpp"

#include <gtest/gtest.h>

#include "contatto_di_prova.hpp"
#include "magazzino_di_prova.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/servizio/uscita.hpp"
#include "qv/store/messaggi/a_vista.hpp"
#include "qv/store/messaggi/buste_viste.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/discrezione.hpp"
#include "qv/store/account/dispositivi.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/messaggi/outbox.hpp"
#include "qv/store/base/sealed_blob.hpp"

namespace qv::store::test {
namespace {

using protocol::Contact;

// `kS` is the decision time and `kDal` the start of the severance. They differ so that a case can
// move one without the other: `kS - 1` is an older decision, while 400 and 600 are starts on
// either side of `kDal`.
constexpr std::uint64_t kS = 1000;
constexpr std::uint64_t kDal = 500;

class RecisiTest : public OpenStoreTest {
 protected:
  std::string text(std::uint8_t n) { return protocol::address_to_text(address_n(n)); }
  IndiceCieco idx(std::uint8_t n) { return peer_idx_of(s(), text(n)); }
  // Reads the row by index, lifted ones included. `reciso_get` answers nothing for a lifted
  // severance, so it could not show the state after a restore.
  std::optional<Reciso> row(std::uint8_t n) { return must(reciso_read(s(), idx(n))); }
  // The contact starts pinned and marked unread, so that a severance has flags to clear and a
  // restore has something to bring back. The early `stato_at_ms` of 10 makes a later stamp of `kS`
  // visible.
  void contact(std::uint8_t n) {
    auto c = contact_n(n);
    c.pinned = true;
    c.manual_unread = true;
    c.stato_at_ms = 10;
    must(put_contact(s(), c, 1));
  }
  // The statement takes the peer index as its one parameter and has to yield a row, which a
  // `COUNT(*)` does even when nothing matches.
  std::int64_t count(std::string_view sql, std::uint8_t n) {
    auto stmt = must(s().connection().prepare(sql));
    stmt.bind(1, idx(n));
    must(stmt.require_row());
    return must(stmt.i64(0));
  }
};

// The state of the row before the event. Kept and Destroyed come from the same call in the state
// table: severing a peer with a contact keeps the conversation for a while, severing one without a
// contact is at once a destroyed row.
enum class From { NoRow, Kept, Destroyed, Lifted };
enum class Event { Sever, Restore, Destroy, Expiry };

struct Flags {
  bool blocked, pinned;
};

struct StateCase {
  const char* name;
  From from;
  bool with_contact;
  Event event;
  // The decision time handed to the operation. For an expiry it is also the clock against which
  // the due rows are listed.
  std::uint64_t t;
  // Read by Sever alone; the other events leave it at 0.
  std::uint64_t dal;
  // What the operation answered.
  std::string answer;
  // None: no row.
  std::optional<std::int64_t> to;
  // The decision time expected in the row. It moves when a newer decision is accepted and stays at
  // `kS` when an older one is turned down.
  std::uint64_t s_after;
  std::uint64_t dal_after;
  // The contact afterwards; none when there is none.
  std::optional<Flags> flags;
};

std::string answer_of(RestoreOutcome o) {
  switch (o) {
    case RestoreOutcome::NotSevered: return "non reciso";
    case RestoreOutcome::Restored: return "ripristinato";
    case RestoreOutcome::LiftedWithoutContact: return "tolto senza contatto";
    case RestoreOutcome::Stale: return "vecchio";
  }
  // Reached only by a value outside the enumerators above; without it control could run off the
  // end of a function that returns a string.
  return {};
}

// Keeps apart a refused destruction, which has no list, and an accepted one that found no
// messages, which has an empty list. A repeated destruction gives "vuoto", one on a lifted row
// "niente".
std::string answer_of(const std::optional<std::vector<StoredMessage>>& destroyed) {
  if (!destroyed) return "niente";
  return destroyed->empty() ? "vuoto" : "messaggi";
}

// Every from-state, event and condition of the severance state table.
TEST_F(RecisiTest, StateTable) {
  // The grace period runs from the start of the severance and not from the decision, so the row
  // falls due at `kDal + kGraziaRecisoMs`. The two expiry cases stand on either side of that
  // instant: due at `kScade`, not yet at `kScade - 1`.
  constexpr std::uint64_t kScade = kDal + kGraziaRecisoMs;
  const Flags severed{true, false}, as_before{false, true};
  // An accepted newer severance keeps the earlier of two starts: 500 then 400 gives 400, 500 then
  // 600 stays 500. At an equal time a severance changes nothing, whereas a restore or a
  // destruction of a kept row goes through. A restore with no row still writes a lifted one, with
  // the decision time in both columns, so that a severance no newer than it is ignored later.
  const StateCase cases[] = {
      {"no row, sever, contact", From::NoRow, true, Event::Sever, kS, kDal, "nuovo", kRecisoTenuto, kS, kDal, severed},
      {"no row, sever, no contact", From::NoRow, false, Event::Sever, kS, kDal, "nuovo", kRecisoDistrutto, kS, kDal, {}},
      {"no row, restore", From::NoRow, true, Event::Restore, kS, 0, "non reciso", kRecisoTolto, kS, kS, as_before},
      {"no row, restore, no contact", From::NoRow, false, Event::Restore, kS, 0, "non reciso", kRecisoTolto, kS, kS, {}},
      {"0, sever, newer, earlier start", From::Kept, true, Event::Sever, kS + 1, 400, "gia", kRecisoTenuto, kS + 1, 400, severed},
      {"1, sever, newer, later start", From::Destroyed, false, Event::Sever, kS + 1, 600, "gia", kRecisoDistrutto, kS + 1, kDal, {}},
      {"0, sever, same time", From::Kept, true, Event::Sever, kS, 400, "gia", kRecisoTenuto, kS, kDal, severed},
      {"1, sever, older", From::Destroyed, false, Event::Sever, kS - 1, 400, "gia", kRecisoDistrutto, kS, kDal, {}},
      {"2, sever, newer, contact", From::Lifted, true, Event::Sever, kS + 1, 700, "nuovo", kRecisoTenuto, kS + 1, 700, severed},
      {"2, sever, newer, no contact", From::Lifted, false, Event::Sever, kS + 1, 700, "nuovo", kRecisoDistrutto, kS + 1, 700, {}},
      {"2, sever, same time", From::Lifted, true, Event::Sever, kS, 700, "gia", kRecisoTolto, kS, kS, as_before},
      {"0, restore, same time", From::Kept, true, Event::Restore, kS, 0, "ripristinato", kRecisoTolto, kS, kDal, as_before},
      {"0, restore, newer", From::Kept, true, Event::Restore, kS + 500, 0, "ripristinato", kRecisoTolto, kS + 500, kDal, as_before},
      {"1, restore", From::Destroyed, false, Event::Restore, kS, 0, "tolto senza contatto", kRecisoTolto, kS, kDal, {}},
      {"0, restore, older", From::Kept, true, Event::Restore, kS - 1, 0, "vecchio", kRecisoTenuto, kS, kDal, severed},
      {"1, restore, older", From::Destroyed, false, Event::Restore, kS - 1, 0, "vecchio", kRecisoDistrutto, kS, kDal, {}},
      {"2, restore, newer", From::Lifted, true, Event::Restore, kS + 1, 0, "non reciso", kRecisoTolto, kS + 1, kS, as_before},
      {"2, restore, older", From::Lifted, true, Event::Restore, kS - 1, 0, "non reciso", kRecisoTolto, kS, kS, as_before},
      {"0, destroy, same time", From::Kept, true, Event::Destroy, kS, 0, "messaggi", kRecisoDistrutto, kS, kDal, {}},
      {"0, destroy, newer", From::Kept, true, Event::Destroy, kS + 9, 0, "messaggi", kRecisoDistrutto, kS + 9, kDal, {}},
      {"0, destroy, older", From::Kept, true, Event::Destroy, kS - 1, 0, "niente", kRecisoTenuto, kS, kDal, severed},
      {"1, destroy", From::Destroyed, false, Event::Destroy, 1, 0, "vuoto", kRecisoDistrutto, kS, kDal, {}},
      {"2, destroy", From::Lifted, true, Event::Destroy, kS + 9, 0, "niente", kRecisoTolto, kS, kS, as_before},
      {"0, expiry, due", From::Kept, true, Event::Expiry, kScade, 0, "messaggi", kRecisoDistrutto, kScade, kDal, {}},
      {"0, expiry, not yet", From::Kept, true, Event::Expiry, kScade - 1, 0, "niente", kRecisoTenuto, kS, kDal, severed},
  };
  // Each case gets a counterpart of its own, because they share one store and the rows of earlier
  // cases stay in it.
  std::uint8_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    auto a = address_n(n);
    if (c.with_contact) contact(n);
    // A message, so that a destruction has something to hand back.
    if (c.with_contact) {
      // The body is sealed under the peer's own scope key, since the destruction has to open the
      // message to return it.
      protocol::SealedMessage m;
      m.peer = text(n);
      m.body = "ciao";
      auto key = must(scope_key_get_or_create(s(), KeyScope::peer(text(n))));
      auto stmt = must(s().connection().prepare(
          "INSERT INTO messages (peer_idx, outgoing, sealed_body, at_ms, state) VALUES (?1, 0, ?2, 5, 'ricevuto')"));
      stmt.bind_all(idx(n), seal_blob(key.expose(), as_bytes(protocol::json::to_json(m))));
      must(stmt.run());
    }
    switch (c.from) {
      case From::NoRow: break;
      case From::Kept:
      case From::Destroyed: ASSERT_TRUE(must(recisione_applica_tx(s(), a, kDal, kS))); break;
      case From::Lifted: must(reciso_ripristina_tx(s(), a, kS)); break;
    }
    // The starting state is asserted before the event runs, so that a broken setup is not taken
    // for a wrong transition.
    ASSERT_EQ(row(n).has_value(), c.from != From::NoRow);
    if (c.from == From::Kept || c.from == From::Destroyed) {
      ASSERT_EQ(row(n)->distrutto, c.from == From::Kept ? kRecisoTenuto : kRecisoDistrutto);
    }

    std::string answer;
    switch (c.event) {
      case Event::Sever: answer = must(recisione_applica_tx(s(), a, c.dal, c.t)) ? "nuovo" : "gia"; break;
      case Event::Restore: answer = answer_of(must(reciso_ripristina_tx(s(), a, c.t))); break;
      case Event::Destroy: answer = answer_of(must(reciso_distruggi_tx(s(), a, c.t))); break;
      // Expiry has no operation of its own: the due peers are listed and then destroyed at the
      // same time value.
      case Event::Expiry: {
        auto due = must(recisi_scaduti(s(), c.t));
        // The peer is looked for by name because the list can hold others. The case that moved its
        // start to 400 is still kept, and is already due at `kScade - 1`, when the row under test
        // is not.
        bool listed = std::find(due.begin(), due.end(), text(n)) != due.end();
        answer = listed ? answer_of(must(reciso_distruggi_tx(s(), a, c.t))) : "niente";
        break;
      }
    }
    EXPECT_EQ(answer, c.answer);
    auto after = row(n);
    ASSERT_EQ(after.has_value(), c.to.has_value());
    EXPECT_EQ(after->distrutto, *c.to);
    EXPECT_EQ(after->deciso_at_ms, c.s_after);
    EXPECT_EQ(after->dal_ms, c.dal_after);
    EXPECT_EQ(after->peer, text(n));
    auto got = must(get_contact(s(), a));
    ASSERT_EQ(got.has_value(), c.flags.has_value());
    if (got) {
      EXPECT_EQ(got->blocked, c.flags->blocked);
      EXPECT_EQ(got->pinned, c.flags->pinned);
    }
    // Kept and destroyed rows both count as severed; a lifted row exists but does not.
    EXPECT_EQ(must(is_reciso(s(), a)), *c.to != kRecisoTolto);
    // Whatever the outcome, refusals included, the call must have closed its transaction, or the
    // next case would run inside it.
    EXPECT_TRUE(s().connection().autocommit());
  }
}

// The severance blocks the contact, clears its pin and unread mark and puts the earlier flags
// aside in `prima`. The restore takes the pin back from there but not the unread mark, and each
// step stamps `stato_at_ms` with its own decision time.
TEST_F(RecisiTest, SeveringAContactKeepsItsFlagsForTheRestore) {
  contact(1);
  must(recisione_applica_tx(s(), address_n(1), kDal, kS));
  auto c = *must(get_contact(s(), address_n(1)));
  EXPECT_TRUE(c.blocked);
  EXPECT_FALSE(c.pinned);
  EXPECT_FALSE(c.manual_unread);
  EXPECT_EQ(c.stato_at_ms, kS);
  // With a contact present the row takes its identity from it, so the identity is still known
  // after the contact has been destroyed.
  EXPECT_EQ(row(1)->identity, identity_n(1));
  EXPECT_EQ(query_i64(s().connection(), "SELECT COUNT(*) FROM recisi WHERE prima IS NOT NULL"), 1);

  EXPECT_EQ(must(reciso_ripristina_tx(s(), address_n(1), kS + 5)), RestoreOutcome::Restored);
  c = *must(get_contact(s(), address_n(1)));
  EXPECT_FALSE(c.blocked);
  EXPECT_TRUE(c.pinned);
  EXPECT_FALSE(c.manual_unread);
  EXPECT_EQ(c.stato_at_ms, kS + 5);
  // The flags are used once: a restore empties `prima`, so they cannot be applied a second time
  // over later changes.
  EXPECT_EQ(query_i64(s().connection(), "SELECT COUNT(*) FROM recisi WHERE prima IS NOT NULL"), 0);
}

TEST_F(RecisiTest, SeveringWithoutContactKeepsTheCallersIdentity) {
  must(pending_a_vista_view_record(s(), text(1), false, "u", 1, {}));
  // There is no contact to take an identity from, so the caller passes one. The pending view-once
  // record goes in the same call, as the conversation counts as destroyed from the start.
  must(recisione_applica(s(), address_n(1), kDal, kS, identity_n(7)));
  EXPECT_TRUE(must(pending_a_vista_views_read(s())).empty());
  EXPECT_EQ(row(1)->identity, identity_n(7));
  EXPECT_EQ(query_i64(s().connection(), "SELECT COUNT(*) FROM recisi WHERE prima IS NULL"), 1);
  EXPECT_TRUE(must(recisi_with_contacts(s())).empty());
  // Even at the largest possible time the row is not due, because expiry concerns kept rows and
  // this one is already destroyed.
  EXPECT_TRUE(must(recisi_scaduti(s(), std::numeric_limits<std::uint64_t>::max())).empty());
}

TEST_F(RecisiTest, ARestoreAfterAClearFindsNoFlags) {
  contact(1);
  // The contact is written again as blocked, so a `prima` that could still be read would restore
  // `blocked` as true. Finding it false at the end shows that the flags were not recovered.
  auto c = contact_n(1);
  c.blocked = true;
  must(put_contact(s(), c, 0));
  must(recisione_applica_tx(s(), address_n(1), kDal, kS));
  auto severed = *must(get_contact(s(), address_n(1)));
  // `prima` was sealed under the key replaced here and can no longer be opened. The restore still
  // succeeds and leaves the contact unblocked and unpinned instead of failing.
  ASSERT_TRUE(must(scope_key_rotate(s(), KeyScope::peer(text(1)))));
  // The contact is sealed again under the new key, as a clear does; `prima` is not.
  must(put_contact(s(), severed, 0));
  EXPECT_EQ(must(reciso_ripristina_tx(s(), address_n(1), kS)), RestoreOutcome::Restored);
  auto got = *must(get_contact(s(), address_n(1)));
  EXPECT_FALSE(got.blocked);
  EXPECT_FALSE(got.pinned);
}

// Peers 1 to 3 have contacts and are kept, peer 4 has none and is destroyed at once, and peer 5 is
// lifted without ever having been severed. The listing leaves out the lifted row and sorts by
// start: 100, 300, 300, 700.
TEST_F(RecisiTest, ListingsInOrder) {
  contact(1);
  contact(2);
  contact(3);
  must(recisione_applica_tx(s(), address_n(1), 700, kS));
  must(recisione_applica_tx(s(), address_n(2), 300, kS));
  must(recisione_applica_tx(s(), address_n(3), 300, kS));
  must(recisione_applica(s(), address_n(4), 100, kS, std::nullopt));
  must(reciso_ripristina_tx(s(), address_n(5), kS));
  auto list = must(recisi_list(s()));
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].peer, text(4));
  // Peers 2 and 3 share a start, and the tie is broken by blind index. That order does not follow
  // from their numbers, so it is worked out here.
  auto [first, second] = idx(2) < idx(3) ? std::pair{2, 3} : std::pair{3, 2};
  EXPECT_EQ(list[1].peer, text(static_cast<std::uint8_t>(first)));
  EXPECT_EQ(list[2].peer, text(static_cast<std::uint8_t>(second)));
  EXPECT_EQ(list[3].peer, text(1));
  EXPECT_EQ(must(recisi_peer_set(s())), (std::set<std::string>{text(1), text(2), text(3), text(4)}));
  auto with_contacts = must(recisi_with_contacts(s()));
  ASSERT_EQ(with_contacts.size(), 3u);
  EXPECT_EQ(with_contacts[2].first.address, address_n(1));
  // The two due rows are peers 2 and 3. Peer 4 started earlier but is already destroyed, and peer
  // 1 falls due at `700 + kGraziaRecisoMs`.
  EXPECT_EQ(must(recisi_scaduti(s(), 300 + kGraziaRecisoMs)).size(), 2u);
  // The decision time can be read for a lifted row too, while `reciso_get` below treats that row
  // as absent. Peer 6 never had a row and has neither.
  EXPECT_EQ(must(reciso_deciso_at(s(), address_n(5))), kS);
  EXPECT_FALSE(must(reciso_deciso_at(s(), address_n(6))));
  EXPECT_FALSE(must(reciso_get(s(), address_n(5))));
  EXPECT_EQ(must(reciso_get(s(), address_n(4)))->distrutto, kRecisoDistrutto);
}

TEST_F(RecisiTest, TheGracePeriodSaturates) {
  contact(1);
  // The start is 5 below the top of the 64-bit range, so adding the grace period would pass the
  // end. A sum that wrapped would give a tiny due time and destroy the conversation at once; held
  // at the maximum, the row is due only when the clock reads that value.
  must(recisione_applica_tx(s(), address_n(1), std::numeric_limits<std::uint64_t>::max() - 5, kS));
  EXPECT_TRUE(must(recisi_scaduti(s(), std::numeric_limits<std::uint64_t>::max() - 1)).empty());
  EXPECT_EQ(must(recisi_scaduti(s(), std::numeric_limits<std::uint64_t>::max())).size(), 1u);
}

TEST_F(RecisiTest, OneUnreadableRowFailsTheListings) {
  must(recisione_applica(s(), address_n(1), kDal, kS, std::nullopt));
  must(recisione_applica(s(), address_n(2), kDal, kS, std::nullopt));
  auto stmt = must(s().connection().prepare("UPDATE recisi SET chi = ?1 WHERE peer_idx = ?2"));
  // Sealed under the root key, the value opens correctly and fails only when its JSON is read,
  // which gives Serialization. The single byte written further down cannot be opened at all and
  // gives CannotOpen.
  stmt.bind_all(seal_blob(s().root_key(), as_bytes("{\"identity\":null}")), idx(2));
  must(stmt.run());
  auto list = recisi_list(s());
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().kind, StoreError::Kind::Serialization);
  // Row 1 is still intact, yet the listings fail as a whole. A shorter list would make the peer of
  // the damaged row look as if it had not been severed.
  EXPECT_FALSE(recisi_peer_set(s()));
  EXPECT_FALSE(recisi_scaduti(s(), 0));
  must(s().connection().exec("UPDATE recisi SET chi = x'00'"));
  ASSERT_FALSE(reciso_get(s(), address_n(1)));
  EXPECT_EQ(reciso_get(s(), address_n(1)).error().kind, StoreError::Kind::CannotOpen);
}

TEST_F(RecisiTest, AFailedDecisionLeavesNothingBehind) {
  contact(1);
  must(recisione_applica_tx(s(), address_n(1), kDal, kS));
  // The trigger makes every update of `recisi` fail. In SQLite ABORT undoes the statement but
  // leaves the transaction open, so the contact, its key and its flags survive only if the
  // operation rolls back the rest itself.
  must(s().connection().exec(
      "CREATE TEMP TRIGGER no_update BEFORE UPDATE ON recisi BEGIN SELECT RAISE(ABORT, 'no'); END"));
  EXPECT_FALSE(reciso_distruggi_tx(s(), address_n(1), kS));
  EXPECT_TRUE(must(get_contact(s(), address_n(1))).has_value());
  EXPECT_TRUE(must(scope_key_get(s(), KeyScope::peer(text(1)))).has_value());
  EXPECT_EQ(count("SELECT COUNT(*) FROM contacts WHERE peer_idx = ?1", 1), 1);
  EXPECT_FALSE(reciso_ripristina_tx(s(), address_n(1), kS));
  EXPECT_TRUE(must(get_contact(s(), address_n(1)))->blocked);
  EXPECT_EQ(row(1)->distrutto, kRecisoTenuto);

  must(s().connection().exec("DROP TRIGGER no_update"));
  // A first severance inserts its row, so this time the insert is made to fail. The contact must
  // then stay unblocked: a blocked contact without a row would have nothing to restore it from.
  must(s().connection().exec(
      "CREATE TEMP TRIGGER no_insert BEFORE INSERT ON recisi BEGIN SELECT RAISE(ABORT, 'no'); END"));
  contact(2);
  EXPECT_FALSE(recisione_applica_tx(s(), address_n(2), kDal, kS));
  EXPECT_FALSE(must(get_contact(s(), address_n(2)))->blocked);
  EXPECT_TRUE(s().connection().autocommit());
}

// An outbox entry that names its recipient in a plain send frame. The destruction of that peer
// removes it.
std::string socket_to(const protocol::IdentityAddress& to) {
  protocol::ClientFrame::Send send;
  send.client_id = "c";
  send.to = to;
  protocol::Uscita::Socket socket;
  socket.frame.value = send;
  socket.riga = 1;
  return protocol::serialize_uscita({socket});
}

// A sealed outbox entry. With `a_due` set it belongs to the conversation with `to` and goes with
// it; without it the entry is a group's copy for the same recipient and has to stay.
std::string sealed_to(const protocol::IdentityAddress& to, bool a_due) {
  protocol::Uscita::Sigillata sealed;
  sealed.richiesta.to = to;
  sealed.a_due = a_due;
  return protocol::serialize_uscita({sealed});
}

// Two peers get the same data and only the first is destroyed, so the second shows that the
// deletion does not reach too far.
TEST_F(RecisiTest, DestroyingErasesTheConversationAndWhatNamesIt) {
  const char* per_peer[] = {
      "INSERT INTO sessions (peer_idx, device_id, sealed, updated_at_ms) VALUES (?1, 'd', x'00', 1)",
      "INSERT INTO device_lists (peer_idx, sealed) VALUES (?1, x'00')",
      "INSERT INTO drafts (peer_idx, sealed, at_ms) VALUES (?1, x'00', 1)",
      "INSERT INTO reactions (peer_idx, msg_uid, who, sealed, at_ms) VALUES (?1, 'u', 'w', x'00', 1)",
      "INSERT INTO read_marks (peer_idx, msg_uid, at_ms) VALUES (?1, 'u', 1)",
      "INSERT INTO letture (peer_idx, fino_a_ms) VALUES (?1, 1)",
      "INSERT INTO conversation_timers (peer_idx, seconds, at_ms) VALUES (?1, 5, 1)",
      "INSERT INTO niente_schermate (peer_idx, mio, suo, at_ms) VALUES (?1, 1, 0, 1)",
      "INSERT INTO peer_access_keys (peer_idx, sealed, at_ms) VALUES (?1, x'00', 1)",
      "INSERT INTO peer_access_dal_messaggio (peer_idx) VALUES (?1)",
      "INSERT INTO conversazioni_azzerate (peer_idx, quando_ms) VALUES (?1, 1)",
  };
  // Messages, contacts and key slots are counted as well, though they are filled by the calls
  // below and not by `per_peer`. Scope keys are found under the same index as the peer's rows.
  const char* counts[] = {
      "SELECT COUNT(*) FROM messages WHERE peer_idx = ?1",      "SELECT COUNT(*) FROM sessions WHERE peer_idx = ?1",
      "SELECT COUNT(*) FROM contacts WHERE peer_idx = ?1",      "SELECT COUNT(*) FROM device_lists WHERE peer_idx = ?1",
      "SELECT COUNT(*) FROM drafts WHERE peer_idx = ?1",        "SELECT COUNT(*) FROM reactions WHERE peer_idx = ?1",
      "SELECT COUNT(*) FROM read_marks WHERE peer_idx = ?1",    "SELECT COUNT(*) FROM letture WHERE peer_idx = ?1",
      "SELECT COUNT(*) FROM conversation_timers WHERE peer_idx = ?1",
      "SELECT COUNT(*) FROM niente_schermate WHERE peer_idx = ?1",
      "SELECT COUNT(*) FROM peer_access_keys WHERE peer_idx = ?1",
      "SELECT COUNT(*) FROM peer_access_dal_messaggio WHERE peer_idx = ?1",
      "SELECT COUNT(*) FROM key_slots WHERE scope_idx = ?1",
  };
  // Keys in `meta` made of a prefix and the hex of the peer index, so they can be deleted without
  // reading their values.
  const char* prefixes[] = {"sfondo:",           "sfondo_comune:",      "sfondo_comune_blob:",
                            "accettata:",        "foto_profilo:",       "foto_profilo_mini:",
                            "conferme_lettura:", "catena_account:",     "file-diretti:"};
  for (std::uint8_t n = 1; n <= 2; ++n) {
    contact(n);
    for (std::int64_t at : {5, 9}) {
      protocol::SealedMessage m;
      m.peer = text(n);
      m.body = fmt::format("messaggio {}", at);
      auto key = must(scope_key_get_or_create(s(), KeyScope::peer(text(n))));
      auto stmt = must(s().connection().prepare(
          "INSERT INTO messages (peer_idx, outgoing, sealed_body, at_ms, state) VALUES (?1, 0, ?2, ?3, 'ricevuto')"));
      stmt.bind_all(idx(n), seal_blob(key.expose(), as_bytes(protocol::json::to_json(m))), at);
      must(stmt.run());
    }
    for (auto sql : per_peer) {
      auto stmt = must(s().connection().prepare(sql));
      stmt.bind(1, idx(n));
      must(stmt.run());
    }
    for (auto prefix : prefixes) must(meta_put(s(), std::string(prefix) + idx(n).hex(), as_bytes("x")));
    must(tipi_dei_contatti_set(s(), address_n(n), {"desktop"}));
    must(pending_a_vista_view_record(s(), text(n), false, "u", 1, {}));
    protocol::Discrezione hidden;
    hidden.nascosta = true;
    ASSERT_TRUE(must(discrezione_set(s(), address_n(n), hidden)));
    // These two keys end in an arbitrary id and not in the peer index. The peer appears only
    // inside the value, on the third line here and in the `peer` field of the JSON below, so the
    // destruction has to read the values to find them.
    must(meta_put(s(), fmt::format("busta-a-meta:{}", n), as_bytes("1\nabc\n" + text(n))));
    must(meta_put(s(), fmt::format("file-diretti-carica:{}", n),
                  as_bytes(fmt::format("{{\"peer\":\"{}\",\"dichiarato\":3}}", text(n)))));
  }
  auto to_one_socket = must(outbox_insert(s(), as_bytes(socket_to(address_n(1))), 1));
  auto to_one_sealed = must(outbox_insert(s(), as_bytes(sealed_to(address_n(1), true)), 1));
  auto group_to_one = must(outbox_insert(s(), as_bytes(sealed_to(address_n(1), false)), 1));
  auto to_two = must(outbox_insert(s(), as_bytes(socket_to(address_n(2))), 1));
  // An entry that cannot be parsed cannot be tied to a peer. It must neither stop the destruction
  // nor be deleted by it.
  auto unreadable = must(outbox_insert(s(), as_bytes("non json"), 1));

  // The severance comes first because a destruction returns messages from a kept row. Both use
  // `kS`, and an equal decision time is accepted.
  must(recisione_applica_tx(s(), address_n(1), kDal, kS));
  auto destroyed = must(reciso_distruggi_tx(s(), address_n(1), kS));
  ASSERT_TRUE(destroyed);
  ASSERT_EQ(destroyed->size(), 2u);
  // The messages come back newest first, at 9 before at 5, and still readable although their key
  // is gone: they have to be opened before the key is destroyed.
  EXPECT_EQ((*destroyed)[0].message.body, "messaggio 9");
  EXPECT_EQ((*destroyed)[1].message.body, "messaggio 5");

  for (auto sql : counts) {
    EXPECT_EQ(count(sql, 1), 0) << sql;
    EXPECT_GT(count(sql, 2), 0) << sql;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM conversazioni_azzerate WHERE peer_idx = ?1", 1), 0);
  for (auto prefix : prefixes) {
    EXPECT_FALSE(must(meta_get(s(), std::string(prefix) + idx(1).hex()))) << prefix;
    EXPECT_TRUE(must(meta_get(s(), std::string(prefix) + idx(2).hex()))) << prefix;
  }
  EXPECT_FALSE(must(meta_get(s(), "busta-a-meta:1")));
  EXPECT_TRUE(must(meta_get(s(), "busta-a-meta:2")));
  EXPECT_FALSE(must(tipi_dei_contatti_get(s(), address_n(1))));
  auto locali = must(discrezione_load_all(s()));
  ASSERT_TRUE(locali);
  EXPECT_EQ(locali->voci.size(), 1u);
  EXPECT_TRUE(locali->voci.contains(idx(2).hex()));
  auto pending = must(pending_a_vista_views_read(s()));
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].conversazione, text(2));
  EXPECT_EQ(must(tipi_dei_contatti_get(s(), address_n(2))), std::vector<std::string>{"desktop"});
  EXPECT_FALSE(must(meta_get(s(), "file-diretti-carica:1")));
  EXPECT_TRUE(must(meta_get(s(), "file-diretti-carica:2")));
  std::vector<std::int64_t> left;
  {
    auto stmt = must(s().connection().prepare("SELECT id FROM outbox ORDER BY id"));
    left = must(stmt.collect([](const Statement& r) { return r.i64(0); }));
  }
  // The socket frame and the two-party sealed entry for peer 1 are gone. The group copy, the frame
  // for peer 2 and the unreadable entry remain in their order of insertion.
  EXPECT_EQ(left, (std::vector<std::int64_t>{group_to_one, to_two, unreadable}));
  (void)to_one_socket;
  (void)to_one_sealed;
  EXPECT_EQ(query_i64(s().connection(), "SELECT COUNT(*) FROM store_maintenance"), 0);
  EXPECT_EQ(row(1)->distrutto, kRecisoDistrutto);
  // The flags are dropped with the contact they described; a later restore of a destroyed row only
  // lifts it.
  EXPECT_EQ(query_i64(s().connection(), "SELECT COUNT(*) FROM recisi WHERE prima IS NOT NULL"), 0);
  EXPECT_EQ(must(get_contact(s(), address_n(2)))->address, address_n(2));
}

// The intake's one read answers as its two questions asked apart do, in every state of the
// sender's row and of the envelope.
TEST_F(RecisiTest, TheIntakesReadAnswersAsTheSeenAndSeveredChecks) {
  // `severed` is expected from the row's state and not from its existence, so a lifted row gives
  // false just as a missing one does.
  struct Case {
    From from;
    bool seen;
    bool severed;
  };
  const Case cases[] = {
      {From::NoRow, false, false}, {From::NoRow, true, false},    {From::Kept, false, true},
      {From::Kept, true, true},    {From::Destroyed, false, true}, {From::Lifted, false, false},
      {From::Lifted, true, false},
  };
  std::uint8_t n = 0;
  for (const auto& c : cases) {
    ++n;
    const auto a = address_n(n);
    switch (c.from) {
      case From::NoRow: break;
      case From::Kept: ASSERT_TRUE(must(recisione_applica_tx(s(), a, kDal, kS))); break;
      case From::Destroyed:
        ASSERT_TRUE(must(recisione_applica_tx(s(), a, kDal, kS)));
        must(reciso_distruggi_tx(s(), a, kS));
        break;
      case From::Lifted: must(reciso_ripristina_tx(s(), a, kS)); break;
    }
    // One envelope name per case, so that a record made for one case cannot make another look
    // seen.
    const std::string impronta = "busta " + std::to_string(n);
    if (c.seen) must(busta_vista_record(s(), impronta, 100, 200));
    const auto letto = must(busta_vista_seen_and_reciso(s(), impronta, text(n)));
    // The cast makes the failure message show a number; a `uint8_t` would be printed as a
    // character.
    EXPECT_EQ(letto, (VistaEReciso{c.seen, c.severed})) << static_cast<int>(n);
    EXPECT_EQ(letto.vista, must(busta_vista_seen(s(), impronta))) << static_cast<int>(n);
    EXPECT_EQ(letto.reciso, must(reciso_exists(s(), text(n)))) << static_cast<int>(n);
  }
}

}  // namespace
}  // namespace qv::store::test
