// The roster's checks and every authorisation step: revocation, devices outside the roster,
// names it does not admit, and answers that come back too late.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "maglia/banco_maglia.hpp"

namespace qv::chiamata::prova {
namespace {

using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::Not;

// Starts from an empty optional, which takes an answer of the group, so the tests get their roster
// through the real accetta and not by filling the struct by hand. A refusal here is a non-fatal
// failure: the helper still returns, and a caller that then dereferences the optional relies on
// the acceptance.
std::optional<AutorizzazioneDelGruppo> installata(const RispostaDiAutorizzazione& r) {
  std::optional<AutorizzazioneDelGruppo> rosa;
  EXPECT_TRUE(accetta(rosa, r, kGruppo));
  return rosa;
}

TEST(RosaDelGruppo, DeviceAndNameChecks) {
  // The variants below are copies of one accepted roster, each changed in a single respect, so a
  // different result can come only from that change.
  const auto rosa = installata(rosa_di_prova());
  auto revocata = rosa;
  revocata->revocata = true;
  auto senza_dispositivi = rosa;
  // With no device lists at all nobody can be told apart by device: B9 is then not reported as
  // outside, though the same B9 is outside once the lists are there.
  senza_dispositivi->dispositivi.clear();
  struct Caso {
    std::string nome;
    std::optional<AutorizzazioneDelGruppo> rosa;
    std::string chi;
    std::string dispositivo;
    bool fuori;
    bool ammesso;
  };
  // The two checks answer different questions and must be read together. An unknown name, a
  // missing roster and a revoked one all give fuori = false, so the device check alone would let
  // them through; it is nome_ammesso that says no. In the other direction, C1 belongs to the
  // roster but not to Bruno, so the device is looked up under the member's own entry and not
  // across the whole group.
  const std::vector<Caso> casi = {
      {"dispositivo elencato", rosa, kBruno, "B1", false, true},
      {"dispositivo estraneo", rosa, kBruno, "B9", true, true},
      {"dispositivo di un altro membro", rosa, kBruno, "C1", true, true},
      {"nome sconosciuto", rosa, "dario", "D1", false, false},
      {"senza rosa", std::nullopt, kBruno, "B9", false, false},
      {"rosa revocata", revocata, kBruno, "B9", false, false},
      {"rosa senza dispositivi", senza_dispositivi, kBruno, "B9", false, true},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    EXPECT_EQ(dispositivo_fuori(c.rosa, c.chi, c.dispositivo), c.fuori);
    EXPECT_EQ(nome_ammesso(c.rosa, c.chi), c.ammesso);
  }
}

TEST(RosaDelGruppo, AcceptingAndRevoking) {
  auto senza_carla = rosa_di_prova();
  // Only the name entry goes; the devices under "kc" stay. Losing the name is therefore enough for
  // the answer to count as one member fewer.
  senza_carla.nomi.erase("kc");
  auto con_dario = rosa_di_prova();
  con_dario.nomi["kd"] = {"dario"};
  auto altro_gruppo = rosa_di_prova();
  altro_gruppo.group_id = "altro";
  auto negata = rosa_di_prova();
  negata.ammessa = false;
  struct Caso {
    std::string nome;
    std::optional<RispostaDiAutorizzazione> risposta;
    bool accettata;
  };
  const std::vector<Caso> casi = {
      {"la stessa", rosa_di_prova(), true},
      {"un membro in piu", con_dario, true},
      {"un membro in meno", senza_carla, false},
      {"nessuna risposta", std::nullopt, false},
      {"altro gruppo", altro_gruppo, false},
      {"non ammessa", negata, false},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    // Installed afresh for each row, because a refused answer revokes the roster for good and
    // would spoil the rows after it.
    auto rosa = installata(rosa_di_prova());
    EXPECT_EQ(accetta(rosa, c.risposta, kGruppo), c.accettata);
    EXPECT_EQ(rosa->revocata, !c.accettata);
    if (!c.accettata) {
      EXPECT_THAT(rosa->nomi, IsEmpty());
      // Once revoked, even the first roster again is refused.
      EXPECT_FALSE(accetta(rosa, rosa_di_prova(), kGruppo));
    }
  }
  // An empty roster takes any answer of the group.
  std::optional<AutorizzazioneDelGruppo> vuota;
  // The same answer was refused in the table above: there it lacked a member the installed roster
  // had, while here there is nothing to compare it with.
  EXPECT_TRUE(accetta(vuota, senza_carla, kGruppo));
}

// Each step's answer comes on a thread of its own: a pair's may come before the call's own, and
// the pair's connection is then built once the call's media are ready, not dropped with the pair
// left waiting for an answer that never comes.
TEST(AutorizzazioneDellaMaglia, APairAuthorisedBeforeTheCallsMediaIsBuiltOnceTheyAre) {
  BancoMaglia b;
  b.squilla();
  // Grants the request raised by the ringing, so that the single one left after Rispondi is the
  // call's own. The ASSERT then guards front(), which must not be called on an empty list.
  b.concedi();
  b.fai(evento_maglia::Rispondi{false});
  ASSERT_EQ(b.stato().richieste_autorizzazione.size(), 1u);
  const auto entra = b.stato().richieste_autorizzazione.front().id;
  // Carla joins before our own step is answered: her pair offers, and asks for its step.
  EXPECT_THAT(b.fai(b.avviso(kCarla, TipoDiAvviso::Entrato)), Contains("«gruppo coppia=1 offre»"));
  ASSERT_EQ(b.stato().richieste_autorizzazione.size(), 2u);
  // Requests are kept in the order they were raised: the call's own is at the front, Carla's pair
  // at the back. Answering the back one first is what produces the early grant.
  const auto coppia = b.stato().richieste_autorizzazione.back().id;
  EXPECT_THAT(b.fai(evento_maglia::RispostaAutorizzazione{coppia, rosa_di_prova()}), Not(Contains("costruisci")));
  EXPECT_FALSE(b.coppia(kCarla).conn);
  const auto effetti = b.fai(evento_maglia::RispostaAutorizzazione{entra, rosa_di_prova()});
  EXPECT_THAT(effetti, Contains("costruisci"));
  EXPECT_THAT(effetti, Contains("offri"));
  EXPECT_TRUE(b.coppia(kCarla).conn);
  // The mark that kept the early grant is cleared once the connection is built, so it can't
  // trigger a second build.
  EXPECT_FALSE(b.coppia(kCarla).autorizzata_prima_dei_media);
}

TEST(AutorizzazioneDellaMaglia, ARecheckThatDropsAMemberEndsTheCall) {
  BancoMaglia b;
  b.apri();
  b.membro_connesso(kBruno);
  // The expiry itself only raises a new request; the verdict comes with the answer that concedi
  // gives below.
  b.scade(TipoDiSvegliaDellaMaglia::RicontrolloAutorizzazione);
  auto senza_bruno = rosa_di_prova();
  senza_bruno.nomi.erase("kb");
  const auto effetti = b.concedi(senza_bruno);
  EXPECT_THAT(effetti, Contains("«gruppo fine=da-laggiu motivo=uscita da=autorizzazione»"));
  EXPECT_EQ(b.stato().fase, FaseDellaMaglia::Libera);
}

TEST(AutorizzazioneDellaMaglia, APinnedDeviceThatLeavesTheRosterDropsItsMember) {
  BancoMaglia b;
  b.apri();
  b.membro_connesso(kBruno);
  b.membro_connesso(kCarla);
  b.scade(TipoDiSvegliaDellaMaglia::RicontrolloAutorizzazione);
  auto nuovi_dispositivi = rosa_di_prova();
  // Names are unchanged, so the roster itself is accepted and the call survives. Bruno's pair was
  // pinned to B1 when he answered in membro_connesso, and B1 is no longer in his list, so only his
  // pair is closed and one member is left.
  nuovi_dispositivi.dispositivi["kb"] = {"B2"};
  const auto effetti = b.concedi(nuovi_dispositivi);
  EXPECT_THAT(effetti, Contains("«gruppo coppia=1 dispositivo-fuori»"));
  EXPECT_THAT(effetti, Contains("chiudi-connessione"));
  EXPECT_EQ(b.stato().membri.size(), 1u);
  EXPECT_EQ(b.stato().fase, FaseDellaMaglia::InChiamata);
  // The next recheck is armed: the call goes on with Carla.
  EXPECT_THAT(effetti, Contains("sveglia 1000"));
}

TEST(AutorizzazioneDellaMaglia, SignalsFromADeviceOutsideTheRosterAreDropped) {
  BancoMaglia b;
  b.apri();
  b.membro_connesso(kBruno);
  for (auto tipo : {SegnaleChiamata::Proposta, SegnaleChiamata::Candidato, SegnaleChiamata::Chiusura,
                    SegnaleChiamata::Schermo}) {
    SCOPED_TRACE(static_cast<int>(tipo));
    // The whole state is copied and compared, so a refused signal may leave no trace at all beyond
    // its log line. This matters for Chiusura too: a device outside the roster can't hang up for
    // the member.
    const auto prima = b.stato();
    EXPECT_EQ(b.fai(b.dal_membro(kBruno, tipo, offerta_con_o("9"), "B9")),
              std::vector<std::string>{"«gruppo segnale=dispositivo-fuori»"});
    EXPECT_EQ(b.stato(), prima);
  }
}

TEST(AutorizzazioneDellaMaglia, ANameTheRosterDoesNotAdmitIsRefusedAtItsPair) {
  BancoMaglia b;
  b.apri();
  b.fai(b.avviso("dario", TipoDiAvviso::Entrato));
  // The roster is good and stays in force; what fails is the name of this pair. As it was the only
  // pair, its refusal leaves nobody in the call, and the end is given as everyone having left and
  // not as an authorisation failure.
  const auto effetti = b.concedi();
  EXPECT_THAT(effetti, Contains("«gruppo coppia=1 respinta»"));
  EXPECT_THAT(effetti, Contains("«gruppo fine=da-laggiu motivo=usciti_tutti da=laggiu»"));
}

TEST(AutorizzazioneDellaMaglia, ACallerTheRosterDoesNotAdmitEndsTheRinging) {
  BancoMaglia b;
  b.squilla();
  auto senza_bruno = rosa_di_prova();
  // The member id stays but carries another name, so "bruno", the name on the start notice, is
  // found under no id.
  senza_bruno.nomi["kb"] = {"altro-nome"};
  const auto effetti = b.concedi(senza_bruno);
  EXPECT_THAT(effetti, Contains("«gruppo fine=da-laggiu motivo=uscita da=autorizzazione»"));
  EXPECT_THAT(effetti, Not(Contains("presenta")));
}

TEST(AutorizzazioneDellaMaglia, AnAnswerForAnEarlierCallIsIgnored) {
  BancoMaglia b;
  b.con_server_freschi();
  // Opened by hand and not with apri(), which would answer the request at once; here it must still
  // be pending at hang-up.
  b.fai(evento_maglia::Apri{kGruppo, kChiamata, false});
  const auto vecchia = b.stato().richieste_autorizzazione.front().id;
  b.fai(evento_maglia::Riattacca{});
  b.fai(evento_maglia::Apri{kGruppo, "chiamata-2", false});
  const auto prima = b.stato();
  // Answers are matched by request id, so ids must not be reused from one call to the next. Were
  // the old id taken for the new call's, this grant would make the media ready for a call nobody
  // authorised.
  EXPECT_THAT(b.fai(evento_maglia::RispostaAutorizzazione{vecchia, rosa_di_prova()}), IsEmpty());
  EXPECT_FALSE(b.stato().media_pronti);
  // A refusal that comes late ends nothing either.
  EXPECT_THAT(b.fai(evento_maglia::RispostaAutorizzazione{vecchia, std::nullopt}), IsEmpty());
  EXPECT_EQ(b.stato().fase, prima.fase);
}

TEST(AutorizzazioneDellaMaglia, NoConnectionIsBuiltBeforeTheCallIsAuthorised) {
  BancoMaglia b;
  b.con_server_freschi();
  b.fai(evento_maglia::Apri{kGruppo, kChiamata, false});
  const auto apri = b.stato().richieste_autorizzazione.front().id;
  b.fai(b.avviso(kBruno, TipoDiAvviso::Entrato));
  const auto coppia = b.stato().richieste_autorizzazione.back().id;
  // Same rule as when answering a ringing call, here for a call opened on this device: the pair's
  // grant alone builds nothing, and only the answer to the call's own request makes the media
  // ready.
  EXPECT_THAT(b.fai(evento_maglia::RispostaAutorizzazione{coppia, rosa_di_prova()}), Not(Contains("costruisci")));
  EXPECT_FALSE(b.coppia(kBruno).conn);
  b.fai(evento_maglia::RispostaAutorizzazione{apri, rosa_di_prova()});
  EXPECT_TRUE(b.stato().media_pronti);
}

}  // namespace
}  // namespace qv::chiamata::prova
