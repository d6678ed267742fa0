// The router and the engine-event handler over the desktop host, its ties to the program
// recorded: a peer's payload checked before it reaches the cell, a proposal from someone with no
// conversation dropped, one behind its own end not ringing, a copy from another device of this
// account, and the host's own work
// (keep-awake before the window, the device query's answer, the queue's item).

#include "chiamate/router.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "avvio/chiamate_all_avvio.hpp"
#include "chiamate/desktop_di_prova.hpp"
#include "qv/chiamata/riduttore/passo.hpp"

namespace qv::desktop::test {
namespace {

using namespace std::chrono_literals;
namespace ev = chiamata::evento;
using client::eventi::CallSignal;
using client::eventi::ChiamataAltrove;
using protocol::SegnaleChiamata;

// The nucleus below has fixed answers and the events are handled on the test's thread, so a test
// can read the records as soon as arriva returns. The exception is work the host gives to a thread
// of its own, which has to be waited for.
struct Router : ::testing::Test, ChiamateDiProva {
  // "anna" alone has a conversation, with the key "chiave-anna"; another peer gets nullopt. The
  // log callback copies ricordi, which exists by then because the base ChiamateDiProva is built
  // before this member. Its lines go into the same record as the host's, marked with "log ", so
  // one list shows the order of both.
  chiamate::NucleoDelleChiamate nucleo{
      [](std::string_view peer) -> std::optional<chiamate::NucleoDelleChiamate::Conversazione> {
        if (peer != "anna") return std::nullopt;
        return chiamate::NucleoDelleChiamate::Conversazione{"chiave-anna", true, false};
      },
      [r = ricordi](std::string riga) { r->scrivi("log " + riga); },
      [](std::string_view, const chiamate::EtichetteDelGruppo&) { return chiamate::ContestoDelGruppo{}; },
      [] { return std::optional<std::string>(); },
      [](std::string_view, std::string_view) { return false; },
      [](std::string_view) { return chiamate::EtichetteDelGruppo{}; }};

  // The handler takes a batch, so the event goes in as a batch of one; two calls of arriva are two
  // batches handled in that order.
  void arriva(client::ClientEvent evento) {
    std::vector<client::ClientEvent> lotto{std::move(evento)};
    chiamate::handle_incoming_call_events(*chiamate, nucleo, lotto);
  }
  // Looks for the whole line, "vista in-arrivo" for the phase "in-arrivo", in a copy of the
  // records, so a thread still writing cannot disturb the search.
  bool vista_emessa(std::string_view fase) {
    auto righe = ricordi->copia();
    return std::ranges::find(righe, "vista " + std::string(fase)) != righe.end();
  }
};

TEST_F(Router, APeersPayloadThatFailsItsCheckIsDroppedWithItsKindAndDefect) {
  struct Caso {
    std::string peer;
    SegnaleChiamata passo;
    std::string dati;
    std::string riga;
  };
  // The offer made with false lacks what the check wants and gives "senza-impronta", both as a
  // proposal and as an answer. The last row uses the offer made with true, which rings when it
  // comes from "anna", so the missing conversation is the one reason left to drop it.
  const std::vector<Caso> casi = {
      {"anna", SegnaleChiamata::Proposta, offerta_di_prova(false), "proposta perche=senza-impronta"},
      {"anna", SegnaleChiamata::Risposta, offerta_di_prova(false), "risposta perche=senza-impronta"},
      {"anna", SegnaleChiamata::Candidato, R"({"indice":-1,"sdp":"candidate:x"})", "candidato perche=candidato-storto"},
      {"anna", SegnaleChiamata::Schermo, R"({"v":2})", "schermo perche=schermo-storto"},
      // Someone with no conversation could ring but never be answered.
      {"sconosciuto", SegnaleChiamata::Proposta, offerta_di_prova(true), "proposta perche=senza-conversazione"},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.riga);
    arriva(CallSignal{caso.peer, "C-1", caso.passo, caso.dati, "dev-1"});
    // The refusal has to be the newest record: anything the host recorded after it, such as a
    // view, would take its place at the back. The candidate with index -1, for instance, ends in
    // "passo=candidato perche=candidato-storto".
    EXPECT_EQ(ricordi->copia().back(), "log chiamata segnale-entrata=scartato passo=" + caso.riga);
    EXPECT_FALSE(chiamate::call_in_progress(*chiamate->chiamata));
  }
  // Searches the records of the whole loop, so a row that rang and was then silenced would still
  // be found here.
  EXPECT_FALSE(vista_emessa("in-arrivo"));
}

TEST_F(Router, AContactsProposalRingsAndTheirClosingPassesUnchecked) {
  arriva(CallSignal{"anna", "C-1", SegnaleChiamata::Proposta, offerta_di_prova(true), "dev-1"});
  EXPECT_TRUE(chiamate::call_in_progress(*chiamate->chiamata));
  EXPECT_TRUE(vista_emessa("in-arrivo"));
  // The device query answers on a thread of its own.
  EXPECT_TRUE(ricordi->aspetta("dispositivi"));
  // The closing carries an empty payload. If it were checked as an offer is, it would be dropped
  // and the call would go on ringing.
  arriva(CallSignal{"anna", "C-1", SegnaleChiamata::Chiusura, "", "dev-1"});
  EXPECT_FALSE(chiamate::call_in_progress(*chiamate->chiamata));
}

// The caller's end overtook its offer through the service: the offer, when it comes, never rings.
TEST_F(Router, AContactsOfferBehindItsOwnEndDoesNotRing) {
  // No call exists yet, so this end has nothing to stop; what must survive it is the memory that
  // "C-1" is over. The same offer without it rings, as the test above shows.
  arriva(CallSignal{"anna", "C-1", SegnaleChiamata::Chiusura, "", "dev-1"});
  arriva(CallSignal{"anna", "C-1", SegnaleChiamata::Proposta, offerta_di_prova(true), "dev-1"});
  EXPECT_FALSE(chiamate::call_in_progress(*chiamate->chiamata));
  EXPECT_FALSE(vista_emessa("in-arrivo"));
  const auto righe = ricordi->copia();
  EXPECT_NE(std::ranges::find(righe, "log chiamata proposta=gia-finita"), righe.end());
}

TEST_F(Router, AnAnswerOnAnotherDeviceOfThisAccountStopsTheRinging) {
  arriva(CallSignal{"anna", "C-1", SegnaleChiamata::Proposta, offerta_di_prova(true), "dev-1"});
  ASSERT_TRUE(chiamate::call_in_progress(*chiamate->chiamata));
  // Another call's copy changes nothing.
  arriva(ChiamataAltrove{"anna", "C-2", SegnaleChiamata::Accettata, "", "dev-9"});
  EXPECT_TRUE(chiamate::call_in_progress(*chiamate->chiamata));
  // Same peer, step and device as the copy before; the call id alone differs, and it is what
  // decides that the ringing stops.
  arriva(ChiamataAltrove{"anna", "C-1", SegnaleChiamata::Accettata, "", "dev-9"});
  EXPECT_FALSE(chiamate::call_in_progress(*chiamate->chiamata));
}

TEST_F(Router, ALocalHostCandidateWithoutACallNeverReachesTheCell) {
  // Counted rather than expected to be zero, so the check holds whatever the fixture has already
  // recorded.
  const auto prima = ricordi->copia().size();
  chiamate::instrada_alla_chiamata(
      *chiamate, ev::CandidatoLocale{R"({"indice":0,"mid":"0","sdp":"candidate:1 1 udp 2122260223 127.0.0.1 50001 typ host"})", 1});
  EXPECT_EQ(ricordi->copia().size(), prima);
  std::lock_guard guardia(chiamate->tabella->lock);
  // With no call the candidate must not be held back either, or it would sit in the table for a
  // call it does not belong to.
  EXPECT_FALSE(chiamate->tabella->connessioni.ha_candidati_locali_trattenuti());
}

TEST_F(Router, AnIcePolicyDecidedForACallThatHasEndedIsNotKeptForTheNextCall) {
  // The window's question was answered as its call ended: the gate it read may still be open.
  for (const bool cancello : {false, true}) {
    SCOPED_TRACE(cancello);
    // Both states of the gate are tried with no call in progress: an open gate must not be enough
    // to leave an entry for connection 1.
    chiamate::record_ice_policy(*chiamate, 1, false, cancello);
    std::lock_guard guardia(chiamate->tabella->lock);
    EXPECT_EQ(chiamate->tabella->connessioni.voce(1), nullptr);
  }
}

TEST_F(Router, AnIcePolicyRecordedAfterACallEndedWithoutTheRouterFindsNothingOfThatCall) {
  chiamate::instrada_alla_chiamata(*chiamate, ev::Chiama{"C-1", "anna", "chiave-anna", true, false, false});
  ASSERT_TRUE(chiamate::call_in_progress(*chiamate->chiamata));
  // Connection 3 gets its entry while the call is alive; it is the one that must not outlive it.
  ASSERT_FALSE(chiamate::record_ice_policy(*chiamate, 3, false, false));
  // As its timers end it: the cell stepped without the router.
  chiamate::step_one_to_one_call(*chiamate->chiamata, ev::Riattacca{});
  ASSERT_FALSE(chiamate::call_in_progress(*chiamate->chiamata));
  EXPECT_TRUE(chiamate::record_ice_policy(*chiamate, 5, true, false));
  std::lock_guard guardia(chiamate->tabella->lock);
  // Entry 3 belongs to the ended call and must be gone once a policy is recorded after it, while
  // the newly recorded 5 stays. If the clearing depended on the router seeing the call end, 3
  // would still be here.
  EXPECT_EQ(chiamate->tabella->connessioni.voce(3), nullptr);
  EXPECT_NE(chiamate->tabella->connessioni.voce(5), nullptr);
}

TEST_F(Router, TheKeepAwakeThreadHearsOfTheAudioBeforeTheWindowGetsTheActions) {
  auto host = chiamate::host_of_the_call(desktop);
  std::vector<chiamata::AzioneMedia> azioni(3);
  azioni[0].cosa = "audio";
  azioni[0].acceso = true;
  azioni[1].cosa = "muto";
  azioni[2].cosa = "audio";
  host->deliver_actions(azioni);
  // The first audio action is on and gives "sveglio true"; "muto" says nothing to the keep-awake
  // thread; the last audio action keeps its default and gives "sveglio false". The window's line
  // comes last and holds the three actions in their order.
  EXPECT_EQ(ricordi->copia(), (std::vector<std::string>{"sveglio true", "sveglio false", "finestra audio muto audio"}));
}

TEST(DispositiviDellaChiamata, TheQueryAnswersByWhetherThisDeviceIsListedAndOthersAreActive) {
  using chiamata::AltriDispositivi;
  EXPECT_EQ(chiamate::other_devices_answer(std::nullopt), AltriDispositivi::Ignoto);
  // Three others are reported, but this device is not in the list, so the count is not relied on
  // and the answer is the same as for no reply.
  EXPECT_EQ(chiamate::other_devices_answer(DispositiviAttivi{false, 3}), AltriDispositivi::Ignoto);
  EXPECT_EQ(chiamate::other_devices_answer(DispositiviAttivi{true, 0}), AltriDispositivi::Nessuno);
  EXPECT_EQ(chiamate::other_devices_answer(DispositiviAttivi{true, 2}), AltriDispositivi::Alcuni);
}

TEST(CodaDeiSegnali, AnItemGoesToTheSendingKeyAndToTheDevicesTheSignalNames) {
  using chiamata::Destinatario;
  struct Caso {
    Destinatario destinatario;
    std::string dispositivo;
    bool tranne;
  };
  const std::vector<Caso> casi = {{Destinatario::Tutti, "", false},
                                  {Destinatario::Solo, "dev-1", false},
                                  {Destinatario::TranneUno, "dev-1", true}};
  const auto adesso = std::chrono::steady_clock::now();
  for (const auto& caso : casi) {
    // The signal names "dev-1" in each row, so the row for Tutti shows that the name is left out
    // of the item when the signal is for everyone.
    chiamata::effetto::Segnale s{caso.destinatario, "dev-1", "chiave-anna", "C-1", "{}", SegnaleChiamata::Accettata};
    auto voce = queued_item({s, 4}, adesso);
    const auto& uno = std::get<SegnaleUnoAUno>(voce.contenuto);
    EXPECT_EQ(uno.peer, "chiave-anna");
    // Solo and TranneUno give the same device, "dev-1"; tranne tells whether it is the one to
    // reach or the one to skip, so the two fields must be read together.
    EXPECT_EQ(uno.dispositivo, caso.dispositivo);
    EXPECT_EQ(uno.tranne, caso.tranne);
    EXPECT_EQ(voce.report, std::optional<std::uint64_t>(4));
    EXPECT_EQ(voce.passo, SegnaleChiamata::Accettata);
  }
}

}  // namespace
}  // namespace qv::desktop::test
