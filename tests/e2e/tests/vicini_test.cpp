// Two clients of two accounts on one machine, each with its carrier of direct streams: once each
// holds the other's proximity key and hears its announcement, a message goes over the stream,
// the service never sees it, and the sender is told it was opened; a message whose receipt never
// comes goes through the service, as does every message while the sender is in the background or
// relays its direct traffic through the service; a sender that dies before it records the
// receipt sends the message again through the service, and it shows once; a reaction toggled
// twice at once ends alike on both sides.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "due_account.hpp"
#include "scritture_ferme.hpp"

namespace qv::e2e {
namespace {

struct Vicini : DueAccount {
  // A loaded machine can take longer to open a stream, or over a receipt, than the engine waits;
  // only the test of a device that never answers needs those waits to run out.
  virtual std::optional<std::chrono::milliseconds> attesa_diretta() const { return kAlPiu; }

  void SetUp() override {
    DueAccount::SetUp();
    a1.fai("scrivi " + bruno + " ciao Bruno");
    ASSERT_TRUE(b1.evento("ricevuto", {"corpo=ciao Bruno"}));
    for (Guidato* g : {&a1, &b1}) {
      g->chiudi();
      g->usa_i_vicini(cartella.path / "vicini");
      g->usa_trattenuta(attesa_diretta());
      g->usa_attesa_della_ricevuta(attesa_diretta());
      g->riapri();
      g->avvia();
    }
    // Each message carries its sender's proximity key to a contact it wrote to.
    b1.fai("scrivi " + anna + " la mia chiave");
    ASSERT_TRUE(a1.evento("ricevuto", {"corpo=la mia chiave"}));
    a1.fai("scrivi " + bruno + " e la mia");
    ASSERT_TRUE(b1.evento("ricevuto", {"corpo=e la mia"}));
    ASSERT_TRUE(a1.evento("vicino_sentito", {"nome=" + bruno}));
  }
};

TEST_F(Vicini, AMessageToANearbyDeviceGoesOverTheStreamAndItsOpeningIsTold) {
  const std::size_t da_a = a1.processo().righe();
  const std::size_t da_b = b1.processo().righe();
  a1.fai("scrivi " + bruno + " da vicino");
  const auto arrivato = b1.evento("ricevuto", {"corpo=da vicino"}, da_b);
  ASSERT_TRUE(arrivato);
  EXPECT_EQ(campo(*arrivato, "diretta"), "1");
  EXPECT_TRUE(a1.evento("consegnato_diretto", {"peer=" + bruno, "uid=" + campo(*arrivato, "uid")}, da_a));
  // Taken once: the row left the outbox, so no copy follows from the service.
  a1.fai("scrivi " + bruno + " dopo");
  ASSERT_TRUE(b1.evento("ricevuto", {"corpo=dopo"}, da_b));
  EXPECT_EQ(b1.conta("ricevuto", "corpo=da vicino", 2, da_b, std::chrono::seconds(0)), 1u);
}

struct ViciniSenzaRicevuta : Vicini {
  std::optional<std::chrono::milliseconds> attesa_diretta() const override { return std::nullopt; }
};

TEST_F(ViciniSenzaRicevuta, WithNoReceiptTheMessageGoesThroughTheService) {
  // Its announcement outlives it: the stream finds nobody and the row falls back.
  b1.uccidi();
  const std::size_t da_a = a1.processo().righe();
  a1.fai("scrivi " + bruno + " per il servizio");
  // Back without its carrier, it can only be reached through the service.
  b1.usa_i_vicini(std::nullopt);
  b1.riapri();
  b1.avvia();
  const auto arrivato = b1.evento("ricevuto", {"corpo=per il servizio"});
  ASSERT_TRUE(arrivato);
  EXPECT_EQ(campo(*arrivato, "diretta"), "0");
  EXPECT_EQ(a1.conta("consegnato_diretto", "uid=" + campo(*arrivato, "uid"), 1, da_a, std::chrono::seconds(0)), 0u);
}

TEST_F(Vicini, InTheBackgroundOrRelayedThroughTheServiceAMessageGoesThroughTheServiceUntilThatEnds) {
  struct Caso {
    std::string nome;
    std::string spegne;
    std::string riaccende;
  };
  for (const Caso& c : {Caso{"sfondo", "primo-piano 0", "primo-piano 1"},
                        Caso{"passa", "passa-dal-server 1", "passa-dal-server 0"}}) {
    SCOPED_TRACE(c.spegne);
    // The engine knows once the command returns: the very next message follows it.
    a1.fai(c.spegne);
    ASSERT_EQ(a1.fai("diretta"), "0");
    const std::size_t da_a = a1.processo().righe();
    const std::size_t da_b = b1.processo().righe();
    a1.fai("scrivi " + bruno + " " + c.nome + " dal servizio");
    const auto dal_servizio = b1.evento("ricevuto", {"corpo=" + c.nome + " dal servizio"}, da_b);
    ASSERT_TRUE(dal_servizio);
    EXPECT_EQ(campo(*dal_servizio, "diretta"), "0");

    a1.fai(c.riaccende);
    ASSERT_EQ(a1.fai("diretta"), "1");
    a1.fai("scrivi " + bruno + " " + c.nome + " da vicino");
    const auto da_vicino = b1.evento("ricevuto", {"corpo=" + c.nome + " da vicino"}, da_b);
    ASSERT_TRUE(da_vicino);
    EXPECT_EQ(campo(*da_vicino, "diretta"), "1");
    EXPECT_TRUE(a1.evento("consegnato_diretto", {"uid=" + campo(*da_vicino, "uid")}, da_a));
    EXPECT_EQ(a1.conta("consegnato_diretto", "uid=" + campo(*dal_servizio, "uid"), 1, da_a, std::chrono::seconds(0)), 0u);
  }
}

TEST_F(Vicini, TheServiceTakesNoFrameOfAMessageOverTheStreamAndOneOfAMessageThroughIt) {
  const auto presi = [&] { return servizio.messaggi_presi("bruno", b1.dispositivo()); };
  const std::uint64_t prima = presi();
  const std::size_t da_a = a1.processo().righe();
  const std::size_t da_b = b1.processo().righe();
  a1.fai("scrivi " + bruno + " solo da vicino");
  const auto da_vicino = b1.evento("ricevuto", {"corpo=solo da vicino"}, da_b);
  ASSERT_TRUE(da_vicino);
  EXPECT_EQ(campo(*da_vicino, "diretta"), "1");
  ASSERT_TRUE(a1.evento("consegnato_diretto", {"uid=" + campo(*da_vicino, "uid")}, da_a));
  // The count is read once the service has taken the one sent through it.
  a1.fai("passa-dal-server 1");
  a1.fai("scrivi " + bruno + " dal servizio");
  const auto dal_servizio = b1.evento("ricevuto", {"corpo=dal servizio"}, da_b);
  ASSERT_TRUE(dal_servizio);
  EXPECT_EQ(campo(*dal_servizio, "diretta"), "0");
  EXPECT_EQ(presi(), prima + 1);
}

TEST_F(Vicini, ASenderKilledBeforeItRecordsTheReceiptSendsAgainThroughTheServiceAndTheMessageShowsOnce) {
  // The stream stays open after this one, so the next message is written on it within its send.
  // Its own confirmation is awaited: the one of the message before it may come later still, and
  // its copy for the service must have left the outbox before the count is read.
  const std::size_t da_a = a1.processo().righe();
  const std::size_t al_flusso = b1.processo().righe();
  a1.fai("scrivi " + bruno + " apre il flusso");
  const auto flusso = b1.evento("ricevuto", {"corpo=apre il flusso"}, al_flusso);
  ASSERT_TRUE(flusso);
  ASSERT_TRUE(a1.evento("consegnato_diretto", {"peer=" + bruno, "uid=" + campo(*flusso, "uid")}, da_a));
  const auto presi = [&] { return servizio.messaggi_presi("bruno", b1.dispositivo()); };
  const std::uint64_t prima = presi();
  const std::size_t da_b = b1.processo().righe();
  // Bruno cannot answer until Anna's store takes no more writes: the receipt is never recorded.
  b1.processo().sospendi();
  a1.fai("scrivi " + bruno + " prima di morire");
  {
    ScrittureFerme ferme(cartella.path / "a1" / "magazzino.db");
    b1.processo().riprendi();
    ASSERT_TRUE(ferme.ferme());
    const auto arrivato = b1.evento("ricevuto", {"corpo=prima di morire"}, da_b);
    ASSERT_TRUE(arrivato);
    EXPECT_EQ(campo(*arrivato, "diretta"), "1");
    a1.uccidi();
  }
  // Back without its carrier, its flush can only hand the row to the service.
  const std::size_t al_ritorno = b1.processo().righe();
  a1.usa_i_vicini(std::nullopt);
  a1.riapri();
  a1.avvia();
  const auto entro = std::chrono::steady_clock::now() + kAlPiu;
  while (presi() == prima && std::chrono::steady_clock::now() < entro) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(presi(), prima + 1);
  // Taken by the service before the next message, the copy reaches Bruno before that one does.
  a1.fai("scrivi " + bruno + " dopo");
  ASSERT_TRUE(b1.evento("ricevuto", {"corpo=dopo"}, al_ritorno));
  EXPECT_GE(b1.conta("copia_gia_arrivata", "", 1, al_ritorno, std::chrono::seconds(0)), 1u);
  EXPECT_EQ(b1.conta("ricevuto", "corpo=prima di morire", 2, da_b, std::chrono::seconds(0)), 1u);
  const auto storia = b1.chiedi("storia " + anna);
  EXPECT_EQ(std::ranges::count_if(righe_della_storia(storia),
                                  [](const std::string& r) { return corpo(r) == "prima di morire"; }),
            1)
      << storia;
}

// The reactions to the message that the store holds, as "who emoji".
std::set<std::string> reazioni_a(Guidato& g, const std::string& peer, const std::string& uid) {
  std::set<std::string> out;
  std::istringstream righe(g.fai("reazioni " + peer));
  for (std::string r; std::getline(righe, r);) {
    if (r.starts_with("reazione ") && campo(r, "uid") == uid) out.insert(campo(r, "chi") + " " + campo(r, "emoji"));
  }
  return out;
}

// A double click on the reaction button hands the engine the reaction and its removal at one
// instant, and they go over the stream: whichever order the engine takes them in, both stores
// end with the same reactions, and keep them across a restart.
TEST_F(Vicini, AReactionToggledTwiceAtOnceEndsAlikeOnBothSides) {
  const auto ricevuto = riga_con(a1.chiedi("storia " + bruno), "ciao Anna");
  ASSERT_TRUE(ricevuto);
  const std::string uid = campo(*ricevuto, "uid");
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE("double click " + std::to_string(i));
    const std::size_t da = b1.processo().righe();
    EXPECT_EQ(a1.fai("reagisci-due-volte " + bruno + " " + uid + " 👍"), "messa=ok tolta=ok");
    // What left before this text has reached Bruno once it has.
    const std::string dopo = "dopo il clic " + std::to_string(i);
    a1.fai("scrivi " + bruno + " " + dopo);
    ASSERT_TRUE(b1.evento("ricevuto", {"corpo=" + dopo}, da));
    EXPECT_EQ(reazioni_a(a1, bruno, uid), reazioni_a(b1, anna, uid));
  }
  const auto di_anna = reazioni_a(a1, bruno, uid);
  for (Guidato* g : {&a1, &b1}) {
    g->chiudi();
    g->riapri();
    g->avvia();
  }
  EXPECT_EQ(reazioni_a(a1, bruno, uid), di_anna);
  EXPECT_EQ(reazioni_a(b1, anna, uid), di_anna);
}

}  // namespace
}  // namespace qv::e2e
