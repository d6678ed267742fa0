#pragma once
// One WebRTC peer connection of a call window: Opus audio both ways, one data channel, in a video
// call the camera as VP8 both ways, and our screen or the peer's as VP8 video on a transceiver
// added by a renegotiation, negotiated by offer
// and answer with trickled candidates. The call window's page has no WebRTC
// of its own, so the window's stack is this interface; the GStreamer one carries real media and
// the fake stands in for it in tests of the code that drives it.
//
// Callbacks, the listener's and the completions', come on threads of the connection, never on
// the caller's stack and never after the connection is destroyed; none may destroy the
// connection that calls it.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qv/protocol/servizio/richieste_api.hpp"
#include "sistema/cattura_dello_schermo.hpp"

namespace qv::desktop::webrtc {

// The ICE servers as the service issues them: "stun:host:port", "turn:host:port?transport=udp"
// and "turns:..." URIs, with one TURN user name and credential for all of them; a connection
// takes them as they are, whatever their expiry.
using protocol::ConfigurazioneIce;

// One picture, a peer's screen or camera, among the `quanti` that a call window shows at once.
struct PostoDelloSchermo {
  std::uint32_t indice = 0;
  std::uint32_t quanti = 1;
  bool operator==(const PostoDelloSchermo&) const = default;
};

// What a connection sends as its sound, and where the peer's goes.
enum class Suono : std::uint8_t {
  // The session's microphone and speakers where its sound server answered the call's question
  // (OpzioniConnessione::server_del_suono); without it, silence is sent and what arrives is
  // decoded, measured and dropped.
  DelSistema,
  // A tone is sent and what arrives is decoded, measured and dropped: for runs that must hear
  // each side without a sound server.
  Tono,
};

struct OpzioniConnessione {
  ConfigurazioneIce server;
  // Only candidates through a TURN server are gathered.
  bool relay_solo = false;
  Suono suono = Suono::DelSistema;
  // The session's sound server answered when the call asked (server_del_suono.hpp). The call asks
  // once, off its window's thread: a server that accepts and never answers holds the question for
  // seconds, which no connection waits out.
  bool server_del_suono = false;
  // The local IP addresses candidates are gathered on; every interface's when empty.
  std::vector<std::string> indirizzi_locali;
  // A video call: the camera's video section is in the first offer or answer.
  bool video = false;
  // This PC has a camera: the camera's section says it sends from the first description. Without
  // one it only receives, so that no peer waits for a picture that never comes, until a camera is
  // turned on.
  bool telecamera = false;
};

// What turning the camera on made of a connection.
enum class TelecameraAccesa : std::uint8_t {
  // It has no camera section: the capture is let go.
  No,
  Si,
  // Its descriptions so far said the camera's section only receives: its frames go out on a
  // section of their own, which the peer takes once a renegotiation (rinegozia) adds it.
  DaRinegoziare,
};

enum class StatoIce : std::uint8_t { Connessa, Disconnessa, Fallita, Altro };

// A candidate line without its "a=" ("candidate:..."), with the index of its media section
// among the description's m= lines and that section's id.
struct Candidato {
  std::uint32_t indice = 0;
  std::optional<std::string> mid;
  std::string sdp;
  bool operator==(const Candidato&) const = default;
};

enum class TipoDiCandidato : std::uint8_t { Host, Riflesso, DalPari, Relay };
inline constexpr TipoDiCandidato kTipiDiCandidato[] = {TipoDiCandidato::Host, TipoDiCandidato::Riflesso,
                                                       TipoDiCandidato::DalPari, TipoDiCandidato::Relay};

// The kind as a candidate line writes it after "typ".
constexpr std::string_view nome_del_tipo(TipoDiCandidato tipo) {
  switch (tipo) {
    case TipoDiCandidato::Host:
      return "host";
    case TipoDiCandidato::Riflesso:
      return "srflx";
    case TipoDiCandidato::DalPari:
      return "prflx";
    case TipoDiCandidato::Relay:
      break;
  }
  return "relay";
}

struct Misure {
  std::uint64_t rtp_in = 0;
  std::uint64_t rtp_out = 0;
  std::uint64_t fotogrammi_in = 0;
  std::uint64_t decodificati = 0;
  std::uint64_t fotogrammi_out = 0;
  // The DTLS records of application data sent: the data channel's, which ride on DTLS.
  std::uint64_t dati_dtls_out = 0;
  // The kinds of the selected pair's two ends, once ICE has selected one.
  std::optional<TipoDiCandidato> locale;
  std::optional<TipoDiCandidato> remoto;
  // The loudest channel of the audio played last, in dB (0 full scale); none before any.
  std::optional<double> livello_in_db;
};

struct Ascoltatore {
  std::function<void(Candidato)> candidato_locale;
  // The connection's state, as a browser's: connected only once ICE is and the peer has proved,
  // in DTLS, the certificate its description names; failed also when that handshake has not ended
  // within a few seconds of ICE connecting (veglia_del_pari.hpp).
  std::function<void(StatoIce)> stato_ice;
  // The data channel opened, and the peer proved its certificate; only then do its messages come.
  std::function<void()> canale_aperto;
  std::function<void(std::string)> messaggio;
  // The media stack stopped on an error of its own, a DTLS association ended by the peer's alert
  // among them: the connection carries nothing more, and no restart of ICE mends it. Once.
  std::function<void()> guasto;
  // The certificate the peer presented in DTLS is not the one its description names: nothing went
  // to it or came from it, and nothing more will but DTLS's own records; the connection is never
  // reported connected from then on.
  std::function<void()> impronta_diversa;
  // The peer, proved, closed the DTLS association: its end does so as it goes, the call's end with
  // it. Once per connection.
  std::function<void()> chiusa_dal_pari;
  // The peer's screen arrived on the media section `mid`; then its first picture was decoded.
  std::function<void(std::string mid)> traccia_schermo;
  // The first picture of the peer's screen or camera was decoded.
  std::function<void()> primo_fotogramma;
  // The peer's camera arrived.
  std::function<void()> telecamera_remota;
};

struct ErroreWebrtc {
  std::string dettaglio;
  bool operator==(const ErroreWebrtc&) const = default;
};

class Connessione {
 public:
  virtual ~Connessione() = default;

  // This side's offer or answer, already set as the local description; none when it could not
  // be made.
  virtual void crea_offerta(std::function<void(std::optional<std::string>)> fatto) = 0;
  virtual void crea_risposta(std::function<void(std::optional<std::string>)> fatto) = 0;
  // The peer's description; false when it could not be applied. The peer's offer drops ours kept
  // for its answer.
  virtual void applica_offerta(std::string sdp, std::function<void(bool)> fatto) = 0;
  virtual void applica_risposta(std::string sdp, std::function<void(bool)> fatto) = 0;
  virtual void aggiungi_candidato(const Candidato& candidato) = 0;
  // Servers for the gatherings to come, added to those the connection has.
  virtual void aggiungi_server_ice(const ConfigurazioneIce& server) = 0;
  // Whether the gatherings to come take relay candidates only.
  virtual void solo_relay(bool solo) = 0;
  // Whether the session's sound server carries our microphone and the peer's sound.
  virtual bool suono_del_sistema() const = 0;
  // Off sends silence; the peer keeps receiving packets.
  virtual void microfono(bool acceso) = 0;
  // Off silences what arrives.
  virtual void motore_audio(bool acceso) = 0;
  virtual void misura(std::function<void(Misure)> fatto) = 0;
  // A video transceiver sending the capture's frames, once (a later call sends the same one), and
  // the offer that renegotiates it, with the transceiver's media section id; none of either when
  // they could not be made. The offer becomes the local description as its answer is applied.
  virtual void aggiungi_schermo(std::shared_ptr<CatturaDelloSchermo> cattura,
                                std::function<void(std::optional<std::string> sdp, std::optional<std::string> mid)> fatto) = 0;
  // The screen transceiver, once added, sends that capture's frames, or nothing (and lets the
  // capture go). Without a transceiver, nothing.
  virtual void manda_schermo(std::shared_ptr<CatturaDelloSchermo> cattura) = 0;
  virtual void togli_schermo() = 0;
  // Our offer not yet answered, or still being made, is withdrawn: the descriptions are the last
  // agreed again, so that the peer's offer applies, and our screen sends nothing.
  virtual void ritira_offerta() = 0;
  // An offer of the connection as it stands, kept for its answer as the screen's is, so that an
  // offer of the peer's crossing it still applies (and drops it); none when it could not be made.
  virtual void rinegozia(std::function<void(std::optional<std::string>)> fatto) = 0;
  // The peer's screen drawn in the native window `dentro` (a window of its own when 0) at its
  // place among the screens shown there, or no more.
  virtual void mostra_schermo_remoto(ManigliaNativa dentro, PostoDelloSchermo posto) = 0;
  virtual void nascondi_schermo_remoto() = 0;
  // Of a video call: the camera's frames, the call window's one capture of it, go out on a camera
  // section that says it sends.
  virtual TelecameraAccesa accendi_telecamera(std::shared_ptr<CatturaDelloSchermo> telecamera) = 0;
  // Nothing more goes out on the camera's section, and the capture is let go.
  virtual void spegni_telecamera() = 0;
  // The peer's camera drawn as its screen is, at its own place among the pictures shown there;
  // it goes with the connection.
  virtual void mostra_telecamera_remota(ManigliaNativa dentro, PostoDelloSchermo posto) = 0;
  // False while the data channel is not open, or its peer not yet proved to hold the certificate
  // its description names.
  virtual bool manda_messaggio(const std::string& testo) = 0;
};

using ApriConnessione =
    std::function<std::expected<std::unique_ptr<Connessione>, ErroreWebrtc>(const OpzioniConnessione&, Ascoltatore)>;

}  // namespace qv::desktop::webrtc
