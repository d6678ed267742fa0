/*
 * Pins down how contact records are written, merged and read back. put_contact writes a record as
 * given, while save_contact merges an incoming record into the stored one, and a different
 * identity key there drops what belonged to the old key. update_contact_identity and
 * contact_identity_set are two further ways to change that key. The creation time is a column
 * outside the sealed record, so the fixture reads it with SQL, and the profile photo is a separate
 * meta entry under a key built from the contact's blind index.
 */
#include "qv/store/contatti/contatti.hpp"

#include <gtest/gtest.h>

#include "contatto_di_prova.hpp"
#include "magazzino_di_prova.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/sealed_blob.hpp"

namespace qv::store::test {
namespace {

using protocol::Contact;

class ContattiTest : public OpenStoreTest {
 protected:
  // Throws when the contact is absent, so a test can't go on with an empty record.
  Contact stored(std::uint8_t n) {
    auto got = must(get_contact(s(), address_n(n)));
    if (!got) throw std::runtime_error("nessun contatto");
    return *got;
  }
  std::int64_t added_at(std::uint8_t n) {
    auto stmt = must(s().connection().prepare("SELECT added_at_ms FROM contacts WHERE peer_idx = ?1"));
    stmt.bind(1, peer_idx_of(s(), protocol::address_to_text(address_n(n))));
    must(stmt.require_row());
    return must(stmt.i64(0));
  }
  void destroy_key(std::uint8_t n) {
    must(scope_key_destroy(s(), KeyScope::peer(protocol::address_to_text(address_n(n)))));
  }
  // The stored record after saving `incoming` over `stored`.
  Contact saved_over(const Contact& stored_record, const Contact& incoming) {
    // Both records must be contact 1, since the result is read back from there. The put replaces
    // the record left by an earlier case, which lets one test run a whole table of cases on one
    // store.
    must(put_contact(s(), stored_record, 1));
    must(save_contact(s(), incoming, 0));
    return stored(1);
  }
  bool meta_has(std::string_view key) { return must(meta_get(s(), key)).has_value(); }
  std::string photo_key(std::uint8_t n) {
    return "foto_profilo:" + peer_idx_of(s(), protocol::address_to_text(address_n(n))).hex();
  }
};

TEST_F(ContattiTest, PutAndGetRoundTripAndNothingInClear) {
  // A contact that was never stored is an empty result, not an error.
  EXPECT_FALSE(must(get_contact(s(), address_n(1))).has_value());
  auto c = contact_n(1);
  c.soprannome = "zia";
  must(put_contact(s(), c, 10));
  EXPECT_EQ(stored(1), c);
  auto sealed = query_blob(s().connection(), "SELECT sealed FROM contacts");
  auto aci = protocol::address_to_text(c.address);
  // The address must not occur in clear anywhere in the sealed bytes; the row is found through its
  // blind index instead.
  EXPECT_FALSE(std::search(sealed.begin(), sealed.end(), aci.begin(), aci.end()) != sealed.end());
  EXPECT_EQ(IndiceCieco::from_bytes(query_blob(s().connection(), "SELECT peer_idx FROM contacts")),
            peer_idx_of(s(), protocol::address_to_text(c.address)));
}

TEST_F(ContattiTest, RewriteKeepsCreationTimeAndListOrder) {
  must(put_contact(s(), contact_n(1), 100));
  must(put_contact(s(), contact_n(2), 200));
  auto c = contact_n(1);
  c.pinned = true;
  // The 300 given here must not replace the stored 100, or contact 1 would move behind contact 2
  // in the list.
  must(save_contact(s(), c, 300));
  EXPECT_EQ(added_at(1), 100);
  auto list = must(list_contacts(s()));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].address, address_n(1));
  EXPECT_EQ(list[1].address, address_n(2));
}

TEST_F(ContattiTest, EqualCreationTimesListByBlindIndex) {
  // With one creation time for all four, the blind index has to decide the order. The strict
  // comparison below also rules out a contact listed twice.
  for (std::uint8_t n = 1; n <= 4; ++n) must(put_contact(s(), contact_n(n), 7));
  auto list = must(list_contacts(s()));
  ASSERT_EQ(list.size(), 4u);
  for (std::size_t i = 1; i < list.size(); ++i)
    EXPECT_LT(peer_idx_of(s(), protocol::address_to_text(list[i - 1].address)),
              peer_idx_of(s(), protocol::address_to_text(list[i].address)));
}

TEST_F(ContattiTest, ErasedConversationKeyMakesTheContactAbsent) {
  must(put_contact(s(), contact_n(1), 1));
  must(put_contact(s(), contact_n(2), 2));
  // Without its conversation key a record reads as absent and the list goes on without it. A
  // record that does not read although its key exists is an error instead, as the next test shows.
  destroy_key(1);
  EXPECT_FALSE(must(get_contact(s(), address_n(1))).has_value());
  auto list = must(list_contacts(s()));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].address, address_n(2));
}

TEST_F(ContattiTest, UnreadableRowFailsGetAndList) {
  must(put_contact(s(), contact_n(1), 1));
  auto key = must(scope_key_get(s(), KeyScope::peer(protocol::address_to_text(address_n(1)))));
  // Sealed with the right key, so the blob opens and the failure comes from the JSON inside. The
  // single byte written further down can't be opened at all, which gives CannotOpen.
  auto garbage = seal_blob(key->expose(), as_bytes("{\"address\":1}"));
  auto stmt = must(s().connection().prepare("UPDATE contacts SET sealed = ?1"));
  stmt.bind(1, garbage);
  must(stmt.run());
  auto got = get_contact(s(), address_n(1));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, StoreError::Kind::Serialization);
  // One bad row fails the whole list; it is not skipped.
  EXPECT_FALSE(list_contacts(s()));
  must(s().connection().exec("UPDATE contacts SET sealed = x'00'"));
  ASSERT_FALSE(get_contact(s(), address_n(1)));
  EXPECT_EQ(get_contact(s(), address_n(1)).error().kind, StoreError::Kind::CannotOpen);
}

TEST_F(ContattiTest, SaveKeepsARealUsernameOverAPlaceholder) {
  auto placeholder = protocol::placeholder_username_for_address(address_n(1));
  struct Case {
    std::string stored, incoming, expected;
  };
  // The stored name stays when the incoming one is exactly the placeholder of this address. A
  // placeholder with an added "x" counts as any other name and replaces the stored one, and so
  // does "non valido!": whether a name is well formed plays no part.
  const Case cases[] = {
      {"anna.42", placeholder, "anna.42"},
      {placeholder, "anna.42", "anna.42"},
      {placeholder, placeholder + "x", placeholder + "x"},
      {"anna.42", "Bruno.07", "Bruno.07"},
      {"non valido!", placeholder, "non valido!"},
      {placeholder, "non valido!", "non valido!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored + " <- " + c.incoming);
    auto s_rec = contact_n(1);
    s_rec.username = c.stored;
    auto n_rec = contact_n(1);
    n_rec.username = c.incoming;
    EXPECT_EQ(saved_over(s_rec, n_rec).username, c.expected);
  }
}

TEST_F(ContattiTest, SaveMergesMarksAndKeepsLocalState) {
  struct Case {
    bool s_richiesta, s_rifiutata, n_richiesta;
    bool richiesta, rifiutata;
  };
  // richiesta stays only when both records have it, and rifiutata only when it was stored and
  // richiesta stays. For {true, true, false} the incoming record is no request, so both marks go;
  // for {false, true, true} the stored one was none, with the same result.
  const Case cases[] = {
      {true, true, true, true, true},    {true, true, false, false, false}, {true, false, true, true, false},
      {false, false, true, false, false}, {false, true, true, false, false}, {true, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.s_richiesta << c.s_rifiutata << c.n_richiesta);
    auto s_rec = contact_n(1);
    s_rec.richiesta = c.s_richiesta;
    s_rec.rifiutata = c.s_rifiutata;
    // This mark is set on the stored record and mi_aveva_scritto on the incoming one; the merged
    // record must have both.
    s_rec.gli_avevo_scritto = true;
    s_rec.soprannome = "zia";
    s_rec.nome_mostrato = "Anna";
    s_rec.chiamate = false;
    s_rec.pinned = true;
    auto n_rec = contact_n(1);
    n_rec.richiesta = c.n_richiesta;
    n_rec.mi_aveva_scritto = true;
    // A different shown name coming in must not replace the stored "Anna".
    n_rec.nome_mostrato = "Altro";
    auto got = saved_over(s_rec, n_rec);
    EXPECT_EQ(got.richiesta, c.richiesta);
    EXPECT_EQ(got.rifiutata, c.rifiutata);
    EXPECT_TRUE(got.gli_avevo_scritto);
    EXPECT_TRUE(got.mi_aveva_scritto);
    EXPECT_EQ(got.soprannome, "zia");
    EXPECT_EQ(got.nome_mostrato, "Anna");
    EXPECT_EQ(got.chiamate, false);
    EXPECT_TRUE(got.pinned);
  }
}

TEST_F(ContattiTest, SaveWithTheSameKeyKeepsVerification) {
  struct Case {
    bool stored, incoming, expected;
  };
  // Under the same key the result is the OR of both records: a false on either side does not
  // cancel a true on the other.
  const Case cases[] = {{true, false, true}, {false, true, true}, {false, false, false}, {true, true, true}};
  for (const auto& c : cases) {
    auto s_rec = contact_n(1);
    s_rec.verified = c.stored;
    auto n_rec = contact_n(1);
    n_rec.verified = c.incoming;
    EXPECT_EQ(saved_over(s_rec, n_rec).verified, c.expected) << c.stored << c.incoming;
  }
}

// A plain save never swaps the key silently, and never brings a verification of its own.
TEST_F(ContattiTest, SaveWithAnotherKeyTakesTheIdentityChangePath) {
  // The profile fields get values other than those expected after the key change, so one that is
  // not reset shows up. soprannome is the counterexample that must survive.
  auto s_rec = contact_n(1);
  s_rec.verified = true;
  s_rec.nome_mostrato = "Anna";
  s_rec.nome_precedente = "Annina";
  s_rec.cambi_nome_ms = {1, 2};
  s_rec.profilo_versione = 4;
  s_rec.foto_versione = 3;
  s_rec.foto_pronta = true;
  s_rec.soprannome = "zia";
  must(put_contact(s(), s_rec, 1));
  // The photo lives outside the contact row, so the key change has to delete it separately.
  must(meta_put(s(), photo_key(1), as_bytes("jpeg")));

  auto n_rec = contact_n(1);
  n_rec.identity = identity_n(9);
  n_rec.verified = true;
  n_rec.nome_mostrato = "Finta";
  must(save_contact(s(), n_rec, 5000));
  auto got = stored(1);
  EXPECT_EQ(got.identity, identity_n(9));
  EXPECT_FALSE(got.verified);
  EXPECT_EQ(got.identity_changed_at_ms, 5000u);
  EXPECT_FALSE(got.nome_mostrato);
  EXPECT_FALSE(got.nome_precedente);
  EXPECT_TRUE(got.cambi_nome_ms.empty());
  EXPECT_EQ(got.profilo_versione, 0u);
  EXPECT_EQ(got.foto_versione, 0u);
  EXPECT_FALSE(got.foto_pronta);
  EXPECT_EQ(got.soprannome, "zia");
  EXPECT_FALSE(meta_has(photo_key(1)));
  // The row keeps its creation time 1 and does not take the 5000 of the key change.
  EXPECT_EQ(added_at(1), 1);
}

TEST_F(ContattiTest, SaveOfANewContactIsNeverVerified) {
  auto n_rec = contact_n(1);
  n_rec.verified = true;
  // With no stored row, the claim of verification is dropped and the time given becomes the
  // creation time.
  must(save_contact(s(), n_rec, 3));
  EXPECT_FALSE(stored(1).verified);
  EXPECT_EQ(added_at(1), 3);
}

TEST_F(ContattiTest, AcceptanceMarkTurnsTheFirstRequestIntoAConversation) {
  // The mark can be put before the contact exists. The first save uses it up: richiesta is turned
  // off and the mark removed.
  must(accettata_mark_put(s(), address_n(1)));
  EXPECT_TRUE(must(accettata_mark_exists(s(), address_n(1))));
  EXPECT_FALSE(must(accettata_mark_exists(s(), address_n(2))));
  auto request = contact_n(1);
  request.richiesta = true;
  must(save_contact(s(), request, 1));
  EXPECT_FALSE(stored(1).richiesta);
  EXPECT_FALSE(must(accettata_mark_exists(s(), address_n(1))));

  // Over an existing contact the mark plays no part.
  must(accettata_mark_put(s(), address_n(2)));
  auto existing = contact_n(2);
  existing.richiesta = true;
  must(put_contact(s(), existing, 1));
  must(save_contact(s(), existing, 0));
  EXPECT_TRUE(stored(2).richiesta);
  EXPECT_TRUE(must(accettata_mark_exists(s(), address_n(2))));

  // No mark: the request stays one.
  auto other = contact_n(3);
  other.richiesta = true;
  must(save_contact(s(), other, 1));
  EXPECT_TRUE(stored(3).richiesta);
  // Contact 1's mark is used up and contact 3 had none, so one key is left. It holds the hex of
  // the blind index, not the address.
  auto key = query_text(s().connection(), "SELECT k FROM meta WHERE k GLOB 'accettata:*'");
  EXPECT_EQ(key, "accettata:" + peer_idx_of(s(), protocol::address_to_text(address_n(2))).hex());
}

TEST_F(ContattiTest, UpdateIdentityWithoutStoredContactWritesItAsGiven) {
  auto c = contact_n(1);
  c.verified = true;
  // The result tells whether a stored key was replaced, so it is false when nothing was stored.
  // Unlike save_contact, this call keeps verified on a new record.
  EXPECT_FALSE(must(update_contact_identity(s(), c, 77)));
  EXPECT_EQ(stored(1), c);
  EXPECT_EQ(added_at(1), 77);
}

TEST_F(ContattiTest, UpdateIdentityWithTheSameKeyTakesOnlyWhatItCarries) {
  auto s_rec = contact_n(1);
  s_rec.username = "anna.42";
  s_rec.verified = true;
  s_rec.nome_mostrato = "Anna";
  s_rec.foto_pronta = true;
  must(put_contact(s(), s_rec, 1));
  must(meta_put(s(), photo_key(1), as_bytes("jpeg")));
  auto n_rec = contact_n(1);
  n_rec.username = protocol::placeholder_username_for_address(address_n(1));
  n_rec.verified = false;
  n_rec.nome_mostrato = "Altro";
  n_rec.mi_aveva_scritto = true;
  EXPECT_FALSE(must(update_contact_identity(s(), n_rec, 50)));
  // Comparing with a full copy of the stored record shows that no other field changed. The
  // username is taken although it is a placeholder, which save_contact would not have put over
  // "anna.42"; the incoming "Altro" and verified = false are ignored.
  auto expected = s_rec;
  expected.username = n_rec.username;
  expected.mi_aveva_scritto = true;
  EXPECT_EQ(stored(1), expected);
  EXPECT_TRUE(meta_has(photo_key(1)));
}

TEST_F(ContattiTest, UpdateIdentityWithANewKeyResetsWhatBelongedToTheOldOne) {
  auto s_rec = contact_n(1);
  s_rec.verified = true;
  s_rec.nome_mostrato = "Anna";
  s_rec.nome_cambiato_at_ms = 9;
  s_rec.foto_rinnovo_chiesto = 2;
  // This field and the next are not tied to the key and must outlive its change, unlike the
  // profile fields above.
  s_rec.mostra_cerchio = true;
  s_rec.muted_until_ms = 99;
  must(put_contact(s(), s_rec, 1));
  must(meta_put(s(), photo_key(1), as_bytes("jpeg")));
  auto n_rec = contact_n(1);
  n_rec.identity = identity_n(5);
  n_rec.verified = true;
  EXPECT_TRUE(must(update_contact_identity(s(), n_rec, 50)));
  auto got = stored(1);
  EXPECT_FALSE(got.verified);
  EXPECT_EQ(got.identity_changed_at_ms, 50u);
  EXPECT_FALSE(got.nome_mostrato);
  EXPECT_FALSE(got.nome_cambiato_at_ms);
  EXPECT_EQ(got.foto_rinnovo_chiesto, 0u);
  EXPECT_TRUE(got.mostra_cerchio);
  EXPECT_EQ(got.muted_until_ms, 99u);
  EXPECT_FALSE(meta_has(photo_key(1)));
}

TEST_F(ContattiTest, IdentityFromTheAccountChain) {
  // Unlike update_contact_identity, this call adds no row for an address that has none.
  EXPECT_FALSE(must(contact_identity_set(s(), address_n(1), identity_n(3), 10)));
  EXPECT_EQ(query_i64(s().connection(), "SELECT COUNT(*) FROM contacts"), 0);

  auto c = contact_n(1);
  c.verified = true;
  must(put_contact(s(), c, 1));
  // The same key again is no change: the answer is false and the verification stays.
  EXPECT_FALSE(must(contact_identity_set(s(), address_n(1), identity_n(1), 10)));
  EXPECT_TRUE(stored(1).verified);
  EXPECT_TRUE(must(contact_identity_set(s(), address_n(1), identity_n(3), 10)));
  auto got = stored(1);
  EXPECT_EQ(got.identity, identity_n(3));
  EXPECT_FALSE(got.verified);
  EXPECT_EQ(added_at(1), 1);
}

}  // namespace
}  // namespace qv::store::test
