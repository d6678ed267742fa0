// A group that came as an invitation, refused: nothing of it stays here.
#include "gruppi/rifiuto.hpp"

#include <gtest/gtest.h>

#include "prova_operazioni.hpp"
#include "qv/client/engine.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/stato_mls.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/contatti/contatti.hpp"

namespace qv::client::test {
namespace {

// Exercises the two ways of turning down a group invitation: refusing it, which forgets the group,
// and blocking the inviter, which also leaves a blocked contact behind. The fixture makes an
// invitation out of an ordinary group by writing `richiesta_da` into its stored record, and the
// tests then look at the record, the MLS state and the contact. Within a test bruno's contact
// outlives the group it came from, so the order of the block cases matters: the first block that
// succeeds creates the contact the later ones rely on.
struct Rifiuto : OperazioniDiGruppo {
  bool rifiuta(const std::string& group_id) {
    // An error and "nothing to refuse" both come back as false, but only the error also fails the
    // test, so EXPECT_FALSE(rifiuta(...)) still demands a call that succeeded.
    auto refused = s.corri(gruppi::refuse_group_request(engine(), group_id));
    EXPECT_TRUE(refused) << error_text(refused.error());
    return refused && *refused;
  }

  // A group that came from bruno, with those of his devices in it; `non_confermati` among them
  // are leaves not yet confirmed.
  std::string invito_di_bruno(const std::vector<std::size_t>& dentro, const std::vector<std::size_t>& non_confermati = {}) {
    const auto group_id = gruppo_nuovo();
    // With no devices given bruno never joins: the record names him as inviter but no leaf in the
    // group is his.
    if (!dentro.empty()) entra_bruno(group_id, dentro);
    // Read only after the join, so that the save below does not put back a record older than
    // bruno's entry.
    auto info = *gruppi::load_group_info_locked(engine(), group_id);
    info.richiesta_da = protocol::address_to_text(bruno.indirizzo);
    for (auto i : non_confermati) info.non_confermate.push_back(bruno.dispositivi[i].id);
    EXPECT_TRUE(gruppi::save_group_info_locked(engine(), info));
    drain_events(engine());
    return group_id;
  }
  std::expected<std::string, ClientError> blocca(const std::string& group_id) {
    return s.corri(gruppi::block_group_inviter(engine(), group_id));
  }
  bool ancora_qui(const std::string& group_id) {
    // A forgotten group loads as an unpopulated record and not as an error, which is why the
    // result can be dereferenced.
    return gruppi::is_populated(*gruppi::load_group_info_locked(engine(), group_id));
  }
  std::optional<protocol::Contact> contatto_bruno() {
    return *store::get_contact(*engine().store.lock(), bruno.indirizzo);
  }
};

TEST_F(Rifiuto, OnlyAPendingInvitationIsForgotten) {
  const auto group_id = gruppo_nuovo();
  EXPECT_FALSE(rifiuta(group_id));
  EXPECT_TRUE(gruppi::is_populated(*gruppi::load_group_info_locked(engine(), group_id)));
  EXPECT_EQ(epoca_qui(group_id), 0u);

  // The same group becomes refusable through this one field; nothing else about it changes.
  auto info = *gruppi::load_group_info_locked(engine(), group_id);
  info.richiesta_da = protocol::address_to_text(bruno.indirizzo);
  ASSERT_TRUE(gruppi::save_group_info_locked(engine(), info));
  EXPECT_TRUE(rifiuta(group_id));
  EXPECT_FALSE(gruppi::is_populated(*gruppi::load_group_info_locked(engine(), group_id)));
  auto participant = gruppi::participant_state_open(engine());
  // The MLS state has to go together with the record, so both are looked up separately.
  EXPECT_FALSE(*gruppi::mls::mls_group_load((*participant)->participant(), *from_hex(group_id)));
  EXPECT_FALSE(rifiuta(group_id));
}

TEST_F(Rifiuto, AnInviterWhoIsNoContactIsBlockedUnderTheKeyTheLogVouchesFor) {
  const auto not_pending = gruppo_nuovo();
  auto refused = blocca(not_pending);
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_text(refused.error()), "errore di gruppo: questo gruppo non e' fra le richieste");

  // Nobody can say who sent it: refused, and nobody blocked.
  const auto unconfirmed = invito_di_bruno({1}, {1});
  refused = blocca(unconfirmed);
  ASSERT_FALSE(refused);
  // An error here does not mean that nothing happened: the invitation is gone, and only the block
  // was not made.
  EXPECT_EQ(refused.error().codice(), Codice::invito_non_confermato_rifiutato);
  EXPECT_FALSE(ancora_qui(unconfirmed));
  EXPECT_FALSE(contatto_bruno());

  // Bruno is named as inviter but has neither a leaf nor a contact, so there is no key to block
  // him under. Unlike the unconfirmed case, the group stays.
  const auto no_leaf = invito_di_bruno({});
  refused = blocca(no_leaf);
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_text(refused.error()), "errore di gruppo: chi ha mandato l'invito non e' piu' nel gruppo");
  EXPECT_TRUE(ancora_qui(no_leaf));
  EXPECT_FALSE(contatto_bruno());

  // The leaf is bruno's second device; the log's key is his first's.
  const auto group_id = invito_di_bruno({1});
  auto blocked = blocca(group_id);
  ASSERT_TRUE(blocked) << error_text(blocked.error());
  EXPECT_EQ(*blocked, protocol::address_to_text(bruno.indirizzo));
  EXPECT_FALSE(ancora_qui(group_id));
  auto contact = contatto_bruno();
  ASSERT_TRUE(contact);
  EXPECT_TRUE(contact->blocked);
  EXPECT_TRUE(contact->richiesta);
  // Device 0's identity, although only device 1 has a leaf: the key did not come from the group.
  EXPECT_EQ(contact->identity, bruno.dispositivi[0].identita);
  EXPECT_EQ(contact->username, protocol::placeholder_username_for_address(bruno.indirizzo));

  // A contact already: blocked as it stands, one confirmed leaf enough, or none at all.
  for (const auto& [dentro, non_confermati] : std::vector<std::pair<std::vector<std::size_t>, std::vector<std::size_t>>>{
           {{0, 1}, {1}}, {{}, {}}}) {
    // First round: both devices in, device 1 unconfirmed. Second round: no leaf at all, which
    // failed above for `no_leaf` and passes now because the contact exists.
    const auto again = invito_di_bruno(dentro, non_confermati);
    blocked = blocca(again);
    ASSERT_TRUE(blocked) << error_text(blocked.error());
    EXPECT_FALSE(ancora_qui(again));
    EXPECT_EQ(contatto_bruno()->identity, bruno.dispositivi[0].identita);
  }
  // Blocking removes only the group it was asked about; this older invitation, also from bruno, is
  // still here.
  EXPECT_TRUE(ancora_qui(no_leaf));
}

TEST_F(Rifiuto, WithoutTheLogTheInvitersLeafKeyIsTaken) {
  const auto group_id = invito_di_bruno({1});
  // Fifty failures leave room for retries, so the log stays out of reach for the whole call.
  chiedi("/prova/imponi?prefisso=/v1/kt&volte=50&stato=503");
  auto blocked = blocca(group_id);
  // Reset before the assertions, since a failed ASSERT returns at once and would skip it.
  chiedi("/prova/azzera");
  ASSERT_TRUE(blocked) << error_text(blocked.error());
  auto contact = contatto_bruno();
  ASSERT_TRUE(contact);
  EXPECT_TRUE(contact->blocked);
  // Device 1's identity this time, the one in the leaf, where the test above got device 0's from
  // the log.
  EXPECT_EQ(contact->identity, bruno.dispositivi[1].identita);
  EXPECT_FALSE(ancora_qui(group_id));
}

}  // namespace
}  // namespace qv::client::test
