#pragma once
// The headless stand-in for the call window's peer connection: it records what it is asked,
// answers its completions only when the test lets it, and raises the media stack's events when
// the test says. Its descriptions carry one SHA-256 fingerprint, as webrtcbin's do.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sistema/webrtc/connessione.hpp"

namespace qv::desktop::webrtc {

// What a fake connection was asked so far.
struct RegistroFinto {
  // As opened; `relay_solo` follows what it was told since, `telecamera` the camera turned on.
  OpzioniConnessione opzioni;
  // In order: "crea-offerta", "crea-risposta", "applica-offerta", "applica-risposta",
  // "aggiungi-candidato", "aggiungi-server-ice", "solo-relay", "microfono", "motore-audio", "misura",
  // "manda-messaggio", "aggiungi-schermo", "manda-schermo", "togli-schermo", "rinegozia", "ritira-offerta",
  // "mostra-schermo-remoto", "nascondi-schermo-remoto", "accendi-telecamera", "spegni-telecamera",
  // "mostra-telecamera-remota".
  std::vector<std::string> chiamate;
  std::vector<std::string> descrizioni_remote;
  std::vector<Candidato> candidati_remoti;
  std::vector<ConfigurazioneIce> server_aggiunti;
  bool microfono = true;
  bool motore_audio = true;
  std::vector<std::string> messaggi_mandati;
  // The capture the screen transceiver sends, none while it sends nothing; and whether there is one.
  std::shared_ptr<CatturaDelloSchermo> cattura_mandata;
  bool transceiver_dello_schermo = false;
  // Where the peer's screen is drawn, and its place there; none while hidden.
  std::optional<ManigliaNativa> schermo_remoto_in;
  std::optional<PostoDelloSchermo> posto_dello_schermo;
  // The camera capture ours sends, none while it sends nothing; where the peer's is drawn, and its
  // place there, once shown.
  std::shared_ptr<CatturaDelloSchermo> telecamera_mandata;
  std::optional<ManigliaNativa> telecamera_remota_in;
  std::optional<PostoDelloSchermo> posto_della_telecamera;
  // The connection was destroyed.
  bool chiusa = false;
};

// Shared by one fake connection and the test.
class StatoFinto {
 public:
  // Answers for the completions to come; a description of none fails its creation.
  void offerta(std::optional<std::string> sdp);
  void risposta(std::optional<std::string> sdp);
  void descrizioni_accettate(bool accettate);
  void misure(Misure misure);
  void offerta_dello_schermo(std::optional<std::string> sdp, std::optional<std::string> mid);

  // Runs the completions waiting, in the order they were asked, on the caller's thread;
  // how many ran.
  std::size_t completa();

  // The media stack's events, delivered to the listener on the caller's thread; dropped once
  // the connection is gone.
  void candidato_locale(Candidato candidato);
  void stato_ice(StatoIce stato);
  // From then on messages go out.
  void apri_canale();
  void messaggio(std::string testo);
  void guasto();
  void impronta_diversa();
  void chiusa_dal_pari();
  void traccia_schermo(std::string mid);
  void primo_fotogramma();
  void telecamera_remota();

  RegistroFinto registro() const;

 private:
  friend class ConnessioneFinta;
  friend class FabbricaFinta;
  template <class F>
  void deliver(F&& f);

  // Held while a callback runs, and by the connection's end, which so waits for it; then m_.
  std::mutex consegna_;
  mutable std::mutex m_;
  Ascoltatore ascoltatore_;
  RegistroFinto registro_;                               // under m_
  std::optional<std::string> offerta_;                   // under m_
  std::optional<std::string> risposta_;                  // under m_
  bool accettate_ = true;                                // under m_
  Misure misure_;                                        // under m_
  std::optional<std::string> offerta_schermo_;           // under m_
  std::optional<std::string> mid_schermo_;               // under m_
  bool canale_aperto_ = false;                           // under m_
  std::deque<std::function<void()>> in_attesa_;         // under m_
};

// Opens fake connections and keeps each one's state for the test.
class FabbricaFinta {
 public:
  FabbricaFinta();
  ApriConnessione apri();
  // The openings to come fail.
  void rifiuta(bool rifiuta);
  // In the order they were opened.
  std::vector<std::shared_ptr<StatoFinto>> connessioni() const;

 private:
  struct Condivisa;
  std::shared_ptr<Condivisa> condivisa_;
};

}  // namespace qv::desktop::webrtc
