// A group call's life: every way it ends, the notices that ring, join and leave, and the
// reset that separates one call from the next.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "maglia/banco_maglia.hpp"

namespace qv::chiamata::prova {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using T = TipoDiSvegliaDellaMaglia;

// One way for a call to end: prima brings the bench to the starting point, fine feeds the closing
// event and returns its effects, and riga is the log line that must be among them.
struct CasoDiFine {
  std::string nome;
  std::function<void(BancoMaglia&)> prima;
  std::function<std::vector<std::string>(BancoMaglia&)> fine;
  std::string riga;
  bool lascia_il_gruppo;  // a "left" notice goes out
  // Further effects that must appear somewhere in the list; their order is not checked.
  std::vector<std::string> anche;
};

std::vector<CasoDiFine> casi_di_fine() {
  // The grant answers the authorisation that ringing asks for, so these cases end a ring that has
  // been authorised but not answered.
  auto squilla = [](BancoMaglia& b) {
    b.squilla();
    b.concedi();
  };
  auto con_bruno = [](BancoMaglia& b) {
    b.apri();
    b.membro_connesso(kBruno);
  };
  // Bruno has joined but his connection was never established. That changes the reason: losing him
  // here gives non_riuscita, where losing him after con_bruno gives usciti_tutti.
  auto con_bruno_in_arrivo = [](BancoMaglia& b) {
    b.apri();
    b.entra_il_membro(kBruno);
  };
  // The cases that start from a ring send no "uscito" notice, because this device never joined;
  // those that start from an opened call do, even when the authorisation is refused or nobody else
  // came.
  return {
      {"rifiuta mentre squilla", squilla, [](BancoMaglia& b) { return b.fai(evento_maglia::Rifiuta{}); },
       "«gruppo fine=da-qui motivo=uscita da=qui»", false, {}},
      {"riattacca in chiamata", con_bruno, [](BancoMaglia& b) { return b.fai(evento_maglia::Riattacca{}); },
       "«gruppo fine=da-qui motivo=uscita da=qui»", true, {"chiudi-connessione", "chiudi-finestra"}},
      {"mentre squilla escono tutti i presenti", squilla,
       [](BancoMaglia& b) { return b.fai(b.avviso(kBruno, TipoDiAvviso::Uscito)); },
       "«gruppo fine=da-laggiu motivo=usciti_tutti da=laggiu»", false, {}},
      {"l'ultimo esce con l'avviso", con_bruno,
       [](BancoMaglia& b) { return b.fai(b.avviso(kBruno, TipoDiAvviso::Uscito)); },
       "«gruppo fine=da-laggiu motivo=usciti_tutti da=laggiu»", true, {}},
      {"l'ultimo manda chiusura", con_bruno,
       [](BancoMaglia& b) { return b.fai(b.dal_membro(kBruno, SegnaleChiamata::Chiusura, "")); },
       "«gruppo fine=da-laggiu motivo=usciti_tutti da=laggiu»", true, {}},
      {"connessione mancata dell'ultimo", con_bruno_in_arrivo,
       [](BancoMaglia& b) { return b.fai(evento_maglia::ConnessioneMancata{b.conn(kBruno)}); },
       "«gruppo fine=da-laggiu motivo=non_riuscita da=laggiu»", true, {"«gruppo coppia=1 guasto=connessione-mancata»"}},
      {"offerta mancata dell'ultimo", con_bruno_in_arrivo,
       [](BancoMaglia& b) { return b.fai(evento_maglia::OffertaPronta{std::nullopt, b.conn(kBruno), b.ultimo_op()}); },
       "«gruppo fine=da-laggiu motivo=non_riuscita da=laggiu»", true, {"«gruppo coppia=1 guasto=offerta-mancata»"}},
      {"perso dopo che la chiamata era connessa",
       [](BancoMaglia& b) {
         // Bruno connects and leaves while Carla is still joining, so his exit does not end the
         // call. When Carla then fails without ever connecting, the reason is still usciti_tutti,
         // because the call had been connected once. Hers is the second pair, hence coppia=2.
         b.apri();
         b.membro_connesso(kBruno);
         b.entra_il_membro(kCarla);
         b.fai(b.avviso(kBruno, TipoDiAvviso::Uscito));
       },
       [](BancoMaglia& b) {
         return b.fai(evento_maglia::StatoIce{b.conn(kCarla), StatoIceDellaFinestra::Fallita});
       },
       "«gruppo fine=da-laggiu motivo=usciti_tutti da=laggiu»", true, {"«gruppo coppia=2 guasto=ice-mai-connessa»"}},
      {"mai connesso, scadenza passata", con_bruno_in_arrivo,
       [](BancoMaglia& b) {
         // The 61'000 carries the failure past the 60000 timer armed on opening. The same ICE
         // failure then closes the call as guasto with da=coppia, not as da-laggiu.
         return b.fai(evento_maglia::StatoIce{b.conn(kBruno), StatoIceDellaFinestra::Fallita}, 61'000);
       },
       "«gruppo fine=guasto motivo=non_riuscita da=coppia»", true, {}},
      {"nessuna risposta all'offerta",
       [](BancoMaglia& b) {
         // The offer has to be delivered with the operation number last requested, so that the
         // wait for an answer is running when the closing step lets it expire.
         b.apri();
         b.entra_il_membro(kBruno);
         b.fai(evento_maglia::OffertaPronta{offerta_con_o("1"), b.conn(kBruno), b.ultimo_op()});
       },
       [](BancoMaglia& b) { return b.scade(T::AttesaRisposta); },
       "«gruppo fine=guasto motivo=connessione_persa da=senza risposta»", true, {"«gruppo coppia=1 senza risposta»"}},
      {"perso dopo i riannodi",
       [](BancoMaglia& b) {
         // A disconnection starts the reconnection timers. Three of them expire here without
         // ending the call, and the fourth, in the closing step, gives it up as connessione_persa.
         // Had the call ended earlier, the epoch read after the setup would already count the
         // reset and the test would fail.
         b.apri();
         b.membro_connesso(kBruno);
         b.fai(evento_maglia::StatoIce{b.conn(kBruno), StatoIceDellaFinestra::Disconnessa});
         for (int i = 0; i < 3; ++i) b.scade(T::Riannodo);
       },
       [](BancoMaglia& b) { return b.scade(T::Riannodo); },
       "«gruppo fine=guasto motivo=connessione_persa da=caduta»", true, {"«gruppo coppia=1 persa»"}},
      {"60 s senza nessuno", [](BancoMaglia& b) { b.apri(); },
       [](BancoMaglia& b) { return b.scade(T::ScadenzaChiamata); },
       "«gruppo fine=senza-risposta motivo=senza_risposta da=tetto»", true, {}},
      {"60 s di squillo", squilla, [](BancoMaglia& b) { return b.scade(T::ScadenzaChiamata); },
       "«gruppo fine=senza-risposta motivo=senza_risposta da=tetto»", false, {}},
      {"autorizzazione rifiutata",
       [](BancoMaglia& b) { b.fai(evento_maglia::Apri{kGruppo, kChiamata, false}); },
       [](BancoMaglia& b) { return b.concedi(std::nullopt); },
       "«gruppo fine=da-laggiu motivo=uscita da=autorizzazione»", true, {}},
      {"risposto su un altro mio dispositivo", squilla,
       [](BancoMaglia& b) { return b.fai(b.avviso(kIo, TipoDiAvviso::Entrato)); },
       "«gruppo fine=risposto-altrove motivo=risposto_altrove da=altrove»", false, {"avviso-codice 1"}},
      {"rifiutato su un altro mio dispositivo", squilla,
       [](BancoMaglia& b) { return b.fai(b.avviso(kIo, TipoDiAvviso::Uscito)); },
       "«gruppo fine=rifiutato-altrove motivo=rifiutato_altrove da=altrove»", false, {"avviso-codice 2"}},
      {"rifiutato dal sistema", squilla,
       [](BancoMaglia& b) { return b.fai(evento_maglia::RifiutoDelSistema{kChiamata}); },
       "«gruppo fine=guasto motivo=non_riuscita da=sistema»", false, {"«gruppo sistema=rifiuta»"}},
  };
}

// Each case runs on a fresh bench. Beyond its own codes, every ending must share the same tail:
// the call is closed, the idle view comes last, and neither timers nor pairs remain.
TEST(FineDellaMaglia, EveryCauseEndsWithItsCodesAndResets) {
  for (const auto& caso : casi_di_fine()) {
    SCOPED_TRACE(caso.nome);
    BancoMaglia b;
    caso.prima(b);
    // Read after the setup and before the closing event, so that the difference of one below
    // counts just the reset made by the ending itself.
    const auto epoca = b.stato().epoca;
    const auto effetti = caso.fine(b);
    EXPECT_THAT(effetti, Contains(caso.riga));
    // A case that leaves the group must send the notice exactly once; a repeated notice fails just
    // as a missing one does.
    EXPECT_EQ(std::ranges::count(effetti, "avviso uscito") == 1, caso.lascia_il_gruppo);
    for (const auto& riga : caso.anche) EXPECT_THAT(effetti, Contains(riga));
    EXPECT_THAT(effetti, Contains("chiusa"));
    // Eight characters cover "vista 0 " with its trailing space, so the phase is compared and
    // whatever follows it may differ from case to case.
    EXPECT_EQ(effetti.back().substr(0, 8), "vista 0 ");
    EXPECT_EQ(b.stato().fase, FaseDellaMaglia::Libera);
    EXPECT_EQ(b.stato().epoca, epoca + 1);
    // A timer left alive would outlast the call it was armed for and could expire during the next
    // one.
    EXPECT_THAT(b.stato().sveglie_vive, IsEmpty());
    EXPECT_THAT(b.stato().coppie, IsEmpty());
  }
}

// Same starting point as hanging up with Bruno connected, but here the group is not told and the
// outcome is nessuna. The view still reports DaQui as the end, and only the missing reason tells
// it apart from a hang-up.
TEST(FineDellaMaglia, TheAccountDropsTheCallWithoutOutcomeOrNotice) {
  BancoMaglia b;
  b.apri();
  b.membro_connesso(kBruno);
  const auto effetti = b.fai(evento_maglia::ChiusaDallAccount{});
  EXPECT_THAT(effetti, Contains("«gruppo esito=nessuna da=account»"));
  EXPECT_THAT(effetti, Not(Contains("avviso uscito")));
  EXPECT_EQ(b.vista().fine, UltimaFine::DaQui);
  EXPECT_EQ(b.vista().motivo, MotivoDellaFine::Nessuno);
}

// Opening shows the window and arms the 60000 timer before any authorisation arrives. Audio and
// the "inizio" notice wait for the grant, so the group hears of the call only after it.
TEST(VitaDellaMaglia, OpeningAsksForServersTheWindowAndTheAuthorisation) {
  BancoMaglia b;
  b.con_server_freschi();
  EXPECT_THAT(b.fai(evento_maglia::Apri{kGruppo, kChiamata, true}),
              ElementsAre("«gruppo=apre video=si»", "rinfresca-ice", "presenta", "sveglia 60000", "autorizza?",
                          "vista 2 1 d0"));
  // Opening with video selects the speaker at once, before the audio is switched on by the grant.
  EXPECT_TRUE(b.stato().altoparlante);
  EXPECT_THAT(b.concedi(), ElementsAre("sveglia 1000", "audio on altoparlante", "avviso inizio video"));
  EXPECT_TRUE(b.stato().media_pronti);
}

// Unlike opening, ringing presents the window only after the first grant. Answering then asks for
// authorisation a second time.
TEST(VitaDellaMaglia, RingingAnsweringAndTheJoinedNotice) {
  BancoMaglia b;
  b.squilla();
  EXPECT_THAT(b.effetti_descritti(),
              ElementsAre("rinfresca-ice", "«gruppo=squilla video=no»", "sveglia 60000", "autorizza?", "vista 1 2"));
  EXPECT_THAT(b.concedi(), ElementsAre("sveglia 1000", "presenta"));
  // The ring's timer is cancelled and a new one of 60000 armed, so time spent ringing is not taken
  // from the time allowed for someone to connect.
  EXPECT_THAT(b.fai(evento_maglia::Rispondi{true}),
              ElementsAre("sveglia-tolta", "«gruppo=entra»", "sveglia 60000", "autorizza?", "vista 2 1 d1"));
  // A voice call stays a voice call whatever the answer asked for.
  EXPECT_FALSE(b.stato().con_video);
  // Only this second grant turns the audio on and sends "entrato"; the one given while ringing
  // must do neither.
  EXPECT_THAT(b.concedi(), ElementsAre("sveglia-tolta", "sveglia 1000", "audio on", "avviso entrato"));
}

// Inputs that leave the call as it was. The effects are compared whole and in order, so an empty
// list means complete silence, and no case expects a view.
TEST(VitaDellaMaglia, NoticesThatChangeNothing) {
  struct Caso {
    std::string nome;
    std::function<void(BancoMaglia&)> prima;
    std::function<std::vector<std::string>(BancoMaglia&)> passo;
    std::vector<std::string> attesi;
  };
  const std::vector<Caso> casi = {
      {"rifiuta in chiamata", [](BancoMaglia& b) { b.apri(); },
       [](BancoMaglia& b) { return b.fai(evento_maglia::Rifiuta{}); }, {}},
      {"riattacca da libera", [](BancoMaglia&) {}, [](BancoMaglia& b) { return b.fai(evento_maglia::Riattacca{}); }, {}},
      {"rispondi in chiamata", [](BancoMaglia& b) { b.apri(); },
       [](BancoMaglia& b) { return b.fai(evento_maglia::Rispondi{true}); }, {}},
      {"avviso di una chiamata recente",
       [](BancoMaglia& b) {
         // Opening and hanging up leaves this call's id among the recent ones, so a late "inizio"
         // for it does not ring again.
         b.apri();
         b.fai(evento_maglia::Riattacca{});
       },
       [](BancoMaglia& b) { return b.fai(b.avviso(kBruno, TipoDiAvviso::Inizio)); }, {}},
      {"occupato: niente squillo e niente riga",
       [](BancoMaglia&) {},
       [](BancoMaglia& b) {
         // A busy notice refreshes the servers but neither rings nor logs, whereas the one that
         // may not ring, in the next case, leaves a "taciuto" line.
         auto a = b.avviso(kBruno, TipoDiAvviso::Inizio);
         a.occupato = true;
         return b.fai(a);
       },
       {"rinfresca-ice"}},
      {"non suonabile",
       [](BancoMaglia&) {},
       [](BancoMaglia& b) {
         auto a = b.avviso(kBruno, TipoDiAvviso::Inizio);
         a.suonabile = false;
         return b.fai(a);
       },
       {"rinfresca-ice", "«gruppo squillo=taciuto»"}},
      {"entrato di chi ha gia una coppia",
       [](BancoMaglia& b) {
         b.apri();
         b.membro_connesso(kBruno);
       },
       [](BancoMaglia& b) {
         // The notice differs in vede_schermi, yet a member who already has a pair gets no second
         // one and no new view is sent.
         auto a = b.avviso(kBruno, TipoDiAvviso::Entrato);
         a.vede_schermi = true;
         return b.fai(a);
       },
       {"rinfresca-ice"}},
      {"avviso di un altro gruppo in chiamata", [](BancoMaglia& b) { b.apri(); },
       [](BancoMaglia& b) {
         // In a call, a notice from another group is dropped entirely, without even the server
         // refresh.
         auto a = b.avviso(kBruno, TipoDiAvviso::Entrato);
         a.group_id = "altro";
         return b.fai(a);
       },
       {}},
      {"scadenza con qualcuno presente",
       [](BancoMaglia& b) {
         // The same deadline that ends an empty call has no effect while Bruno is present.
         b.apri();
         b.membro_connesso(kBruno);
       },
       [](BancoMaglia& b) { return b.scade(T::ScadenzaChiamata); }, {}},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    BancoMaglia b;
    caso.prima(b);
    EXPECT_EQ(caso.passo(b), caso.attesi);
  }
}

TEST(VitaDellaMaglia, ElevenMembersFillTheCall) {
  BancoMaglia b;
  auto rosa = rosa_di_prova();
  // Adds the entries k0 to k11 to the bench's roster, so that each joining member m0 to m10 is
  // listed in it when the grant hands it over.
  for (int i = 0; i < 12; ++i) rosa.nomi["k" + std::to_string(i)] = {"m" + std::to_string(i)};
  b.apri();
  for (int i = 0; i < 11; ++i) {
    b.fai(b.avviso("m" + std::to_string(i), TipoDiAvviso::Entrato));
    // Each joining member needs a grant carrying the enlarged roster before the next one arrives.
    b.concedi(rosa);
  }
  // Eleven others plus this device make twelve, the massimo written in the window's record. The
  // next member is turned away and the eleven stay.
  const auto effetti = b.fai(b.avviso("dodicesimo", TipoDiAvviso::Entrato));
  EXPECT_THAT(effetti, Contains("«gruppo piena»"));
  EXPECT_EQ(b.stato().membri.size(), 11u);
  EXPECT_EQ(b.stato().dettaglio, DettaglioDellaMaglia::Piena);
  // A proposal sent directly by someone else meets the same limit, with its own log line.
  EXPECT_THAT(b.fai(b.dal_membro("tredicesimo", SegnaleChiamata::Proposta, offerta_con_o("9"))),
              Contains("«gruppo proposta=piena»"));
}

// Pair numbers restart with each call, while the serial and the connection ids keep growing. An
// event that still carries a connection id from the old call therefore cannot match a pair of the
// new one.
TEST(VitaDellaMaglia, TheResetKeepsCountersAndRestartsPairNumbers) {
  BancoMaglia b;
  b.apri();
  b.entra_il_membro(kBruno);
  EXPECT_EQ(b.coppia(kBruno).numero, 1u);
  EXPECT_EQ(b.conn(kBruno), 0x10000000001u);
  const auto serial = b.coppia(kBruno).serial;
  b.fai(evento_maglia::Riattacca{});
  const auto v = b.vista();
  EXPECT_EQ(v.fase, FaseDellaMaglia::Libera);
  EXPECT_EQ(v.avanzamento, Avanzamento::Libera);
  EXPECT_THAT(v.persone, IsEmpty());
  EXPECT_EQ(v.fine, UltimaFine::DaQui);

  b.fai(evento_maglia::Apri{kGruppo, "chiamata-2", false});
  b.concedi();
  // Spelled out in full to carry "chiamata-2" as its call id, so it belongs to the call just
  // opened. Carla's pair is read only after the grant that follows.
  b.fai(evento_maglia::AvvisoDelGruppo{kGruppo, "chiamata-2", kCarla, {kIo}, false, true, false, false, false,
                                       TipoDiAvviso::Entrato});
  b.concedi();
  EXPECT_EQ(b.coppia(kCarla).numero, 1u);
  EXPECT_GT(b.coppia(kCarla).serial, serial);
  // The first call's connection ended in 1 and this one ends in 2, although both pairs are number
  // 1.
  EXPECT_EQ(b.conn(kCarla), 0x10000000002u);
}

TEST(VitaDellaMaglia, RecentCallIdsKeepEightAndNoRepeats) {
  BancoMaglia b;
  for (int i = 1; i <= 9; ++i) {
    // Opening the same id twice before hanging up must record it once. Nine ids go through a list
    // of eight, so c1, the oldest, is dropped.
    b.fai(evento_maglia::Apri{kGruppo, "c" + std::to_string(i), false});
    b.fai(evento_maglia::Apri{kGruppo, "c" + std::to_string(i), false});
    b.fai(evento_maglia::Riattacca{});
  }
  EXPECT_THAT(b.stato().chiamate_recenti, ElementsAre("c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9"));
  // A forgotten id counts as new again, while with the last arguments true and kGruppo even an id
  // that was never recorded counts as already seen.
  EXPECT_FALSE(chiamata_gia_vista(b.stato(), "c1", false, std::nullopt));
  EXPECT_TRUE(chiamata_gia_vista(b.stato(), "c9", false, std::nullopt));
  EXPECT_TRUE(chiamata_gia_vista(b.stato(), "nuova", true, kGruppo));
}

TEST(VitaDellaMaglia, AStepThatOnlyArmsOrCancelsGivesNoView) {
  BancoMaglia b;
  b.apri();
  // Rechecking the authorisation sends only the question. Nothing visible has changed, so no view
  // goes out.
  const auto effetti = b.scade(T::RicontrolloAutorizzazione);
  EXPECT_THAT(effetti, ElementsAre("autorizza?"));
  // A timer number that matches no live timer is ignored, as one that expires after being
  // cancelled has to be.
  EXPECT_THAT(b.fai(evento_maglia::Sveglia{999}), IsEmpty());
}

}  // namespace
}  // namespace qv::chiamata::prova
