/*
 * Stands in for a peer connection without any media: calls are written into a shared record, and
 * their completions wait in a queue until the test runs them. The connection and the test hold the
 * same state object, which outlives the connection and carries the record, the prepared answers,
 * the queue and the listener. Two mutexes guard it. One is held while a callback runs, the other
 * around each access to the data, and where both are needed the callback one is taken first.
 * Callbacks run with the data mutex free, so they may call the connection again, but they must not
 * destroy it, run the queue or raise another event.
 */
#include "sistema/webrtc/connessione_finta.hpp"

#include <algorithm>
#include <utility>

namespace qv::desktop::webrtc {
namespace {

// Ends with its own CRLF, so it is appended as a whole attribute line.
constexpr std::string_view kImpronta =
    "a=fingerprint:sha-256 "
    "5A:1B:3C:4D:5E:6F:70:81:92:A3:B4:C5:D6:E7:F8:09:1A:2B:3C:4D:5E:6F:70:81:92:A3:B4:C5:D6:E7:F8:09\r\n";

// Audio and data channel sections, in that order, with `setup` as the DTLS role of the audio
// section: "actpass" in offers, "active" in answers. Both sections carry the same fingerprint, so
// a reader that compares them finds one certificate. The text ends after a complete line, which
// lets a caller append a further m= section.
std::string description(std::string_view setup) {
  std::string out =
      "v=0\r\no=- 1 0 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=group:BUNDLE audio0 application1\r\n"
      "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=mid:audio0\r\na=sendrecv\r\n"
      "a=rtpmap:111 OPUS/48000/2\r\na=ice-ufrag:finta\r\na=ice-pwd:finta0123456789abcdefgh\r\n";
  out += kImpronta;
  out += "a=setup:";
  out += setup;
  out += "\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\nc=IN IP4 0.0.0.0\r\na=mid:application1\r\n";
  out += kImpronta;
  out += "a=sctp-port:5000\r\n";
  return out;
}

}  // namespace

class ConnessioneFinta final : public Connessione {
 public:
  explicit ConnessioneFinta(std::shared_ptr<StatoFinto> stato) : stato_(std::move(stato)) {}
  // Taking consegna_ first makes the end wait for a callback running on another thread; a callback
  // that destroyed the connection would lock a mutex its own thread already holds. Completions
  // still waiting are dropped uncalled. The captures are reset by hand because the state, and the
  // record in it, can live on in the test's hands.
  ~ConnessioneFinta() override {
    std::lock_guard consegna(stato_->consegna_);
    std::lock_guard l(stato_->m_);
    stato_->registro_.chiusa = true;
    stato_->in_attesa_.clear();
    // As a real connection, it lets its captures go with it.
    stato_->registro_.cattura_mandata.reset();
    stato_->registro_.telecamera_mandata.reset();
  }

  void crea_offerta(std::function<void(std::optional<std::string>)> fatto) override {
    std::lock_guard l(stato_->m_);
    note("crea-offerta");
    // The answer is copied when the question is asked, not when it is delivered: an offerta() set
    // between this call and completa() changes the next offer, not this one. The other queued
    // completions work the same way.
    stato_->in_attesa_.push_back([fatto = std::move(fatto), sdp = stato_->offerta_] { fatto(sdp); });
  }
  void crea_risposta(std::function<void(std::optional<std::string>)> fatto) override {
    std::lock_guard l(stato_->m_);
    note("crea-risposta");
    stato_->in_attesa_.push_back([fatto = std::move(fatto), sdp = stato_->risposta_] { fatto(sdp); });
  }
  void applica_offerta(std::string sdp, std::function<void(bool)> fatto) override {
    apply("applica-offerta", std::move(sdp), std::move(fatto));
  }
  void applica_risposta(std::string sdp, std::function<void(bool)> fatto) override {
    apply("applica-risposta", std::move(sdp), std::move(fatto));
  }
  void aggiungi_candidato(const Candidato& candidato) override {
    std::lock_guard l(stato_->m_);
    note("aggiungi-candidato");
    stato_->registro_.candidati_remoti.push_back(candidato);
  }
  void aggiungi_server_ice(const ConfigurazioneIce& server) override {
    std::lock_guard l(stato_->m_);
    note("aggiungi-server-ice");
    stato_->registro_.server_aggiunti.push_back(server);
  }
  void solo_relay(bool solo) override {
    std::lock_guard l(stato_->m_);
    note("solo-relay");
    stato_->registro_.opzioni.relay_solo = solo;
  }
  // A query, so it leaves no entry among the recorded calls.
  bool suono_del_sistema() const override {
    std::lock_guard l(stato_->m_);
    return stato_->registro_.opzioni.suono == Suono::DelSistema && stato_->registro_.opzioni.server_del_suono;
  }
  void microfono(bool acceso) override {
    std::lock_guard l(stato_->m_);
    note("microfono");
    stato_->registro_.microfono = acceso;
  }
  void motore_audio(bool acceso) override {
    std::lock_guard l(stato_->m_);
    note("motore-audio");
    stato_->registro_.motore_audio = acceso;
  }
  void misura(std::function<void(Misure)> fatto) override {
    std::lock_guard l(stato_->m_);
    note("misura");
    stato_->in_attesa_.push_back([fatto = std::move(fatto), m = stato_->misure_] { fatto(m); });
  }
  void aggiungi_schermo(std::shared_ptr<CatturaDelloSchermo> cattura,
                        std::function<void(std::optional<std::string>, std::optional<std::string>)> fatto) override {
    std::lock_guard l(stato_->m_);
    note("aggiungi-schermo");
    // Set at the call, whatever the prepared answer: even when the completion will report no
    // offer, manda_schermo takes captures from here on.
    stato_->registro_.transceiver_dello_schermo = true;
    stato_->registro_.cattura_mandata = std::move(cattura);
    stato_->in_attesa_.push_back(
        [fatto = std::move(fatto), sdp = stato_->offerta_schermo_, mid = stato_->mid_schermo_] { fatto(sdp, mid); });
  }
  void manda_schermo(std::shared_ptr<CatturaDelloSchermo> cattura) override {
    std::lock_guard l(stato_->m_);
    note("manda-schermo");
    // The call is recorded either way, but without a transceiver the capture is not kept. A null
    // capture stops the sending.
    if (stato_->registro_.transceiver_dello_schermo) stato_->registro_.cattura_mandata = std::move(cattura);
  }
  void togli_schermo() override {
    std::lock_guard l(stato_->m_);
    note("togli-schermo");
    stato_->registro_.cattura_mandata.reset();
  }
  void rinegozia(std::function<void(std::optional<std::string>)> fatto) override {
    std::lock_guard l(stato_->m_);
    note("rinegozia");
    stato_->in_attesa_.push_back([fatto = std::move(fatto), sdp = stato_->offerta_] { fatto(sdp); });
  }
  void ritira_offerta() override {
    std::lock_guard l(stato_->m_);
    note("ritira-offerta");
    // The transceiver flag stays set, so a later manda_schermo can send again.
    stato_->registro_.cattura_mandata.reset();
  }
  void mostra_schermo_remoto(ManigliaNativa dentro, PostoDelloSchermo posto) override {
    std::lock_guard l(stato_->m_);
    note("mostra-schermo-remoto");
    stato_->registro_.schermo_remoto_in = dentro;
    stato_->registro_.posto_dello_schermo = posto;
  }
  void nascondi_schermo_remoto() override {
    std::lock_guard l(stato_->m_);
    note("nascondi-schermo-remoto");
    stato_->registro_.schermo_remoto_in.reset();
    stato_->registro_.posto_dello_schermo.reset();
  }
  // As a real one: a section that did not say it sends, once described, needs a renegotiation.
  TelecameraAccesa accendi_telecamera(std::shared_ptr<CatturaDelloSchermo> telecamera) override {
    std::lock_guard l(stato_->m_);
    note("accendi-telecamera");
    auto& r = stato_->registro_;
    if (!r.opzioni.video) return TelecameraAccesa::No;
    r.telecamera_mandata = std::move(telecamera);
    const bool descritta = std::ranges::any_of(
        r.chiamate, [](const std::string& c) { return c == "crea-offerta" || c == "crea-risposta" || c == "rinegozia"; });
    // The exchange stands first so that the camera is marked as on whatever the rest decides.
    // Opened without a camera, then crea_offerta, then this call: the old value is false and a
    // description exists, so the answer is DaRinegoziare; a second call finds true and answers Si.
    // Turned on before any description, it is Si at once.
    if (std::exchange(r.opzioni.telecamera, true) || !descritta) return TelecameraAccesa::Si;
    return TelecameraAccesa::DaRinegoziare;
  }
  void spegni_telecamera() override {
    std::lock_guard l(stato_->m_);
    note("spegni-telecamera");
    // The camera option stays true, so turning the camera on again answers Si.
    stato_->registro_.telecamera_mandata.reset();
  }
  void mostra_telecamera_remota(ManigliaNativa dentro, PostoDelloSchermo posto) override {
    std::lock_guard l(stato_->m_);
    note("mostra-telecamera-remota");
    stato_->registro_.telecamera_remota_in = dentro;
    stato_->registro_.posto_della_telecamera = posto;
  }
  bool manda_messaggio(const std::string& testo) override {
    std::lock_guard l(stato_->m_);
    note("manda-messaggio");
    // A refused message still shows among the calls, but not among the messages sent.
    if (!stato_->canale_aperto_) return false;
    stato_->registro_.messaggi_mandati.push_back(testo);
    return true;
  }

 private:
  // The caller holds m_, which is not recursive, so no lock is taken here. The names matter beyond
  // the tests: accendi_telecamera searches them to learn whether a description was made.
  void note(std::string chiamata) { stato_->registro_.chiamate.push_back(std::move(chiamata)); }

  // The description is recorded even when the answer will be false.
  void apply(std::string chiamata, std::string sdp, std::function<void(bool)> fatto) {
    std::lock_guard l(stato_->m_);
    note(std::move(chiamata));
    stato_->registro_.descrizioni_remote.push_back(std::move(sdp));
    stato_->in_attesa_.push_back([fatto = std::move(fatto), ok = stato_->accettate_] { fatto(ok); });
  }

  std::shared_ptr<StatoFinto> stato_;
};

void StatoFinto::offerta(std::optional<std::string> sdp) {
  std::lock_guard l(m_);
  offerta_ = std::move(sdp);
}

void StatoFinto::risposta(std::optional<std::string> sdp) {
  std::lock_guard l(m_);
  risposta_ = std::move(sdp);
}

void StatoFinto::descrizioni_accettate(bool accettate) {
  std::lock_guard l(m_);
  accettate_ = accettate;
}

void StatoFinto::misure(Misure misure) {
  std::lock_guard l(m_);
  misure_ = misure;
}

void StatoFinto::offerta_dello_schermo(std::optional<std::string> sdp, std::optional<std::string> mid) {
  std::lock_guard l(m_);
  offerta_schermo_ = std::move(sdp);
  mid_schermo_ = std::move(mid);
}

// Completions queued by a running completion run in the same call: with two waiting, the first of
// which asks for one more, the result is 3. One that asks again each time keeps this from
// returning.
std::size_t StatoFinto::completa() {
  std::size_t fatte = 0;
  for (;;) {
    // Taken anew for each completion, so the connection can end between two of them; its end
    // empties the queue and the loop stops. Declared before `prossima`, it is released after it,
    // so what the completion captured is destroyed while the lock is still held.
    std::lock_guard consegna(consegna_);
    std::function<void()> prossima;
    {
      std::lock_guard l(m_);
      if (in_attesa_.empty()) return fatte;
      prossima = std::move(in_attesa_.front());
      in_attesa_.pop_front();
    }
    prossima();
    ++fatte;
  }
}

// The closed flag is read under m_, which is released before the listener runs so that it can call
// the connection. consegna_ stays held throughout, so the connection cannot end between the check
// and the call.
template <class F>
void StatoFinto::deliver(F&& f) {
  std::lock_guard consegna(consegna_);
  {
    std::lock_guard l(m_);
    if (registro_.chiusa) return;
  }
  f(ascoltatore_);
}

void StatoFinto::candidato_locale(Candidato candidato) {
  deliver([&](Ascoltatore& a) {
    if (a.candidato_locale) a.candidato_locale(std::move(candidato));
  });
}

void StatoFinto::stato_ice(StatoIce stato) {
  deliver([&](Ascoltatore& a) {
    if (a.stato_ice) a.stato_ice(stato);
  });
}

// The flag is set before the listener hears of it, so a message sent from inside canale_aperto
// goes out. m_ is released first because deliver takes consegna_ and then m_; holding m_ across it
// would reverse the order the destructor uses and could deadlock.
void StatoFinto::apri_canale() {
  {
    std::lock_guard l(m_);
    canale_aperto_ = true;
  }
  deliver([](Ascoltatore& a) {
    if (a.canale_aperto) a.canale_aperto();
  });
}

void StatoFinto::messaggio(std::string testo) {
  deliver([&](Ascoltatore& a) {
    if (a.messaggio) a.messaggio(std::move(testo));
  });
}

void StatoFinto::guasto() {
  deliver([](Ascoltatore& a) {
    if (a.guasto) a.guasto();
  });
}

void StatoFinto::impronta_diversa() {
  deliver([](Ascoltatore& a) {
    if (a.impronta_diversa) a.impronta_diversa();
  });
}

void StatoFinto::chiusa_dal_pari() {
  deliver([](Ascoltatore& a) {
    if (a.chiusa_dal_pari) a.chiusa_dal_pari();
  });
}

void StatoFinto::traccia_schermo(std::string mid) {
  deliver([&](Ascoltatore& a) {
    if (a.traccia_schermo) a.traccia_schermo(std::move(mid));
  });
}

void StatoFinto::primo_fotogramma() {
  deliver([](Ascoltatore& a) {
    if (a.primo_fotogramma) a.primo_fotogramma();
  });
}

void StatoFinto::telecamera_remota() {
  deliver([](Ascoltatore& a) {
    if (a.telecamera_remota) a.telecamera_remota();
  });
}

// The copy shares ownership of the captures in it: a test checking that a capture was let go must
// drop its copy first.
RegistroFinto StatoFinto::registro() const {
  std::lock_guard l(m_);
  return registro_;
}

// Held by the factory and by each opener it hands out, so an opener still works after the factory
// is gone.
struct FabbricaFinta::Condivisa {
  std::mutex m;
  bool rifiuta = false;                               // under m
  std::vector<std::shared_ptr<StatoFinto>> aperte;  // under m
};

FabbricaFinta::FabbricaFinta() : condivisa_(std::make_shared<Condivisa>()) {}

ApriConnessione FabbricaFinta::apri() {
  return [c = condivisa_](const OpzioniConnessione& opzioni,
                          Ascoltatore ascoltatore) -> std::expected<std::unique_ptr<Connessione>, ErroreWebrtc> {
    std::lock_guard l(c->m);
    // Read at each opening, so rifiuta() also reaches openers handed out earlier. A refused
    // opening adds nothing to `aperte`.
    if (c->rifiuta) return std::unexpected(ErroreWebrtc{"connessione finta rifiutata"});
    auto stato = std::make_shared<StatoFinto>();
    // The state is filled without its own mutex because nobody else can reach it until it joins
    // `aperte`, whose mutex is held here.
    stato->ascoltatore_ = std::move(ascoltatore);
    stato->registro_.opzioni = opzioni;
    stato->offerta_ = description("actpass");
    stato->risposta_ = description("active");
    // The screen's section comes third, after audio0 and application1. Its a=mid must stay equal
    // to mid_schermo_ below, which the completion hands over beside this offer.
    stato->offerta_schermo_ = description("actpass") +
                              "m=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=mid:video2\r\na=sendonly\r\n"
                              "a=rtpmap:96 VP8/90000\r\n";
    stato->mid_schermo_ = "video2";
    c->aperte.push_back(stato);
    return std::make_unique<ConnessioneFinta>(std::move(stato));
  };
}

void FabbricaFinta::rifiuta(bool rifiuta) {
  std::lock_guard l(condivisa_->m);
  condivisa_->rifiuta = rifiuta;
}

std::vector<std::shared_ptr<StatoFinto>> FabbricaFinta::connessioni() const {
  std::lock_guard l(condivisa_->m);
  return condivisa_->aperte;
}

}  // namespace qv::desktop::webrtc
