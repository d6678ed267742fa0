/*
 * Runs the loop that presents, covers, wakes and closes call windows, one channel message at a
 * time. A delivery is first read as a whole by read_batch; it then sets the veil, presents a
 * window or joins the queue, arms the closing delay if asked, wakes the page and plays what is
 * queued. Delays wait on threads of their own and come back as messages whose turn is compared
 * with the one armed. The loop's own state belongs to this thread and needs no lock; the current
 * window and the screen's state are reached under theirs.
 */
#include "chiamate/finestre_della_chiamata.hpp"

#include <pthread.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "qv/protocol/json.hpp"
#include "qv/varco/oggetto.hpp"
#include "sistema/schermatura.hpp"
#include "sistema/server_del_suono.hpp"

namespace qv::desktop::chiamate {

namespace {

constexpr std::string_view kPrefissoDelleEtichette = "chiamata-";

// The thread's own state.
struct Finestre {
  Schermo& schermo;
  guscio::Guscio& guscio;
  FinestraCorrente& corrente;
  const CompagniDellaFinestra& compagni;
  std::shared_ptr<CanaleDellaFinestra> canale;
  // Grows with every window presented, so labels run chiamata-1, chiamata-2 and so on, and a
  // closed window's label never matches a later one in the same run.
  std::uint64_t numero = 0;
  // Each delay armed takes the next turn; a delay called off forgets its turn.
  std::uint64_t turni = 0;
  std::optional<std::uint64_t> scopri_al_turno{};
  std::optional<std::pair<std::uint64_t, std::string>> distruggi_al_turno{};

  // The delay's end comes back as a message, so that it is handled between deliveries. A thread
  // that cannot be started ends the delay at once.
  std::uint64_t arm(esecuzione::Durata ritardo) {
    const auto turno = ++turni;
    try {
      // The thread is detached and may outlast this object, so it takes copies of the channel and
      // the clock and never touches `this`.
      std::thread([canale = canale, dormi = compagni.dormi, ritardo, turno] {
        pthread_setname_np(pthread_self(), "morvane-ritardo");
        dormi(ritardo);
        canale->manda(Scaduto{turno});
      }).detach();
    } catch (const std::system_error&) {
      // The message waits in the channel until the current one is handled; by then the caller has
      // recorded the turn returned below.
      canale->manda(Scaduto{turno});
    }
    return turno;
  }

  std::optional<std::string> label() {
    std::lock_guard guardia(corrente.lock);
    return corrente.etichetta;
  }

  void close_call_window(const std::string& etichetta) {
    {
      std::lock_guard guardia(corrente.lock);
      // Only the recorded window takes the label and the queue with it; otherwise closing an old
      // window would throw away a newer one's actions.
      if (corrente.etichetta == etichetta) {
        corrente.etichetta.reset();
        corrente.azioni.clear();
      }
    }
    {
      std::lock_guard guardia(schermo.stato.lock);
      schermo.stato.coperture.erase(etichetta);
    }
    if (compagni.media) compagni.media->chiudi_tutto();
    guscio::on_window_thread(guscio, [&] {
      // After a failed creation there may be no window, and only the records above are undone.
      if (!guscio.esiste(etichetta)) return;
      schermo.schermatura.dimentica(etichetta);
      guscio.nascondi(etichetta);
      guscio.distruggi(etichetta);
    });
  }

  void scopri() {
    scopri_al_turno.reset();
    scopri_le_finestre(schermo);
  }

  // A delay's end does its step only while it is the delay armed.
  void end_of_delay(std::uint64_t turno) {
    if (scopri_al_turno == turno) scopri();
    if (distruggi_al_turno && distruggi_al_turno->first == turno) {
      // Moved out before the reset, which would destroy the string that close_call_window receives
      // by reference.
      auto etichetta = std::move(distruggi_al_turno->second);
      distruggi_al_turno.reset();
      close_call_window(etichetta);
    }
  }

  void veil(bool acceso) {
    if (acceso) {
      copri_le_finestre(schermo);
      scopri_al_turno.reset();
      return;
    }
    bool attivo = false;
    {
      std::lock_guard guardia(schermo.stato.lock);
      attivo = schermo.stato.attivo;
    }
    // An uncovering already armed is not postponed: with a veil off at 0 ms and again at 1000 ms,
    // the windows still come back at 1500 ms.
    if (attivo && !scopri_al_turno) scopri_al_turno = arm(kScopriDopo);
  }

  void sveglia_la_finestra() {
    auto etichetta = label();
    if (!etichetta) return;
    const auto mancanze = compagni.media ? compagni.media->mancanze() : MancanzeDellaChiamata{};
    guscio::on_window_thread(guscio, [&] {
      if (!guscio.esiste(*etichetta)) return;
      guscio.valuta(*etichetta, std::string(kScriptSveglia));
      if (mancanze != MancanzeDellaChiamata{}) guscio.valuta(*etichetta, script_delle_mancanze(mancanze));
    });
  }

  // False when the window could not be made: the call is hung up and the batch ends.
  bool presenta(std::vector<chiamata::AzioneMedia> azioni) {
    distruggi_al_turno.reset();
    if (auto vecchia = label()) close_call_window(*vecchia);
    // The windows come back as they were before the new one is made: the next veil covers it.
    if (scopri_al_turno) scopri();
    const auto etichetta = std::string(kPrefissoDelleEtichette) + std::to_string(++numero);
    {
      std::lock_guard guardia(corrente.lock);
      // Recorded, and the batch queued, before the window exists, so a page that asks for its
      // actions as soon as it loads passes the label test and finds them.
      corrente.etichetta = etichetta;
    }
    accoda_azioni(corrente, std::move(azioni));
    const guscio::DichiarazioneFinestra dichiarazione{.etichetta = etichetta,
                                                      .pagina = "/chiamata.html",
                                                      .titolo = "Morvane",
                                                      .larghezza = 720,
                                                      .altezza = 540,
                                                      .larghezza_minima = 360,
                                                      .altezza_minima = 300};
    auto fatta = guscio::on_window_thread(guscio, [&]() -> std::expected<void, std::string> {
      guscio::GestoriFinestra gestori;
      // The label is captured by value because the handler outlives this step.
      if (compagni.chiusura) gestori.chiusura = [chiusura = compagni.chiusura, etichetta] { return chiusura(etichetta); };
      if (auto creata = guscio.crea_finestra(dichiarazione, std::move(gestori)); !creata) {
        return std::unexpected("chiamata finestra=non-nata (" + creata.error() + ")");
      }
      // Black in our own share from its making: it shows the call, and others' screens.
      if (auto schermata = schermo.schermatura.shield_window(etichetta); !schermata) {
        return std::unexpected("chiamata finestra=non-protetta (" + schermata.error() + ")");
      }
      if (auto mostrata = guscio.mostra(etichetta); !mostrata) {
        return std::unexpected("chiamata finestra=non-mostrata (" + mostrata.error() + ")");
      }
      guscio.porta_davanti(etichetta);
      return {};
    });
    scopri_al_turno.reset();
    if (fatta) return true;
    // Takes back the label and the queue recorded above, and destroys the window if it was made
    // before the error.
    close_call_window(etichetta);
    compagni.fallita(fatta.error());
    return false;
  }

  void lotto(std::vector<chiamata::AzioneMedia> azioni) {
    const auto letto = read_batch(azioni);
    // A batch that presents with no veil after it reads as veil off: this arms the uncovering if
    // the cover is active, and presenta then uncovers at once.
    if (letto.velo) veil(*letto.velo);
    if (letto.presenta) {
      if (!presenta(std::move(azioni))) return;
    } else {
      accoda_azioni(corrente, std::move(azioni));
    }
    // The window stays in view with the call's end on it, where the person looks, until it has
    // been read; a call presented meanwhile replaces it at once.
    if (letto.chiudi) {
      // A second close arms a new turn, so the six seconds start again and the earlier delay's
      // message is ignored.
      if (auto etichetta = label()) distruggi_al_turno = std::pair{arm(kDistruggiDopo), *etichetta};
    }
    sveglia_la_finestra();
    play();
  }

  // What the current window has queued, taken as its page would take it.
  void play() {
    // Without a media stack the queue is left untouched for the page to pull.
    if (!compagni.media) return;
    auto etichetta = label();
    if (!etichetta) return;
    if (auto azioni = take_actions_for_window(corrente, *etichetta)) compagni.media->esegui(std::move(*azioni));
  }
};

}  // namespace

std::string script_delle_mancanze(const MancanzeDellaChiamata& mancanze) {
  varco::Oggetto dettaglio;
  dettaglio.flag("suono", mancanze.suono)
      .flag("telecamera", mancanze.telecamera)
      .text_or_null("connessione", mancanze.connessione);
  // Doubled braces come out single in fmt. The details go in as JSON, which JavaScript reads as an
  // object literal, so quotes in the reason are already escaped.
  return fmt::format(R"(window.dispatchEvent(new CustomEvent("morvane-mancanze", {{detail: {}}})))",
                     protocol::json::to_json(std::move(dettaglio).value()));
}

std::function<void(std::function<void(bool)>)> domanda_del_suono(std::shared_ptr<CanaleDellaFinestra> canale,
                                                               std::chrono::milliseconds attesa) {
  return [canale = std::move(canale), attesa](std::function<void(bool)> risposto) {
    try {
      // `risposto` is copied, not moved, because the catch still needs it when the thread cannot
      // start.
      std::thread([canale, risposto, attesa] {
        pthread_setname_np(pthread_self(), "morvane-suono");
        // The answer is given before the empty delivery is sent, so the window thread finds it
        // when it wakes.
        risposto(server_del_suono_risponde(attesa));
        canale->manda(std::vector<chiamata::AzioneMedia>{});
      }).detach();
    } catch (const std::system_error&) {
      // Asked here, it would hold the window thread: without a thread for it, no server answers.
      risposto(false);
    }
  };
}

void CanaleDellaFinestra::manda(MessaggioAllaFinestra messaggio) {
  {
    std::lock_guard guardia(lock_);
    // Tested under the same lock that chiudi takes, so nothing joins the queue after the close.
    if (chiuso_) return;
    messaggi_.push_back(std::move(messaggio));
  }
  arrivato_.notify_one();
}

void CanaleDellaFinestra::chiudi() {
  {
    std::lock_guard guardia(lock_);
    chiuso_ = true;
  }
  arrivato_.notify_all();
}

std::optional<MessaggioAllaFinestra> CanaleDellaFinestra::ricevi() {
  std::unique_lock guardia(lock_);
  arrivato_.wait(guardia, [&] { return !messaggi_.empty() || chiuso_; });
  // The wait ends with a message or with the close, so an empty queue here means closed; messages
  // sent before the close are still delivered first.
  if (messaggi_.empty()) return std::nullopt;
  auto messaggio = std::move(messaggi_.front());
  messaggi_.pop_front();
  return messaggio;
}

LetturaDelLotto read_batch(const std::vector<chiamata::AzioneMedia>& azioni) {
  LetturaDelLotto letto;
  // Later actions override earlier ones: [chiudi-finestra, presenta, velo on] reads as present, no
  // close, veil on, while [presenta, chiudi-finestra] reads as both, with the veil off. A "velo"
  // without `acceso` changes nothing.
  for (const auto& a : azioni) {
    if (a.cosa == "presenta") {
      letto.presenta = true;
      letto.chiudi = false;
      letto.velo = false;
    } else if (a.cosa == "chiudi-finestra") {
      letto.chiudi = true;
      letto.velo = false;
    } else if (a.cosa == "velo" && a.acceso) {
      letto.velo = *a.acceso;
    }
  }
  return letto;
}

void gestisci_finestre_della_chiamata(Schermo& schermo, std::shared_ptr<CanaleDellaFinestra> canale,
                                      const CompagniDellaFinestra& compagni) {
  // Keeps references to `schermo` and `compagni`, which must outlive the loop.
  Finestre stato{schermo, schermo.finestre, schermo.corrente, compagni, canale};
  while (auto messaggio = canale->ricevi()) {
    if (auto* azioni = std::get_if<std::vector<chiamata::AzioneMedia>>(&*messaggio)) {
      stato.lotto(std::move(*azioni));
    } else if (auto* protetto = std::get_if<SchermoProtetto>(&*messaggio)) {
      proteggi_schermo_ricevuto(schermo, protetto->ricevuto);
    } else if (auto* scaduto = std::get_if<Scaduto>(&*messaggio)) {
      stato.end_of_delay(scaduto->turno);
    } else {
      stato.sveglia_la_finestra();
    }
  }
  stato.scopri();
  // A closed channel drops the delay's message, so a window still waiting to be destroyed is
  // closed here without waiting.
  if (stato.distruggi_al_turno) stato.close_call_window(stato.distruggi_al_turno->second);
}

}  // namespace qv::desktop::chiamate
