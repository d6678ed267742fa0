/*
 * Drives contact severing through an engine with a clock the tests set by hand, and checks what is
 * stored, returned and told to our own devices. A contact goes from severed to restored, destroyed
 * on request or destroyed at its expiry, and a decision that changes nothing sends nothing. State
 * messages are read from `stati_inviati()` when our devices can be reached and from the store's
 * queue through `in_coda()` when they cannot. Further tests cover the shown name, the way from an
 * invite, group link or dictated code back to a severed person, and the clearing of a group with
 * its media files.
 */
#include "contatti/recisi.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "../facciata/dintorni_di_prova.hpp"
#include "contatti_di_prova.hpp"
#include "qv/client/chiavi.hpp"
#include "contatti/codice_ricordato.hpp"
#include "qv/client/facciata/dintorni_del_blocco.hpp"
#include "qv/client/media.hpp"
#include "qv/client/messaggi/messaggi_di_gruppo.hpp"
#include "qv/protocol/nomi_e_link/link_gruppo.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/account/notifiche.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"
#include "contatti/stato_dell_area.hpp"
#include "qv/client/engine.hpp"

namespace qv::client::test {
namespace {

using protocol::MessageBody;
using protocol::Recisione;

// 30 × 86,400,000 ms. The value is above 2,147,483,647, so it must not pass through a signed
// 32-bit integer.
constexpr std::uint64_t kTrentaGiorni = 2'592'000'000;

// Reads the clock afresh at every call of `ora()`, so a test that moves `orologio->ms` must save
// the earlier time first if it still needs it, as `t0` and `dal` do.
struct RecisiTest : ContattiTest {
  std::uint64_t ora() const { return orologio->ms; }
  std::string testo(const protocol::Contact& c) const { return protocol::address_to_text(c.address); }
  // Takes the store lock itself and gives back the messages by value, so the caller can inspect
  // them after the lock is released. Don't call it while holding the lock.
  std::vector<MessageBody> in_coda() {
    auto store = engine().store.lock();
    return *store::stati_per_i_miei_get(*store);
  }
};

TEST_F(RecisiTest, SeveringRestoringAndDestroyingEachTellOurDevices) {
  auto c = contatto("bruno", 9);
  const std::uint64_t t0 = ora();
  // Comparing with `true` checks two things at once: the call did not fail and it changed
  // something. An error would match neither `true` nor `false`.
  ASSERT_EQ(sever_contact(engine(), testo(c)), true);
  // The same decision again changes nothing and sends nothing.
  ASSERT_EQ(sever_contact(engine(), testo(c)), false);
  ASSERT_EQ(stati_inviati().size(), 1U);
  const auto recisione = stati_inviati()[0];
  EXPECT_EQ(recisione.peer, testo(c));
  EXPECT_EQ(recisione.blocked, true);
  EXPECT_FALSE(recisione.pinned);
  EXPECT_EQ(recisione.accettata, true);
  EXPECT_EQ(recisione.deciso_at_ms, t0);
  // The three fields follow the life of the severance: its start, whether it was lifted, whether
  // the contact was destroyed. Here it has just begun at t0.
  EXPECT_EQ(recisione.recisione, (Recisione{t0, false, false}));
  // Two calls to sever, one event: the repeated decision is silent towards the interface too.
  ASSERT_EQ(drain_events(engine()).size(), 1U);

  // The clock went back: the lifting still comes after the severance.
  orologio->ms = t0 - 5000;
  ASSERT_EQ(restore_severed(engine(), testo(c)), store::RestoreOutcome::Restored);
  const auto tolta = stati_inviati()[1];
  EXPECT_EQ(tolta.blocked, false);
  // The clock now reads t0 - 5000, so a decision time taken straight from it would fall before the
  // severance and lose against it. The time must be at least t0 whatever the clock says.
  EXPECT_GE(tolta.deciso_at_ms, t0);
  // Lifting keeps the start t0 and sets the second flag, so the message still names the severance
  // it ends.
  EXPECT_EQ(tolta.recisione, (Recisione{t0, true, false}));
  EXPECT_EQ(restore_severed(engine(), testo(c)), store::RestoreOutcome::NotSevered);
  EXPECT_EQ(stati_inviati().size(), 2U);

  orologio->ms = t0 + 10;
  ASSERT_EQ(sever_contact(engine(), testo(c)), true);
  // Compared with the lifting rather than with t0: the newer decision must be strictly later, or a
  // device receiving both could not order them.
  EXPECT_GT(stati_inviati()[2].deciso_at_ms, tolta.deciso_at_ms);
  orologio->ms = t0 + 20;
  ASSERT_EQ(destroy_severed_now(engine(), testo(c)), true);
  const auto distrutta = stati_inviati()[3];
  EXPECT_EQ(distrutta.peer, testo(c));
  EXPECT_EQ(distrutta.blocked, true);
  // A destruction leaves `accettata` unset, while the severance above carried `true`.
  EXPECT_EQ(distrutta.accettata, std::nullopt);
  EXPECT_EQ(distrutta.deciso_at_ms, t0 + 20);
  // The start is that of the second severance, t0 + 10, not the first one at t0 nor the moment of
  // destruction, t0 + 20, which goes in `deciso_at_ms`.
  EXPECT_EQ(distrutta.recisione, (Recisione{t0 + 10, false, true}));
  EXPECT_EQ(destroy_severed_now(engine(), testo(c)), false);
  // Lifted after the destruction: nothing to give back.
  EXPECT_EQ(restore_severed(engine(), testo(c)), store::RestoreOutcome::LiftedWithoutContact);
  // Severed, lifted, severed, destroyed, lifted: five messages. Lifting without a contact to give
  // back is still a decision to pass on, while the repeated destruction added none.
  EXPECT_EQ(stati_inviati().size(), 5U);
}

// A severed person loses the direct deliveries too; a severance that changes nothing drops nothing.
TEST_F(RecisiTest, SeveringDropsTheDirectDeliveryContactOnce) {
  // The test keeps its own pointer so that it can read the recorded steps after the engine has
  // used the object.
  auto dintorni = std::make_shared<DintorniDiProva>();
  engine().dintorni_del_blocco = dintorni;
  auto c = contatto("bruno", 9);
  ASSERT_EQ(sever_contact(engine(), testo(c)), true);
  ASSERT_EQ(sever_contact(engine(), testo(c)), false);
  // The whole list is compared, so a second removal caused by the repeated call would show up as
  // an extra entry.
  EXPECT_EQ(dintorni->passi, std::vector<std::string>{"consegna diretta tolta"});
}

TEST_F(RecisiTest, WhatOurDevicesCannotGetNowWaitsForTheNextSession) {
  auto c = contatto("bruno", 9);
  // Has to be set before the severance, which otherwise would be delivered at once and leave the
  // queue empty.
  miei->raggiungibili = false;
  ASSERT_EQ(sever_contact(engine(), testo(c)), true);
  // Clearing the chat of a person already severed reports no change and queues nothing, so the
  // queue holds one message and not two.
  ASSERT_EQ(clear_chat(engine(), testo(c)), false);
  const auto coda = in_coda();
  ASSERT_EQ(coda.size(), 1U);
  // `ora()` still gives the time of the severance, since nothing has moved the clock. `std::get`
  // throws if the queued body is of another kind, which fails the test.
  EXPECT_EQ(std::get<MessageBody::StatoConversazione>(coda[0].value).recisione, (Recisione{ora(), false, false}));

  auto d = contatto("carla", 11);
  ASSERT_EQ(clear_chat(engine(), testo(d)), true);
  ASSERT_EQ(in_coda().size(), 2U);
  // The queue keeps the order of the decisions: Bruno's severance stays at 0 and Carla's clearing
  // comes after it.
  EXPECT_TRUE(std::get<MessageBody::StatoConversazione>(in_coda()[1].value).svuotata);
}

TEST_F(RecisiTest, UnknownPeopleAndOurselvesAreRefused) {
  const auto sconosciuto = protocol::address_to_text({protocol::RealmId::public_realm(), Uuid::random()});
  // One address that belongs to no contact and our own: both must give the same error code, so a
  // caller cannot tell the two cases apart by it.
  for (const auto& peer : {sconosciuto, protocol::address_to_text(io)}) {
    auto r = sever_contact(engine(), peer);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().codice(), Codice::contatto_sconosciuto);
  }
  EXPECT_EQ(clear_chat(engine(), sconosciuto).error().codice(), Codice::contatto_sconosciuto);
  // Restoring and destroying treat an unknown person as a plain "nothing to do", unlike severing
  // and clearing, which return an error.
  EXPECT_EQ(restore_severed(engine(), sconosciuto), store::RestoreOutcome::NotSevered);
  EXPECT_EQ(destroy_severed_now(engine(), sconosciuto), false);
  // Text that is not an address must fail as well; which code it gives is not fixed here.
  EXPECT_FALSE(sever_contact(engine(), "non un indirizzo"));
  EXPECT_TRUE(stati_inviati().empty());
}

TEST_F(RecisiTest, ExpiryComesAtThirtyDaysToTheMillisecond) {
  auto c = contatto("bruno", 9);
  const std::uint64_t dal = ora();
  ASSERT_EQ(sever_contact(engine(), testo(c)), true);
  auto elenco = contatti_recisi(engine());
  ASSERT_TRUE(elenco);
  ASSERT_EQ(elenco->size(), 1U);
  EXPECT_EQ((*elenco)[0].giorni_rimasti, 30U);
  EXPECT_EQ((*elenco)[0].scade_ms, dal + kTrentaGiorni);

  // With one millisecond left the list still says 1 day, because a started day counts whole, and
  // the expiry destroys nobody. At the exact limit below the contact is due.
  orologio->ms = dal + kTrentaGiorni - 1;
  EXPECT_EQ(contatti_recisi(engine())->at(0).giorni_rimasti, 1U);
  EXPECT_EQ(scadi_recisi(engine()), 0U);
  orologio->ms = dal + kTrentaGiorni;
  // Stands for two destructions counted earlier and not yet reported. The command returns 2 + 1 =
  // 3, adding Bruno's, and its next call returns 0, so reporting must also reset the counter.
  stato_di(engine().contatti).recisi_distrutti = 2;
  EXPECT_EQ(expire_severed_command(engine()), 3U);
  EXPECT_EQ(expire_severed_command(engine()), 0U);
  EXPECT_TRUE(contatti_recisi(engine())->empty());
  // Each device destroys by the same date: nothing more is sent.
  EXPECT_EQ(stati_inviati().size(), 1U);
}

TEST(SeveredContactRecord, DaysLeftRoundUp) {
  protocol::Contact c;
  c.username = "b";
  struct Caso {
    std::uint64_t dal, ora;
    std::uint32_t giorni;
  };
  // The edges of the rounding: 1 ms left gives 1, exactly one day left gives 1, one day and 1 ms
  // gives 2. At the expiry and after it the result is 0, where an unsigned subtraction would wrap
  // to a huge number.
  const Caso casi[] = {
      {0, 0, 30},
      {0, kTrentaGiorni - 1, 1},
      {0, kTrentaGiorni - kGiornoMs, 1},
      {0, kTrentaGiorni - kGiornoMs - 1, 2},
      {0, kTrentaGiorni, 0},
      {0, kTrentaGiorni + 1, 0},
  };
  for (const auto& k : casi) EXPECT_EQ(severed_contact_record(c, k.dal, k.ora).giorni_rimasti, k.giorni) << k.ora;
  // Start plus thirty days would overflow 64 bits, so the expiry stops at the maximum. The days
  // left, about 2.1 × 10^11, do not fit 32 bits and stop at their maximum too, instead of being
  // truncated.
  const auto lontano = severed_contact_record(c, std::numeric_limits<std::uint64_t>::max() - 5, 0);
  EXPECT_EQ(lontano.scade_ms, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(lontano.giorni_rimasti, std::numeric_limits<std::uint32_t>::max());
}

TEST_F(RecisiTest, TheShownNameSkipsBlankNamesAndIsTrimmed) {
  auto c = contatto("bruno", 9);
  // A nickname made of spaces counts as missing, so the choice falls to `nome_mostrato`, shown
  // without its outer blanks. Carla's nickname has real text and is used, trimmed in the same way.
  c.soprannome = "   ";
  c.nome_mostrato = " Bottega\n";
  auto d = contatto("carla", 10);
  d.soprannome = "\tCarla di sotto ";
  auto e = contatto("elena", 11);
  auto store = engine().store.lock();
  ASSERT_TRUE(store::put_contact(*store, c, 1));
  EXPECT_EQ(display_name_for_address(*store, c.address), "Bottega");
  ASSERT_TRUE(store::put_contact(*store, d, 2));
  EXPECT_EQ(display_name_for_address(*store, d.address), "Carla di sotto");
  // The final space must go before the ellipsis is added, or the result would read "Esposito …".
  e.nome_mostrato = "Elena Beatrice Cristina Dolores Esposito ";
  e.nome_tagliato = true;
  ASSERT_TRUE(store::put_contact(*store, e, 3));
  EXPECT_EQ(display_name_for_address(*store, e.address), "Elena Beatrice Cristina Dolores Esposito…");
  const protocol::IdentityAddress altro{protocol::RealmId::public_realm(), Uuid::random()};
  // An address without a contact still gets a name, the placeholder derived from the address.
  EXPECT_EQ(display_name_for_address(*store, altro), protocol::placeholder_username_for_address(altro));
}

// The name inside the invite is "Bruno" for whichever contact is passed, so where other contacts
// use it a match cannot come from the name.
std::string invito_di(const protocol::Contact& c) {
  return protocol::invite_to_text({c.address, c.identity, "Bruno", "", 0, std::nullopt});
}

// Whether the name was cut short comes with the removed contact, from the one reading of the
// contact's mark: a name kept before the mark counts as cut when it fills the 40 characters.
TEST_F(RecisiTest, ARemovedContactSaysWhetherItsNameWasCutShort) {
  const std::string quaranta = "Elena Beatrice Cristina Dolores Esposito";
  ASSERT_EQ(quaranta.size(), 40U);
  struct Caso {
    std::string nome;
    std::optional<bool> segno;
    bool tagliato;
  };
  // A mark that is present decides. Without one the length does: 40 characters count as cut, 39 do
  // not.
  const Caso casi[] = {{quaranta, true, true}, {"Elena", false, false}, {quaranta, std::nullopt, true},
                       {quaranta.substr(0, 39), std::nullopt, false}};
  // Gives each round its own key and username (elena20, elena21 and so on), because all the
  // contacts live in the same engine.
  std::uint8_t chiave = 20;
  for (const auto& k : casi) {
    auto c = contatto("elena" + std::to_string(chiave), chiave);
    ++chiave;
    c.nome_mostrato = k.nome;
    c.nome_tagliato = k.segno;
    ASSERT_TRUE(store::put_contact(*engine().store.lock(), c, 3));
    ASSERT_EQ(sever_contact(engine(), testo(c)), true);
    const auto elenco = contatti_recisi(engine());
    ASSERT_TRUE(elenco);
    // Contacts severed in earlier rounds are still in the list, so the entry is looked up by
    // address instead of by position.
    const auto voce = std::ranges::find(*elenco, testo(c), &SeveredContact::peer);
    ASSERT_NE(voce, elenco->end());
    EXPECT_EQ(voce->nome_tagliato, k.tagliato) << k.nome;
    const auto dell_invito = invite_severed_contact(engine(), invito_di(c));
    // Three layers must hold before the name can be read: the call succeeded, the invite leads to
    // a severed person, and the contact's record still exists.
    ASSERT_TRUE(dell_invito && *dell_invito && (*dell_invito)->contatto);
    EXPECT_EQ((*dell_invito)->contatto->nome_tagliato, k.tagliato) << k.nome;
  }
}

TEST_F(RecisiTest, TheSeveredPersonBehindAnInviteIsFoundUntilDestroyed) {
  auto c = contatto("bruno", 9);
  const std::string invito = invito_di(c);
  EXPECT_EQ(invite_severed_contact(engine(), invito), std::nullopt);
  ASSERT_EQ(sever_contact(engine(), testo(c)), true);

  // The link carries Bruno's invite inside it, and this is how a group link can lead to him.
  const protocol::GroupLink link{std::string(32, 'a'), "Gita", std::string(64, 'b'), *protocol::parse_invite(invito)};
  const std::string di_gruppo = protocol::group_link_to_text(link);
  ASSERT_TRUE(protocol::parse_group_link(di_gruppo));
  // The last field stays empty because no dictated code was involved; it is filled when digits
  // lead to the invite.
  const RecisoDellInvito atteso{testo(c), severed_contact_record(c, ora(), ora()), std::nullopt};
  for (const std::string& t : {"  " + invito + "\n", di_gruppo}) {
    EXPECT_EQ(invite_severed_contact(engine(), t), atteso) << t;
  }
  // Only "qvg1:", "qvg2:" and "qvg2." lead to a group link; anything else is read as an invite.
  for (const std::string& t : {"qvg3:" + di_gruppo.substr(5), "qvg1." + di_gruppo.substr(5), std::string("ciao")}) {
    // `substr(5)` removes the five-character prefix, so the first two texts differ from the link
    // that worked in their prefix alone.
    EXPECT_EQ(invite_severed_contact(engine(), t), std::nullopt) << t;
  }

  ASSERT_EQ(destroy_severed_now(engine(), testo(c)), true);
  // After the destruction the person is still recognised, but without a record to restore. That
  // differs from the `nullopt` given before the severance, when the invite led to no severed
  // person.
  EXPECT_EQ(invite_severed_contact(engine(), invito), (RecisoDellInvito{testo(c), std::nullopt, std::nullopt}));
}

TEST_F(RecisiTest, DictatedDigitsLeadToTheirInviteForTenMinutes) {
  auto c = contatto("bruno", 9);
  ASSERT_EQ(sever_contact(engine(), testo(c)), true);
  const std::string invito = invito_di(c);
  // Remembered with spaces and asked for with hyphens below: the digits are what must agree.
  engine().contatti.remember_dictated_code("123 456 789", invito, ora());

  auto trovato = invite_severed_contact(engine(), "123-456-789");
  ASSERT_TRUE(trovato && *trovato);
  EXPECT_EQ((*trovato)->invito_del_codice, invito);
  EXPECT_EQ((*trovato)->peer, testo(c));
  // Lands exactly on the end of the code's life, which is already too late.
  orologio->ms = ora() + kVitaCodiceRicordatoMs;
  EXPECT_EQ(invite_severed_contact(engine(), "123-456-789"), std::nullopt);
}

TEST(CodiceRicordato, OnlyTheSameAsciiDigitsWithinTenMinutes) {
  CodiceDettatoRicordato slot;
  EXPECT_EQ(recall_dictated_code(slot, "123456789", 0), std::nullopt);
  constexpr std::uint64_t t = 1'000'000;
  // Stored with mixed separators, so the cases also prove that these are dropped on storing and on
  // looking up.
  remember_dictated_code(slot, "123 456-789", "invito", t);
  struct Caso {
    std::string testo;
    std::uint64_t ora;
    bool trovato;
  };
  const Caso casi[] = {
      {"123456789", t, true},
      {"1 2 3, 4 5 6, 7 8 9", t + kVitaCodiceRicordatoMs - 1, true},
      {"123456789", t + kVitaCodiceRicordatoMs, false},
      // A clock gone back counts as no time gone by.
      {"123456789", t - 5, true},
      {"123456780", t, false},
      {"12345678", t, false},
      // Other scripts' digits are not kept.
      {"\u0661\u0662\u0663456789", t, false},
      {"", t, false},
  };
  for (const auto& k : casi) EXPECT_EQ(recall_dictated_code(slot, k.testo, k.ora).has_value(), k.trovato) << k.testo;
  // The same code at the same time t was found above, so the miss that follows comes from the
  // forgetting and not from age.
  forget_dictated_code(slot);
  EXPECT_EQ(recall_dictated_code(slot, "123456789", t), std::nullopt);
}

TEST_F(RecisiTest, ClearingAGroupEmptiesItAndTellsOurDevices) {
  // An unknown group is reported as no change, whereas `clear_chat` gives an error for an unknown
  // person.
  EXPECT_EQ(clear_group_chat(engine(), "ignoto"), false);
  EXPECT_TRUE(stati_inviati().empty());

  // The files of the removed messages go with them; a file nothing here named stays.
  TemporaryFolder cartella;
  engine().media = media_store_new(cartella.path / "media");
  // Both files exist beforehand: "ga" will be named by message g1, "tenuto" by none.
  for (const char* id : {"ga", "tenuto"}) ASSERT_TRUE(write_media_file_atomic(engine().media, id, Bytes{1}));
  const std::string gruppo = "gruppo-1";
  {
    // The inner block releases the store lock before `clear_group_chat` is called.
    auto store = engine().store.lock();
    ASSERT_TRUE(store::group_put(*store, gruppo, as_bytes(std::string_view("{}")), 1));
    for (const char* uid : {"g1", "g2"}) {
      protocol::SealedGroupMessage m;
      m.sender = "qualcuno";
      m.body = "nel gruppo";
      m.uid = uid;
      if (m.uid == "g1") {
        m.attachment = protocol::AttachmentRef{};
        m.attachment->id = "ga";
        m.attachment->key = std::string(64, 'a');
        m.attachment->size = 1;
        m.attachment->mime = "image/jpeg";
      }
      ASSERT_TRUE(store::group_message_insert(*store, {gruppo, false, protocol::json::to_json(m), 10, "ricevuto"}));
    }
  }
  // Keeps the message in the queue, where its whole body can be examined.
  miei->raggiungibili = false;
  ASSERT_EQ(clear_group_chat(engine(), gruppo), true);
  {
    auto store = engine().store.lock();
    EXPECT_TRUE(store::group_message_rows_page<CodiceDelMessaggioDiGruppo>(*store, gruppo, 10)->empty());
  }
  const auto coda = in_coda();
  ASSERT_EQ(coda.size(), 1U);
  const auto& body = std::get<MessageBody::StatoConversazione>(coda[0].value);
  EXPECT_EQ(body.peer, gruppo);
  EXPECT_EQ(body.gruppo, gruppo);
  EXPECT_EQ(body.deciso_at_ms, ora());
  ASSERT_TRUE(body.svuotata);
  // The cleared messages are listed by uid, so the receiving devices are told which ones went.
  EXPECT_EQ(body.svuotata->uid, (std::vector<std::string>{"g1", "g2"}));
  // Unset and not `false`: clearing decides nothing about blocking or acceptance.
  EXPECT_EQ(body.blocked, std::nullopt);
  EXPECT_EQ(body.accettata, std::nullopt);
  EXPECT_EQ(drain_events(engine()).size(), 1U);
  EXPECT_FALSE(media_file_exists(engine().media, "ga"));
  EXPECT_TRUE(media_file_exists(engine().media, "tenuto"));
}

}  // namespace
}  // namespace qv::client::test
