// The cycle against the test service's update site, on loopback TLS.

#include <gtest/gtest.h>

#include "aggiornamento/ciclo.hpp"
#include "prova_aggiornamenti.hpp"
#include "qv/esecuzione/runtime.hpp"
#include "qv/servizio/servizio.hpp"
#include "qv/test/test_ca.hpp"
#include "qv/trasporto/nativo/cliente.hpp"
#include "qv/trasporto/nativo/indirizzo.hpp"

namespace qv::desktop::test {
namespace {

const Bytes kInstallatore = to_bytes("MZ l'installatore della 1.2.3");

// Runs the real cycle over TLS against a service on this machine. Members are built in declaration
// order and rely on it: http needs the authority of servizio, host needs its port, and servizi
// needs host, http and runtime. Moving one up would read a member that is not built yet.
struct SitoDiProva : Aggiornabile {
  servizio::Servizio servizio;
  esecuzione::Runtime runtime{"morvane-prova", 1, esecuzione::orologio_di_sistema()};
  // The client is given the service's own authority, turned from PEM into DER, because no public
  // root vouches for a certificate made for loopback.
  std::shared_ptr<trasporto::ClienteHttp> http = *trasporto::new_https_client(
      trasporto::Fiducia{{}, {}, qv::test::der_of_pem(servizio.ca_pem())}, esecuzione::orologio_di_sistema());
  // The port belongs to the host that the updater settings are made from, so it has to be asked of
  // the running service first.
  std::string host = "127.0.0.1:" + std::to_string(servizio.porta());
  // servizi_per leaves out the client, the executor and the clock; they are filled in here, where
  // the real ones exist.
  ServiziAggiornamenti servizi = [this] {
    auto s = servizi_per(host);
    s.http = http;
    s.executor = runtime.executor();
    s.orologio = esecuzione::orologio_di_sistema();
    return s;
  }();

  // Sets the site through its /prova/ control.
  void offri(std::string_view versione, const std::string& firma, ByteView corpo,
             std::optional<std::string> url = std::nullopt, bool piatta = false) {
    // The body carries the installer's bytes and the query carries the rest. url and forma are
    // sent only when asked for, otherwise the service applies its own choice.
    trasporto::NativeRequest richiesta;
    richiesta.method = trasporto::HttpMethod::Post;
    richiesta.url = servizio.indirizzo() + "/prova/aggiornamento";
    richiesta = trasporto::with_query_pair(std::move(richiesta), "versione", versione);
    richiesta = trasporto::with_query_pair(std::move(richiesta), "firma", firma);
    if (url) richiesta = trasporto::with_query_pair(std::move(richiesta), "url", *url);
    if (piatta) richiesta = trasporto::with_query_pair(std::move(richiesta), "forma", "piatta");
    richiesta.body = Bytes(corpo.begin(), corpo.end());
    const auto risposta = esecuzione::block_on(runtime, http->native_request(std::move(richiesta)));
    // A failed ASSERT leaves offri but not the test that called it: the failure is recorded and
    // the test goes on.
    ASSERT_TRUE(risposta && risposta->status == 200);
  }

  // Blocks until the coroutine has ended, so the checks that follow see the final log and the
  // final content of pronto.
  EsitoDelCiclo ciclo() { return esecuzione::block_on(runtime, update_cycle(servizi, pronto.get())); }
};

TEST(SitoDegliAggiornamenti, VerifiedUpdateWaitsForTheExit) {
  for (const auto forma : {FormaDellaFirma::Prehash, FormaDellaFirma::Legacy}) {
    for (const bool piatta : {false, true}) {
      // A new site, key and data folder for each of the four combinations of signature form and
      // manifest shape, so no pending update or log line carries over.
      SitoDiProva s;
      s.offri("1.2.3", s.produttore.firma(kInstallatore, "file:Morvane_1.2.3_x64-setup.exe", forma), kInstallatore,
              std::nullopt, piatta);
      ASSERT_EQ(s.ciclo(), EsitoDelCiclo::Conservato);
      // The whole log is compared, so a second line would fail the test as well.
      EXPECT_EQ(s.righe->tutte(), std::vector<std::string>{fmt::format(
                                      "aggiornamento 1.2.3 scaricato e verificato ({} byte): si installa all'uscita",
                                      kInstallatore.size())});
      // A stored update has started nothing yet: that is left to install_pending_update.
      EXPECT_TRUE(s.installatore->avviati.empty());

      install_pending_update(s.servizi, s.pronto.get());
      ASSERT_EQ(s.installatore->avviati.size(), 1u);
      // The name handed to the installer is the one in the signed comment, and the bytes are those
      // that were uploaded.
      EXPECT_EQ(s.installatore->avviati[0], std::pair(std::string(kNome), kInstallatore));
      // Taken once: a second exit step finds nothing.
      install_pending_update(s.servizi, s.pronto.get());
      EXPECT_EQ(s.installatore->avviati.size(), 1u);
    }
  }
}

TEST(SitoDegliAggiornamenti, RefusalsAreLoggedAndNothingWaits) {
  const Bytes alterato = to_bytes("MZ l'installatore della 1.2.3, ritoccato");
  // commento is the trusted comment that gets signed, altera makes the site serve other bytes than
  // the signed ones, and url moves the download. In the older version's case the signature itself
  // is good: the refusal comes from comparing the signed name with the offered version, which
  // stops an old installer from being passed off as 1.2.3.
  struct Caso {
    std::string nome;
    std::string commento;
    bool altera;
    std::optional<std::string> url;
    std::string riga;
  } casi[] = {
      {"tampered bytes", "file:Morvane_1.2.3_x64-setup.exe", true, std::nullopt,
       "aggiornamento 1.2.3 RIFIUTATO o non scaricato: firma non valida"},
      {"an older version's name", "file:Morvane_1.2.2_x64-setup.exe", false, std::nullopt,
       "aggiornamento 1.2.3 RIFIUTATO: firmato per un altro file"},
      {"no tab-separated file part", "timestamp:1 file:Morvane_1.2.3_x64-setup.exe", false, std::nullopt,
       "aggiornamento 1.2.3 RIFIUTATO: firmato per un altro file"},
      {"a download off the site", "file:Morvane_1.2.3_x64-setup.exe", false,
       "https://localhost:1/aggiornamenti/Morvane_1.2.3_x64-setup.exe",
       "aggiornamento 1.2.3 RIFIUTATO: scaricamento fuori dal sito"},
      {"a path the site lacks", "file:Morvane_1.2.3_x64-setup.exe", false, "@/altrove.exe",
       "aggiornamento 1.2.3 RIFIUTATO o non scaricato: il sito risponde 404"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    SitoDiProva s;
    auto url = c.url;
    // The service's address is known only once it runs, so '@' holds its place in the table:
    // "@/altrove.exe" becomes that address followed by "/altrove.exe".
    if (url && url->starts_with('@')) url = s.servizio.indirizzo() + url->substr(1);
    // The signature is made over kInstallatore in all cases; with altera the served bytes are the
    // longer text, which it does not cover.
    s.offri("1.2.3", s.produttore.firma(kInstallatore, c.commento), c.altera ? alterato : kInstallatore, url);
    EXPECT_EQ(s.ciclo(), EsitoDelCiclo::Riprova);
    EXPECT_EQ(s.righe->tutte(), std::vector<std::string>{c.riga});
    // A refusal must leave nothing behind for the exit step to pick up.
    install_pending_update(s.servizi, s.pronto.get());
    EXPECT_TRUE(s.installatore->avviati.empty());
  }
}

TEST(SitoDegliAggiornamenti, ManifestFailuresAndNothingNewer) {
  SitoDiProva s;
  // Nothing has been offered yet, so the manifest itself is missing and the 404 is logged.
  EXPECT_EQ(s.ciclo(), EsitoDelCiclo::Riprova);
  s.offri("0.1.0", s.produttore.firma(kInstallatore, "file:Morvane_0.1.0_x64-setup.exe"), kInstallatore);
  // Version 0.1.0 is not newer than the running program: the result is again Riprova but no line
  // is added, which is why the log below still holds just the 404.
  EXPECT_EQ(s.ciclo(), EsitoDelCiclo::Riprova);
  EXPECT_EQ(s.righe->tutte(), std::vector<std::string>{"aggiornamenti, controllo non riuscito: il sito risponde 404"});

  // Another maker's key in the settings.
  ChiaveDelProduttore altro;
  // The settings keep the key of produttore while the update is signed by altro, so the key ids
  // differ.
  s.offri("1.2.3", altro.firma(kInstallatore, "file:Morvane_1.2.3_x64-setup.exe"), kInstallatore);
  EXPECT_EQ(s.ciclo(), EsitoDelCiclo::Riprova);
  EXPECT_EQ(s.righe->tutte().back(), "aggiornamento 1.2.3 RIFIUTATO o non scaricato: firma di un'altra chiave");

  // A key that does not read fails when the updater is built.
  s.servizi.impostazioni = updater_settings("Y2hpYXZl", s.host);
  // The site still offers 1.2.3, yet the logged line names no version: the key is refused before
  // any offer is considered.
  EXPECT_EQ(s.ciclo(), EsitoDelCiclo::Riprova);
  EXPECT_EQ(s.righe->tutte().back(), "aggiornamenti: chiave pubblica illeggibile");
}

}  // namespace
}  // namespace qv::desktop::test
