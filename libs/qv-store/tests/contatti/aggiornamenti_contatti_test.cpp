/*
 * Tests changes to a stored contact: verification, nickname, the name a counterpart announces or
 * an invite carries, and the refusal of a contact request. The name tests store a contact, apply a
 * change and read it back; the profile version held in the contact decides whether a new name
 * counts. The refusal tests fill a conversation across five tables and check that it is emptied
 * and the contact marked, or that everything stays when the contact is no request or a message
 * cannot be opened.
 */
#include "qv/store/contatti/aggiornamenti_contatti.hpp"

#include <gtest/gtest.h>

#include "contatto_di_prova.hpp"
#include "magazzino_di_prova.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/messaggi/sealed_message.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/recupero.hpp"
#include "qv/store/base/sealed_blob.hpp"

namespace qv::store::test {
namespace {

using protocol::Contact;
using Kind = PeerNameOutcome::Kind;

class AggiornamentiTest : public OpenStoreTest {
 protected:
  Contact stored(std::uint8_t n) { return *must(get_contact(s(), address_n(n))); }
  // Contact `n` stored under `name`, taken from a profile of `version` (0: from none).
  void put_named(std::uint8_t n, const std::optional<std::string>& name, std::uint64_t version) {
    // Starts from a fresh contact and overwrites the stored one, so stamps and name history left
    // by an earlier case are gone.
    auto contact = contact_n(n);
    contact.nome_mostrato = name;
    contact.profilo_versione = version;
    must(put_contact(s(), contact, 1));
  }
  std::string peer(std::uint8_t n) { return protocol::address_to_text(address_n(n)); }
  std::int64_t rows_of(std::string_view table_count_sql, std::uint8_t n) {
    auto stmt = must(s().connection().prepare(table_count_sql));
    stmt.bind(1, peer_idx_of(s(), peer(n)));
    must(stmt.require_row());
    return must(stmt.i64(0));
  }
  void insert(std::uint8_t n, std::int64_t at_ms, const protocol::SealedMessage& m) {
    // The message is sealed under the peer's own key, created if missing, so that a refusal can
    // open the row when it looks for attachments.
    auto key = must(scope_key_get_or_create(s(), KeyScope::peer(peer(n))));
    auto sealed = seal_blob(key.expose(), as_bytes(protocol::json::to_json(m)));
    auto stmt = must(s().connection().prepare(
        "INSERT INTO messages (peer_idx, outgoing, sealed_body, at_ms, state) VALUES (?1, 0, ?2, ?3, 'ricevuto')"));
    stmt.bind_all(peer_idx_of(s(), peer(n)), sealed, at_ms);
    must(stmt.run());
  }
  void fill_conversation(std::uint8_t n) {
    auto idx = peer_idx_of(s(), peer(n));
    // The one-byte sealed values could not be opened. A refusal still succeeds over them, because
    // it deletes these rows without needing their content.
    for (auto sql : {"INSERT INTO reactions (peer_idx, msg_uid, who, sealed, at_ms) VALUES (?1, 'u', 'w', x'00', 1)",
                     "INSERT INTO read_marks (peer_idx, msg_uid, at_ms) VALUES (?1, 'u', 1)",
                     "INSERT INTO drafts (peer_idx, sealed, at_ms) VALUES (?1, x'00', 1)",
                     "INSERT INTO letture (peer_idx, fino_a_ms) VALUES (?1, 1)"}) {
      auto stmt = must(s().connection().prepare(sql));
      stmt.bind(1, idx);
      must(stmt.run());
    }
  }
  std::int64_t conversation_rows(std::uint8_t n) {
    std::int64_t total = 0;
    // One message plus the four rows of fill_conversation make the 5 that tests expect; a second
    // message makes 6.
    for (auto sql : {"SELECT COUNT(*) FROM messages WHERE peer_idx = ?1", "SELECT COUNT(*) FROM reactions WHERE peer_idx = ?1",
                     "SELECT COUNT(*) FROM read_marks WHERE peer_idx = ?1", "SELECT COUNT(*) FROM drafts WHERE peer_idx = ?1",
                     "SELECT COUNT(*) FROM letture WHERE peer_idx = ?1"})
      total += rows_of(sql, n);
    return total;
  }
};

protocol::AttachmentRef ref(std::string id) {
  protocol::AttachmentRef r;
  r.id = std::move(id);
  r.key = std::string(64, 'a');
  return r;
}

protocol::SealedMessage message(std::string uid) {
  protocol::SealedMessage m;
  m.peer = "x";
  m.body = "ciao";
  m.uid = std::move(uid);
  return m;
}

TEST_F(AggiornamentiTest, UpdatesOfACounterpartWithoutContactWriteNothing) {
  protocol::Profilo profile;
  profile.versione = 3;
  profile.nome_mostrato = "Anna";
  // Without a contact these calls succeed and report nothing done: false, an empty outcome or no
  // value. The count of key slots matters too, since such a call must not create a conversation
  // key for someone who is no contact.
  must(set_contact_verified(s(), address_n(1), true));
  EXPECT_FALSE(must(contact_set_soprannome(s(), address_n(1), "zia", 1)));
  EXPECT_EQ(must(apply_peer_display_name(s(), address_n(1), profile, false, 1)), PeerNameOutcome{});
  EXPECT_FALSE(must(mark_name_change_seen(s(), address_n(1), 1)));
  EXPECT_FALSE(must(refuse_request(s(), address_n(1))).has_value());
  must(clear_refused_mark(s(), address_n(1)));
  EXPECT_EQ(query_i64(s().connection(), "SELECT COUNT(*) FROM contacts"), 0);
  EXPECT_EQ(query_i64(s().connection(), "SELECT COUNT(*) FROM key_slots"), 0);
}

TEST_F(AggiornamentiTest, VerificationFindsTheContactByItsAddress) {
  must(put_contact(s(), contact_n(1), 1));
  // The second contact is the one changed, so an update that hit the first row, or both, would be
  // noticed.
  must(put_contact(s(), contact_n(2), 2));
  must(set_contact_verified(s(), address_n(2), true));
  EXPECT_FALSE(stored(1).verified);
  EXPECT_TRUE(stored(2).verified);
  must(set_contact_verified(s(), address_n(2), false));
  EXPECT_FALSE(stored(2).verified);
}

TEST_F(AggiornamentiTest, NicknamesAreCleaned) {
  must(put_contact(s(), contact_n(1), 1));
  struct Case {
    std::optional<std::string> given;
    std::optional<std::string> kept;
  };
  // Blanks at the ends go and runs of them shrink to one. The third value holds a zero-width space
  // and a directional isolate, both invisible, so nothing is left and the nickname is removed,
  // just as with blanks alone.
  const Case cases[] = {
      {"  zia   Anna ", "zia Anna"}, {"   ", std::nullopt}, {"\u200b\u2066", std::nullopt}, {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // True means that the contact was found, not that a nickname was kept.
    EXPECT_TRUE(must(contact_set_soprannome(s(), address_n(1), c.given, 0)));
    EXPECT_EQ(stored(1).soprannome, c.kept) << c.given.value_or("<none>");
  }
}

TEST_F(AggiornamentiTest, AnnouncedNames) {
  struct Case {
    std::string what;
    std::optional<std::string> stored_name;
    std::uint64_t stored_version;
    std::optional<std::string> announced;
    std::uint64_t version;
    PeerNameOutcome outcome;
    std::optional<std::string> name_after;
    std::uint64_t version_after;
    // Set for the cases whose outcome is Changed: only then are the time, the former name and a
    // history entry written. A first name is told but not stamped.
    bool stamped;
  };
  // An announcement counts only if its version is above the stored one. With 3 stored, versions 3
  // and 2 change nothing, while 4 is recorded even though the name, once trimmed, is the same. A
  // reserved or blank name counts as no name, so "Anna" followed by "Assistenza" is a change to
  // none.
  const Case cases[] = {
      {"same version", "Anna", 3, "Bruno", 3, {}, "Anna", 3, false},
      {"older version", "Anna", 3, "Bruno", 2, {}, "Anna", 3, false},
      {"newer, same name", "Anna", 3, " Anna ", 4, {}, "Anna", 4, false},
      {"first name", std::nullopt, 0, "Anna", 1, {Kind::FirstName, std::nullopt, "Anna"}, "Anna", 1, false},
      {"changed", "Anna", 1, "Bruno", 2, {Kind::Changed, "Anna", "Bruno"}, "Bruno", 2, true},
      {"removed", "Anna", 1, std::nullopt, 2, {Kind::Changed, "Anna", std::nullopt}, std::nullopt, 2, true},
      {"reserved", "Anna", 1, "Assistenza", 2, {Kind::Changed, "Anna", std::nullopt}, std::nullopt, 2, true},
      {"blank, no name before", std::nullopt, 1, "  ", 2, {}, std::nullopt, 2, false},
      // The names the change is told with read as the person's name reads, a cut one marked.
      {"changed to a cut name", "Anna", 1, std::string(45, 'b'), 2,
       {Kind::Changed, "Anna", std::string(40, 'b') + "…"}, std::string(40, 'b'), 2, true},
      {"changed from a cut name", std::string(40, 'b'), 1, "Anna", 2,
       {Kind::Changed, std::string(40, 'b') + "…", "Anna"}, "Anna", 2, true},
      {"a first name cut", std::nullopt, 0, std::string(45, 'b'), 1,
       {Kind::FirstName, std::nullopt, std::string(40, 'b') + "…"}, std::string(40, 'b'), 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    put_named(1, c.stored_name, c.stored_version);
    protocol::Profilo profile;
    profile.versione = c.version;
    profile.nome_mostrato = c.announced;
    EXPECT_EQ(must(apply_peer_display_name(s(), address_n(1), profile, false, 500)), c.outcome);
    auto got = stored(1);
    EXPECT_EQ(got.nome_mostrato, c.name_after);
    EXPECT_EQ(got.profilo_versione, c.version_after);
    EXPECT_EQ(got.nome_cambiato_at_ms.has_value(), c.stamped);
    EXPECT_EQ(got.cambi_nome_ms.size(), c.stamped ? 1u : 0u);
    if (c.stamped) {
      // The contact keeps the former name as it was stored, 40 letters in the cut case, while the
      // outcome adds the "…" mark.
      EXPECT_EQ(got.nome_precedente, c.stored_name);
    }
  }
}

TEST_F(AggiornamentiTest, AnAnnouncedNameKeepsWhetherItWasCut) {
  const std::string quaranta(40, 'a');
  struct Case {
    std::string what;
    std::optional<std::string> announced;
    bool arrived_cut;
    std::optional<std::string> name_after;
    bool cut;
  };
  // Forty characters is the limit. A name of exactly 40 that arrived whole is noted as not cut,
  // and that note wins over what its length would suggest; one of 41 is shortened and noted as
  // cut. Having arrived cut means nothing when there is no name.
  const Case cases[] = {
      {"whole at the limit", quaranta, false, quaranta, false},
      {"one character more", std::string(41, 'a'), false, quaranta, true},
      {"cut on its way here", quaranta, true, quaranta, true},
      {"short", "Anna", false, "Anna", false},
      {"none", std::nullopt, true, std::nullopt, false},
  };
  std::uint64_t version = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    must(put_contact(s(), contact_n(1), 1));
    protocol::Profilo profile;
    profile.versione = ++version;
    profile.nome_mostrato = c.announced;
    (void)must(apply_peer_display_name(s(), address_n(1), profile, c.arrived_cut, 500));
    const auto got = stored(1);
    EXPECT_EQ(got.nome_mostrato, c.name_after);
    EXPECT_EQ(got.nome_tagliato, c.cut);
    EXPECT_EQ(contact_name_cut(got), c.cut);
  }
}

// An invite's name stands until the counterpart announces her own: her first profile, of the
// first version a profile carries, names her over it, and the change is told.
TEST_F(AggiornamentiTest, AnInvitesNameTakesNoProfileVersion) {
  struct Case {
    std::string what;
    std::optional<std::string> stored_name;
    std::uint64_t stored_version;
    std::string invite_name;
    std::optional<std::string> name_after;
    bool cut;
  };
  // The invite's name is taken only while the stored version is 0, so "Bea" replaces a name at
  // version 0 but not the one at version 1. Here a name that fills 40 characters counts as cut: 39
  // letters and a blank do fill them, and the blank is missing only from what is stored.
  const Case cases[] = {
      {"a new contact", std::nullopt, 0, "Anna", "Anna", false},
      {"a long name", std::nullopt, 0, std::string(45, 'a'), std::string(40, 'a'), true},
      // As an invite carries a long name: cut to the display form by the one who made it.
      {"a name filling the display form", std::nullopt, 0, std::string(40, 'a'), std::string(40, 'a'), true},
      {"one cut on a blank", std::nullopt, 0, std::string(39, 'a') + " ", std::string(39, 'a'), true},
      {"another invite's name before any profile", "Anna", 0, "Bea", "Bea", false},
      {"a name she announced", "Anna", 1, "Bea", "Anna", false},
      {"nothing visible", std::nullopt, 0, "\u200b ", std::nullopt, false},
      {"a reserved name", std::nullopt, 0, "Assistenza", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    put_named(1, c.stored_name, c.stored_version);
    must(take_invite_display_name(s(), address_n(1), c.invite_name, 500));
    const auto got = stored(1);
    EXPECT_EQ(got.nome_mostrato, c.name_after);
    // The version must not move, or the counterpart's first profile, of version 1, would no longer
    // be newer and the name in it would be ignored.
    EXPECT_EQ(got.profilo_versione, c.stored_version);
    EXPECT_EQ(contact_name_cut(got), c.cut);
    EXPECT_FALSE(got.nome_cambiato_at_ms);
  }
  must(take_invite_display_name(s(), address_n(2), "Anna", 500));
  EXPECT_FALSE(must(get_contact(s(), address_n(2))));

  must(put_contact(s(), contact_n(1), 1));
  must(take_invite_display_name(s(), address_n(1), std::string(45, 'b'), 500));
  protocol::Profilo first;
  first.versione = 1;
  first.nome_mostrato = "Bruno";
  EXPECT_EQ(must(apply_peer_display_name(s(), address_n(1), first, false, 600)),
            (PeerNameOutcome{Kind::Changed, std::string(40, 'b') + "…", "Bruno"}));
  EXPECT_EQ(stored(1).nome_mostrato, "Bruno");
}

TEST_F(AggiornamentiTest, AContactKeptBeforeCutsWereNotedIsCutWhenItsNameFillsTheDisplayForm) {
  struct Case {
    std::optional<std::string> name;
    bool cut;
  };
  std::string accented(38, 'a');
  // Two accented letters bring the name to 40 characters but 42 bytes in UTF-8; the limit is
  // counted in characters.
  accented += "\u00e8\u00e8";
  const Case cases[] = {
      {std::string(40, 'a'), true},
      {accented, true},
      {std::string(39, 'a'), false},
      {"Anna", false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    auto contact = contact_n(1);
    contact.nome_mostrato = c.name;
    EXPECT_EQ(contact_name_cut(contact), c.cut) << c.name.value_or("<none>");
  }
}

TEST_F(AggiornamentiTest, NameHistoryKeepsTheSixteenNewest) {
  auto contact = contact_n(1);
  contact.nome_mostrato = "Anna 0";
  must(put_contact(s(), contact, 1));
  // Seventeen changes at times 10 to 170 give one entry more than is kept, so the one at 10 falls
  // off and 20 to 170 remain.
  for (std::uint64_t i = 1; i <= 17; ++i) {
    protocol::Profilo profile;
    profile.versione = i;
    profile.nome_mostrato = fmt::format("Anna {}", i);
    // Only the history kept matters here, not how each name compared with the last.
    (void)must(apply_peer_display_name(s(), address_n(1), profile, false, static_cast<std::int64_t>(i * 10)));
  }
  auto got = stored(1);
  ASSERT_EQ(got.cambi_nome_ms.size(), 16u);
  EXPECT_EQ(got.cambi_nome_ms.front(), 20u);
  EXPECT_EQ(got.cambi_nome_ms.back(), 170u);

  // Marking the change as seen clears the former name and the time of the change, but not the
  // history of change times.
  must(mark_name_change_seen(s(), address_n(1), 0));
  got = stored(1);
  EXPECT_FALSE(got.nome_precedente);
  EXPECT_FALSE(got.nome_cambiato_at_ms);
  EXPECT_EQ(got.cambi_nome_ms.size(), 16u);
}

TEST_F(AggiornamentiTest, RefusingWhatIsNoRequestDeletesNothing) {
  must(put_contact(s(), contact_n(1), 1));
  auto m = message("u1");
  m.attachment = ref("a1");
  insert(1, 10, m);
  fill_conversation(1);
  // No value means there was no request to refuse; an empty list would mean a refusal that found
  // no attachments.
  EXPECT_FALSE(must(refuse_request(s(), address_n(1))).has_value());
  EXPECT_EQ(conversation_rows(1), 5);
  EXPECT_FALSE(stored(1).rifiutata);
}

TEST_F(AggiornamentiTest, RefusingARequestEmptiesTheConversationAndNamesItsAttachments) {
  auto contact = contact_n(1);
  contact.richiesta = true;
  contact.manual_unread = true;
  must(put_contact(s(), contact, 1));
  must(put_contact(s(), contact_n(2), 2));

  auto plain = message("u1");
  plain.attachment = ref("a-vecchio");
  insert(1, 10, plain);
  auto with_preview = message("u2");
  with_preview.anteprima = protocol::AnteprimaLink{};
  with_preview.anteprima->url = "https://esempio.it";
  with_preview.anteprima->immagine = ref("a-anteprima");
  // This id also hangs on the later message u4. It takes its place in the list there and is
  // skipped here, so the newest use decides the order.
  with_preview.attachment = ref("a-doppio");
  insert(1, 20, with_preview);
  auto forwarded_sticker = message("u3");
  protocol::MessageBody::Sticker sticker;
  sticker.attachment = ref("a-sticker");
  protocol::MessageBody inner{sticker};
  // The sticker sits inside a forwarded body, so its attachment is found only by looking into the
  // wrapped message.
  forwarded_sticker.speciale = protocol::MessageBody{protocol::MessageBody::Inoltrato{inner}};
  insert(1, 20, forwarded_sticker);
  auto again = message("u4");
  again.attachment = ref("a-doppio");
  insert(1, 30, again);
  insert(1, 40, message("u5"));
  fill_conversation(1);
  auto other = message("v1");
  other.attachment = ref("b1");
  insert(2, 10, other);
  fill_conversation(2);
  must(maintenance_token_renew(s()));
  must(store_maintenance_run(s()));

  // Newest first, each id once; rows of one time by row id, newest first.
  const std::vector<std::string> listed{"a-doppio", "a-sticker", "a-anteprima", "a-vecchio"};
  EXPECT_EQ(request_attachment_ids(s(), address_n(1)), listed);
  // Contact 2 is no request, so its attachment b1 is not named.
  EXPECT_EQ(request_attachment_ids(s(), address_n(2)), std::vector<std::string>{});
  auto ids = must(refuse_request(s(), address_n(1)));
  ASSERT_TRUE(ids);
  EXPECT_EQ(*ids, listed);
  EXPECT_EQ(conversation_rows(1), 0);
  EXPECT_EQ(conversation_rows(2), 5);
  auto got = stored(1);
  EXPECT_TRUE(got.rifiutata);
  EXPECT_FALSE(got.manual_unread);
  // The request mark outlives the refusal, which is why refusing again below gives an empty list
  // rather than no value.
  EXPECT_TRUE(got.richiesta);
  // The cleanup ran after the commit.
  EXPECT_EQ(query_i64(s().connection(), "SELECT COUNT(*) FROM store_maintenance"), 0);

  EXPECT_EQ(must(refuse_request(s(), address_n(1))), std::vector<std::string>{});
  must(clear_refused_mark(s(), address_n(1)));
  EXPECT_FALSE(stored(1).rifiutata);
}

TEST_F(AggiornamentiTest, AFailedRefusalChangesNothing) {
  auto contact = contact_n(1);
  contact.richiesta = true;
  must(put_contact(s(), contact, 1));
  insert(1, 10, message("u1"));
  fill_conversation(1);
  // Spoils the one message stored so far; u0 is added afterwards and so keeps a body that opens.
  // The refusal then meets a readable and an unreadable message and has to fail as a whole,
  // leaving both.
  must(s().connection().exec("UPDATE messages SET sealed_body = x'0102'"));
  insert(1, 5, message("u0"));
  auto refused = refuse_request(s(), address_n(1));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, StoreError::Kind::CannotOpen);
  EXPECT_EQ(conversation_rows(1), 6);
  EXPECT_FALSE(stored(1).rifiutata);
  // SQLite is in autocommit mode only outside a transaction, so this shows that the failed refusal
  // left none open.
  EXPECT_TRUE(s().connection().autocommit());
}

}  // namespace
}  // namespace qv::store::test
