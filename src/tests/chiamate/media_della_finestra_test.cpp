// The call window's media stack on fake connections: what each action asks of its connection,
// and which window signal each completion and event of the connection becomes.
#include "chiamate/media_della_finestra.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "qv/chiamata/controlli/controlli.hpp"
#include "sistema/webrtc/connessione_finta.hpp"

namespace qv::desktop::test {
namespace {

using chiamata::AzioneMedia;
using webrtc::StatoIce;

constexpr std::string_view kSdp = "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n";

AzioneMedia azione(std::string cosa, std::optional<std::uint64_t> conn = 7, std::optional<std::uint64_t> op = std::nullopt) {
  auto a = chiamata::azione_media_semplice(std::move(cosa));
  a.conn = conn;
  a.op = op;
  return a;
}

// A report, shortened: "cosa conn op", the text when there is one, and the media section's id.
std::string riga(const chiamate::SegnaleDellaFinestra& s) {
  auto r = fmt::format("{} {} {}", s.cosa, s.conn, s.op);
  if (s.testo) r += " " + *s.testo;
  if (s.mid) r += " mid=" + *s.mid;
  if (s.indice) r += fmt::format(" indice={}", *s.indice);
  return r;
}

// A capture that hands on the frames the test gives it.
struct CatturaFinta : CatturaDelloSchermo {
  void fotogramma(const Fotogramma& f) { consegna(f); }
};

struct MediaDellaFinestra : ::testing::Test {
  webrtc::FabbricaFinta fabbrica;
  std::mutex m;
  std::vector<std::string> segnali;                 // under m
  std::vector<chiamata::evento::Misure> misure;     // under m
  std::vector<std::string> log;                     // under m
  std::optional<webrtc::ConfigurazioneIce> server = webrtc::ConfigurazioneIce{{"turn:127.0.0.1:3478?transport=udp"}, "u", "c", 0};
  bool diretta = false;
  bool definitiva = true;
  std::vector<std::uint64_t> politiche_chieste;  // on the playing thread
  // The capture guard's answer, the captures started and the last one's end, for the screen.
  bool consentita = true;
  bool cattura_guasta = false;
  std::vector<std::weak_ptr<CatturaFinta>> catture;
  std::function<void()> fine_della_cattura;
  // Likewise for the camera, started on the playing thread.
  bool telecamera_assente = false;
  std::vector<std::weak_ptr<CatturaFinta>> telecamere;
  std::function<void()> fine_della_telecamera;
  std::vector<chiamate::SegnaleDellaFinestra> grezzi;  // under m
  chiamate::MediaDellaFinestra media{{fabbrica.apri(), webrtc::Suono::DelSistema, {"127.0.0.1"}, [this] { return consentita; },
                                      [this](std::function<void()> finita)
                                          -> std::expected<std::shared_ptr<CatturaDelloSchermo>, ErroreCattura> {
                                        if (cattura_guasta) return std::unexpected(ErroreCattura{"display assente"});
                                        auto c = std::make_shared<CatturaFinta>();
                                        catture.push_back(c);
                                        fine_della_cattura = std::move(finita);
                                        return c;
                                      },
                                      [this](std::function<void()> finita) -> std::expected<Telecamera, ErroreCattura> {
                                        if (telecamera_assente) return std::unexpected(ErroreCattura{"nessun dispositivo"});
                                        auto c = std::make_shared<CatturaFinta>();
                                        telecamere.push_back(c);
                                        fine_della_telecamera = std::move(finita);
                                        return Telecamera{c, "finta"};
                                      },
                                      [this] { return !telecamera_assente; },
                                      // As on a session whose sound server answers at once.
                                      [](std::function<void(bool)> risposto) { risposto(true); }},
                                     rapporti()};

  chiamate::RapportiDeiMedia rapporti() {
    chiamate::RapportiDeiMedia r;
    r.segnale = [this](chiamate::SegnaleDellaFinestra s) {
      std::lock_guard l(m);
      segnali.push_back(riga(s));
      grezzi.push_back(std::move(s));
    };
    r.misure = [this](chiamata::evento::Misure x) {
      std::lock_guard l(m);
      misure.push_back(x);
    };
    r.log_line = [this](std::string x) {
      std::lock_guard l(m);
      log.push_back(std::move(x));
    };
    r.server_per = [this](std::uint64_t) { return server; };
    r.politica = [this](std::uint64_t conn) {
      politiche_chieste.push_back(conn);
      return chiamate::PoliticaDellaConnessione{!diretta, definitiva};
    };
    r.finestra = [] { return ManigliaNativa{0x2a00007}; };
    return r;
  }

  std::vector<std::string> presi() {
    std::lock_guard l(m);
    return std::exchange(segnali, {});
  }
  std::vector<std::string> righe_del_log() {
    std::lock_guard l(m);
    return std::exchange(log, {});
  }

  // Connection 7, built, the log line of its build read.
  std::shared_ptr<webrtc::StatoFinto> costruita() {
    media.esegui({azione("costruisci")});
    EXPECT_EQ(righe_del_log(), std::vector<std::string>{fmt::format("chiamata media=costruita conn=7 relay-solo={} server={}",
                                                                    diretta ? "no" : "si", server ? server->urls.size() : 0)});
    return fabbrica.connessioni().back();
  }
};

TEST_F(MediaDellaFinestra, ABuiltConnectionTakesTheServersAndTheRelayRuleOfItsNumber) {
  for (bool d : {false, true}) {
    diretta = d;
    const auto registro = costruita()->registro();
    EXPECT_EQ(registro.opzioni.server.urls, server->urls);
    EXPECT_EQ(registro.opzioni.server.username, server->username);
    EXPECT_EQ(registro.opzioni.relay_solo, !d);
    EXPECT_EQ(registro.opzioni.suono, webrtc::Suono::DelSistema);
    EXPECT_EQ(registro.opzioni.indirizzi_locali, std::vector<std::string>{"127.0.0.1"});
  }
  // The second build of the same number replaced the first.
  const auto aperte = fabbrica.connessioni();
  ASSERT_EQ(aperte.size(), 2u);
  EXPECT_TRUE(aperte[0]->registro().chiusa);
  EXPECT_FALSE(aperte[1]->registro().chiusa);
  EXPECT_EQ(presi(), std::vector<std::string>{});
}

TEST_F(MediaDellaFinestra, APolicyDecidedBeforeTheGateOpensIsAskedAgainUntilItIsFinalAndFollowedWhenItChanges) {
  definitiva = false;
  const auto stato = costruita();
  // Once for the build, once after its batch.
  EXPECT_EQ(politiche_chieste, (std::vector<std::uint64_t>{7, 7}));
  EXPECT_TRUE(stato->registro().opzioni.relay_solo);
  diretta = true;
  definitiva = true;
  media.esegui({azione("misura")});
  EXPECT_FALSE(stato->registro().opzioni.relay_solo);
  EXPECT_EQ(stato->registro().chiamate, (std::vector<std::string>{"misura", "solo-relay"}));
  // Final: never asked again, whatever comes.
  politiche_chieste.clear();
  media.esegui({azione("misura"), azione("microfono")});
  EXPECT_EQ(politiche_chieste, std::vector<std::uint64_t>{});
  // An answer that does not change the rule tells the connection nothing.
  definitiva = false;
  const auto altra = costruita();
  media.esegui({azione("misura")});
  EXPECT_EQ(altra->registro().chiamate, std::vector<std::string>{"misura"});
}

TEST_F(MediaDellaFinestra, EachNegotiationStepIsReportedWithTheStepItAnswers) {
  struct Caso {
    std::string cosa;
    bool riesce;
    std::string chiesto;
    std::string segnale;
  };
  const std::string sdp(kSdp);
  for (const auto& c : std::vector<Caso>{
           {"offri", true, "crea-offerta", "offerta-pronta 7 4 " + sdp},
           {"offri", false, "crea-offerta", "offerta-pronta 7 4"},
           {"rinegozia", true, "rinegozia", "offerta-pronta 7 4 " + sdp},
           {"rinegozia", false, "rinegozia", "offerta-pronta 7 4"},
           {"rispondi", true, "crea-risposta", "risposta-pronta 7 4 " + sdp},
           {"rispondi", false, "crea-risposta", "risposta-pronta 7 4"},
           {"applica-offerta", true, "applica-offerta", "offerta-applicata 7 4"},
           {"applica-offerta", false, "applica-offerta", "offerta-applicata 7 4"},
           {"applica-risposta", true, "applica-risposta", "risposta-applicata 7 4"},
       }) {
    SCOPED_TRACE(c.cosa + (c.riesce ? " riesce" : " fallisce"));
    auto stato = costruita();
    stato->offerta(c.riesce ? std::optional<std::string>(sdp) : std::nullopt);
    stato->risposta(c.riesce ? std::optional<std::string>(sdp) : std::nullopt);
    stato->descrizioni_accettate(c.riesce);
    auto a = azione(c.cosa, 7, 4);
    if (c.cosa.starts_with("applica")) a.sdp = sdp;
    media.esegui({a});
    EXPECT_EQ(presi(), std::vector<std::string>{}) << "before the connection completes";
    EXPECT_EQ(stato->completa(), 1u);
    EXPECT_EQ(stato->registro().chiamate, std::vector<std::string>{c.chiesto});
    EXPECT_EQ(presi(), std::vector<std::string>{c.segnale});
  }
  // A description to apply that is missing fails at once.
  auto stato = costruita();
  media.esegui({azione("applica-risposta", 7, 4)});
  EXPECT_EQ(stato->registro().chiamate, std::vector<std::string>{});
  auto senza = presi();
  ASSERT_EQ(senza.size(), 1u);
  EXPECT_EQ(senza[0], "risposta-applicata 7 4");
}

TEST_F(MediaDellaFinestra, CandidatesGoOutAsTheirMembersAndComeInAsTheirTextAndBadTextsAreDropped) {
  auto stato = costruita();
  const webrtc::Candidato locale{1, "audio0", "candidate:1 1 UDP 2122252543 127.0.0.1 40000 typ host"};
  stato->candidato_locale(locale);
  EXPECT_EQ(presi(), std::vector<std::string>{"candidato-locale 7 0 " + locale.sdp + " mid=audio0 indice=1"});
  stato->candidato_locale({0, std::nullopt, locale.sdp});
  EXPECT_EQ(presi(), std::vector<std::string>{"candidato-locale 7 0 " + locale.sdp + " indice=0"});
  const auto testo = chiamata::testo_del_candidato(locale.indice, locale.mid, locale.sdp);

  struct Caso {
    std::string testo;
    std::optional<webrtc::Candidato> letto;
  };
  const std::string riga_sdp = "candidate:2 1 UDP 1 127.0.0.1 9 typ relay raddr 0.0.0.0 rport 0";
  for (const auto& c : std::vector<Caso>{
           {R"({"indice":0,"mid":"0","sdp":")" + riga_sdp + R"("})", webrtc::Candidato{0, "0", riga_sdp}},
           {R"({"indice":0,"mid":null,"sdp":")" + riga_sdp + R"("})", webrtc::Candidato{0, std::nullopt, riga_sdp}},
           {R"({"sdp":")" + riga_sdp + R"(","mid":"0","indice":2})", webrtc::Candidato{2, "0", riga_sdp}},
           {R"({"indice":0,"mid":"0","sdp":""})", std::nullopt},
           {R"({"indice":0,"mid":"0","sdp":"a=candidate:2"})", std::nullopt},
           {R"({"indice":-1,"mid":"0","sdp":")" + riga_sdp + R"("})", std::nullopt},
           {R"({"indice":4294967296,"mid":"0","sdp":")" + riga_sdp + R"("})", std::nullopt},
           {R"({"indice":0,"mid":3,"sdp":")" + riga_sdp + R"("})", std::nullopt},
           {R"({"mid":"0","sdp":")" + riga_sdp + R"("})", std::nullopt},
           {R"(["candidate:2"])", std::nullopt},
           {"candidate:2", std::nullopt},
       }) {
    SCOPED_TRACE(c.testo);
    EXPECT_EQ(chiamate::candidato_dal_testo(c.testo), c.letto);
    auto a = azione("aggiungi-candidato");
    a.candidato = c.testo;
    const auto prima = stato->registro().candidati_remoti.size();
    media.esegui({a});
    const auto dopo = stato->registro().candidati_remoti;
    if (c.letto) {
      ASSERT_EQ(dopo.size(), prima + 1);
      EXPECT_EQ(dopo.back(), *c.letto);
      EXPECT_EQ(righe_del_log(), std::vector<std::string>{});
    } else {
      EXPECT_EQ(dopo.size(), prima);
      EXPECT_EQ(righe_del_log(), std::vector<std::string>{"chiamata media=candidato-scartato conn=7"});
    }
  }
  EXPECT_EQ(chiamate::candidato_dal_testo(testo), locale);
}

TEST_F(MediaDellaFinestra, IceStatesAreReportedAndARestartEndsWhenIceConnectsOrFails) {
  auto stato = costruita();
  for (auto [s, nome] : std::vector<std::pair<StatoIce, std::string>>{{StatoIce::Connessa, "ice-connessa 7 0"},
                                                                      {StatoIce::Disconnessa, "ice-disconnessa 7 0"},
                                                                      {StatoIce::Fallita, "ice-fallita 7 0"},
                                                                      {StatoIce::Altro, "ice-altro 7 0"}}) {
    stato->stato_ice(s);
    EXPECT_EQ(presi(), std::vector<std::string>{nome});
  }
  stato->offerta(std::string(kSdp));
  auto riannodo = azione("offri", 7, 9);
  riannodo.riannodo = true;
  media.esegui({riannodo});
  stato->stato_ice(StatoIce::Disconnessa);
  stato->stato_ice(StatoIce::Connessa);
  stato->stato_ice(StatoIce::Connessa);
  EXPECT_EQ(presi(), (std::vector<std::string>{"ice-disconnessa 7 0", "ice-connessa 7 0", "riannodo-riuscito 7 9",
                                               "ice-connessa 7 0"}));
  auto risposta = azione("rispondi", 7, 11);
  risposta.riannodo = true;
  stato->risposta(std::nullopt);
  media.esegui({risposta});
  stato->stato_ice(StatoIce::Fallita);
  EXPECT_EQ(presi(), (std::vector<std::string>{"ice-fallita 7 0", "riannodo-fallito 7 11"}));
  // A restart whose offer cannot be made fails then.
  stato->offerta(std::nullopt);
  riannodo.op = 13;
  media.esegui({riannodo});
  // The answer of the restart that failed already ends nothing of the next one; the two
  // readings of the pair as ICE connected complete beside them.
  EXPECT_EQ(stato->completa(), 5u);
  EXPECT_EQ(presi(), (std::vector<std::string>{"offerta-pronta 7 9 " + std::string(kSdp), "risposta-pronta 7 11",
                                               "offerta-pronta 7 13", "riannodo-fallito 7 13"}));
}

TEST_F(MediaDellaFinestra, EachTimeIceConnectsTheKindsOfTheSelectedPairAreLoggedOnce) {
  using webrtc::TipoDiCandidato;
  struct Caso {
    std::optional<TipoDiCandidato> locale;
    std::optional<TipoDiCandidato> remoto;
    std::string riga;
  };
  const std::vector<Caso> casi = {
      {TipoDiCandidato::Relay, TipoDiCandidato::Relay, "chiamata media=coppia conn=7 locale=relay remoto=relay"},
      {TipoDiCandidato::Host, TipoDiCandidato::Riflesso, "chiamata media=coppia conn=7 locale=host remoto=srflx"},
      {TipoDiCandidato::DalPari, std::nullopt, "chiamata media=coppia conn=7 locale=prflx remoto=ignoto"},
      {std::nullopt, std::nullopt, "chiamata media=coppia conn=7 locale=ignoto remoto=ignoto"},
  };
  auto stato = costruita();
  for (const auto& c : casi) {
    SCOPED_TRACE(c.riga);
    webrtc::Misure coppia;
    coppia.locale = c.locale;
    coppia.remoto = c.remoto;
    stato->misure(coppia);
    // Connected, then completed: the agent says connected twice for one pair.
    stato->stato_ice(StatoIce::Connessa);
    stato->stato_ice(StatoIce::Connessa);
    EXPECT_EQ(stato->completa(), 1u);
    EXPECT_EQ(righe_del_log(), std::vector<std::string>{c.riga});
    stato->stato_ice(StatoIce::Disconnessa);
  }
  // No state short of connected reads the pair.
  for (auto s : {StatoIce::Disconnessa, StatoIce::Fallita, StatoIce::Altro}) stato->stato_ice(s);
  EXPECT_EQ(stato->completa(), 0u);
  EXPECT_EQ(righe_del_log(), std::vector<std::string>{});
  EXPECT_EQ(std::ranges::count(stato->registro().chiamate, "misura"), static_cast<std::ptrdiff_t>(casi.size()));
}

TEST_F(MediaDellaFinestra, SwitchesServersAndCountersReachTheirConnection) {
  auto stato = costruita();
  auto spento = [](std::string cosa) {
    auto a = azione(std::move(cosa));
    a.acceso = false;
    return a;
  };
  media.esegui({spento("microfono"), spento("motore-audio"), azione("cambia-server"), azione("aggiungi-relay"), azione("misura")});
  webrtc::Misure contate;
  contate.rtp_in = 30;
  contate.rtp_out = 31;
  stato->misure(contate);
  // The counters asked for before the answer was set are the fake's zeros.
  media.esegui({azione("misura")});
  EXPECT_EQ(stato->completa(), 2u);
  const auto r = stato->registro();
  EXPECT_FALSE(r.microfono);
  EXPECT_FALSE(r.motore_audio);
  ASSERT_EQ(r.server_aggiunti.size(), 2u);
  EXPECT_EQ(r.server_aggiunti[0].urls, server->urls);
  std::lock_guard l(m);
  ASSERT_EQ(misure.size(), 2u);
  EXPECT_EQ(misure[0].conn, 7u);
  EXPECT_EQ(misure[0].rtp_in, 0u);
  EXPECT_EQ(misure[1].rtp_in, 30u);
  EXPECT_EQ(misure[1].rtp_out, 31u);
}

TEST_F(MediaDellaFinestra, AMeasurementLogsTheLevelDecodedOfThePeerWhenThereIsOne) {
  auto stato = costruita();
  righe_del_log();
  struct Caso {
    std::optional<double> db;
    std::vector<std::string> righe;
  };
  const double meno_infinito = -std::numeric_limits<double>::infinity();
  for (const auto& c : std::vector<Caso>{{std::nullopt, {}},
                                         {-12.4, {"chiamata media=livello-in-arrivo conn=7 db=-12"}},
                                         {meno_infinito, {"chiamata media=livello-in-arrivo conn=7 db=-200"}}}) {
    webrtc::Misure misurate;
    misurate.livello_in_db = c.db;
    stato->misure(misurate);
    media.esegui({azione("misura")});
    EXPECT_EQ(stato->completa(), 1u);
    EXPECT_EQ(righe_del_log(), c.righe) << (c.db ? *c.db : 0.0);
  }
}

TEST_F(MediaDellaFinestra, WithoutServersADirectConnectionGathersWithoutThemAndIsNotToldOfAChange) {
  server.reset();
  diretta = true;
  auto stato = costruita();
  media.esegui({azione("cambia-server")});
  EXPECT_TRUE(stato->registro().opzioni.server.urls.empty());
  EXPECT_EQ(stato->registro().chiamate, std::vector<std::string>{});
}

// Relays only with no relay server would gather nothing and fail at once: the connection is built
// when a relay comes, or when it may go direct, and then does what it was asked meanwhile, in order.
TEST_F(MediaDellaFinestra, ARelayOnlyConnectionWaitsForARelayServerWithItsActions) {
  struct Caso {
    const char* nome;
    std::optional<webrtc::ConfigurazioneIce> prima;
    bool poi_diretta;
  };
  const auto turn = server;
  for (const auto& c : {Caso{"nessun server, poi il relay", std::nullopt, false},
                        Caso{"solo stun, poi il relay", webrtc::ConfigurazioneIce{{"stun:127.0.0.1:3478"}, {}, {}, 0}, false},
                        Caso{"nessun server, poi diretta", std::nullopt, true}}) {
    SCOPED_TRACE(c.nome);
    diretta = false;
    server = c.prima;
    const auto aperte = fabbrica.connessioni().size();
    auto spento = azione("microfono");
    spento.acceso = false;
    media.esegui({azione("costruisci"), azione("motore-audio"), azione("cambia-server")});
    media.esegui({spento, azione("offri", 7, 2)});
    EXPECT_EQ(fabbrica.connessioni().size(), aperte);
    EXPECT_EQ(righe_del_log(), std::vector<std::string>{"chiamata media=attende-i-relay conn=7"});
    if (c.poi_diretta) {
      diretta = true;
    } else {
      server = turn;
    }
    media.esegui({azione("aggiungi-relay")});
    ASSERT_EQ(fabbrica.connessioni().size(), aperte + 1);
    const auto registro = fabbrica.connessioni().back()->registro();
    EXPECT_EQ(registro.opzioni.relay_solo, !c.poi_diretta);
    EXPECT_EQ(registro.opzioni.server.urls, c.poi_diretta ? std::vector<std::string>{} : turn->urls);
    EXPECT_EQ(registro.chiamate, (std::vector<std::string>{"motore-audio", "microfono", "crea-offerta"}));
    righe_del_log();
    media.esegui({azione("chiudi-connessione")});
  }
  // Closed while it waits: nothing is built when the relay comes.
  server.reset();
  diretta = false;
  media.esegui({azione("costruisci"), azione("offri", 7, 2), azione("chiudi-connessione")});
  server = turn;
  const auto aperte = fabbrica.connessioni().size();
  media.esegui({azione("cambia-server")});
  EXPECT_EQ(fabbrica.connessioni().size(), aperte);
}

TEST_F(MediaDellaFinestra, ConnectionsCloseOneByOneAndAllWithTheWindow) {
  for (const auto& chiusura : std::vector<std::vector<AzioneMedia>>{{azione("presenta", std::nullopt)},
                                                                    {azione("chiudi-finestra", std::nullopt)}}) {
    SCOPED_TRACE(chiusura[0].cosa);
    media.esegui({azione("costruisci", 1), azione("costruisci", 2)});
    EXPECT_EQ(righe_del_log().size(), 2u);
    auto aperte = fabbrica.connessioni();
    auto uno = aperte[aperte.size() - 2];
    auto due = aperte.back();
    media.esegui({azione("chiudi-connessione", 1), azione("microfono", 1)});
    EXPECT_TRUE(uno->registro().chiusa);
    EXPECT_EQ(uno->registro().chiamate, std::vector<std::string>{});
    EXPECT_EQ(righe_del_log(), std::vector<std::string>{"chiamata media=senza-connessione cosa=microfono"});
    // A closed connection's late events are not reported.
    uno->stato_ice(StatoIce::Connessa);
    EXPECT_EQ(presi(), std::vector<std::string>{});
    media.esegui(chiusura);
    EXPECT_TRUE(due->registro().chiusa);
    // A new window says what it can show; a window closing says nothing.
    EXPECT_EQ(presi(), chiusura[0].cosa == "presenta" ? std::vector<std::string>{"so-vedere-lo-schermo 0 0"}
                                                       : std::vector<std::string>{});
  }
  media.esegui({azione("costruisci", 3)});
  media.chiudi_tutto();
  EXPECT_TRUE(fabbrica.connessioni().back()->registro().chiusa);
}

// Why it could not open is kept for the window, which shows the call's end until it goes, and
// forgotten by the next window.
TEST_F(MediaDellaFinestra, AConnectionThatCannotOpenIsReportedMissingAndWhyIsKeptForTheWindow) {
  using M = chiamate::MancanzeDellaChiamata;
  fabbrica.rifiuta(true);
  media.esegui({azione("costruisci"), azione("offri", 7, 2)});
  EXPECT_EQ(presi(), std::vector<std::string>{"connessione-mancata 7 0"});
  const auto log_scritto = righe_del_log();
  ASSERT_EQ(log_scritto.size(), 2u);
  EXPECT_TRUE(log_scritto[0].starts_with("chiamata media=non-aperta conn=7 (")) << log_scritto[0];
  EXPECT_EQ(log_scritto[1], "chiamata media=senza-connessione cosa=offri");
  const M perche{false, false, "connessione finta rifiutata"};
  EXPECT_EQ(media.mancanze(), perche);
  media.esegui({azione("chiudi-finestra")});
  EXPECT_EQ(media.mancanze(), perche);
  media.esegui({azione("presenta")});
  EXPECT_EQ(media.mancanze(), M{});
}

// Whoever answered is not the peer named: a connection never connected has failed, and says first
// that its peer was not verified; one that was is given up as missed, with no restart to meet that answer again; one-to-one or a group's pair alike.
TEST_F(MediaDellaFinestra, APeerWhoseCertificateIsNotTheOneItsDescriptionNamedFailsTheConnectionOrMissesItOnceConnected) {
  const struct {
    std::string_view caso;
    std::vector<StatoIce> prima;
    std::vector<std::string> detti;
  } casi[] = {
      {"never connected", {}, {"pari-non-verificato 7 0", "ice-fallita 7 0"}},
      {"connecting", {StatoIce::Altro}, {"ice-altro 7 0", "pari-non-verificato 7 0", "ice-fallita 7 0"}},
      {"once connected", {StatoIce::Connessa, StatoIce::Disconnessa}, {"ice-connessa 7 0", "ice-disconnessa 7 0", "connessione-mancata 7 0"}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.caso);
    auto stato = costruita();
    for (const StatoIce s : c.prima) stato->stato_ice(s);
    stato->impronta_diversa();
    EXPECT_EQ(presi(), c.detti);
    const auto log_scritto = righe_del_log();
    EXPECT_EQ(std::ranges::count(log_scritto, "chiamata media=impronta-diversa conn=7"), 1);
    media.esegui({azione("chiudi-connessione")});
  }
}

// The connection's media stack stopped, or its DTLS association failed: one never connected has
// failed; one that carried the call is given up as missed, with no restart of ICE, which cannot
// mend it.
TEST_F(MediaDellaFinestra, AConnectionThatCanCarryNothingMoreFailsOrIsMissedOnceConnected) {
  const struct {
    std::string_view caso;
    std::vector<StatoIce> prima;
    bool in_riannodo;
    std::vector<std::string> detti;
  } casi[] = {
      {"never connected", {}, false, {"ice-fallita 7 0"}},
      {"connecting", {StatoIce::Altro}, false, {"ice-altro 7 0", "ice-fallita 7 0"}},
      {"connected", {StatoIce::Connessa}, false, {"ice-connessa 7 0", "connessione-mancata 7 0"}},
      {"once connected", {StatoIce::Connessa, StatoIce::Disconnessa}, false,
       {"ice-connessa 7 0", "ice-disconnessa 7 0", "connessione-mancata 7 0"}},
      // Its restart is not told as failed, which would start another.
      {"once connected, in a restart", {StatoIce::Connessa, StatoIce::Disconnessa}, true, {"connessione-mancata 7 0"}},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.caso);
    auto stato = costruita();
    for (const StatoIce s : c.prima) stato->stato_ice(s);
    if (c.in_riannodo) {
      stato->risposta(std::nullopt);
      auto risposta = azione("rispondi", 7, 11);
      risposta.riannodo = true;
      media.esegui({risposta});
      stato->completa();
      presi();
    }
    stato->guasto();
    EXPECT_EQ(presi(), c.detti);
    EXPECT_EQ(std::ranges::count(righe_del_log(), "chiamata media=guasto conn=7"), 1);
    media.esegui({azione("chiudi-connessione")});
  }
}

// The peer closed its connection: the calls hear of it, and the log says so.
TEST_F(MediaDellaFinestra, APeerThatClosedItsConnectionIsReportedAndLogged) {
  auto stato = costruita();
  stato->stato_ice(StatoIce::Connessa);
  stato->chiusa_dal_pari();
  EXPECT_EQ(presi(), (std::vector<std::string>{"ice-connessa 7 0", "chiusa-dal-pari 7 0"}));
  EXPECT_EQ(std::ranges::count(righe_del_log(), "chiamata media=chiusa-dal-pari conn=7"), 1);
}

AzioneMedia da_costruire(std::uint64_t conn, std::optional<bool> video) {
  auto a = azione("costruisci", conn);
  a.video = video;
  return a;
}

// The camera turns on only on a connection built for a video call, when the camera starts; what
// failed is reported to the calls, and the source that runs is logged. The camera stops with it.
TEST_F(MediaDellaFinestra, TheCameraRunsOnlyOnAVideoConnectionWhenTheCameraStarts) {
  struct Caso {
    std::optional<bool> video;
    bool assente;
    std::vector<std::string> segnali;
    std::vector<std::string> righe;
    // What the connection was asked: nothing of the camera that did not start.
    std::vector<std::string> chiamate;
  };
  const std::vector<std::string> accesa_e_spenta{"accendi-telecamera", "spegni-telecamera"};
  const std::string nessuna = "chiamata media=telecamera conn=7 sorgente=nessuna";
  for (const auto& c : std::vector<Caso>{
           {std::nullopt, false, {"cattura-fallita 7 0"}, {nessuna}, accesa_e_spenta},
           {false, false, {"cattura-fallita 7 0"}, {nessuna}, accesa_e_spenta},
           {true, true, {"cattura-fallita 7 0"}, {"chiamata media=telecamera-non-avviata (nessun dispositivo)", nessuna},
            {"spegni-telecamera"}},
           {true, false, {}, {"chiamata media=telecamera conn=7 sorgente=finta"}, accesa_e_spenta},
       }) {
    SCOPED_TRACE(fmt::format("video={} assente={}", c.video ? (*c.video ? "si" : "no") : "assente", c.assente));
    telecamere.clear();
    telecamera_assente = c.assente;
    media.esegui({da_costruire(7, c.video)});
    righe_del_log();
    auto stato = fabbrica.connessioni().back();
    EXPECT_EQ(stato->registro().opzioni.video, c.video.value_or(false));
    // Only a PC with a camera says it sends one.
    EXPECT_EQ(stato->registro().opzioni.telecamera, c.video.value_or(false) && !c.assente);
    media.esegui({azione("avvia-cattura")});
    EXPECT_EQ(presi(), c.segnali);
    EXPECT_EQ(righe_del_log(), c.righe);
    if (c.segnali.empty()) {
      EXPECT_EQ(stato->registro().telecamera_mandata, telecamere.at(0).lock());
    } else {
      EXPECT_EQ(stato->registro().telecamera_mandata, nullptr);
    }
    media.esegui({azione("ferma-cattura")});
    EXPECT_EQ(stato->registro().telecamera_mandata, nullptr);
    EXPECT_EQ(stato->registro().chiamate, c.chiamate);
    for (const auto& t : telecamere) EXPECT_TRUE(t.expired());
  }
}

// A PC whose camera turns on only once the connection was described, plugged in during the call:
// the calls hear that the peer must learn of it, and the window no longer says it lacks one.
TEST_F(MediaDellaFinestra, ACameraFoundAfterTheConnectionWasDescribedAsksForARenegotiation) {
  using M = chiamate::MancanzeDellaChiamata;
  telecamera_assente = true;
  media.esegui({da_costruire(7, true), azione("offri", 7, 1), azione("avvia-cattura")});
  auto stato = fabbrica.connessioni().back();
  EXPECT_FALSE(stato->registro().opzioni.telecamera);
  EXPECT_EQ(presi(), std::vector<std::string>{"cattura-fallita 7 0"});
  EXPECT_EQ(media.mancanze(), (M{false, true, {}}));
  telecamera_assente = false;
  media.esegui({azione("ferma-cattura"), azione("avvia-cattura")});
  EXPECT_EQ(presi(), std::vector<std::string>{"telecamera-aggiunta 7 0"});
  EXPECT_EQ(stato->registro().telecamera_mandata, telecamere.at(0).lock());
  EXPECT_EQ(media.mancanze(), M{});
  // Once said to send, turned off and on it needs nothing more.
  media.esegui({azione("ferma-cattura"), azione("avvia-cattura")});
  EXPECT_EQ(presi(), std::vector<std::string>{});
}

// What the PC lacks is kept for the window from the connection that found it to the window's end:
// a video call's camera that did not start, a connection without the session's sound.
TEST_F(MediaDellaFinestra, WhatThePcLacksIsKeptForTheWindowUntilItGoes) {
  using M = chiamate::MancanzeDellaChiamata;
  costruita();
  EXPECT_EQ(media.mancanze(), M{});
  telecamera_assente = true;
  media.esegui({da_costruire(8, true), azione("avvia-cattura", 8)});
  EXPECT_EQ(media.mancanze(), (M{false, true, {}}));
  media.chiudi_tutto();
  EXPECT_EQ(media.mancanze(), M{});
  righe_del_log();

  // A tone in place of the session's sound is no sound server either.
  chiamate::MediaDellaFinestra col_tono{{fabbrica.apri(), webrtc::Suono::Tono, {"127.0.0.1"}, {}, {}, {}, {}, {}}, rapporti()};
  col_tono.esegui({azione("costruisci")});
  EXPECT_EQ(col_tono.mancanze(), (M{true, false, {}}));
  const auto righe = righe_del_log();
  EXPECT_NE(std::ranges::find(righe, "chiamata media=senza-suono-del-sistema conn=7"), righe.end());
}

// A call of the system's sound asks its sound server once, before its first connection, and
// builds nothing until the answer is in; its connections then open with that answer and play what
// they were asked meanwhile, one closed meanwhile is never built, and the next call asks again.
TEST_F(MediaDellaFinestra, ACallAsksItsSoundServerOnceAndItsConnectionsWaitForTheAnswer) {
  using M = chiamate::MancanzeDellaChiamata;
  std::vector<std::function<void(bool)>> domande;
  chiamate::MediaDellaFinestra col_suono{{fabbrica.apri(), webrtc::Suono::DelSistema, {"127.0.0.1"}, {}, {}, {}, {},
                                          [&](std::function<void(bool)> risposto) { domande.push_back(std::move(risposto)); }},
                                         rapporti()};
  diretta = true;
  for (const bool risponde : {false, true}) {
    SCOPED_TRACE(risponde ? "risponde" : "non risponde");
    const auto aperte = fabbrica.connessioni().size();
    col_suono.esegui({azione("presenta", std::nullopt), azione("costruisci", 1), azione("offri", 1, 2),
                      azione("costruisci", 2), azione("costruisci", 3), azione("chiudi-connessione", 3)});
    col_suono.esegui({azione("microfono", 2)});
    ASSERT_EQ(domande.size(), 1u);
    EXPECT_EQ(fabbrica.connessioni().size(), aperte);
    EXPECT_EQ(righe_del_log(), (std::vector<std::string>{"chiamata media=attende-il-suono conn=1",
                                                         "chiamata media=attende-il-suono conn=2",
                                                         "chiamata media=attende-il-suono conn=3"}));
    // Woken before the answer, it still waits.
    col_suono.esegui({});
    EXPECT_EQ(fabbrica.connessioni().size(), aperte);
    std::exchange(domande, {}).front()(risponde);
    col_suono.esegui({});
    const auto connessioni = fabbrica.connessioni();
    ASSERT_EQ(connessioni.size(), aperte + 2);
    for (std::size_t i = aperte; i < connessioni.size(); ++i) {
      EXPECT_EQ(connessioni[i]->registro().opzioni.server_del_suono, risponde);
    }
    EXPECT_EQ(connessioni[aperte]->registro().chiamate, std::vector<std::string>{"crea-offerta"});
    EXPECT_EQ(connessioni[aperte + 1]->registro().chiamate, std::vector<std::string>{"microfono"});
    EXPECT_EQ(col_suono.mancanze(), (M{!risponde, false, {}}));
    col_suono.esegui({azione("costruisci", 4)});
    EXPECT_EQ(fabbrica.connessioni().size(), aperte + 3);
    EXPECT_TRUE(domande.empty());
    righe_del_log();
  }
}

// The connections of a group video call send one capture of the camera, started for the first and
// stopped after the last, whether it stops sending or closes.
TEST_F(MediaDellaFinestra, TheConnectionsOfAVideoCallShareOneCameraUntilTheLastLetsItGo) {
  media.esegui({da_costruire(1, true), da_costruire(2, true), da_costruire(3, true), azione("avvia-cattura", 1),
                azione("avvia-cattura", 2), azione("avvia-cattura", 3)});
  ASSERT_EQ(telecamere.size(), 1u);
  const auto aperte = fabbrica.connessioni();
  for (const auto& c : aperte) EXPECT_EQ(c->registro().telecamera_mandata, telecamere[0].lock());
  media.esegui({azione("ferma-cattura", 1), azione("chiudi-connessione", 2)});
  EXPECT_EQ(aperte[0]->registro().telecamera_mandata, nullptr);
  EXPECT_EQ(aperte[2]->registro().telecamera_mandata, telecamere[0].lock());
  EXPECT_FALSE(telecamere[0].expired());
  media.esegui({azione("chiudi-connessione", 3)});
  EXPECT_TRUE(telecamere[0].expired());
  // Started again for the next that asks.
  media.esegui({azione("avvia-cattura", 1)});
  ASSERT_EQ(telecamere.size(), 2u);
  EXPECT_EQ(aperte[0]->registro().telecamera_mandata, telecamere[1].lock());
}

// Every connection that sends the camera hears that it failed, and goes on without it.
TEST_F(MediaDellaFinestra, ACameraThatFailsWhileItRunsIsReportedOnEachConnectionThatSendsItAndTheyGoOn) {
  media.esegui({da_costruire(7, true), da_costruire(8, true), da_costruire(9, true), azione("avvia-cattura", 7),
                azione("avvia-cattura", 8)});
  righe_del_log();
  fine_della_telecamera();
  auto detti = presi();
  auto righe = righe_del_log();
  std::ranges::sort(detti);
  std::ranges::sort(righe);
  EXPECT_EQ(detti, (std::vector<std::string>{"cattura-fallita 7 0", "cattura-fallita 8 0"}));
  EXPECT_EQ(righe, (std::vector<std::string>{"chiamata media=telecamera-guasta conn=7", "chiamata media=telecamera-guasta conn=8"}));
  for (const auto& c : fabbrica.connessioni()) EXPECT_FALSE(c->registro().chiusa);
}

TEST_F(MediaDellaFinestra, AVideoConnectionWaitingForARelayIsBuiltForVideoOnceItMay) {
  server.reset();
  media.esegui({da_costruire(7, true), azione("avvia-cattura")});
  EXPECT_TRUE(fabbrica.connessioni().empty());
  server = webrtc::ConfigurazioneIce{{"turn:127.0.0.1:3478?transport=udp"}, "u", "c", 0};
  media.esegui({});
  ASSERT_EQ(fabbrica.connessioni().size(), 1u);
  const auto registro = fabbrica.connessioni().back()->registro();
  EXPECT_TRUE(registro.opzioni.video);
  EXPECT_EQ(registro.telecamera_mandata, telecamere.at(0).lock());
}

TEST_F(MediaDellaFinestra, TheWindowsOwnConcernsAndTheCamerasTrackAndSideDoNothing) {
  auto stato = costruita();
  for (const std::string cosa : {"audio", "velo", "risposto-altrove", "rifiutato-altrove", "traccia-video", "gira-telecamera"}) {
    media.esegui({azione(cosa)});
  }
  EXPECT_EQ(presi(), std::vector<std::string>{});
  EXPECT_EQ(righe_del_log(), std::vector<std::string>{});
  EXPECT_EQ(stato->registro().chiamate, std::vector<std::string>{});
  media.esegui({azione("Offri")});
  EXPECT_EQ(righe_del_log(), std::vector<std::string>{"chiamata media=azione-ignota cosa=Offri"});
}

TEST_F(MediaDellaFinestra, EachPresentedWindowSaysItCanShowThePeersScreen) {
  media.esegui({azione("presenta", std::nullopt)});
  std::lock_guard l(m);
  ASSERT_EQ(segnali, std::vector<std::string>{"so-vedere-lo-schermo 0 0"});
  EXPECT_TRUE(grezzi.back().ok);
}

TEST_F(MediaDellaFinestra, OurScreenIsCapturedOnlyWhenTheGuardAllowsIt) {
  struct Caso {
    bool consentita;
    bool guasta;
    std::string segnale;
    std::size_t catture;
  };
  for (const auto& c : std::vector<Caso>{{false, false, "schermo-negato 0 0", 0},
                                         {true, true, "schermo-negato 0 0", 0},
                                         {true, false, "schermo-pronto 0 0", 1}}) {
    SCOPED_TRACE(fmt::format("consentita={} guasta={}", c.consentita, c.guasta));
    consentita = c.consentita;
    cattura_guasta = c.guasta;
    catture.clear();
    media.esegui({azione("chiedi-schermo", std::nullopt)});
    EXPECT_EQ(presi(), std::vector<std::string>{c.segnale});
    EXPECT_EQ(catture.size(), c.catture);
    media.esegui({azione("ferma-cattura-schermo", std::nullopt)});
    righe_del_log();
  }
  // Asked again while one runs, the share goes on with it, whatever the guard says now.
  catture.clear();
  consentita = true;
  media.esegui({azione("chiedi-schermo", std::nullopt)});
  consentita = false;
  media.esegui({azione("chiedi-schermo", std::nullopt)});
  EXPECT_EQ(presi(), (std::vector<std::string>{"schermo-pronto 0 0", "schermo-pronto 0 0"}));
  EXPECT_EQ(catture.size(), 1u);
}

TEST_F(MediaDellaFinestra, OurScreenGoesOutOnItsConnectionUntilItIsTakenOffAndTheCaptureStops) {
  auto stato = costruita();
  media.esegui({azione("chiedi-schermo", std::nullopt), azione("aggiungi-schermo", 7, 9)});
  ASSERT_EQ(catture.size(), 1u);
  const auto cattura = catture[0].lock();
  EXPECT_EQ(stato->registro().cattura_mandata, cattura);
  EXPECT_EQ(stato->completa(), 1u);
  const auto segnali_presi = presi();
  ASSERT_EQ(segnali_presi.size(), 2u);
  EXPECT_EQ(segnali_presi[0], "schermo-pronto 0 0");
  EXPECT_TRUE(segnali_presi[1].starts_with("offerta-schermo-pronta 7 9 v=0")) << segnali_presi[1];
  EXPECT_TRUE(segnali_presi[1].ends_with("a=rtpmap:96 VP8/90000\r\n mid=video2")) << segnali_presi[1];

  // Taken off, or its offer withdrawn, it sends nothing; sent again, the same capture.
  for (const std::string via : {"togli-schermo", "annulla-offerta"}) {
    media.esegui({azione(via)});
    EXPECT_EQ(stato->registro().cattura_mandata, nullptr) << via;
    media.esegui({azione("manda-schermo")});
    EXPECT_EQ(stato->registro().cattura_mandata, cattura) << via;
  }
  // The capture stopped: nothing but the test holds it any more.
  media.esegui({azione("ferma-cattura-schermo", std::nullopt)});
  EXPECT_EQ(stato->registro().cattura_mandata, nullptr);
  EXPECT_EQ(cattura.use_count(), 1);
  EXPECT_EQ(stato->registro().chiamate,
            (std::vector<std::string>{"aggiungi-schermo", "togli-schermo", "manda-schermo", "ritira-offerta", "manda-schermo",
                                      "togli-schermo"}));

  // A renegotiation after the capture stopped fails as an offer that could not be made.
  media.esegui({azione("aggiungi-schermo", 7, 10)});
  EXPECT_EQ(presi(), std::vector<std::string>{"offerta-schermo-pronta 7 10"});
  EXPECT_EQ(stato->registro().chiamate.back(), "togli-schermo");
}

TEST_F(MediaDellaFinestra, ACaptureThatEndsOfItsOwnAccordIsReportedFinished) {
  media.esegui({azione("chiedi-schermo", std::nullopt)});
  presi();
  fine_della_cattura();
  EXPECT_EQ(presi(), std::vector<std::string>{"schermo-finito 0 0"});
}

TEST_F(MediaDellaFinestra, ThePeersScreenIsReportedAsItArrivesAndShownInTheCallWindowUntilHidden) {
  auto stato = costruita();
  stato->traccia_schermo("video2");
  stato->primo_fotogramma();
  EXPECT_EQ(presi(), (std::vector<std::string>{"video-remoto 7 0", "traccia-schermo 7 0 mid=video2", "primo-fotogramma 7 0"}));
  media.esegui({azione("mostra-schermo-remoto")});
  EXPECT_EQ(stato->registro().schermo_remoto_in, std::optional<ManigliaNativa>{0x2a00007});
  media.esegui({azione("nascondi-schermo-remoto")});
  EXPECT_EQ(stato->registro().schermo_remoto_in, std::nullopt);
}

// In a group call each peer's screen has a place of its own among those shown, given again to
// all of them whenever their number changes.
TEST_F(MediaDellaFinestra, EachPeersScreenShownHasItsOwnPlaceAmongThoseShown) {
  media.esegui({azione("costruisci", 1), azione("costruisci", 2), azione("costruisci", 3)});
  const auto aperte = fabbrica.connessioni();
  const auto posti = [&] {
    std::vector<std::optional<webrtc::PostoDelloSchermo>> out;
    for (const auto& c : aperte) out.push_back(c->registro().posto_dello_schermo);
    return out;
  };
  using P = webrtc::PostoDelloSchermo;
  const std::optional<P> nessuno;
  struct Passo {
    AzioneMedia azione;
    std::vector<std::optional<P>> posti;
  };
  for (const auto& passo : std::vector<Passo>{
           {azione("mostra-schermo-remoto", 1), {P{0, 1}, nessuno, nessuno}},
           {azione("mostra-schermo-remoto", 2), {P{0, 2}, P{1, 2}, nessuno}},
           {azione("mostra-schermo-remoto", 3), {P{0, 3}, P{1, 3}, P{2, 3}}},
           {azione("mostra-schermo-remoto", 2), {P{0, 3}, P{1, 3}, P{2, 3}}},
           {azione("nascondi-schermo-remoto", 1), {nessuno, P{0, 2}, P{1, 2}}},
           {azione("mostra-schermo-remoto", 1), {P{2, 3}, P{0, 3}, P{1, 3}}},
           // The closed one keeps what it was last told.
           {azione("chiudi-connessione", 2), {P{1, 2}, P{0, 3}, P{0, 2}}},
       }) {
    SCOPED_TRACE(passo.azione.cosa + " " + std::to_string(*passo.azione.conn));
    media.esegui({passo.azione});
    EXPECT_EQ(posti(), passo.posti);
  }
  for (const auto& c : aperte) {
    if (!c->registro().chiusa) {
      EXPECT_EQ(c->registro().schermo_remoto_in, std::optional<ManigliaNativa>{0x2a00007});
    }
  }
}

// A peer's camera takes a place of its own among the pictures shown from the moment it arrives,
// beside the screens, until its connection ends.
TEST_F(MediaDellaFinestra, APeersCameraHasItsOwnPlaceBesideTheScreensFromItsArrival) {
  media.esegui({da_costruire(1, true), da_costruire(2, true)});
  const auto aperte = fabbrica.connessioni();
  ASSERT_EQ(aperte.size(), 2u);
  using P = webrtc::PostoDelloSchermo;
  const std::optional<P> nessuno;
  // Per connection, its screen's place and its camera's.
  using Posti = std::vector<std::pair<std::optional<P>, std::optional<P>>>;
  const auto posti = [&] {
    Posti out;
    for (const auto& c : aperte) out.emplace_back(c->registro().posto_dello_schermo, c->registro().posto_della_telecamera);
    return out;
  };
  struct Passo {
    std::string nome;
    std::function<void()> fai;
    Posti posti;
  };
  for (const auto& passo : std::vector<Passo>{
           {"screen 1", [&] { media.esegui({azione("mostra-schermo-remoto", 1)}); }, {{P{0, 1}, nessuno}, {nessuno, nessuno}}},
           {"camera 2", [&] { aperte[1]->telecamera_remota(); }, {{P{0, 2}, nessuno}, {nessuno, P{1, 2}}}},
           {"camera 1", [&] { aperte[0]->telecamera_remota(); }, {{P{0, 3}, P{2, 3}}, {nessuno, P{1, 3}}}},
           {"screen 1 hidden", [&] { media.esegui({azione("nascondi-schermo-remoto", 1)}); },
            {{nessuno, P{1, 2}}, {nessuno, P{0, 2}}}},
           // The closed one keeps what it was last told.
           {"2 closed", [&] { media.esegui({azione("chiudi-connessione", 2)}); }, {{nessuno, P{0, 1}}, {nessuno, P{0, 2}}}},
       }) {
    SCOPED_TRACE(passo.nome);
    passo.fai();
    EXPECT_EQ(posti(), passo.posti);
  }
  EXPECT_EQ(aperte[0]->registro().telecamera_remota_in, std::optional<ManigliaNativa>{0x2a00007});
  EXPECT_EQ(presi(), (std::vector<std::string>{"video-remoto 2 0", "video-remoto 1 0"}));
}

}  // namespace
}  // namespace qv::desktop::test
