#include "sistema/webrtc/connessione_gst.hpp"

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#include <nice/agent.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string_view>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "qv/canale/certificato.hpp"
#include "qv/canale/record_dtls.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/crypto/random.hpp"
#include "sistema/gst.hpp"
#include "sistema/webrtc/impronta_del_pari.hpp"
#include "sistema/webrtc/schermo_remoto.hpp"
#include "sistema/webrtc/server_ice.hpp"
#include "sistema/webrtc/veglia_del_pari.hpp"

namespace qv::desktop::webrtc {
namespace {

// A source id for each stream we send, named in our descriptions: only then does the peer's
// webrtcbin hand each stream on its own section's pad. Without it every stream comes on a pad of
// the first section's, and whichever arrives first there, a picture as well as the sound, spoils
// that section for every offer after.
std::uint32_t new_ssrc() {
  const auto b = buffered_random().array<4>();
  return *ByteReader(b).u32_le();
}

// Opus at its usual dynamic payload type; both sides build the same.
std::string sound_to_the_peer() {
  const auto ssrc = new_ssrc();
  return fmt::format(
      " ! audioconvert ! audioresample ! volume name=microfono ! opusenc ! rtpopuspay pt=111 ssrc={}"
      " ! application/x-rtp,media=audio,encoding-name=OPUS,payload=111,clock-rate=48000,encoding-params=(string)2,"
      "ssrc=(uint){} ! w.",
      ssrc, ssrc);
}
constexpr std::string_view kTono = "audiotestsrc is-live=true wave=sine freq=440 volume=0.3";
constexpr std::string_view kSilenzio = "audiotestsrc is-live=true wave=silence";

// The screen and the camera each at a payload type of their own, by which the peer tells them apart.
constexpr int kPtSchermo = 96;
constexpr int kPtTelecamera = 97;

std::string caps_vp8(int pt) {
  return fmt::format("application/x-rtp,media=video,encoding-name=VP8,payload={},clock-rate=90000", pt);
}

// Raw frames to VP8 for the peer, a key frame every two seconds so that a picture lost mends itself
// soon.
std::string vp8_to_the_peer(int pt, int al_secondo) {
  const auto ssrc = new_ssrc();
  return fmt::format(
      " ! videoconvert ! vp8enc deadline=1 cpu-used=8 keyframe-max-dist={} target-bitrate=600000"
      " ! rtpvp8pay pt={} ssrc={} ! capsfilter caps=\"{},ssrc=(uint){}\"",
      2 * al_secondo, pt, ssrc, caps_vp8(pt), ssrc);
}

// A capture's frames, our screen's or our camera's, pushed into the appsrc "in"; while the
// transceiver waits for its negotiation only the newest wait with it.
std::string capture_branch(int pt, int al_secondo) {
  return "appsrc name=in is-live=true format=time do-timestamp=true max-buffers=2 max-bytes=0 leaky-type=downstream" +
         vp8_to_the_peer(pt, al_secondo);
}

// Test runs only: where the peer's last screen picture is kept, as a PNG, for the test to read.
constexpr const char* kIstantaneaDiProva = "MORVANE_PROVA_SCHERMO_RICEVUTO";
// Test runs only, set to "1": our descriptions name another certificate than the one our
// connections show, as they reach the peers of one who answers on the media path with a
// certificate of its own; those peers refuse ours.
constexpr const char* kImprontaAltraDiProva = "MORVANE_PROVA_IMPRONTA_ALTRA";

std::int64_t adesso_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Callbacks leave through one thread per connection, in the order they were posted, so that no
// listener runs on a GStreamer thread that the caller may be waiting on, nor after the end. The
// same thread beats the peer's watch between them.
class Consegna {
 public:
  static constexpr std::chrono::milliseconds kBattito{500};

  explicit Consegna(std::function<void()> battito) : battito_(std::move(battito)), filo_([this] { gira(); }) {}
  ~Consegna() { ferma(); }

  void posta(std::function<void()> compito) {
    std::lock_guard l(m_);
    if (fine_) return;
    compiti_.push_back(std::move(compito));
    cv_.notify_one();
  }

  // Waits for the task that is running, drops those still waiting.
  void ferma() {
    {
      std::lock_guard l(m_);
      if (fine_) return;
      fine_ = true;
      compiti_.clear();
      cv_.notify_one();
    }
    if (filo_.joinable()) filo_.join();
  }

 private:
  void gira() {
    pthread_setname_np(pthread_self(), "morvane-webrtc");
    std::unique_lock l(m_);
    auto prossimo = std::chrono::steady_clock::now() + kBattito;
    for (;;) {
      const bool pronto = cv_.wait_until(l, prossimo, [this] { return fine_ || !compiti_.empty(); });
      if (fine_) return;
      if (!pronto) {
        prossimo += kBattito;
        l.unlock();
        battito_();
        l.lock();
        continue;
      }
      auto compito = std::move(compiti_.front());
      compiti_.pop_front();
      l.unlock();
      compito();
      l.lock();
    }
  }

  std::function<void()> battito_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> compiti_;  // under m_
  bool fine_ = false;                          // under m_
  std::thread filo_;
};

StatoIce stato_ice_di(GstWebRTCICEConnectionState stato) {
  switch (stato) {
    case GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED:
    case GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED:
      return StatoIce::Connessa;
    case GST_WEBRTC_ICE_CONNECTION_STATE_DISCONNECTED:
      return StatoIce::Disconnessa;
    case GST_WEBRTC_ICE_CONNECTION_STATE_FAILED:
      return StatoIce::Fallita;
    default:
      return StatoIce::Altro;
  }
}

std::optional<TipoDiCandidato> tipo_di(const char* testo) {
  const std::string_view t = testo ? testo : "";
  for (const auto tipo : kTipiDiCandidato) {
    if (nome_del_tipo(tipo) == t) return tipo;
  }
  return std::nullopt;
}

std::uint64_t counter_of(const GstStructure* s, const char* nome) {
  const GValue* v = gst_structure_get_value(s, nome);
  if (v == nullptr) return 0;
  GValue u = G_VALUE_INIT;
  g_value_init(&u, G_TYPE_UINT64);
  const std::uint64_t out = g_value_transform(v, &u) ? g_value_get_uint64(&u) : 0;
  g_value_unset(&u);
  return out;
}

std::string text_of(const GstStructure* s, const char* nome) {
  const char* t = gst_structure_get_string(s, nome);
  return t ? t : "";
}

// What webrtcbin's statistics say of the media and of the selected pair.
Misure read_stats(const GstStructure* reply) {
  Misure out;
  std::map<std::string, const GstStructure*> per_id;
  std::string coppia;
  const int n = gst_structure_n_fields(reply);
  for (int i = 0; i < n; ++i) {
    const GValue* v = gst_structure_get_value(reply, gst_structure_nth_field_name(reply, i));
    if (!GST_VALUE_HOLDS_STRUCTURE(v)) continue;
    const GstStructure* s = gst_value_get_structure(v);
    GstWebRTCStatsType tipo{};
    if (!gst_structure_get(s, "type", GST_TYPE_WEBRTC_STATS_TYPE, &tipo, nullptr)) continue;
    per_id[text_of(s, "id")] = s;
    if (tipo == GST_WEBRTC_STATS_INBOUND_RTP) out.rtp_in += counter_of(s, "packets-received");
    if (tipo == GST_WEBRTC_STATS_OUTBOUND_RTP) out.rtp_out += counter_of(s, "packets-sent");
    if (tipo == GST_WEBRTC_STATS_TRANSPORT && coppia.empty()) coppia = text_of(s, "selected-candidate-pair-id");
  }
  const auto scelta = per_id.find(coppia);
  if (!coppia.empty() && scelta != per_id.end()) {
    const auto estremo = [&](const char* campo) -> std::optional<TipoDiCandidato> {
      const auto c = per_id.find(text_of(scelta->second, campo));
      if (c == per_id.end()) return std::nullopt;
      return tipo_di(gst_structure_get_string(c->second, "candidate-type"));
    };
    out.locale = estremo("local-candidate-id");
    out.remoto = estremo("remote-candidate-id");
  }
  return out;
}

// The level element's loudest channel.
std::optional<double> loudest_rms(const GstStructure* s) {
  const GValue* rms = gst_structure_get_value(s, "rms");
  if (rms == nullptr) return std::nullopt;
  std::optional<double> out;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const auto* valori = static_cast<const GValueArray*>(g_value_get_boxed(rms));
  for (guint i = 0; valori != nullptr && i < valori->n_values; ++i) {
    const double db = g_value_get_double(g_value_array_get_nth(const_cast<GValueArray*>(valori), i));
    out = out ? std::max(*out, db) : db;
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  return out;
}

// A branch of ours fed by a capture: its appsrc, and the capture it sends while it sends one.
struct RamoDiCattura {
  explicit RamoDiCattura(int fotogrammi_al_secondo) : al_secondo(fotogrammi_al_secondo) {}
  int al_secondo;
  GstElement* in = nullptr;
  std::shared_ptr<CatturaDelloSchermo> cattura;
  std::uint64_t iscrizione = 0;
};

enum class Pari : std::uint8_t { DaProvare, Provato, Rifiutato };

// What the GStreamer callbacks share with the connection. The promises and signal handlers
// hold it, so it outlives whatever webrtcbin still has in hand when the connection goes.
struct Interno {
  Interno()
      : veglia([this](StatoIce s) {
          posta([this, s] {
            if (ascoltatore.stato_ice) ascoltatore.stato_ice(s);
          });
        }),
        consegna([this] { veglia.battito(adesso_ms()); }) {}

  Ascoltatore ascoltatore;
  // This connection's own DTLS certificate and its key, in PEM, and its fingerprint.
  SecretString certificato;
  std::string impronta;
  // The session's sound server carries our microphone and the peer's sound.
  bool suono_del_sistema = false;
  GstElement* pipeline = nullptr;
  GstElement* webrtc = nullptr;
  // webrtcbin's ICE agent, held, and our handler of its gatherings' end.
  GObject* agente = nullptr;
  gulong fine_della_raccolta = 0;
  GstWebRTCDataChannel* canale = nullptr;
  VegliaDelPari veglia;
  Consegna consegna;

  // The peer's screen and camera; the path the screen's pictures are kept at in test runs.
  SchermoRemoto schermo_remoto;
  SchermoRemoto telecamera_remota;
  std::optional<std::string> istantanea;
  std::atomic<bool> primo_fotogramma{false};
  // The peer's frames as they leave the depayloader, one buffer each, before any is decoded.
  std::atomic<std::uint64_t> fotogrammi_in{0};
  std::atomic<std::uint64_t> decodificati{0};
  std::atomic<std::uint64_t> fotogrammi_out{0};
  std::atomic<std::uint64_t> dati_dtls_out{0};

  // Held while a capture is subscribed or dropped; the capture's frames never take it.
  std::mutex m;
  RamoDiCattura schermo{kFotogrammiAlSecondo};            // under m: once added
  GstWebRTCRTPTransceiver* transceiver_schermo = nullptr;  // under m
  RamoDiCattura telecamera{kFotogrammiDellaTelecamera};   // under m: in a video call
  GstWebRTCRTPTransceiver* transceiver_telecamera = nullptr;  // under m: in a video call, held
  bool telecamera_dichiarata = false;                         // under m: its section says it sends
  // A description of ours was asked for: what it says of the camera is what the peer knows.
  bool descritta = false;  // under m
  GstElement* motore = nullptr;          // under m: the playback volume, once media arrives
  bool motore_acceso = true;             // under m
  std::optional<double> livello_in_db;   // under m
  bool guasto_detto = false;             // under m

  // Whether the peer holds the certificate its description names. Until it is proved nothing of
  // ours goes out but DTLS's own records, and of what it sends only DTLS comes in; once refused,
  // nothing comes in, and nothing goes out but DTLS's own records.
  std::atomic<Pari> pari{Pari::DaProvare};
  // The remote description's fingerprints: of the one being applied, or else of the last applied.
  std::vector<std::string> impronte_remote;          // under m
  std::vector<GstWebRTCDTLSTransport*> trasporti;    // under m: the DTLS transports watched, each held
  bool chiusa_detta = false;                         // under m: the peer's close was told
  // The suite the DTLS association agreed, as its ServerHello passed, whichever way: the one
  // association, bundled, carries everything.
  std::atomic<canale::SuiteDtls> suite{0};
  // What the data channel said before the peer was proved, given once it is.
  bool canale_trattenuto = false;                    // under m
  std::vector<std::string> messaggi_trattenuti;      // under m

  // Our renegotiating offer, made and not yet answered: it becomes the local description only with
  // its answer, so that an offer withdrawn leaves the descriptions as they were agreed and the
  // peer's offer still applies (webrtcbin here refuses to roll an offer back). An offer still being
  // made when it is withdrawn is dropped as it comes.
  std::mutex m_offerta;
  GstWebRTCSessionDescription* offerta_in_attesa = nullptr;  // under m_offerta
  std::uint64_t offerte_ritirate = 0;                         // under m_offerta

  template <class F>
  void posta(F f) {
    consegna.posta(std::move(f));
  }
};

using Condiviso = std::shared_ptr<Interno>;

void refuse_the_peer_locked(Interno* interno) {
  interno->pari = Pari::Rifiutato;
  interno->veglia.rifiutato();
  interno->canale_trattenuto = false;
  interno->messaggi_trattenuti.clear();
  interno->posta([interno] {
    if (interno->ascoltatore.impronta_diversa) interno->ascoltatore.impronta_diversa();
  });
}

// Every DTLS transport that has connected must have been shown the certificate the remote
// description names: one that was not refuses the peer for good; the first proof lets through
// what waited for it. As a transport connects, on its thread, and as a description is applied.
void prove_the_peer(Interno* interno) {
  std::lock_guard l(interno->m);
  if (interno->pari == Pari::Rifiutato) return;
  bool provato = false;
  for (GstWebRTCDTLSTransport* trasporto : interno->trasporti) {
    GstWebRTCDTLSTransportState stato{};
    g_object_get(trasporto, "state", &stato, nullptr);
    if (stato != GST_WEBRTC_DTLS_TRANSPORT_STATE_CONNECTED) continue;
    gchar* pem = nullptr;
    g_object_get(trasporto, "remote-certificate", &pem, nullptr);
    const bool come_detto = pem != nullptr && certificate_as_named(interno->impronte_remote, pem);
    g_free(pem);
    if (!come_detto) return refuse_the_peer_locked(interno);
    provato = true;
  }
  if (!provato || interno->pari == Pari::Provato) return;
  interno->pari = Pari::Provato;
  interno->veglia.provato(adesso_ms());
  if (std::exchange(interno->canale_trattenuto, false)) {
    interno->posta([interno] {
      if (interno->ascoltatore.canale_aperto) interno->ascoltatore.canale_aperto();
    });
  }
  for (std::string& testo : std::exchange(interno->messaggi_trattenuti, {})) {
    interno->posta([interno, t = std::move(testo)]() mutable {
      if (interno->ascoltatore.messaggio) interno->ascoltatore.messaggio(std::move(t));
    });
  }
}

// A transport of a peer proved that the peer closed: its end closes them as it goes. Ours, closed as
// the connection ends, tell no one: the delivery has stopped by then.
void note_a_close(Interno* interno, GObject* trasporto) {
  GstWebRTCDTLSTransportState stato{};
  g_object_get(trasporto, "state", &stato, nullptr);
  if (stato != GST_WEBRTC_DTLS_TRANSPORT_STATE_CLOSED) return;
  std::lock_guard l(interno->m);
  if (interno->pari != Pari::Provato || std::exchange(interno->chiusa_detta, true)) return;
  interno->posta([interno] {
    if (interno->ascoltatore.chiusa_dal_pari) interno->ascoltatore.chiusa_dal_pari();
  });
}

void on_dtls_state(GObject* trasporto, GParamSpec*, gpointer d) {
  auto* interno = static_cast<Interno*>(d);
  prove_the_peer(interno);
  note_a_close(interno, trasporto);
}

// The DTLS transports of the descriptions so far, the media's and the data channel's, watched from
// now on and proved at once in case one connected already. On the delivery thread: asking for them
// takes webrtcbin's lock.
void watch_the_transports(Interno* interno) {
  std::vector<GstWebRTCDTLSTransport*> trovati;
  const auto transport_of = [&](gpointer di) {
    GstWebRTCDTLSTransport* trasporto = nullptr;
    g_object_get(di, "transport", &trasporto, nullptr);
    if (trasporto != nullptr) trovati.push_back(trasporto);
  };
  GArray* transceivers = nullptr;
  g_signal_emit_by_name(interno->webrtc, "get-transceivers", &transceivers);
  for (guint i = 0; transceivers != nullptr && i < transceivers->len; ++i) {
    GstWebRTCRTPSender* sender = nullptr;
    g_object_get(g_array_index(transceivers, GstWebRTCRTPTransceiver*, i), "sender", &sender, nullptr);
    if (sender == nullptr) continue;
    transport_of(sender);
    gst_object_unref(sender);
  }
  if (transceivers != nullptr) g_array_unref(transceivers);
  GObject* sctp = nullptr;
  g_object_get(interno->webrtc, "sctp-transport", &sctp, nullptr);
  if (sctp != nullptr) {
    transport_of(sctp);
    g_object_unref(sctp);
  }
  {
    std::lock_guard l(interno->m);
    for (GstWebRTCDTLSTransport* trasporto : trovati) {
      if (std::ranges::find(interno->trasporti, trasporto) != interno->trasporti.end()) {
        gst_object_unref(trasporto);
        continue;
      }
      g_signal_connect(trasporto, "notify::state", G_CALLBACK(on_dtls_state), interno);
      interno->trasporti.push_back(trasporto);
    }
  }
  prove_the_peer(interno);
}

GstPadProbeReturn on_our_media(GstPad*, GstPadProbeInfo*, gpointer d) {
  return static_cast<Interno*>(d)->pari == Pari::Provato ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

// What we send into that pad of webrtcbin's reaches the peer only once the peer is proved.
// webrtcbin itself holds it only until DTLS has its keys, whoever the certificate was.
void send_only_to_a_proved_peer(Interno* interno, GstPad* pad) {
  gst_pad_add_probe(pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                    on_our_media, interno, nullptr);
}

// `poi` gets whether webrtcbin answered at all and its reply, which is empty where success
// carries nothing.
template <class F>
GstPromise* promise_then(const Condiviso& interno, F poi) {
  struct Dati {
    Condiviso interno;
    F poi;
  };
  return gst_promise_new_with_change_func(
      [](GstPromise* p, gpointer d) {
        auto* dati = static_cast<Dati*>(d);
        const bool risposto = gst_promise_wait(p) == GST_PROMISE_RESULT_REPLIED;
        dati->poi(*dati->interno, risposto, risposto ? gst_promise_get_reply(p) : nullptr);
      },
      new Dati{interno, std::move(poi)}, [](gpointer d) { delete static_cast<Dati*>(d); });
}

bool succeeded(bool risposto, const GstStructure* reply) {
  return risposto && (reply == nullptr || !gst_structure_has_field(reply, "error"));
}

// A transceiver without a preference of ours, as webrtcbin makes for a section the peer added when
// it answers, prefers what the peer described there. Without one webrtcbin asks the section's
// receiving pad, whose depayloader takes any payload, and cannot describe the section in our next
// offer. On the delivery thread, before what follows a description set.
void prefer_what_the_peer_offered(Interno& in) {
  GstWebRTCSessionDescription* remota = nullptr;
  g_object_get(in.webrtc, "remote-description", &remota, nullptr);
  if (remota == nullptr) return;
  GArray* transceivers = nullptr;
  g_signal_emit_by_name(in.webrtc, "get-transceivers", &transceivers);
  for (guint i = 0; transceivers != nullptr && i < transceivers->len; ++i) {
    auto* transceiver = g_array_index(transceivers, GstWebRTCRTPTransceiver*, i);
    GstCaps* preferiti = nullptr;
    guint sezione = 0;
    g_object_get(transceiver, "codec-preferences", &preferiti, "mlineindex", &sezione, nullptr);
    if (preferiti != nullptr) {
      gst_caps_unref(preferiti);
      continue;
    }
    if (sezione >= gst_sdp_message_medias_len(remota->sdp)) continue;
    const GstSDPMedia* media = gst_sdp_message_get_media(remota->sdp, sezione);
    const char* formato = gst_sdp_media_formats_len(media) > 0 ? gst_sdp_media_get_format(media, 0) : nullptr;
    int pt = 0;
    if (formato == nullptr || std::sscanf(formato, "%d", &pt) != 1) continue;
    GstCaps* offerti = gst_sdp_media_get_caps_from_media(media, pt);
    if (offerti == nullptr) continue;
    GstStructure* s = gst_caps_get_structure(offerti, 0);
    gst_structure_set_name(s, "application/x-rtp");
    gst_structure_set(s, "media", G_TYPE_STRING, gst_sdp_media_get_media(media), nullptr);
    g_object_set(transceiver, "codec-preferences", offerti, nullptr);
    gst_caps_unref(offerti);
  }
  if (transceivers != nullptr) g_array_unref(transceivers);
  gst_webrtc_session_description_free(remota);
}

// webrtcbin names a certificate it was given in PEM by the digest of the whole text, its key's
// lines with it: our descriptions name ours by its own digest, the one the peer will check.
void name_our_certificate(GstSDPMessage* sdp, const std::string& impronta) {
  const std::string valore = "sha-256 " + impronta;
  const auto in_place = [&](auto quanti, auto leggi, auto sostituisci) {
    for (guint i = 0; i < quanti(); ++i) {
      const GstSDPAttribute* a = leggi(i);
      if (a == nullptr || a->key == nullptr || std::string_view(a->key) != "fingerprint") continue;
      GstSDPAttribute nuovo{};
      gst_sdp_attribute_set(&nuovo, "fingerprint", valore.c_str());
      sostituisci(i, &nuovo);
    }
  };
  in_place([&] { return gst_sdp_message_attributes_len(sdp); }, [&](guint i) { return gst_sdp_message_get_attribute(sdp, i); },
           [&](guint i, GstSDPAttribute* a) { gst_sdp_message_replace_attribute(sdp, i, a); });
  for (guint m = 0; m < gst_sdp_message_medias_len(sdp); ++m) {
    auto* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(sdp, m));
    in_place([&] { return gst_sdp_media_attributes_len(media); }, [&](guint i) { return gst_sdp_media_get_attribute(media, i); },
             [&](guint i, GstSDPAttribute* a) { gst_sdp_media_replace_attribute(media, i, a); });
  }
}

void describe_locally(const Condiviso& interno, const char* quale,
                      std::function<void(std::optional<std::string>)> fatto) {
  auto dopo_la_creazione = [quale, fatto = std::move(fatto), interno](Interno& in, bool risposto,
                                                                       const GstStructure* reply) mutable {
    GstWebRTCSessionDescription* descrizione = nullptr;
    if (!succeeded(risposto, reply) || reply == nullptr ||
        !gst_structure_get(reply, quale, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &descrizione, nullptr) ||
        descrizione == nullptr) {
      in.posta([fatto = std::move(fatto)] { fatto(std::nullopt); });
      return;
    }
    name_our_certificate(descrizione->sdp, in.impronta);
    gchar* testo = gst_sdp_message_as_text(descrizione->sdp);
    std::string sdp = testo ? testo : "";
    g_free(testo);
    GstPromise* impostata = promise_then(
        interno, [sdp = std::move(sdp), fatto = std::move(fatto)](Interno& i, bool r, const GstStructure* rr) mutable {
          std::optional<std::string> esito;
          if (succeeded(r, rr)) {
            esito = std::move(sdp);
            i.posta([&i] {
              prefer_what_the_peer_offered(i);
              watch_the_transports(&i);
            });
          }
          i.posta([esito = std::move(esito), fatto = std::move(fatto)]() mutable { fatto(std::move(esito)); });
        });
    g_signal_emit_by_name(in.webrtc, "set-local-description", descrizione, impostata);
    gst_promise_unref(impostata);
    gst_webrtc_session_description_free(descrizione);
  };
  GstPromise* creata = promise_then(interno, std::move(dopo_la_creazione));
  g_signal_emit_by_name(interno->webrtc, std::string_view(quale) == "offer" ? "create-offer" : "create-answer",
                        nullptr, creata);
  gst_promise_unref(creata);
}

void describe_remotely(const Condiviso& interno, GstWebRTCSDPType tipo, const std::string& sdp,
                       std::function<void(bool)> fatto) {
  GstSDPMessage* messaggio = nullptr;
  gst_sdp_message_new(&messaggio);
  // The parser takes any text, even one with no line it knows, as an empty message, which
  // webrtcbin would then apply: a description has its version line and at least one media.
  const bool letta = gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(sdp.data()),
                                                  static_cast<guint>(sdp.size()), messaggio) == GST_SDP_OK;
  const char* versione = letta ? gst_sdp_message_get_version(messaggio) : nullptr;
  if (!letta || versione == nullptr || std::string_view(versione) != "0" || gst_sdp_message_medias_len(messaggio) == 0) {
    gst_sdp_message_free(messaggio);
    interno->posta([fatto = std::move(fatto)] { fatto(false); });
    return;
  }
  // Known before webrtcbin has it, so that no transport connects to this description unproved.
  std::vector<std::string> prima;
  {
    std::lock_guard l(interno->m);
    prima = std::exchange(interno->impronte_remote, fingerprints_named(sdp));
  }
  GstWebRTCSessionDescription* descrizione = gst_webrtc_session_description_new(tipo, messaggio);
  GstPromise* applicata = promise_then(interno, [fatto = std::move(fatto), prima = std::move(prima)](
                                                    Interno& in, bool risposto, const GstStructure* reply) mutable {
    const bool ok = succeeded(risposto, reply);
    if (ok) {
      in.posta([&in] {
        prefer_what_the_peer_offered(in);
        watch_the_transports(&in);
      });
    } else {
      std::lock_guard l(in.m);
      in.impronte_remote = std::move(prima);
    }
    in.posta([fatto = std::move(fatto), ok] { fatto(ok); });
  });
  g_signal_emit_by_name(interno->webrtc, "set-remote-description", descrizione, applicata);
  gst_promise_unref(applicata);
  gst_webrtc_session_description_free(descrizione);
}

// An offer that renegotiates what runs (our screen added, our camera turned on), kept for its answer
// rather than set; none when it could not be made, or it was withdrawn while it was.
void offer_kept_for_its_answer(const Condiviso& interno, std::function<void(std::optional<std::string>)> fatto) {
  const std::uint64_t ritirate = [&] {
    std::lock_guard l(interno->m_offerta);
    return interno->offerte_ritirate;
  }();
  GstPromise* creata = promise_then(interno, [ritirate, fatto = std::move(fatto)](Interno& in, bool risposto,
                                                                                 const GstStructure* reply) mutable {
    GstWebRTCSessionDescription* descrizione = nullptr;
    std::optional<std::string> sdp;
    if (succeeded(risposto, reply) && reply != nullptr &&
        gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &descrizione, nullptr) &&
        descrizione != nullptr) {
      std::lock_guard l(in.m_offerta);
      if (in.offerte_ritirate == ritirate) {
        name_our_certificate(descrizione->sdp, in.impronta);
        gchar* testo = gst_sdp_message_as_text(descrizione->sdp);
        sdp = testo ? testo : "";
        g_free(testo);
        if (in.offerta_in_attesa != nullptr) gst_webrtc_session_description_free(in.offerta_in_attesa);
        in.offerta_in_attesa = std::exchange(descrizione, nullptr);
      }
    }
    if (descrizione != nullptr) gst_webrtc_session_description_free(descrizione);
    in.posta([sdp = std::move(sdp), fatto = std::move(fatto)]() mutable { fatto(std::move(sdp)); });
  });
  g_signal_emit_by_name(interno->webrtc, "create-offer", nullptr, creata);
  gst_promise_unref(creata);
}

// The offer waiting for its answer is dropped, and so is one still being made.
void withdraw_the_kept_offer(Interno& in) {
  std::lock_guard l(in.m_offerta);
  ++in.offerte_ritirate;
  if (in.offerta_in_attesa != nullptr) gst_webrtc_session_description_free(std::exchange(in.offerta_in_attesa, nullptr));
}

// The offer, if one waits, becomes the local description ahead of its answer: webrtcbin takes
// descriptions in the order they are given.
void set_the_kept_offer(Interno& in) {
  GstWebRTCSessionDescription* offerta = nullptr;
  {
    std::lock_guard l(in.m_offerta);
    offerta = std::exchange(in.offerta_in_attesa, nullptr);
  }
  if (offerta == nullptr) return;
  GstPromise* impostata = gst_promise_new();
  g_signal_emit_by_name(in.webrtc, "set-local-description", offerta, impostata);
  gst_promise_unref(impostata);
  gst_webrtc_session_description_free(offerta);
}

// The id of the media section at that index in the local description.
std::optional<std::string> local_mid(GstElement* webrtc, guint indice) {
  GstWebRTCSessionDescription* locale = nullptr;
  g_object_get(webrtc, "local-description", &locale, nullptr);
  if (locale == nullptr) return std::nullopt;
  std::optional<std::string> out;
  if (indice < gst_sdp_message_medias_len(locale->sdp)) {
    if (const char* mid = gst_sdp_media_get_attribute_val(gst_sdp_message_get_media(locale->sdp, indice), "mid")) {
      out = mid;
    }
  }
  gst_webrtc_session_description_free(locale);
  return out;
}

void on_ice_candidate(GstElement* webrtc, guint indice, gchar* testo, gpointer d) {
  auto* interno = static_cast<Interno*>(d);
  const std::string_view sdp = testo ? testo : "";
  if (!sdp.starts_with("candidate:")) return;
  Candidato candidato{indice, local_mid(webrtc, indice), std::string(sdp)};
  interno->posta([interno, candidato = std::move(candidato)]() mutable {
    if (interno->ascoltatore.candidato_locale) interno->ascoltatore.candidato_locale(std::move(candidato));
  });
}

void on_ice_state(GstElement* webrtc, GParamSpec*, gpointer d) {
  auto* interno = static_cast<Interno*>(d);
  GstWebRTCICEConnectionState stato{};
  g_object_get(webrtc, "ice-connection-state", &stato, nullptr);
  interno->veglia.dall_agente(stato_ice_di(stato), adesso_ms());
}

// DTLS records begin with a byte from 20 to 63, RTP and RTCP packets with one from 128 to 191.
bool is_dtls(ByteView datagramma) { return !datagramma.empty() && datagramma[0] >= 20 && datagramma[0] <= 63; }

bool is_dtls(GstBuffer* buffer) {
  guint8 primo = 0;
  return gst_buffer_extract(buffer, 0, &primo, 1) == 1 && is_dtls(ByteView(&primo, 1));
}

void note_the_suite(Interno& interno, ByteView datagramma) {
  if (const auto suite = canale::suite_named_in(datagramma)) interno.suite = *suite;
}

// The DTLS decoder takes a record that would end its association (record_dtls.hpp) as the end of
// it, and cannot be told to drop it: such a datagram is dropped before it gets there.
bool dtls_admitted(Interno& interno, GstBuffer* buffer) {
  GstMapInfo mappa;
  if (!gst_buffer_map(buffer, &mappa, GST_MAP_READ)) return false;
  const ByteView datagramma(mappa.data, mappa.size);
  note_the_suite(interno, datagramma);
  const bool ammesso = canale::admissible(datagramma, interno.suite.load());
  gst_buffer_unmap(buffer, &mappa);
  return ammesso;
}

// Until the peer is proved only DTLS comes in: the handshake that proves it, and what rides in it
// (the data channel holds its messages till then); from a peer refused, nothing.
bool may_enter(Interno& interno, GstBuffer* buffer) {
  const Pari pari = interno.pari.load();
  if (pari == Pari::Rifiutato) return false;
  if (!is_dtls(buffer)) return pari == Pari::Provato;
  return dtls_admitted(interno, buffer);
}

GstPadProbeReturn on_packet_in(GstPad*, GstPadProbeInfo* info, gpointer d) {
  auto* interno = static_cast<Interno*>(d);
  interno->veglia.sentito(adesso_ms());
  if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) != 0) {
    return may_enter(*interno, GST_PAD_PROBE_INFO_BUFFER(info)) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
  }
  GstBufferList* lista = gst_buffer_list_make_writable(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
  GST_PAD_PROBE_INFO_DATA(info) = lista;
  gst_buffer_list_foreach(
      lista,
      [](GstBuffer** buffer, guint, gpointer dati) -> gboolean {
        if (!may_enter(*static_cast<Interno*>(dati), *buffer)) gst_clear_buffer(buffer);
        return TRUE;
      },
      interno);
  return GST_PAD_PROBE_OK;
}

// A DTLS record's kind, then its version, epoch and sequence number, then its body behind its
// two-byte length.
constexpr std::size_t kDopoIlTipoDtls = 10;
constexpr std::uint8_t kDtlsDati = 23;

// Whether the datagram may leave, by what the peer is: to a peer proved, everything; to one not
// yet proved, or refused, only DTLS's own records, its handshake and alerts, and none of the data
// channel's, which ride on DTLS, nor any media. Data records that leave are counted.
bool may_leave(Interno& interno, GstBuffer* buffer) {
  GstMapInfo mappa;
  if (!gst_buffer_map(buffer, &mappa, GST_MAP_READ)) return false;
  const ByteView datagramma(mappa.data, mappa.size);
  const Pari pari = interno.pari.load();
  bool esce = true;
  std::uint64_t dati = 0;
  if (is_dtls(datagramma)) {
    note_the_suite(interno, datagramma);
    for (ByteReader r(datagramma); esce && !r.at_end();) {
      const auto tipo = r.u8();
      const auto lunghezza = tipo && r.take(kDopoIlTipoDtls) ? r.u16_be() : std::nullopt;
      const bool intera = lunghezza && r.take(*lunghezza);
      dati += tipo == kDtlsDati ? 1 : 0;
      esce = intera && (pari == Pari::Provato || tipo != kDtlsDati);
    }
  } else {
    esce = pari == Pari::Provato;
  }
  gst_buffer_unmap(buffer, &mappa);
  if (esce) interno.dati_dtls_out += dati;
  return esce;
}

GstPadProbeReturn on_packet_out(GstPad*, GstPadProbeInfo* info, gpointer d) {
  auto* interno = static_cast<Interno*>(d);
  if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) != 0) {
    return may_leave(*interno, GST_PAD_PROBE_INFO_BUFFER(info)) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
  }
  GstBufferList* lista = gst_buffer_list_make_writable(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
  GST_PAD_PROBE_INFO_DATA(info) = lista;
  gst_buffer_list_foreach(
      lista,
      [](GstBuffer** buffer, guint, gpointer dati) -> gboolean {
        if (!may_leave(*static_cast<Interno*>(dati), *buffer)) gst_clear_buffer(buffer);
        return TRUE;
      },
      interno);
  return GST_PAD_PROBE_OK;
}

void probe_pad(GstElement* elemento, const char* nome, GstPadProbeCallback richiamo, Interno* interno) {
  GstPad* pad = gst_element_get_static_pad(elemento, nome);
  if (pad == nullptr) return;
  gst_pad_add_probe(pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                    richiamo, interno, nullptr);
  gst_object_unref(pad);
}

// Everything the peer sends, media and control alike, leaves the ICE agent through a nicesrc, and
// everything we send reaches it through a nicesink; each DTLS transport's decoder holds the
// certificate it shows, which webrtcbin also names in our descriptions: ours, in place of the one
// GStreamer makes once for the whole process.
void take_up_element(Interno* interno, GstElement* elemento) {
  GstElementFactory* fabbrica = gst_element_get_factory(elemento);
  const std::string_view nome = fabbrica != nullptr ? GST_OBJECT_NAME(fabbrica) : "";
  if (nome == "dtlssrtpdec") {
    // The decoder made its DTLS connection with the process's certificate as it was given its
    // id; given the id again once it holds ours, it makes it anew with ours, before anything uses it.
    gchar* id = nullptr;
    g_object_get(elemento, "connection-id", &id, nullptr);
    g_object_set(elemento, "pem", interno->certificato.c_str(), nullptr);
    if (id != nullptr) g_object_set(elemento, "connection-id", id, nullptr);
    g_free(id);
  } else if (nome == "nicesrc") {
    probe_pad(elemento, "src", on_packet_in, interno);
  } else if (nome == "nicesink") {
    probe_pad(elemento, "sink", on_packet_out, interno);
  }
}

void on_element_added(GstBin*, GstBin*, GstElement* elemento, gpointer d) {
  take_up_element(static_cast<Interno*>(d), elemento);
}

// The elements already there, and from now on each one added at any depth.
void take_up_elements(Interno* interno) {
  g_signal_connect(interno->pipeline, "deep-element-added", G_CALLBACK(on_element_added), interno);
  GstIterator* elementi = gst_bin_iterate_recurse(GST_BIN(interno->pipeline));
  gst_iterator_foreach(
      elementi,
      [](const GValue* v, gpointer d) { take_up_element(static_cast<Interno*>(d), GST_ELEMENT(g_value_get_object(v))); },
      interno);
  gst_iterator_free(elementi);
}

// A gathering that found nothing, as with relays only and a credential the TURN server refuses,
// leaves no pair to check: ICE has failed, though the agent would wait for candidates forever.
// What it found is asked of the agent itself: a candidate it found may reach webrtcbin, and us,
// only after webrtcbin has called the gathering complete.
void on_gathering_done(NiceAgent* agente, guint stream, gpointer d) {
  Interno& interno = **static_cast<Condiviso*>(d);
  gboolean solo_relay = FALSE;
  g_object_get(agente, "force-relay", &solo_relay, nullptr);
  GSList* trovati = nice_agent_get_local_candidates(agente, stream, NICE_COMPONENT_TYPE_RTP);
  bool qualcuno = false;
  for (GSList* c = trovati; c != nullptr; c = c->next) {
    qualcuno = qualcuno || !solo_relay || static_cast<NiceCandidate*>(c->data)->type == NICE_CANDIDATE_TYPE_RELAYED;
  }
  g_slist_free_full(trovati, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
  if (!qualcuno) interno.veglia.dall_agente(StatoIce::Fallita, adesso_ms());
}

void report_fault(Interno* interno) {
  {
    std::lock_guard l(interno->m);
    if (interno->guasto_detto) return;
    interno->guasto_detto = true;
  }
  interno->posta([interno] {
    if (interno->ascoltatore.guasto) interno->ascoltatore.guasto();
  });
}

// The id of a description's last video section: a screen's, which a renegotiation adds after any
// camera's. webrtcbin gives our transceiver its mid only once the answer is applied, and may hand
// the peer's video on a pad of another bundled section's transceiver.
std::optional<std::string> mid_of_the_video(const std::string& sdp) {
  GstSDPMessage* messaggio = nullptr;
  gst_sdp_message_new(&messaggio);
  std::optional<std::string> out;
  if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(sdp.data()), static_cast<guint>(sdp.size()),
                                   messaggio) == GST_SDP_OK) {
    for (guint i = 0; i < gst_sdp_message_medias_len(messaggio); ++i) {
      const GstSDPMedia* media = gst_sdp_message_get_media(messaggio, i);
      const char* tipo = gst_sdp_media_get_media(media);
      const char* mid = gst_sdp_media_get_attribute_val(media, "mid");
      if (tipo != nullptr && std::string_view(tipo) == "video" && mid != nullptr) out = mid;
    }
  }
  gst_sdp_message_free(messaggio);
  return out;
}

// Where a branch's decoded pictures go.
struct Ricevente {
  Interno* interno;
  SchermoRemoto* schermo;
};

void on_view_sample(GstAppSink* sink, const Ricevente& r) {
  Interno* interno = r.interno;
  GstSample* campione = gst_app_sink_pull_sample(sink);
  if (campione == nullptr) return;
  GstBuffer* buffer = gst_sample_get_buffer(campione);
  GstMapInfo mappa;
  const std::size_t servono = std::size_t{SchermoRemoto::kLarghezza} * SchermoRemoto::kAltezza * 4;
  if (buffer != nullptr && gst_buffer_map(buffer, &mappa, GST_MAP_READ)) {
    if (mappa.size >= servono) {
      Fotogramma f{SchermoRemoto::kLarghezza, SchermoRemoto::kAltezza, SchermoRemoto::kLarghezza * 4,
                   std::vector<std::uint8_t>(mappa.data, mappa.data + servono)};
      r.schermo->disegna(f);
    }
    gst_buffer_unmap(buffer, &mappa);
  }
  gst_sample_unref(campione);
  ++interno->decodificati;
  if (!interno->primo_fotogramma.exchange(true)) {
    interno->posta([interno] {
      if (interno->ascoltatore.primo_fotogramma) interno->ascoltatore.primo_fotogramma();
    });
  }
}

// Written beside and renamed over, so that a reader never sees half a picture.
void on_snapshot_sample(GstAppSink* sink, Interno* interno) {
  GstSample* campione = gst_app_sink_pull_sample(sink);
  if (campione == nullptr) return;
  GstBuffer* buffer = gst_sample_get_buffer(campione);
  GstMapInfo mappa;
  if (buffer != nullptr && gst_buffer_map(buffer, &mappa, GST_MAP_READ)) {
    const std::string accanto = *interno->istantanea + ".nuova";
    if (FILE* f = std::fopen(accanto.c_str(), "wb")) {
      const bool scritto = std::fwrite(mappa.data, 1, mappa.size, f) == mappa.size;
      if (std::fclose(f) == 0 && scritto) std::rename(accanto.c_str(), interno->istantanea->c_str());
    }
    gst_buffer_unmap(buffer, &mappa);
  }
  gst_sample_unref(campione);
}

// A branch of the pipeline from its description; none, the fault told, when it cannot be made.
GstElement* branch_of(Interno* interno, const std::string& descrizione) {
  GError* errore = nullptr;
  GstElement* ramo = gst_parse_bin_from_description(descrizione.c_str(), TRUE, &errore);
  if (ramo == nullptr) {
    g_clear_error(&errore);
    report_fault(interno);
  }
  return ramo;
}

// The branch joins the pipeline and takes what the peer sends on the pad.
void feed_from_the_peer(Interno* interno, GstElement* ramo, GstPad* pad) {
  gst_bin_add(GST_BIN(interno->pipeline), ramo);
  gst_element_sync_state_with_parent(ramo);
  GstPad* ingresso = gst_element_get_static_pad(ramo, "sink");
  if (gst_pad_link(pad, ingresso) != GST_PAD_LINK_OK) report_fault(interno);
  gst_object_unref(ingresso);
}

GstPadProbeReturn on_frame_in(GstPad*, GstPadProbeInfo*, gpointer d) {
  ++static_cast<Interno*>(d)->fotogrammi_in;
  return GST_PAD_PROBE_OK;
}

// Every frame the depayloader puts together, decoded or not.
void count_the_frames_received(Interno* interno, GstElement* ramo) {
  GstElement* depay = gst_bin_get_by_name(GST_BIN(ramo), "depay");
  if (depay == nullptr) return;
  GstPad* uscita = gst_element_get_static_pad(depay, "src");
  gst_object_unref(depay);
  if (uscita == nullptr) return;
  gst_pad_add_probe(uscita, GST_PAD_PROBE_TYPE_BUFFER, on_frame_in, interno, nullptr);
  gst_object_unref(uscita);
}

// A picture of the peer's, screen or camera: decoded, drawn in our window, and, with `istantanea`,
// kept as a picture in test runs; false, the fault told, when its branch cannot be made.
bool add_the_peers_picture(Interno* interno, GstPad* pad, SchermoRemoto& schermo, bool istantanea) {
  std::string descrizione = fmt::format(
      "rtpvp8depay name=depay ! vp8dec ! tee name=t t. ! queue max-size-buffers=2 leaky=downstream ! videoconvert ! videoscale"
      " ! video/x-raw,format=BGRx,width={},height={},pixel-aspect-ratio=1/1 ! appsink name=vista sync=false"
      " max-buffers=1 drop=true",
      SchermoRemoto::kLarghezza, SchermoRemoto::kAltezza);
  if (istantanea) {
    descrizione += " t. ! queue max-size-buffers=2 leaky=downstream ! videoconvert ! pngenc compression-level=1"
                   " ! appsink name=istantanea sync=false max-buffers=1 drop=true";
  }
  GstElement* ramo = branch_of(interno, descrizione);
  if (ramo == nullptr) return false;
  const auto on_sample = [ramo, r = Ricevente{interno, &schermo}](const char* nome,
                                                                   GstFlowReturn (*f)(GstAppSink*, gpointer)) {
    GstElement* sink = gst_bin_get_by_name(GST_BIN(ramo), nome);
    if (sink == nullptr) return;
    GstAppSinkCallbacks richiami{};
    richiami.new_sample = f;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &richiami, new Ricevente(r),
                               [](gpointer d) { delete static_cast<Ricevente*>(d); });
    gst_object_unref(sink);
  };
  on_sample("vista", [](GstAppSink* s, gpointer d) {
    on_view_sample(s, *static_cast<Ricevente*>(d));
    return GST_FLOW_OK;
  });
  on_sample("istantanea", [](GstAppSink* s, gpointer d) {
    on_snapshot_sample(s, static_cast<Ricevente*>(d)->interno);
    return GST_FLOW_OK;
  });
  count_the_frames_received(interno, ramo);
  feed_from_the_peer(interno, ramo, pad);
  return true;
}

void add_the_peers_screen(Interno* interno, GstPad* pad) {
  if (!add_the_peers_picture(interno, pad, interno->schermo_remoto, interno->istantanea.has_value())) return;
  // The pad's transceiver may be another, bundled, section's: the id is the peer's video section's.
  GstWebRTCSessionDescription* remota = nullptr;
  g_object_get(interno->webrtc, "remote-description", &remota, nullptr);
  std::optional<std::string> mid;
  if (remota != nullptr) {
    gchar* testo = gst_sdp_message_as_text(remota->sdp);
    mid = mid_of_the_video(testo ? testo : "");
    g_free(testo);
    gst_webrtc_session_description_free(remota);
  }
  if (!mid) return;
  interno->posta([interno, mid = std::move(*mid)]() mutable {
    if (interno->ascoltatore.traccia_schermo) interno->ascoltatore.traccia_schermo(std::move(mid));
  });
}

void add_the_peers_camera(Interno* interno, GstPad* pad) {
  if (!add_the_peers_picture(interno, pad, interno->telecamera_remota, false)) return;
  interno->posta([interno] {
    if (interno->ascoltatore.telecamera_remota) interno->ascoltatore.telecamera_remota();
  });
}

// The payload type of RTP video, none for anything else.
std::optional<int> video_payload(GstPad* pad) {
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (caps == nullptr) return std::nullopt;
  std::optional<int> out;
  const GstStructure* s = gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
  const char* media = s != nullptr ? gst_structure_get_string(s, "media") : nullptr;
  int pt = 0;
  if (media != nullptr && std::string_view(media) == "video" && gst_structure_get_int(s, "payload", &pt)) out = pt;
  gst_caps_unref(caps);
  return out;
}

// Media from the peer: a screen or a camera, or sound decoded, measured and played, or dropped
// when the session has no sound.
void on_pad_added(GstElement*, GstPad* pad, gpointer d) {
  auto* interno = static_cast<Interno*>(d);
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  if (const auto pt = video_payload(pad)) {
    return *pt == kPtTelecamera ? add_the_peers_camera(interno, pad) : add_the_peers_screen(interno, pad);
  }
  const char* uscita = interno->suono_del_sistema ? "pulsesink" : "fakesink sync=false async=false";
  const std::string descrizione = fmt::format(
      "rtpopusdepay ! opusdec ! audioconvert ! audioresample ! volume name=motore"
      " ! level name=livello interval=100000000 ! {}",
      uscita);
  GstElement* ramo = branch_of(interno, descrizione);
  if (ramo == nullptr) return;
  GstElement* motore = gst_bin_get_by_name(GST_BIN(ramo), "motore");
  {
    std::lock_guard l(interno->m);
    g_object_set(motore, "mute", !interno->motore_acceso, nullptr);
    if (interno->motore != nullptr) gst_object_unref(interno->motore);
    interno->motore = motore;
  }
  feed_from_the_peer(interno, ramo, pad);
}

GstBusSyncReply on_bus_message(GstBus*, GstMessage* m, gpointer d) {
  auto* interno = static_cast<Interno*>(d);
  if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
    report_fault(interno);
  } else if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ELEMENT) {
    const GstStructure* s = gst_message_get_structure(m);
    if (s != nullptr && gst_structure_has_name(s, "level")) {
      if (const auto db = loudest_rms(s)) {
        std::lock_guard l(interno->m);
        interno->livello_in_db = db;
      }
    }
  }
  // A message dropped here is ours to free. Kept, each would hold its element, and the pipeline's
  // own would hold the pipeline: the whole connection, its ICE agent with its sockets and thread,
  // would outlive its end and go on answering the peer's checks.
  gst_message_unref(m);
  return GST_BUS_DROP;
}

void on_channel_open(GstWebRTCDataChannel*, gpointer d) {
  auto* interno = static_cast<Interno*>(d);
  std::lock_guard l(interno->m);
  if (interno->pari == Pari::DaProvare) interno->canale_trattenuto = true;
  if (interno->pari != Pari::Provato) return;
  interno->posta([interno] {
    if (interno->ascoltatore.canale_aperto) interno->ascoltatore.canale_aperto();
  });
}

void on_channel_message(GstWebRTCDataChannel*, gchar* testo, gpointer d) {
  auto* interno = static_cast<Interno*>(d);
  std::string t = testo ? testo : "";
  std::lock_guard l(interno->m);
  if (interno->pari == Pari::DaProvare) interno->messaggi_trattenuti.push_back(std::move(t));
  if (interno->pari != Pari::Provato) return;
  interno->posta([interno, t = std::move(t)]() mutable {
    if (interno->ascoltatore.messaggio) interno->ascoltatore.messaggio(std::move(t));
  });
}

// Read by the agent at each gathering: a restart after a change gathers by the new rule.
void set_transport_policy(GstElement* webrtc, bool relay_solo) {
  g_object_set(webrtc, "ice-transport-policy",
               relay_solo ? GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY : GST_WEBRTC_ICE_TRANSPORT_POLICY_ALL, nullptr);
}

void add_servers(GstElement* webrtc, const ConfigurazioneIce& server) {
  const ServerPerWebrtcbin per_gst = server_per_webrtcbin(server);
  if (per_gst.stun) g_object_set(webrtc, "stun-server", per_gst.stun->c_str(), nullptr);
  for (const std::string& turn : per_gst.turn) {
    gboolean preso = FALSE;
    g_signal_emit_by_name(webrtc, "add-turn-server", turn.c_str(), &preso);
  }
}

// The capture's frames into the branch, counted as they are pushed; caps follow the frames' size.
// On the capture's thread, which never takes the connection's lock.
void send_from(Interno& in, RamoDiCattura& invio, std::shared_ptr<CatturaDelloSchermo> cattura) {
  std::lock_guard l(in.m);
  if (invio.cattura) invio.cattura->disiscrivi(invio.iscrizione);
  invio.cattura.reset();
  if (!cattura || invio.in == nullptr) return;
  invio.cattura = std::move(cattura);
  invio.iscrizione = invio.cattura->iscrivi([src = invio.in, al_secondo = invio.al_secondo, inviati = &in.fotogrammi_out,
                                             larghezza = 0u, altezza = 0u](const Fotogramma& f) mutable {
    if (f.larghezza != larghezza || f.altezza != altezza) {
      larghezza = f.larghezza;
      altezza = f.altezza;
      GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "width", G_TYPE_INT,
                                          static_cast<gint>(larghezza), "height", G_TYPE_INT, static_cast<gint>(altezza),
                                          "framerate", GST_TYPE_FRACTION, al_secondo, 1, nullptr);
      gst_app_src_set_caps(GST_APP_SRC(src), caps);
      gst_caps_unref(caps);
    }
    gst_app_src_push_buffer(GST_APP_SRC(src), gst_buffer_new_memdup(f.pixel.data(), f.pixel.size()));
    ++*inviati;
  });
}

// A branch of ours, from its description, in the pipeline and linked to a transceiver of its own
// that prefers VP8 at `pt`: the transceiver, which the caller holds, or none, and no branch left,
// when they could not be made. The branch is not started.
GstWebRTCRTPTransceiver* sending_branch(Interno& in, const std::string& descrizione, int pt,
                                         GstWebRTCRTPTransceiverDirection verso, GstElement*& ramo) {
  GError* errore = nullptr;
  ramo = gst_parse_bin_from_description(descrizione.c_str(), TRUE, &errore);
  if (ramo == nullptr) {
    g_clear_error(&errore);
    return nullptr;
  }
  gst_bin_add(GST_BIN(in.pipeline), ramo);
  GstPad* uscita = gst_element_get_static_pad(ramo, "src");
  GstPad* ingresso = gst_element_request_pad_simple(in.webrtc, "sink_%u");
  GstWebRTCRTPTransceiver* transceiver = nullptr;
  if (ingresso != nullptr && gst_pad_link(uscita, ingresso) == GST_PAD_LINK_OK) {
    send_only_to_a_proved_peer(&in, ingresso);
    g_object_get(ingresso, "transceiver", &transceiver, nullptr);
  }
  gst_object_unref(uscita);
  if (transceiver != nullptr) {
    GstCaps* caps = gst_caps_from_string(caps_vp8(pt).c_str());
    g_object_set(transceiver, "direction", verso, "codec-preferences", caps, nullptr);
    gst_caps_unref(caps);
  } else {
    if (ingresso != nullptr) gst_element_release_request_pad(in.webrtc, ingresso);
    gst_bin_remove(GST_BIN(in.pipeline), ramo);
    ramo = nullptr;
  }
  if (ingresso != nullptr) gst_object_unref(ingresso);
  return transceiver;
}

// Our screen's branch and its transceiver; false when they could not be made. The transceiver also
// receives: after a glare the peer's screen may come on the section ours was made for, and ours go
// out on it later. Built without our lock: webrtcbin's, which asking for a pad takes, is held by its
// own thread while it tells us of the data channel, which takes ours.
bool add_our_screen(Interno& in) {
  {
    std::lock_guard l(in.m);
    if (in.schermo.in != nullptr) return true;
  }
  GstElement* ramo = nullptr;
  GstWebRTCRTPTransceiver* transceiver = sending_branch(in, capture_branch(kPtSchermo, kFotogrammiAlSecondo), kPtSchermo,
                                                        GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, ramo);
  if (transceiver == nullptr) return false;
  gst_element_sync_state_with_parent(ramo);
  std::lock_guard l(in.m);
  in.transceiver_schermo = transceiver;
  in.schermo.in = gst_bin_get_by_name(GST_BIN(ramo), "in");
  return in.schermo.in != nullptr;
}

// The camera's branch, sending nothing until it is given the window's camera, on a transceiver that
// receives, and says it sends only on a PC with a camera. False when it could not be made.
bool add_our_camera(Interno& in, bool con_telecamera) {
  GstElement* ramo = nullptr;
  GstWebRTCRTPTransceiver* transceiver =
      sending_branch(in, capture_branch(kPtTelecamera, kFotogrammiDellaTelecamera), kPtTelecamera,
                     con_telecamera ? GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV : GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY,
                     ramo);
  if (transceiver == nullptr) return false;
  std::lock_guard l(in.m);
  in.transceiver_telecamera = transceiver;
  in.telecamera_dichiarata = con_telecamera;
  in.telecamera.in = gst_bin_get_by_name(GST_BIN(ramo), "in");
  return in.telecamera.in != nullptr;
}

// A camera section of its own for our camera, turned on once the first one was described as only
// receiving: webrtcbin here refuses to change a negotiated section's direction. Its frames go there
// from then on; false when it could not be made.
bool add_a_section_for_our_camera(Interno& in) {
  GstElement* ramo = nullptr;
  GstWebRTCRTPTransceiver* transceiver =
      sending_branch(in, capture_branch(kPtTelecamera, kFotogrammiDellaTelecamera), kPtTelecamera,
                     GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, ramo);
  if (transceiver == nullptr) return false;
  gst_object_unref(transceiver);
  gst_element_sync_state_with_parent(ramo);
  GstElement* ingresso = gst_bin_get_by_name(GST_BIN(ramo), "in");
  if (ingresso == nullptr) return false;
  std::lock_guard l(in.m);
  if (in.telecamera.in != nullptr) gst_object_unref(in.telecamera.in);
  in.telecamera.in = ingresso;
  return true;
}

void describe_ourselves(Interno& in) {
  std::lock_guard l(in.m);
  in.descritta = true;
}

class ConnessioneGst final : public Connessione {
 public:
  explicit ConnessioneGst(Condiviso interno) : interno_(std::move(interno)) {}

  ~ConnessioneGst() override {
    interno_->consegna.ferma();
    send_from(*interno_, interno_->schermo, nullptr);
    send_from(*interno_, interno_->telecamera, nullptr);
    gst_element_set_state(interno_->pipeline, GST_STATE_NULL);
    g_signal_handlers_disconnect_by_data(interno_->pipeline, interno_.get());
    GstBus* bus = gst_element_get_bus(interno_->pipeline);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    g_signal_handlers_disconnect_by_data(interno_->webrtc, interno_.get());
    if (interno_->agente != nullptr) {
      if (interno_->fine_della_raccolta != 0) g_signal_handler_disconnect(interno_->agente, interno_->fine_della_raccolta);
      g_object_unref(interno_->agente);
    }
    {
      std::lock_guard l(interno_->m);
      for (GstWebRTCDTLSTransport* trasporto : std::exchange(interno_->trasporti, {})) {
        g_signal_handlers_disconnect_by_data(trasporto, interno_.get());
        gst_object_unref(trasporto);
      }
    }
    if (interno_->canale != nullptr) {
      g_signal_handlers_disconnect_by_data(interno_->canale, interno_.get());
      g_object_unref(interno_->canale);
    }
    {
      std::lock_guard l(interno_->m);
      if (interno_->motore != nullptr) gst_object_unref(interno_->motore);
      interno_->motore = nullptr;
      for (RamoDiCattura* invio : {&interno_->schermo, &interno_->telecamera}) {
        if (invio->in != nullptr) gst_object_unref(std::exchange(invio->in, nullptr));
      }
      for (GstWebRTCRTPTransceiver** t : {&interno_->transceiver_schermo, &interno_->transceiver_telecamera}) {
        if (*t != nullptr) gst_object_unref(std::exchange(*t, nullptr));
      }
    }
    withdraw_the_kept_offer(*interno_);
    gst_object_unref(interno_->webrtc);
    gst_object_unref(interno_->pipeline);
  }

  // A fresh offer carries the screen too: one waiting for its answer is superseded.
  void crea_offerta(std::function<void(std::optional<std::string>)> fatto) override {
    withdraw_the_kept_offer(*interno_);
    describe_ourselves(*interno_);
    describe_locally(interno_, "offer", std::move(fatto));
  }
  void crea_risposta(std::function<void(std::optional<std::string>)> fatto) override {
    describe_ourselves(*interno_);
    describe_locally(interno_, "answer", std::move(fatto));
  }
  void rinegozia(std::function<void(std::optional<std::string>)> fatto) override {
    describe_ourselves(*interno_);
    offer_kept_for_its_answer(interno_, std::move(fatto));
  }
  void applica_offerta(std::string sdp, std::function<void(bool)> fatto) override {
    withdraw_the_kept_offer(*interno_);
    describe_remotely(interno_, GST_WEBRTC_SDP_TYPE_OFFER, sdp, std::move(fatto));
  }
  void applica_risposta(std::string sdp, std::function<void(bool)> fatto) override {
    set_the_kept_offer(*interno_);
    describe_remotely(interno_, GST_WEBRTC_SDP_TYPE_ANSWER, sdp, std::move(fatto));
  }
  void aggiungi_candidato(const Candidato& candidato) override {
    g_signal_emit_by_name(interno_->webrtc, "add-ice-candidate", candidato.indice, candidato.sdp.c_str());
  }
  void aggiungi_server_ice(const ConfigurazioneIce& server) override { add_servers(interno_->webrtc, server); }

  void solo_relay(bool solo) override { set_transport_policy(interno_->webrtc, solo); }

  bool suono_del_sistema() const override { return interno_->suono_del_sistema; }
  void microfono(bool acceso) override {
    GstElement* volume = gst_bin_get_by_name(GST_BIN(interno_->pipeline), "microfono");
    if (volume == nullptr) return;
    g_object_set(volume, "mute", !acceso, nullptr);
    gst_object_unref(volume);
  }

  void motore_audio(bool acceso) override {
    std::lock_guard l(interno_->m);
    interno_->motore_acceso = acceso;
    if (interno_->motore != nullptr) g_object_set(interno_->motore, "mute", !acceso, nullptr);
  }

  void misura(std::function<void(Misure)> fatto) override {
    GstPromise* p = promise_then(interno_, [fatto = std::move(fatto)](Interno& in, bool,
                                                                      const GstStructure* reply) mutable {
      Misure misure = reply ? read_stats(reply) : Misure{};
      // Decoded before received is read: a frame is counted in before it can be decoded.
      misure.decodificati = in.decodificati;
      misure.fotogrammi_in = in.fotogrammi_in;
      misure.fotogrammi_out = in.fotogrammi_out;
      misure.dati_dtls_out = in.dati_dtls_out;
      {
        std::lock_guard l(in.m);
        misure.livello_in_db = in.livello_in_db;
      }
      in.posta([misure, fatto = std::move(fatto)] { fatto(misure); });
    });
    g_signal_emit_by_name(interno_->webrtc, "get-stats", nullptr, p);
    gst_promise_unref(p);
  }

  void aggiungi_schermo(std::shared_ptr<CatturaDelloSchermo> cattura,
                        std::function<void(std::optional<std::string>, std::optional<std::string>)> fatto) override {
    if (!add_our_screen(*interno_)) {
      interno_->posta([fatto = std::move(fatto)] { fatto(std::nullopt, std::nullopt); });
      return;
    }
    send_from(*interno_, interno_->schermo, std::move(cattura));
    describe_ourselves(*interno_);
    offer_kept_for_its_answer(interno_, [fatto = std::move(fatto)](std::optional<std::string> sdp) {
      auto mid = sdp ? mid_of_the_video(*sdp) : std::nullopt;
      fatto(std::move(sdp), std::move(mid));
    });
  }
  void manda_schermo(std::shared_ptr<CatturaDelloSchermo> cattura) override {
    send_from(*interno_, interno_->schermo, std::move(cattura));
  }
  void togli_schermo() override { send_from(*interno_, interno_->schermo, nullptr); }
  void ritira_offerta() override {
    send_from(*interno_, interno_->schermo, nullptr);
    withdraw_the_kept_offer(*interno_);
  }
  void mostra_schermo_remoto(ManigliaNativa dentro, PostoDelloSchermo posto) override {
    interno_->schermo_remoto.mostra(dentro, posto);
  }
  void nascondi_schermo_remoto() override { interno_->schermo_remoto.nascondi(); }

  // Outside our lock, the sections changed: the transceivers' locks are webrtcbin's to take.
  TelecameraAccesa accendi_telecamera(std::shared_ptr<CatturaDelloSchermo> telecamera) override {
    GstWebRTCRTPTransceiver* da_dichiarare = nullptr;
    bool descritta = false;
    {
      std::lock_guard l(interno_->m);
      if (interno_->transceiver_telecamera != nullptr && !interno_->telecamera_dichiarata) {
        da_dichiarare = GST_WEBRTC_RTP_TRANSCEIVER(gst_object_ref(interno_->transceiver_telecamera));
      }
      descritta = interno_->descritta;
    }
    auto esito = TelecameraAccesa::Si;
    if (da_dichiarare != nullptr) {
      if (descritta) {
        esito = add_a_section_for_our_camera(*interno_) ? TelecameraAccesa::DaRinegoziare : TelecameraAccesa::No;
      } else {
        g_object_set(da_dichiarare, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, nullptr);
      }
      gst_object_unref(da_dichiarare);
      if (esito == TelecameraAccesa::No) return esito;
      std::lock_guard l(interno_->m);
      interno_->telecamera_dichiarata = true;
    }
    send_from(*interno_, interno_->telecamera, std::move(telecamera));
    std::lock_guard l(interno_->m);
    return interno_->telecamera.cattura != nullptr ? esito : TelecameraAccesa::No;
  }
  void spegni_telecamera() override { send_from(*interno_, interno_->telecamera, nullptr); }
  void mostra_telecamera_remota(ManigliaNativa dentro, PostoDelloSchermo posto) override {
    interno_->telecamera_remota.mostra(dentro, posto);
  }

  bool manda_messaggio(const std::string& testo) override {
    if (interno_->pari != Pari::Provato) return false;
    GstWebRTCDataChannelState stato{};
    g_object_get(interno_->canale, "ready-state", &stato, nullptr);
    if (stato != GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) return false;
    return gst_webrtc_data_channel_send_string_full(interno_->canale, testo.c_str(), nullptr) == TRUE;
  }

 private:
  Condiviso interno_;
};

}  // namespace

std::expected<std::unique_ptr<Connessione>, ErroreWebrtc> apri_connessione_gst(const OpzioniConnessione& opzioni,
                                                                             Ascoltatore ascoltatore) {
  init_gstreamer();
  auto interno = std::make_shared<Interno>();
  interno->ascoltatore = std::move(ascoltatore);
  const auto certificato = canale::Certificato::generate();
  if (!certificato) return std::unexpected(ErroreWebrtc{"il certificato DTLS non si crea: " + certificato.error()});
  auto pem = (*certificato)->pem();
  if (!pem) return std::unexpected(ErroreWebrtc{"il certificato DTLS non si scrive: " + pem.error()});
  interno->certificato = std::move(*pem);
  interno->impronta = (*certificato)->impronta();
  if (const char* altra = std::getenv(kImprontaAltraDiProva); altra != nullptr && std::string_view(altra) == "1") {
    if (const auto un_altro = canale::Certificato::generate()) interno->impronta = (*un_altro)->impronta();
  }
  interno->suono_del_sistema = opzioni.suono == Suono::DelSistema && opzioni.server_del_suono;
  if (const char* istantanea = std::getenv(kIstantaneaDiProva); istantanea != nullptr && *istantanea != '\0') {
    interno->istantanea = istantanea;
  }
  const std::string_view sorgente =
      interno->suono_del_sistema ? "pulsesrc" : opzioni.suono == Suono::Tono ? kTono : kSilenzio;
  const std::string descrizione = fmt::format("webrtcbin name=w bundle-policy=max-bundle {}{}", sorgente, sound_to_the_peer());
  GError* errore = nullptr;
  GstElement* pipeline = gst_parse_launch(descrizione.c_str(), &errore);
  if (pipeline == nullptr || errore != nullptr) {
    const std::string perche = errore ? errore->message : "pipeline vuota";
    g_clear_error(&errore);
    if (pipeline != nullptr) gst_object_unref(pipeline);
    return std::unexpected(ErroreWebrtc{"la pipeline non si costruisce: " + perche});
  }
  interno->pipeline = pipeline;
  take_up_elements(interno.get());
  interno->webrtc = gst_bin_get_by_name(GST_BIN(pipeline), "w");
  gst_element_foreach_sink_pad(
      interno->webrtc,
      [](GstElement*, GstPad* pad, gpointer d) -> gboolean {
        send_only_to_a_proved_peer(static_cast<Interno*>(d), pad);
        return TRUE;
      },
      interno.get());
  auto connessione = std::make_unique<ConnessioneGst>(interno);
  if (opzioni.video && !add_our_camera(*interno, opzioni.telecamera)) return std::unexpected(ErroreWebrtc{"la telecamera non si collega"});
  GstElement* w = interno->webrtc;
  set_transport_policy(w, opzioni.relay_solo);
  // Keep-alives that must be answered: the agent fails the pair when the peer stops answering. No
  // port mapping: the agent would otherwise ask the user's router to open each candidate's port to
  // this PC, without expiry, and tell the peer the outside address.
  GstWebRTCICE* ice = nullptr;
  g_object_get(w, "ice-agent", &ice, nullptr);
  if (ice != nullptr) {
    g_object_get(ice, "agent", &interno->agente, nullptr);
    gst_object_unref(ice);
  }
  GObject* agente = interno->agente;
  if (agente == nullptr) return std::unexpected(ErroreWebrtc{"l'agente ICE non si configura"});
  g_object_set(agente, "keepalive-conncheck", TRUE, "upnp", FALSE, nullptr);
  for (const std::string& ip : opzioni.indirizzi_locali) {
    NiceAddress indirizzo;
    nice_address_init(&indirizzo);
    if (!nice_address_set_from_string(&indirizzo, ip.c_str()) ||
        !nice_agent_add_local_address(NICE_AGENT(agente), &indirizzo)) {
      return std::unexpected(ErroreWebrtc{"indirizzo locale non valido"});
    }
  }
  // The agent reports on a thread of its own, which the pipeline's end does not stop: the handler
  // holds what it reports to.
  interno->fine_della_raccolta = g_signal_connect_data(
      agente, "candidate-gathering-done", G_CALLBACK(on_gathering_done), new Condiviso(interno),
      [](gpointer d, GClosure*) { delete static_cast<Condiviso*>(d); }, GConnectFlags{});
  add_servers(w, opzioni.server);
  g_signal_connect(w, "on-ice-candidate", G_CALLBACK(on_ice_candidate), interno.get());
  g_signal_connect(w, "notify::ice-connection-state", G_CALLBACK(on_ice_state), interno.get());
  g_signal_connect(w, "pad-added", G_CALLBACK(on_pad_added), interno.get());
  GstBus* bus = gst_element_get_bus(pipeline);
  gst_bus_set_sync_handler(bus, on_bus_message, interno.get(), nullptr);
  gst_object_unref(bus);
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    return std::unexpected(ErroreWebrtc{"la pipeline non parte"});
  }
  // Agreed on both sides beforehand, so neither waits for the other to announce it.
  GstStructure* opzioni_canale =
      gst_structure_new("opzioni", "negotiated", G_TYPE_BOOLEAN, TRUE, "id", G_TYPE_INT, 0, nullptr);
  g_signal_emit_by_name(w, "create-data-channel", "morvane", opzioni_canale, &interno->canale);
  gst_structure_free(opzioni_canale);
  if (interno->canale == nullptr) return std::unexpected(ErroreWebrtc{"il canale dei dati non si apre"});
  g_signal_connect(interno->canale, "on-open", G_CALLBACK(on_channel_open), interno.get());
  g_signal_connect(interno->canale, "on-message-string", G_CALLBACK(on_channel_message), interno.get());
  return connessione;
}

}  // namespace qv::desktop::webrtc
