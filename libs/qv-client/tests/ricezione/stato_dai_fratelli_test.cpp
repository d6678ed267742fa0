/*
 * Applies copies of a conversation's state to the test's store and checks what follows: the flags
 * saved, the rows kept or deleted, and the outcome returned. The fixture tests build a Stato for
 * one contact, set the fields they are about and hand it to apply_conversation_state_copy. The
 * outcome has two halves: events that name the rows hidden and erased, and an optional follow-up
 * with the attachments to withdraw. The last tests put in a story service of their own to see whom
 * a block forgets, and check merge_unique_texts by itself.
 */
#include "ricezione/stato_dai_fratelli.hpp"

#include <gtest/gtest.h>

#include "copie_di_prova.hpp"
#include "ricezione/seguito.hpp"
#include "storie/nessuna_storia.hpp"
#include "qv/client/storie.hpp"
#include "qv/protocol/json.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"

namespace qv::client::test {
namespace {

using Stato = protocol::MessageBody::StatoConversazione;
using eventi::ConversationStateChanged;
using eventi::RigaTolta;

struct StatoDaiFratelliTest : CopieTest {
  StatoDaiFratelliTest() : c(contatto("amico", 50)), peer(protocol::address_to_text(c.address)) {}

  // The time is read at the call, so a test that moves the clock must do so before it builds the
  // copy.
  Stato stato() const {
    Stato s;
    s.peer = peer;
    s.deciso_at_ms = orologio->ms;
    return s;
  }
  std::expected<ProcessOutcome, ClientError> applica(const Stato& copia) {
    return col_magazzino([&](store::Store& s) { return apply_conversation_state_copy(engine(), s, copia); });
  }
  // Keeps two cases apart: nullopt means no follow-up at all, an empty list means one that
  // withdraws nothing. A follow-up of another kind makes std::get throw, which fails the test.
  static std::optional<std::vector<std::string>> allegati(const ProcessOutcome& o) {
    if (!o.follow_up) return std::nullopt;
    return std::get<FollowUpAction::AllegatiRimossi>(o.follow_up->value).allegati;
  }
  // Needs at least one event, since front() of an empty list is undefined, and expects the state
  // change to come first.
  static const ConversationStateChanged& cambio(const ProcessOutcome& o) {
    return std::get<ConversationStateChanged>(o.events.front());
  }
  void recidi() {
    col_magazzino([&](store::Store& s) { EXPECT_TRUE(store::recisione_applica(s, c.address, 1, 1, std::nullopt)); });
  }
  protocol::Contact letto() {
    auto got = col_magazzino([&](store::Store& s) { return store::get_contact(s, c.address); });
    EXPECT_TRUE(got && *got);
    return got && *got ? **got : protocol::Contact{};
  }
  bool reciso() {
    return col_magazzino([&](store::Store& s) { return store::is_reciso(s, c.address); }).value();
  }

  protocol::Contact c;
  std::string peer;
};

TEST_F(StatoDaiFratelliTest, APinAloneChangesTheFlagAndRemovesNothing) {
  auto s = stato();
  s.pinned = true;
  auto esito = applica(s);
  ASSERT_TRUE(esito);
  ASSERT_EQ(esito->events.size(), 1U);
  EXPECT_EQ(esito->events[0], ClientEvent(ConversationStateChanged{peer, {}, {}, {}, {}}));
  EXPECT_FALSE(esito->follow_up);
  EXPECT_TRUE(letto().pinned);
  // The screenshot flags of a copy come as a second event.
  s.niente_schermate_suo = true;
  // The copy still has pinned set, so the state change is told again as event 0 and the screenshot
  // flags follow as event 1.
  esito = applica(s);
  ASSERT_TRUE(esito);
  ASSERT_EQ(esito->events.size(), 2U);
  EXPECT_EQ(esito->events[1], ClientEvent(eventi::NienteSchermate{peer, true, false, true}));
}

// Dropped means success with an empty outcome, not an error. One copy names a group but brings
// only a pin; the other has a peer text that does not read as an address.
TEST_F(StatoDaiFratelliTest, CopiesThatCannotApplyAreDropped) {
  auto gruppo = stato();
  gruppo.gruppo = "gruppo";
  gruppo.pinned = true;
  auto storto = stato();
  storto.peer = "non un indirizzo";
  for (const auto& s : {gruppo, storto}) {
    auto esito = applica(s);
    ASSERT_TRUE(esito);
    EXPECT_TRUE(esito->events.empty());
    EXPECT_FALSE(esito->follow_up);
  }
}

TEST_F(StatoDaiFratelliTest, AClearRemovesTheRowsItCoversAndHandsOnTheirAttachments) {
  const auto vecchia = riga(c, "vecchia", false, "u1", allegato("a1"));
  orologio->ms += 10;
  // This row is ten milliseconds past the clear's limit and its uid is not listed, so it is
  // outside the clear on both counts.
  const auto nuova = riga(c, "nuova", true, "u2", allegato("a2"));
  auto s = stato();
  s.svuotata = protocol::Svuotamento{{"u1"}, std::nullopt, static_cast<std::uint64_t>(letta(vecchia)->at_ms)};
  auto esito = applica(s);
  ASSERT_TRUE(esito);
  // The first list gives the hidden rows by id and uid, the third the erased rows by id; the
  // second and fourth are the same for group rows.
  EXPECT_EQ(cambio(*esito), (ConversationStateChanged{peer, {RigaTolta{vecchia, "u1"}}, {}, {vecchia}, {}}));
  EXPECT_EQ(allegati(*esito), std::vector<std::string>{"a1"});
  EXPECT_FALSE(letta(vecchia));
  EXPECT_TRUE(letta(nuova));
}

TEST_F(StatoDaiFratelliTest, AGroupClearRemovesTheGroupRowsItCovers) {
  auto scrivi = [&](std::string uid, std::optional<protocol::AttachmentRef> allegato) {
    protocol::SealedGroupMessage m;
    m.sender = peer;
    m.body = "nel gruppo";
    m.uid = std::move(uid);
    m.attachment = std::move(allegato);
    store::NewGroupMessageRow row{"gruppo", false, protocol::json::to_json(m), 10, "ricevuto"};
    auto id = col_magazzino([&](store::Store& s) { return store::group_message_insert(s, row); });
    EXPECT_TRUE(id);
    return id.value_or(0);
  };
  // Both rows are inserted with the same 10 that the clear below carries, so it is the listed uid
  // that picks out g1 and leaves g2 alone.
  const auto tolta = scrivi("g1", allegato("ga"));
  scrivi("g2", allegato("gb"));
  auto s = stato();
  s.gruppo = "gruppo";
  s.svuotata = protocol::Svuotamento{{"g1"}, std::nullopt, 10};
  auto esito = applica(s);
  ASSERT_TRUE(esito);
  EXPECT_EQ(cambio(*esito), (ConversationStateChanged{"gruppo", {}, {RigaTolta{tolta, "g1"}}, {}, {tolta}}));
  EXPECT_EQ(allegati(*esito), std::vector<std::string>{"ga"});
}

TEST_F(StatoDaiFratelliTest, AClearOfASeveredConversationKeepsItsRowsButAppliesTheFlags) {
  const auto id = riga(c, "tenuta", false, "u1");
  recidi();
  auto s = stato();
  s.pinned = true;
  // The clear lists the row's uid and reaches up to the present, so only the severance can keep
  // the row.
  s.svuotata = protocol::Svuotamento{{"u1"}, std::nullopt, orologio->ms};
  auto esito = applica(s);
  ASSERT_TRUE(esito);
  EXPECT_EQ(cambio(*esito), (ConversationStateChanged{peer, {}, {}, {}, {}}));
  // A clear always names its follow-up, even with nothing to withdraw.
  EXPECT_EQ(allegati(*esito), std::vector<std::string>{});
  EXPECT_TRUE(letta(id));
  EXPECT_TRUE(letto().pinned);
}

TEST_F(StatoDaiFratelliTest, ASeveranceHidesEveryRowAndADestructionErasesThem) {
  const auto uno = riga(c, "uno", false, "u1", allegato("a1"));
  orologio->ms += 10;
  const auto due = riga(c, "due", true, "u2");
  struct Caso {
    const char* nome;
    bool distrutta;
  };
  // Both cases act on the same conversation and their order matters: the first erases nothing, so
  // the second still finds two rows to destroy.
  for (const auto& caso : {Caso{"severed", false}, Caso{"severed and destroyed", true}}) {
    SCOPED_TRACE(caso.nome);
    orologio->ms += 10;
    auto s = stato();
    s.blocked = true;
    s.recisione = protocol::Recisione{orologio->ms, false, caso.distrutta};
    auto esito = applica(s);
    ASSERT_TRUE(esito);
    EXPECT_TRUE(reciso());
    const auto& changed = cambio(*esito);
    EXPECT_EQ(changed.hidden_messages, (std::vector<RigaTolta>{{uno, "u1"}, {due, "u2"}}));
    if (caso.distrutta) {
      // Erased ids are expected newest first, while the hidden rows above are expected oldest
      // first.
      EXPECT_EQ(changed.erased_messages, (std::vector<std::int64_t>{due, uno}));
      EXPECT_EQ(allegati(*esito), std::vector<std::string>{"a1"});
      EXPECT_EQ(righe(c), 0U);
    } else {
      EXPECT_TRUE(changed.erased_messages.empty());
      EXPECT_EQ(allegati(*esito), std::vector<std::string>{});
      EXPECT_EQ(righe(c), 2U);
    }
  }
}

TEST_F(StatoDaiFratelliTest, ARestoreThatAlsoSaysDestroyedDestroysNothing) {
  riga(c, "resta", false, "u1");
  recidi();
  auto s = stato();
  // The 1 is the number recidi() gave the severance, and the restore still lifts it.
  s.recisione = protocol::Recisione{1, true, true};
  auto esito = applica(s);
  ASSERT_TRUE(esito);
  EXPECT_FALSE(reciso());
  EXPECT_EQ(righe(c), 1U);
  EXPECT_EQ(cambio(*esito), (ConversationStateChanged{peer, {}, {}, {}, {}}));
}

TEST_F(StatoDaiFratelliTest, RefusingARequestEmptiesItAndNamesEachAttachmentOnce) {
  c.richiesta = true;
  col_magazzino([&](store::Store& s) { EXPECT_TRUE(store::put_contact(s, c, 0)); });
  // Three rows share two attachment ids, so the follow-up must hold two entries, not three.
  riga(c, "uno", false, "u1", allegato("x"));
  riga(c, "due", false, "u2", allegato("x"));
  riga(c, "tre", false, "u3", allegato("y"));
  auto s = stato();
  s.rifiutata = true;
  auto esito = applica(s);
  ASSERT_TRUE(esito);
  EXPECT_EQ(righe(c), 0U);
  auto ids = allegati(*esito);
  ASSERT_TRUE(ids);
  // Sorted because the test leaves the order of the ids open and checks only which they are and
  // that none repeats.
  std::sort(ids->begin(), ids->end());
  EXPECT_EQ(ids, (std::vector<std::string>{"x", "y"}));
  EXPECT_TRUE(letto().rifiutata);
}

// A device without stories that records whose stories it was asked to forget, and can fail to.
class StorieDiProva final : public NessunaStoria {
 public:
  std::expected<void, ClientError> forget_stories_of_peer_in_store(store::Store&,
                                                                   const protocol::IdentityAddress& peer) override {
    // Fails before recording, so a failed call leaves dimenticati as it was.
    if (guasto) return std::unexpected(errore<Codice::backup>(std::string("storia sconosciuta")));
    dimenticati.push_back(peer);
    return {};
  }

  std::vector<protocol::IdentityAddress> dimenticati;
  bool guasto = false;
};

TEST_F(StatoDaiFratelliTest, ABlockFromAnotherDeviceForgetsTheContactsStoriesHere) {
  auto storie = std::make_shared<StorieDiProva>();
  engine().servizio_storie = storie;
  struct Caso {
    const char* nome;
    std::optional<bool> blocked;
    bool in_rubrica;
    bool dimenticato;
  };
  const Caso casi[] = {
      {"nothing about blocking", std::nullopt, true, false},
      {"an unblock", false, true, false},
      {"a block of a contact", true, true, true},
      {"a block of someone not in the book", true, false, false},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    // All cases share one service: without this, the last case would still see the contact
    // forgotten in the case before it.
    storie->dimenticati.clear();
    auto s = stato();
    const auto estraneo = protocol::IdentityAddress{protocol::RealmId::public_realm(), Uuid::random()};
    if (!caso.in_rubrica) s.peer = protocol::address_to_text(estraneo);
    s.blocked = caso.blocked;
    ASSERT_TRUE(applica(s));
    const auto atteso = caso.dimenticato ? std::vector{c.address} : std::vector<protocol::IdentityAddress>{};
    EXPECT_EQ(storie->dimenticati, atteso);
  }
  // A failure to forget them fails the copy, so that nothing of it stays.
  storie->guasto = true;
  auto s = stato();
  s.blocked = true;
  auto esito = applica(s);
  ASSERT_FALSE(esito);
  EXPECT_EQ(esito.error().codice(), Codice::backup);
}

// The result is b as it stands, followed by the texts of a that are not in it yet. With {"a", "b",
// "a"} and {"b", "c"} it starts as b, c, takes a, then skips b and the second a, giving b, c, a.
// Repeats inside b itself stay, as the {"b", "b"} case shows.
TEST(TestiUnici, TheSecondListComesFirstAndNothingTwice) {
  using V = std::vector<std::string>;
  struct Caso {
    V a, b, atteso;
  };
  const Caso casi[] = {
      {{}, {}, {}},
      {{"a", "b"}, {}, {"a", "b"}},
      {{}, {"b", "b"}, {"b", "b"}},
      {{"a", "b", "a"}, {"b", "c"}, {"b", "c", "a"}},
  };
  for (const auto& caso : casi) EXPECT_EQ(merge_unique_texts(caso.a, caso.b), caso.atteso);
}

}  // namespace
}  // namespace qv::client::test
