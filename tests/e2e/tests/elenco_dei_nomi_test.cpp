// The signed list of service names as a linked client meets it: taken from the service when its
// root is the one the client was given, before its first session, kept across a restart,
// reported when it has expired, and refused when another root signed it.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "qv/crypto/hex.hpp"
#include "qv/crypto/random.hpp"
#include "qv/protocol/fiducia/identita.hpp"
#include "qv/test/temporary_folder.hpp"
#include "scena.hpp"

namespace qv::e2e {
namespace {

namespace fs = std::filesystem;

std::string registro(const fs::path& cartella) {
  std::ifstream in(cartella / "cliente.err");
  return {std::istreambuf_iterator<char>(in), {}};
}

// Whether the client's log holds the text past `da`, once it does or the time is up.
bool nel_registro(const fs::path& cartella, std::string_view testo, std::size_t da = 0) {
  const auto fine = std::chrono::steady_clock::now() + kAlPiu;
  while (std::chrono::steady_clock::now() < fine) {
    const std::string letto = registro(cartella);
    if (letto.size() > da && letto.find(testo, da) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

struct ElencoDeiNomi : ::testing::Test {
  qv::test::TemporaryFolder cartella;
  ServizioAvviato servizio{cartella.path / "servizio", false};
  std::string anna = servizio.crea_account("anna");
  fs::path a1_cartella = cartella.path / "a1";
  const std::uint64_t di_fabbrica = protocol::builtin_name_list().versione;
};

TEST_F(ElencoDeiNomi, TheServicesListIsTakenAndKeptAcrossARestart) {
  Guidato a1(servizio, a1_cartella);
  EXPECT_EQ(a1.fai("elenco"), fmt::format("versione={} scaduto=no", di_fabbrica));
  a1.collega(servizio, "anna");
  ASSERT_TRUE(nel_registro(a1_cartella, "elenco dei nomi aggiornato"));
  const std::string servito = fmt::format("versione={} scaduto=no", di_fabbrica + 1);
  EXPECT_EQ(a1.fai("elenco"), servito);

  a1.chiudi();
  const std::size_t da = registro(a1_cartella).size();
  a1.riapri();
  // Read back from the store at the start, before any session.
  EXPECT_EQ(a1.fai("elenco"), servito);
  a1.avvia();
  const std::string dopo = registro(a1_cartella).substr(da);
  EXPECT_EQ(dopo.find("l'elenco dei nomi conservato non vale"), std::string::npos) << dopo;
  EXPECT_EQ(registro(a1_cartella).find("elenco dei nomi firmato da una radice sconosciuta"), std::string::npos);
}

// The list changes the trust every connection is made under: a session opened before it came
// was dropped and opened again right after, and what was written to the client meanwhile waited
// for the second one.
TEST_F(ElencoDeiNomi, AFirstSessionOpensUnderTheServicesListAndStaysUp) {
  servizio.crea_account("bruno");
  Guidato b1(servizio, cartella.path / "b1");
  b1.collega(servizio, "bruno");
  Guidato a1(servizio, a1_cartella);
  a1.collega(servizio, "anna");
  // Logged once the list is taken and the change of trust told to the session.
  ASSERT_TRUE(nel_registro(a1_cartella, "elenco dei nomi aggiornato"));
  b1.fai("scrivi anna piacere");
  ASSERT_TRUE(a1.evento("ricevuto", {"corpo=piacere"}));
  const auto righe = a1.processo().tutte();
  const auto di = [&](std::string_view inizio) {
    return std::ranges::count_if(righe, [&](const std::string& r) { return (r + " ").starts_with(inizio); });
  };
  EXPECT_EQ(di("evento disconnesso "), 0);
  EXPECT_EQ(di("evento connesso "), 1);
}

TEST_F(ElencoDeiNomi, AnExpiredListIsTakenAndReportedAndAnotherRootsListRefused) {
  struct Caso {
    const char* nome;
    bool scaduto;
    bool altra_radice;
    const char* nel_registro;
    std::string elenco;
  };
  const Caso casi[] = {
      {"expired", true, false, "elenco dei nomi aggiornato", fmt::format("versione={} scaduto=si", di_fabbrica + 1)},
      {"another root", false, true, "elenco dei nomi firmato da una radice sconosciuta",
       fmt::format("versione={} scaduto=no", di_fabbrica)},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    servizio.controllo(fmt::format("/prova/elenco-scaduto?attivo={}", caso.scaduto ? 1 : 0));
    const std::string utente = caso.scaduto ? "carla" : "dario";
    servizio.crea_account(utente);
    const fs::path dove = cartella.path / utente;
    Guidato g(servizio, dove);
    if (caso.altra_radice) {
      g.chiudi();
      Key32 altra;
      system_random().fill(altra);
      g.usa_chiave_dell_elenco(to_hex(altra));
      g.riapri();
    }
    g.collega(servizio, utente);
    ASSERT_TRUE(nel_registro(dove, caso.nel_registro));
    EXPECT_EQ(g.fai("elenco"), caso.elenco);
  }
}

}  // namespace
}  // namespace qv::e2e
