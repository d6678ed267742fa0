// Two desktops in one process, each with its call cell, router, call-window thread on the
// headless shell and webrtcbin media stack, their call signals carried to each other as the
// engine delivers them: a call placed by one and answered by the other connects through the
// test service's TURN server, relays only, with sound both ways, and the hang-up frees both; with
// a credential the TURN server refuses, the call never connects and ends as failed; so does a call
// whose answer names another certificate than the one its peer's connection shows, and one whose
// peers never show their certificates, neither ever shown in progress and each filed as a call
// that did not connect. A side whose account has "passa dal server" on keeps to the relay with a
// live contact. A video call placed or answered from a PC without a camera does not say it sends
// video and carries no picture of it, and its window says so; a camera that comes during the call
// is offered to the peer, and reaches it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "chiamate/ambiente_desktop.hpp"
#include "chiamate/cella_della_maglia.hpp"
#include "chiamate/chiamate.hpp"
#include "chiamate/deposito_server_ice.hpp"
#include "chiamate/finestre_della_chiamata.hpp"
#include "chiamate/legami_della_finestra.hpp"
#include "chiamate/router.hpp"
#include "nucleo/nucleo_sul_servizio.hpp"
#include "qv/client/eventi/eventi.hpp"
#include "qv/client/facciata/riservatezza.hpp"
#include "qv/esecuzione/orologio_virtuale.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/servizio/cliente.hpp"
#include "sistema/guscio/senza_testa.hpp"
#include "sistema/webrtc/connessione_gst.hpp"
#include "sistema/webrtc/ice_di_prova.hpp"
#include "sistema/webrtc/sezioni_video.hpp"
#include "chiamate/schermo_di_prova.hpp"
#include "strumenti.hpp"

namespace qv::desktop::test {
namespace {

using namespace std::chrono_literals;
using Orologio = std::chrono::steady_clock;

// Generous, for a machine loaded by a whole build; every wait ends once its condition holds.
constexpr auto kAttesa = 90s;

// The cells' timers run their time, unless the test ends first.
struct Tempo {
  std::mutex m;
  std::condition_variable cv;
  bool finito = false;  // under m
  void dormi(esecuzione::Durata d) {
    std::unique_lock l(m);
    cv.wait_for(l, d, [&] { return finito; });
  }
  void ferma() {
    std::lock_guard l(m);
    finito = true;
    cv.notify_all();
  }
};

// The signals one desktop sends, in order, until the test ends.
struct Coda {
  std::mutex m;
  std::condition_variable cv;
  std::deque<chiamate::SegnaleInUscita> voci;  // under m
  bool chiusa = false;                         // under m
  void metti(chiamate::SegnaleInUscita s) {
    std::lock_guard l(m);
    if (!chiusa) voci.push_back(std::move(s));
    cv.notify_all();
  }
  std::optional<chiamate::SegnaleInUscita> prendi() {
    std::unique_lock l(m);
    cv.wait(l, [&] { return chiusa || !voci.empty(); });
    if (voci.empty()) return std::nullopt;
    auto s = std::move(voci.front());
    voci.pop_front();
    return s;
  }
  void chiudi() {
    std::lock_guard l(m);
    chiusa = true;
    cv.notify_all();
  }
};

// What a desktop showed and logged. Shared with its ties, so that a late step of its cell
// (a timer's) still finds it.
struct Diario {
  std::mutex m;
  std::condition_variable cv;
  chiamata::CallView vista;                        // under m: the last one emitted
  std::vector<std::string> avanzamenti;            // under m: each progress the views showed, in turn
  std::optional<chiamata::evento::Misure> misure;  // under m: the last counters
  std::vector<std::string> log;                    // under m
  std::vector<protocol::FineChiamata> archiviate;  // under m: the records filed for the call log
  std::vector<std::string> candidati;              // under m: what its connections gathered, as reported

  template <class F>
  void nota(F f) {
    std::lock_guard l(m);
    f();
    cv.notify_all();
  }
  void scrivi(std::string riga) {
    nota([&] { log.push_back(std::move(riga)); });
  }
  template <class P>
  auto vale(P condizione) {
    std::lock_guard l(m);
    return condizione();
  }
  std::string testo() {
    std::lock_guard l(m);
    std::string out;
    for (const auto& riga : log) out += riga + "\n";
    return out;
  }
};

struct Desktop {
  std::string nome;
  std::shared_ptr<Tempo> tempo;
  // The account the ICE policy reads; none reads as relays only.
  std::shared_ptr<Nucleo> conto;
  guscio::GuscioSenzaTesta guscio{[](guscio::RichiestaDellaPagina) {}};
  std::shared_ptr<Coda> coda = std::make_shared<Coda>();
  std::shared_ptr<chiamate::CanaleDellaFinestra> canale = std::make_shared<chiamate::CanaleDellaFinestra>();
  std::shared_ptr<Diario> diario = std::make_shared<Diario>();
  // What becomes of the payload of each signal of this desktop's on its way; it arrives as it
  // left when unset.
  std::function<std::string(const chiamata::effetto::Segnale&)> in_viaggio;
  // Which of its signals are lost on the way; none when unset.
  std::function<bool(const chiamata::effetto::Segnale&)> perso;

  std::shared_ptr<Chiamate> chiamate;
  std::unique_ptr<chiamate::MediaDellaFinestra> media;
  std::atomic<bool> finestre_finite{false};
  std::thread finestre;
  std::thread segnali;

  Desktop(std::string n, std::shared_ptr<Tempo> t, webrtc::ConfigurazioneIce server, std::shared_ptr<Nucleo> il_conto,
          std::function<OrigineDellaTelecamera()> telecamera)
      : nome(std::move(n)), tempo(std::move(t)), conto(std::move(il_conto)) {
    auto desktop = std::make_shared<chiamate::AmbienteDesktop>();
    auto& c = desktop->collegamenti;
    c.ora_unix_ms = [] {
      return static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    };
    c.ora_di_parete_ms = c.ora_unix_ms;
    c.coda_dei_segnali = [q = coda](chiamate::SegnaleInUscita s) { q->metti(std::move(s)); };
    c.canale_della_finestra = [k = canale](std::vector<chiamata::AzioneMedia> azioni) { k->manda(std::move(azioni)); };
    c.tieni_sveglio = [](bool) {};
    c.emetti_vista = [d = diario, k = canale](const chiamata::CallView& v) {
      d->nota([&] {
        d->vista = v;
        if (d->avanzamenti.empty() || d->avanzamenti.back() != v.avanzamento) d->avanzamenti.push_back(v.avanzamento);
      });
      k->manda(chiamate::Sveglia{});
    };
    c.log_line = [d = diario](std::string riga) { d->scrivi(std::move(riga)); };
    c.dispositivi = [] { return std::optional<DispositiviAttivi>(DispositiviAttivi{true, 0}); };
    c.dimentica_proposta = [] {};
    c.archivia_chiamata = [d = diario](std::string, protocol::FineChiamata fine) {
      d->nota([&] { d->archiviate.push_back(std::move(fine)); });
    };
    c.rinfresca_server_ice = [] {};
    c.server_ice_per_chiamata = [](std::uint64_t, std::function<void(std::optional<chiamata::ServerIceNoti>)> f) {
      f(std::nullopt);
    };
    const auto dormi = [t = tempo](esecuzione::Durata d) { t->dormi(d); };
    auto cella = chiamate::CellaDellaChiamata::create(chiamate::host_of_the_call(desktop), dormi);
    // One-to-one calls only: the mesh stays idle, and the window is given its servers below.
    chiamate = std::make_shared<Chiamate>(build_chiamate(std::move(cella),
                                                         chiamate::CellaDellaMaglia::create(chiamate::host_of_the_mesh(desktop), dormi),
                                                         std::make_shared<chiamate::DepositoServerIce>(),
                                                         std::make_shared<chiamate::FinestraCorrente>()));

    auto rapporti = chiamate::reports_to_the_calls(
        [this] { return chiamate.get(); }, [n = conto.get()] { return n; },
        [d = diario](std::string riga) { d->scrivi(std::move(riga)); },
        [server = std::move(server)](std::uint64_t) { return std::optional<webrtc::ConfigurazioneIce>(server); });
    rapporti.misure = [d = diario, instrada = std::move(rapporti.misure)](chiamata::evento::Misure x) {
      d->nota([&] { d->misure = x; });
      instrada(x);
    };
    rapporti.segnale = [d = diario, instrada = std::move(rapporti.segnale)](chiamate::SegnaleDellaFinestra x) {
      if (x.cosa == "candidato-locale" && x.testo) d->nota([&] { d->candidati.push_back(*x.testo); });
      instrada(std::move(x));
    };
    media = std::make_unique<chiamate::MediaDellaFinestra>(
        chiamate::OpzioniDeiMedia{webrtc::apri_connessione_gst, webrtc::Suono::Tono, {"127.0.0.1"}, {}, {},
                                  [telecamera](std::function<void()> finita) {
                                    return avvia_telecamera(telecamera(), std::move(finita));
                                  },
                                  [telecamera] { return scegli_la_telecamera(telecamera()).has_value(); },
                                  {}},
        std::move(rapporti));
  }

  // Starts the threads once both desktops exist: the window thread, and the carrier of this
  // one's signals to the other as its engine would deliver them.
  void avvia(Desktop& altro) {
    finestre = std::thread([this] {
      const chiamate::CompagniDellaFinestra compagni{[d = diario](std::string riga) { d->scrivi(std::move(riga)); },
                                                     media.get(), {}, [t = tempo](esecuzione::Durata d) { t->dormi(d); }};
      SchermoDiProva schermo(guscio, *chiamate->finestra);
      chiamate::gestisci_finestre_della_chiamata(schermo.schermo, canale, compagni);
      finestre_finite = true;
    });
    segnali = std::thread([this, &altro] {
      chiamate::NucleoDelleChiamate nucleo;
      nucleo.conversazione = [](std::string_view peer) {
        return std::optional(chiamate::NucleoDelleChiamate::Conversazione{"chiave-" + std::string(peer), true, false});
      };
      nucleo.log_line = [d = altro.diario](std::string riga) { d->scrivi(std::move(riga)); };
      while (auto s = coda->prendi()) {
        // Each desktop is its account's one device, "1": what is meant for the peer's other
        // devices, or for this account's, reaches nobody.
        const auto& sg = s->segnale;
        const bool al_dispositivo = sg.destinatario == chiamata::Destinatario::Tutti || sg.dispositivo.empty() ||
                                    (sg.destinatario == chiamata::Destinatario::Solo) == (sg.dispositivo == "1");
        if (al_dispositivo && sg.chiave_invio == "chiave-" + altro.nome && !(perso && perso(sg))) {
          const client::ClientEvent evento{
              client::eventi::CallSignal{nome, sg.call_id, sg.tipo, in_viaggio ? in_viaggio(sg) : sg.payload, "1"}};
          chiamate::handle_incoming_call_events(*altro.chiamate, nucleo, std::span(&evento, 1));
        }
        if (s->ricevuta) {
          chiamate::step_one_to_one_call(*chiamate->chiamata, chiamata::evento::RicevutaDelSegnale{*s->ricevuta, true});
        }
      }
    });
  }

  void ferma_i_segnali() {
    coda->chiudi();
    if (segnali.joinable()) segnali.join();
  }
};

OrigineDellaTelecamera con_la_telecamera() { return {.di_prova = true}; }
OrigineDellaTelecamera senza_telecamera() {
  return {.di_prova = false, .dispositivi = std::filesystem::temp_directory_path() / "nessun-dispositivo"};
}

// How the two desktops start: the names they know each other by, and the accounts their ICE
// policies read.
struct Avvio {
  std::string ada = "ada";
  std::string bruno = "bruno";
  std::shared_ptr<Nucleo> nucleo_di_ada;
  std::shared_ptr<Nucleo> nucleo_di_bruno;
  // Where each looks for its camera, each time it does: the test picture, unless a test says otherwise.
  std::function<OrigineDellaTelecamera()> telecamera_di_ada = con_la_telecamera;
  std::function<OrigineDellaTelecamera()> telecamera_di_bruno = con_la_telecamera;
};

struct ChiamataTraDueDesktop : ::testing::Test {
  servizio::Servizio servizio{servizio_con_turn()};
  servizio::prova::AccountDiProva ada_account{"ada"};
  servizio::prova::AccountDiProva bruno_account{"bruno"};
  std::shared_ptr<Tempo> tempo;
  webrtc::ConfigurazioneIce ice_di_ada;
  webrtc::ConfigurazioneIce ice_di_bruno;
  std::unique_ptr<Desktop> ada;
  std::unique_ptr<Desktop> bruno;

  ChiamataTraDueDesktop() {
    ada_account.registra(servizio.stato());
    bruno_account.registra(servizio.stato());
  }

  // Both desktops, each with the ICE servers the service issues its account now.
  void avvia(Avvio avvio = {}) {
    tempo = std::make_shared<Tempo>();
    ice_di_ada = ice_del_servizio(servizio, ada_account);
    ice_di_bruno = ice_del_servizio(servizio, bruno_account);
    ada = std::make_unique<Desktop>(avvio.ada, tempo, ice_di_ada, std::move(avvio.nucleo_di_ada),
                                    std::move(avvio.telecamera_di_ada));
    bruno = std::make_unique<Desktop>(avvio.bruno, tempo, ice_di_bruno, std::move(avvio.nucleo_di_bruno),
                                      std::move(avvio.telecamera_di_bruno));
    ada->avvia(*bruno);
    bruno->avvia(*ada);
  }

  void controllo(const std::string& percorso) {
    servizio::prova::Cliente http(servizio.ca_pem(), servizio.porta());
    ASSERT_EQ(http.chiedi("POST", percorso).stato, 200u) << percorso;
  }

  // On a failure, what each side gathered and what the TURN server made of it.
  void TearDown() override {
    if (HasFailure() && ada) {
      for (Desktop* d : {ada.get(), bruno.get()}) {
        std::string righe;
        for (const auto& c : d->diario->vale([&] { return d->diario->candidati; })) righe += "  " + c + "\n";
        std::cout << d->nome << ", i candidati raccolti:\n" << righe;
      }
    }
    tell_the_turn_log_if_failed(servizio);
  }

  ~ChiamataTraDueDesktop() override { ferma_i_desktop(); }

  void ferma_i_desktop() {
    if (!ada) return;
    ada->ferma_i_segnali();
    bruno->ferma_i_segnali();
    for (Desktop* d : {ada.get(), bruno.get()}) d->canale->chiudi();
    // The window threads' last window work waits on this, the shells' UI thread.
    fino_a([&] { return ada->finestre_finite && bruno->finestre_finite; });
    for (Desktop* d : {ada.get(), bruno.get()}) {
      if (d->finestre.joinable()) d->finestre.join();
      d->media.reset();
    }
    ada.reset();
    bruno.reset();
    // The timers still asleep wake to find their cells gone.
    tempo->ferma();
  }

  // Turns both shells' UI loops until the condition holds.
  bool fino_a(const std::function<bool()>& condizione) {
    const auto limite = Orologio::now() + kAttesa;
    while (Orologio::now() < limite) {
      ada->guscio.gira();
      bruno->guscio.gira();
      if (condizione()) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  // As fino_a, but a call that has ended on either side leaves nothing more to wait for: whether
  // the condition holds.
  bool in_chiamata_fino_a(const std::function<bool()>& condizione) {
    const auto finita = [](Desktop& d) {
      return d.diario->vale([&] { return d.diario->vista.fase == "libera" && d.diario->vista.ultima_fine.has_value(); });
    };
    fino_a([&] { return condizione() || finita(*ada) || finita(*bruno); });
    return condizione();
  }

  // Both call windows in sight, Ada places a video call and Bruno answers it with his camera.
  void video_call_answered_with_the_camera() {
    for (Desktop* d : {ada.get(), bruno.get()}) chiamate::instrada_alla_chiamata(*d->chiamate, chiamata::evento::DietroDavanti{true});
    chiamate::instrada_alla_chiamata(*ada->chiamate, chiamata::evento::Chiama{"C-1", "bruno", "chiave-bruno", true, false, true});
    Diario& b = *bruno->diario;
    ASSERT_TRUE(fino_a([&] { return b.vale([&] { return b.vista.fase == "in-arrivo"; }); })) << b.testo();
    chiamate::instrada_alla_chiamata(*bruno->chiamate, chiamata::evento::Rispondi{true});
  }

  // Ada calls Bruno and he answers; then each side waits until the call has ended and been filed.
  void call_answered_until_filed() {
    chiamate::instrada_alla_chiamata(*ada->chiamate, chiamata::evento::Chiama{"C-1", "bruno", "chiave-bruno", true, false, false});
    Diario& b = *bruno->diario;
    ASSERT_TRUE(fino_a([&] { return b.vale([&] { return b.vista.fase == "in-arrivo"; }); })) << b.testo();
    chiamate::instrada_alla_chiamata(*bruno->chiamate, chiamata::evento::Rispondi{false});
    const auto finita = [](Diario& x) { return x.vista.fase == "libera" && x.vista.ultima_fine.has_value() && !x.archiviate.empty(); };
    for (Desktop* d : {ada.get(), bruno.get()}) {
      Diario& x = *d->diario;
      ASSERT_TRUE(fino_a([&] { return x.vale([&] { return finita(x); }); })) << d->nome << "\n" << x.testo();
    }
  }
};

bool sound_both_ways(Diario& d, std::uint64_t pacchetti) {
  return d.vale([&] { return d.misure && d.misure->rtp_in >= pacchetti && d.misure->rtp_out >= pacchetti; });
}

TEST_F(ChiamataTraDueDesktop, ACallAnsweredConnectsThroughTheRelayWithSoundBothWaysAndTheHangUpFreesBoth) {
  avvia();
  chiamate::instrada_alla_chiamata(*ada->chiamate, chiamata::evento::Chiama{"C-1", "bruno", "chiave-bruno", true, false, false});
  Diario& a = *ada->diario;
  Diario& b = *bruno->diario;
  ASSERT_TRUE(fino_a([&] { return b.vale([&] { return b.vista.fase == "in-arrivo"; }); })) << b.testo();
  chiamate::instrada_alla_chiamata(*bruno->chiamate, chiamata::evento::Rispondi{false});
  for (Desktop* d : {ada.get(), bruno.get()}) {
    Diario& x = *d->diario;
    ASSERT_TRUE(in_chiamata_fino_a([&] { return x.vale([&] { return x.vista.avanzamento == "connessa"; }); })) << d->nome << "\n" << x.testo() << "\n" << (d == ada.get() ? b : a).testo();
    EXPECT_TRUE(d->guscio.esiste("chiamata-1"));
  }
  for (Desktop* d : {ada.get(), bruno.get()}) {
    EXPECT_TRUE(in_chiamata_fino_a([&] { return sound_both_ways(*d->diario, 25); })) << d->nome << "\n" << d->diario->testo();
  }
  chiamate::instrada_alla_chiamata(*ada->chiamate, chiamata::evento::Riattacca{});
  for (Desktop* d : {ada.get(), bruno.get()}) {
    Diario& x = *d->diario;
    EXPECT_TRUE(fino_a([&] { return x.vale([&] { return x.vista.fase == "libera"; }) && !d->guscio.esiste("chiamata-1"); }))
        << d->nome << "\n" << x.testo();
  }
  EXPECT_EQ(b.vale([&] { return b.vista.ultima_fine; }), std::optional<std::string>("da-laggiu"));
  EXPECT_EQ(a.vale([&] { return a.vista.ultima_fine; }), std::optional<std::string>("da-qui"));
}

// Both call windows in sight, a video call answered with the camera: each side's counters show
// the other's camera received and decoded, and its own sent, from the source it logged.
TEST_F(ChiamataTraDueDesktop, AVideoCallAnsweredWithTheCameraCarriesEachCameraToThePeer) {
  avvia();
  ASSERT_NO_FATAL_FAILURE(video_call_answered_with_the_camera());
  for (Desktop* d : {ada.get(), bruno.get()}) {
    Diario& x = *d->diario;
    EXPECT_TRUE(in_chiamata_fino_a([&] {
      return x.vale([&] { return x.misure && x.misure->fotogrammi_in > 0 && x.misure->decodificati > 0 && x.misure->fotogrammi_out > 0; });
    })) << d->nome << "\n" << x.testo();
    const auto righe = x.vale([&] { return x.log; });
    const auto telecamera = std::ranges::find_if(righe, [](const std::string& r) { return r.starts_with("chiamata media=telecamera "); });
    ASSERT_NE(telecamera, righe.end()) << d->nome << "\n" << x.testo();
    EXPECT_EQ(telecamera->find("sorgente=nessuna"), std::string::npos) << *telecamera;
  }
}

// The descriptions a desktop sends, offers and answers, in order, as they leave it.
struct Descrizioni {
  std::mutex m;
  std::vector<std::string> mandate;  // under m
  std::vector<std::string> lette() {
    std::lock_guard l(m);
    return mandate;
  }
};

void keep_the_descriptions_of(Desktop& d, const std::shared_ptr<Descrizioni>& descrizioni) {
  d.in_viaggio = [descrizioni](const chiamata::effetto::Segnale& sg) {
    if (sg.tipo == chiamata::SegnaleChiamata::Proposta || sg.tipo == chiamata::SegnaleChiamata::Risposta) {
      std::lock_guard l(descrizioni->m);
      descrizioni->mandate.push_back(sg.payload);
    }
    return sg.payload;
  };
}

// Bruno's PC has no camera: he answers a video call with video, and the call goes on with sound
// both ways and Ada's camera reaching him, while his answer does not say he sends video and nothing
// of a picture of his reaches her, neither a track nor a frame; his window says he has no camera.
TEST_F(ChiamataTraDueDesktop, AVideoCallFromAPcWithoutACameraSendsNoPictureAndItsWindowSaysSo) {
  Avvio avvio;
  avvio.telecamera_di_bruno = senza_telecamera;
  avvia(std::move(avvio));
  auto di_bruno = std::make_shared<Descrizioni>();
  keep_the_descriptions_of(*bruno, di_bruno);
  ASSERT_NO_FATAL_FAILURE(video_call_answered_with_the_camera());
  Diario& a = *ada->diario;
  Diario& b = *bruno->diario;
  // Ada's camera decoded at his end, and some seconds of sound each way, his silence of pictures
  // with them.
  ASSERT_TRUE(in_chiamata_fino_a([&] {
    return b.vale([&] { return b.misure && b.misure->fotogrammi_in > 0 && b.misure->decodificati > 0; });
  })) << b.testo();
  for (Desktop* d : {ada.get(), bruno.get()}) {
    EXPECT_TRUE(in_chiamata_fino_a([&] { return sound_both_ways(*d->diario, 150); })) << d->nome << "\n" << d->diario->testo();
  }
  a.vale([&] {
    ASSERT_TRUE(a.misure);
    EXPECT_EQ(a.misure->fotogrammi_in, 0u);
    EXPECT_EQ(a.misure->decodificati, 0u);
    EXPECT_EQ(a.vista.avanzamento, "connessa");
  });
  const auto risposte = di_bruno->lette();
  ASSERT_EQ(risposte.size(), 1u);
  EXPECT_EQ(camera_direction(risposte[0]), std::string("recvonly")) << risposte[0];
  const auto il_suo = a.testo();
  EXPECT_EQ(il_suo.find("video-remoto"), std::string::npos) << il_suo;
  const auto il_mio = b.testo();
  EXPECT_NE(il_mio.find("sorgente=nessuna"), std::string::npos) << il_mio;
  EXPECT_EQ(il_mio.find("sorgente=videotestsrc"), std::string::npos) << il_mio;
  // His window is told, at its next wake, that his PC has no camera.
  ASSERT_TRUE(fino_a([&] {
    const auto valutati = bruno->guscio.valutati("chiamata-1");
    return std::ranges::any_of(valutati, [](const std::string& v) { return v.find(R"("telecamera":true)") != std::string::npos; });
  }));
}

// Ada's PC has no camera as she places a video call: her offer does not say it sends video, and
// Bruno's answer sends his camera only. A camera plugged in once the call runs turns on as she
// switches video off and on again: her next offer adds it, and Bruno receives it.
TEST_F(ChiamataTraDueDesktop, AVideoCallFromAPcWithoutACameraOffersNoVideoToSendUntilACameraComes) {
  auto collegata = std::make_shared<std::atomic<bool>>(false);
  Avvio avvio;
  avvio.telecamera_di_ada = [collegata] { return collegata->load() ? con_la_telecamera() : senza_telecamera(); };
  avvia(std::move(avvio));
  auto di_ada = std::make_shared<Descrizioni>();
  auto di_bruno = std::make_shared<Descrizioni>();
  keep_the_descriptions_of(*ada, di_ada);
  keep_the_descriptions_of(*bruno, di_bruno);
  ASSERT_NO_FATAL_FAILURE(video_call_answered_with_the_camera());
  Diario& a = *ada->diario;
  Diario& b = *bruno->diario;
  ASSERT_TRUE(in_chiamata_fino_a([&] {
    return a.vale([&] { return a.misure && a.misure->fotogrammi_in > 0 && a.misure->decodificati > 0; });
  })) << a.testo();
  const auto offerte = di_ada->lette();
  const auto risposte = di_bruno->lette();
  ASSERT_EQ(offerte.size(), 1u);
  ASSERT_EQ(risposte.size(), 1u);
  EXPECT_EQ(camera_direction(offerte[0]), std::string("recvonly")) << offerte[0];
  EXPECT_EQ(camera_direction(risposte[0]), std::string("sendonly")) << risposte[0];
  EXPECT_EQ(b.vale([&] { return b.misure ? b.misure->decodificati : 0; }), 0u);

  collegata->store(true);
  for (int volte = 0; volte < 2; ++volte) chiamate::instrada_alla_chiamata(*ada->chiamate, chiamata::evento::CambiaVideo{});
  EXPECT_TRUE(in_chiamata_fino_a([&] {
    return b.vale([&] { return b.misure && b.misure->fotogrammi_in > 0 && b.misure->decodificati > 0; });
  })) << a.testo() << "\n" << b.testo();
  const auto dopo = di_ada->lette();
  ASSERT_EQ(dopo.size(), 2u) << a.testo();
  EXPECT_EQ(video_sections(dopo[1]), 2u) << dopo[1];
  EXPECT_NE(a.testo().find("chiamata telecamera rinegozia"), std::string::npos) << a.testo();
}

// Through a TURN server that refuses the credential a relays-only connection gathers nothing: the
// caller's ICE fails before any answer and the call ends as a failure, filed "non_riuscita"; the
// callee hears the end while it rings.
TEST_F(ChiamataTraDueDesktop, ASpoiledCredentialFailsTheCallersConnectionAndTheCallIsFiledAsNotConnected) {
  controllo("/prova/ice-guasta?attiva=1");
  avvia();
  chiamate::instrada_alla_chiamata(*ada->chiamate, chiamata::evento::Chiama{"C-1", "bruno", "chiave-bruno", true, false, false});
  const auto finita = [](Diario& x) { return x.vista.fase == "libera" && x.vista.ultima_fine.has_value(); };
  Diario& a = *ada->diario;
  Diario& b = *bruno->diario;
  ASSERT_TRUE(fino_a([&] { return a.vale([&] { return finita(a) && !a.archiviate.empty(); }) && !ada->guscio.esiste("chiamata-1"); }))
      << a.testo();
  ASSERT_TRUE(fino_a([&] { return b.vale([&] { return finita(b); }); })) << b.testo();
  std::scoped_lock l(a.m, b.m);
  EXPECT_EQ(a.vista.ultima_fine, std::optional<std::string>("guasto"));
  EXPECT_EQ(std::ranges::count(a.log, "chiamata guasto=ice-mai-connessa"), 1);
  ASSERT_EQ(a.archiviate.size(), 1u);
  EXPECT_EQ(a.archiviate[0].come, protocol::FineChiamata::Come::NonRiuscita);
  EXPECT_EQ(a.archiviate[0].call_id, "C-1");
  EXPECT_EQ(b.vista.ultima_fine, std::optional<std::string>("da-laggiu"));
  for (Diario* x : {&a, &b}) EXPECT_EQ(std::ranges::count(x->log, "chiamata ice=connessa"), 0);
}

// The lines of a desktop's log that start so.
std::vector<std::string> lines_starting(Diario& d, std::string_view inizio) {
  std::lock_guard l(d.m);
  std::vector<std::string> out;
  for (const auto& riga : d.log) {
    if (riga.starts_with(inizio)) out.push_back(riga);
  }
  return out;
}

// Whether the TURN server's log, from that offset, shows that user's relay allocated and its
// channel to the peer bound, the road the call's packets take both ways. (What a relay carried
// is written only once it is freed, which the ICE agent leaves to the allocation's expiry.)
bool relay_bound_for(const std::string& registro, std::size_t da, const std::string& utente) {
  const auto riuscito = [&](std::string_view pacchetto) {
    return registro.find(fmt::format("user <{}>: incoming packet {} processed, success", utente, pacchetto), da) !=
           std::string::npos;
  };
  return da <= registro.size() && riuscito("ALLOCATE") && riuscito("CHANNEL_BIND");
}

// With a live contact the policy would let a call go direct; "passa dal server" on one side keeps
// that side on the relay: its connection gathers relay candidates only, the pair it selects is
// relay at both ends, its sound goes both ways over that pair, and the TURN server allocated the
// relay and bound its channel under the user name issued to it. The other side has no account to
// read, so it takes relays only.
TEST_F(ChiamataTraDueDesktop, PassaDalServerOnOneSideKeepsItsCallOnTheRelayWithALiveContact) {
  struct Caso {
    std::string lato;
    bool dal_chiamante;  // the caller has the setting on, else the callee
  };
  const std::vector<Caso> casi = {{"il chiamato", false}, {"il chiamante", true}};
  const auto nome_di = [](const servizio::prova::AccountDiProva& a) { return protocol::address_to_text(a.indirizzo); };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.lato);
    const auto& io = caso.dal_chiamante ? ada_account : bruno_account;
    const auto& pari = caso.dal_chiamante ? bruno_account : ada_account;
    Cartella cartella;
    auto nucleo = nucleo_sul_servizio(servizio, io, cartella.path() / "dati", std::make_shared<esecuzione::OrologioVirtuale>());
    protocol::Contact contatto;
    contatto.address = pari.indirizzo;
    contatto.username = pari.nome_utente;
    contatto.identity.verifying = pari.chiave();
    contatto.identity.dh.fill(5);
    salva_contatto(*nucleo, contatto, 1'700'000'000'000);
    auto& client = client_di(*nucleo);
    ASSERT_FALSE(client::relay_only_for_peer(client, nome_di(pari)));
    ASSERT_TRUE(client::write_passa_dal_server(client, true));
    ASSERT_TRUE(client::relay_only_for_peer(client, nome_di(pari)));

    const std::size_t inizio_del_registro = servizio.turn()->testo_del_registro().size();
    Avvio avvio{nome_di(ada_account), nome_di(bruno_account), nullptr, nullptr};
    (caso.dal_chiamante ? avvio.nucleo_di_ada : avvio.nucleo_di_bruno) = nucleo;
    nucleo.reset();
    avvia(std::move(avvio));
    Desktop& con_il_server = caso.dal_chiamante ? *ada : *bruno;
    const std::string utente = (caso.dal_chiamante ? ice_di_ada : ice_di_bruno).username.value_or("");
    ASSERT_FALSE(utente.empty());
    Diario& b = *bruno->diario;
    chiamate::instrada_alla_chiamata(
        *ada->chiamate, chiamata::evento::Chiama{"C-1", bruno->nome, "chiave-" + bruno->nome, true, false, false});
    ASSERT_TRUE(fino_a([&] { return b.vale([&] { return b.vista.fase == "in-arrivo"; }); })) << b.testo();
    chiamate::instrada_alla_chiamata(*bruno->chiamate, chiamata::evento::Rispondi{false});
    for (Desktop* d : {ada.get(), bruno.get()}) {
      Diario& x = *d->diario;
      ASSERT_TRUE(in_chiamata_fino_a([&] { return !lines_starting(x, "chiamata media=coppia ").empty(); })) << d->nome << "\n" << x.testo();
      for (const auto& riga : lines_starting(x, "chiamata media=coppia ")) {
        EXPECT_TRUE(riga.ends_with(" locale=relay remoto=relay")) << d->nome << ": " << riga;
      }
    }
    {
      Diario& x = *con_il_server.diario;
      std::lock_guard l(x.m);
      ASSERT_FALSE(x.candidati.empty());
      for (const auto& c : x.candidati) EXPECT_NE(c.find(" typ relay"), std::string::npos) << c;
    }
    EXPECT_TRUE(in_chiamata_fino_a([&] { return sound_both_ways(*con_il_server.diario, 25); })) << con_il_server.diario->testo();
    EXPECT_TRUE(in_chiamata_fino_a([&] { return relay_bound_for(servizio.turn()->testo_del_registro(), inizio_del_registro, utente); }))
        << utente << "\n" << servizio.turn()->testo_del_registro().substr(inizio_del_registro);
    chiamate::instrada_alla_chiamata(*ada->chiamate, chiamata::evento::Riattacca{});
    for (Desktop* d : {ada.get(), bruno.get()}) {
      Diario& x = *d->diario;
      EXPECT_TRUE(fino_a([&] { return x.vale([&] { return x.vista.fase == "libera"; }) && !d->guscio.esiste("chiamata-1"); }))
          << d->nome << "\n" << x.testo();
    }
    ferma_i_desktop();
  }
}

// A description reaches its peer naming another certificate, as it would have to for someone on the
// media path who answers with a certificate of its own: the end that received it refuses that peer
// and never shows the call in progress. Its DTLS sends no alert, so its hang-up says why, and the
// refused end, which proved its own peer and may have counted the call connected, ends on that word
// rather than on the silence: both windows tell a call that did not connect because the other
// device could not be verified, and both call logs file it as not connected.
TEST_F(ChiamataTraDueDesktop, ADescriptionNamingAnotherCertificateEndsTheCallOnBothSidesAsNotConnected) {
  const struct {
    std::string_view caso;
    chiamata::SegnaleChiamata falsata;
  } casi[] = {
      {"Ada refuses Bruno's answer", chiamata::SegnaleChiamata::Risposta},
      {"Bruno refuses Ada's offer", chiamata::SegnaleChiamata::Proposta},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.caso);
    avvia();
    const bool rifiuta_ada = c.falsata == chiamata::SegnaleChiamata::Risposta;
    Desktop& rifiuta = rifiuta_ada ? *ada : *bruno;
    Desktop& rifiutato = rifiuta_ada ? *bruno : *ada;
    rifiutato.in_viaggio = [falsata = c.falsata](const chiamata::effetto::Segnale& sg) {
      return sg.tipo == falsata ? con_un_altra_impronta(sg.payload) : sg.payload;
    };
    ASSERT_NO_FATAL_FAILURE(call_answered_until_filed());
    for (Desktop* d : {ada.get(), bruno.get()}) ASSERT_TRUE(fino_a([&] { return !d->guscio.esiste("chiamata-1"); })) << d->nome;
    Diario& r = *rifiuta.diario;
    Diario& o = *rifiutato.diario;
    EXPECT_EQ(lines_starting(r, "chiamata media=impronta-diversa conn=").size(), 1u) << r.testo();
    {
      std::scoped_lock l(r.m, o.m);
      EXPECT_EQ(std::ranges::count(r.log, "chiamata guasto=ice-mai-connessa"), 1) << r.testo();
      EXPECT_EQ(std::ranges::count(r.avanzamenti, "connessa"), 0) << fmt::format("{}", fmt::join(r.avanzamenti, " "));
      EXPECT_EQ(std::ranges::count(o.log, "chiamata guasto=pari-non-verificato-laggiu"), 1) << o.testo();
      for (Desktop* d : {&rifiuta, &rifiutato}) {
        Diario& x = *d->diario;
        SCOPED_TRACE(d->nome);
        EXPECT_EQ(x.vista.ultima_fine, std::optional<std::string>("guasto"));
        EXPECT_TRUE(x.vista.ultima_mai_connessa);
        EXPECT_TRUE(x.vista.ultima_non_verificata);
        ASSERT_EQ(x.archiviate.size(), 1u);
        EXPECT_EQ(x.archiviate[0].come, protocol::FineChiamata::Come::NonRiuscita);
        EXPECT_FALSE(x.misure && x.misure->rtp_in > 0);
      }
    }
    ferma_i_desktop();
  }
}

// Each side's description reaches the other claiming the DTLS client's role, so both connections
// wait as servers for a hello: ICE connects through the relay, and no certificate is ever shown.
// Neither window ever shows the call in progress; each side's media layer gives up once the
// handshake's bound has passed, well before the call engine's own wait for media, and each call log
// files the call as one that did not connect. (Each side's hang-up is lost on the way, so that
// each ends on its own bound.)
TEST_F(ChiamataTraDueDesktop, ACallWhosePeerNeverShowsItsCertificateIsNeverInProgressAndIsFiledAsNotConnected) {
  avvia();
  for (Desktop* d : {ada.get(), bruno.get()}) {
    d->in_viaggio = [](const chiamata::effetto::Segnale& sg) {
      const bool descrizione = sg.tipo == chiamata::SegnaleChiamata::Proposta || sg.tipo == chiamata::SegnaleChiamata::Risposta;
      return descrizione ? come_client_dtls(sg.payload) : sg.payload;
    };
    d->perso = [](const chiamata::effetto::Segnale& sg) { return sg.tipo == chiamata::SegnaleChiamata::Chiusura; };
  }
  ASSERT_NO_FATAL_FAILURE(call_answered_until_filed());
  for (Desktop* d : {ada.get(), bruno.get()}) {
    Diario& x = *d->diario;
    SCOPED_TRACE(d->nome);
    std::lock_guard l(x.m);
    EXPECT_EQ(std::ranges::count(x.avanzamenti, "connessa"), 0) << fmt::format("{}", fmt::join(x.avanzamenti, " "));
    EXPECT_EQ(x.vista.ultima_fine, std::optional<std::string>("guasto"));
    EXPECT_EQ(std::ranges::count(x.log, "chiamata guasto=ice-mai-connessa"), 1) << x.testo();
    EXPECT_EQ(std::ranges::count(x.log, "chiamata guasto=voce-mai-connessa"), 0) << x.testo();
    ASSERT_EQ(x.archiviate.size(), 1u);
    EXPECT_EQ(x.archiviate[0].come, protocol::FineChiamata::Come::NonRiuscita);
    EXPECT_FALSE(x.misure && x.misure->rtp_in > 0);
  }
}

}  // namespace
}  // namespace qv::desktop::test
