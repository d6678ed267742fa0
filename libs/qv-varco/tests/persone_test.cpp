// Devices, invite previews, the permission-only setting and the timer notice, from the
// records the client hands out.

#include <gtest/gtest.h>

#include "qv/client/dispositivi.hpp"
#include "qv/client/errore/client_error.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/nomi_e_link/invite.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/varco/persone.hpp"
#include "qv/varco/scomparsa.hpp"

namespace qv::varco {
namespace {

// Client records go through the view builders, and the tests check the names, types and units that
// come out. A device name passes two steps, cleaning with a cut at 40 characters and a
// classification in nome_come, and the device list and the readers' card must agree on both. The
// remaining parts turn an outcome into words: an invite name into a person or an institution, a
// check into an obstacle, and a number of seconds into a count and a unit. The cases sit at the
// edges where such an answer changes.
TEST(DeviceItem, NamesAsTheInterfaceShowsThem) {
  protocol::DeviceEntry d;
  // One byte set makes this id differ from the default Uuid used below as the other device.
  d.id.bytes[0] = 1;
  // The generic name is recognised whatever its case and outer spaces. On the device itself it
  // reads questo, and seen from another device it reads primo.
  d.name = "  QUESTO Dispositivo ";
  d.added_at_ms = 5;
  Uuid altro;
  const auto questo = device_item(d, d.id);
  EXPECT_EQ(questo.nome_come, "questo");
  EXPECT_TRUE(questo.questo);
  EXPECT_EQ(questo.revocato_ms, std::nullopt);
  EXPECT_EQ(device_item(d, altro).nome_come, "primo");
  d.name = "\u200b";
  d.revoked_at_ms = 9;
  const auto vuoto = device_item(d, altro);
  EXPECT_EQ(vuoto.nome, "");
  // A name that cleans to nothing is no generic name, so it falls under scelto and the shown name
  // is empty.
  EXPECT_EQ(vuoto.nome_come, "scelto");
  EXPECT_EQ(vuoto.revocato_ms, 9u);
  EXPECT_EQ(vuoto.id, d.id.text());
}

// The name a device was given in its settings travels beside the list's name, cleaned as the readers' card cleans it.
TEST(DeviceItem, CarriesTheModelTheDeviceWasGiven) {
  protocol::DeviceEntry d;
  d.name = "collegato";
  for (const auto& [modello, atteso] : std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>{
           {"Portatile di Ada", "Portatile di Ada"}, {"Ufficio\u202e", "Ufficio"}, {std::nullopt, std::nullopt}}) {
    // A model that was not given stays nullopt, distinct from an empty text.
    EXPECT_EQ(device_item(d, d.id, modello).modello, atteso);
  }
}

// A name longer than its display form is shown cut and marked; one of exactly that length whole.
TEST(NomiTagliati, DevicesReadersAndInvitersAreMarkedWhereTheirNamesWereCut) {
  const std::string quaranta = "Portatile di Anna in ufficio al terzo pi";
  ASSERT_EQ(quaranta.size(), 40u);
  // The same three names go through three builders. The 43-character one is cut to 40 and marked,
  // the 40-character one stays whole, and the short one only loses its outer spaces.
  for (const auto& [nome, atteso] : std::vector<std::pair<std::string, std::string>>{
           {quaranta + "ano", quaranta + "…"}, {quaranta, quaranta}, {" Ada ", "Ada"}}) {
    protocol::DeviceEntry d;
    d.name = nome;
    EXPECT_EQ(device_item(d, d.id).nome, atteso) << nome;
    // Only the name matters in this entry; the other values are fillers in member order.
    const client::ReadersCard scheda{{client::ReaderEntry{"a", nome, std::nullopt, std::nullopt, false, false, 1,
                                                          std::nullopt, false, std::nullopt}}, std::nullopt, false, false, false};
    EXPECT_EQ(chi_legge_view(scheda).miei.at(0).nome, atteso) << nome;
    protocol::Invite invito;
    invito.display_name = nome;
    EXPECT_EQ(invite_preview_view(invito).nome, atteso) << nome;
  }
}

TEST(ChiLeggeViewTest, EachReaderAsTheCardShowsIt) {
  // Each text here needs some work: the name trimming, the type lower case, the version removal of
  // U+202E, and the country " it " trimming and capitals.
  client::ReaderEntry questo{"a", "  questo dispositivo ", std::string("iPhone"), std::string("15\u202E"),
                             true, true, 10, 20, true, protocol::PosizioneStimata{"Roma", std::nullopt, " it "}};
  // An unknown type becomes altro, which differs from no type at all. The three-letter ITA is no
  // two-letter country code, so the country is left out while the region stays.
  client::ReaderEntry altro{"b", "questo dispositivo", std::string("frigorifero"), std::nullopt, false, false, 30,
                            std::nullopt, false, protocol::PosizioneStimata{std::nullopt, "Lazio", "ITA"}};
  client::ReaderEntry senza{"c", "\u200B", std::nullopt, std::nullopt, false, false, 40, std::nullopt, false, std::nullopt};
  // The outer flags are true and the middle one false, so exchanging it with either neighbour
  // would fail below.
  const client::ReadersCard scheda{{questo, altro, senza}, client::PeerSide{2, {"android"}}, true, false, true};

  const auto vista = chi_legge_view(scheda);
  ASSERT_EQ(vista.miei.size(), 3u);
  EXPECT_EQ(vista.miei[0].nome_come, "questo");
  EXPECT_EQ(vista.miei[0].tipo, "iphone");
  EXPECT_EQ(vista.miei[0].modello, "15");
  ASSERT_TRUE(vista.miei[0].posizione);
  EXPECT_EQ(vista.miei[0].posizione->citta, "Roma");
  EXPECT_EQ(vista.miei[0].posizione->paese, "IT");
  EXPECT_EQ(vista.miei[1].nome_come, "primo");
  EXPECT_EQ(vista.miei[1].tipo, "altro");
  EXPECT_EQ(vista.miei[1].posizione->paese, std::nullopt);
  EXPECT_EQ(vista.miei[1].posizione->regione, "Lazio");
  EXPECT_EQ(vista.miei[2].nome, "");
  EXPECT_EQ(vista.miei[2].tipo, std::nullopt);
  EXPECT_FALSE(vista.miei[2].posizione);
  ASSERT_TRUE(vista.suoi);
  EXPECT_EQ(vista.suoi->attivi, 2u);
  EXPECT_EQ(vista.suoi->tipi, std::vector<std::string>{"android"});
  EXPECT_TRUE(vista.posso_disattivare);
  EXPECT_FALSE(vista.mostro_i_tipi);
  EXPECT_TRUE(vista.senza_rete);
  // A card without a peer side gives no suoi, instead of one with a count of zero.
  EXPECT_FALSE(chi_legge_view(client::ReadersCard{}).suoi);
}

TEST(InvitePreviewView, AReservedNameIsInstitutionalNeverAPersons) {
  protocol::Invite invito;
  invito.display_name = "assistenza";
  invito.expires_at_ms = 77;
  // The case rests on this word being reserved, so a change to that list stops the test here with
  // a clear cause.
  ASSERT_TRUE(protocol::is_reserved_username("assistenza"));
  const auto istituzione = invite_preview_view(invito);
  EXPECT_EQ(istituzione.nome, std::nullopt);
  EXPECT_EQ(istituzione.nome_istituzionale, "assistenza");
  // The tag is derived from the address, not from the name, so it stays the same when the name
  // changes below.
  EXPECT_EQ(istituzione.impronta, protocol::placeholder_tag_for_address(invito.address));
  EXPECT_EQ(istituzione.scade_ms, 77u);
  invito.display_name = " Ada\n";
  const auto persona = invite_preview_view(invito);
  EXPECT_EQ(persona.nome, "Ada");
  EXPECT_EQ(persona.nome_istituzionale, std::nullopt);
  invito.display_name = "\u200b";
  // With no usable name both name members are empty, while the tag and the expiry are still given.
  EXPECT_EQ(invite_preview_view(invito), (InvitePreview{std::nullopt, std::nullopt, persona.impronta, 77}));
}

TEST(PermissionOnlyView, EachOutcomeOfTheCheck) {
  using Controllo = std::expected<std::optional<OstacoloSoloPermesso>, client::ClientError>;
  // A failed check still reports the setting as it was passed in. verificato is what tells this
  // from a check that found no obstacle, since ostacolo is empty in both.
  const auto guasto = permission_only_view(true, Controllo(std::unexpected(client::errore<client::Codice::link_non_valido>())));
  EXPECT_TRUE(guasto.acceso);
  EXPECT_FALSE(guasto.verificato);
  EXPECT_EQ(guasto.ostacolo, std::nullopt);
  const auto libero = permission_only_view(false, Controllo(std::nullopt));
  EXPECT_TRUE(libero.verificato);
  EXPECT_EQ(libero.ostacolo, std::nullopt);
  // The count is 64 bits wide here and 32 in the view, where the low half remains: 2^32 + 3 reads
  // 3.
  const auto indietro = permission_only_view(true, Controllo(OstacoloSoloPermesso{DispositiviIndietro{(1ull << 32) + 3}}));
  EXPECT_EQ(indietro.ostacolo->motivo, "dispositivi_indietro");
  EXPECT_EQ(indietro.ostacolo->quanti, 3u);
  EXPECT_EQ(indietro.ostacolo->mancano, std::nullopt);
  const auto migra = permission_only_view(true, Controllo(OstacoloSoloPermesso{MigrazioneInCorso{4, std::nullopt}}));
  EXPECT_EQ(migra.ostacolo->motivo, "migrazione_in_corso");
  EXPECT_EQ(migra.ostacolo->quanti, std::nullopt);
  // The remaining number goes to mancano, not to quanti, so the two kinds of obstacle fill
  // different members.
  EXPECT_EQ(migra.ostacolo->mancano, 4u);
  EXPECT_EQ(migra.ostacolo->pronto_dal_ms, std::nullopt);
}

TEST(TimerNotice, UnitsAtTheirEdges) {
  struct Caso {
    std::uint64_t s;
    std::uint32_t quanti;
    std::string unita;
  };
  // Counts are rounded down but not below one: 59 seconds read 1 minuti, and 3,599 read 59. Days
  // are the largest unit shown here, so 604,800 seconds read 7 giorni.
  for (const auto& c : std::vector<Caso>{{1, 1, "minuti"}, {59, 1, "minuti"}, {3'599, 59, "minuti"}, {3'600, 1, "ore"},
                                         {86'399, 23, "ore"}, {86'400, 1, "giorni"}, {604'800, 7, "giorni"}}) {
    const auto d = duration_unit(c.s);
    ASSERT_TRUE(d) << c.s;
    EXPECT_EQ(d->quanti, c.quanti) << c.s;
    EXPECT_EQ(d->unita, c.unita) << c.s;
  }
  EXPECT_EQ(duration_unit(0), std::nullopt);
}

TEST(TimerNotice, KindsSentencesAndTheScreenReader) {
  // The first number is the timer in force and gives orologino; the third is the duration the
  // notice speaks of, here 300 seconds or 5 minuti.
  const auto accesa = timer_notice(3'600, CambioTimer::Accesa, 300, false, false);
  EXPECT_EQ(accesa.offerte[0].secondi, 300u);
  EXPECT_EQ(accesa.offerte[3].durata.quanti, 7u);
  EXPECT_EQ(accesa.orologino->unita, "ore");
  EXPECT_EQ(accesa.genere, "accesa");
  EXPECT_EQ(accesa.frase, "scadenza_avviso");
  EXPECT_EQ(accesa.durata->quanti, 5u);
  EXPECT_TRUE(accesa.mostra);
  EXPECT_EQ(accesa.durata_ms, 6'000u);
  // A timer of 0 has no orologino, and switching off leaves durata empty even though 300 is
  // passed. The fourth argument, true here, keeps the notice from being shown; the fifth selects
  // the group sentence.
  const auto spenta = timer_notice(0, CambioTimer::Spenta, 300, true, true);
  EXPECT_EQ(spenta.orologino, std::nullopt);
  EXPECT_EQ(spenta.frase, "scadenza_gruppo_spenta");
  EXPECT_EQ(spenta.durata, std::nullopt);
  EXPECT_FALSE(spenta.mostra);
  // A confirmed timer uses the same sentence as one switched on.
  EXPECT_EQ(timer_notice(60, CambioTimer::Confermata, 0, false, true).frase, "scadenza_gruppo_accesa");
  // Without a change there is no kind and no sentence, and nothing is shown although the fourth
  // argument is false.
  const auto nessuno = timer_notice(60, CambioTimer::Nessuno, 60, false, false);
  EXPECT_EQ(nessuno.genere, std::nullopt);
  EXPECT_EQ(nessuno.frase, std::nullopt);
  EXPECT_FALSE(nessuno.mostra);
}

TEST(TimerNotice, StripDurationsAreAnObjectOrNull) {
  // orologino is written first but durata leads in the output, because the keys are sorted. A
  // missing duration is written as null, not left out.
  Oggetto o;
  write_durata(o, "orologino", duration_unit(7'200));
  write_durata(o, "durata", duration_unit(0));
  EXPECT_EQ(protocol::json::to_json(std::move(o).value()), R"({"durata":null,"orologino":{"quanti":2,"unita":"ore"}})");
}

}  // namespace
}  // namespace qv::varco
