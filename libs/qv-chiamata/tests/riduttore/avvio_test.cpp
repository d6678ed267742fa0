// Placing, ringing, answering and accepting: each case sets a cell up, feeds one input and
// lists the effects in order.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "riduttore/banco.hpp"

namespace qv::chiamata::prova {
namespace {

using ::testing::ElementsAreArray;

// The event is built by a function of the bench, so it can use values that exist only once prima
// has run. Effects of the setup are not checked; attesi lists those of the event alone.
struct CasoDiAvvio {
  std::string nome;
  std::function<void(Banco&)> prima;
  std::function<EventoDellaChiamata(Banco&)> evento;
  std::vector<std::string> attesi;
  Fase fase;
};

// The key is a parameter because a call is refused both when it is missing and when it is an empty
// string.
evento::Chiama chiama_pari(bool video = false, std::optional<std::string> chiave = kChiave) {
  return {kCallId, kPari, std::move(chiave), true, false, video};
}

// Lets a case choose the sender and the call id freely, to play a third party or a second call
// from the same peer.
evento::SegnaleDelPari proposta_da(std::string peer, std::string call_id, std::string dispositivo = "D2") {
  return {std::move(peer), std::move(call_id), SegnaleChiamata::Proposta, offerta_di_prova(), std::move(dispositivo),
          "chiave-terza", true, false};
}

std::vector<CasoDiAvvio> casi_di_avvio() {
  // No preparation at all: the bench is idle and knows no servers, so a call placed from here has
  // to ask for them first.
  auto niente = [](Banco&) {};
  // Fresh servers let the connection be built in the same step; otherwise "chiedi-ice 1500" stands
  // in place of everything from "costruisci" to "offri". An expiry at b.ora() / 1000 + 30 is
  // exactly 30 seconds ahead and already counts as too close, so the limit is inclusive. A refused
  // call leaves the phase untouched and yields only its log line.
  return {
      {"chiama con server freschi costruisce subito",
       [](Banco& b) { b.con_server_freschi(); },
       [](Banco&) { return chiama_pari(); },
       {"rinfresca-ice", "audio on", "altri-dispositivi?", "«chiama»", "presenta", "sveglia 60000", "costruisci",
        "motore-audio on", "microfono on", "offri", "vista 1 1"},
       Fase::InUscita},
      {"chiama senza server chiede i server",
       niente,
       [](Banco&) { return chiama_pari(); },
       {"rinfresca-ice", "audio on", "altri-dispositivi?", "«chiama»", "presenta", "sveglia 60000", "chiedi-ice 1500",
        "vista 1 1"},
       Fase::InUscita},
      {"chiama con server che scadono entro 30 s li chiede",
       [](Banco& b) { b.fai(evento::ServerIceNuovi{ServerIceNoti{2, b.ora() / 1000 + 30}}); },
       [](Banco&) { return chiama_pari(); },
       {"rinfresca-ice", "audio on", "altri-dispositivi?", "«chiama»", "presenta", "sveglia 60000", "chiedi-ice 1500",
        "vista 1 1"},
       Fase::InUscita},
      {"chiamata video accende l'altoparlante",
       [](Banco& b) { b.con_server_freschi(); },
       [](Banco&) { return chiama_pari(true); },
       {"rinfresca-ice", "audio on altoparlante", "altri-dispositivi?", "«chiama»", "«video=si»", "presenta",
        "sveglia 60000", "costruisci video", "motore-audio on", "microfono on", "traccia-video off", "offri",
        "vista 1 1"},
       Fase::InUscita},
      {"chiama senza chiave", niente, [](Banco&) { return chiama_pari(false, std::nullopt); },
       {"«chiama=rifiutata senza-chiave»"}, Fase::Libera},
      {"chiama con chiave vuota", niente, [](Banco&) { return chiama_pari(false, ""); },
       {"«chiama=rifiutata senza-chiave»"}, Fase::Libera},
      {"chiama durante una chiamata di gruppo", [](Banco& b) { b.fai(evento::OccupatoNelGruppo{true}); },
       [](Banco&) { return chiama_pari(); }, {"«chiama=rifiutata occupato»"}, Fase::Libera},
      {"chiama mentre squilla", [](Banco& b) { b.squilla(); }, [](Banco&) { return chiama_pari(); },
       {"«chiama=rifiutata occupato»"}, Fase::InArrivo},

      {"proposta nuova squilla",
       [](Banco& b) { b.con_server_freschi(); },
       [](Banco& b) { return b.dal_pari(SegnaleChiamata::Proposta, offerta_di_prova(true)); },
       {"altri-dispositivi?", "sveglia 60000", "«squilla video=si»", "presenta", "vista 2 2"},
       Fase::InArrivo},
      {"proposta da una richiesta aperta tace",
       niente,
       [](Banco& b) {
         // With richiesta_aperta set the offer neither rings nor gets a refusal; the log line is
         // the only trace.
         auto e = b.dal_pari(SegnaleChiamata::Proposta, offerta_di_prova());
         e.richiesta_aperta = true;
         return e;
       },
       {"«richiesta=taciuta»"},
       Fase::Libera},
      {"proposta mentre chiamo, anche della stessa chiamata: occupato",
       [](Banco& b) { b.chiama(); },
       [](Banco& b) { return b.dal_pari(SegnaleChiamata::Proposta, offerta_di_prova()); },
       {"rifiuto tutti -", "«occupato passo=rifiuto»"},
       Fase::InUscita},
      {"proposta di un terzo mentre squilla: occupato con rifiuto a lui",
       [](Banco& b) { b.squilla(); },
       [](Banco&) { return proposta_da("terzo@esempio", "00000000-0000-4000-8000-000000000009"); },
       {"rifiuto tutti - (altra)", "«occupato passo=rifiuto»"},
       Fase::InArrivo},
      {"occupato con altri dispositivi: nessun rifiuto",
       [](Banco& b) {
         // Without this event the same offer is refused to all of the caller's devices. With other
         // devices known, nothing is sent and the caller is left free to be answered by one of
         // them.
         b.squilla();
         b.fai(evento::AltriDispositivi{AltriDispositivi::Alcuni});
       },
       [](Banco&) { return proposta_da("terzo@esempio", "00000000-0000-4000-8000-000000000009"); },
       {"«occupato passo=niente»"},
       Fase::InArrivo},
      {"occupato con dispositivi ignoti: nessun rifiuto",
       [](Banco& b) {
         // Not knowing counts like having some: no refusal goes out unless it is established that
         // there are no other devices.
         b.squilla();
         b.fai(evento::AltriDispositivi{AltriDispositivi::Ignoto});
       },
       [](Banco&) { return proposta_da("terzo@esempio", "00000000-0000-4000-8000-000000000009"); },
       {"«occupato passo=niente»"},
       Fase::InArrivo},
      {"occupato nel gruppo da libera",
       [](Banco& b) { b.fai(evento::OccupatoNelGruppo{true}); },
       [](Banco& b) { return b.dal_pari(SegnaleChiamata::Proposta, offerta_di_prova()); },
       {"rifiuto tutti -", "«occupato passo=rifiuto»"},
       Fase::Libera},
      {"la stessa proposta mentre squilla è un riannodo",
       [](Banco& b) { b.squilla(); },
       [](Banco& b) { return b.dal_pari(SegnaleChiamata::Proposta, offerta_di_prova()); },
       {},
       Fase::InArrivo},

      {"rispondi",
       [](Banco& b) { b.squilla(); },
       [](Banco&) { return evento::Rispondi{false}; },
       {"sveglia-tolta", "audio on", "«risponde»", "sveglia 30000", "costruisci", "motore-audio on", "microfono on",
        "applica-offerta", "sveglia 1500", "vista 3 3"},
       Fase::Attiva},
      {"rispondi con la telecamera a una chiamata vocale non accende la telecamera",
       [](Banco& b) { b.squilla(false); },
       [](Banco&) { return evento::Rispondi{true}; },
       {"sveglia-tolta", "audio on", "«risponde»", "sveglia 30000", "costruisci", "motore-audio on", "microfono on",
        "applica-offerta", "sveglia 1500", "vista 3 3"},
       Fase::Attiva},
      {"rispondi con la telecamera a una chiamata video",
       [](Banco& b) {
         // Choosing the front camera before the ring is what makes the capture start as
         // "frontale". The camera comes on because the offer had video and the answer asked for
         // it; in the case before this one the offer is voice only and the same answer starts
         // nothing.
         b.fai(evento::DietroDavanti{true});
         b.squilla(true);
       },
       [](Banco&) { return evento::Rispondi{true}; },
       {"sveglia-tolta", "audio on altoparlante", "«risponde»", "«video=si»", "sveglia 30000", "costruisci video",
        "motore-audio on", "microfono on", "traccia-video on", "avvia-cattura frontale", "applica-offerta",
        "sveglia 1500", "vista 3 3"},
       Fase::Attiva},
      {"rispondi senza chiave chiude", 
       [](Banco& b) {
         // An offer without a sending key still rings. Answering it cannot go ahead, so the call
         // ends as persa and the phase returns to Libera, with no signal among the effects.
         auto e = b.dal_pari(SegnaleChiamata::Proposta, offerta_di_prova());
         e.chiave_invio.reset();
         b.fai(std::move(e));
       },
       [](Banco&) { return evento::Rispondi{false}; },
       {"«esito=persa passo=rifiuto da=qui»", "sveglia-tolta", "audio off", "dimentica", "chiudi-finestra",
        "vista 0 0"},
       Fase::Libera},
      {"rispondi quando non squilla", [](Banco& b) { b.chiama(); }, [](Banco&) { return evento::Rispondi{false}; },
       {}, Fase::InUscita},
  };
}

// Cases instantiated from this fixture are reported under Casi/Avvio, apart from the plain tests
// below that use the suite name Avvio.
class Avvio : public ::testing::TestWithParam<CasoDiAvvio> {};

TEST_P(Avvio, ListsTheEffectsInOrder) {
  const auto& caso = GetParam();
  Banco b;
  // The setup must run before the event is built, since some events are made from the bench's
  // current state.
  caso.prima(b);
  EXPECT_THAT(b.fai(caso.evento(b)), ElementsAreArray(caso.attesi));
  EXPECT_EQ(b.stato().fase, caso.fase);
}

// Test names may hold only letters, digits and underscores, so every other byte of the case name
// turns into an underscore. In UTF-8 "squilla è un" becomes "squilla____un", the accented letter
// counting as two bytes. Two names that differ only in punctuation would collide.
INSTANTIATE_TEST_SUITE_P(Casi, Avvio, ::testing::ValuesIn(casi_di_avvio()), [](const auto& parametro) {
  std::string nome;
  // The cast is needed because isalnum is undefined for negative values, which the bytes of
  // accented letters have where char is signed.
  for (char c : parametro.param.nome) nome.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
  return nome;
});

// Follows one outgoing call through its stages: the answer alone does not make it active, the
// acceptance does, and only the ICE connection moves it from connecting to connected.
TEST(Avvio, AnAcceptedCallShowsCallingThenConnectingThenConnected) {
  Banco b;
  b.chiama();
  EXPECT_EQ(b.vista_attuale().avanzamento, Avanzamento::StaChiamando);
  b.fai(evento::OffertaPronta{offerta_di_prova(), b.conn(), b.ultimo_op()});
  b.fai(b.dal_pari(SegnaleChiamata::Risposta, offerta_di_prova(false, 'B')));
  b.fai(evento::RispostaApplicata{b.conn(), true});
  // Accepting binds the call to D1 and closes it on the peer's other devices with
  // "risposto-altrove", so they stop ringing.
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Accettata, "")),
              ElementsAreArray({"chiusura tranne:D1 risposto-altrove", "«accettata»", "motore-audio on",
                                "microfono on", "sveglia 30000", "cambia-server", "sveglia 1500", "vista 3 3"}));
  EXPECT_EQ(b.stato().dispositivo_pari, "D1");
  // The phase stays at 3 and only the progress moves, from 3 to 4.
  EXPECT_THAT(b.fai(evento::StatoIce{b.conn(), StatoIceDellaFinestra::Connessa}),
              ElementsAreArray({"«schermo=connessa»", "«ice=connessa»", "sveglia 4000", "vista 3 4 d0"}));
  // A second acceptance once answered changes nothing.
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Accettata, "", "D2")), ElementsAreArray<std::string>({}));
}

// The connection was negotiated with D1's answer, but D2 is the device that accepted. It cannot be
// kept, so it is closed and a new one is built with a fresh offer for D2.
TEST(Avvio, AcceptanceFromAnotherDeviceThanTheAnswerRebinds) {
  Banco b;
  b.chiama();
  b.fai(evento::OffertaPronta{offerta_di_prova(), b.conn(), b.ultimo_op()});
  b.fai(b.dal_pari(SegnaleChiamata::Risposta, offerta_di_prova(false, 'B'), "D1"));
  // Taken before the acceptance, which replaces the connection; afterwards b.conn() already gives
  // the new id.
  auto vecchia = b.conn();
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Accettata, "", "D2")),
              ElementsAreArray({"chiusura tranne:D2 risposto-altrove", "chiudi-connessione", "«accettata»",
                                "sveglia 30000", "«rilega»", "costruisci", "motore-audio on", "microfono on", "offri",
                                "sveglia 1500", "vista 3 3"}));
  EXPECT_NE(b.conn(), vecchia);
  EXPECT_EQ(b.stato().dispositivo_pari, "D2");
}

// Until a device has accepted, the first answer to arrive is applied whoever sent it, and later
// ones are surplus.
TEST(Avvio, AnAnswerFromAnUnboundDeviceIsAppliedAndAnExtraOneIsNot) {
  Banco b;
  b.chiama();
  b.fai(evento::OffertaPronta{offerta_di_prova(), b.conn(), b.ultimo_op()});
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Risposta, offerta_di_prova(false, 'B'), "D1")),
              ElementsAreArray({"applica-risposta"}));
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Risposta, offerta_di_prova(false, 'C'), "D2")),
              ElementsAreArray({"«risposta-in-piu»"}));
  b.fai(b.dal_pari(SegnaleChiamata::Accettata, "", "D1"));
  // Once D1 is bound, the same answer from D2 is set aside for a different reason, its device, and
  // the log line says so.
  EXPECT_THAT(b.fai(b.dal_pari(SegnaleChiamata::Risposta, offerta_di_prova(false, 'C'), "D2")),
              ElementsAreArray({"«risposta-altro-dispositivo»"}));
}

TEST(Avvio, TheAnswerGoesWithAReceiptAndItsDeliverySendsAccepted) {
  Banco b;
  b.squilla();
  b.fai(evento::Rispondi{false});
  b.fai(evento::OffertaApplicata{b.conn(), b.ultimo_op(), true});
  // A candidate found before the answer is ready is held back, then sent right after it, so the
  // peer never receives a candidate ahead of the answer.
  b.fai(evento::CandidatoLocale{"{\"sdp\":\"candidate:1\"}", b.conn()});
  EXPECT_THAT(b.fai(evento::RispostaPronta{offerta_di_prova(false, 'B'), b.conn(), b.ultimo_op()}),
              ElementsAreArray({"«sdp byte=275 righe=10 video=no»", "risposta solo:D1 sdp +ricevuta",
                                "candidato solo:D1 {\"sdp\":\"candidate:1\"}"}));
  // The answer is the second effect, after the log line. std::get throws if that position holds
  // another kind of effect, so a changed order shows up here.
  auto id = std::get<effetto::SegnaleConRicevuta>(b.effetti()[1]).ricevuta;
  // A receipt of an earlier call does nothing.
  EXPECT_THAT(b.fai(evento::RicevutaDelSegnale{id + 1000, true}), ElementsAreArray<std::string>({}));
  // "accettata" waits for the delivery of the answer, because it tells the caller that the call
  // can go active.
  EXPECT_THAT(b.fai(evento::RicevutaDelSegnale{id, true}), ElementsAreArray({"accettata solo:D1 -"}));
  EXPECT_TRUE(b.stato().accettata_inviata);
}

// A failed receipt means that D1 never got the answer, so the call ends as a fault.
TEST(Avvio, AnUndeliveredAnswerEndsTheCallAsFailed) {
  Banco b;
  b.squilla();
  b.fai(evento::Rispondi{false});
  b.fai(evento::OffertaApplicata{b.conn(), b.ultimo_op(), true});
  b.fai(evento::RispostaPronta{offerta_di_prova(false, 'B'), b.conn(), b.ultimo_op()});
  auto id = std::get<effetto::SegnaleConRicevuta>(b.effetti()[1]).ricevuta;
  auto effetti = b.fai(evento::RicevutaDelSegnale{id, false});
  EXPECT_EQ(effetti.front(), "«guasto=risposta-fallita»");
  // The closing signal goes to all of the peer's devices and not just to D1, the one the answer
  // was addressed to.
  EXPECT_THAT(effetti, ::testing::Contains("chiusura solo:D1 -").Times(0));
  EXPECT_THAT(effetti, ::testing::Contains("chiusura tutti -"));
  EXPECT_THAT(effetti, ::testing::Contains("«esito=nessuna passo=chiusura da=guasto»"));
  EXPECT_EQ(b.stato().ultima_fine, UltimaFine::Guasto);
}

// A signal that another device of this account sent about the ringing call, with the effects
// expected here.
struct CasoDiCopia {
  std::string nome;
  SegnaleChiamata tipo;
  // Changes the meaning of a refusal: empty, it ends the ring on this device too, while "solo-qui"
  // limits it to the device that sent it.
  std::string payload;
  std::vector<std::string> attesi;
};

class CopiaDaAltroDispositivo : public ::testing::TestWithParam<CasoDiCopia> {};

TEST_P(CopiaDaAltroDispositivo, EndsOnlyWhatAnotherDeviceTook) {
  Banco b;
  b.squilla();
  EXPECT_THAT(b.fai(evento::CopiaDaAltroDispositivo{kPari, kCallId, GetParam().tipo, GetParam().payload}),
              ElementsAreArray(GetParam().attesi));
}

// In the two cases that stop the ring the outcome is nessuna with passo=niente: the peer has
// already heard from the other device, so nothing is sent from here. A copied "chiusura" changes
// nothing. The names are used directly as test names and so must stay free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Casi, CopiaDaAltroDispositivo,
    ::testing::Values(
        CasoDiCopia{"accettata", SegnaleChiamata::Accettata, "",
                    {"«altrove=risposto»", "risposto-altrove", "«esito=nessuna passo=niente da=altrove»",
                     "sveglia-tolta", "audio off", "dimentica", "chiudi-finestra", "vista 0 0"}},
        CasoDiCopia{"rifiuto", SegnaleChiamata::Rifiuto, "",
                    {"«altrove=rifiutato»", "rifiutato-altrove", "«esito=nessuna passo=niente da=altrove»",
                     "sveglia-tolta", "audio off", "dimentica", "chiudi-finestra", "vista 0 0"}},
        CasoDiCopia{"rifiuto_solo_qui", SegnaleChiamata::Rifiuto, "solo-qui", {}},
        CasoDiCopia{"chiusura", SegnaleChiamata::Chiusura, "", {}}),
    [](const auto& parametro) { return parametro.param.nome; });

// An end that overtook its offer on the way: the offer, when it comes, does not ring. Only that
// peer's end of that call counts, and only the newest ends are kept.
TEST(Avvio, AnOfferWhoseEndCameFirstDoesNotRing) {
  // squilla says whether the offer sent after the setup is expected to ring.
  struct Caso {
    std::string nome;
    std::function<void(Banco&)> prima;
    bool squilla;
  };
  // By default this is an ending from the very peer and call that the later offer names; each case
  // changes one of these to show what has to match.
  const auto fine = [](SegnaleChiamata tipo, std::string peer = kPari, std::string call_id = kCallId) {
    return evento::SegnaleDelPari{std::move(peer), std::move(call_id), tipo, "", "D1", kChiave, true, false};
  };
  const std::vector<Caso> casi = {
      {"la sua chiusura", [&](Banco& b) { b.fai(fine(SegnaleChiamata::Chiusura)); }, false},
      {"il suo rifiuto", [&](Banco& b) { b.fai(fine(SegnaleChiamata::Rifiuto)); }, false},
      {"la chiusura, poi un'altra chiamata dallo stesso pari",
       [&](Banco& b) {
         // Another call from the same peer rings and is refused in between. The return to idle
         // must not erase the remembered ending.
         b.fai(fine(SegnaleChiamata::Chiusura));
         b.fai(proposta_da(kPari, "altra-chiamata"));
         b.fai(evento::RifiutaChiamata{});
       },
       false},
      {"la chiusura di un terzo con lo stesso call id", [&](Banco& b) { b.fai(fine(SegnaleChiamata::Chiusura, "terzo@esempio")); },
       true},
      {"la chiusura di un'altra chiamata", [&](Banco& b) { b.fai(fine(SegnaleChiamata::Chiusura, kPari, "altra")); },
       true},
      {"un candidato", [&](Banco& b) { b.fai(fine(SegnaleChiamata::Candidato)); }, true},
      {"la chiusura, poi sedici di altre chiamate",
       [&](Banco& b) {
         // Sixteen later endings push the first one out, so its offer rings again. The memory is
         // bounded, and an offer delayed beyond that many endings is treated as new.
         b.fai(fine(SegnaleChiamata::Chiusura));
         for (int i = 0; i < 16; ++i) b.fai(fine(SegnaleChiamata::Chiusura, kPari, "altra-" + std::to_string(i)));
       },
       true},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    Banco b;
    b.con_server_freschi();
    caso.prima(b);
    const auto effetti = b.fai(b.dal_pari(SegnaleChiamata::Proposta, offerta_di_prova()));
    EXPECT_EQ(b.stato().fase, caso.squilla ? Fase::InArrivo : Fase::Libera);
    // The suppressed offer must leave the log line and nothing else, so no refusal goes back to
    // the peer. For the ringing cases the phase is enough.
    if (!caso.squilla) {
      EXPECT_THAT(effetti, ElementsAreArray({"«proposta=gia-finita»"}));
    }
  }
}

// Even with a connected call the peer is not told: the effects hold no closing signal and passo is
// niente. What remains is local cleanup, in order: timers, connection, audio, window and finally
// the idle view.
TEST(Avvio, TheAccountClosingACallSendsNothingAndLogsNothing) {
  Banco b;
  b.chiamata_connessa();
  auto effetti = b.fai(evento::ChiusuraDallAccount{});
  // The timers of the call, the answer, the relay check and the measurement all go.
  EXPECT_THAT(effetti, ElementsAreArray({"«esito=nessuna passo=niente da=account»", "sveglia-tolta", "sveglia-tolta",
                                         "sveglia-tolta", "sveglia-tolta", "chiudi-connessione", "audio off", "chiudi-finestra",
                                         "vista 0 0"}));
  // The end is recorded as made here, the same value a mesh call shows when the account drops it.
  EXPECT_EQ(b.stato().ultima_fine, UltimaFine::DaQui);
}

}  // namespace
}  // namespace qv::chiamata::prova
