#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "due_account.hpp"

namespace qv::e2e {
namespace {

std::string numerato(const std::string& prefisso, std::size_t i) { return fmt::format("{}{:04}", prefisso, i); }

// The bodies of the events of this kind with the peer and this prefix, in the order they came.
std::vector<std::string> arrivati(Guidato& g, const std::string& tipo, const std::string& peer,
                                  const std::string& prefisso) {
  std::vector<std::string> out;
  for (const auto& r : g.processo().tutte()) {
    if (r.starts_with("evento " + tipo + " ") && campo(r, "peer") == peer && corpo(r).starts_with(prefisso)) {
      out.push_back(corpo(r));
    }
  }
  return out;
}

// The bodies of the messages received from the peer with this prefix, in the order they came.
std::vector<std::string> ricevuti(Guidato& g, const std::string& peer, const std::string& prefisso) {
  return arrivati(g, "ricevuto", peer, prefisso);
}

bool risposta_di_scrivi(const std::string& r) { return r.starts_with("ok scrivi") || r.starts_with("errore scrivi"); }

// The bodies, numbered in the order sent from line `da` on, whose send returned.
std::vector<std::string> tornati(const std::vector<std::string>& righe, std::size_t da, const std::string& prefisso) {
  std::vector<std::string> out;
  std::size_t i = 0;
  for (std::size_t j = da; j < righe.size(); ++j) {
    if (!risposta_di_scrivi(righe[j])) continue;
    if (righe[j].starts_with("ok scrivi")) out.push_back(numerato(prefisso, i));
    ++i;
  }
  return out;
}

// Sends every message without waiting between them, then waits for every answer; the bodies
// whose send returned.
std::vector<std::string> manda_tutti(Guidato& g, const std::string& a, const std::string& prefisso, std::size_t n) {
  const std::size_t da = g.processo().righe();
  for (std::size_t i = 0; i < n; ++i) g.processo().scrivi("scrivi " + a + " " + numerato(prefisso, i));
  EXPECT_EQ(g.processo().aspetta_conto(da, risposta_di_scrivi, n, kAlPiuPerMille), n);
  return tornati(g.processo().tutte(), da, prefisso);
}

// The bodies in the history with the peer that have this prefix, in history order.
std::vector<std::string> nella_storia(Guidato& g, const std::string& peer, const std::string& prefisso) {
  std::vector<std::string> righe;
  std::istringstream lette(g.fai("storia " + peer));
  for (std::string r; std::getline(lette, r);) {
    if (r.starts_with("riga ") && corpo(r).starts_with(prefisso)) righe.push_back(corpo(r));
  }
  return righe;
}

void ognuno_una_volta(const std::vector<std::string>& arrivati, const std::vector<std::string>& mandati) {
  std::map<std::string, int> volte;
  for (const auto& a : arrivati) ++volte[a];
  for (const auto& [testo, n] : volte) EXPECT_EQ(n, 1) << testo << " arrived " << n << " times";
  for (const auto& m : mandati) EXPECT_TRUE(volte.contains(m)) << m << " never arrived";
}

// Overwrites one leaf page of the messages in the client's store, as damage below the file system
// would, while the client has it open and has not read that page since it started.
void damage_a_message_page(const std::filesystem::path& magazzino) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(magazzino.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* pagina = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT pageno, pgsize FROM dbstat WHERE name = 'messages' AND pagetype = 'leaf' "
                                   "ORDER BY path DESC LIMIT 1 OFFSET 2", -1, &pagina, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(pagina), SQLITE_ROW);
  const auto numero = sqlite3_column_int64(pagina, 0);
  const auto misura = sqlite3_column_int64(pagina, 1);
  sqlite3_finalize(pagina);
  sqlite3_close(db);
  std::fstream file(magazzino, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(static_cast<std::streamoff>((numero - 1) * misura));
  const std::string guasti(static_cast<std::size_t>(misura), '\x5A');
  file.write(guasti.data(), static_cast<std::streamsize>(guasti.size()));
  ASSERT_TRUE(file.good());
}

TEST_F(DueAccount, AClientThatWasAwayReceivesEveryMessageOnceInOrder) {
  a1.chiudi();
  const auto mandati = manda_tutti(b1, "anna", "assente-", 1000);
  ASSERT_EQ(mandati.size(), 1000u);
  a1.riapri();
  a1.avvia();
  ASSERT_EQ(a1.conta("ricevuto", "corpo=assente-", 1000, 0, kAlPiuPerMille), 1000u);
  const auto arrivati = ricevuti(a1, bruno, "assente-");
  EXPECT_EQ(arrivati, mandati);
  // Nothing came twice after the last one either: the history holds each once, in order.
  EXPECT_EQ(nella_storia(a1, bruno, "assente-"), mandati);
}

TEST_F(DueAccount, ASenderKilledMidSendLosesAndRepeatsNothing) {
  const std::size_t da = b1.processo().righe();
  for (std::size_t i = 0; i < 300; ++i) b1.processo().scrivi("scrivi " + anna + " " + numerato("ucciso-", i));
  // Killed while its sends are on their way: some returned, some are in flight.
  b1.processo().aspetta_conto(da, risposta_di_scrivi, 20, kAlPiu);
  b1.uccidi();
  const auto mandati = tornati(b1.righe_precedenti(), da, "ucciso-");
  ASSERT_FALSE(mandati.empty());
  b1.riapri();
  b1.avvia();
  b1.fai("scrivi " + anna + " dopo il riavvio");
  ASSERT_TRUE(a1.evento("ricevuto", {"corpo=dopo il riavvio"}));
  EXPECT_GE(a1.conta("ricevuto", "corpo=ucciso-", mandati.size()), mandati.size());
  ognuno_una_volta(ricevuti(a1, bruno, "ucciso-"), mandati);
}

bool risposta_di_accoda(const std::string& r) { return r.starts_with("ok accoda") || r.starts_with("errore accoda"); }

// Written as the window writes them while the service is frozen dead, each text answers once
// it is a queued row: the sender killed then and started again sends all of them once the
// service goes on, once each and in the order they were written.
TEST_F(DueAccount, TextsWrittenToAFrozenServiceSurviveAKillAndArriveInOrder) {
  const std::vector<std::string> testi{"fermo-1", "fermo-2", "fermo-3"};
  servizio.congela();
  const std::size_t da = b1.processo().righe();
  for (const auto& t : testi) b1.processo().scrivi("accoda " + anna + " " + t);
  const auto risposte = b1.processo().aspetta_conto(da, risposta_di_accoda, testi.size(), kAlPiu);
  // Its history, read from its own store, holds them still to go.
  std::vector<std::string> in_coda;
  for (const auto& r : righe_della_storia(b1.fai("storia " + anna))) {
    if (corpo(r).starts_with("fermo-") && (campo(r, "stato") == "in_coda" || campo(r, "stato") == "in_invio")) {
      in_coda.push_back(corpo(r));
    }
  }
  b1.uccidi();
  servizio.scongela();
  ASSERT_EQ(risposte, testi.size());
  EXPECT_EQ(in_coda, testi);
  b1.riapri();
  b1.avvia();
  ASSERT_EQ(a1.conta("ricevuto", "corpo=fermo-", testi.size()), testi.size());
  b1.fai("scrivi " + anna + " dopo il riavvio");
  ASSERT_TRUE(a1.evento("ricevuto", {"corpo=dopo il riavvio"}));
  EXPECT_EQ(ricevuti(a1, bruno, "fermo-"), testi);
}

// Sends `n` numbered texts to the peer without waiting, kills the sender once 20 have returned,
// and opens it again; the bodies whose send returned before the kill.
std::vector<std::string> manda_e_uccidi(Guidato& g, const std::string& peer, const std::string& prefisso,
                                        std::size_t n) {
  const std::size_t da = g.processo().righe();
  // The killed run's lines follow those of the runs before it.
  const std::size_t da_fra_le_precedenti = g.righe_precedenti().size() + da;
  for (std::size_t i = 0; i < n; ++i) g.processo().scrivi("scrivi " + peer + " " + numerato(prefisso, i));
  g.processo().aspetta_conto(da, risposta_di_scrivi, 20, kAlPiu);
  g.uccidi();
  auto mandati = tornati(g.righe_precedenti(), da_fra_le_precedenti, prefisso);
  g.riapri();
  g.avvia();
  return mandati;
}

// With a second device of the sender's, every copy to it is sealed and queued in one commit:
// each returned message reaches the peer and the second device once, and the sessions the kill
// cut through still carry the next message to both.
TEST_F(DueAccount, ASenderKilledMidSendKeepsItsCopiesToItsOtherDeviceOnce) {
  Guidato b2{servizio, cartella.path / "b2"};
  b2.collega(servizio, "bruno");
  // The first client keeps its own device list for a minute; opened again, it reads the new one.
  b1.chiudi();
  b1.riapri();
  b1.avvia();
  const auto mandati = manda_e_uccidi(b1, anna, "copiato-", 200);
  ASSERT_FALSE(mandati.empty());
  b1.fai("scrivi " + anna + " dopo il riavvio");
  ASSERT_TRUE(a1.evento("ricevuto", {"corpo=dopo il riavvio"}));
  ASSERT_TRUE(b2.evento("sincronizzato", {"corpo=dopo il riavvio"}));
  EXPECT_GE(a1.conta("ricevuto", "corpo=copiato-", mandati.size()), mandati.size());
  EXPECT_GE(b2.conta("sincronizzato", "corpo=copiato-", mandati.size()), mandati.size());
  ognuno_una_volta(ricevuti(a1, bruno, "copiato-"), mandati);
  ognuno_una_volta(arrivati(b2, "sincronizzato", anna, "copiato-"), mandati);
}

// The peer has two devices and the sender a second one: a message's seals to them commit one
// after another, the first taking away the row's "no copy out yet" mark and the copy to our own
// device carrying the row's state, and the answers to the copies delete their outbox entries
// meanwhile. Killed anywhere among them, the sender loses nothing and repeats nothing on any of
// the three devices.
TEST_F(DueAccount, ASenderKilledMidSendToTwoPeerDevicesKeepsEachCopyOnce) {
  Guidato a2{servizio, cartella.path / "a2"};
  a2.collega(servizio, "anna");
  Guidato b2{servizio, cartella.path / "b2"};
  b2.collega(servizio, "bruno");
  b1.chiudi();
  b1.riapri();
  b1.avvia();
  // The sessions with the new devices open first: the kill falls among sends that only move them on.
  b1.fai("scrivi " + anna + " prima");
  ASSERT_TRUE(a2.evento("ricevuto", {"peer=" + bruno, "corpo=prima"}));
  ASSERT_TRUE(b2.evento("sincronizzato", {"corpo=prima"}));
  const auto mandati = manda_e_uccidi(b1, anna, "tre-", 200);
  ASSERT_FALSE(mandati.empty());
  b1.fai("scrivi " + anna + " dopo il riavvio");
  for (Guidato* g : {&a1, &a2}) {
    ASSERT_TRUE(g->evento("ricevuto", {"corpo=dopo il riavvio"}));
    EXPECT_GE(g->conta("ricevuto", "corpo=tre-", mandati.size()), mandati.size());
    ognuno_una_volta(ricevuti(*g, bruno, "tre-"), mandati);
  }
  ASSERT_TRUE(b2.evento("sincronizzato", {"corpo=dopo il riavvio"}));
  EXPECT_GE(b2.conta("sincronizzato", "corpo=tre-", mandati.size()), mandati.size());
  ognuno_una_volta(arrivati(b2, "sincronizzato", anna, "tre-"), mandati);
}

// The bodies with this prefix that our history shows as gone out, once no row of them waits to
// be sent any more.
std::vector<std::string> partiti_secondo_la_storia(Guidato& g, const std::string& peer, const std::string& prefisso) {
  const std::set<std::string> in_attesa{"in_coda", "in_invio"};
  for (int giro = 0; giro < 1800; ++giro) {
    std::vector<std::string> partiti;
    bool aspetta = false;
    std::istringstream lette(g.fai("storia " + peer));
    for (std::string r; std::getline(lette, r);) {
      if (!r.starts_with("riga ") || campo(r, "uscente") != "1" || !corpo(r).starts_with(prefisso)) continue;
      const std::string stato = campo(r, "stato");
      aspetta = aspetta || in_attesa.contains(stato);
      if (stato != "non_inviato") partiti.push_back(corpo(r));
    }
    if (!aspetta) return partiti;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ADD_FAILURE() << "rows of " << prefisso << " still wait to be sent";
  return {};
}

// Killed while the service holds its sealed post unread, the sender shows the row as sent
// after the restart: the row reaches the peer, once.
TEST_F(DueAccount, ARowWhosePostTheKillCutReachesThePeerOnce) {
  servizio.controllo("/prova/trattieni?prefisso=/v1/sealed");
  b1.processo().scrivi("scrivi " + anna + " trattenuto");
  bool trattenuto = false;
  for (int giro = 0; giro < 1800 && !trattenuto; ++giro) {
    trattenuto = servizio.controllo("/prova/trattenute") != "0";
    if (!trattenuto) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(trattenuto) << "no sealed post reached the service";
  b1.uccidi();
  servizio.controllo("/prova/trattieni");
  b1.riapri();
  b1.avvia();
  b1.fai("scrivi " + anna + " dopo il riavvio");
  ASSERT_TRUE(a1.evento("ricevuto", {"corpo=dopo il riavvio"}));
  EXPECT_EQ(partiti_secondo_la_storia(b1, anna, "trattenuto"), std::vector<std::string>{"trattenuto"});
  EXPECT_TRUE(a1.evento("ricevuto", {"corpo=trattenuto"}));
  ognuno_una_volta(ricevuti(a1, bruno, "trattenuto"), {"trattenuto"});
}

TEST_F(DueAccount, AReceiverKilledMidDeliveryKeepsEachMessageOnce) {
  a1.chiudi();
  const auto mandati = manda_tutti(b1, "anna", "ricevendo-", 300);
  ASSERT_EQ(mandati.size(), 300u);
  a1.riapri();
  a1.avvia();
  // Killed while the waiting messages are being written, each in its own transaction.
  a1.conta("ricevuto", "corpo=ricevendo-", 20, 0, kAlPiu);
  a1.uccidi();
  a1.riapri();
  a1.avvia();
  std::vector<std::string> righe;
  for (int giro = 0; giro < 600 && righe.size() < mandati.size(); ++giro) {
    righe = nella_storia(a1, bruno, "ricevendo-");
    if (righe.size() < mandati.size()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(righe, mandati);
}

TEST_F(DueAccountSulFile, BusyServiceAndDroppedConnectionsEndWithEveryMessageOnce) {
  servizio.controllo("/prova/rifiuta-a-caso?percento=30");
  servizio.controllo("/prova/rifiuta-ws?volte=3");
  const std::size_t da = b1.processo().righe();
  for (std::size_t i = 0; i < 100; ++i) b1.processo().scrivi("scrivi " + anna + " " + numerato("occupato-", i));
  b1.processo().aspetta_conto(da, risposta_di_scrivi, 30, kAlPiu);
  // The service goes down under both clients, websockets and all, and comes back on its file.
  servizio.riavvia();
  servizio.controllo("/prova/rifiuta-a-caso?percento=30");
  ASSERT_EQ(b1.processo().aspetta_conto(da, risposta_di_scrivi, 100, kAlPiu), 100u);
  const auto mandati = tornati(b1.processo().tutte(), da, "occupato-");
  servizio.controllo("/prova/rifiuta-a-caso?percento=0");
  b1.fai("scrivi " + anna + " ultimo");
  ASSERT_TRUE(a1.evento("ricevuto", {"corpo=ultimo"}));
  EXPECT_GE(a1.conta("ricevuto", "corpo=occupato-", mandati.size()), mandati.size());
  ognuno_una_volta(ricevuti(a1, bruno, "occupato-"), mandati);
}

// Damage the fast open does not read, under a clean-close mark that still matches the file: the
// history that meets it says the store is damaged, the session ends and starts no more, and a
// text written after it stays at the service, which hands it to a sound copy of the store. The
// close leaves no mark of a clean close.
TEST_F(DueAccount, AStoreDamagedWhileRunningAcknowledgesNothingMore) {
  const std::string riempitivo(1500, 'x');
  for (std::size_t i = 0; i < 12; ++i) b1.fai("scrivi " + anna + " " + numerato("prima-", i) + " " + riempitivo);
  ASSERT_EQ(a1.conta("ricevuto", "corpo=prima-", 12), 12u);
  const auto cartella_a1 = cartella.path / "a1";
  const auto magazzino = cartella_a1 / "magazzino.db";
  const auto segno = cartella_a1 / "magazzino.db-chiuso";
  const auto sano = cartella.path / "sano.db";
  a1.chiudi();
  std::filesystem::copy_file(magazzino, sano);

  a1.riapri();
  damage_a_message_page(magazzino);
  a1.chiudi();
  ASSERT_TRUE(std::filesystem::exists(segno));

  a1.riapri();
  a1.avvia();
  const std::string storia = a1.chiedi("storia " + bruno);
  const std::string guasto = "il magazzino locale magazzino.db e' guasto (SQLite: database disk image is malformed)";
  EXPECT_TRUE(storia.starts_with("errore storia ")) << storia;
  EXPECT_NE(storia.find(guasto), std::string::npos) << storia;
  EXPECT_TRUE(a1.evento("errore", {"codice=magazzino_guasto", guasto}));
  const std::string avvio = a1.chiedi("avvia");
  EXPECT_NE(avvio.find(guasto), std::string::npos) << avvio;

  const std::size_t da = b1.processo().righe();
  b1.fai("scrivi " + anna + " dopo il guasto");
  ASSERT_TRUE(b1.evento("accettato", {}, da));
  EXPECT_EQ(servizio.in_casella("anna", a1.dispositivo()), 1u);
  for (const auto& r : a1.processo().tutte()) EXPECT_EQ(r.find("corpo=dopo il guasto"), std::string::npos) << r;
  a1.chiudi();
  EXPECT_FALSE(std::filesystem::exists(segno));

  for (auto suffix : {"", "-wal", "-shm"}) std::filesystem::remove(magazzino.string() + suffix);
  std::filesystem::copy_file(sano, magazzino);
  a1.riapri();
  a1.avvia();
  ASSERT_TRUE(a1.evento("ricevuto", {"peer=" + bruno, "corpo=dopo il guasto"}));
}

// The receiving store stops writing, as on a full disk, while messages keep coming: none is
// told as unreadable, the store's error is told once, and once it writes again every message
// comes in, once each and in order, within the same session.
TEST_F(DueAccount, AStoreThatStopsWritingHoldsDeliveriesAndTakesThemInOrderAfter) {
  const std::size_t da = a1.processo().righe();
  a1.fai("spazio finito");
  const std::string riempitivo(3000, 'x');
  std::vector<std::string> mandati;
  for (std::size_t i = 0; i < 40; ++i) {
    mandati.push_back(numerato("pieno-", i));
    b1.fai("scrivi " + anna + " " + mandati.back() + " " + riempitivo);
  }
  ASSERT_TRUE(a1.evento("errore", {"codice=magazzino"}, da));
  a1.fai("spazio libero");
  ASSERT_EQ(a1.conta("ricevuto", "corpo=pieno-", mandati.size(), da), mandati.size());
  b1.fai("scrivi " + anna + " dopo il pieno");
  ASSERT_TRUE(a1.evento("ricevuto", {"corpo=dopo il pieno"}, da));

  std::vector<std::string> arrivati;
  std::size_t errori_del_magazzino = 0;
  const auto righe = a1.processo().tutte();
  for (std::size_t j = da; j < righe.size(); ++j) {
    const std::string& r = righe[j];
    EXPECT_EQ(r.find("non_decifrabile"), std::string::npos) << r;
    EXPECT_EQ(r.find("non decifrabile"), std::string::npos) << r;
    if (r.starts_with("evento errore") && campo(r, "codice") == "magazzino") ++errori_del_magazzino;
    if (r.starts_with("evento ricevuto ") && corpo(r).starts_with("pieno-")) arrivati.push_back(corpo(r).substr(0, 10));
  }
  EXPECT_EQ(errori_del_magazzino, 1u);
  EXPECT_EQ(arrivati, mandati);
  // The one left after them came after them.
  EXPECT_TRUE(a1.evento("ricevuto", {"corpo=dopo il pieno"}, da));
}

TEST_F(DueAccountSulFile, TheServiceRestartedOnItsFileKeepsTheAccounts) {
  a1.chiudi();
  b1.chiudi();
  servizio.riavvia();
  a1.riapri();
  b1.riapri();
  a1.avvia();
  b1.avvia();
  a1.fai("scrivi bruno ancora qui");
  ASSERT_TRUE(b1.evento("ricevuto", {"corpo=ancora qui", "peer=" + anna}));
}

// Anna and Bruno took each other's invites and write to each other before either has received
// anything, so each opens a session of its own. Whether the side whose session has the greater
// id opens its deliveries first or last, every message of both bursts shows once on the other
// side, both end on that session, and later messages open on it both ways.
TEST(SessioniInCorsa, BothBurstsOpenAndBothSidesEndOnTheGreaterSession) {
  constexpr std::size_t kRaffica = 20;
  for (const bool prima_la_maggiore : {true, false}) {
    SCOPED_TRACE(prima_la_maggiore ? "the greater session's side opens first" : "the smaller session's side opens first");
    qv::test::TemporaryFolder cartella;
    ServizioAvviato servizio(cartella.path / "servizio", false);
    const std::string anna = servizio.crea_account("anna");
    const std::string bruno = servizio.crea_account("bruno");
    Guidato a1{servizio, cartella.path / "a1"};
    Guidato b1{servizio, cartella.path / "b1"};
    a1.collega(servizio, "anna");
    b1.collega(servizio, "bruno");
    // Nothing reaches either until both have written.
    servizio.controllo("/prova/trattieni-consegne?attivo=1");
    const std::string invito_di_anna = a1.fai("invito Anna");
    const std::string invito_di_bruno = b1.fai("invito Bruno");
    ASSERT_EQ(b1.fai("accetta " + invito_di_anna), anna);
    ASSERT_EQ(a1.fai("accetta " + invito_di_bruno), bruno);
    const auto da_anna = manda_tutti(a1, bruno, "corsa-anna-", kRaffica);
    const auto da_bruno = manda_tutti(b1, anna, "corsa-bruno-", kRaffica);
    ASSERT_EQ(da_anna.size(), kRaffica);
    ASSERT_EQ(da_bruno.size(), kRaffica);
    const std::string sessione_di_anna = a1.fai("sessione " + bruno + " " + b1.dispositivo());
    const std::string sessione_di_bruno = b1.fai("sessione " + anna + " " + a1.dispositivo());
    ASSERT_NE(sessione_di_anna, "nessuna");
    ASSERT_NE(sessione_di_bruno, "nessuna");
    ASSERT_NE(sessione_di_anna, sessione_di_bruno);
    // The ids have one length: as text they compare as their bytes do.
    const bool maggiore_di_anna = sessione_di_anna > sessione_di_bruno;
    const std::string maggiore = std::max(sessione_di_anna, sessione_di_bruno);

    struct Lato {
      Guidato& g;
      const std::string& indirizzo;
      const std::vector<std::string>& mandati;
      std::string prefisso;
    };
    Lato lato_di_anna{a1, anna, da_anna, "corsa-anna-"};
    Lato lato_di_bruno{b1, bruno, da_bruno, "corsa-bruno-"};
    Lato& primo = maggiore_di_anna == prima_la_maggiore ? lato_di_anna : lato_di_bruno;
    Lato& secondo = &primo == &lato_di_anna ? lato_di_bruno : lato_di_anna;

    // The second stays closed while the first opens everything the second sent.
    secondo.g.chiudi();
    servizio.controllo("/prova/trattieni-consegne?attivo=0");
    ASSERT_EQ(primo.g.conta("ricevuto", "corpo=" + secondo.prefisso, kRaffica), kRaffica);
    secondo.g.riapri();
    secondo.g.avvia();
    ASSERT_EQ(secondo.g.conta("ricevuto", "corpo=" + primo.prefisso, kRaffica), kRaffica);
    for (const Lato* lato : {&primo, &secondo}) {
      const Lato& altro = lato == &primo ? secondo : primo;
      const auto storia = nella_storia(lato->g, altro.indirizzo, altro.prefisso);
      EXPECT_EQ(storia.size(), kRaffica);
      ognuno_una_volta(storia, altro.mandati);
    }

    primo.g.fai("scrivi " + secondo.indirizzo + " dopo la corsa dal primo");
    ASSERT_TRUE(secondo.g.evento("ricevuto", {"corpo=dopo la corsa dal primo"}));
    secondo.g.fai("scrivi " + primo.indirizzo + " dopo la corsa dal secondo");
    ASSERT_TRUE(primo.g.evento("ricevuto", {"corpo=dopo la corsa dal secondo"}));
    EXPECT_EQ(a1.fai("sessione " + bruno + " " + b1.dispositivo()), maggiore);
    EXPECT_EQ(b1.fai("sessione " + anna + " " + a1.dispositivo()), maggiore);
  }
}

// A file of some pieces, of bytes no two runs share.
std::vector<char> scrivi_file(const std::filesystem::path& percorso) {
  std::vector<char> dati(3 * 1024 * 1024 + 77);
  std::mt19937 caso(std::random_device{}());
  for (auto& c : dati) c = static_cast<char>(caso());
  std::ofstream(percorso, std::ios::binary).write(dati.data(), static_cast<std::streamsize>(dati.size()));
  return dati;
}

std::vector<char> letto(const std::filesystem::path& percorso) {
  std::ifstream f(percorso, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The sender runs the command that sends a file and is killed once the service has closed the
// file's blob, before its answer reaches the sender and so before the message leaves; then it
// starts again, after the test control given, if any.
void uccidi_a_blob_chiuso(ServizioAvviato& servizio, Guidato& g, const std::string& comando,
                          const std::string& prima_di_riaprire = "") {
  servizio.controllo("/prova/trattieni-risposte?suffisso=/fine");
  g.processo().scrivi(comando);
  bool chiuso = false;
  for (int giro = 0; giro < 1800 && !chiuso; ++giro) {
    chiuso = servizio.controllo("/prova/trattenute") != "0";
    if (!chiuso) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(chiuso) << "no blob was closed";
  g.uccidi();
  servizio.controllo("/prova/trattieni-risposte");
  if (!prima_di_riaprire.empty()) servizio.controllo(prima_di_riaprire);
  g.riapri();
  g.avvia();
}

// The row of ours with this body, once it no longer waits to be sent.
std::optional<std::string> riga_partita(Guidato& g, const std::string& comando, const std::string& testo) {
  for (int giro = 0; giro < 1800; ++giro) {
    const auto r = riga_con(g.chiedi(comando), testo);
    if (r && campo(*r, "stato") != "in_coda" && campo(*r, "stato") != "in_invio") return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

TEST_F(DueAccount, AFileWhoseSenderIsKilledOnceItsBlobIsClosedArrivesOnceWhole) {
  const auto originale = cartella.path / "file.bin";
  const auto dati = scrivi_file(originale);
  uccidi_a_blob_chiuso(servizio, b1, "allega " + anna + " " + originale.string() + " il file");
  const auto riga = riga_partita(b1, "storia " + anna, "il file");
  ASSERT_TRUE(riga);
  EXPECT_NE(campo(*riga, "stato"), "non_inviato");
  const auto arrivato = a1.evento("ricevuto", {"corpo=il file"});
  ASSERT_TRUE(arrivato);
  const auto salvato = cartella.path / "salvato.bin";
  a1.fai("salva " + bruno + " " + campo(*arrivato, "uid") + " " + salvato.string());
  EXPECT_TRUE(letto(salvato) == dati);
  b1.fai("scrivi " + anna + " dopo il file");
  ASSERT_TRUE(a1.evento("ricevuto", {"corpo=dopo il file"}));
  ognuno_una_volta(ricevuti(a1, bruno, "il file"), {"il file"});
}

// The sender is killed once the file's blob is closed and the service is set as the test says
// before it starts again, so that the resume fails: the row is not sent, and the window's "Invia di
// nuovo" sends the file, which arrives whole and once.
struct FileDaRimandare : DueAccount {
  void manda_di_nuovo(const std::string& prima_di_riaprire) {
    const auto originale = cartella.path / "file.bin";
    const auto dati = scrivi_file(originale);
    uccidi_a_blob_chiuso(servizio, b1, "allega " + anna + " " + originale.string() + " il file", prima_di_riaprire);
    const auto riga = riga_partita(b1, "storia " + anna, "il file");
    ASSERT_TRUE(riga);
    ASSERT_EQ(campo(*riga, "stato"), "non_inviato");
    b1.fai("rimanda " + campo(*riga, "id"));
    const auto arrivato = a1.evento("ricevuto", {"corpo=il file"});
    ASSERT_TRUE(arrivato);
    const auto salvato = cartella.path / "salvato.bin";
    a1.fai("salva " + bruno + " " + campo(*arrivato, "uid") + " " + salvato.string());
    EXPECT_TRUE(letto(salvato) == dati);
    EXPECT_NE(campo(*riga_partita(b1, "storia " + anna, "il file"), "stato"), "non_inviato");
    b1.fai("scrivi " + anna + " dopo il file");
    ASSERT_TRUE(a1.evento("ricevuto", {"corpo=dopo il file"}));
    ognuno_una_volta(ricevuti(a1, bruno, "il file"), {"il file"});
  }
};

// The service refuses the opening once: "Invia di nuovo" finds the blob already there.
TEST_F(FileDaRimandare, AFileNotSentWhoseBlobTheServiceHoldsIsSentAgainOnce) {
  manda_di_nuovo("/prova/imponi?prefisso=/v1/blobs/apertura&stato=400&codice=rifiutato&testo=no&volte=1");
}

// The service holds another blob under the file's id: a log line names the file's error, and
// "Invia di nuovo" seals the file again under a new id, which the peer gets whole.
TEST_F(FileDaRimandare, AFileWhoseBlobTheServiceHoldsAlteredIsNotSentAndGoesAgainUnderANewId) {
  ASSERT_NO_FATAL_FAILURE(manda_di_nuovo("/prova/altera-blob"));
  const auto registro = letto(cartella.path / "b1" / "cliente.err");
  EXPECT_NE(std::string(registro.begin(), registro.end()).find("AVVISO qv_client::allegati_in_attesa il server tiene"),
            std::string::npos);
}

// Anna's group with Bruno in it, once Bruno's device has entered it.
void gita_con_bruno(Guidato& a1, Guidato& b1, std::string& id) {
  ASSERT_NE(b1.fai("pacchetti 5"), "0");
  const std::string fatto = a1.fai("gruppo-nuovo gita");
  id = fatto.substr(0, fatto.find(' '));
  ASSERT_FALSE(id.empty());
  a1.fai("gruppo-aggiungi " + id + " bruno");
  ASSERT_TRUE(b1.evento("gruppo_entrato", {"gruppo=" + id}));
}

TEST_F(DueAccount, AGroupFileWhoseSenderIsKilledOnceItsBlobIsClosedArrivesOnceWhole) {
  std::string id;
  ASSERT_NO_FATAL_FAILURE(gita_con_bruno(a1, b1, id));
  const auto originale = cartella.path / "file.bin";
  const auto dati = scrivi_file(originale);
  uccidi_a_blob_chiuso(servizio, a1, "gruppo-allega " + id + " " + originale.string() + " il file");
  const auto riga = riga_partita(a1, "gruppo-storia " + id, "il file");
  ASSERT_TRUE(riga);
  EXPECT_NE(campo(*riga, "stato"), "non_inviato");
  ASSERT_TRUE(b1.evento("gruppo_ricevuto", {"gruppo=" + id, "corpo=il file"}));
  const auto ricevuta = riga_con(b1.chiedi("gruppo-storia " + id), "il file");
  ASSERT_TRUE(ricevuta);
  const auto salvato = cartella.path / "salvato.bin";
  b1.fai("gruppo-salva " + id + " " + campo(*ricevuta, "uid") + " " + salvato.string());
  EXPECT_TRUE(letto(salvato) == dati);
  a1.fai("gruppo-scrivi " + id + " dopo il file");
  ASSERT_TRUE(b1.evento("gruppo_ricevuto", {"corpo=dopo il file"}));
  EXPECT_EQ(b1.conta("gruppo_ricevuto", "corpo=il file", 2, 0, std::chrono::seconds(0)), 1u);
}

// The sealed copy of a chosen file, while it is being written into the media folder: the
// first file there of fewer bytes than the file.
bool sigillo_a_meta(const std::filesystem::path& media, std::uintmax_t byte_del_file) {
  std::error_code e;
  for (const auto& voce : std::filesystem::directory_iterator(media, e)) {
    const auto n = voce.is_regular_file(e) ? voce.file_size(e) : 0;
    if (voce.path().extension().empty() && n > 0 && n < byte_del_file) return true;
  }
  return false;
}

// A file large enough for its seal to be caught under way.
std::vector<char> scrivi_file_grande(const std::filesystem::path& percorso) {
  std::vector<char> dati(96 * 1024 * 1024);
  std::mt19937 caso(11);
  for (auto& c : dati) c = static_cast<char>(caso());
  std::ofstream(percorso, std::ios::binary).write(dati.data(), static_cast<std::streamsize>(dati.size()));
  return dati;
}

// The sender runs the command that sends a file of `byte` bytes and is killed while it seals it
// into its media folder, before the file's row exists; then it starts again.
void uccidi_nel_sigillo(Guidato& g, const std::filesystem::path& media, const std::string& comando, std::uintmax_t byte) {
  g.processo().scrivi(comando);
  bool a_meta = false;
  for (int giro = 0; giro < 180'000 && !a_meta; ++giro) {
    a_meta = sigillo_a_meta(media, byte);
    if (!a_meta) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(a_meta) << "the seal was never seen under way";
  g.uccidi();
  g.riapri();
  g.avvia();
}

// The last row of the history that the command prints whose field has this value, once one shows.
std::optional<std::string> riga_che_appare(Guidato& g, const std::string& comando, const std::string& nome,
                                           const std::string& valore) {
  std::optional<std::string> riga;
  for (int giro = 0; giro < 1800 && !riga; ++giro) {
    for (const auto& r : righe_della_storia(g.fai(comando))) {
      if (campo(r, nome) == valore) riga = r;
    }
    if (!riga) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return riga;
}

// Killed while it seals the file it was given, before the row exists, the sender shows after the
// restart the file's row as not sent; "Invia di nuovo" sends it, whole.
TEST_F(DueAccount, AFileWhoseSenderIsKilledDuringItsSealShowsNotSentAndIsSentAgain) {
  const auto originale = cartella.path / "grande.bin";
  const auto dati = scrivi_file_grande(originale);
  ASSERT_NO_FATAL_FAILURE(
      uccidi_nel_sigillo(b1, cartella.path / "b1" / "media", "allega " + anna + " " + originale.string() + " ", dati.size()));
  const auto riga = riga_che_appare(b1, "storia " + anna, "allegato", "1");
  ASSERT_TRUE(riga) << "no row of the file after the restart";
  EXPECT_EQ(campo(*riga, "stato"), "non_inviato");
  const std::size_t da = a1.processo().righe();
  b1.fai("rimanda " + campo(*riga, "id"));
  const auto arrivato = a1.evento("ricevuto", {"peer=" + bruno}, da);
  ASSERT_TRUE(arrivato);
  const auto salvato = cartella.path / "salvato.bin";
  a1.fai("salva " + bruno + " " + campo(*arrivato, "uid") + " " + salvato.string());
  EXPECT_TRUE(letto(salvato) == dati);
  b1.fai("scrivi " + anna + " dopo il file");
  ASSERT_TRUE(a1.evento("ricevuto", {"corpo=dopo il file"}, da));
  EXPECT_EQ(a1.conta("ricevuto", "peer=" + bruno, 3, da, std::chrono::seconds(0)), 2u);
}

// The same for a file chosen for a group: after the restart its row is ours, names the file and
// says it did not leave, and no member got anything. A group row has no "Invia di nuovo".
TEST_F(DueAccount, AGroupFileWhoseSenderIsKilledDuringItsSealShowsNotSent) {
  std::string id;
  ASSERT_NO_FATAL_FAILURE(gita_con_bruno(a1, b1, id));
  const std::size_t da = b1.processo().righe();
  const auto originale = cartella.path / "grande.bin";
  const auto dati = scrivi_file_grande(originale);
  ASSERT_NO_FATAL_FAILURE(uccidi_nel_sigillo(a1, cartella.path / "a1" / "media",
                                             "gruppo-allega " + id + " " + originale.string() + " ", dati.size()));
  const auto riga = riga_che_appare(a1, "gruppo-storia " + id, "file", "grande.bin");
  ASSERT_TRUE(riga) << "no row of the file after the restart";
  EXPECT_EQ(campo(*riga, "uscente"), "1");
  EXPECT_EQ(campo(*riga, "stato"), "non_inviato");
  a1.fai("gruppo-scrivi " + id + " dopo il file");
  ASSERT_TRUE(b1.evento("gruppo_ricevuto", {"gruppo=" + id, "corpo=dopo il file"}, da));
  EXPECT_EQ(b1.conta("gruppo_ricevuto", "gruppo=" + id, 2, da, std::chrono::seconds(0)), 1u);
  for (const auto& r : righe_della_storia(b1.fai("gruppo-storia " + id))) EXPECT_EQ(campo(r, "file"), "-") << r;
}

}  // namespace
}  // namespace qv::e2e
