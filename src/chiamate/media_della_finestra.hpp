#pragma once
// The call window's media stack: it plays the window's media actions on one peer connection per
// call connection and reports what the connections do as the window's signals. It carries sound,
// the camera in a video call, and screens, ours captured when the capture guard allows it; the
// peers' screens and cameras are drawn in the call window, each in a tile of its own.
//
// It is played by one thread, the call-window thread. The connections' events come on their
// own threads and leave through the reports at once; nothing here is locked while a report
// runs, and a connection is destroyed only from the playing thread, which never holds what a
// report takes.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chiamate/politica_ice.hpp"
#include "chiamate/segnale_della_finestra.hpp"
#include "qv/chiamata/azioni/azioni.hpp"
#include "qv/chiamata/riduttore/eventi.hpp"
#include "sistema/webrtc/connessione.hpp"

namespace qv::desktop::chiamate {

// Where the stack sends what it learns, and what it asks of the calls.
struct RapportiDeiMedia {
  // A signal of the window, for the router as the signal command would give it.
  std::function<void(SegnaleDellaFinestra)> segnale;
  std::function<void(chiamata::evento::Misure)> misure;
  std::function<void(std::string)> log_line;
  // The ICE servers that connection may use; none while there are none.
  std::function<std::optional<webrtc::ConfigurazioneIce>(std::uint64_t conn)> server_per;
  // Decides and records whether the connection gathers relay candidates only; asked when it is
  // built, and again after each batch of actions until the answer is final.
  std::function<PoliticaDellaConnessione(std::uint64_t conn)> politica;
  // The native handle of the call window the peers' screens and cameras are drawn in; 0, or none
  // given, for a window of its own.
  std::function<ManigliaNativa()> finestra;
};

struct OpzioniDeiMedia {
  webrtc::ApriConnessione apri;
  webrtc::Suono suono = webrtc::Suono::DelSistema;
  // Every interface's addresses when empty.
  std::vector<std::string> indirizzi_locali;
  // Asked before each capture of our screen: false refuses the share and captures nothing.
  std::function<bool()> guardia_della_cattura;
  AvviaCattura cattura;
  // Our camera, started once for every connection that sends it.
  AvviaTelecamera telecamera;
  // Whether this PC has a camera to start, asked as a video connection is built: without one the
  // connection does not say it sends video.
  std::function<bool()> telecamera_presente;
  // Asks whether the session's sound server answers, for a call whose sound is the system's: once
  // per call, before its first connection is built. `risposto` takes the answer on any thread, and
  // the playing thread is woken after it to play again, which builds the connections that waited
  // for it (domanda_del_suono in finestre_della_chiamata.hpp). Without it no server is asked, and
  // none is taken to answer.
  std::function<void(std::function<void(bool)> risposto)> chiedi_il_suono;
};

// What this PC lacks for the call window's call, for the window to say.
struct MancanzeDellaChiamata {
  // No sound server: no microphone goes out and nothing of the peers is heard.
  bool suono = false;
  // A video call whose camera did not start, the last time it was asked to.
  bool telecamera = false;
  // Why this PC could not make a connection of the call (its DTLS certificate, say).
  std::optional<std::string> connessione;
  bool operator==(const MancanzeDellaChiamata&) const = default;
};

// The peer's candidate the window is given, from its text ({"indice":…,"mid":…,"sdp":"candidate:…"});
// none for a text out of that shape.
std::optional<webrtc::Candidato> candidato_dal_testo(std::string_view testo);

class MediaDellaFinestra {
 public:
  MediaDellaFinestra(OpzioniDeiMedia opzioni, RapportiDeiMedia rapporti);
  // Closes every connection.
  ~MediaDellaFinestra();
  MediaDellaFinestra(const MediaDellaFinestra&) = delete;
  MediaDellaFinestra& operator=(const MediaDellaFinestra&) = delete;

  // In order, on the playing thread.
  void esegui(std::vector<chiamata::AzioneMedia> azioni);
  // The window went: its connections go with it, and what it was told the PC lacks.
  void chiudi_tutto();
  // Since the window's call began, until the window goes, on the playing thread: a window that
  // shows its call's end still tells why.
  MancanzeDellaChiamata mancanze() const { return mancanze_; }

 private:
  struct Lato;
  struct Mosaico;
  struct LatiDellaTelecamera;
  struct Voce {
    std::unique_ptr<webrtc::Connessione> connessione;
    std::shared_ptr<Lato> lato;
    PoliticaDellaConnessione politica;
  };

  // The sound server's answer for the call, shared with the thread its question runs on.
  struct RispostaDelSuono;

  void esegui_una(chiamata::AzioneMedia& azione);
  void costruisci(std::uint64_t conn, bool video);
  // Builds a connection that waits once it may: relays came, or it may go direct, and the sound
  // server's answer is in. What it still waits for ("i-relay", "il-suono"); none once it is built.
  std::optional<std::string_view> build_when_it_may(std::uint64_t conn);
  // The call's answer, none while it is awaited; the question goes out at the first need.
  std::optional<bool> sound_server_answer();
  void open(std::uint64_t conn, const PoliticaDellaConnessione& politica, webrtc::ConfigurazioneIce server, bool video,
            bool server_del_suono);
  Voce* voce(const chiamata::AzioneMedia& azione);
  void chiudi(std::uint64_t conn);
  void close_connections();
  void review_policies();
  void ask_for_the_screen();
  void stop_the_capture();
  void turn_the_camera_on(const Voce& v);
  void stop_the_camera_of(std::uint64_t conn);

  OpzioniDeiMedia opzioni_;
  std::shared_ptr<const RapportiDeiMedia> rapporti_;
  MancanzeDellaChiamata mancanze_;
  std::map<std::uint64_t, Voce> voci_;
  // Connections not yet built, whether each carries the camera, and their actions in order: those
  // that may use relays only and have no relay server yet, which built so would gather nothing and
  // fail at once, and those of a call whose sound server has not answered yet.
  struct InAttesa {
    bool video = false;
    std::vector<chiamata::AzioneMedia> azioni;
  };
  std::map<std::uint64_t, InAttesa> in_attesa_;
  // Asked once per call; none before its first connection.
  std::shared_ptr<RispostaDelSuono> suono_;
  // Our screen while it is captured; the connections that send it hold it too.
  std::shared_ptr<CatturaDelloSchermo> cattura_;
  // Our camera while a connection sends it, and those that do.
  std::optional<Telecamera> telecamera_;
  std::shared_ptr<LatiDellaTelecamera> lati_della_telecamera_;
  // The peers' pictures shown.
  std::shared_ptr<Mosaico> mosaico_;
};

}  // namespace qv::desktop::chiamate
