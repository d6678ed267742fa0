// Two webrtcbin connections in one process, on 127.0.0.1 only, hand each other their offer,
// answer and candidates directly: Opus flows both ways, the data channel carries text, the
// microphone's switch silences what the peer decodes, a screen added by a renegotiation reaches
// the peer's picture, a screen offer withdrawn as both ends share at once (one pair, or a group of
// three) lets the peer's apply and every renegotiation after it, restarts included, go through,
// in a video call each camera reaches the other, apart from any screen, only a PC with a camera
// says it sends one, a camera turned on later reaches the peer once a renegotiation says so, and one
// camera capture reaches the peers of two connections; through the test service's TURN server
// with relays only, every selected pair is a relay; a credential the TURN server refuses, and a
// peer that vanishes, each end in failed ICE. A peer whose DTLS certificate is not the one its
// description names, ours or an independent stack's, is refused before anything passes, and
// nothing but DTLS's own records leaves the connection that refused it; each connection shows a
// certificate of its own; one whose peer never shows its certificate is never connected and fails
// once the handshake's bound has passed; an independent peer that closes its connection is told as
// a close. Records no peer sends, from either peer's address and port, leave a live call as it was. Connections destroyed, none of them asking for a sound server, leave no
// socket, eventfd, pipe, thread or open port behind, and no ICE agent maps a port on the user's
// router, nor even looks for one.
#include "sistema/webrtc/connessione_gst.hpp"
#include "sistema/gst.hpp"
#include "sistema/risorse_del_processo.hpp"
#include "sistema/webrtc/ice_di_prova.hpp"
#include "sistema/webrtc/sezioni_video.hpp"
#include "sistema/webrtc/impronta_del_pari.hpp"
#include "sistema/webrtc/rete_propria.hpp"
#include "sistema/webrtc/router_di_prova.hpp"
#include "sistema/webrtc/veglia_del_pari.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nice/agent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "qv/chiamata/controlli/controlli.hpp"
#include "qv/chiamata/riservatezza/riservatezza.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/servizio/richieste_api.hpp"
#include "qv/servizio/account_di_prova.hpp"
#include "qv/servizio/cliente.hpp"
#include "qv/servizio/servizio.hpp"
#include "qv/test/record_dtls_falsi.hpp"

namespace qv::desktop::test {
namespace {

using namespace webrtc;
using namespace std::chrono_literals;
using Orologio = std::chrono::steady_clock;

// Generous, for a machine loaded by a whole build; every wait ends as soon as its condition holds.
constexpr auto kAttesa = 60s;
// A vanished peer fails ICE when its keep-alives go unanswered: within about a minute.
constexpr auto kAttesaDelConsenso = 120s;

template <class T, class Op>
std::optional<T> attendi(Op&& op) {
  auto p = std::make_shared<std::promise<T>>();
  auto f = p->get_future();
  op([p](T v) { p->set_value(std::move(v)); });
  if (f.wait_for(kAttesa) != std::future_status::ready) return std::nullopt;
  return f.get();
}

// One end, whose local candidates go straight to the other end.
struct Lato {
  std::mutex m;
  std::condition_variable cv;
  std::vector<StatoIce> stati;          // under m
  std::vector<Candidato> candidati;     // under m
  std::vector<std::string> messaggi;    // under m
  bool aperto = false;                  // under m
  std::vector<std::string> schermi;     // under m: the mids of the peer's screens
  bool primo_fotogramma = false;        // under m
  int telecamere_remote = 0;            // under m
  bool impronta_diversa = false;        // under m
  bool guasto = false;                  // under m
  // The peer's close, and how many states had been told before it.
  std::optional<std::size_t> chiusa_dopo;  // under m
  // Taken by the other end's candidates, which may still come while this end goes.
  std::mutex mc;
  std::unique_ptr<Connessione> c;       // under mc, against the other end
  Lato* altro = nullptr;

  void chiudi() {
    std::lock_guard l(mc);
    c.reset();
  }

  Ascoltatore ascoltatore() {
    Ascoltatore a;
    a.candidato_locale = [this](Candidato candidato) {
      {
        std::lock_guard l(m);
        candidati.push_back(candidato);
      }
      std::lock_guard l(altro->mc);
      if (altro->c) altro->c->aggiungi_candidato(candidato);
    };
    a.stato_ice = [this](StatoIce s) { note([&] { stati.push_back(s); }); };
    a.canale_aperto = [this] { note([&] { aperto = true; }); };
    a.messaggio = [this](std::string t) { note([&] { messaggi.push_back(std::move(t)); }); };
    a.traccia_schermo = [this](std::string mid) { note([&] { schermi.push_back(std::move(mid)); }); };
    a.primo_fotogramma = [this] { note([&] { primo_fotogramma = true; }); };
    a.telecamera_remota = [this] { note([&] { ++telecamere_remote; }); };
    a.impronta_diversa = [this] { note([&] { impronta_diversa = true; }); };
    a.guasto = [this] { note([&] { guasto = true; }); };
    a.chiusa_dal_pari = [this] { note([&] { chiusa_dopo = stati.size(); }); };
    return a;
  }

  template <class F>
  void note(F f) {
    std::lock_guard l(m);
    f();
    cv.notify_all();
  }

  template <class P>
  bool aspetta(P condizione, std::chrono::seconds quanto = kAttesa) {
    std::unique_lock l(m);
    return cv.wait_for(l, quanto, condizione);
  }

  bool fu(StatoIce s) { return std::find(stati.begin(), stati.end(), s) != stati.end(); }

  Misure misure() {
    auto lette = attendi<Misure>([&](auto fatto) { c->misura(std::move(fatto)); });
    return lette.value_or(Misure{});
  }
};

struct Coppia {
  Lato a;
  Lato b;

  // `b` with a camera section of its own only when `a` has one and `b_con_video`; `b` sends a tone.
  explicit Coppia(OpzioniConnessione opzioni, bool b_con_video = true, Suono suono_di_a = Suono::Tono)
      : Coppia(with_sound(opzioni, suono_di_a), without_video_unless(opzioni, b_con_video)) {}

  // Each end as it is opened, on 127.0.0.1.
  Coppia(OpzioniConnessione di_a, OpzioniConnessione di_b) {
    a.altro = &b;
    b.altro = &a;
    // Both exist before either gathers, since each hands its candidates to the other at once.
    di_a.indirizzi_locali = di_b.indirizzi_locali = {"127.0.0.1"};
    auto ca = apri_connessione_gst(di_a, a.ascoltatore());
    auto cb = apri_connessione_gst(di_b, b.ascoltatore());
    if (!ca || !cb) throw std::runtime_error("connessione non aperta");
    a.c = std::move(*ca);
    b.c = std::move(*cb);
  }

  static OpzioniConnessione with_sound(OpzioniConnessione o, Suono suono) {
    o.suono = suono;
    return o;
  }
  static OpzioniConnessione without_video_unless(OpzioniConnessione o, bool video) {
    o.suono = Suono::Tono;
    o.video = o.video && video;
    return o;
  }

  ~Coppia() {
    b.chiudi();
    a.chiudi();
  }

  // The offer and answer, each already checked as the call engine checks what leaves; what
  // carries them may change each on its way.
  using Tragitto = std::function<std::string(std::string)>;
  void negozia(const Tragitto& offerta_in_viaggio = {}, const Tragitto& risposta_in_viaggio = {}) {
    const auto offerta = attendi<std::optional<std::string>>([&](auto f) { a.c->crea_offerta(std::move(f)); });
    ASSERT_TRUE(offerta && *offerta);
    EXPECT_EQ(chiamata::controlla_sdp(**offerta), std::nullopt) << **offerta;
    const auto offerta_giunta = offerta_in_viaggio ? offerta_in_viaggio(**offerta) : **offerta;
    ASSERT_EQ(attendi<bool>([&](auto f) { b.c->applica_offerta(offerta_giunta, std::move(f)); }), true);
    const auto risposta = attendi<std::optional<std::string>>([&](auto f) { b.c->crea_risposta(std::move(f)); });
    ASSERT_TRUE(risposta && *risposta);
    EXPECT_EQ(chiamata::controlla_sdp(**risposta), std::nullopt) << **risposta;
    const auto risposta_giunta = risposta_in_viaggio ? risposta_in_viaggio(**risposta) : **risposta;
    ASSERT_EQ(attendi<bool>([&](auto f) { a.c->applica_risposta(risposta_giunta, std::move(f)); }), true);
  }

  void aspetta_ice_connessa() {
    for (Lato* l : {&a, &b}) ASSERT_TRUE(l->aspetta([l] { return l->fu(StatoIce::Connessa); }));
  }
};

// Until both ends have received and sent `in_piu` packets more than `prima` counted.
Misure aspetta_rtp(Lato& l, const Misure& prima, std::uint64_t in_piu) {
  const auto fine = Orologio::now() + kAttesa;
  Misure m = l.misure();
  while ((m.rtp_in < prima.rtp_in + in_piu || m.rtp_out < prima.rtp_out + in_piu) && Orologio::now() < fine) {
    std::this_thread::sleep_for(100ms);
    m = l.misure();
  }
  return m;
}

// Below what a tone or a voice ever measures: what a muted or absent microphone sends.
constexpr double kSilenzio = -90.0;

// The level played of what the peer sends, until the condition holds.
template <class P>
bool aspetta_livello(Lato& l, P condizione) {
  const auto fine = Orologio::now() + kAttesa;
  for (;;) {
    const Misure m = l.misure();
    if (m.livello_in_db && condizione(*m.livello_in_db)) return true;
    if (Orologio::now() >= fine) return false;
    std::this_thread::sleep_for(100ms);
  }
}

TEST(ConnessioneGst, OpusBothWaysAndTheDataChannelOnLoopback) {
  Coppia coppia{OpzioniConnessione{}};
  coppia.negozia();
  coppia.aspetta_ice_connessa();
  for (Lato* l : {&coppia.a, &coppia.b}) {
    std::lock_guard g(l->m);
    ASSERT_FALSE(l->candidati.empty());
    for (const Candidato& c : l->candidati) {
      EXPECT_NE(c.sdp.find(" 127.0.0.1 "), std::string::npos) << c.sdp;
      const std::string testo = fmt::format(R"({{"indice":{},"mid":"{}","sdp":"{}"}})", c.indice, c.mid.value_or(""), c.sdp);
      EXPECT_EQ(chiamata::controlla_candidato(testo), std::nullopt) << testo;
    }
  }
  const Misure a0 = aspetta_rtp(coppia.a, {}, 1);
  const Misure b0 = aspetta_rtp(coppia.b, {}, 1);
  const Misure a1 = aspetta_rtp(coppia.a, a0, 25);
  const Misure b1 = aspetta_rtp(coppia.b, b0, 25);
  EXPECT_GE(a1.rtp_in, a0.rtp_in + 25);
  EXPECT_GE(a1.rtp_out, a0.rtp_out + 25);
  EXPECT_GE(b1.rtp_in, b0.rtp_in + 25);
  EXPECT_GE(b1.rtp_out, b0.rtp_out + 25);
  EXPECT_EQ(a1.locale, TipoDiCandidato::Host);
  EXPECT_EQ(b1.remoto, TipoDiCandidato::Host);

  for (Lato* l : {&coppia.a, &coppia.b}) ASSERT_TRUE(l->aspetta([l] { return l->aperto; }));
  EXPECT_TRUE(coppia.a.c->manda_messaggio("ciao da a"));
  EXPECT_TRUE(coppia.b.c->manda_messaggio("ciao da b"));
  EXPECT_TRUE(coppia.b.aspetta([&] { return coppia.b.messaggi == std::vector<std::string>{"ciao da a"}; }));
  EXPECT_TRUE(coppia.a.aspetta([&] { return coppia.a.messaggi == std::vector<std::string>{"ciao da b"}; }));
}

TEST(ConnessioneGst, TheMicrophoneSwitchSilencesWhatThePeerDecodes) {
  Coppia coppia{OpzioniConnessione{}};
  coppia.negozia();
  coppia.aspetta_ice_connessa();
  // The tone, heard.
  ASSERT_TRUE(aspetta_livello(coppia.b, [](double db) { return db > -40.0; }));
  coppia.a.c->microfono(false);
  ASSERT_TRUE(aspetta_livello(coppia.b, [](double db) { return db < kSilenzio; }));
  // Silence is still sent, so a muted peer never seems gone: more than the watch's silence of
  // packets (20 ms each) arrives with the connection still connected.
  const Misure muto = coppia.b.misure();
  EXPECT_GE(aspetta_rtp(coppia.b, muto, 10).rtp_in, muto.rtp_in + 10);
  constexpr std::uint64_t kOltreIlSilenzio = VegliaDelPari::kSilenzioMs / 20 + 50;
  EXPECT_GE(aspetta_rtp(coppia.b, muto, kOltreIlSilenzio).rtp_in, muto.rtp_in + kOltreIlSilenzio);
  for (Lato* l : {&coppia.a, &coppia.b}) {
    std::lock_guard g(l->m);
    EXPECT_FALSE(l->fu(StatoIce::Disconnessa));
  }
  // The other way is untouched.
  EXPECT_TRUE(aspetta_livello(coppia.a, [](double db) { return db > -40.0; }));
  coppia.a.c->microfono(true);
  EXPECT_TRUE(aspetta_livello(coppia.b, [](double db) { return db > -40.0; }));
  // The receiving side's own switch silences what it plays, not what it receives.
  coppia.b.c->motore_audio(false);
  EXPECT_TRUE(aspetta_livello(coppia.b, [](double db) { return db < kSilenzio; }));
  const Misure b = coppia.b.misure();
  EXPECT_GE(aspetta_rtp(coppia.b, b, 10).rtp_in, b.rtp_in + 10);
  coppia.b.c->motore_audio(true);
  EXPECT_TRUE(aspetta_livello(coppia.b, [](double db) { return db > -40.0; }));
}

// Where the call found no sound server the system's sound is silence, never a tone that would pass
// for a microphone, and packets of it still flow; the peer's sound still arrives and is measured.
TEST(ConnessioneGst, WithoutASoundServerTheSystemsSoundSendsSilence) {
  Coppia coppia{OpzioniConnessione{}, true, Suono::DelSistema};
  coppia.negozia();
  coppia.aspetta_ice_connessa();
  EXPECT_TRUE(aspetta_livello(coppia.b, [](double db) { return db < kSilenzio; }));
  const Misure b = coppia.b.misure();
  EXPECT_GE(aspetta_rtp(coppia.b, b, 10).rtp_in, b.rtp_in + 10);
  EXPECT_TRUE(aspetta_livello(coppia.a, [](double db) { return db > -40.0; }));
}

// A screen whose left half is white and right half blue, five frames a second while it runs.
class SchermoDiProva final : public CatturaDelloSchermo {
 public:
  static constexpr std::uint32_t kL = 320, kA = 200;
  SchermoDiProva() : filo_([this] { gira(); }) {}
  ~SchermoDiProva() override {
    fine_ = true;
    filo_.join();
  }

 private:
  void gira() {
    Fotogramma f{kL, kA, kL * 4, std::vector<std::uint8_t>(std::size_t{kL} * kA * 4)};
    for (std::uint32_t y = 0; y < kA; ++y) {
      for (std::uint32_t x = 0; x < kL; ++x) {
        auto* p = f.pixel.data() + (std::size_t{y} * kL + x) * 4;
        const bool bianco = x < kL / 2;
        p[0] = 0xff;                      // blue
        p[1] = p[2] = bianco ? 0xff : 0;  // green, red
      }
    }
    while (!fine_) {
      consegna(f);
      std::this_thread::sleep_for(200ms);
    }
  }

  std::atomic<bool> fine_{false};
  std::thread filo_;
};

// The pixel of the PNG at that fraction of its width and height, as red, green, blue.
std::optional<std::array<int, 3>> pixel_of_png(const std::string& percorso, double fx, double fy) {
  GdkPixbuf* immagine = gdk_pixbuf_new_from_file(percorso.c_str(), nullptr);
  if (immagine == nullptr) return std::nullopt;
  const int x = static_cast<int>(fx * gdk_pixbuf_get_width(immagine));
  const int y = static_cast<int>(fy * gdk_pixbuf_get_height(immagine));
  const guchar* p = gdk_pixbuf_get_pixels(immagine) + y * gdk_pixbuf_get_rowstride(immagine) +
                    x * gdk_pixbuf_get_n_channels(immagine);
  std::array<int, 3> rgb{p[0], p[1], p[2]};
  g_object_unref(immagine);
  return rgb;
}

std::uint64_t frames_sent(Lato& l) { return l.misure().fotogrammi_out; }

// The renegotiation that adds our screen: its offer and the screen's media section id.
using OffertaDelloSchermo = std::pair<std::optional<std::string>, std::optional<std::string>>;
std::optional<OffertaDelloSchermo> offer_the_screen(Lato& l, std::shared_ptr<CatturaDelloSchermo> schermo) {
  return attendi<OffertaDelloSchermo>([&](auto fatto) {
    l.c->aggiungi_schermo(std::move(schermo), [fatto](std::optional<std::string> sdp, std::optional<std::string> mid) {
      fatto(OffertaDelloSchermo{std::move(sdp), std::move(mid)});
    });
  });
}


// The camera of a call window, on the test picture.
std::shared_ptr<CatturaDelloSchermo> telecamera_della_finestra() {
  auto avviata = avvia_telecamera({.di_prova = true}, [] {});
  if (!avviata) throw std::runtime_error("telecamera non avviata: " + avviata.error().dettaglio);
  return avviata->cattura;
}

// The description `da` offers, `a` applies and answers, and `da` applies the answer.
void renegotiate(Lato& da, Lato& a, const std::string& offerta) {
  ASSERT_EQ(attendi<bool>([&](auto f) { a.c->applica_offerta(offerta, std::move(f)); }), true);
  const auto risposta = attendi<std::optional<std::string>>([&](auto f) { a.c->crea_risposta(std::move(f)); });
  ASSERT_TRUE(risposta && *risposta);
  ASSERT_EQ(attendi<bool>([&](auto f) { da.c->applica_risposta(**risposta, std::move(f)); }), true);
}

TEST(ConnessioneGst, OurScreenReachesThePeerAsVideoOnceARenegotiationAddsItAndStopsWhenTakenOff) {
  const auto cartella = std::filesystem::temp_directory_path() / fmt::format("schermo-{}", ::getpid());
  std::filesystem::create_directories(cartella);
  const auto istantanea = (cartella / "ricevuto.png").string();
  ::setenv("MORVANE_PROVA_SCHERMO_RICEVUTO", istantanea.c_str(), 1);
  Coppia coppia{OpzioniConnessione{}};
  ::unsetenv("MORVANE_PROVA_SCHERMO_RICEVUTO");
  std::vector<std::string> nominate_prima;
  coppia.negozia([&](std::string sdp) {
    nominate_prima = fingerprints_named(sdp);
    return sdp;
  });
  coppia.aspetta_ice_connessa();

  auto schermo = std::make_shared<SchermoDiProva>();
  const auto offerta = offer_the_screen(coppia.a, schermo);
  ASSERT_TRUE(offerta && offerta->first && offerta->second)
      << (offerta ? offerta->first.value_or("no offer") : "no answer") << " mid=" << (offerta ? offerta->second.value_or("none") : "");
  const auto& [sdp, mid] = *offerta;
  EXPECT_EQ(chiamata::controlla_sdp(*sdp), std::nullopt) << *sdp;
  EXPECT_NE(sdp->find("m=video"), std::string::npos) << *sdp;
  EXPECT_NE(sdp->find("a=mid:" + *mid + "\r\n"), std::string::npos) << *sdp;
  // The screen's offer names the certificate the first one did, the one the peer has proved.
  const auto nominate = fingerprints_named(*sdp);
  ASSERT_FALSE(nominate_prima.empty());
  EXPECT_FALSE(nominate.empty());
  for (const auto& impronta : nominate) EXPECT_EQ(impronta, nominate_prima.front()) << *sdp;
  renegotiate(coppia.a, coppia.b, *sdp);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(coppia.b.aspetta([&] { return coppia.b.primo_fotogramma; }));
  {
    std::lock_guard g(coppia.b.m);
    EXPECT_EQ(coppia.b.schermi, std::vector<std::string>{*mid});
  }
  // The first frame drawn was received first; the side that only sends receives no frame.
  const Misure ricevute = coppia.b.misure();
  EXPECT_GT(ricevute.decodificati, 0U);
  EXPECT_GE(ricevute.fotogrammi_in, ricevute.decodificati);
  EXPECT_EQ(coppia.a.misure().fotogrammi_in, 0U);
  // The picture as it arrived: white on the left, blue on the right, within the codec's loss.
  const auto fine = Orologio::now() + kAttesa;
  std::optional<std::array<int, 3>> sinistra, destra;
  while (!(sinistra = pixel_of_png(istantanea, 0.25, 0.5)) && Orologio::now() < fine) std::this_thread::sleep_for(100ms);
  destra = pixel_of_png(istantanea, 0.75, 0.5);
  ASSERT_TRUE(sinistra && destra);
  for (const int c : *sinistra) EXPECT_GT(c, 200) << "left";
  EXPECT_LT((*destra)[0], 60);
  EXPECT_LT((*destra)[1], 60);
  EXPECT_GT((*destra)[2], 200);

  // Taken off, no frame more goes out; sent again, they flow.
  coppia.a.c->togli_schermo();
  const auto fermo = frames_sent(coppia.a);
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(frames_sent(coppia.a), fermo);
  EXPECT_EQ(schermo.use_count(), 1);
  coppia.a.c->manda_schermo(schermo);
  const auto ripresa = Orologio::now() + kAttesa;
  while (frames_sent(coppia.a) < fermo + 3 && Orologio::now() < ripresa) std::this_thread::sleep_for(100ms);
  EXPECT_GE(frames_sent(coppia.a), fermo + 3);
  // Closed first: the peer's side writes its picture while it decodes.
  coppia.b.chiudi();
  coppia.a.chiudi();
  std::filesystem::remove_all(cartella);
}

// A screen offer withdrawn before the peer saw it, once made or while it is being made, leaves the
// connection as it was agreed: a later share on it offers again, and its screen reaches the peer.
TEST(ConnessioneGst, AShareAfterAWithdrawnScreenOfferReachesThePeer) {
  for (const bool fatta : {true, false}) {
    SCOPED_TRACE(fatta ? "withdrawn once made" : "withdrawn while being made");
    Coppia coppia{OpzioniConnessione{}};
    coppia.negozia();
    coppia.aspetta_ice_connessa();
    auto schermo = std::make_shared<SchermoDiProva>();
    if (fatta) {
      const auto ritirata = offer_the_screen(coppia.a, schermo);
      ASSERT_TRUE(ritirata && ritirata->first);
      coppia.a.c->ritira_offerta();
    } else {
      // Whether it came before the withdrawal or not, it is not what the connection goes on from.
      ASSERT_TRUE(attendi<bool>([&](auto fatto) {
        coppia.a.c->aggiungi_schermo(schermo, [fatto](auto, auto) { fatto(true); });
        coppia.a.c->ritira_offerta();
      }));
    }

    const auto offerta = offer_the_screen(coppia.a, schermo);
    ASSERT_TRUE(offerta && offerta->first && offerta->second) << (offerta ? offerta->first.value_or("no offer") : "no answer");
    EXPECT_EQ(chiamata::controlla_sdp(*offerta->first), std::nullopt) << *offerta->first;
    renegotiate(coppia.a, coppia.b, *offerta->first);
    if (HasFatalFailure()) return;
    coppia.a.c->manda_schermo(schermo);
    ASSERT_TRUE(coppia.b.aspetta([&] { return coppia.b.primo_fotogramma; }));
    std::lock_guard g(coppia.b.m);
    EXPECT_EQ(coppia.b.schermi, std::vector<std::string>{*offerta->second});
  }
}

// A restart from either end in turn: a fresh offer each, on the connection as it stands; after
// them sound and pictures still arrive at `l`.
void restart_each_way(Coppia& coppia, Lato& l) {
  for (auto [da, a] : {std::pair{&coppia.a, &coppia.b}, std::pair{&coppia.b, &coppia.a}}) {
    const auto offerta = attendi<std::optional<std::string>>([&](auto f) { da->c->crea_offerta(std::move(f)); });
    ASSERT_TRUE(offerta && *offerta) << (da == &coppia.a ? "from a" : "from b");
    renegotiate(*da, *a, **offerta);
    if (::testing::Test::HasFatalFailure()) return;
  }
  const Misure prima = l.misure();
  EXPECT_GE(aspetta_rtp(l, prima, 25).rtp_in, prima.rtp_in + 25);
  const auto ancora = Orologio::now() + kAttesa;
  while (l.misure().decodificati < prima.decodificati + 3 && Orologio::now() < ancora) std::this_thread::sleep_for(100ms);
  EXPECT_GE(l.misure().decodificati, prima.decodificati + 3);
}

// The peer's screen arrived at `l` on the section `mid`, the only one it arrived on.
void screen_arrived(Lato& l, const std::string& mid) {
  ASSERT_TRUE(l.aspetta([&] { return !l.schermi.empty(); }));
  std::lock_guard g(l.m);
  EXPECT_EQ(l.schermi, std::vector<std::string>{mid});
}

// Both ends offer their screens at once and one yields: its offer withdrawn, the other's applies
// and its screen arrives; a restart each way then goes through on the same connection, and the end
// that yielded shares its screen after, on the screen's section the first share made.
TEST(ConnessioneGst, AScreenOfferWithdrawnInAGlareLetsThePeersApplyAndLaterRenegotiationsGoThrough) {
  for (const bool video : {false, true}) {
    SCOPED_TRACE(video ? "video call" : "voice call");
    OpzioniConnessione opzioni;
    opzioni.video = opzioni.telecamera = video;
    Coppia coppia{opzioni};
    coppia.negozia();
    coppia.aspetta_ice_connessa();
    // Each stream of ours on the way as the screens are offered: the camera's too.
    if (video) {
      for (Lato* l : {&coppia.a, &coppia.b}) ASSERT_EQ(l->c->accendi_telecamera(telecamera_della_finestra()), TelecameraAccesa::Si);
    }
    auto schermo_di_a = std::make_shared<SchermoDiProva>();
    auto schermo_di_b = std::make_shared<SchermoDiProva>();
    const auto di_a = offer_the_screen(coppia.a, schermo_di_a);
    const auto di_b = offer_the_screen(coppia.b, schermo_di_b);
    ASSERT_TRUE(di_a && di_a->first && di_a->second && di_b && di_b->first);
    coppia.b.c->ritira_offerta();
    renegotiate(coppia.a, coppia.b, *di_a->first);
    if (HasFatalFailure()) return;
    screen_arrived(coppia.b, *di_a->second);
    restart_each_way(coppia, coppia.b);
    if (HasFatalFailure()) return;
    const auto dopo = offer_the_screen(coppia.b, schermo_di_b);
    ASSERT_TRUE(dopo && dopo->first && dopo->second) << (dopo ? dopo->first.value_or("no offer") : "no answer");
    renegotiate(coppia.b, coppia.a, *dopo->first);
    if (HasFatalFailure()) return;
    screen_arrived(coppia.a, *dopo->second);
    coppia.b.chiudi();
    coppia.a.chiudi();
  }
}

// A group of three, a connection for each pair: Ada and Bruno share at once, each offering to both
// of their pairs, and on theirs Bruno yields, sharing with Ada once her share is through. Every
// screen reaches every other member, and a restart on each pair then goes through.
TEST(ConnessioneGst, InAGroupOfThreeAGlareOnOnePairLetsEveryScreenArriveAndRestartsGoThrough) {
  Coppia ada_bruno{OpzioniConnessione{}};
  Coppia ada_carla{OpzioniConnessione{}};
  Coppia bruno_carla{OpzioniConnessione{}};
  const std::array<Coppia*, 3> coppie{&ada_bruno, &ada_carla, &bruno_carla};
  for (Coppia* c : coppie) {
    c->negozia();
    c->aspetta_ice_connessa();
  }
  auto di_ada = std::make_shared<SchermoDiProva>();
  auto di_bruno = std::make_shared<SchermoDiProva>();
  const auto ada_a_bruno = offer_the_screen(ada_bruno.a, di_ada);
  const auto ada_a_carla = offer_the_screen(ada_carla.a, di_ada);
  const auto bruno_ad_ada = offer_the_screen(ada_bruno.b, di_bruno);
  const auto bruno_a_carla = offer_the_screen(bruno_carla.a, di_bruno);
  for (const auto* offerta : {&ada_a_bruno, &ada_a_carla, &bruno_ad_ada, &bruno_a_carla}) {
    ASSERT_TRUE(*offerta && (*offerta)->first && (*offerta)->second);
  }
  ada_bruno.b.c->ritira_offerta();
  renegotiate(ada_bruno.a, ada_bruno.b, *ada_a_bruno->first);
  renegotiate(ada_carla.a, ada_carla.b, *ada_a_carla->first);
  renegotiate(bruno_carla.a, bruno_carla.b, *bruno_a_carla->first);
  if (HasFatalFailure()) return;
  const auto bruno_dopo = offer_the_screen(ada_bruno.b, di_bruno);
  ASSERT_TRUE(bruno_dopo && bruno_dopo->first && bruno_dopo->second);
  renegotiate(ada_bruno.b, ada_bruno.a, *bruno_dopo->first);
  if (HasFatalFailure()) return;
  {
    SCOPED_TRACE("Ada's screen at Bruno's");
    screen_arrived(ada_bruno.b, *ada_a_bruno->second);
  }
  {
    SCOPED_TRACE("Ada's screen at Carla's");
    screen_arrived(ada_carla.b, *ada_a_carla->second);
  }
  {
    SCOPED_TRACE("Bruno's screen at Carla's");
    screen_arrived(bruno_carla.b, *bruno_a_carla->second);
  }
  {
    SCOPED_TRACE("Bruno's screen at Ada's");
    screen_arrived(ada_bruno.a, *bruno_dopo->second);
  }
  for (Coppia* c : coppie) {
    restart_each_way(*c, c->b);
    if (HasFatalFailure()) return;
  }
  for (Coppia* c : coppie) {
    c->b.chiudi();
    c->a.chiudi();
  }
}

// Until the peer's camera frames have arrived and been decoded, as its measure says.
bool aspetta_la_telecamera(Lato& l) {
  const auto fine = Orologio::now() + kAttesa;
  for (;;) {
    const Misure m = l.misure();
    if (m.fotogrammi_in > 0 && m.decodificati > 0) return true;
    if (Orologio::now() >= fine) return false;
    std::this_thread::sleep_for(100ms);
  }
}

OpzioniConnessione of_a_call(bool video, bool telecamera) {
  OpzioniConnessione o;
  o.video = video;
  o.telecamera = telecamera;
  return o;
}

// Only a video call offers the camera, and only a PC that has one says it sends it, in its offer
// or its answer; the camera turned on goes out on any camera section, said to send at once when
// nothing was described yet, after a renegotiation when the descriptions said it only receives.
TEST(ConnessioneGst, OnlyAVideoCallOffersTheCameraAndOnlyAPcWithOneSaysItSendsIt) {
  const auto telecamera = telecamera_della_finestra();
  using enum TelecameraAccesa;
  struct Caso {
    const char* nome;
    bool video, telecamera_di_a, telecamera_di_b;
    // The caller's camera turned on before its offer, else after the answer.
    bool accesa_prima;
    std::optional<std::string> offerta, risposta;
    TelecameraAccesa accesa;
  };
  const Caso casi[] = {
      {"voice", false, false, false, false, std::nullopt, std::nullopt, No},
      {"both with a camera", true, true, true, false, "sendrecv", "sendrecv", Si},
      {"the caller without a camera", true, false, true, false, "recvonly", "sendonly", DaRinegoziare},
      {"the caller's camera found before its offer", true, false, true, true, "sendrecv", "sendrecv", Si},
      {"the callee without a camera", true, true, false, false, "sendrecv", "recvonly", Si},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    Coppia coppia{of_a_call(caso.video, caso.telecamera_di_a), of_a_call(caso.video, caso.telecamera_di_b)};
    if (caso.accesa_prima) {
      EXPECT_EQ(coppia.a.c->accendi_telecamera(telecamera), caso.accesa);
    }
    std::optional<std::string> offerta, risposta;
    coppia.negozia([&](std::string sdp) { return *(offerta = sdp); }, [&](std::string sdp) { return *(risposta = sdp); });
    if (HasFatalFailure()) return;
    ASSERT_TRUE(offerta && risposta);
    EXPECT_EQ(video_sections(*offerta), caso.video ? 1U : 0U) << *offerta;
    EXPECT_EQ(camera_direction(*offerta), caso.offerta) << *offerta;
    EXPECT_EQ(camera_direction(*risposta), caso.risposta) << *risposta;
    if (!caso.accesa_prima) {
      EXPECT_EQ(coppia.a.c->accendi_telecamera(telecamera), caso.accesa);
    }
    coppia.b.chiudi();
    coppia.a.chiudi();
    // A connection that does not send it lets it go.
    EXPECT_EQ(telecamera.use_count(), 1);
  }
}

// A caller without a camera, its camera turned on once the call runs: the callee receives it once
// the caller's offer kept for its answer is answered, also when an offer of the callee's crossed
// the first one and the caller answered that instead.
TEST(ConnessioneGst, ACameraTurnedOnAfterTheDescriptionsReachesThePeerOnceRenegotiated) {
  for (const bool incrociata : {false, true}) {
    SCOPED_TRACE(incrociata ? "after a crossing offer" : "at once");
    Coppia coppia{of_a_call(true, false), of_a_call(true, true)};
    coppia.negozia();
    coppia.aspetta_ice_connessa();
    ASSERT_EQ(coppia.b.c->accendi_telecamera(telecamera_della_finestra()), TelecameraAccesa::Si);
    ASSERT_TRUE(aspetta_la_telecamera(coppia.a));
    ASSERT_EQ(coppia.a.c->accendi_telecamera(telecamera_della_finestra()), TelecameraAccesa::DaRinegoziare);
    const auto offerta = attendi<std::optional<std::string>>([&](auto f) { coppia.a.c->rinegozia(std::move(f)); });
    ASSERT_TRUE(offerta && *offerta);
    EXPECT_EQ(chiamata::controlla_sdp(**offerta), std::nullopt) << **offerta;
    EXPECT_EQ(video_sections(**offerta), 2U) << **offerta;
    if (incrociata) {
      const auto sua = attendi<std::optional<std::string>>([&](auto f) { coppia.b.c->crea_offerta(std::move(f)); });
      ASSERT_TRUE(sua && *sua);
      renegotiate(coppia.b, coppia.a, **sua);
      if (HasFatalFailure()) return;
      const auto di_nuovo = attendi<std::optional<std::string>>([&](auto f) { coppia.a.c->rinegozia(std::move(f)); });
      ASSERT_TRUE(di_nuovo && *di_nuovo);
      renegotiate(coppia.a, coppia.b, **di_nuovo);
    } else {
      renegotiate(coppia.a, coppia.b, **offerta);
    }
    if (HasFatalFailure()) return;
    ASSERT_TRUE(aspetta_la_telecamera(coppia.b));
    EXPECT_TRUE(coppia.b.aspetta([&] { return coppia.b.telecamere_remote == 1; }));
    coppia.b.chiudi();
    coppia.a.chiudi();
  }
}

// The callee of a video call with its camera, and without it, as when it answers without video:
// each camera on reaches the peer, and a screen the callee then shares reaches the caller as the
// screen, on a section of its own, its picture the screen's and not a camera's.
TEST(ConnessioneGst, InAVideoCallEachCameraReachesThePeerApartFromAScreen) {
  for (const bool con_la_telecamera : {true, false}) {
    SCOPED_TRACE(con_la_telecamera ? "callee with its camera" : "callee without a camera");
    const auto cartella = std::filesystem::temp_directory_path() / fmt::format("telecamera-{}", ::getpid());
    std::filesystem::create_directories(cartella);
    const auto istantanea = (cartella / "ricevuto.png").string();
    ::setenv("MORVANE_PROVA_SCHERMO_RICEVUTO", istantanea.c_str(), 1);
    OpzioniConnessione opzioni;
    opzioni.video = opzioni.telecamera = true;
    Coppia coppia{opzioni, con_la_telecamera};
    ::unsetenv("MORVANE_PROVA_SCHERMO_RICEVUTO");
    coppia.negozia();
    coppia.aspetta_ice_connessa();
    ASSERT_EQ(coppia.a.c->accendi_telecamera(telecamera_della_finestra()), TelecameraAccesa::Si);
    EXPECT_EQ(coppia.b.c->accendi_telecamera(telecamera_della_finestra()),
              con_la_telecamera ? TelecameraAccesa::Si : TelecameraAccesa::No);
    ASSERT_TRUE(aspetta_la_telecamera(coppia.b));
    EXPECT_TRUE(coppia.b.aspetta([&] { return coppia.b.telecamere_remote == 1; }));
    EXPECT_GT(coppia.a.misure().fotogrammi_out, 0U);
    if (con_la_telecamera) {
      ASSERT_TRUE(aspetta_la_telecamera(coppia.a));
      EXPECT_TRUE(coppia.a.aspetta([&] { return coppia.a.telecamere_remote == 1; }));
    }

    auto schermo = std::make_shared<SchermoDiProva>();
    using Offerta = std::pair<std::optional<std::string>, std::optional<std::string>>;
    const auto offerta = attendi<Offerta>([&](auto fatto) {
      coppia.b.c->aggiungi_schermo(schermo, [fatto](std::optional<std::string> sdp, std::optional<std::string> mid) {
        fatto(Offerta{std::move(sdp), std::move(mid)});
      });
    });
    ASSERT_TRUE(offerta && offerta->first && offerta->second);
    const auto& [sdp, mid] = *offerta;
    EXPECT_EQ(video_sections(*sdp), 2U) << *sdp;
    renegotiate(coppia.b, coppia.a, *sdp);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(coppia.a.aspetta([&] { return !coppia.a.schermi.empty(); }));
    {
      std::lock_guard g(coppia.a.m);
      EXPECT_EQ(coppia.a.schermi, std::vector<std::string>{*mid});
      EXPECT_EQ(coppia.a.telecamere_remote, con_la_telecamera ? 1 : 0);
    }
    const auto fine = Orologio::now() + kAttesa;
    std::optional<std::array<int, 3>> sinistra;
    while (!(sinistra = pixel_of_png(istantanea, 0.25, 0.5)) && Orologio::now() < fine) std::this_thread::sleep_for(100ms);
    const auto destra = pixel_of_png(istantanea, 0.75, 0.5);
    ASSERT_TRUE(sinistra && destra);
    for (const int c : *sinistra) EXPECT_GT(c, 200) << "left";
    EXPECT_LT((*destra)[0], 60);
    EXPECT_LT((*destra)[1], 60);
    EXPECT_GT((*destra)[2], 200);
    // The caller's camera still reaches the callee after the renegotiation.
    const auto prima = coppia.b.misure().decodificati;
    const auto ancora = Orologio::now() + kAttesa;
    while (coppia.b.misure().decodificati < prima + 5 && Orologio::now() < ancora) std::this_thread::sleep_for(100ms);
    EXPECT_GE(coppia.b.misure().decodificati, prima + 5);
    coppia.a.chiudi();
    coppia.b.chiudi();
    std::filesystem::remove_all(cartella);
  }
}

// Two connections of one call window, as in a group video call, each to a peer of its own: the
// window's one camera capture reaches both peers, each connection counting the frames it pushes.
TEST(ConnessioneGst, TheWindowsOneCameraReachesEveryPeerOfAGroupVideoCall) {
  OpzioniConnessione opzioni;
  opzioni.video = opzioni.telecamera = true;
  Coppia uno{opzioni, false};
  Coppia due{opzioni, false};
  const auto telecamera = telecamera_della_finestra();
  for (Coppia* c : {&uno, &due}) {
    c->negozia();
    c->aspetta_ice_connessa();
    ASSERT_EQ(c->a.c->accendi_telecamera(telecamera), TelecameraAccesa::Si);
  }
  EXPECT_EQ(telecamera.use_count(), 3);
  for (Coppia* c : {&uno, &due}) {
    SCOPED_TRACE(c == &uno ? "first peer" : "second peer");
    ASSERT_TRUE(aspetta_la_telecamera(c->b));
    EXPECT_GT(c->a.misure().fotogrammi_out, 0U);
  }
  // One turned off, the other goes on receiving it.
  uno.a.c->spegni_telecamera();
  EXPECT_EQ(telecamera.use_count(), 2);
  const auto prima = due.b.misure().decodificati;
  const auto fine = Orologio::now() + kAttesa;
  while (due.b.misure().decodificati < prima + 5 && Orologio::now() < fine) std::this_thread::sleep_for(100ms);
  EXPECT_GE(due.b.misure().decodificati, prima + 5);
  for (Coppia* c : {&uno, &due}) {
    c->a.chiudi();
    c->b.chiudi();
  }
}

TEST(ConnessioneGst, DescriptionsItCannotApplyAreRefused) {
  Coppia coppia{OpzioniConnessione{}};
  const struct {
    std::string_view caso;
    bool offerta;
    std::string sdp;
  } casi[] = {
      {"not a description", true, "questo non e' un sdp"},
      {"empty", true, ""},
      {"an answer with no offer made", false, "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.caso);
    const auto ok = attendi<bool>([&](auto f) {
      if (c.offerta) {
        coppia.a.c->applica_offerta(c.sdp, std::move(f));
      } else {
        coppia.a.c->applica_risposta(c.sdp, std::move(f));
      }
    });
    EXPECT_EQ(ok, false);
  }
  // Still able to negotiate afterwards.
  coppia.negozia();
  coppia.aspetta_ice_connessa();
}

// After `chi_rifiuta` refused its peer, while `l_altro`, which found the certificate it was told
// of, sends its sound: nothing more arrives on either side, nothing but DTLS's own records leaves
// the one that refused, and its data channel gives and takes nothing.
void nothing_passes_after_the_refusal(Lato& chi_rifiuta, Lato& l_altro) {
  ASSERT_TRUE(chi_rifiuta.aspetta([&] { return chi_rifiuta.impronta_diversa; }));
  {
    std::lock_guard g(l_altro.m);
    EXPECT_FALSE(l_altro.impronta_diversa);
  }
  const Misure suo = chi_rifiuta.misure();
  const Misure altro = l_altro.misure();
  EXPECT_FALSE(chi_rifiuta.c->manda_messaggio("dal lato che rifiuta"));
  l_altro.c->manda_messaggio("dal lato onesto");
  // The other's association may start after its sound has gone on for a while: both are waited for.
  const auto fine = Orologio::now() + kAttesa;
  Misure altro_dopo = l_altro.misure();
  while ((altro_dopo.rtp_out < altro.rtp_out + 50 || altro_dopo.dati_dtls_out == 0) && Orologio::now() < fine) {
    std::this_thread::sleep_for(100ms);
    altro_dopo = l_altro.misure();
  }
  EXPECT_GE(altro_dopo.rtp_out, altro.rtp_out + 50);
  EXPECT_EQ(altro_dopo.rtp_in, altro.rtp_in);
  const Misure suo_dopo = chi_rifiuta.misure();
  EXPECT_EQ(suo_dopo.rtp_in, suo.rtp_in);
  EXPECT_EQ(suo_dopo.rtp_out, suo.rtp_out);
  // Nor does any more of the data channel's SCTP leave the one that refused; the other, content
  // with its peer, keeps opening its side.
  EXPECT_EQ(suo_dopo.dati_dtls_out, suo.dati_dtls_out);
  EXPECT_GT(altro_dopo.dati_dtls_out, 0u);
  std::scoped_lock g(chi_rifiuta.m, l_altro.m);
  EXPECT_EQ(chi_rifiuta.messaggi, std::vector<std::string>{});
  EXPECT_EQ(l_altro.messaggi, std::vector<std::string>{});
}

// Each end proves its peer's certificate before anything is carried: whichever description names
// another, the end that applied it refuses its peer, and no sound and no data channel ever
// passed between them.
TEST(ConnessioneGst, APeerWhoseCertificateIsNotTheOneItsDescriptionNamesIsRefusedBeforeAnythingPasses) {
  const struct {
    std::string_view caso;
    bool nell_offerta;
  } casi[] = {{"the answer's", false}, {"the offer's", true}};
  for (const auto& c : casi) {
    SCOPED_TRACE(c.caso);
    Coppia coppia{OpzioniConnessione{}};
    if (c.nell_offerta) {
      coppia.negozia(con_un_altra_impronta);
    } else {
      coppia.negozia({}, con_un_altra_impronta);
    }
    Lato& chi_rifiuta = c.nell_offerta ? coppia.b : coppia.a;
    Lato& l_altro = c.nell_offerta ? coppia.a : coppia.b;
    nothing_passes_after_the_refusal(chi_rifiuta, l_altro);
    for (Lato* l : {&chi_rifiuta, &l_altro}) {
      const Misure m = l->misure();
      EXPECT_EQ(m.rtp_in, 0u);
      std::lock_guard g(l->m);
      EXPECT_FALSE(l->aperto);
    }
    const Misure m = chi_rifiuta.misure();
    EXPECT_EQ(m.rtp_out, 0u);
    // Not one record of the data channel left it, before the refusal or after.
    EXPECT_EQ(m.dati_dtls_out, 0u);
    // The connection that refused was never connected: only the honest end says so of its own.
    std::lock_guard g(chi_rifiuta.m);
    EXPECT_FALSE(chi_rifiuta.fu(StatoIce::Connessa));
  }
}

// A group call's window holds a connection for each pair: the pair whose peer's description names
// another certificate is refused, while the other pair of the same window carries sound both ways.
TEST(ConnessioneGst, InAGroupCallOnlyThePairWhosePeerNamesAnotherCertificateIsRefused) {
  Coppia onesta{OpzioniConnessione{}};
  Coppia ingannata{OpzioniConnessione{}};
  onesta.negozia();
  ingannata.negozia({}, con_un_altra_impronta);
  nothing_passes_after_the_refusal(ingannata.a, ingannata.b);
  onesta.aspetta_ice_connessa();
  for (Lato* l : {&onesta.a, &onesta.b}) {
    const Misure m = aspetta_rtp(*l, {}, 25);
    EXPECT_GE(m.rtp_in, 25u);
    EXPECT_GE(m.rtp_out, 25u);
    std::lock_guard g(l->m);
    EXPECT_FALSE(l->impronta_diversa);
  }
}

// Each connection shows a certificate of its own, made for it: two calls, and the two ends of each,
// name four certificates, and each end proved the one its peer showed to be the one named.
TEST(ConnessioneGst, EachConnectionShowsACertificateOfItsOwnTheOneItsDescriptionsName) {
  std::vector<std::string> impronte;
  const auto nominata = [&](std::string sdp) {
    const auto nominate = fingerprints_named(sdp);
    EXPECT_FALSE(nominate.empty()) << sdp;
    if (!nominate.empty()) impronte.push_back(nominate[0]);
    return sdp;
  };
  for (int chiamata = 0; chiamata < 2; ++chiamata) {
    SCOPED_TRACE(chiamata);
    Coppia coppia{OpzioniConnessione{}};
    coppia.negozia(nominata, nominata);
    coppia.aspetta_ice_connessa();
    for (Lato* l : {&coppia.a, &coppia.b}) {
      std::lock_guard g(l->m);
      EXPECT_FALSE(l->impronta_diversa);
    }
  }
  ASSERT_EQ(impronte.size(), 4u);
  std::ranges::sort(impronte);
  EXPECT_EQ(std::ranges::unique(impronte).begin(), impronte.end()) << fmt::format("{}", fmt::join(impronte, "\n"));
}

// ICE connects but neither end ever shows its certificate, each waiting as the server for the
// other's hello: neither is ever reported connected, each reports failed once the handshake's
// bound has passed, and nothing was carried.
TEST(ConnessioneGst, AConnectionWhosePeerNeverShowsItsCertificateIsNeverConnectedAndFailsAfterTheBound) {
  Coppia coppia{OpzioniConnessione{}};
  coppia.negozia(come_client_dtls, come_client_dtls);
  constexpr auto kOltreIlTetto = std::chrono::milliseconds(VegliaDelPari::kStrettaDiManoMs) + kAttesa;
  for (Lato* l : {&coppia.a, &coppia.b}) {
    ASSERT_TRUE(l->aspetta([l] { return l->fu(StatoIce::Fallita); }, std::chrono::duration_cast<std::chrono::seconds>(kOltreIlTetto)));
    std::lock_guard g(l->m);
    EXPECT_FALSE(l->fu(StatoIce::Connessa));
    EXPECT_EQ(std::ranges::count(l->stati, StatoIce::Fallita), 1);
    EXPECT_FALSE(l->aperto);
    EXPECT_FALSE(l->impronta_diversa);
  }
  for (Lato* l : {&coppia.a, &coppia.b}) {
    const Misure m = l->misure();
    // ICE had its pair: the handshake, not the path, is what never came.
    EXPECT_EQ(m.locale, TipoDiCandidato::Host);
    EXPECT_EQ(m.rtp_in, 0u);
    EXPECT_EQ(m.rtp_out, 0u);
  }
}

// A description that comes later on the same connection, as an ICE restart or a screen share
// brings, is held to the certificate too: naming another refuses the peer the connection was
// carrying sound and messages for.
TEST(ConnessioneGst, ALaterDescriptionNamingAnotherCertificateRefusesThePeerOfAConnectionUnderWay) {
  Coppia coppia{OpzioniConnessione{}};
  coppia.negozia();
  coppia.aspetta_ice_connessa();
  for (Lato* l : {&coppia.a, &coppia.b}) {
    EXPECT_GE(aspetta_rtp(*l, {}, 25).rtp_in, 25u);
    ASSERT_TRUE(l->aspetta([l] { return l->aperto; }));
  }
  coppia.negozia({}, con_un_altra_impronta);
  nothing_passes_after_the_refusal(coppia.a, coppia.b);
}

// The test service with its TURN server, and ICE servers as it issues them to a device.
struct ConTurn : ::testing::Test {
  servizio::Servizio servizio{servizio_con_turn()};
  servizio::prova::AccountDiProva ada{"ada"};

  ConTurn() { ada.registra(servizio.stato()); }
  void TearDown() override { tell_the_turn_log_if_failed(servizio); }

  void controllo(const std::string& percorso) {
    servizio::prova::Cliente http(servizio.ca_pem(), servizio.porta());
    ASSERT_EQ(http.chiedi("POST", percorso).stato, 200u) << percorso;
  }

  protocol::ConfigurazioneIce server_ice() { return ice_del_servizio(servizio, ada); }

  static OpzioniConnessione relay_solo(const protocol::ConfigurazioneIce& ice) {
    OpzioniConnessione o;
    o.server = ice;
    o.relay_solo = true;
    return o;
  }
};

TEST_F(ConTurn, RelaysOnlyCarryOpusBothWaysThroughTheTurnServer) {
  const auto ice = server_ice();
  ASSERT_TRUE(ice.username);
  Coppia coppia{relay_solo(ice)};
  coppia.negozia();
  coppia.aspetta_ice_connessa();
  for (Lato* l : {&coppia.a, &coppia.b}) {
    std::lock_guard g(l->m);
    ASSERT_FALSE(l->candidati.empty());
    for (const Candidato& c : l->candidati) EXPECT_NE(c.sdp.find(" typ relay"), std::string::npos) << c.sdp;
  }
  for (Lato* l : {&coppia.a, &coppia.b}) {
    const Misure prima = aspetta_rtp(*l, {}, 1);
    const Misure m = aspetta_rtp(*l, prima, 25);
    EXPECT_GE(m.rtp_in, prima.rtp_in + 25);
    EXPECT_GE(m.rtp_out, prima.rtp_out + 25);
    EXPECT_EQ(m.locale, TipoDiCandidato::Relay);
    EXPECT_EQ(m.remoto, TipoDiCandidato::Relay);
  }
  // The server took the issued user name for both ends' allocations.
  const std::string utente = fmt::format("user <{}>: incoming packet ALLOCATE processed, success", *ice.username);
  const auto fine = Orologio::now() + kAttesa;
  std::string registro = servizio.turn()->testo_del_registro();
  auto allocazioni = [&] {
    std::size_t n = 0;
    for (auto p = registro.find(utente); p != std::string::npos; p = registro.find(utente, p + 1)) ++n;
    return n;
  };
  while (allocazioni() < 2 && Orologio::now() < fine) {
    std::this_thread::sleep_for(100ms);
    registro = servizio.turn()->testo_del_registro();
  }
  EXPECT_GE(allocazioni(), 2u) << registro;
}

TEST_F(ConTurn, ASpoiledCredentialFailsIce) {
  controllo("/prova/ice-guasta?attiva=1");
  Coppia coppia{relay_solo(server_ice())};
  coppia.negozia();
  for (Lato* l : {&coppia.a, &coppia.b}) {
    EXPECT_TRUE(l->aspetta([l] { return l->fu(StatoIce::Fallita); }));
    std::lock_guard g(l->m);
    EXPECT_TRUE(l->candidati.empty());
    EXPECT_FALSE(l->fu(StatoIce::Connessa));
  }
}

// Its silence says it first, disconnected; its unanswered keep-alives then fail ICE.
TEST(ConsensoIce, APeerThatVanishesIsReportedDisconnectedThenFailed) {
  Coppia coppia{OpzioniConnessione{}};
  coppia.negozia();
  coppia.aspetta_ice_connessa();
  coppia.b.chiudi();
  EXPECT_TRUE(coppia.a.aspetta([&] { return coppia.a.fu(StatoIce::Fallita); }, kAttesaDelConsenso));
  std::lock_guard l(coppia.a.m);
  const auto connessa = std::find(coppia.a.stati.begin(), coppia.a.stati.end(), StatoIce::Connessa);
  const auto disconnessa = std::find(connessa, coppia.a.stati.end(), StatoIce::Disconnessa);
  EXPECT_LT(disconnessa, std::find(connessa, coppia.a.stati.end(), StatoIce::Fallita));
}

// The port and transport of each candidate of ours on 127.0.0.1 that takes what comes to it: UDP,
// and TCP that listens.
struct Porta {
  bool tcp = false;
  std::uint16_t numero = 0;
};

std::vector<Porta> ports_of(Lato& l) {
  std::lock_guard g(l.m);
  std::vector<Porta> out;
  for (const Candidato& c : l.candidati) {
    std::istringstream campi(c.sdp);
    std::string fondazione, componente, trasporto, priorita, indirizzo, tipo_di_tcp;
    unsigned numero = 0;
    campi >> fondazione >> componente >> trasporto >> priorita >> indirizzo >> numero;
    if (indirizzo != "127.0.0.1" || numero == 0) continue;
    const bool tcp = trasporto == "TCP" || trasporto == "tcp";
    if (tcp && c.sdp.find(" tcptype passive") == std::string::npos) continue;
    out.push_back({tcp, static_cast<std::uint16_t>(numero)});
  }
  return out;
}

// A STUN binding request, of the kind a peer's connectivity checks start with.
std::array<std::uint8_t, 20> stun_binding_request() {
  std::array<std::uint8_t, 20> r{0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xa4, 0x42};
  for (std::size_t i = 8; i < r.size(); ++i) r[i] = static_cast<std::uint8_t>(i * 7);
  return r;
}

// Whether the port on 127.0.0.1 is closed: nothing listens, or takes a binding request, there.
// The loopback tells a closed port at once, by refusing.
bool port_closed(const Porta& porta) {
  const int s = ::socket(AF_INET, porta.tcp ? SOCK_STREAM : SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(porta.numero);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool chiusa = false;
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    chiusa = errno == ECONNREFUSED;
  } else if (!porta.tcp) {
    const auto richiesta = stun_binding_request();
    if (::send(s, richiesta.data(), richiesta.size(), 0) == static_cast<ssize_t>(richiesta.size())) {
      pollfd p{s, POLLIN, 0};
      std::uint8_t risposta[512];
      chiusa = ::poll(&p, 1, 10'000) == 1 && ::recv(s, risposta, sizeof risposta, 0) < 0 && errno == ECONNREFUSED;
    }
  }
  ::close(s);
  return chiusa;
}

// Six connections, three calls that carried sound, made and destroyed where the call found no
// sound server, so that each sends silence: the process holds no more sockets,
// eventfds, pipes or threads than before them, and no port of theirs takes a connectivity check. A
// first call before the count starts what GStreamer keeps for the whole process; each count waits
// for the streaming threads of the calls before it to be gone.
TEST(ConnessioneGst, ConnectionsDestroyedLeaveNothingOpenListeningOrRunning) {
  const auto una_chiamata = [](std::vector<Porta>* porte) {
    Coppia coppia{OpzioniConnessione{}, OpzioniConnessione{}};
    for (Lato* l : {&coppia.a, &coppia.b}) EXPECT_FALSE(l->c->suono_del_sistema());
    coppia.negozia();
    coppia.aspetta_ice_connessa();
    for (Lato* l : {&coppia.a, &coppia.b}) {
      EXPECT_GE(aspetta_rtp(*l, {}, 5).rtp_in, 5u);
      if (porte == nullptr) continue;
      const auto sue = ports_of(*l);
      EXPECT_FALSE(sue.empty());
      porte->insert(porte->end(), sue.begin(), sue.end());
    }
  };
  una_chiamata(nullptr);
  const Risorse prima = risorse_a_pipeline_ferme(Orologio::now() + kAttesa);
  std::vector<Porta> porte;
  for (int chiamata = 0; chiamata < 3; ++chiamata) una_chiamata(&porte);
  const Risorse dopo = risorse_a_pipeline_ferme(Orologio::now() + kAttesa);
  EXPECT_TRUE(dopo.entro(prima)) << "prima " << in_testo(prima) << ", dopo " << in_testo(dopo);
  for (const Porta& p : porte) EXPECT_TRUE(port_closed(p)) << (p.tcp ? "tcp " : "udp ") << p.numero;
}

// Every ICE agent that finds a candidate for a connection, of an audio call or a video call, does
// so with port mapping off: none asks the user's router to open a port.
TEST(ConnessioneGst, EveryIceAgentGathersWithPortMappingOff) {
  struct Agenti {
    std::mutex m;
    int visti = 0;            // under m
    int con_la_mappatura = 0;  // under m
  } agenti;
  // The class, and so its signals, exists once it is held.
  gpointer classe = g_type_class_ref(NICE_TYPE_AGENT);
  const guint segnale = g_signal_lookup("new-candidate-full", NICE_TYPE_AGENT);
  ASSERT_NE(segnale, 0u);
  const gulong aggancio = g_signal_add_emission_hook(
      segnale, 0,
      [](GSignalInvocationHint*, guint, const GValue* valori, gpointer d) -> gboolean {
        auto* conti = static_cast<Agenti*>(d);
        GObject* agente = G_OBJECT(g_value_get_object(&valori[0]));
        // Each agent once, by a mark of its own that a later agent at the same address has not.
        static const GQuark kVisto = g_quark_from_static_string("morvane-prova-visto");
        if (g_object_get_qdata(agente, kVisto) != nullptr) return TRUE;
        g_object_set_qdata(agente, kVisto, GINT_TO_POINTER(1));
        gboolean upnp = TRUE;
        g_object_get(agente, "upnp", &upnp, nullptr);
        std::lock_guard l(conti->m);
        ++conti->visti;
        if (upnp) ++conti->con_la_mappatura;
        return TRUE;
      },
      &agenti, nullptr);
  for (const bool video : {false, true}) {
    OpzioniConnessione o;
    o.video = video;
    Coppia coppia{o};
    coppia.negozia();
    coppia.aspetta_ice_connessa();
  }
  g_signal_remove_emission_hook(segnale, aggancio);
  g_type_class_unref(classe);
  std::lock_guard l(agenti.m);
  EXPECT_EQ(agenti.visti, 4);
  EXPECT_EQ(agenti.con_la_mappatura, 0);
}

// A call in a network whose loopback carries the LAN's multicast, with a router on it: no agent
// of the call searches for the router, so none asks it to open a port.
TEST(ConnessioneGst, NoCallAsksTheRouterOnTheLanToOpenAPort) {
  if (!in_a_network_of_its_own()) {
    EXPECT_EQ(run_in_a_network_of_its_own(), 0) << "the run in a network of its own, above, failed or did not start";
    return;
  }
  ASSERT_TRUE(bring_up_the_loopback_with_multicast());
  RouterDiProva router;
  {
    Coppia coppia{OpzioniConnessione{}};
    coppia.negozia();
    coppia.aspetta_ice_connessa();
  }
  // Both ends gathered, connected and gone: whatever they searched for has reached the router.
  const auto giunte = router.richieste_fin_qui();
  ASSERT_TRUE(giunte);
  EXPECT_EQ(*giunte, std::vector<std::string>{});
  // The router in reach: an agent left with the default finds it and asks.
  NiceAgent* agente = nice_agent_new(nullptr, NICE_COMPATIBILITY_RFC5245);
  g_object_set(agente, "upnp", TRUE, nullptr);
  NiceAddress indirizzo;
  nice_address_init(&indirizzo);
  ASSERT_TRUE(nice_address_set_from_string(&indirizzo, "127.0.0.1"));
  ASSERT_TRUE(nice_agent_add_local_address(agente, &indirizzo));
  EXPECT_TRUE(nice_agent_gather_candidates(agente, nice_agent_add_stream(agente, 1)));
  EXPECT_TRUE(router.aspetta([](const std::string& r) { return r.ends_with("#AddPortMapping"); }));
  g_object_unref(agente);
}

// Each ICE agent of the process, with the stream and component of the pair it selected, as it
// selects one: from the agent, a datagram leaves from its own address and port to its peer's.
class AgentiScelti {
 public:
  AgentiScelti() : classe_(g_type_class_ref(NICE_TYPE_AGENT)), segnale_(g_signal_lookup("new-selected-pair-full", NICE_TYPE_AGENT)) {
    aggancio_ = g_signal_add_emission_hook(
        segnale_, 0,
        [](GSignalInvocationHint*, guint, const GValue* valori, gpointer d) -> gboolean {
          auto* self = static_cast<AgentiScelti*>(d);
          std::lock_guard l(self->m_);
          self->scelti_[NICE_AGENT(g_value_get_object(&valori[0]))] = {g_value_get_uint(&valori[1]), g_value_get_uint(&valori[2])};
          return TRUE;
        },
        this, nullptr);
  }
  ~AgentiScelti() {
    g_signal_remove_emission_hook(segnale_, aggancio_);
    g_type_class_unref(classe_);
  }
  AgentiScelti(const AgentiScelti&) = delete;
  AgentiScelti& operator=(const AgentiScelti&) = delete;

  // Only while the agents' connections stand.
  std::size_t send_from_each(const Bytes& datagramma) {
    std::lock_guard l(m_);
    for (const auto& [agente, dove] : scelti_) {
      nice_agent_send(agente, dove.first, dove.second, static_cast<guint>(datagramma.size()),
                      reinterpret_cast<const gchar*>(datagramma.data()));
    }
    return scelti_.size();
  }

 private:
  gpointer classe_;
  guint segnale_;
  gulong aggancio_ = 0;
  std::mutex m_;
  std::map<NiceAgent*, std::pair<guint, guint>> scelti_;  // under m_
};

// Datagrams no peer sends, each sent to either end of a live call from its peer's own address and
// port: each is dropped where it arrives, and the call goes on, its sound and data channel both
// ways, no end reporting a fault, a failure or a close.
TEST(ConnessioneGst, ForgedRecordsFromThePeersAddressAreDroppedAndTheCallGoesOn) {
  AgentiScelti agenti;
  Coppia coppia{OpzioniConnessione{}};
  coppia.negozia();
  coppia.aspetta_ice_connessa();
  for (Lato* l : {&coppia.a, &coppia.b}) ASSERT_TRUE(l->aspetta([l] { return l->aperto; }));
  std::size_t detti = 0;
  for (const auto& falso : qv::test::forged_dtls_datagrams()) {
    SCOPED_TRACE(falso.nome);
    ASSERT_EQ(agenti.send_from_each(falso.dati), 2u);
    const std::string testo(falso.nome);
    ++detti;
    EXPECT_TRUE(coppia.a.c->manda_messaggio(testo));
    EXPECT_TRUE(coppia.b.c->manda_messaggio(testo));
    for (Lato* l : {&coppia.a, &coppia.b}) {
      ASSERT_TRUE(l->aspetta([&] { return l->messaggi.size() == detti && l->messaggi.back() == testo; }));
    }
  }
  for (Lato* l : {&coppia.a, &coppia.b}) {
    const Misure prima = l->misure();
    const Misure dopo = aspetta_rtp(*l, prima, 25);
    EXPECT_GE(dopo.rtp_in, prima.rtp_in + 25);
    EXPECT_GE(dopo.rtp_out, prima.rtp_out + 25);
    std::lock_guard g(l->m);
    EXPECT_FALSE(l->guasto);
    EXPECT_FALSE(l->fu(StatoIce::Fallita));
    EXPECT_FALSE(l->chiusa_dopo.has_value());
  }
}

// A webrtcbin of GStreamer's own, with nothing of ours between its ICE agent and its DTLS: it
// answers an offer, and our candidates wait for the offer to be applied.
class WebrtcbinNudo {
 public:
  explicit WebrtcbinNudo(Lato& verso) : verso_(verso) {
    init_gstreamer();
    pipeline_ = gst_parse_launch(
        "webrtcbin name=w bundle-policy=max-bundle audiotestsrc is-live=true wave=silence ! opusenc ! rtpopuspay pt=111"
        " ! application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000 ! w.",
        nullptr);
    if (pipeline_ == nullptr) throw std::runtime_error("pipeline");
    w_ = gst_bin_get_by_name(GST_BIN(pipeline_), "w");
    // On 127.0.0.1 alone, asking no router for a port.
    GstWebRTCICE* ice = nullptr;
    g_object_get(w_, "ice-agent", &ice, nullptr);
    GObject* agente = nullptr;
    g_object_get(ice, "agent", &agente, nullptr);
    gst_object_unref(ice);
    g_object_set(agente, "upnp", FALSE, nullptr);
    NiceAddress indirizzo;
    nice_address_init(&indirizzo);
    nice_address_set_from_string(&indirizzo, "127.0.0.1");
    nice_agent_add_local_address(NICE_AGENT(agente), &indirizzo);
    g_object_unref(agente);
    g_signal_connect(w_, "on-ice-candidate", G_CALLBACK(+[](GstElement*, guint indice, gchar* sdp, gpointer d) {
                       auto& l = *static_cast<Lato*>(d);
                       std::lock_guard g(l.mc);
                       if (l.c && std::string_view(sdp).starts_with("candidate:")) l.c->aggiungi_candidato({indice, std::nullopt, sdp});
                     }),
                     &verso_);
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
  }
  ~WebrtcbinNudo() {
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    g_signal_handlers_disconnect_by_data(w_, &verso_);
    gst_object_unref(w_);
    gst_object_unref(pipeline_);
  }
  WebrtcbinNudo(const WebrtcbinNudo&) = delete;
  WebrtcbinNudo& operator=(const WebrtcbinNudo&) = delete;

  std::optional<std::string> answer(const std::string& offerta) {
    GstSDPMessage* sdp = nullptr;
    if (gst_sdp_message_new_from_text(offerta.c_str(), &sdp) != GST_SDP_OK) return std::nullopt;
    auto* remota = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, sdp);
    wait_for("set-remote-description", remota);
    gst_webrtc_session_description_free(remota);
    {
      std::lock_guard l(m_);
      applicata_ = true;
      for (const Candidato& c : in_attesa_) add_now(c);
      in_attesa_.clear();
    }
    GstPromise* creata = gst_promise_new();
    g_signal_emit_by_name(w_, "create-answer", nullptr, creata);
    gst_promise_wait(creata);
    GstWebRTCSessionDescription* risposta = nullptr;
    const GstStructure* reply = gst_promise_get_reply(creata);
    if (reply != nullptr) gst_structure_get(reply, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &risposta, nullptr);
    gst_promise_unref(creata);
    if (risposta == nullptr) return std::nullopt;
    wait_for("set-local-description", risposta);
    gchar* testo = gst_sdp_message_as_text(risposta->sdp);
    std::string out = testo;
    g_free(testo);
    gst_webrtc_session_description_free(risposta);
    return out;
  }

  void add_candidate(const Candidato& c) {
    std::lock_guard l(m_);
    if (!applicata_) return in_attesa_.push_back(c);
    add_now(c);
  }

 private:
  void wait_for(const char* segnale, GstWebRTCSessionDescription* descrizione) {
    GstPromise* p = gst_promise_new();
    g_signal_emit_by_name(w_, segnale, descrizione, p);
    gst_promise_wait(p);
    gst_promise_unref(p);
  }
  void add_now(const Candidato& c) { g_signal_emit_by_name(w_, "add-ice-candidate", c.indice, c.sdp.c_str()); }

  Lato& verso_;
  GstElement* pipeline_ = nullptr;
  GstElement* w_ = nullptr;
  std::mutex m_;
  bool applicata_ = false;              // under m_
  std::vector<Candidato> in_attesa_;    // under m_
};

// A peer whose DTLS takes a forged record as its association's end, as GStreamer's own does, ends
// it with an alert to ours: the connection, proved and connected, is told to carry nothing more
// (which the call window takes as the call's connection missed, never as ICE to restart).
TEST(ConnessioneGst, AProvedPeersAssociationThatFailsIsToldAsAFault) {
  AgentiScelti agenti;
  Lato nostro;
  nostro.altro = &nostro;
  WebrtcbinNudo nudo(nostro);
  Ascoltatore ascoltatore = nostro.ascoltatore();
  ascoltatore.candidato_locale = [&nudo](Candidato c) { nudo.add_candidate(c); };
  OpzioniConnessione opzioni;
  opzioni.suono = Suono::Tono;
  opzioni.indirizzi_locali = {"127.0.0.1"};
  auto aperta = apri_connessione_gst(opzioni, std::move(ascoltatore));
  ASSERT_TRUE(aperta);
  {
    std::lock_guard l(nostro.mc);
    nostro.c = std::move(*aperta);
  }
  const auto offerta = attendi<std::optional<std::string>>([&](auto f) { nostro.c->crea_offerta(std::move(f)); });
  ASSERT_TRUE(offerta && *offerta);
  const auto risposta = nudo.answer(**offerta);
  ASSERT_TRUE(risposta);
  ASSERT_EQ(attendi<bool>([&](auto f) { nostro.c->applica_risposta(*risposta, std::move(f)); }), true);
  ASSERT_TRUE(nostro.aspetta([&] { return nostro.fu(StatoIce::Connessa); }));
  {
    std::lock_guard l(nostro.m);
    EXPECT_FALSE(nostro.guasto);
  }
  ASSERT_EQ(agenti.send_from_each(qv::test::forged_dtls_datagrams().front().dati), 2u);
  EXPECT_TRUE(nostro.aspetta([&] { return nostro.guasto; }));
  nostro.chiudi();
}

// The independent peer with its stdin and stdout on pipes, its lines read as JSON.
class PariWrtc {
 public:
  PariWrtc() {
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::execl(QV_NODE, QV_NODE, QV_DESKTOP_TESTS "/sistema/webrtc/pari_wrtc.mjs", QV_TEST_PEERS,
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    scrivi_ = in[1];
    leggi_ = out[0];
  }
  ~PariWrtc() {
    manda({{"fine", true}});
    ::close(scrivi_);
    ::close(leggi_);
    const auto fine = Orologio::now() + 10s;
    while (::waitpid(pid_, nullptr, WNOHANG) != pid_) {
      if (Orologio::now() > fine) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        return;
      }
      std::this_thread::sleep_for(10ms);
    }
  }
  PariWrtc(const PariWrtc&) = delete;
  PariWrtc& operator=(const PariWrtc&) = delete;

  void manda(const nlohmann::json& riga) {
    std::lock_guard l(scrittura_);
    const std::string testo = riga.dump() + "\n";
    if (::write(scrivi_, testo.data(), testo.size()) != static_cast<ssize_t>(testo.size())) ADD_FAILURE() << "pipe";
  }

  // The next line that has the member, the others handed to `altre`; none by the deadline.
  template <class F>
  std::optional<nlohmann::json> aspetta(std::string_view membro, F altre) {
    const auto fine = Orologio::now() + kAttesa;
    for (;;) {
      for (auto a_capo = resto_.find('\n'); a_capo != std::string::npos; a_capo = resto_.find('\n')) {
        auto riga = nlohmann::json::parse(resto_.substr(0, a_capo));
        resto_.erase(0, a_capo + 1);
        if (riga.contains(membro)) return riga[membro];
        altre(riga);
      }
      const auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fine - Orologio::now()).count();
      pollfd attesa{leggi_, POLLIN, 0};
      if (resta <= 0 || ::poll(&attesa, 1, static_cast<int>(resta)) != 1) return std::nullopt;
      char pezzo[65536];
      const auto n = ::read(leggi_, pezzo, sizeof pezzo);
      if (n <= 0) return std::nullopt;
      resto_.append(pezzo, static_cast<std::size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int scrivi_ = -1;
  int leggi_ = -1;
  std::mutex scrittura_;
  std::string resto_;
};

// Our end against the independent peer through the TURN server, relays only: what ours hands the
// peer, its descriptions and its candidates, leaves as the call's connection table masks it for a
// relay-only connection, so the peer meets what a real one would.
class ControUnPariDiverso {
 public:
  static constexpr std::uint64_t kConn = 1;

  explicit ControUnPariDiverso(const protocol::ConfigurazioneIce& ice) {
    riservatezza_.imposta_politica(kConn, true, true);
    pari.manda({{"server", {{"urls", ice.urls}, {"username", *ice.username}, {"credential", *ice.credential}}}});
    nostro.altro = &nostro;
    Ascoltatore ascoltatore = nostro.ascoltatore();
    ascoltatore.candidato_locale = [this](Candidato c) {
      const auto testo = nlohmann::json{{"indice", c.indice}, {"mid", c.mid.value_or("")}, {"sdp", c.sdp}}.dump();
      std::lock_guard l(lock_);
      if (auto mascherato = riservatezza_.prepara_candidato_locale(kConn, testo, true)) {
        pari.manda({{"candidato", nlohmann::json::parse(*mascherato)}});
      }
    };
    OpzioniConnessione opzioni = ConTurn::relay_solo(ice);
    opzioni.suono = Suono::Tono;
    opzioni.indirizzi_locali = {"127.0.0.1"};
    auto aperta = apri_connessione_gst(opzioni, std::move(ascoltatore));
    if (!aperta) throw std::runtime_error("connessione non aperta");
    nostro.c = std::move(*aperta);
  }

  std::string mascherata(const std::string& sdp) {
    std::lock_guard l(lock_);
    return riservatezza_.maschera_sdp_locale(kConn, sdp, true);
  }

  // The peer's next line with the member, keeping the candidates it sends meanwhile.
  std::optional<nlohmann::json> dal_pari(std::string_view membro) {
    return pari.aspetta(membro, [this](const nlohmann::json& riga) {
      if (!riga.contains("candidato")) return;
      const auto& c = riga["candidato"];
      suoi_.push_back({c["indice"].get<std::uint32_t>(), c["mid"].get<std::string>(), c["sdp"].get<std::string>()});
    });
  }

  // Both ends connected, then sound counted both ways on each, every selected pair a relay.
  void suona_in_entrambi_i_versi() {
    ASSERT_TRUE(con_i_suoi_candidati_fino_a([&] { return nostro.fu(StatoIce::Connessa); }));
    const Misure prima = aspetta_rtp(nostro, {}, 1);
    const Misure dopo = aspetta_rtp(nostro, prima, 25);
    EXPECT_GE(dopo.rtp_in, prima.rtp_in + 25);
    EXPECT_GE(dopo.rtp_out, prima.rtp_out + 25);
    EXPECT_EQ(dopo.locale, TipoDiCandidato::Relay);
    EXPECT_EQ(dopo.remoto, TipoDiCandidato::Relay);
    const auto suoi_conti = i_suoi_conti_quando([](std::uint64_t in, std::uint64_t out) { return in >= 25 && out >= 25; });
    ASSERT_TRUE(suoi_conti);
    EXPECT_GE((*suoi_conti)["rtp_in"].get<std::uint64_t>(), 25u);
    EXPECT_GE((*suoi_conti)["rtp_out"].get<std::uint64_t>(), 25u);
    EXPECT_TRUE((*suoi_conti)["relay"].get<bool>());
  }

  // Our end refused the peer: while the peer, content with our certificate, sends its sound, ours
  // takes in none and sends none, and the peer takes in none.
  void rifiuta_il_pari() {
    ASSERT_TRUE(con_i_suoi_candidati_fino_a([&] { return nostro.impronta_diversa; }));
    const auto suoi_conti = i_suoi_conti_quando([](std::uint64_t, std::uint64_t out) { return out >= 50; });
    ASSERT_TRUE(suoi_conti);
    EXPECT_GE((*suoi_conti)["rtp_out"].get<std::uint64_t>(), 50u);
    EXPECT_EQ((*suoi_conti)["rtp_in"].get<std::uint64_t>(), 0u);
    const Misure nostre = nostro.misure();
    EXPECT_EQ(nostre.rtp_in, 0u);
    EXPECT_EQ(nostre.rtp_out, 0u);
    std::lock_guard g(nostro.m);
    EXPECT_FALSE(nostro.aperto);
  }

  PariWrtc pari;
  Lato nostro;

 private:
  // Whether what is asked of our end came about by the deadline, the peer's candidates handed to
  // ours meanwhile as they come.
  template <class P>
  bool con_i_suoi_candidati_fino_a(P condizione) {
    const auto fine = Orologio::now() + kAttesa;
    while (!nostro.aspetta(condizione, 0s) && Orologio::now() < fine) {
      for (const Candidato& c : suoi_) nostro.c->aggiungi_candidato(c);
      suoi_.clear();
      pari.manda({{"misura", true}});
      dal_pari("misure");
    }
    return nostro.aspetta(condizione, 0s);
  }

  // The peer's counters once they satisfy the condition on (received, sent), or at the deadline;
  // none when it stopped answering.
  template <class P>
  std::optional<nlohmann::json> i_suoi_conti_quando(P condizione) {
    const auto fine = Orologio::now() + kAttesa;
    for (;;) {
      pari.manda({{"misura", true}});
      auto conti = dal_pari("misure");
      if (!conti || condizione((*conti)["rtp_in"].get<std::uint64_t>(), (*conti)["rtp_out"].get<std::uint64_t>()) ||
          Orologio::now() >= fine) {
        return conti;
      }
    }
  }

  std::mutex lock_;
  chiamata::RiservatezzaDelleConnessioni riservatezza_;  // under lock_
  std::vector<Candidato> suoi_;
};

// What the mask leaves of a description: no connection address of this PC, no candidate but a
// relay's.
void senza_indirizzi(const std::string& sdp) {
  EXPECT_NE(sdp.find("c=IN IP4 0.0.0.0"), std::string::npos) << sdp;
  EXPECT_EQ(sdp.find("c=IN IP4 127."), std::string::npos) << sdp;
  EXPECT_EQ(sdp.find(" typ host"), std::string::npos) << sdp;
  EXPECT_EQ(sdp.find(" typ srflx"), std::string::npos) << sdp;
}

TEST_F(ConTurn, AnIndependentPeerAnswersOurMaskedOfferThroughTheTurnServerAndOpusFlowsBothWays) {
  const auto ice = server_ice();
  ASSERT_TRUE(ice.username && ice.credential);
  ControUnPariDiverso contro(ice);
  const auto offerta = attendi<std::optional<std::string>>([&](auto f) { contro.nostro.c->crea_offerta(std::move(f)); });
  ASSERT_TRUE(offerta && *offerta);
  const auto mascherata = contro.mascherata(**offerta);
  senza_indirizzi(mascherata);
  contro.pari.manda({{"offerta", mascherata}});
  const auto risposta = contro.dal_pari("risposta");
  ASSERT_TRUE(risposta);
  ASSERT_EQ(attendi<bool>([&](auto f) { contro.nostro.c->applica_risposta(risposta->get<std::string>(), std::move(f)); }),
            true);
  contro.suona_in_entrambi_i_versi();
}

void we_answer_its_offer(ControUnPariDiverso& contro) {
  contro.pari.manda({{"offri", true}});
  const auto offerta = contro.dal_pari("offerta");
  ASSERT_TRUE(offerta);
  ASSERT_EQ(attendi<bool>([&](auto f) { contro.nostro.c->applica_offerta(offerta->get<std::string>(), std::move(f)); }),
            true);
  const auto risposta = attendi<std::optional<std::string>>([&](auto f) { contro.nostro.c->crea_risposta(std::move(f)); });
  ASSERT_TRUE(risposta && *risposta);
  const auto mascherata = contro.mascherata(**risposta);
  senza_indirizzi(mascherata);
  contro.pari.manda({{"risposta", mascherata}});
}

TEST_F(ConTurn, WeAnswerAnIndependentPeersOfferThroughTheTurnServerAndOpusFlowsBothWays) {
  const auto ice = server_ice();
  ASSERT_TRUE(ice.username && ice.credential);
  ControUnPariDiverso contro(ice);
  ASSERT_NO_FATAL_FAILURE(we_answer_its_offer(contro));
  contro.suona_in_entrambi_i_versi();
}

// The peer ends its connection, as its end does when it hangs up: ours is told of the close, before
// the silence after it says anything, whether or not an offer of ours waits for its answer then
// (the call weighs a close heard during a negotiation once it is agreed, so it must hear it).
TEST_F(ConTurn, AnIndependentPeerThatClosesItsConnectionIsToldAsAClose) {
  const auto ice = server_ice();
  ASSERT_TRUE(ice.username && ice.credential);
  for (const bool rinegoziando : {false, true}) {
    SCOPED_TRACE(rinegoziando ? "an offer of ours waiting" : "nothing being agreed");
    ControUnPariDiverso contro(ice);
    ASSERT_NO_FATAL_FAILURE(we_answer_its_offer(contro));
    contro.suona_in_entrambi_i_versi();
    Lato& nostro = contro.nostro;
    if (rinegoziando) {
      const auto offerta = attendi<std::optional<std::string>>([&](auto f) { nostro.c->rinegozia(std::move(f)); });
      ASSERT_TRUE(offerta && *offerta);
    }
    contro.pari.manda({{"chiudi", true}});
    ASSERT_TRUE(nostro.aspetta([&] { return nostro.chiusa_dopo.has_value(); }));
    std::lock_guard l(nostro.m);
    const auto fino_alla_chiusura = nostro.stati.begin() + static_cast<std::ptrdiff_t>(*nostro.chiusa_dopo);
    EXPECT_EQ(std::find(nostro.stati.begin(), fino_alla_chiusura, StatoIce::Disconnessa), fino_alla_chiusura);
  }
}

// The same against a stack of another make, with its own certificate: whichever of its
// descriptions reaches us naming another, our end refuses it before any sound passes.
TEST_F(ConTurn, AnIndependentPeerWhoseDescriptionNamesAnotherCertificateIsRefused) {
  const auto ice = server_ice();
  ASSERT_TRUE(ice.username && ice.credential);
  for (const bool offriamo : {true, false}) {
    SCOPED_TRACE(offriamo ? "its answer" : "its offer");
    ControUnPariDiverso contro(ice);
    if (offriamo) {
      const auto offerta = attendi<std::optional<std::string>>([&](auto f) { contro.nostro.c->crea_offerta(std::move(f)); });
      ASSERT_TRUE(offerta && *offerta);
      contro.pari.manda({{"offerta", contro.mascherata(**offerta)}});
      const auto risposta = contro.dal_pari("risposta");
      ASSERT_TRUE(risposta);
      ASSERT_EQ(attendi<bool>([&](auto f) {
                  contro.nostro.c->applica_risposta(con_un_altra_impronta(risposta->get<std::string>()), std::move(f));
                }),
                true);
    } else {
      contro.pari.manda({{"offri", true}});
      const auto offerta = contro.dal_pari("offerta");
      ASSERT_TRUE(offerta);
      ASSERT_EQ(attendi<bool>([&](auto f) {
                  contro.nostro.c->applica_offerta(con_un_altra_impronta(offerta->get<std::string>()), std::move(f));
                }),
                true);
      const auto risposta = attendi<std::optional<std::string>>([&](auto f) { contro.nostro.c->crea_risposta(std::move(f)); });
      ASSERT_TRUE(risposta && *risposta);
      contro.pari.manda({{"risposta", contro.mascherata(**risposta)}});
    }
    contro.rifiuta_il_pari();
  }
}

}  // namespace
}  // namespace qv::desktop::test
