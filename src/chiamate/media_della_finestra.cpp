#include "chiamate/media_della_finestra.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <mutex>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "qv/protocol/json.hpp"

namespace qv::desktop::chiamate {

namespace {

namespace json = protocol::json;
using webrtc::StatoIce;

// The window's own concerns (its sound session, its cover, the notices of a call taken
// elsewhere), and the camera's track and side: one camera, whose capture is what the track sends.
constexpr std::array<std::string_view, 6> kSenzaEffetto{
    "audio", "velo", "risposto-altrove", "rifiutato-altrove", "traccia-video", "gira-telecamera"};

std::string_view nome_dello_stato(StatoIce stato) {
  switch (stato) {
    case StatoIce::Connessa:
      return "ice-connessa";
    case StatoIce::Disconnessa:
      return "ice-disconnessa";
    case StatoIce::Fallita:
      return "ice-fallita";
    case StatoIce::Altro:
      break;
  }
  return "ice-altro";
}

}  // namespace

// What a connection's callbacks share with the player: its number, where reports go, the
// connection once it is open, and the ICE restart it is in, if any.
struct MediaDellaFinestra::Lato {
  std::uint64_t conn = 0;
  std::shared_ptr<const RapportiDeiMedia> rapporti;
  std::mutex lock;
  // Alive while its callbacks run: its end waits for them.
  webrtc::Connessione* connessione = nullptr;  // under lock
  std::optional<std::uint64_t> riannodo;       // under lock
  // The last state reported was connected: the agent says so again as it completes.
  bool connessa = false;  // under lock
  // It was ever reported connected.
  bool stata_connessa = false;  // under lock

  void segnala(std::string_view cosa, std::uint64_t op = 0, bool ok = false, std::optional<std::string> testo = std::nullopt,
               std::optional<std::string> mid = std::nullopt, std::optional<std::uint64_t> indice = std::nullopt) const {
    rapporti->segnale(SegnaleDellaFinestra{std::string(cosa), conn, op, ok, std::move(testo), std::move(mid), indice});
  }

  void inizia_riannodo(std::uint64_t op) {
    std::lock_guard guardia(lock);
    riannodo = op;
  }

  // The restart under way ends (only the one of step `di`, when given).
  void fine_riannodo(bool riuscito, std::optional<std::uint64_t> di = std::nullopt) {
    std::optional<std::uint64_t> op;
    {
      std::lock_guard guardia(lock);
      if (!riannodo || (di && *riannodo != *di)) return;
      op = std::exchange(riannodo, std::nullopt);
    }
    segnala(riuscito ? "riannodo-riuscito" : "riannodo-fallito", *op);
  }

  // On becoming connected, the kinds of the pair ICE chose, never its addresses.
  void log_pair_once_connected(StatoIce stato) {
    std::lock_guard guardia(lock);
    const bool appena = stato == StatoIce::Connessa && !connessa;
    connessa = stato == StatoIce::Connessa;
    stata_connessa = stata_connessa || connessa;
    if (!appena || connessione == nullptr) return;
    connessione->misura([numero = conn, verso = rapporti](webrtc::Misure m) {
      const auto nome = [](std::optional<webrtc::TipoDiCandidato> t) { return t ? webrtc::nome_del_tipo(*t) : "ignoto"; };
      verso->log_line(fmt::format("chiamata media=coppia conn={} locale={} remoto={}", numero, nome(m.locale), nome(m.remoto)));
    });
  }

  void stato_ice(StatoIce stato) {
    segnala(nome_dello_stato(stato));
    log_pair_once_connected(stato);
    if (stato == StatoIce::Connessa) fine_riannodo(true);
    if (stato == StatoIce::Fallita) fine_riannodo(false);
  }

  bool carried_the_call() {
    std::lock_guard guardia(lock);
    return stata_connessa;
  }

  // Whoever answered is not the peer the call's signals named. A connection never reported
  // connected has failed, as a browser's does; one that carried the call cannot be mended by a
  // restart, which would meet the same answer.
  void pari_rifiutato() {
    rapporti->log_line(fmt::format("chiamata media=impronta-diversa conn={}", conn));
    if (carried_the_call()) return segnala("connessione-mancata");
    // Its DTLS refuses without an alert: the call's end must tell the peer.
    segnala("pari-non-verificato");
    stato_ice(StatoIce::Fallita);
  }

  // The connection carries nothing more, and a restart of ICE would not mend it: one that carried
  // the call is given up as missed, one never connected has failed.
  void guasto() {
    rapporti->log_line(fmt::format("chiamata media=guasto conn={}", conn));
    if (carried_the_call()) return segnala("connessione-mancata");
    stato_ice(StatoIce::Fallita);
  }
};

struct MediaDellaFinestra::RispostaDelSuono {
  std::mutex lock;
  std::optional<bool> risponde;  // under lock
};

// The peers' pictures in the call window, each at its place among them, placed again whenever
// their number changes: screens as the calls show and hide them, a camera from its arrival, on its
// connection's thread, to the connection's end. Its lock comes before any side's.
struct MediaDellaFinestra::Mosaico {
  struct Immagine {
    std::shared_ptr<Lato> lato;
    bool telecamera = false;
  };

  std::mutex lock;
  // The call window's handle, as the playing thread last asked it.
  ManigliaNativa finestra = 0;        // under lock
  std::vector<Immagine> mostrate;     // under lock, in the order they were shown

  void metti(std::shared_ptr<Lato> lato, bool telecamera) {
    std::lock_guard guardia(lock);
    const bool gia = std::ranges::any_of(
        mostrate, [&](const Immagine& i) { return i.lato->conn == lato->conn && i.telecamera == telecamera; });
    if (gia) return place_locked();
    mostrate.push_back({std::move(lato), telecamera});
    place_locked();
  }

  // That connection's pictures, or only its screen.
  void togli(std::uint64_t conn, bool solo_lo_schermo) {
    std::lock_guard guardia(lock);
    const auto tolte = std::erase_if(
        mostrate, [&](const Immagine& i) { return i.lato->conn == conn && (!solo_lo_schermo || !i.telecamera); });
    if (tolte > 0) place_locked();
  }

  void vuota() {
    std::lock_guard guardia(lock);
    mostrate.clear();
  }

  void nella_finestra(ManigliaNativa maniglia) {
    std::lock_guard guardia(lock);
    finestra = maniglia;
  }

 private:
  void place_locked() {
    const auto quanti = static_cast<std::uint32_t>(mostrate.size());
    for (std::uint32_t i = 0; i < quanti; ++i) {
      std::lock_guard del_lato(mostrate[i].lato->lock);
      auto* c = mostrate[i].lato->connessione;
      if (c == nullptr) continue;
      if (mostrate[i].telecamera) {
        c->mostra_telecamera_remota(finestra, {i, quanti});
      } else {
        c->mostra_schermo_remoto(finestra, {i, quanti});
      }
    }
  }
};

// The sides our camera goes out on, from the playing thread; told, from the capture's, when it fails.
struct MediaDellaFinestra::LatiDellaTelecamera {
  std::mutex lock;
  std::map<std::uint64_t, std::shared_ptr<Lato>> lati;  // under lock

  void prendi(std::shared_ptr<Lato> lato) {
    std::lock_guard guardia(lock);
    lati[lato->conn] = std::move(lato);
  }

  // Whether any side still sends it.
  bool lascia(std::uint64_t conn) {
    std::lock_guard guardia(lock);
    lati.erase(conn);
    return !lati.empty();
  }

  void guasta() {
    std::vector<std::shared_ptr<Lato>> da_dire;
    {
      std::lock_guard guardia(lock);
      for (const auto& [_, lato] : lati) da_dire.push_back(lato);
    }
    for (const auto& lato : da_dire) {
      lato->rapporti->log_line(fmt::format("chiamata media=telecamera-guasta conn={}", lato->conn));
      lato->segnala("cattura-fallita");
    }
  }
};

std::optional<webrtc::Candidato> candidato_dal_testo(std::string_view testo) {
  auto valore = json::parse_value(testo, json::ValueForm::Parsed);
  if (!valore) return std::nullopt;
  const auto* oggetto = valore->get_if<json::Value::Object>();
  if (!oggetto) return std::nullopt;
  webrtc::Candidato candidato;
  bool con_indice = false;
  bool con_sdp = false;
  for (const auto& membro : *oggetto) {
    if (membro.key == "indice") {
      const auto* indice = membro.value.get_if<std::uint64_t>();
      if (!indice || *indice > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
      candidato.indice = static_cast<std::uint32_t>(*indice);
      con_indice = true;
    } else if (membro.key == "mid") {
      if (const auto* mid = membro.value.get_if<std::string>()) {
        candidato.mid = *mid;
      } else if (!membro.value.get_if<std::nullptr_t>()) {
        return std::nullopt;
      }
    } else if (membro.key == "sdp") {
      const auto* sdp = membro.value.get_if<std::string>();
      if (!sdp || !sdp->starts_with("candidate:")) return std::nullopt;
      candidato.sdp = *sdp;
      con_sdp = true;
    }
  }
  if (!con_indice || !con_sdp) return std::nullopt;
  return candidato;
}

MediaDellaFinestra::MediaDellaFinestra(OpzioniDeiMedia opzioni, RapportiDeiMedia rapporti)
    : opzioni_(std::move(opzioni)),
      rapporti_(std::make_shared<const RapportiDeiMedia>(std::move(rapporti))),
      lati_della_telecamera_(std::make_shared<LatiDellaTelecamera>()),
      mosaico_(std::make_shared<Mosaico>()) {}

MediaDellaFinestra::~MediaDellaFinestra() { chiudi_tutto(); }

void MediaDellaFinestra::esegui(std::vector<chiamata::AzioneMedia> azioni) {
  for (auto& azione : azioni) esegui_una(azione);
  std::vector<std::uint64_t> in_attesa;
  for (const auto& [conn, _] : in_attesa_) in_attesa.push_back(conn);
  for (const auto conn : in_attesa) build_when_it_may(conn);
  review_policies();
}

// A connection built before the gate opened was decided for the time being: once the gate is
// open the decision is made for good, and a connection let go direct gathers by that rule at its
// next restart.
void MediaDellaFinestra::review_policies() {
  for (auto& [conn, v] : voci_) {
    if (v.politica.definitiva) continue;
    const auto politica = rapporti_->politica(conn);
    if (politica.solo_relay != v.politica.solo_relay) v.connessione->solo_relay(politica.solo_relay);
    v.politica = politica;
  }
}

void MediaDellaFinestra::chiudi_tutto() {
  mancanze_ = {};
  suono_.reset();
  close_connections();
}

void MediaDellaFinestra::close_connections() {
  cattura_.reset();
  in_attesa_.clear();
  mosaico_->vuota();
  // Each goes outside the table, so that none is destroyed while the table is being changed.
  while (!voci_.empty()) chiudi(voci_.begin()->first);
}

void MediaDellaFinestra::chiudi(std::uint64_t conn) {
  auto nodo = voci_.extract(conn);
  {
    std::lock_guard guardia(nodo.mapped().lato->lock);
    nodo.mapped().lato->connessione = nullptr;
  }
  // Waits for the connection's callbacks in flight, which take nothing the playing thread holds.
  nodo.mapped().connessione.reset();
  mosaico_->togli(conn, false);
  stop_the_camera_of(conn);
}

namespace {

bool has_relay(const std::optional<webrtc::ConfigurazioneIce>& server) {
  return server && std::ranges::any_of(server->urls, [](const std::string& url) {
           return url.starts_with("turn:") || url.starts_with("turns:");
         });
}

}  // namespace

void MediaDellaFinestra::costruisci(std::uint64_t conn, bool video) {
  if (voci_.contains(conn)) chiudi(conn);
  in_attesa_[conn] = InAttesa{video, {}};
  if (const auto attende = build_when_it_may(conn)) {
    rapporti_->log_line(fmt::format("chiamata media=attende-{} conn={}", *attende, conn));
  }
}

std::optional<std::string_view> MediaDellaFinestra::build_when_it_may(std::uint64_t conn) {
  // Asked at once, so that the answer may come while relays are awaited.
  const auto suono = sound_server_answer();
  // The policy before the servers: the servers a connection may have depend on it.
  const auto politica = rapporti_->politica(conn);
  auto server = rapporti_->server_per(conn);
  if (politica.solo_relay && !has_relay(server)) return "i-relay";
  if (!suono) return "il-suono";
  auto attesa = std::move(in_attesa_.extract(conn).mapped());
  open(conn, politica, server.value_or(webrtc::ConfigurazioneIce{}), attesa.video, *suono);
  for (auto& azione : attesa.azioni) esegui_una(azione);
  return std::nullopt;
}

// Only a call of the system's sound asks, and only once: the question goes on its own thread, and
// the answer is read here, on the playing thread, when that thread is woken after it.
std::optional<bool> MediaDellaFinestra::sound_server_answer() {
  if (opzioni_.suono != webrtc::Suono::DelSistema) return false;
  if (!suono_) {
    suono_ = std::make_shared<RispostaDelSuono>();
    const auto risposto = [risposta = suono_](bool risponde) {
      std::lock_guard guardia(risposta->lock);
      risposta->risponde = risponde;
    };
    if (opzioni_.chiedi_il_suono) {
      opzioni_.chiedi_il_suono(risposto);
    } else {
      risposto(false);
    }
  }
  std::lock_guard guardia(suono_->lock);
  return suono_->risponde;
}

void MediaDellaFinestra::open(std::uint64_t conn, const PoliticaDellaConnessione& politica,
                              webrtc::ConfigurazioneIce server, bool video, bool server_del_suono) {
  auto lato = std::make_shared<Lato>();
  lato->conn = conn;
  lato->rapporti = rapporti_;
  webrtc::OpzioniConnessione o;
  o.server = std::move(server);
  o.relay_solo = politica.solo_relay;
  o.suono = opzioni_.suono;
  o.server_del_suono = server_del_suono;
  o.indirizzi_locali = opzioni_.indirizzi_locali;
  o.video = video;
  o.telecamera = video && (telecamera_ || (opzioni_.telecamera_presente && opzioni_.telecamera_presente()));
  // The peer's camera may come on any connection, and its tile is placed from the connection's own
  // thread, which must not wait on the window's.
  mosaico_->nella_finestra(rapporti_->finestra ? rapporti_->finestra() : 0);

  webrtc::Ascoltatore a;
  a.candidato_locale = [lato](webrtc::Candidato c) {
    lato->segnala("candidato-locale", 0, false, std::move(c.sdp), std::move(c.mid), c.indice);
  };
  a.stato_ice = [lato](StatoIce stato) { lato->stato_ice(stato); };
  a.guasto = [lato] { lato->guasto(); };
  a.impronta_diversa = [lato] { lato->pari_rifiutato(); };
  a.chiusa_dal_pari = [lato] {
    lato->rapporti->log_line(fmt::format("chiamata media=chiusa-dal-pari conn={}", lato->conn));
    lato->segnala("chiusa-dal-pari");
  };
  a.traccia_schermo = [lato](std::string mid) {
    lato->segnala("video-remoto");
    lato->segnala("traccia-schermo", 0, false, std::nullopt, std::move(mid));
  };
  a.primo_fotogramma = [lato] { lato->segnala("primo-fotogramma"); };
  a.telecamera_remota = [lato, mosaico = mosaico_] {
    lato->segnala("video-remoto");
    mosaico->metti(lato, true);
  };
  auto aperta = opzioni_.apri(o, std::move(a));
  if (!aperta) {
    rapporti_->log_line(fmt::format("chiamata media=non-aperta conn={} ({})", conn, aperta.error().dettaglio));
    mancanze_.connessione = aperta.error().dettaglio;
    lato->segnala("connessione-mancata");
    return;
  }
  rapporti_->log_line(fmt::format("chiamata media=costruita conn={} relay-solo={} server={}", conn,
                                  politica.solo_relay ? "si" : "no", o.server.urls.size()));
  if (!(*aperta)->suono_del_sistema()) {
    mancanze_.suono = true;
    rapporti_->log_line(fmt::format("chiamata media=senza-suono-del-sistema conn={}", conn));
  }
  {
    std::lock_guard guardia(lato->lock);
    lato->connessione = aperta->get();
  }
  voci_.emplace(conn, Voce{std::move(*aperta), std::move(lato), politica});
}

MediaDellaFinestra::Voce* MediaDellaFinestra::voce(const chiamata::AzioneMedia& azione) {
  auto it = azione.conn ? voci_.find(*azione.conn) : voci_.end();
  if (it != voci_.end()) return &it->second;
  rapporti_->log_line(fmt::format("chiamata media=senza-connessione cosa={}", azione.cosa));
  return nullptr;
}

namespace {

SegnaleDellaFinestra of_the_window(std::string cosa, bool ok = false) {
  return SegnaleDellaFinestra{std::move(cosa), 0, 0, ok, std::nullopt, std::nullopt, std::nullopt};
}

}  // namespace

// Nothing is captured unless the guard allows it at this moment; a capture already running is
// the one the share goes on with.
void MediaDellaFinestra::ask_for_the_screen() {
  if (!cattura_) {
    if (!opzioni_.guardia_della_cattura || !opzioni_.guardia_della_cattura() || !opzioni_.cattura) {
      rapporti_->log_line("chiamata media=schermo negato-dalla-guardia");
      return rapporti_->segnale(of_the_window("schermo-negato"));
    }
    auto avviata = opzioni_.cattura([rapporti = rapporti_] { rapporti->segnale(of_the_window("schermo-finito")); });
    if (!avviata) {
      rapporti_->log_line(fmt::format("chiamata media=schermo non-catturato ({})", avviata.error().dettaglio));
      return rapporti_->segnale(of_the_window("schermo-negato"));
    }
    cattura_ = std::move(*avviata);
  }
  rapporti_->segnale(of_the_window("schermo-pronto"));
}

void MediaDellaFinestra::stop_the_capture() {
  for (auto& [_, v] : voci_) v.connessione->togli_schermo();
  cattura_.reset();
}

// The window's one camera, started for the first connection that sends it and shared by those
// that follow.
void MediaDellaFinestra::turn_the_camera_on(const Voce& v) {
  const auto conn = v.lato->conn;
  if (!telecamera_ && opzioni_.telecamera) {
    auto avviata = opzioni_.telecamera([lati = lati_della_telecamera_] { lati->guasta(); });
    if (avviata) {
      telecamera_ = std::move(*avviata);
    } else {
      rapporti_->log_line(fmt::format("chiamata media=telecamera-non-avviata ({})", avviata.error().dettaglio));
    }
  }
  const auto accesa = telecamera_ ? v.connessione->accendi_telecamera(telecamera_->cattura) : webrtc::TelecameraAccesa::No;
  rapporti_->log_line(fmt::format("chiamata media=telecamera conn={} sorgente={}", conn,
                                  accesa != webrtc::TelecameraAccesa::No ? telecamera_->sorgente : "nessuna"));
  if (accesa == webrtc::TelecameraAccesa::No) {
    mancanze_.telecamera = true;
    v.lato->segnala("cattura-fallita");
    return stop_the_camera_of(conn);
  }
  // A camera that turned on at last is no longer missing.
  mancanze_.telecamera = false;
  lati_della_telecamera_->prendi(v.lato);
  // The connection was described without a camera: the peer learns of it by a renegotiation.
  if (accesa == webrtc::TelecameraAccesa::DaRinegoziare) v.lato->segnala("telecamera-aggiunta");
}

// The camera stops with the last connection that sends it.
void MediaDellaFinestra::stop_the_camera_of(std::uint64_t conn) {
  if (!lati_della_telecamera_->lascia(conn)) telecamera_.reset();
}

void MediaDellaFinestra::esegui_una(chiamata::AzioneMedia& a) {
  const std::string_view cosa = a.cosa;
  // The window stays a while with the call's end on it: only its connections go now.
  if (cosa == "chiudi-finestra") return close_connections();
  if (cosa == "presenta") {
    chiudi_tutto();
    // Every window of ours can draw the peer's screen.
    return rapporti_->segnale(of_the_window("so-vedere-lo-schermo", true));
  }
  if (cosa == "chiedi-schermo") return ask_for_the_screen();
  if (cosa == "ferma-cattura-schermo") return stop_the_capture();
  if (std::ranges::find(kSenzaEffetto, cosa) != kSenzaEffetto.end()) return;
  if (cosa == "costruisci") {
    if (a.conn) costruisci(*a.conn, a.video.value_or(false));
    return;
  }
  if (auto attesa = a.conn ? in_attesa_.find(*a.conn) : in_attesa_.end(); attesa != in_attesa_.end()) {
    // The servers are taken when it is built; what else it was asked waits for then.
    if (cosa == "chiudi-connessione") {
      in_attesa_.erase(attesa);
    } else if (cosa != "cambia-server" && cosa != "aggiungi-relay") {
      attesa->second.azioni.push_back(std::move(a));
    }
    return;
  }
  auto* v = voce(a);
  if (!v) return;
  auto& c = *v->connessione;
  const auto& lato = v->lato;
  const std::uint64_t op = a.op.value_or(0);
  if (cosa == "offri" || cosa == "rispondi" || cosa == "rinegozia") {
    const bool riannodo = a.riannodo.value_or(false);
    if (riannodo) lato->inizia_riannodo(op);
    auto fatto = [lato, op, riannodo, pronta = cosa == "rispondi" ? "risposta-pronta" : "offerta-pronta"](std::optional<std::string> sdp) {
      const bool mancata = !sdp;
      lato->segnala(pronta, op, !mancata, std::move(sdp));
      if (mancata && riannodo) lato->fine_riannodo(false, op);
    };
    if (cosa == "offri") {
      c.crea_offerta(std::move(fatto));
    } else if (cosa == "rinegozia") {
      c.rinegozia(std::move(fatto));
    } else {
      c.crea_risposta(std::move(fatto));
    }
  } else if (cosa == "applica-offerta" || cosa == "applica-risposta") {
    const bool offerta = cosa == "applica-offerta";
    auto fatto = [lato, op, applicata = offerta ? "offerta-applicata" : "risposta-applicata"](bool ok) {
      lato->segnala(applicata, op, ok);
    };
    if (!a.sdp) return fatto(false);
    if (offerta) {
      c.applica_offerta(std::move(*a.sdp), std::move(fatto));
    } else {
      c.applica_risposta(std::move(*a.sdp), std::move(fatto));
    }
  } else if (cosa == "aggiungi-candidato") {
    auto candidato = a.candidato ? candidato_dal_testo(*a.candidato) : std::nullopt;
    if (!candidato) {
      rapporti_->log_line(fmt::format("chiamata media=candidato-scartato conn={}", lato->conn));
      return;
    }
    c.aggiungi_candidato(*candidato);
  } else if (cosa == "microfono") {
    c.microfono(a.acceso.value_or(false));
  } else if (cosa == "motore-audio") {
    c.motore_audio(a.acceso.value_or(false));
  } else if (cosa == "cambia-server" || cosa == "aggiungi-relay") {
    if (auto server = rapporti_->server_per(lato->conn); server && !server->urls.empty()) c.aggiungi_server_ice(*server);
  } else if (cosa == "misura") {
    c.misura([lato](webrtc::Misure m) {
      // What this side decodes of the peer's sound, beside the packet counts: a muted peer still
      // sends, and only the level says it is silent.
      if (m.livello_in_db) {
        lato->rapporti->log_line(fmt::format("chiamata media=livello-in-arrivo conn={} db={:.0f}", lato->conn,
                                             std::max(*m.livello_in_db, -200.0)));
      }
      lato->rapporti->misure(
          chiamata::evento::Misure{lato->conn, m.rtp_in, m.rtp_out, m.fotogrammi_in, m.decodificati, m.fotogrammi_out});
    });
  } else if (cosa == "aggiungi-schermo") {
    auto fatto = [lato, op](std::optional<std::string> sdp, std::optional<std::string> mid) {
      const bool pronta = sdp.has_value();
      lato->segnala("offerta-schermo-pronta", op, pronta, std::move(sdp), std::move(mid));
    };
    // The capture ended before its renegotiation: the share fails as an offer that could not be made.
    if (!cattura_) return fatto(std::nullopt, std::nullopt);
    c.aggiungi_schermo(cattura_, std::move(fatto));
  } else if (cosa == "manda-schermo") {
    c.manda_schermo(cattura_);
  } else if (cosa == "togli-schermo") {
    c.togli_schermo();
  } else if (cosa == "annulla-offerta") {
    c.ritira_offerta();
  } else if (cosa == "mostra-schermo-remoto") {
    mosaico_->nella_finestra(rapporti_->finestra ? rapporti_->finestra() : 0);
    mosaico_->metti(lato, false);
  } else if (cosa == "nascondi-schermo-remoto") {
    c.nascondi_schermo_remoto();
    mosaico_->togli(lato->conn, true);
  } else if (cosa == "chiudi-connessione") {
    chiudi(lato->conn);
  } else if (cosa == "avvia-cattura") {
    turn_the_camera_on(*v);
  } else if (cosa == "ferma-cattura") {
    c.spegni_telecamera();
    stop_the_camera_of(lato->conn);
  } else {
    rapporti_->log_line(fmt::format("chiamata media=azione-ignota cosa={}", cosa));
  }
}

}  // namespace qv::desktop::chiamate
