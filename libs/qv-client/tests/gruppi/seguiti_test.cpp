/*
 * Covers the helpers that group operations lean on before and after a change. The first tests are
 * pure: reading an epoch out of a server sentence, renewal times, labels, failure reports and the
 * order in which devices answer a re-entry request. The Scheda tests run on a real store and
 * follow the group record through load, save and removal, checking that unknown groups are never
 * written by accident. The rest decides which devices, leaves and members a change touches. The
 * exact Italian sentences are part of what is checked, so a change of wording must be made here
 * too.
 */
#include "gruppi/seguiti.hpp"

#include <gtest/gtest.h>

#include "prova_gruppi.hpp"
#include "qv/client/engine.hpp"
#include "gruppi/consegna_della_transizione.hpp"
#include "gruppi/gestori.hpp"
#include "gruppi/buste.hpp"
#include "gruppi/scelta_dei_membri.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/utilita_di_gruppo.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::gruppi {
namespace {

TEST(EpocaDelMessaggio, ReadsTheNumberAfterTheMarker) {
  struct Caso {
    std::string_view testo;
    std::optional<std::uint64_t> epoca;
  };
  // Blanks after the marker are skipped, then a digit must come at once: a letter or a sign gives
  // nothing. The last two rows sit on each side of the 64-bit limit, so a number too large is
  // refused and not wrapped round.
  const Caso casi[] = {
      {"conflitto: il gruppo e all'epoca 42, riprova", 42},
      {"il gruppo e all'epoca     7", 7},
      {"il gruppo e all'epoca x7", std::nullopt},
      {"il gruppo e all'epoca +7", std::nullopt},
      {"nessun segno", std::nullopt},
      {"il gruppo e all'epoca 18446744073709551615", 18446744073709551615u},
      {"il gruppo e all'epoca 18446744073709551616", std::nullopt},
  };
  for (const auto& c : casi) EXPECT_EQ(parse_epoch_from_message(c.testo), c.epoca) << c.testo;
}

TEST(Rinnovo, TheIntervalGrowsWithTheMembersUpToThirtyDays) {
  // 86,400,000 ms is one day: an empty group and a group of one both wait a day, 100 members wait
  // 21 days, and from 112 up to a million the answer stays at 30 days, 2,592,000,000 ms.
  const std::pair<std::uint64_t, std::uint64_t> casi[] = {
      {0, 86'400'000}, {1, 86'400'000}, {100, 21 * 86'400'000ull}, {112, 2'592'000'000}, {1'000'000, 2'592'000'000},
  };
  for (const auto& [membri, ms] : casi) EXPECT_EQ(renewal_interval_ms(membri), ms) << membri;
  // The delay is the interval plus an extra of less than 21,600,000 ms, six hours. The extra can
  // differ from call to call, so only its range is checked.
  const auto delay = renewal_delay_ms(1);
  EXPECT_GE(delay, 86'400'000u);
  EXPECT_LT(delay, 86'400'000u + 21'600'000u);
}

TEST(EtichettaBreve, APlaceholderShowsItsTag) {
  // For a placeholder the label is the first six characters after the dot, in the case they were
  // written in. Anything else comes back whole, even text that isn't a valid name.
  const std::string segnaposto = "sconosciuto.0123456789abcdef0123";
  EXPECT_EQ(short_member_label(segnaposto), "012345");
  EXPECT_EQ(short_member_label("SCONOSCIUTO.ABCDEF0123456789ABCD"), "ABCDEF");
  EXPECT_EQ(short_member_label("anna"), "anna");
  EXPECT_EQ(short_member_label("non un nome!"), "non un nome!");
}

TEST(Rapporto, TheCommitSentenceAndTheMessageForms) {
  const std::vector<std::string> uno = {"«bea»: no"};
  // The total is the sum of the counts: 4 + 0 + 1 gives "1 membro su 5". The singular form is
  // chosen for one member, and the reasons close the sentence.
  EXPECT_EQ(*undelivered_report_text(UndeliveredKind::CambioDiEpoca, {4, 0, 1, uno}, "il cambio di epoca"),
            "Non si è potuto consegnare il cambio di epoca a 1 membro su 5. Chi non l'ha ricevuto è adesso a un'epoca "
            "diversa dalla nostra e non aprirà più niente di questo gruppo: un'epoca non si richiede e un commit perso non "
            "si riscarica, e da qui non c'è un gesto che lo rimetta dentro. «bea»: no");
  // Here nobody was reached, so the text says NESSUNO with the number of recipients, and the
  // reasons are joined with a semicolon.
  EXPECT_EQ(*undelivered_report_text(UndeliveredKind::MessaggioDiGruppo, {0, 0, 2, {"a", "b"}}, "il messaggio"),
            "Non si è potuto consegnare il messaggio a NESSUNO dei 2 destinatari: a; b");
  // The report can also be absent, so callers must test the result before reading it.
  EXPECT_FALSE(undelivered_report_text(UndeliveredKind::InvitoAlGruppo, {0, 0, 3, {}}, "l'invito al gruppo"));
}

TEST(TurnoDelRientro, TheRequestersDevicesThenAdministratorsThenTheRest) {
  const protocol::IdentityAddress chi{protocol::RealmId::public_realm(), Uuid::random()};
  auto membro = [](protocol::IdentityAddress a, std::string label, protocol::MemberRole role = protocol::MemberRole::Device) {
    protocol::MemberRef m;
    m.address = a;
    m.device = Uuid::random();
    m.label = std::move(label);
    m.role = role;
    return m;
  };
  const auto altro = [] { return protocol::IdentityAddress{protocol::RealmId::public_realm(), Uuid::random()}; };
  // Two devices of the person who asks to come back: the one that was excluded and another still
  // in the group. They share an address, so only the device id tells them apart.
  const auto escluso = membro(chi, "chi");
  const auto suo = membro(chi, "chi");
  const auto admin = membro(altro(), "admin");
  const auto semplice = membro(altro(), "x");
  const auto archivio = membro(altro(), "arch", protocol::MemberRole::Archive);
  // The list is deliberately out of turn order, so a function that simply returned positions would
  // fail.
  const std::vector<protocol::MemberRef> membri = {semplice, archivio, admin, escluso, suo};
  const std::vector<std::string> admins = {"admin"};
  const Bytes a{1};
  const Bytes b{2};
  // Each group of candidates has one device once the excluded one is left out, so the turns don't
  // depend on how ties are broken. Had the excluded device kept a place beside "suo", the
  // administrator could not be at 1.
  EXPECT_EQ(reentry_turn(a, b, chi, escluso.device, membri, admins, suo.device), 0u);
  EXPECT_EQ(reentry_turn(a, b, chi, escluso.device, membri, admins, admin.device), 1u);
  EXPECT_EQ(reentry_turn(a, b, chi, escluso.device, membri, admins, semplice.device), 2u);
  // The archive gets 3, after the three devices that can answer.
  EXPECT_EQ(reentry_turn(a, b, chi, escluso.device, membri, admins, archivio.device), 3u);
  // An empty member list gives 0 and not an error.
  EXPECT_EQ(reentry_turn(a, b, chi, escluso.device, {}, admins, suo.device), 0u);
}

TEST(CambioNonRegistrato, TheEventNamesTheGroupByItsFirstEightDigits) {
  // std::get throws if the event is of another kind, which fails the test. The id "0123456789ab"
  // is cut to "01234567" in the sentence.
  const auto e = std::get<eventi::Errore>(unclaimed_change_error_event("0123456789ab", "Un invito"));
  EXPECT_EQ(e.errore.testo,
            "Un invito per il gruppo 01234567 non e' quello che il server ha registrato per quell'epoca: scartato. Non si "
            "puo' sapere se la differenza venga da qualcuno nel gruppo o dal server.");
}

using Scheda = test::ProcessiSulloStessoMagazzino;

TEST_F(Scheda, ARemovalIsRecordedOnceAndClosesTheLink) {
  auto p = processo();
  const auto g = gruppo_nuovo(*p, "g");
  auto& engine = test_engine(*p);
  // One reading of the clock serves for the whole test, so the time stored with the removal can be
  // compared for equality.
  const std::uint64_t now = orologio->ms;
  auto store = engine.store.lock();
  auto info = load_group_info(*store, g, now);
  ASSERT_TRUE(info);
  info->link_token = "gettone";
  info->link_avvisati = {"a"};
  // The link fields are written straight to the store because save_group_info, as the next step
  // shows, would not take them from the record.
  ASSERT_TRUE(store::group_put(*store, g, protocol::serialize_group_info(*info), 1));

  // A save keeps the stored link fields whatever the record it is given holds.
  auto copia = *info;
  copia.link_token = "altro";
  ASSERT_TRUE(save_group_info(*store, copia, now));
  EXPECT_EQ(load_group_info(*store, g, now)->link_token, std::optional<std::string>("gettone"));

  protocol::MemberRef tolto;
  tolto.address = {protocol::RealmId::public_realm(), Uuid::random()};
  // The removed person is remembered by label, here the placeholder derived from the address, and
  // the same label is what forgets them later.
  tolto.label = protocol::placeholder_username_for_address(tolto.address);
  // One call does all of this: it records the label, moves "gettone" from the live token to the
  // closed one, empties the list of those told about the link and stamps the time of closing.
  ASSERT_TRUE(record_removed_members(*store, g, {tolto}, now));
  auto dopo = load_group_info(*store, g, now);
  EXPECT_EQ(dopo->rimossi, std::vector<std::string>{tolto.label});
  EXPECT_FALSE(dopo->link_token);
  EXPECT_EQ(dopo->link_gettone_chiuso, std::optional<std::string>("gettone"));
  EXPECT_TRUE(dopo->link_avvisati.empty());
  EXPECT_EQ(dopo->link_chiuso_per_rimozione_ms, now);

  // Forgetting a label that isn't on the list succeeds and changes nothing.
  ASSERT_TRUE(forget_removed_labels(*store, g, {"nessuno"}, now));
  EXPECT_EQ(load_group_info(*store, g, now)->rimossi.size(), 1u);
  ASSERT_TRUE(forget_removed_labels(*store, g, {tolto.label}, now));
  EXPECT_TRUE(load_group_info(*store, g, now)->rimossi.empty());

  // An unknown group reads as its id alone and writes nothing.
  auto ignoto = load_group_info(*store, "00ff", now);
  ASSERT_TRUE(ignoto);
  EXPECT_FALSE(is_populated(*ignoto));
  EXPECT_TRUE(ignoto->con_amministratori);
  EXPECT_EQ(ignoto->memoria_dal_ms, now);
  // A setter on an unknown group succeeds without creating a row; otherwise a late renewal would
  // bring a forgotten group back as an empty record.
  ASSERT_TRUE(set_prossimo_rinnovo(*store, "00ff", 5, now));
  EXPECT_FALSE(*store::group_get(*store, "00ff"));
}

TEST_F(Scheda, TheUsersViewOfAGroup) {
  auto p = processo();
  const auto g = gruppo_nuovo(*p, "g");
  auto& engine = test_engine(*p);
  ASSERT_TRUE(apply_group_state(engine, g, {.letto_fino_ms = 50, .manual_unread = true}, 1));
  // The read position only moves forward, so 40 after 50 leaves 50. This state carries a read
  // position and no unread mark, and the mark set before is gone afterwards.
  ASSERT_TRUE(apply_group_state(engine, g, {.letto_fino_ms = 40, .muted_until_ms = std::optional<std::uint64_t>(9)}, 1));
  auto group = load_group_info_locked(engine, g);
  EXPECT_EQ(group->letto_fino_ms, 50u);
  EXPECT_FALSE(group->manual_unread);
  EXPECT_EQ(group->muted_until_ms, std::optional<std::uint64_t>(9));
  // Passing an empty time takes the mute off, undoing the 9 set above.
  ASSERT_TRUE(apply_group_state(engine, g, {.muted_until_ms = std::optional<std::uint64_t>()}, 1));
  EXPECT_FALSE(load_group_info_locked(engine, g)->muted_until_ms);
  // Unlike the renewal setter, this one refuses an unknown group with an error.
  auto ignoto = apply_group_state(engine, "00ff", {.pinned = true}, 1);
  ASSERT_FALSE(ignoto);
  EXPECT_EQ(error_text(ignoto.error()), "errore di gruppo: gruppo sconosciuto");

  // The id goes in as raw bytes here and not as hex text, hence the conversion.
  EXPECT_FALSE(group_has_no_record(engine, *from_hex(g)));
  EXPECT_TRUE(group_has_no_record(engine, Bytes{0x00, 0xff}));

  auto membro = [](Uuid aci, protocol::MemberRole role) {
    protocol::MemberRef m;
    m.address = {protocol::RealmId::public_realm(), aci};
    m.device = Uuid::random();
    m.role = role;
    return m;
  };
  const Uuid persona = Uuid::random();
  EXPECT_EQ(distinct_member_count({}), 0u);
  // Two devices of one person plus an archive of another make 2: here, unlike in the waiting room,
  // an archive's owner counts.
  EXPECT_EQ(distinct_member_count({membro(persona, protocol::MemberRole::Device), membro(persona, protocol::MemberRole::Device),
                                   membro(Uuid::random(), protocol::MemberRole::Archive)}),
            2u);
}

TEST(SceltaDeiDispositivi, ActiveDevicesOtherThanThisOne) {
  auto entry = [](std::optional<std::uint64_t> revocato) {
    protocol::DeviceEntry e;
    e.id = Uuid::random();
    e.added_at_ms = 7;
    e.revoked_at_ms = revocato;
    return e;
  };
  // The first entry is this device and the last was revoked at 5, so neither may be chosen; the
  // two in the middle are the possible answers.
  const std::vector<protocol::DeviceEntry> elenco = {entry(std::nullopt), entry(std::nullopt), entry(std::nullopt), entry(5)};
  const Uuid io = elenco[0].id;
  // With the last argument true, the whole list is open to choice and the two active devices come
  // back in list order.
  EXPECT_EQ(select_active_devices(elenco, io, {}, true),
            (std::vector<SceltaDelDispositivo>{{elenco[1].id, 7, false}, {elenco[2].id, 7, false}}));
  EXPECT_TRUE(select_active_devices(elenco, io, {}, false).empty());
  // With it false, only the named devices are considered: an empty list gives none, and the
  // revoked one is dropped even though it is named. The flag in the result is true for a device
  // that was asked for by name.
  EXPECT_EQ(select_active_devices(elenco, io, {elenco[2].id, elenco[3].id}, false),
            (std::vector<SceltaDelDispositivo>{{elenco[2].id, 7, true}}));
}

TEST_F(Scheda, OnlyANewcomerBlocksAMessageAndNoOneRemovesTheirOwnLeaf) {
  auto p = processo();
  const auto g = gruppo_nuovo(*p, "g");
  auto aperto = partecipante(*p);
  const auto group = carica(*aperto, g);
  const auto membri = group_member_addresses_sorted(group);
  ASSERT_EQ(membri.size(), 1u);
  // No earlier list means there is nothing to compare with, so nobody counts as new.
  EXPECT_FALSE(members_joined_since(group, std::nullopt));
  // Someone who has left since ("uscito") doesn't count; only a present member absent from the
  // earlier list does. That is why the empty list, unlike the missing one, makes our own member a
  // newcomer.
  EXPECT_FALSE(members_joined_since(group, std::vector<std::string>{membri[0], "uscito"}));
  EXPECT_TRUE(members_joined_since(group, std::vector<std::string>{}));

  const auto io = aperto->participant().identity();
  EXPECT_EQ(find_member_ref({io}, io), io);
  auto altro = io;
  // The same address with another device must not match: a member is found by its leaf and not by
  // its person.
  altro.device = Uuid::random();
  EXPECT_FALSE(find_member_ref({io}, altro));
  // Our own leaf is among the members passed in, and the answer is an empty list and not an error.
  auto togliere = revoked_leaves_to_remove(test_engine(*p), g, io, {io, altro});
  ASSERT_TRUE(togliere);
  EXPECT_TRUE(togliere->empty());
}

TEST_F(Scheda, RequireGroupRefusesWhatIsNotHere) {
  auto p = processo();
  // The local variable hides the fixture method of the same name, already within its own
  // initializer, so the method has to be called through this->.
  auto partecipante = this->partecipante(*p);
  // Three digits can't be whole bytes, so the id is refused as not valid. "00ff" below is well
  // formed but names no group here, and gets the other message.
  auto odd = require_group(test_engine(*p), *partecipante, "abc");
  ASSERT_FALSE(odd);
  EXPECT_EQ(error_text(odd.error()), "errore di gruppo: gruppo non valido");
  auto ignoto = require_group(test_engine(*p), *partecipante, "00ff");
  ASSERT_FALSE(ignoto);
  EXPECT_EQ(error_text(ignoto.error()), "errore di gruppo: gruppo sconosciuto");
}

}  // namespace
}  // namespace qv::client::gruppi
