// The call window's guard over the labels that may call its commands, the pull of its queued
// actions, and the incoming call's notification: its title and when a view raises or withdraws it.

#include "chiamate/finestra.hpp"
#include "chiamate/avviso.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qv::desktop::test {
namespace {

// A caller passes when its label equals the recorded one and that label starts with "chiamata-";
// either condition alone is not enough.
TEST(GuardiaDellaFinestra, OnlyTheRecordedCallWindowLabelPasses) {
  struct Caso {
    std::optional<std::string> registrata;
    std::string chiamante;
    bool passa;
  };
  // The bare prefix is accepted, while "chiamata" and "principale" fail although they match what
  // is recorded. "chiamata-1" against "chiamata-12" is tried both ways round, so a prefix
  // comparison in either direction would show; case counts, and with no window recorded nobody
  // passes.
  for (const auto& c : std::vector<Caso>{{"chiamata-", "chiamata-", true},
                                         {"chiamata-1", "chiamata-1", true},
                                         {"chiamata", "chiamata", false},
                                         {"principale", "principale", false},
                                         {"chiamata-1", "chiamata-12", false},
                                         {"chiamata-12", "chiamata-1", false},
                                         {"chiamata-1", "Chiamata-1", false},
                                         {std::nullopt, "chiamata-1", false},
                                         {"chiamata-1", "", false}}) {
    SCOPED_TRACE(c.registrata.value_or("(nessuna)") + " / " + c.chiamante);
    chiamate::FinestraCorrente finestra;
    finestra.etichetta = c.registrata;
    // One queued action, so that a refused pull can be seen to leave it and an accepted one to
    // take it.
    finestra.azioni = {chiamata::azione_media_semplice("presenta")};
    // The guard is tried alone and then through the pull, and the two must agree on each row, with
    // the same error text.
    const auto esito = chiamate::solo_dalla_finestra_della_chiamata(finestra, c.chiamante);
    EXPECT_EQ(esito.has_value(), c.passa);
    if (!esito) {
      EXPECT_EQ(esito.error(), chiamate::kSoloDallaFinestra);
    }
    const auto prese = chiamate::take_actions_for_window(finestra, c.chiamante);
    ASSERT_EQ(prese.has_value(), c.passa);
    // A refused pull leaves the queue for the right window.
    EXPECT_EQ(finestra.azioni.size(), c.passa ? 0u : 1u);
    if (!prese) {
      EXPECT_EQ(prese.error(), chiamate::kSoloDallaFinestra);
    }
  }
  // Pins the length of the refusal text in bytes, so a rewording of another length fails here.
  EXPECT_EQ(chiamate::kSoloDallaFinestra.size(), 47u);
}

TEST(GuardiaDellaFinestra, APullTakesTheQueuedActionsInOrderAndTheNextFindsNone) {
  chiamate::FinestraCorrente finestra;
  finestra.etichetta = "chiamata-7";
  const std::vector azioni{chiamata::azione_media_semplice("presenta"), chiamata::azione_media_semplice("chiudi-finestra")};
  finestra.azioni = azioni;
  // The first pull empties the queue. The second still succeeds, with an empty list and not an
  // error, so the window can ask again freely.
  EXPECT_EQ(chiamate::take_actions_for_window(finestra, "chiamata-7"), azioni);
  EXPECT_EQ(chiamate::take_actions_for_window(finestra, "chiamata-7"), std::vector<chiamata::AzioneMedia>{});
}

TEST(CodaDellaFinestra, APresentingBatchStartsTheQueueFromItsLastPresentAndTheCapKeepsTheNewest) {
  // Joins the action names with single spaces, so a queue's content and order can be compared as
  // one string.
  const auto nomi = [](const std::vector<chiamata::AzioneMedia>& azioni) {
    std::string riga;
    for (const auto& a : azioni) riga += (riga.empty() ? "" : " ") + a.cosa;
    return riga;
  };
  const auto lotto = [](std::initializer_list<std::string_view> cose) {
    std::vector<chiamata::AzioneMedia> azioni;
    for (auto cosa : cose) azioni.push_back(chiamata::azione_media_semplice(std::string(cosa)));
    return azioni;
  };
  chiamate::FinestraCorrente finestra;
  chiamate::accoda_azioni(finestra, lotto({"velo", "audio"}));
  chiamate::accoda_azioni(finestra, lotto({"muto"}));
  EXPECT_EQ(nomi(finestra.azioni), "velo audio muto");
  // The cut falls at the batch's last "presenta", not its first. The three actions already queued
  // go, as do "audio presenta offerta" from the batch itself, leaving "presenta audio".
  chiamate::accoda_azioni(finestra, lotto({"audio", "presenta", "offerta", "presenta", "audio"}));
  EXPECT_EQ(nomi(finestra.azioni), "presenta audio");
  std::vector<chiamata::AzioneMedia> molte;
  for (std::size_t i = 0; i < chiamate::kAzioniInCodaAlPiu; ++i) {
    molte.push_back(chiamata::azione_media_semplice("candidato"));
    // Numbers each action so that the test can tell which ones survive the cap.
    molte.back().conn = i;
  }
  // Two actions are still queued, so this makes the cap plus two. The two oldest, "presenta
  // audio", are dropped, and the new batch survives whole from number 0 to the cap less one.
  chiamate::accoda_azioni(finestra, molte);
  ASSERT_EQ(finestra.azioni.size(), chiamate::kAzioniInCodaAlPiu);
  EXPECT_EQ(finestra.azioni.front().cosa, "candidato");
  EXPECT_EQ(finestra.azioni.front().conn, std::optional<std::uint64_t>(0));
  EXPECT_EQ(finestra.azioni.back().conn, std::optional<std::uint64_t>(chiamate::kAzioniInCodaAlPiu - 1));
}

TEST(AvvisoDellaChiamata, TheTitleNamesTheGroupThenHidesADiscreetChatThenCutsTheTag) {
  using Testo = std::optional<std::string>;
  struct Caso {
    Testo gruppo;
    Testo peer;
    bool discreto;
    std::string titolo;
  };
  // A group that is present wins even when its name is empty or the chat is discreet: "" stays "",
  // unlike a missing group. Without one, a discreet chat gets the fixed title whether or not the
  // peer is known. Otherwise the peer is cut at the first '#', so "anna#12#34" gives "anna" and
  // "#1234" gives an empty title.
  for (const auto& c : std::vector<Caso>{{"Amici", "anna#1234", true, "Amici"},
                                         {"", "anna#1234", false, ""},
                                         {std::nullopt, "anna#1234", true, "Morvane"},
                                         {std::nullopt, std::nullopt, true, "Morvane"},
                                         {std::nullopt, "anna#12#34", false, "anna"},
                                         {std::nullopt, "anna", false, "anna"},
                                         {std::nullopt, "#1234", false, ""},
                                         {std::nullopt, std::nullopt, false, ""}}) {
    SCOPED_TRACE(c.gruppo.value_or("-") + " " + c.peer.value_or("-") + (c.discreto ? " discreto" : ""));
    EXPECT_EQ(chiamate::titolo_avviso_chiamata(c.gruppo, c.peer, c.discreto), c.titolo);
  }
}

TEST(AvvisoDellaChiamata, OnlyEnteringTheRingingRaisesTheNoticeAndOnlyLeavingItWithdrawsIt) {
  using P = chiamate::PassoDellAvviso;
  // Declared outside the loop because `passo_dell_avviso` updates it at each call. A new record
  // counts as not ringing, so a first "libera" withdraws nothing.
  chiamate::FaseDellAvviso fase;
  struct Caso {
    std::string_view nuova;
    P passo;
  };
  // In order, on one record: each step starts from the phase the one before it left.
  for (const auto& c : std::vector<Caso>{{"libera", P::Niente},
                                         {"in-arrivo", P::Mostra},
                                         {"in-arrivo", P::Niente},
                                         {"in-corso", P::Ritira},
                                         {"in-corso", P::Niente},
                                         {"in-arrivo", P::Mostra},
                                         {"libera", P::Ritira},
                                         {"in-arrivo-", P::Niente},
                                         {"in-arriv", P::Niente}}) {
    SCOPED_TRACE(std::string(c.nuova));
    EXPECT_EQ(chiamate::passo_dell_avviso(fase, c.nuova), c.passo);
  }
}

}  // namespace
}  // namespace qv::desktop::test
